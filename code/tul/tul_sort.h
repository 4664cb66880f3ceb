/* Handle tables: hash tables, index tables, text tables and index lists. */
#ifndef TUL_SORT_H
#define TUL_SORT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

TUL_API int tul__sort_tcreate(int *td_p, const char *name, int num_pointers, tul_byte case_sensitive);
TUL_API int tul__sort_tdestroy(int td);
TUL_API int tul__sort_tadd(int td, const char *text, int value);
TUL_API int tul__sort_tfind(int td, const char *text, int *value, tul_byte *found);
TUL_API int tul__sort_tnext(int td, int *cursor, const char **text, int *value);

TUL_END_DECLS

#endif
