// Platform layer: the runtime's character tables, for loops that lower-case
// many bytes and cannot afford a call per byte.
#ifndef PLAT_CTYPE_H
#define PLAT_CTYPE_H

#include <stdint.h>

// The table behind tolower for the current locale of the calling thread:
// table[c] is tolower(c) for every c from -128 to 255.  The pointer stays valid
// until the thread's locale changes.  Null when the runtime has no such table;
// the caller then calls tolower.
const int32_t *plat_tolower_table(void);

#endif
