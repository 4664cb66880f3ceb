// Platform layer: the local wall-clock time with milliseconds.
#ifndef PLAT_TIME_H
#define PLAT_TIME_H

// Broken-down local time; mon is 1..12, ms 0..999.
struct plat_tm_ms {
    int year;
    int mon;
    int day;
    int hour;
    int min;
    int sec;
    int ms;
};

// Fills *out with the current local time.  Returns 0, or -1 when the clock
// or the time-zone conversion fails (*out is then all zero).
int plat_local_time_ms(plat_tm_ms *out);

#endif
