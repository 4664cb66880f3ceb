// Platform layer: character tables of the C runtime.
#include "plat_ctype.h"

#include <ctype.h>

const int32_t *plat_tolower_table(void)
{
#ifdef __GLIBC__
    return *__ctype_tolower_loc();
#else
    return nullptr;
#endif
}
