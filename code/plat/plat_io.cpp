// Platform layer: descriptor writes and their fault hook.
#include "plat_io.h"

#include <atomic>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

// Countdown of the hook (0: off) and the fault it brings.  The normal path
// pays one relaxed load.
static std::atomic<int> fault_countdown{0};
static std::atomic<int> fault_kind{0};

// The fault this write meets, or 0.
static int fault_now(int fd)
{
    if (__builtin_expect(fault_countdown.load(std::memory_order_relaxed) == 0, 1))
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (fault_countdown.fetch_sub(1, std::memory_order_relaxed) != 1)
        return 0;
    return fault_kind.load(std::memory_order_relaxed);
}

long plat_write(int fd, const void *buf, size_t count)
{
    switch (fault_now(fd)) {
    case PLAT_IO_SHORT:
        if (count > 1)
            count /= 2;
        break;
    case PLAT_IO_NOSPACE:
        errno = ENOSPC;
        return -1;
    case PLAT_IO_IOERROR:
        errno = EIO;
        return -1;
    default:
        break;
    }
    return (long)write(fd, buf, count);
}

long plat_write_all(int fd, const void *buf, size_t count)
{
    const char *p = (const char *)buf;
    size_t done = 0;
    while (done < count) {
        long actual = plat_write(fd, p + done, count - done);
        if (actual < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (actual == 0) {
            // write(2) gives 0 for a non-empty request only where no byte can go.
            errno = ENOSPC;
            return -1;
        }
        done += (size_t)actual;
    }
    return (long)count;
}

void plat_io_fault_nth(int n, plat_io_fault fault)
{
    fault_kind.store((int)fault, std::memory_order_relaxed);
    fault_countdown.store(n < 0 ? 0 : n, std::memory_order_relaxed);
}

bool plat_io_fault_pending(void)
{
    return fault_countdown.load(std::memory_order_relaxed) != 0;
}

long plat_read_full(int fd, void *buf, size_t count)
{
    char *p = (char *)buf;
    size_t got = 0;
    while (got < count) {
        ssize_t r = read(fd, p + got, count - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += (size_t)r;
    }
    return (long)got;
}
