// The version family's outward face: texts built from the version record of
// tul_ver, the operating system's names, and forwards to the installation layout.
//
// The product string lives in one module buffer that each call rewrites, as the
// callers have always copied it at once; the version title goes into the caller's
// buffer.  Both are filled by bounded formatting, so no piece, however long, can
// run past its buffer.  Nothing here allocates.
#define TUL_SRC "code/kiv/kiv_ver"
#include "tul_frame.h"
#include "kiv_ver.h"
#include "kiv_ver_int.h"
#include "tul_kelto.h"
#include "tul_nls.h"
#include "tul_unix.h"
#include "tul_unix_int.h"
#include "tul_ver.h"

#include <stdio.h>

namespace {

constexpr int kProductSize = 1024;
constexpr int kOsInfoSize = 257; // what the operating-system services compose

struct {
    char product_title[KIV_VER_PRODUCT_TITLE_MAX + 1] = "Kelto";
    char copyrights_ext[KIV_VER_COPYRIGHTS_EXT_MAX + 1];
    char product[kProductSize];  // the last product string handed out
    char os_info[kOsInfoSize];   // the detailed system name, once worked out
    bool os_info_known = false;
} kiv_state;

// The build time of the record, taken apart: day and month as texts, the year
// with its century, and hours, minutes, seconds.
struct build_time {
    char day[3];
    char month[4];
    int year;
    int hours, minutes, seconds;
};

build_time read_build_time(const char *date, const char *time)
{
    build_time b = {};
    size_t len = strlen(date);
    memcpy(b.day, date, len < 2 ? len : 2);
    if (len > 2)
        memcpy(b.month, date + 2, len - 2 < 3 ? len - 2 : 3);
    int yy = 0;
    if (len > 5)
        sscanf(date + 5, "%2d", &yy);
    b.year = yy < 90 ? 2000 + yy : 1900 + yy;
    sscanf(time, "%2d%2d%2d", &b.hours, &b.minutes, &b.seconds);
    return b;
}

// The operating system's name for a text: empty when the system is not
// recognised (the traceback line says so), as the rest is still worth showing.
const char *os_name_or_empty()
{
    const char *name = nullptr;
    if (tul__unix_get_os_name(&name) != 0 || name == nullptr) {
        TUL_TRACE();
        return "";
    }
    return name;
}

} // namespace

extern "C" {

const char *kiv_ver_copyrights_extension(void) { return kiv_state.copyrights_ext; }

TUL_API int kiv__ver_set_version(const char *asc_ver_major, const char *asc_ver_minor, const char *asc_ver_local,
                                 const char *asc_ver_date, const char *asc_ver_time)
{
    TUL_CALL(tul__ver_set_version(asc_ver_major, asc_ver_minor, asc_ver_local, asc_ver_date, asc_ver_time));
    return 0;
}

TUL_API int kiv__ver_get_version(const char **major_p, const char **minor_p, const char **local_p,
                                 const char **date_p, const char **time_p, int *major_num_p,
                                 int *minor_num_p, int *local_num_p)
{
    TUL_CALL(tul__ver_get_version(major_p, minor_p, local_p, date_p, time_p, major_num_p, minor_num_p,
                                  local_num_p));
    return 0;
}

TUL_API int kiv__ver_get_patch_id(const char **patch_id_p)
{
    TUL_CALL(tul__ver_get_patch_id(patch_id_p));
    return 0;
}

TUL_API int kiv__ver_set_product_title(const char *title)
{
    TUL_COPY_FIELD(kiv_state.product_title, title);
    return 0;
}

TUL_API int kiv__ver_set_copyrights_extension(const char *text)
{
    TUL_COPY_FIELD(kiv_state.copyrights_ext, text);
    return 0;
}

TUL_API const char *kiv__ver_get_product(int mask)
{
    if (mask < 0)
        mask = KIV_VER_NUMBERS | KIV_VER_OS;
    const char *major = "", *minor = "", *date = "", *time = "", *patch = "";
    TUL_CALL_RET(nullptr, tul__ver_get_version(&major, &minor, nullptr, &date, &time, nullptr, nullptr, nullptr));
    TUL_CALL_RET(nullptr, tul__ver_get_patch_id(&patch));

    char numbers[64] = "", patch_piece[64] = "", date_piece[96] = "", os_piece[300] = "";
    if (mask & KIV_VER_NUMBERS)
        snprintf(numbers, sizeof(numbers), " %s.%s", major, minor);
    if (mask & KIV_VER_PATCH)
        snprintf(patch_piece, sizeof(patch_piece), " %s", patch);
    if (mask & KIV_VER_DATE) {
        build_time b = read_build_time(date, time);
        snprintf(date_piece, sizeof(date_piece), " %2s/%3s/%4d at %02d:%02d:%02d", b.day, b.month, b.year,
                 b.hours, b.minutes, b.seconds);
    }
    if (mask & KIV_VER_OS)
        snprintf(os_piece, sizeof(os_piece), " %s", os_name_or_empty());
    snprintf(kiv_state.product, sizeof(kiv_state.product), "%s%s%s%s%s", kiv_state.product_title, numbers,
             patch_piece, date_piece, os_piece);
    return kiv_state.product;
}

TUL_API int kiv__ver_get_full_version_title(const char *title_key, char *out)
{
    TUL_GUARD(TUL_VER_FAIL, TUL_PTR_OK(title_key) && TUL_PTR_OK(out));
    out[0] = '\0';
    const char *date = "", *time = "", *patch = "";
    int major = 0, minor = 0, build = 0;
    TUL_CALL(tul__ver_get_version(nullptr, nullptr, nullptr, &date, &time, &major, &minor, &build));
    TUL_CALL(tul__ver_get_patch_id(&patch));
    build_time b = read_build_time(date, time);

    // The title's translation is copied: the format's translation may reuse the
    // translator's buffers.
    char title[KIV_VER_TITLE_SIZE];
    snprintf(title, sizeof(title), "%s", tul__nls_nlst(title_key));
    const char *os = os_name_or_empty();
    snprintf(out, KIV_VER_TITLE_SIZE,
             tul__nls_nlst("@$@#kiv_ver@$@#GENERAL@$@#601@$@#Kelto %s System Version %d.%d%s for %s\n"
                           "Build number %d was created on %2s %3s %4d at %02d:%02d:%02d\n"),
             title, major, minor, patch, os, build, b.day, b.month, b.year, b.hours, b.minutes, b.seconds);
    return 0;
}

TUL_API int kiv__ver_get_os(const char **name_p)
{
    TUL_GUARD(TUL_VER_FAIL, TUL_PTR_OK(name_p));
    TUL_CALL(tul__unix_get_os_name(name_p));
    return 0;
}

TUL_API int kiv__ver_get_os_name(const char **name_p)
{
    TUL_CALL(tul__unix_get_os_name(name_p));
    return 0;
}

TUL_API int kiv__ver_get_os_info(const char **info_p)
{
    TUL_GUARD(TUL_VER_FAIL, TUL_PTR_OK(info_p));
    if (!kiv_state.os_info_known) {
        tul_byte recognised = 0;
        tul__unix_os_product_name(kiv_state.os_info, 1, &recognised);
        // Not kept: a later call tries again.
        if (!recognised)
            return TUL_UNIX_FAIL;
        kiv_state.os_info_known = true;
    }
    *info_p = kiv_state.os_info;
    return 0;
}

TUL_API const char *kiv__ver_get_root(const char *rel) { return tul__kelto_get_root(rel); }

TUL_API const char *kiv__ver_get_tmp(void) { return tul__kelto_get_tmp(); }

TUL_API const char *kiv__ver_get_epath(void) { return tul__kelto_get_epath(); }

} // extern "C"
