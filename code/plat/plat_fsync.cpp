// Platform layer: forcing a file's data to the disk.
#include "plat_fsync.h"

#include <errno.h>
#include <unistd.h>

int plat_fsync(int fd)
{
    int r;
    do
        r = fsync(fd);
    while (r != 0 && errno == EINTR);
    return r;
}
