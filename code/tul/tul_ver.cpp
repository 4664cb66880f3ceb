// Version information: the one process-wide version record.
//
// The application stores its version once at start-up; every later reader gets
// pointers into the record itself, so nothing here allocates and nothing is ever
// freed.  The record is written on one thread before any other reads it.
#define TUL_SRC "code/tul/tul_ver"
#include "tul_frame.h"
#include "tul_ver.h"

#include <stdio.h>

namespace {

constexpr int kFieldSize = 20; // 19 characters and the NUL

struct {
    char major[kFieldSize];
    char minor[kFieldSize];
    char local[kFieldSize];    // read as the build number
    char date[kFieldSize];     // "12Jul20": day, month, two-digit year
    char time[kFieldSize];     // "135520": hours, minutes, seconds
    char patch_id[kFieldSize]; // nothing sets it in this build
} ver_state;

// The length guard of one field, quoted with the names the log has always shown
// for it, then the cut copy.
#define VER_STORE(field, text, guard_text)                                            \
    do {                                                                              \
        (void)TUL_CHECK_TEXT((size_t)TUL_LEN(text) <= sizeof(field) - 1, guard_text); \
        tul__str_ncpy((field), (text) ? (text) : "", (int)sizeof(field) - 1);        \
    } while (0)

void read_number(const char *text, int *num_p)
{
    if (num_p != TUL_NULL)
        sscanf(text, "%d", num_p);
}

} // namespace

extern "C" {

TUL_API int tul__ver_set_version(const char *asc_ver_major, const char *asc_ver_minor, const char *asc_ver_local,
                                 const char *asc_ver_date, const char *asc_ver_time)
{
    VER_STORE(ver_state.major, asc_ver_major,
              "((asc_ver_major)?(int)strlen(asc_ver_major):0) <= (sizeof(kiv_ver_major)-1)");
    VER_STORE(ver_state.minor, asc_ver_minor,
              "((asc_ver_minor)?(int)strlen(asc_ver_minor):0) <= (sizeof(kiv_ver_minor)-1)");
    VER_STORE(ver_state.local, asc_ver_local,
              "((asc_ver_local)?(int)strlen(asc_ver_local):0) <= (sizeof(kiv_ver_local)-1)");
    VER_STORE(ver_state.date, asc_ver_date,
              "((asc_ver_date)?(int)strlen(asc_ver_date):0) <= (sizeof(kiv_ver_date)-1)");
    VER_STORE(ver_state.time, asc_ver_time,
              "((asc_ver_time)?(int)strlen(asc_ver_time):0) <= (sizeof(kiv_ver_time)-1)");
    return 0;
}

TUL_API int tul__ver_get_version(const char **major_p, const char **minor_p, const char **local_p,
                                 const char **date_p, const char **time_p, int *major_num_p,
                                 int *minor_num_p, int *local_num_p)
{
    if (major_p != TUL_NULL)
        *major_p = ver_state.major;
    if (minor_p != TUL_NULL)
        *minor_p = ver_state.minor;
    if (local_p != TUL_NULL)
        *local_p = ver_state.local;
    if (date_p != TUL_NULL)
        *date_p = ver_state.date;
    if (time_p != TUL_NULL)
        *time_p = ver_state.time;
    read_number(ver_state.major, major_num_p);
    read_number(ver_state.minor, minor_num_p);
    read_number(ver_state.local, local_num_p);
    return 0;
}

TUL_API int tul__ver_get_patch_id(const char **patch_id_p)
{
    TUL_GUARD(TUL_VER_TUL_FAIL, TUL_PTR_OK(patch_id_p));
    *patch_id_p = ver_state.patch_id;
    return 0;
}

} // extern "C"
