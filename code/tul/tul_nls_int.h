/* The message catalogues' private face (never installed): the language state shared
 * by the module's source files, and what the error module, the tests and the
 * start-up code call. */
#ifndef TUL_NLS_INT_H
#define TUL_NLS_INT_H

#include "tul_map.h"
#include "tul_nls.h"

/* Language and start-up state (tul_nls_lang.cpp). */
struct TulNlsState {
    int lang;               /* code in the language table; 0 until start-up chooses */
    int encoding;           /* 0 none, 1 EUC-JP, 2 Shift_JIS, 3 EUC-KR, 4 EUC-TW, 5 GB2312, 6 Big5 */
    char edir_path[512];    /* catalogue root; empty: the installation directory */
    tul_byte build_mode;    /* set by tul__nls_init_for_build_nls */
    tul_byte defaults_only; /* translation answers the default text */
    tul_byte quiet;         /* KELTO_NLS_MSG unset: fewer catalogue messages */
    tul_map *attr_map;      /* the attribute-prompt name map (<lang dir>/sysattr); null: none read */
};
extern TulNlsState tul_nls_state;

enum { TUL_NLS_NUM_LANGS = 12 };

/* The language table: directory name and locale name of a code (0..11). */
const char *tul_nls_lang_dir(int code);
const char *tul_nls_lang_locale(int code);
/* The POSIX locale that stands for a language's locale name under an encoding. */
const char *tul_nls_posix_locale(int code, int encoding);
/* The encoding that LANG names (0 when unset or unknown). */
int tul_nls_encoding_from_lang(const char *lang);

/* For tests and tools: sets the language and the encoding as start-up would have
 * chosen them (a negative value keeps the present one). */
void tul_nls_set_lang_enc(int lang, int encoding);

/* <root>/all/lang/<current>/errs, or "" when it would not fit. */
const char *tul__nls_err_path(void);

/* Whether a translation may stand in for its English text as a printf format:
 * the same conversions, with the same length modifiers and star arguments, in the
 * same order. */
int tul_nls_formats_match(const char *english, const char *translation);

/* For the fuzz targets: forgets every catalogue (records, entries, pools, the module's
 * buffers), and reads
 * the entries of a string file's text into the record of a module (created when new). */
void tul_nls_reset(void);
int tul_nls_read_text(const char *module, const char *text, tul_byte english);

#endif
