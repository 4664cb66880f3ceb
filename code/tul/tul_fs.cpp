// File operations.
//
// STAND-IN until the file module lands: a minimal copy, plain opener/closer
// without the open-stream table, and temporary names without host-name
// validation or path normalisation.  Codes follow the file module's range.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_kelto.h"
#include "tul_unix.h"
#include "plat_io.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Process-wide and unlocked. A pid of -1 means that host and pid are not filled in yet.
struct {
    unsigned counter = 100000;
    int pid = -1;
    char host[513];
} fs_temp;

} // namespace

extern "C" {

TUL_API int tul__fs_copy_file(const char *src, const char *target)
{
    TUL_GUARD(2001, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    // Identical texts must return before the opens: O_TRUNC would empty the file before its first
    // read.
    if (strcmp(src, target) == 0)
        return 0;
    int fd1 = open(src, O_RDONLY | O_CLOEXEC);
    if (!TUL_CHECK(fd1 >= 0)) {
        TUL_SYSFAIL("open");
        return 2007;
    }
    // The bits 0664, less the umask, apply only when the target is created; an existing file keeps
    // its mode.
    int fd2 = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (!TUL_CHECK(fd2 >= 0)) {
        TUL_SYSFAIL("open");
        close(fd1);
        return 2008;
    }
    // Failures inside the loop set status and break instead of returning, so both descriptors get
    // closed below.
    int status = 0;
    char buf[65536];
    for (;;) {
        ssize_t actual = read(fd1, buf, sizeof(buf));
        if (actual == 0)
            break;
        if (actual < 0) {
            (void)TUL_CHECK(actual == 0);
            TUL_SYSFAIL("read");
            status = 2009;
            break;
        }
        // Only the bytes just read are written: 150000 bytes can go as 65536, 65536 and 18928,
        // then a read of 0 ends the loop.
        ssize_t w_actual = plat_write_all(fd2, buf, (size_t)actual);
        if (!TUL_CHECK(actual == w_actual)) {
            TUL_SYSFAIL("write");
            status = 2010;
            break;
        }
    }
    close(fd1);
    close(fd2);
    return status;
}

TUL_API FILE *tul__fs_fopen(const char *path, const char *mode, const char *file, int line)
{
    if (path == nullptr || path[0] == '\0' || !TUL_PTR_OK(mode))
        return nullptr;
    char m[8];
    // "r" becomes "rb" and "r+" becomes "r+b", while "rt" stays. Four characters, the "b" and the
    // NUL fit in m.
    snprintf(m, sizeof(m), "%.4s%s", mode, (strchr(mode, 'b') || strchr(mode, 't')) ? "" : "b");
    FILE *fp = fopen(path, m);
    if (fp == nullptr)
        TUL_SYSFAIL("fopen");
    return fp;
}

TUL_API int tul__fs_fclose(FILE *fp, const char *file, int line)
{
    if (fp == nullptr)
        return 2020;
    // The stream is gone even when fclose fails, so the caller must not use fp again.
    return fclose(fp) == 0 ? 0 : 2001;
}

TUL_API int tul__fs_tempname(const char *dir, const char *prefix, char *tempname_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(tempname_p));
    if (dir == nullptr || dir[0] == '\0')
        dir = tul__kelto_get_tmp();
    // A directory without read or write permission is refused here too, not only a missing one.
    if (dir == nullptr || access(dir, R_OK | W_OK) != 0) {
        tul__log_write("INTERNAL", "@$@#tul_fs@$@#GENERAL@$@#3341@$@#Directory %s does not exist",
                       dir ? dir : "");
        return 2010;
    }
    if (fs_temp.pid < 0) {
        fs_temp.pid = tul__unix_getpid();
        // The size passed leaves out the last byte, which stays zero from static storage, so a cut
        // host name is still terminated.
        if (gethostname(fs_temp.host, sizeof(fs_temp.host) - 1) != 0)
            strcpy(fs_temp.host, "localhost");
        // A slash in the host name would split the temporary name into two path elements.
        for (char *c = fs_temp.host; *c; c++)
            if (*c == '/' || *c == ' ')
                *c = '-';
    }
    // The counter rises before use and carries over between calls, so the first name holds 186a1
    // (100001), and a later call gives another name even if no file was created.
    do {
        fs_temp.counter++;
        if (prefix != nullptr && prefix[0] != '\0')
            snprintf(tempname_p, 513, "%s/%s-corvane%x.%s.%d", dir, prefix, fs_temp.counter, fs_temp.host,
                     fs_temp.pid);
        else
            snprintf(tempname_p, 513, "%s/corvane%x.%s.%d", dir, fs_temp.counter, fs_temp.host, fs_temp.pid);
    } while (access(tempname_p, F_OK) == 0);
    return 0;
}

}
