// Directory names through opendir/readdir (the twin of a "dir/*" find-first search).
#include "plat_dir.h"

#include <dirent.h>
#include <errno.h>

plat_dir *plat_dir_open(const char *path, int *err)
{
    DIR *d = opendir(path);
    if (d == nullptr) {
        *err = errno;
        return nullptr;
    }
    // The DIR handle is the whole state; plat_dir only hides its type.
    return reinterpret_cast<plat_dir *>(d);
}

const char *plat_dir_next(plat_dir *d)
{
    struct dirent *e = readdir(reinterpret_cast<DIR *>(d));
    return e ? e->d_name : nullptr;
}

void plat_dir_close(plat_dir *d)
{
    if (d != nullptr)
        closedir(reinterpret_cast<DIR *>(d));
}
