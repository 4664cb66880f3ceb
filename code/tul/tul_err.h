/* Error texts: the error catalogue (status code to text), the extended error text,
 * the error sound, the runtime's error text.
 *
 * The catalogue is read once at start (after the message catalogues) from errors
 * files: "<dir>/ALL_ERRS" when it exists, else every file matching the pattern, and
 * their translations below <root>/all/lang/<language>/errs.  Texts stay owned by
 * the module.  The module is meant for one thread at a time. */
#ifndef TUL_ERR_H
#define TUL_ERR_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* tul__err_mess writes at most this many bytes with the NUL: a module name (99),
 * "-", a code (11), "-" and a text (499). */
#define TUL_ERR_MESS_SIZE 612

/* A (name, value) setting for tul__err_set_vars. */
typedef struct tul_err_var {
    const char *name;
    const char *val;
} tul_err_var;

/* Reads the catalogue: 0, -1, or a callee's status. */
TUL_API int tul__err_read(const char *path, const char *wild);
/* The text of a code ("OK" for 0), its module through module_p (may be null); null
 * for an unknown code. */
TUL_API const char *tul__err_get(int status, const char **module_p);
/* "module-code-text" into mess_p (TUL_ERR_MESS_SIZE bytes). */
TUL_API void tul__err_mess(int status, char *mess_p);
/* Sound settings: "Tul_fsNsoundPath" and "Tul_fsNaudioPath" (case-blind).  0, or -1. */
TUL_API int tul__err_set_vars(const tul_err_var *args, int num_args);
TUL_API void tul__err_toggle_sound_param(void);
TUL_API void tul__err_enable(void);

TUL_API void tul__err_ext(int status, const char *fmt, ...);
TUL_API void tul__err_ext_add(int status, const char *fmt, ...);
TUL_API const char *tul__err_ext_get(int status);
TUL_API void tul__err_ext_reset(void);
TUL_API void tul__err_sound(void);
TUL_API void tul__err_sound_enable(tul_byte flag);
TUL_API const char *tul__err_unix(void);

TUL_END_DECLS

#endif
