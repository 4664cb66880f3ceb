// Platform layer: forcing a file's data to the disk.
#ifndef PLAT_FSYNC_H
#define PLAT_FSYNC_H

// Flushes the data and metadata of an open descriptor to the storage device,
// so that a rename over the old file cannot leave an empty one after a crash.
// Returns 0, or -1 with errno set.
int plat_fsync(int fd);

// Test hook: the n-th call from now on (1 = the next one) flushes nothing and
// fails with EIO, as a disk that lost the data would.  0 switches the hook off.
void plat_fsync_fault_nth(int n);
// True while a fault is armed and has not yet been met.
bool plat_fsync_fault_pending(void);

#endif
