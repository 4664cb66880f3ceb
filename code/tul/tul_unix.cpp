// Operating-system services.
#define TUL_SRC "code/tul/tul_unix"
#include "tul_frame.h"
#include "tul_unix.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

extern "C" {

TUL_API int tul__unix_getpid(void) { return (int)getpid(); }

TUL_API const char *tul__unix_getenv(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const char *v = getenv(name);
    return (v == nullptr || v[0] == '\0') ? nullptr : v;
}

TUL_API int tul__unix_open_mode(const char *path, int flags, int mode) { return open(path, flags, mode); }
TUL_API int tul__unix_close(int fd) { return fd < 0 ? 0 : close(fd); }
TUL_API int tul__unix_read(int fd, void *buf, unsigned int count) { return (int)read(fd, buf, count); }
TUL_API int tul__unix_write(int fd, const void *buf, unsigned int count) { return (int)write(fd, buf, count); }
TUL_API long long tul__unix_lseek(int fd, long long offset, int whence) { return (long long)lseek(fd, (off_t)offset, whence); }
TUL_API int tul__unix_unlink(const char *path) { return unlink(path); }

TUL_API int tul__unix_get_time(tul_unix_time *t)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    int ms = (int)(tv.tv_usec / 1000);
    if (TUL_PTR_OK(t)) {
        t->sec = (int32_t)tv.tv_sec;
        t->usec = ms * 1000;
    }
    return ms;
}

}
