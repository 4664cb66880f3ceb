/* The string toolbox: bounded copies, comparison, search, trimming, case and
 * character classes over NUL-terminated byte texts in the active encoding.
 * In a multibyte language (English flag clear) the operations walk whole
 * characters instead of bytes. */
#ifndef TUL_STR_H
#define TUL_STR_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Language mode: both return the previous English flag. */
TUL_API tul_byte tul__str_set_eng(void);
TUL_API tul_byte tul__str_set_lang(tul_byte english);
/* True when the first byte of 0x7F or more starts an EUC-JP or Shift_JIS character. */
TUL_API tul_byte tul__str_is_multibyte(const char *s);

/* Copy, concatenate, duplicate. */
TUL_API void tul__str_ncpy(char *dest, const char *src, int n);
TUL_API void tul__str_ncat(char *s1, const char *s2, int n);
TUL_API int tul__str_cat(char **text, const char *src, int *size);
TUL_API char *tul__str_dup_fn(const char *s, const char *file, int line);

/* Trimming and line ends, in place. */
TUL_API int tul__str_trim(char *s);
TUL_API int tul__str_trim_white(char *s);
TUL_API int tul__str_strip_white(char *s);
TUL_API int tul__str_trim_mid(char *s);
TUL_API char *tul__str_remove_nbsp(char *s);
TUL_API char *tul__str_replace_nbsp(char *s);
TUL_API char *tul__str_rmnl(char *s);
TUL_API char *tul__str_rmnl_nl_only(char *s);
TUL_API int tul__str_rmcr(char *s);
TUL_API tul_byte tul__str_contains_spaces(const char *s);

/* Case. */
TUL_API char *tul__str_upr(char *s);
TUL_API char *tul__str_lwr(char *s);
TUL_API void tul__str_tolower(char *dst, const char *src);
TUL_API void tul__str_toupper(char *dst, const char *src);
TUL_API int tul__str_tolower2(int c);
TUL_API int tul__str_toupper2(int c);
TUL_API void tul__str_cpy_lc(char *dst, const char *src);

/* Comparison. */
TUL_API int tul__str_strcmp(const char *a, const char *b);
TUL_API int tul__str_cmp_not_multibyte(const char *a, const char *b);
TUL_API int tul__str_cmp_nc(const char *a, const char *b);
TUL_API int tul__str_ncmp_nc(const char *a, const char *b, int n);
TUL_API int tul__str_strncasecmp(const char *a, const char *b, int n);
TUL_API tul_byte tul__str_eq(const char *a, const char *b);
TUL_API tul_byte tul__str_eq_nc_not_multibyte(const char *a, const char *b);
TUL_API int tul__str_qsort(const void *a, const void *b);
TUL_API int tul__str_qsort_nc(const void *a, const void *b);
TUL_API int tul__str_numeric_compare(const char *a, const char *b);
TUL_API int tul__str_numeric_compare_numbers_last(const char *a, const char *b);

/* Search. */
TUL_API char *tul__str_str(const char *s1, const char *s2);
TUL_API char *tul__str_str_nc(const char *s1, const char *s2);
TUL_API char *tul__str_rstr(const char *s1, const char *s2);
TUL_API char *tul__str_strstr_nc(const char *pattern, const char *text);
TUL_API char *tul__str_nchr(const char *s, int len, char c);
TUL_API char *tul__str_strchr(const char *s, int c);
TUL_API char *tul__str_strrchr(const char *s, int c);
TUL_API char *tul__str_strstr(const char *s1, const char *s2);
TUL_API char *tul__str_strpbrk(const char *s, const char *set);
TUL_API int tul__str_strspn(const char *s, const char *set);
TUL_API int tul__str_strcspn(const char *s, const char *set);
TUL_API char *tul__str_strstr_not_multibyte(const char *haystack, const char *needle);

/* Other wrappers over the standard functions. */
TUL_API char *tul__str_strncat(char *dst, const char *src, int n);
TUL_API int tul__str_strncmp(const char *a, const char *b, int n);
TUL_API char *tul__str_strncpy(char *dst, const char *src, int n);
TUL_API char *tul__str_strtok(char *s, const char *delim);

/* Character classes. */
TUL_API int tul__str_isalpha(const char *c);
TUL_API int tul__str_isalnum(const char *c);
TUL_API int tul__str_iscntrl(const char *c);
TUL_API int tul__str_isprint(const char *c);
TUL_API int tul__str_isgraph(const char *c);
TUL_API int tul__str_isupper(const char *c);
TUL_API int tul__str_islower(const char *c);
TUL_API int tul__str_isspace(int c);
TUL_API int tul__str_isdigit(int c);
TUL_API tul_byte tul__str_iskanjispace(const char *c);
TUL_API int tul__str_iskanjidigit(const char *c);

/* Wildcards.  A wildcard pattern knows only "*" (any run, none included), compared
 * without regard to case, blanks and tabs at its ends not counting; texts and patterns
 * must be shorter than 8192 bytes (lists and their texts than 200), or the answer is
 * false and the length is reported.  A pattern list separates patterns with ";".
 * tul__str_cmp_reg takes a plain text, a wildcard pattern, or "~" and a regular
 * expression (case counts there); null, empty and "*" match everything.  The last
 * regular expression is cached module-wide: one thread at a time. */
TUL_API tul_byte tul__str_cmp_w(const char *text, const char *wild);
TUL_API tul_byte tul__str_cmp_wl(const char *text, const char *list);
TUL_API tul_byte tul__str_cmp_reg(const char *text, const char *pattern);
TUL_API tul_byte tul__str_is_wild(const char *pattern);

TUL_END_DECLS

#include "tul_str_list.h"

#endif
