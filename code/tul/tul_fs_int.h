// Private pieces shared by the file module's sources (and reachable from the tests).
#ifndef TUL_FS_INT_H
#define TUL_FS_INT_H

#include "tul_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// The path failure report: "file/dir causing error #<errno> : <path>" as an INTERNAL
// entry, no error sound.  errno is kept.
void tul_fs_path_report(const char *path);

// The check of a system call on a path: on a false condition the internal-failure
// report, the system-call report and the path failure report, in that order.
void tul_fs_sys_fail(const char *cond, const char *call, const char *path, const char *file, int line);
#define TUL_FS_SYSCHECK(cond, call, path) \
    ((cond) ? 1 : (tul_fs_sys_fail(TUL_XSTR(cond), (call), (path), TUL_SRC, __LINE__), 0))

// A replacement of a whole file: the bytes go to a temporary file beside the target
// (created exclusively, 0600), which takes the target's mode (or that of a new file,
// 0664 less the umask), is flushed and renamed over the target.  Until commit the
// target is untouched; abort (or a failed commit) removes the temporary.
typedef struct tul_fs_replace {
    int fd;                 // the temporary's descriptor, -1 when closed
    int mode;               // permission bits the target gets
    char target[513];       // the file replaced (a link's target when the path is a link)
    char temp[540];         // the temporary beside it
} tul_fs_replace;

// 0, or 2008 after the reports ("fd >= 0", "open", path failure report of the target).
int tul_fs_replace_open(tul_fs_replace *r, const char *target);
// Writes all n bytes (looping on partial counts): 0, or 2010 after the reports.
int tul_fs_replace_write(tul_fs_replace *r, const void *buf, size_t n);
// fsync, close, rename: 0, or 2010 / 2011 after the reports; the temporary is gone.
int tul_fs_replace_commit(tul_fs_replace *r);
void tul_fs_replace_abort(tul_fs_replace *r);

// Entries in the open-stream table in use (the index past the last used entry).
int tul_fs_open_count(void);

#ifdef __cplusplus
}
#endif

#endif
