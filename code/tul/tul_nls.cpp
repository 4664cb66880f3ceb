// Message keys and string catalogues.
//
// STAND-IN until the catalogue module lands: no catalogue is loaded, so every
// message key shows its default text and other texts pass through unchanged.
#define TUL_SRC "code/tul/tul_nls"
#include "tul_frame.h"
#include "tul_nls.h"

namespace {

constexpr char key_marker[] = "@$@#";
constexpr int marker_len = 4;

} // namespace

extern "C" {

TUL_API const char *tul__nls_nlst(const char *in_str)
{
    if (!TUL_CHECK(TUL_PTR_OK(in_str)))
        return in_str;
    if (strncmp(in_str, key_marker, marker_len) != 0)
        return in_str;
    // module, category, number, then the default text runs to the end.
    const char *p = in_str;
    for (int field = 0; field < 4; field++) {
        const char *m = strstr(p, key_marker);
        if (m == nullptr) {
            int status = -1;
            (void)TUL_CHECK(status == 0);
            tul__log_write("ERROR", "Problems to cut string - %s", in_str);
            return in_str;
        }
        p = m + marker_len;
    }
    return p;
}

}
