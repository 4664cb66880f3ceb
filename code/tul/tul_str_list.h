/* Text lists, growing text buffers and string pools.
 *
 * A text list is an array of text pointers with an int count; the lists built
 * here own their texts and are released with tul__str_list_text_free.
 * Status codes: 0 success, 1 bad argument or limit (reported), 2 allocation
 * failure (reported). */
#ifndef TUL_STR_LIST_H
#define TUL_STR_LIST_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Growing text buffer, owned by the caller; all zero means empty.  Serves either
 * as an output buffer (tul__str_add_sprintf) or as a string pool (tul__str_add_str). */
typedef struct tul_str_sprintf {
    int td;        /* text table finding repeated texts of a string pool; 0 for none */
    int dedup_max; /* string pool: texts up to this length are stored once; 0 = off */
    char *line;    /* the accumulated bytes */
    int len;       /* bytes in use */
    int alloc;     /* bytes allocated */
} tul_str_sprintf;

/* Splitting and joining. */
TUL_API int tul__str_list_text(const char *str, const char *delim, char ***list, int *num_list);
TUL_API int tul__str_list_text_full(const char *str, const char *delim, char ***list, int *num_list);
TUL_API int tul__str_list_complete_text(const char *str, const char *delim, char ***list, int *num_list);
/* The list handed back is the module's static split list, valid until the next such call. */
TUL_API int tul__str_list_complete_text_noalloc(const char *str, const char *delim, char ***list, int *num_list);
TUL_API int tul__str_list_complete_text_init(int num_str, int max_str_len);
TUL_API int tul__str_str2list(char *str, char sep, char ***list, int *num_list);
TUL_API int tul__str_list2str(char **list, int num, char sep, char **str_p);
TUL_API int tul__str_lists_merge(char ***list1, int *len1, char **list2, int len2);
TUL_API int tul__str_add_to_list(const char *str, char ***list, int *list_sz_p, int *alloc_sz_p, int add_sz);
TUL_API int tul__str_list_text_free(char **list, int num);
TUL_API int tul__str_list_int(const char *str, int max_int, int *int_array, int *num_int);

/* Lines. */
TUL_API void tul__str_break_long(char *str, int lmax);
TUL_API int tul__str_get_line_from_string(const char *str, char *line, int max_line_len, const char **next_line);

/* Growing text buffer and string pool. */
TUL_API int tul__str_init_sprintf(tul_str_sprintf *str_sprintf);
TUL_API int tul__str_reinit_sprintf(tul_str_sprintf *str_sprintf);
TUL_API int tul__str_add_sprintf(tul_str_sprintf *str_sprintf, const char *format, ...) TUL_PRINTF(2, 3);
TUL_API int tul__str_add_sprintf_dynamic(tul_str_sprintf *str_sprintf, int max_len, const char *format, ...)
    TUL_PRINTF(3, 4);
TUL_API void tul__str_free_sprintf(tul_str_sprintf *str_sprintf);
TUL_API int tul__str_sprintf_s(char *buf, int buf_size, const char *format, ...) TUL_PRINTF(3, 4);
TUL_API int tul__str_add_str(tul_str_sprintf *strings, const char *str, int *str_ix);

TUL_END_DECLS

#endif
