// Platform layer: heap primitives over the C runtime's allocator.
#include "plat_heap.h"

#include <atomic>
#include <errno.h>
#include <malloc.h>
#include <stdlib.h>
#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define PLAT_HAVE_VALGRIND 1
#endif
#endif

struct plat_heap {
    int initial_mb;
};

// One record per kind; the heap is created once per process.
static plat_heap process_heap = {0};
static plat_heap private_heap = {0};

// Countdown of the failure hook; 0 is off.  Read with a relaxed load on every
// request so the normal path costs one predictable branch.
std::atomic<int> plat_heap_fail_countdown{0};

static bool fail_now()
{
    if (__builtin_expect(plat_heap_fail_countdown.load(std::memory_order_relaxed) == 0, 1))
        return false;
    if (plat_heap_fail_countdown.fetch_sub(1, std::memory_order_relaxed) != 1)
        return false;
    errno = ENOMEM;
    return true;
}

plat_heap *plat_heap_create(int initial_mb)
{
    if (initial_mb <= 0)
        return &process_heap;
    private_heap.initial_mb = initial_mb;
    return &private_heap;
}

int plat_heap_initial_mb(const plat_heap *heap)
{
    return heap ? heap->initial_mb : 0;
}

void *plat_heap_alloc(plat_heap *, size_t n)
{
    if (fail_now())
        return nullptr;
    return malloc(n);
}

void *plat_heap_realloc(plat_heap *, void *p, size_t n)
{
    if (fail_now())
        return nullptr;
    return realloc(p, n);
}

void plat_heap_free(plat_heap *, void *p)
{
    free(p);
}

size_t plat_heap_compact(plat_heap *heap)
{
    if (!heap)
        return 0;
    malloc_trim(0);
    struct mallinfo2 mi = mallinfo2();
    return mi.fordblks;
}

plat_lfh_result plat_heap_enable_lfh(plat_heap *, const char **library, const char **function,
                                     int *error)
{
    // glibc's arenas already serve small blocks from per-thread caches; there
    // is nothing to switch, so answer as a system without the function would.
    if (library)
        *library = "kernel32.dll";
    if (function)
        *function = "HeapSetInformation";
    if (error)
        *error = 0;
    return PLAT_LFH_NO_FUNCTION;
}

void plat_heap_fail_nth(int n)
{
    plat_heap_fail_countdown.store(n < 0 ? 0 : n, std::memory_order_relaxed);
}

bool plat_heap_watched()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
#ifdef PLAT_HAVE_VALGRIND
    if (RUNNING_ON_VALGRIND)
        return true;
#endif
    return false;
}

