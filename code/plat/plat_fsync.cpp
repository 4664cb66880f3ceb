// Platform layer: forcing a file's data to the disk, and its fault hook.
#include "plat_fsync.h"

#include <atomic>
#include <errno.h>
#include <unistd.h>

// Countdown of the hook (0: off); the normal path pays one relaxed load.
static std::atomic<int> fault_countdown{0};

int plat_fsync(int fd)
{
    if (__builtin_expect(fault_countdown.load(std::memory_order_relaxed) != 0, 0) &&
        fault_countdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
        errno = EIO;
        return -1;
    }
    int r;
    do
        r = fsync(fd);
    while (r != 0 && errno == EINTR);
    return r;
}

void plat_fsync_fault_nth(int n) { fault_countdown.store(n > 0 ? n : 0, std::memory_order_relaxed); }

bool plat_fsync_fault_pending(void) { return fault_countdown.load(std::memory_order_relaxed) != 0; }
