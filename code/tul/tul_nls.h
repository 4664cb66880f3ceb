/* Message keys and string catalogues.
 *
 * A message key is one text "@$@#module@$@#category@$@#number@$@#default text"; the
 * catalogues turn it into the user's language, or into its English default when no
 * translation exists.  Start-up (tul__nls_init) chooses the language (CORVANE_LANG)
 * and the encoding (LANG), sets the runtime locale and loads the catalogues below
 * <root>/all/lang.  Until it runs every key shows its default text.
 *
 * Status results: 0, 7001 (failed guard or damaged key), 7002 (allocation).
 * Texts handed out by the translators belong to the module: callers copy them and
 * never free them.  A default text stays valid for the next 99 translations; path
 * texts until the same operation is called again.  The module is meant for one
 * thread at a time (start-up on one thread, then translations serialised). */
#ifndef TUL_NLS_H
#define TUL_NLS_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Start-up, and the catalogue tool's start-up with its own root (catalogues are
 * loaded even for English). */
TUL_API int tul__nls_init(void);
TUL_API int tul__nls_init_for_build_nls(const char *edir_path_input);

/* Translation: the translated text, the default text, or the text itself.  A
 * translation whose conversions differ from its English text is never answered
 * (the English default is), so the answer is safe as a format for the key's
 * arguments. */
TUL_API const char *tul__nls_nlst(const char *in_str);
TUL_API const char *tul__nls_get_english_string(const char *in_str);
TUL_API const char *tul__nls_nlst_lyrx(const char *in_str);
TUL_API tul_byte tul__nls_has_header(const char *text);
TUL_API const char *tul__nls_native2eng(const char *text);

/* Language and encoding. */
TUL_API int tul__nls_lang(void);
TUL_API int tul__nls_encoding(void);
TUL_API tul_byte tul__nls_lang_english(void);
TUL_API tul_byte tul__nls_native_encoding(void);
TUL_API int tul__nls_encoding_xml(const char **name_p);
TUL_API const char *tul__nls_get_lang_text(int code);
TUL_API int tul__nls_get_lang_by_text(const char *text);
TUL_API int tul__nls_is_lang_text_valid(const char *text, tul_byte *valid_p);

/* Paths below the catalogue root or the installation ("" when the path would not
 * fit: a cut path would name another place). */
TUL_API const char *tul__nls_str_path(tul_byte english);
TUL_API const char *tul__nls_tips_path(void);
TUL_API const char *tul__nls_flows_path(void);
TUL_API const char *tul__nls_flow_path(const char *lang_dir);
TUL_API const char *tul__nls_categories_desc_path(tul_byte *is_default_p);
TUL_API const char *tul__nls_qttrans_path(void);

/* Japanese conversions into a new text (*out_str_p, freed with tul__mem_free); a null
 * input gives the empty text.  global2native and native2global run only while texts
 * need converting (Japanese in Shift_JIS). */
TUL_API int tul__nls_global2native(const char *in_str, char **out_str_p);
TUL_API int tul__nls_native2global(const char *in_str, char **out_str_p);
TUL_API int tul__nls_euc2sjis(const char *in_str, char **out_str_p);

/* Attribute prompts through the "sysattr" name map of the language. */
TUL_API const char *tul__nls_nlsa_get_att_prompt(const char *attr_name, const char *native_prompt);
TUL_API const char *tul__nls_nlsa_get_att_name(const char *attr_prompt);

/* Building catalogues. */
TUL_API int tul__nls_add_module(const char *module);
TUL_API int tul__nls_add_str(const char *file, int module_ind, int number, const char *category,
                             const char *text_in, int len, tul_byte english);
TUL_API int tul__nls_last_id(int module_ind);
TUL_API tul_byte tul__nls_is_new(const char *file, const char *group, const char *str);

TUL_END_DECLS

#endif
