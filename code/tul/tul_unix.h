/* Operating-system services: processes, environment, paths, descriptors, clocks. */
#ifndef TUL_UNIX_H
#define TUL_UNIX_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Calendar seconds and microseconds (the system time's milliseconds times 1000). */
typedef struct tul_unix_time {
    int32_t sec;
    int32_t usec;
} tul_unix_time;

TUL_API int tul__unix_getpid(void);
TUL_API const char *tul__unix_getenv(const char *name);
TUL_API int tul__unix_open_mode(const char *path, int flags, int mode);
TUL_API int tul__unix_close(int fd);
TUL_API int tul__unix_read(int fd, void *buf, unsigned int count);
TUL_API int tul__unix_write(int fd, const void *buf, unsigned int count);
TUL_API long long tul__unix_lseek(int fd, long long offset, int whence);
TUL_API int tul__unix_unlink(const char *path);
TUL_API int tul__unix_get_time(tul_unix_time *t);

TUL_END_DECLS

#endif
