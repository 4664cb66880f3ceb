// Platform layer: the futex under plat_lock, the single-thread test, membarrier.
#include "plat_lock.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/mman.h>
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

// Which barrier plat_barrier_all uses: 0 not prepared, 1 membarrier, 2 the page.
static std::atomic<int> barrier_kind{0};
static char *barrier_page = nullptr;

void plat_barrier_init()
{
    if (barrier_kind.load(std::memory_order_acquire) != 0)
        return;
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0) {
        barrier_kind.store(1, std::memory_order_release);
        return;
    }
    void *page = mmap(nullptr, (size_t)sysconf(_SC_PAGESIZE), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    barrier_page = page == MAP_FAILED ? nullptr : (char *)page;
    barrier_kind.store(2, std::memory_order_release);
}

void plat_barrier_all()
{
    int kind = barrier_kind.load(std::memory_order_acquire);
    if (kind == 1) {
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
        return;
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (barrier_page == nullptr)
        return;
    // Taking away a right that a processor may hold in its TLB makes the
    // kernel interrupt every processor running the process; the interrupt
    // serialises each of them.  The write makes sure the page is mapped.
    static std::atomic<int> turn{0};
    size_t size = (size_t)sysconf(_SC_PAGESIZE);
    while (turn.exchange(1, std::memory_order_acquire) != 0)
        ;
    mprotect(barrier_page, size, PROT_READ | PROT_WRITE);
    *(volatile char *)barrier_page = 0;
    mprotect(barrier_page, size, PROT_READ);
    turn.store(0, std::memory_order_release);
}
