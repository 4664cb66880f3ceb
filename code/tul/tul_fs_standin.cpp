// Directory chain creation used by the installation layout.
//
// STAND-IN until the file module lands: no server-path and configuration rules.
// Codes follow the file module's range.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_unix.h"

#include <fcntl.h>
#include <stdlib.h>

extern "C" {

// Walks the adjusted path one component at a time and creates each directory that is missing. With
// open_last the final component becomes a file instead: "/a/b/c" makes /a and /a/b, then opens c.
TUL_API int tul__fs_create_dir(const char *path, uint16_t mode, tul_byte open_last, int *fd_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(path));
    char norm[513];
    int status = tul__unix_adjust_path(path, norm, 0);
    if (status != 0) {
        TUL_REPORT(status == 0);
        return status;
    }
    char built[513] = "";
    size_t pos = 0;
    const char *p = norm;
    if (p[0] == '/') {
        built[pos++] = '/';
        p++;
    }
    bool any = false;
    while (*p != '\0') {
        const char *slash = strchr(p, '/');
        size_t n = slash != nullptr ? (size_t)(slash - p) : strlen(p);
        // A single trailing slash does not hide the last component: in "a/b/" it is b.
        bool last = slash == nullptr || slash[1] == '\0';
        // Doubled slashes give empty components, which are skipped.
        if (n > 0) {
            // Leaves room for the component, the slash after it and the NUL.
            if (pos + n + 1 >= sizeof(built))
                return 2001;
            memcpy(built + pos, p, n);
            pos += n;
            built[pos] = '\0';
            any = true;
            if (last && open_last) {
                // O_TRUNC empties a file that already exists.
                int fd = tul__unix_open_mode(built, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
                if (fd < 0) {
                    TUL_SYSFAIL("open");
                    return 2014;
                }
                if (TUL_PTR_OK(fd_p))
                    *fd_p = fd;
                else
                    tul__unix_close(fd);
                return 0;
            }
            if (tul__unix_access(built, 0) != 0 && tul__unix_mkdir(built, mode) != 0) {
                TUL_SYSFAIL("mkdir");
                return 2005;
            }
            built[pos++] = '/';
            built[pos] = '\0';
        }
        if (slash == nullptr)
            break;
        p = slash + 1;
    }
    // Reached with a path such as "/", which names no component.
    if (!any) {
        const char *ptr = nullptr;
        (void)ptr;
        TUL_REPORT(ptr != TUL_NULL);
        return 2001;
    }
    // Tells the caller that no file was opened.
    if (TUL_PTR_OK(fd_p))
        *fd_p = -1;
    return 0;
}

}
