// Private to the library and its tests: what the memory module does not export.
#ifndef TUL_MEM_INT_H
#define TUL_MEM_INT_H

#include "tul_mem.h"

#ifdef __cplusplus
extern "C" {
#endif

// The library's own allocator table (the one in force at start), so that an
// external table can wrap it.
void tul_mem_own_manager(tul_mem_manager *out);
// Sets the serial counter (the next allocation number); for tests of its wrap.
void tul_mem_set_serial(int32_t next);

#ifdef __cplusplus
}
#endif

#endif
