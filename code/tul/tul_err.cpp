// Error texts: the extended error text of the last user-visible failure, the
// error sound that follows every internal failure, and the runtime's error text.
#define TUL_SRC "code/tul/tul_err"
#include "tul_frame.h"
#include "tul_err_int.h"
#include "tul_nls.h"

#include <errno.h>
#include <stdio.h>

namespace {

constexpr int ext_part_size = 10000;  // one formatted part of the extended text
constexpr int ext_join_size = 20000;  // the kept text, a line feed and the new part

struct {
    char *err_ext = nullptr;   // tracked block, or null
    int err_ext_status = -1;   // code the text belongs to; -1: none
    char sound_path[512] = "";
    char audio_path[512] = "";
    tul_byte sound_flag = 1;
    int sound_requests = 0;
} err_state;

// Translates fmt and formats it into part (ext_part_size bytes).  A key still
// present afterwards means a translation whose text is itself a key.
void ext_format(char *part, const char *fmt, va_list args)
{
    vsnprintf(part, ext_part_size, tul__nls_nlst(fmt), args);
    const char *p = tul__str_strstr(part, "@$@#");
    (void)TUL_CHECK(p == TUL_NULL);
}

// Replaces the kept text by a copy of text, under status.
void ext_keep(int status, const char *text, size_t len)
{
    char *err_ext = (char *)TUL_MALLOC(len + 1);
    if (TUL_CHECK(TUL_PTR_OK(err_ext))) {
        memcpy(err_ext, text, len);
        err_ext[len] = '\0';
    }
    if (err_state.err_ext != nullptr)
        TUL_FREE(err_state.err_ext);
    err_state.err_ext = err_ext;
    err_state.err_ext_status = status;
}

} // namespace

extern "C" {

TUL_API void tul__err_ext(int status, const char *fmt, ...)
{
    TUL_GUARD_VOID(TUL_PTR_OK(fmt));
    char part[ext_part_size];
    va_list args;
    va_start(args, fmt);
    ext_format(part, fmt, args);
    va_end(args);
    ext_keep(status, part, strlen(part));
}

TUL_API void tul__err_ext_add(int status, const char *fmt, ...)
{
    TUL_GUARD_VOID(TUL_PTR_OK(fmt));
    char part[ext_part_size];
    va_list args;
    va_start(args, fmt);
    ext_format(part, fmt, args);
    va_end(args);
    if (status == -1)
        status = err_state.err_ext_status;
    const char *kept = err_state.err_ext;
    if (kept == nullptr || kept[0] == '\0') {
        ext_keep(status, part, strlen(part));
        return;
    }
    // The joined text is bounded like the rest, so it is built straight into its block.
    size_t len = strlen(kept) + 1 + strlen(part);
    if (len > ext_join_size - 1)
        len = ext_join_size - 1;
    char *err_ext = (char *)TUL_MALLOC(len + 1);
    if (!TUL_CHECK(TUL_PTR_OK(err_ext)))
        return;
    snprintf(err_ext, len + 1, "%s\n%s", kept, part);
    TUL_FREE(err_state.err_ext);
    err_state.err_ext = err_ext;
    err_state.err_ext_status = status;
}

TUL_API const char *tul__err_ext_get(int status)
{
    if (err_state.err_ext_status == -1 || err_state.err_ext_status != status)
        return nullptr;
    return err_state.err_ext;
}

TUL_API void tul__err_ext_reset(void)
{
    err_state.err_ext_status = -1;
    if (err_state.err_ext != nullptr)
        err_state.err_ext[0] = '\0';
}

TUL_API void tul__err_sound_enable(tul_byte flag) { err_state.sound_flag = flag; }

// On Linux the sound is a configured player command; until a player is
// configured (sound settings and the configuration parameter), nothing plays.
TUL_API void tul__err_sound(void)
{
    if (!err_state.sound_flag)
        return;
    err_state.sound_requests++;
}

TUL_API const char *tul__err_unix(void) { return strerror(errno); }

int tul_err_sound_requests(void) { return err_state.sound_requests; }

}
