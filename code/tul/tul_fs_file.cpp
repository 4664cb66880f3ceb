// Files one at a time: examining, whole-file read and write, copy and compare, path
// predicates and the init path.
//
// Every file this module rewrites (a whole-file write, the target of a copy) is
// replaced, not written over: the bytes go to a temporary file in the target's own
// directory, created exclusively with 0600, which then takes the target's mode, is
// flushed and renamed over the target.  A failure at any point (a full disk, a short
// write, a killed process) leaves the old content where it was.
//
// Reads and writes loop on partial counts; sizes past the 32-bit limit are refused.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_hold_int.h"
#include "tul_i18n.h"
#include "tul_unix.h"
#include "plat_fsync.h"
#include "plat_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int fs_path_max = 512;
constexpr size_t fs_piece = 65536; // one buffer per file for copies and compares

struct {
    char init_path[fs_path_max + 1]; // empty until tul__fs_set_init_path
    char cwd[fs_path_max + 1];       // the last answer of tul__fs_getcwd
} fs_state;

// The process's umask, read without changing it where /proc tells it.
mode_t current_umask()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof(buf) - 1);
        close(fd);
        if (n > 0) {
            buf[n] = '\0';
            const char *p = strstr(buf, "\nUmask:");
            if (p != nullptr)
                return (mode_t)strtol(p + 7, nullptr, 8);
        }
    }
    mode_t m = umask(022);
    umask(m);
    return m;
}

} // namespace

extern "C" {

void tul_fs_path_report(const char *path)
{
    int saved = errno;
    tul__log_write("INTERNAL", "@$@#tul_fs@$@#GENERAL@$@#4314@$@#file/dir causing error #%d : %s", saved,
                   path != nullptr ? path : "");
    errno = saved;
}

void tul_fs_sys_fail(const char *cond, const char *call, const char *path, const char *file, int line)
{
    tul_frame_report(cond, file, line);
    tul_frame_sys_report(call, file, line);
    tul_fs_path_report(path);
}

// ---- replacing a whole file -----------------------------------------------------

int tul_fs_replace_open(tul_fs_replace *r, const char *target)
{
    r->fd = -1;
    r->temp[0] = '\0';
    TUL_GUARD_LEN(2001, target, r->target);
    strcpy(r->target, target);
    // A link is replaced at its target, as writing through it would have done.
    struct stat st;
    if (lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
        char *real = realpath(target, nullptr);
        if (real != nullptr && strlen(real) < sizeof(r->target)) {
            strcpy(r->target, real);
        }
        free(real);
    }
    if (stat(r->target, &st) == 0) {
        // A directory cannot be written as a file, whatever the way.
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            int fd = -1;
            (void)TUL_FS_SYSCHECK(fd >= 0, "open", target);
            return 2008;
        }
        r->mode = (int)(st.st_mode & 07777);
    } else {
        r->mode = (int)(0664 & ~current_umask());
    }
    // The temporary is a hidden name beside the target, so the rename stays on one device.
    const char *slash = strrchr(r->target, '/');
    int dir_len = slash != nullptr ? (int)(slash - r->target + 1) : 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned long salt = ((unsigned long)getpid() << 8) ^ (unsigned long)attempt ^
                             (unsigned long)(uintptr_t)r;
        snprintf(r->temp, sizeof(r->temp), "%.*s.%s.%lx.tmp", dir_len, r->target,
                 slash != nullptr ? slash + 1 : r->target, salt & 0xffffffUL);
        r->fd = open(r->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (r->fd >= 0 || errno != EEXIST)
            break;
    }
    int fd = r->fd;
    if (!TUL_FS_SYSCHECK(fd >= 0, "open", target)) {
        r->temp[0] = '\0';
        return 2008;
    }
    return 0;
}

int tul_fs_replace_write(tul_fs_replace *r, const void *buf, size_t n)
{
    // plat_write_all carries on after short counts; it answers n or -1.
    long actual = n > 0 ? plat_write_all(r->fd, buf, n) : 0;
    long size = (long)n;
    if (!TUL_FS_SYSCHECK(actual == size, "write", r->target)) {
        tul_fs_replace_abort(r);
        return 2010;
    }
    return 0;
}

int tul_fs_replace_commit(tul_fs_replace *r)
{
    int status = fchmod(r->fd, (mode_t)r->mode);
    if (status == 0)
        status = plat_fsync(r->fd);
    if (!TUL_FS_SYSCHECK(status == 0, "fsync", r->target)) {
        tul_fs_replace_abort(r);
        return 2010;
    }
    status = close(r->fd);
    r->fd = -1;
    if (!TUL_FS_SYSCHECK(status == 0, "close", r->target)) {
        tul_fs_replace_abort(r);
        return 2010;
    }
    status = rename(r->temp, r->target);
    if (!TUL_FS_SYSCHECK(status == 0, "rename", r->target)) {
        tul_fs_replace_abort(r);
        return 2011;
    }
    r->temp[0] = '\0';
    return 0;
}

void tul_fs_replace_abort(tul_fs_replace *r)
{
    int saved = errno;
    if (r->fd >= 0)
        close(r->fd);
    r->fd = -1;
    if (r->temp[0] != '\0')
        unlink(r->temp);
    r->temp[0] = '\0';
    errno = saved;
}

// ---- examining --------------------------------------------------------------------

TUL_API int tul__fs_file_size(const char *path)
{
    TUL_GUARD(-1, TUL_PTR_OK(path));
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    // An int cannot hold a larger size: the file is refused rather than wrapped.
    if (st.st_size > INT_MAX)
        return -1;
    return (int)st.st_size;
}

TUL_API int tul__fs_file_type(const char *path)
{
    TUL_GUARD(0, TUL_PTR_OK(path));
    return tul__unix_file_type(path);
}

TUL_API int tul__fs_same(const char *path1, const char *path2, tul_byte *same_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(path1) && TUL_PTR_OK(path2) && TUL_PTR_OK(same_p));
    TUL_CALL(tul__unix_fs_same(path1, path2, same_p));
    return 0;
}

TUL_API int tul__fs_is_file_path(const char *path, tul_byte *flag_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(path) && TUL_PTR_OK(flag_p));
    *flag_p = (strchr(path, '/') != nullptr || strchr(path, '\\') != nullptr) ? 1 : 0;
    return 0;
}

TUL_API int tul__fs_val_filename(const char *name)
{
    TUL_GUARD(2001, TUL_PTR_OK(name));
    size_t len = strlen(name);
    if (len == 0 || len >= 256)
        return 0;
    for (const char *p = name; *p != '\0';) {
        if (!tul__str_isgraph(p) || tul__str_isspace((unsigned char)*p))
            return 0;
        int n = tul__i18n_mbLen(p);
        p += n > 0 ? n : 1;
    }
    return 1;
}

TUL_API int tul__fs_access_lwr_modify(char *path)
{
    TUL_GUARD(1, TUL_PTR_OK(path));
    int len = (int)strlen(path);
    TUL_GUARD(1, len > 0);
    if (tul__unix_access(path, 0) == 0)
        return tul__fs_file_size(path) >= 1 ? 0 : 1;
    char last = path[len - 1];
    if (last < 'A' || last > 'Z')
        return 1;
    char lwr_path[fs_path_max + 1];
    // A cut copy names another file: only a path that fits is tried.
    if (!TUL_CHECK_LEN(path, lwr_path))
        return 1;
    memcpy(lwr_path, path, (size_t)len + 1);
    lwr_path[len - 1] = (char)(last - 'A' + 'a');
    if (tul__unix_access(lwr_path, 0) != 0)
        return 1;
    path[len - 1] = lwr_path[len - 1];
    return tul__fs_file_size(path) >= 1 ? 0 : 1;
}

TUL_API const char *tul__fs_getcwd(void)
{
    const char *cwd = tul__unix_getcwd();
    tul__str_ncpy(fs_state.cwd, cwd != nullptr ? cwd : "", fs_path_max);
    return cwd != nullptr ? fs_state.cwd : nullptr;
}

TUL_API int tul__fs_set_init_path(void)
{
    const char *cwd = tul__unix_getcwd();
    TUL_GUARD(2001, cwd != TUL_NULL);
    char path[fs_path_max + 1];
    TUL_COPY_FIELD(path, cwd[0] == '/' ? cwd + 1 : cwd);
    if (path[0] != '\0' && path[1] == '=')
        path[1] = ':';
    size_t len = strlen(path);
    if (len > 0 && path[len - 1] == '/')
        path[len - 1] = '\0';
    strcpy(fs_state.init_path, path);
    return 0;
}

TUL_API int tul__fs_get_init_path(char *path)
{
    TUL_GUARD(2001, TUL_PTR_OK(path));
    strcpy(path, fs_state.init_path);
    return 0;
}

// ---- whole files ------------------------------------------------------------------

TUL_API int tul__fs_file_read(const char *path, char **buf_p, int *len_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(path) && TUL_PTR_OK(buf_p));
    struct stat st;
    if (stat(path, &st) != 0) {
        tul__log_write("INTERNAL", "@$@#tul_fs@$@#GENERAL@$@#277@$@#File %s does not exist", path);
        return 2007;
    }
    // The length goes back as an int: a larger file is refused, not wrapped.
    int64_t size64 = (int64_t)st.st_size;
    if (!TUL_CHECK_TEXT(size64 <= INT_MAX, "size64 <= INT_MAX"))
        return 2009;
    int size = (int)size64;
    if (size == 0) {
        *buf_p = nullptr;
        if (len_p != nullptr)
            *len_p = 0;
        return 0;
    }
    char *buf = (char *)TUL_MALLOC(size);
    if (!TUL_CHECK(buf != TUL_NULL))
        return 2019;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (!TUL_FS_SYSCHECK(fd >= 0, "open", path)) {
        TUL_FREE(buf);
        return 2007;
    }
    ssize_t actual = plat_read_full(fd, buf, (size_t)size);
    if (!TUL_FS_SYSCHECK(actual == size, "read", path)) {
        close(fd);
        TUL_FREE(buf);
        return 2009;
    }
    close(fd);
    *buf_p = buf;
    if (len_p != nullptr)
        *len_p = size;
    return 0;
}

TUL_API int tul__fs_file_write(const char *path, const void *buf, int len)
{
    TUL_GUARD(2001, TUL_PTR_OK(path) && (TUL_PTR_OK(buf) || len == 0) && len >= 0);
    tul_fs_replace r;
    TUL_CALL(tul_fs_replace_open(&r, path));
    TUL_CALL(tul_fs_replace_write(&r, buf, (size_t)len));
    TUL_CALL(tul_fs_replace_commit(&r));
    return 0;
}

TUL_API int tul__fs_copy_file(const char *src, const char *target)
{
    TUL_GUARD(2001, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    if (strcmp(src, target) == 0)
        return 0;
    int fd1 = open(src, O_RDONLY | O_CLOEXEC);
    if (!TUL_FS_SYSCHECK(fd1 >= 0, "open", src))
        return 2007;
    // The same file under another name: replacing it would empty it.
    struct stat s1, s2;
    if (fstat(fd1, &s1) == 0 && stat(target, &s2) == 0 && s1.st_dev == s2.st_dev && s1.st_ino == s2.st_ino) {
        close(fd1);
        return 0;
    }
    tul_fs_replace r;
    int status = tul_fs_replace_open(&r, target);
    if (status != 0) {
        close(fd1);
        TUL_TRACE();
        return status;
    }
    held_block piece(TUL_MALLOC(fs_piece));
    if (!TUL_CHECK(piece.p != TUL_NULL)) {
        close(fd1);
        tul_fs_replace_abort(&r);
        return 2019;
    }
    for (;;) {
        ssize_t actual = read(fd1, piece.p, fs_piece);
        if (actual < 0 && errno == EINTR)
            continue;
        if (actual == 0)
            break;
        if (actual < 0) {
            (void)TUL_FS_SYSCHECK(actual == 0, "read", src);
            status = 2009;
            break;
        }
        status = tul_fs_replace_write(&r, piece.p, (size_t)actual);
        if (status != 0) {
            TUL_TRACE();
            break;
        }
    }
    close(fd1);
    if (status != 0) {
        tul_fs_replace_abort(&r);
        return status;
    }
    TUL_CALL(tul_fs_replace_commit(&r));
    return 0;
}

TUL_API int tul__fs_comp_files(const char *path1, const char *path2)
{
    TUL_GUARD(0, TUL_PTR_OK(path1) && TUL_PTR_OK(path2));
    int fd1 = open(path1, O_RDONLY | O_CLOEXEC);
    if (!TUL_FS_SYSCHECK(fd1 >= 0, "open", path1))
        return 0;
    int fd2 = open(path2, O_RDONLY | O_CLOEXEC);
    if (!TUL_FS_SYSCHECK(fd2 >= 0, "open", path2)) {
        close(fd1);
        return 0;
    }
    held_block b1(TUL_MALLOC(fs_piece)), b2(TUL_MALLOC(fs_piece));
    int equal = 0;
    if (TUL_CHECK(b1.p != TUL_NULL && b2.p != TUL_NULL)) {
        for (;;) {
            ssize_t n1 = plat_read_full(fd1, b1.str(), fs_piece);
            ssize_t n2 = plat_read_full(fd2, b2.str(), fs_piece);
            if (n1 < 0 || n2 < 0 || n1 != n2)
                break;
            if (n1 == 0) {
                equal = 1;
                break;
            }
            if (memcmp(b1.p, b2.p, (size_t)n1) != 0)
                break;
        }
    }
    close(fd1);
    close(fd2);
    return equal;
}

} // extern "C"
