// Local time through clock_gettime and localtime_r (the POSIX twin of GetLocalTime).
#include "plat_time.h"

#include <string.h>
#include <time.h>

namespace {

// The broken-down time of the last second asked for, per thread: log headers
// ask many times a second, and the time-zone conversion is the dear part.
thread_local time_t cached_sec = (time_t)-1;
thread_local struct tm cached_tm;

} // namespace

int plat_local_time_ms(plat_tm_ms *out)
{
    memset(out, 0, sizeof(*out));
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    time_t secs = ts.tv_sec;
    if (secs != cached_sec) {
        struct tm tm;
        if (localtime_r(&secs, &tm) == nullptr)
            return -1;
        cached_tm = tm;
        cached_sec = secs;
    }
    out->year = cached_tm.tm_year + 1900;
    out->mon = cached_tm.tm_mon + 1;
    out->day = cached_tm.tm_mday;
    out->hour = cached_tm.tm_hour;
    out->min = cached_tm.tm_min;
    out->sec = cached_tm.tm_sec;
    out->ms = (int)(ts.tv_nsec / 1000000);
    return 0;
}
