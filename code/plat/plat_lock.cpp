// Platform layer: the futex under plat_lock, and the single-thread test.
#include "plat_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
#include <sys/single_threaded.h>
#define PLAT_HAVE_SINGLE_THREADED 1
#endif

// Measured with eight threads on one lock, sleeping at once gave more throughput
// than spinning first: spinners keep the lock's cache line moving while the
// holder needs it.
void plat_lock::lock_contended(int c)
{
    if (c != 2)
        c = state.exchange(2, std::memory_order_acquire);
    while (c != 0) {
        syscall(SYS_futex, &state, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
        c = state.exchange(2, std::memory_order_acquire);
    }
}

void plat_lock::wake_one()
{
    syscall(SYS_futex, &state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool plat_single_threaded()
{
#ifdef PLAT_HAVE_SINGLE_THREADED
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}
