// Platform layer: reading the names of a directory.
#ifndef PLAT_DIR_H
#define PLAT_DIR_H

struct plat_dir;

// Opens a directory for reading its names.  Returns null with *err set to an errno value.
plat_dir *plat_dir_open(const char *path, int *err);

// The next name ("." and ".." included) in the system's order, or null at the end.
// The name stays valid until the next call.
const char *plat_dir_next(plat_dir *d);

void plat_dir_close(plat_dir *d);

#endif
