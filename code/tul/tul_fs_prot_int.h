// Replacing a file whole, shared by the protected-file writers and the gzip step
// (hidden, not installed).
//
// The new content goes to a temporary file created exclusively in the target's
// directory; commit() flushes it to the disk, closes it with the result checked and
// renames it over the target.  Until then the old file is untouched, and a holder that
// is never committed removes its temporary file.
#ifndef TUL_FS_PROT_INT_H
#define TUL_FS_PROT_INT_H

#ifndef TUL_SRC
#error "include tul_frame.h (with TUL_SRC) before tul_fs_prot_int.h"
#endif

#include <stdio.h>

struct tul_fs_new_file {
    char tmp[513];
    char target[513];
    FILE *fp = nullptr;
    bool committed = false;

    tul_fs_new_file() { tmp[0] = target[0] = '\0'; }
    tul_fs_new_file(const tul_fs_new_file &) = delete;
    tul_fs_new_file &operator=(const tul_fs_new_file &) = delete;
    ~tul_fs_new_file();
};

// Opens the temporary file for target (whose mode it takes when target exists).
// 0 or 2001 (reported).
int tul_fs_new_file_open(tul_fs_new_file *f, const char *target);
// Flushes, syncs, closes and renames over the target.  0 or 2001 (reported); the
// temporary file is gone either way.
int tul_fs_new_file_commit(tul_fs_new_file *f);

// Removes path when it is a regular file or a link (never a directory); 0 when it is
// gone or was never there, else -1 with errno set.
int tul_fs_remove_file(const char *path);

#endif
