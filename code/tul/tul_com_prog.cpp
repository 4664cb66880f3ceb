#define TUL_SRC "code/tul/tul_com"
#include "tul_frame.h"

#include "tul_com_prog.h"
#include "tul_com_prog_int.h"
#include "tul_nls.h"
#include "tul_unix.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

// One tracker per process, used from one thread (see the header): no lock.

namespace {

struct prog_frame {
    double scale;      // overall units this frame spans
    double base;       // position when the frame opened
    double units;      // the frame's own size, never below 0
    double step_size;  // size of the current step, in the frame's units
    double step_start; // position when the current step opened
    char name[TUL_COM_PROG_NAME_MAX + 1];
    const char *file;  // where the caller opened it: not shown, kept for a reader of a core dump
    int line;
};

// The last name a call was given and its translation: frame and step calls run in
// inner loops with the same few names, and a translation is a catalogue lookup.
struct name_memo {
    char given[256];                       // empty: nothing remembered
    char translated[TUL_COM_PROG_NAME_MAX + 1];
};

struct com_prog_record {
    tul_byte initialised;  // set once by tul__com_progress_init
    tul_byte disabled;     // frame and step calls do nothing, for good
    tul_byte finished;     // the outermost frame closed; cleared by unwind
    tul_byte stop;         // the display asked for a stop; cleared when read
    int64_t user_data;
    tul_com_prog_display_cb display;
    int first_delay;        // seconds from the outermost open to the first report
    int rep_time_interval;  // seconds
    double rep_size_interval; // units
    double total;
    double position;        // overall position, 0 to total
    int64_t start_time;     // when the outermost frame opened
    int64_t last_rep_time;
    int last_rep_pos;       // position of the last report, truncated
    prog_frame frames[TUL_COM_PROG_DEPTH_MAX]; // index 0 is the outermost
    int depth;              // open frames
    char title[TUL_COM_PROG_TITLE_MAX + 1];
    tul_byte title_set;     // set by the first title call, never cleared
    tul_byte display_enabled;
    tul_byte f1_enabled;
    int freeze;             // while positive the position does not advance
    int trace;              // bit 1: frame-close trace lines; bit 2: frame-open and step lines
    tul_com_prog_step_cb step_open_cb;
    tul_com_prog_step_cb step_close_cb;
    tul_com_prog_clock clock; // null: the system clock
    name_memo memo_frame_open, memo_frame_close, memo_step_open, memo_step_close;
};

com_prog_record com_prog_state = {};

int64_t now_seconds()
{
    return com_prog_state.clock != nullptr ? com_prog_state.clock() : (int64_t)time(nullptr);
}

// The stored form of a frame name: translated, cut to the name field.  An empty name
// stays empty.  Whole characters only, so a cut never leaves half of one behind.
const char *stored_name(name_memo &memo, const char *name)
{
    if (name[0] == '\0')
        return "";
    if (memo.given[0] != '\0' && strcmp(memo.given, name) == 0)
        return memo.translated;
    const char *t = tul__nls_nlst(name);
    tul__str_ncpy(memo.translated, t != nullptr ? t : name, TUL_COM_PROG_NAME_MAX);
    // A name too long to remember is translated on every call.
    size_t len = strlen(name);
    if (len < sizeof(memo.given))
        memcpy(memo.given, name, len + 1);
    else
        memo.given[0] = '\0';
    return memo.translated;
}

// The innermost open frame of that name, or -1.
int find_frame(const char *name)
{
    for (int i = com_prog_state.depth - 1; i >= 0; i--)
        if (strcmp(com_prog_state.frames[i].name, name) == 0)
            return i;
    return -1;
}

const char *text_or_empty(const char *s)
{
    return s != nullptr ? s : "";
}

// The smaller of two positions (no NaN reaches here: share_of never divides by 0).
inline double lesser(double a, double b)
{
    return a < b ? a : b;
}

int rounded_position()
{
    return (int)std::lround(com_prog_state.position);
}

// The overall units of size of a frame's units; a frame without units has none to
// share out (the division would give infinity or NaN).
double share_of(const prog_frame &f, double size)
{
    return f.units > 0 ? size / f.units * f.scale : 0.0;
}

// No step may run past its end: the position is lowered to the nearest end of the
// open frames' current steps.  Applies while frozen too.
void clamp_position()
{
    com_prog_record &s = com_prog_state;
    double bound = (double)INT_MAX;
    for (int i = 0; i < s.depth; i++) {
        const prog_frame &f = s.frames[i];
        if (f.units > 0) {
            double end = f.step_start + f.scale * f.step_size / f.units;
            if (end < bound)
                bound = end;
        }
    }
    if (s.position > bound)
        s.position = bound;
}

// Hands the position to the display when the delay and the intervals allow (or at once
// when forced).  stop is the frame or step call's flag, null when forced.
void offer_report(bool forced, tul_byte *stop)
{
    com_prog_record &s = com_prog_state;
    int64_t now = now_seconds();
    if (forced)
        s.start_time = now - s.first_delay;
    if (now - s.start_time < s.first_delay)
        return;
    if (!forced && !s.finished) {
        double moved = s.position - s.last_rep_pos;
        if (moved >= 0 && moved < s.rep_size_interval && now - s.last_rep_time < s.rep_time_interval)
            return;
    }
    s.last_rep_time = now;
    s.last_rep_pos = (int)s.position;
    if (s.depth == 0 && !s.finished)
        return;
    if (s.display == nullptr)
        return;
    const char *name = s.depth > 0 ? s.frames[s.depth - 1].name : "";
    s.display(name, s.user_data, s.finished, s.position, s.total, s.title, s.title_set, s.display_enabled,
              s.f1_enabled, stop);
    if (stop != nullptr && *stop != 0)
        s.stop = 1;
}

void clear_stop(tul_byte *stop)
{
    if (stop != TUL_NULL)
        *stop = 0;
}

int trace_level_from_env()
{
    const char *v = tul__unix_getenv("TUL_COM_TRACE_PROGRESS");
    if (v == nullptr)
        return 0;
    char *end = nullptr;
    long n = strtol(v, &end, 10);
    if (end == v || *end != '\0' || n < 0 || n > 3)
        return 0;
    return (int)n;
}

// What both step calls do first: the caller's stop flag cleared, then the frame the
// step names, closing the frames inside it.  -1 when the call ends here: the tracker
// is off, a step callback took the call, or no open frame has the name (err_fmt is
// written with the caller's place).
int step_frame(const char *name, tul_com_prog_step_cb cb, name_memo &memo, const char *err_fmt, const char *file,
               int line, tul_byte *stop)
{
    clear_stop(stop);
    com_prog_record &s = com_prog_state;
    if (s.disabled)
        return -1;
    if (cb != nullptr) {
        cb(name, stop);
        return -1;
    }
    int at = find_frame(stored_name(memo, name));
    if (at < 0) {
        tul__log_write("INTERNAL", err_fmt, text_or_empty(file), line);
        return -1;
    }
    s.depth = at + 1;
    return at;
}

} // namespace

void tul_com_prog_set_clock(tul_com_prog_clock now)
{
    com_prog_state.clock = now;
}

extern "C" {

TUL_API int tul__com_progress_init(tul_com_prog_display_cb display, int64_t user_data, int first_delay,
                                   int rep_time_interval, int rep_size_interval, int total_size)
{
    com_prog_record &s = com_prog_state;
    TUL_GUARD_TEXT(TUL_COM_FAIL, !s.initialised, "!progress.inited");
    TUL_GUARD(TUL_COM_FAIL, total_size > 0);
    TUL_GUARD(TUL_COM_FAIL, rep_time_interval > 0);
    TUL_GUARD(TUL_COM_FAIL, rep_size_interval > 0);
    s.display = display;
    s.first_delay = first_delay;
    s.rep_time_interval = rep_time_interval;
    s.rep_size_interval = rep_size_interval;
    s.total = total_size;
    // The display is told to reset only once the tracker is initialised, not here.
    tul__com_progress_unwind(user_data);
    s.initialised = 1;
    s.freeze = 0;
    s.f1_enabled = 1;
    s.trace = trace_level_from_env();
    return 0;
}

TUL_API int tul__com_progress_unwind(int64_t user_data)
{
    com_prog_record &s = com_prog_state;
    s.user_data = user_data;
    s.finished = 0;
    s.stop = 0;
    s.position = 0;
    s.last_rep_time = 0;
    s.last_rep_pos = 0;
    s.depth = 0;
    s.f1_enabled = 1;
    s.freeze = 0;
    if (s.initialised && s.display != nullptr)
        s.display("", 0, 1, 0.0, 0.0, "", 0, 0, 0, nullptr);
    return 0;
}

TUL_API int tul__com_progress_title(const char *title)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(title));
    com_prog_record &s = com_prog_state;
    if (title[0] == '\0') {
        s.title[0] = '\0';
    } else {
        const char *t = tul__nls_nlst(title);
        tul__str_ncpy(s.title, t != nullptr ? t : title, TUL_COM_PROG_TITLE_MAX);
    }
    s.title_set = 1;
    return 0;
}

TUL_API int tul__com_progress_display_enable(tul_byte flag)
{
    com_prog_state.display_enabled = flag;
    return 0;
}

TUL_API int tul__com_progress_f1_enable(tul_byte flag)
{
    com_prog_state.f1_enabled = flag;
    return 0;
}

TUL_API int tul__com_progress_disable(void)
{
    com_prog_state.disabled = 1;
    return 0;
}

TUL_API int tul__com_progress_freeze(tul_byte flag)
{
    com_prog_record &s = com_prog_state;
    if (flag != 0)
        s.freeze++;
    else if (s.freeze > 0)
        s.freeze--;
    return 0;
}

TUL_API int tul__com_progress_force_show(void)
{
    offer_report(true, nullptr);
    return 0;
}

TUL_API int tul__com_progress_frame_open(const char *name, int size, const char *file, int line, tul_byte *stop)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(name));
    clear_stop(stop);
    com_prog_record &s = com_prog_state;
    if (s.disabled)
        return 0;
    const char *stored = stored_name(s.memo_frame_open, name);
    if (s.depth >= TUL_COM_PROG_DEPTH_MAX) {
        tul__log_write("INTERNAL",
                       "@$@#tul_com@$@#GENERAL@$@#1662@$@#progress_open_frame error(1) at file=%s line=%d\n",
                       text_or_empty(file), line);
        return 0;
    }
    double scale;
    if (s.depth == 0) {
        scale = s.total;
        s.start_time = now_seconds();
        s.title[0] = '\0';
    } else {
        scale = share_of(s.frames[s.depth - 1], s.frames[s.depth - 1].step_size);
    }
    if (scale < 0) {
        tul__log_write("INTERNAL",
                       "@$@#tul_com@$@#GENERAL@$@#1683@$@#progress_open_frame error(2) at file=%s line=%d\n",
                       text_or_empty(file), line);
        return 0;
    }
    prog_frame &f = s.frames[s.depth];
    f.scale = scale;
    f.base = s.position;
    f.step_start = s.position;
    f.step_size = 0;
    f.units = size > 0 ? size : 0;
    memcpy(f.name, stored, strlen(stored) + 1);
    f.file = file;
    f.line = line;
    s.depth++;
    if ((s.trace & 2) != 0 && s.depth >= 2)
        tul__log_write("DEBUG", "%-3d FRAME OPEN %4d (%d.%s) (%s - %d)\n", rounded_position(), size, s.depth,
                       f.name, text_or_empty(file), line);
    return 0;
}

TUL_API int tul__com_progress_frame_close(const char *name, const char *file, int line, tul_byte *stop)
{
    clear_stop(stop);
    com_prog_record &s = com_prog_state;
    if (s.disabled)
        return 0;
    int at = 0;
    const char *stored = "";
    if (name != TUL_NULL) {
        stored = stored_name(s.memo_frame_close, name);
        at = find_frame(stored);
        if (at < 0) {
            tul__log_write("INTERNAL",
                           "@$@#tul_com@$@#GENERAL@$@#1768@$@#progress_frame_close error at file=%s line=%d\n",
                           text_or_empty(file), line);
            return 0;
        }
    }
    double end = at < s.depth ? s.frames[at].base + s.frames[at].scale : s.total;
    s.depth = at;
    if (s.depth == 0) {
        if (s.freeze == 0)
            s.position = s.total;
        s.title[0] = '\0';
        s.finished = 1;
    } else if (s.freeze == 0) {
        s.position = lesser(end, s.total);
    }
    clamp_position();
    if ((s.trace & 1) != 0 && name != TUL_NULL && s.depth >= 2)
        tul__log_write("DEBUG", "%-3d FRAME CLOSE (%d.%s) (%s - %d)\n", rounded_position(), at, stored,
                       text_or_empty(file), line);
    offer_report(false, stop);
    return 0;
}

TUL_API int tul__com_progress_step_open(const char *name, int size, tul_byte advance, const char *file, int line,
                                        tul_byte *stop)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(name));
    com_prog_record &s = com_prog_state;
    int at = step_frame(name, s.step_open_cb, s.memo_step_open,
                        "@$@#tul_com@$@#GENERAL@$@#1861@$@#progress_step_open error at file=%s line=%d\n", file, line,
                        stop);
    if (at < 0)
        return 0;
    prog_frame &f = s.frames[at];
    f.step_start = s.position;
    f.step_size = size > 0 ? size : 0;
    if (!advance)
        return 0;
    double share = share_of(f, f.step_size);
    if (s.freeze == 0)
        s.position = lesser(f.step_start + share, lesser(f.base + f.scale, s.total));
    clamp_position();
    if ((s.trace & 2) != 0 && share > 0 && s.depth >= 2)
        tul__log_write("DEBUG", "%-3d STEP  %s %4d (%d.%s)  (%s - %d)\n", rounded_position(), "ADVANCE", size,
                       s.depth, f.name, text_or_empty(file), line);
    offer_report(false, stop);
    return 0;
}

TUL_API int tul__com_progress_step_close(const char *name, tul_byte reset, const char *file, int line,
                                         tul_byte *stop)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(name));
    com_prog_record &s = com_prog_state;
    int at = step_frame(name, s.step_close_cb, s.memo_step_close,
                        "@$@#tul_com@$@#GENERAL@$@#1951@$@#progress_step_close error at file=%s line=%d\n", file, line,
                        stop);
    if (at < 0)
        return 0;
    const prog_frame &f = s.frames[at];
    double share = reset ? 0.0 : share_of(f, f.step_size);
    if (s.freeze == 0) {
        if (reset)
            s.position = f.step_start;
        else
            s.position = lesser(f.step_start + share, lesser(f.base + f.scale, s.total));
    }
    clamp_position();
    if ((s.trace & 2) != 0 && share > 0 && s.depth >= 2)
        tul__log_write("DEBUG", "%-3d STEP  %s - (%d.%s) (%s - %d)\n", rounded_position(), "CLOSE", s.depth, f.name,
                       text_or_empty(file), line);
    offer_report(false, stop);
    return 0;
}

TUL_API int tul__com_get_stop_was_hit(tul_byte *stop_p)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(stop_p));
    *stop_p = com_prog_state.stop;
    com_prog_state.stop = 0;
    return 0;
}

TUL_API int tul__com_set_trace_progress(int trace_progress)
{
    com_prog_state.trace = trace_progress;
    return 0;
}

TUL_API int tul__com_get_trace_progress(int *trace_progress_p)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(trace_progress_p));
    *trace_progress_p = com_prog_state.trace;
    return 0;
}

TUL_API int tul__com_set_cb(tul_com_prog_step_cb step_open, tul_com_prog_step_cb step_close)
{
    com_prog_state.step_open_cb = step_open;
    com_prog_state.step_close_cb = step_close;
    return 0;
}

TUL_API int tul__com_unset_cb(void)
{
    com_prog_state.step_open_cb = nullptr;
    com_prog_state.step_close_cb = nullptr;
    return 0;
}

} // extern "C"
