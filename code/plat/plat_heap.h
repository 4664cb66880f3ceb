// Platform layer: the heap under the tracked allocator.
//
// On Linux every heap is the C runtime's malloc arena; a "private" heap only
// records the initial size it was asked for.  The low-fragmentation switch has
// no counterpart here and always answers that the function is not available.
#ifndef PLAT_HEAP_H
#define PLAT_HEAP_H

#include <stddef.h>

#include <atomic>

struct plat_heap;

// Creates the heap: a private heap of initial_mb megabytes (growable), or the
// process heap when initial_mb is 0.  Never null on Linux.
plat_heap *plat_heap_create(int initial_mb);
// The initial size the heap was created with, in megabytes (0: the process heap).
int plat_heap_initial_mb(const plat_heap *heap);

void *plat_heap_alloc(plat_heap *heap, size_t n);
void *plat_heap_realloc(plat_heap *heap, void *p, size_t n);
void plat_heap_free(plat_heap *heap, void *p);
// Gives unused memory back to the system; returns the size of the largest
// free block (an estimate), 0 when nothing is known.
size_t plat_heap_compact(plat_heap *heap);

// Outcome of the low-fragmentation switch.
enum plat_lfh_result {
    PLAT_LFH_ENABLED = 0,
    PLAT_LFH_NO_LIBRARY,   // the system library could not be loaded
    PLAT_LFH_NO_FUNCTION,  // the library has no such function
    PLAT_LFH_FAILED,       // the function failed; *error holds the system's code
};
// Switches the low-fragmentation mode on for the heap.  The names of the
// library and of the function are given back for the report.
plat_lfh_result plat_heap_enable_lfh(plat_heap *heap, const char **library, const char **function,
                                     int *error);

// Test hook: the n-th heap request from now on (alloc or realloc; 1 = the next)
// fails.  0 switches it off.
void plat_heap_fail_nth(int n);
// True while the failure is armed and no request has met it yet: callers that
// keep blocks of their own for reuse then ask the heap, so that the count holds.
extern std::atomic<int> plat_heap_fail_countdown; // 0: off
inline bool plat_heap_fail_pending(void)
{
    return plat_heap_fail_countdown.load(std::memory_order_relaxed) != 0;
}

// Whether a memory checker watches the heap: the process runs under valgrind, or
// the build is instrumented by AddressSanitizer.  Callers that would keep freed
// blocks for reuse give them back at once then, so the checker sees every free.
bool plat_heap_watched();

#endif
