// Platform layer: a small lock for short critical sections, whether the process
// has ever started a second thread, and a process-wide memory barrier.
//
// plat_lock is a word-sized mutual-exclusion lock that needs no set-up and no
// tear-down: a zero-initialised (or constinit) plat_lock is unlocked, so it can
// live in static storage of a library that has no start-up code.  It is not
// recursive: a thread that takes a lock it already holds waits for ever.  It is
// not fair.  Hold it only for a bounded number of steps and never while calling
// out of the module (the log writer, an application callback).
//
// On Linux an uncontended lock() is one compare-and-swap and unlock() one
// exchange; a contended lock() sleeps in the kernel (futex) until the holder
// leaves.  A Windows port would put an SRW lock or a critical section here.
#ifndef PLAT_LOCK_H
#define PLAT_LOCK_H

#include <atomic>

struct plat_lock {
    // 0 free, 1 held, 2 held with sleepers.
    std::atomic<int> state{0};

    void lock()
    {
        int c = 0;
        if (__builtin_expect(state.compare_exchange_strong(c, 1, std::memory_order_acquire,
                                                           std::memory_order_relaxed), 1))
            return;
        lock_contended(c);
    }
    void unlock()
    {
        if (__builtin_expect(state.exchange(0, std::memory_order_release) == 2, 0))
            wake_one();
    }

private:
    // Slow paths: sleep until the lock is free (c is the state seen), wake a sleeper.
    void lock_contended(int c);
    void wake_one();
};

// True while the process has never started a second thread (it stays false once
// one was started, even after it ended).  A module may then skip the atomic steps
// of locks that only threads of this process could contend for.  The answer may
// turn false between two calls, never within a call that starts no thread.  On a
// platform that cannot tell, false.
bool plat_single_threaded();

// A process-wide memory barrier, for locks whose owner side is taken far more
// often than the other side (asymmetric fences).  The owner side writes its flag
// and reads the other side's with only a compiler barrier between; the rare side
// writes its flag, calls plat_barrier_all, then reads the owners' flags.  The call
// makes every thread of the process pass a full memory barrier before it returns,
// so each owner either sees the rare side's flag or has its own flag seen.
//
// plat_barrier_init prepares the call, once per process, before the first
// plat_barrier_all (calling it again does no harm).  Linux: membarrier(2),
// private expedited, or where the kernel refuses it, a protection change of a
// page of our own, whose TLB shoot-down interrupts every processor that runs a
// thread of the process; Windows: FlushProcessWriteBuffers.  Costs microseconds.
void plat_barrier_init();
void plat_barrier_all();

#endif
