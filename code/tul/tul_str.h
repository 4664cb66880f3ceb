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

/* Numbers, dates and times in text.
 * Readers answer 0, or 3 (TUL_STR_READ_FAIL) when no number could be read (outputs
 * untouched); the rest pointer is where the unread text begins, or null when the text
 * is used up.  Time values are local calendar seconds; -6 means today, -1 an
 * undetermined date, 0 no date. */
#define TUL_STR_NUM_SIZE 512 /* output size of tul__str_put_double and tul__str_double2str */
TUL_API int tul__str_check_num(const char *str, int allow_point);
TUL_API int tul__str_get_int(const char *str, int *i_p, tul_byte *is_int_p);
TUL_API int tul__str_get_long(const char *str, int32_t *l_p, tul_byte *is_long_p);
TUL_API int tul__str_get_double(const char *str, double *value_p, const char **rest_p);
TUL_API int tul__str_get_double_adv(const char *str, double *value_p, const char **rest_p);
TUL_API int tul__str_get_int_adv(const char *str, int *i_p, const char **rest_p);
TUL_API int tul__str_get_uint_adv(const char *str, unsigned int *u_p, const char **rest_p);
/* One blank-separated word into ostr (ostr_len + 1 bytes); 3 when it is longer. */
TUL_API int tul__str_get_string(const char *str, char *ostr, int ostr_len, const char **rest_p);
TUL_API int tul__str_get_char(const char *str, char *c_p, const char **rest_p);
/* value with format (one floating conversion and literal text; otherwise "%.6f"),
 * trailing fraction zeros cut; str holds TUL_STR_NUM_SIZE bytes. */
TUL_API int tul__str_put_double(double value, const char *format, char *str);
/* value with decimals digits after the point, rounded half away from zero;
 * str holds TUL_STR_NUM_SIZE bytes. */
TUL_API int tul__str_double2str(double value, int decimals, tul_byte strip_zeros, char *str);
/* Decimal text of value (str: 12 bytes); the length is stored when len_p is given. */
TUL_API int tul__str_int2str(int value, char *str, int *len_p);
TUL_API int tul__str_int2str_abs(int value, char *str, int *len_p);
/* Date and time texts in module buffers of 20 bytes, overwritten by the next call. */
TUL_API const char *tul__str_cur_date(tul_byte four_digit_year);
TUL_API const char *tul__str_conv_date(int64_t tvalue, int date_format, tul_byte four_digit_year);
TUL_API int tul__str_date2time_t(const char *date_str, int date_format, int64_t *tvalue_p);
TUL_API const char *tul__str_conv_time(int64_t tvalue, int time_format);

/* Tokens, quotes and substitution.  New texts handed back through an address come
 * from the tracked allocator; free them with tul__mem_free.  tul__str_tok and
 * tul__str_replace_subst keep module-wide state: one thread at a time. */
TUL_API char *tul__str_tok(char *str, char delim);
TUL_API int tul__str_parse_group(const char **cursor_p, char *name, int name_max, char *value,
                                 int value_max);
TUL_API int tul__str_parse_group_paren(const char **cursor_p, const char *open_chars,
                                       const char *close_chars, char *name, int name_max,
                                       char *value, int value_max);
TUL_API int tul__str_find_keyword(const char *const *keywords, const char *str, int flags,
                                  const char **rest_p);
TUL_API int tul__str_get_string_quote(const char *str, char *ostr, int ostr_len, const char **next_p);
TUL_API int tul__str_process_quote(char *str, char quote, char quote_repl, char inner_repl,
                                   char escape);
/* dst holds twice the length of src plus three bytes. */
TUL_API void tul__str_add_quotes(const char *src, char *dst);
TUL_API int tul__str_remove_braces(const char *str, char **new_str, const char *braces);
TUL_API int tul__str_skip_spaces(const char *str, const char **pos_p);
TUL_API char *tul__str_subst(char *str, char from, char to);
TUL_API int tul__str_subst_nl(const char *str, char **new_str_p);
TUL_API int tul__str_insert(const char *source, int index, const char *insert, char **updated_p);
TUL_API int tul__str_replace_subst(const char *source, const char *s1, const char *s2,
                                   char **new_str_p);

/* Text encodings and checksums.
 * Base64 (RFC 4648, no line breaks): encode64 allocates *out_p (2 * len + 5 bytes,
 * NUL-terminated), decode64 allocates *out_p (len + 5 bytes) and stores the decoded
 * length; the caller frees both with tul__mem_free.  0, 1 (bad argument, not Base64)
 * or 2 (allocation).  Hexadecimal: 1 on success, 0 on failure (silent).  The output
 * of each special-letter operation must hold 2 * strlen(in) + 1 bytes. */
TUL_API int tul__str_encode64(const void *buf, char **out_p, int len);
TUL_API int tul__str_decode64(const char *text, char **out_p, int len, int *out_len_p);
TUL_API int tul__str_to_hex(const char *text, char *out, int out_size);
TUL_API int tul__str_from_hex(const char *hex, char *out, int out_size);
TUL_API int tul__str_checksum(const char *buf, int *cs_p);
TUL_API int tul__str_checksum_buf(const char *text);
TUL_API int tul__str_checksum_lc(const char *text);
TUL_API int tul__str_translate_special_letters(const char *in_str, char *out_str);
TUL_API int tul__str_translate_replace_special_letters(const char *in_str, char *out_str);
TUL_API int tul__str_reverse_special_letters(const char *in_str, char *out_str);
TUL_API int tul__str_kanji2ascii(char *str, int *len_p);
TUL_API void tul__str_get_copyright_sign(char **sign_p);
TUL_API int tul__str_nonprint2space(char *str);
TUL_API int tul__str_nonprint2char(char *str, char c);
TUL_API int tul__str_adjust_qt_tip(const char *in_str, char *out_str, int out_len);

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

/* Standard image-text sizes.  Text drawn as an image comes in 16 standard character
 * sizes (1.4 down to 0.00546875, each row of the table half the one above) with the
 * stroke width of each (192 down to 1).  Mode 0 checks that the x and y sizes and the
 * width form a standard combination; mode 1 snaps the x size, mode 2 the y size and
 * mode 3 the width to the nearest standard value and fills in the other two.  When a
 * combination is chosen *is_ok becomes 1, the three values are rewritten and the
 * table row (0 to 6) and column (1 to 4) are stored where row_p and col_p (both may
 * be null) point; otherwise *is_ok is 0 and nothing else changes.  0, or 1 for a bad
 * address or a mode outside 0 to 3. */
TUL_API int tul__str_img_text(double *xsize_p, double *ysize_p, double *width_p, int mode, int *row_p,
                              int *col_p, tul_byte *is_ok);

TUL_END_DECLS

#include "tul_str_list.h"

#endif
