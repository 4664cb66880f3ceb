/* Handle tables: hash tables, index tables, text tables and index lists.
 *
 * Tables are named by integer handles: hash tables from 20000, index tables
 * from 25000, text tables from 30000.  Every operation answers 0, 12001 for a
 * failed check (reported) or 12002 for an allocation failure. */
#ifndef TUL_SORT_H
#define TUL_SORT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* A growable list of ints; construct it before use, destruct it after. */
typedef struct tul_sort_ind_list {
    int *ind;      /* the values */
    int num;       /* values held */
    int alloc;     /* values allocated */
    int add_alloc; /* least growth step, at least 1 */
    int magic;     /* 12121212 while constructed */
} tul_sort_ind_list;

/* Equality of two array elements for tul__sort_compress_sorted_list: non-zero when equal. */
typedef tul_byte (*tul_sort_eq_fn)(const void *a, const void *b);

/* Hash tables: unsigned 32-bit key -> int value. */
TUL_API int tul__sort_hcreate(int nhe, int num_e, int *hd_p);
TUL_API int tul__sort_hclear(int hd);
TUL_API int tul__sort_hdestroy(int hd);
TUL_API int tul__sort_hdestroy2(int *hd_p);
TUL_API int tul__sort_hadd(int hd, unsigned int key, int value, int add, tul_byte *found, int *value_p);
TUL_API int tul__sort_hdel(int hd, unsigned int key, tul_byte *found);

/* Index tables: (key, value) pairs sorted by key, searched within a tolerance. */
TUL_API int tul__sort_icreate(int num, int *id_p);
TUL_API int tul__sort_idestroy(int id);
TUL_API int tul__sort_idestroy2(int *id_p);
TUL_API int tul__sort_iadd(int id, int key, int value);
TUL_API int tul__sort_isort(int id);
TUL_API int tul__sort_ifind(int id, int key, int keep, int tolerance, tul_sort_ind_list *ind_list);

/* Text tables: text -> int value, with deletion marks and iteration in insertion order. */
TUL_API int tul__sort_tcreate(int *td_p, const char *name, int num_pointers, tul_byte case_sensitive);
TUL_API int tul__sort_tdestroy(int td);
TUL_API int tul__sort_tdestroy2(int *td_p);
TUL_API int tul__sort_tadd(int td, const char *text, int value);
TUL_API int tul__sort_tfind(int td, const char *text, int *value, tul_byte *found);
TUL_API int tul__sort_tdelete(int td, const char *text, tul_byte *found);
TUL_API int tul__sort_tnext(int td, int *cursor, const char **text, int *value);

/* Index lists. */
TUL_API int tul__sort_ind_list_construct(tul_sort_ind_list *ind_list, int alloc, int add_alloc);
TUL_API int tul__sort_ind_list_clear(tul_sort_ind_list *ind_list);
TUL_API int tul__sort_ind_list_add(tul_sort_ind_list *ind_list, int value);
TUL_API int tul__sort_ind_list_del(tul_sort_ind_list *ind_list, int value);
TUL_API int tul__sort_ind_list_destruct(tul_sort_ind_list *ind_list);
TUL_API int tul__sort_ind_list_dup(const tul_sort_ind_list *src_list, tul_sort_ind_list *ind_list);

/* Squeezes runs of equal elements out of a sorted array; the last of each run stays. */
TUL_API int tul__sort_compress_sorted_list(void *base, int count, int size, tul_sort_eq_fn eq, int *new_count);

TUL_END_DECLS

#endif
