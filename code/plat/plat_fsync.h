// Platform layer: forcing a file's data to the disk.
#ifndef PLAT_FSYNC_H
#define PLAT_FSYNC_H

// Flushes the data and metadata of an open descriptor to the storage device,
// so that a rename over the old file cannot leave an empty one after a crash.
// Returns 0, or -1 with errno set.
int plat_fsync(int fd);

#endif
