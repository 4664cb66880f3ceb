/* The string toolbox. */
#ifndef TUL_STR_H
#define TUL_STR_H

#include "tul_base.h"

TUL_BEGIN_DECLS

TUL_API void tul__str_ncpy(char *dest, const char *src, int n);
TUL_API char *tul__str_strstr(const char *s1, const char *s2);

TUL_END_DECLS

#endif
