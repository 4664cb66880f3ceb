// Platform layer: writing to descriptors, with a test hook for short and failing writes.
#ifndef PLAT_IO_H
#define PLAT_IO_H

#include <stddef.h>

// One write(2) of up to count bytes: the count written, or -1 with errno set.
// A short count is no error (a signal, or a disk that filled up on the way).
long plat_write(int fd, const void *buf, size_t count);

// Writes all count bytes, taking up after short writes and interruptions.
// Returns count, or -1 with errno set by the write that failed; the bytes
// written before it stay where they are, so an appended file ends exactly
// where the writing stopped.
long plat_write_all(int fd, const void *buf, size_t count);

// Reads until count bytes or the end of the file, taking up after short reads and
// interruptions: the count read (below count only at the end), or -1 with errno
// set by the read that failed.
long plat_read_full(int fd, void *buf, size_t count);

// Test hook: what happens to the disturbed write.
enum plat_io_fault {
    PLAT_IO_SHORT = 1,  // writes the first half (at least one byte) and answers that count
    PLAT_IO_NOSPACE,    // writes nothing and fails with ENOSPC
    PLAT_IO_IOERROR,    // writes nothing and fails with EIO
};
// The n-th write to a regular file from now on (1 = the next one) meets the
// fault; writes to pipes, terminals and devices are not counted.  0 switches
// the hook off.
void plat_io_fault_nth(int n, plat_io_fault fault);
// True while a fault is armed and has not yet been met.
bool plat_io_fault_pending(void);

#endif
