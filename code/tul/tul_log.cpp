// The log writer, and the report half of the call frame.
//
// The road of one entry:
//
//   tul__log_write("WARNING", fmt, ...)        name -> level 4, no context
//     |  enabled flag 0 ................................. return 0
//     |  level < threshold (LOG_SEVERITY, read once) ..... return 0
//     |  pending text of tul__log_write_buffer written out first
//     |  fmt fails the pointer guard ..................... INTERNAL, 4001
//     |  callback set ............. cb(level, context, fmt, args), return 0
//     v
//   entry[5000] = [header line, levels 3..6] [vsnprintf(nlst(fmt), args)]
//                 cut to 4,998 bytes, '\n' added unless overwriting
//     |
//   destination: the log descriptor; descriptor 2 when no log is open, for
//                levels 0 and 1, and for SQL entries starting "SELECT"
//     v
//   output: descriptors 0..2 stay silent while prints are disabled; the log
//           descriptor echoes to 1, counts its bytes, and past 1,000,000 bytes
//           the file is cut to its second half.
//
// The header line of an entry of level 3 to 6:
//
//   *********** WARNING  05Mar2020.134501.123 proc 4711 login 1.2p3(4) Linux\n
//               |       | |                   |    |    |     | | |  |  |
//            word  context time stamp      name  pid login major.minor patch
//                 (empty)                                     (third)  os name
#define TUL_SRC "code/tul/tul_log"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_nls.h"
#include "tul_sort.h"
#include "tul_unix.h"
#include "plat_io.h"
#include "plat_time.h"

#include <atomic>
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

constexpr int entry_size = 5000;        // header and message of one entry
constexpr int entry_max = 4998;         // longest entry before its line feed
constexpr int pending_size = 10000;     // partial line of tul__log_write_buffer
constexpr int buffer_work_size = 1008;  // one call of tul__log_write_buffer
constexpr int counted_size = 2816;      // formatted text of a counted error
constexpr int progress_size = 2500;     // detail text of a progress line
constexpr int progress_width = 79;      // a final progress line is padded to this

// The log's state.  The descriptor, the size, the names, the pending text and
// the kept header tail change only under log_lock; the flags are read by every
// entry without it.
struct {
    int log_fd = -1;                 // the open log file; negative when none is open
    char my_log_name[200] = "";      // its path
    int64_t log_size = 0;            // bytes in the file as counted by the writer
    int64_t size_limit = 1000000;    // past it the file is cut to its second half
    char proc_name[10] = "";
    int flag = 0;                    // kept from tul__log_open, no effect
    char login_name[65] = "";
    int major = 0, minor = 0, third = 0;
    char date[20] = "", time[20] = "", patch[20] = "";  // date and time are kept, never shown
    char os_name[80] = "";
    std::atomic<tul_byte> enabled{1};          // 0: every writer returns at once
    std::atomic<tul_byte> stdout_echo{1};      // log-file entries echo on descriptor 1
    std::atomic<tul_byte> prints_disabled{0};  // nothing reaches descriptors 0 to 2
    std::atomic<int> threshold{-1};            // severity threshold; -1 until LOG_SEVERITY is read
    std::atomic<tul_log_cb> callback{nullptr}; // takes the entries instead of the writer
    char debug_list[1401] = "";      // KELTO_DEBUG as read on first use
    bool debug_read = false;
    char error_details[1000] = "";   // kept for the application
    char pending[pending_size] = ""; // partial line of tul__log_write_buffer
    int pending_len = 0;
    std::atomic<bool> pending_any{false};  // pending_len > 0, readable without the lock
    bool cutting = false;            // the cut runs; its own reports must not start another
    // The part of the header after the time stamp changes only with the names, the
    // version and the process, so it is built once and kept: " proc pid login
    // major.minor patch(third) os\n".  The setters and a fork forget it.
    char header_tail[320] = "";
    int header_tail_len = -1;        // -1: to be built again
    // The time stamp up to its milliseconds ("05Mar2020.134501."), kept for its second.
    char stamp[40] = "";
    int stamp_len = 0;
    plat_tm_ms stamp_time = {};      // the time it shows (ms unused); year 0: none yet
    int last_total = -1;             // progress: the total of the running count
    int start_count = 0;             // progress: count and time when that total began
    double start_time = 0.0;
    int calls = 0;                   // progress lines written for that total
} log_state;

// The length guard and cut copy of a text into a field of the state.  The report
// names the field as the log has always shown it (a local buffer name).
#define LOG_COPY_FIELD(field, src, name) \
    do { \
        (void)TUL_CHECK_TEXT((size_t)TUL_LEN(src) <= sizeof(field) - 1, \
                             "((" #src ")?(int)strlen(" #src "):0) <= (sizeof(" name ")-1)"); \
        tul__str_ncpy((field), (src) ? (src) : "", (int)sizeof(field) - 1); \
    } while (0)

struct severity_name {
    const char *name;
    int level;
    const char *context;
};

constexpr severity_name severity_names[] = {
    {"DEBUG", 0, nullptr},     {"NONE", 1, nullptr},    {"ACTION", 3, nullptr},
    {"SQL", 3, "SQL"},         {"MEMORY", 3, "MEMORY"}, {"WARNING", 4, nullptr},
    {"ERROR", 5, nullptr},     {"INTERNAL", 5, "INTERNAL"},
};

// Level and context of a severity name: null or empty is a plain entry (2),
// an unknown name is NONE (1).
severity_name map_severity(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return {name, 2, nullptr};
    for (const severity_name &s : severity_names)
        if (name[0] == s.name[0] && strcmp(name, s.name) == 0)
            return s;
    return {name, 1, nullptr};
}

int threshold()
{
    int level = log_state.threshold.load(std::memory_order_relaxed);
    if (level < 0) {
        // Threads that meet here first all read the same variable.
        const char *env = tul__unix_getenv("LOG_SEVERITY");
        level = map_severity(env && env[0] ? env : "NONE").level;
        log_state.threshold.store(level, std::memory_order_relaxed);
    }
    return level;
}

// One lock serialises the entries, the buffered text, the cut, open and close.
// A report written while this thread holds it (the cut's failures, an entry's
// own reports) goes on under the same hold, so it never waits for itself; the
// application's callback is called without it.
std::mutex log_lock;
thread_local bool holding_log_lock = false;
thread_local bool quiet_report = false;     // a quiet report runs: no stdout echo
thread_local bool writing_pending = false;  // this thread writes the pending text out

class log_hold {
public:
    log_hold()
    {
        if (!holding_log_lock) {
            log_lock.lock();
            holding_log_lock = true;
            took_ = true;
        }
    }
    ~log_hold()
    {
        if (took_) {
            holding_log_lock = false;
            log_lock.unlock();
        }
    }
    log_hold(const log_hold &) = delete;
    log_hold &operator=(const log_hold &) = delete;

private:
    bool took_ = false;
};

bool empty(const char *s) { return s == nullptr || s[0] == '\0'; }

// The word of the header line; null for levels that get no header.
const char *header_word(int level, const char *context)
{
    switch (level) {
    case 3: return empty(context) ? "NOTICE" : "";
    case 4: return "WARNING";
    case 5: return "ERROR";
    case 6: return "FATAL";
    default: return nullptr;
    }
}

constexpr const char *month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A bounded text builder: what does not fit is cut, as snprintf would.
// The header is built by hand because it is written with every serious
// entry; three printf passes per entry cost more than the write itself.
struct line_builder {
    char *p;
    char *end;  // last byte, kept for the NUL

    void put(const char *s)
    {
        if (s == nullptr)
            return;
        // Every text given here is NUL-ended (the state's fields, literals); what
        // passes the room left is cut.
        size_t n = strlen(s), room = (size_t)(end - p);
        if (n > room)
            n = room;
        memcpy(p, s, n);
        p += n;
    }
    void put_n(const char *s, size_t n)
    {
        size_t room = (size_t)(end - p);
        if (n > room)
            n = room;
        memcpy(p, s, n);
        p += n;
    }
    void put_char(char c)
    {
        if (p < end)
            *p++ = c;
    }
    // As "%d", or "%0<digits>d" for the non-negative fields of the time stamp.
    void put_int(int v, int digits = 1)
    {
        char tmp[16];
        int n = 0;
        unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
        do {
            tmp[n++] = (char)('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (n < digits)
            tmp[n++] = '0';
        if (v < 0)
            put_char('-');
        while (n > 0)
            put_char(tmp[--n]);
    }
};

void forget_header_tail() { log_state.header_tail_len = -1; }

// A fork made while another thread holds the lock must not leave the child with
// a lock nobody will release; the child also has its own process id.
// A thread that forks while it holds the lock keeps holding it on both sides.
thread_local bool fork_took_lock = false;
void fork_prepare()
{
    fork_took_lock = !holding_log_lock;
    if (fork_took_lock)
        log_lock.lock();
}
void fork_parent()
{
    if (fork_took_lock)
        log_lock.unlock();
}
void fork_child()
{
    forget_header_tail();
    if (fork_took_lock)
        log_lock.unlock();
}
const int fork_hooked = pthread_atfork(fork_prepare, fork_parent, fork_child);

// Called with the lock held.
const char *current_header_tail()
{
    if (log_state.header_tail_len < 0) {
        line_builder b{log_state.header_tail, log_state.header_tail + sizeof(log_state.header_tail) - 1};
        b.put_char(' ');
        b.put(log_state.proc_name);
        b.put_char(' ');
        b.put_int(tul__unix_getpid());
        b.put_char(' ');
        b.put(log_state.login_name);
        b.put_char(' ');
        b.put_int(log_state.major);
        b.put_char('.');
        b.put_int(log_state.minor);
        b.put(log_state.patch);
        b.put_char('(');
        b.put_int(log_state.third);
        b.put(") ");
        b.put(log_state.os_name);
        b.put_char('\n');
        *b.p = '\0';
        log_state.header_tail_len = (int)(b.p - log_state.header_tail);
    }
    return log_state.header_tail;
}

// Writes the header line into buf (size bytes) and returns its length:
// "*********** %s %s %s %s %d %s %d.%d%s(%d) %s\n" with the time stamp
// "%02d%s%d.%02d%02d%02d.%03d".
// Called with the lock held.
int format_header(const char *word, const char *context, char *buf, int size)
{
    plat_tm_ms t;
    (void)plat_local_time_ms(&t);
    plat_tm_ms &k = log_state.stamp_time;
    if (t.sec != k.sec || t.min != k.min || t.hour != k.hour || t.day != k.day || t.mon != k.mon ||
        t.year != k.year || log_state.stamp_len == 0) {
        const char *month = (t.mon >= 1 && t.mon <= 12) ? month_names[t.mon - 1] : "???";
        line_builder s{log_state.stamp, log_state.stamp + sizeof(log_state.stamp) - 1};
        s.put_int(t.day, 2);
        s.put(month);
        s.put_int(t.year);
        s.put_char('.');
        s.put_int(t.hour, 2);
        s.put_int(t.min, 2);
        s.put_int(t.sec, 2);
        s.put_char('.');
        log_state.stamp_len = (int)(s.p - log_state.stamp);
        k = t;
    }
    const char *tail = current_header_tail();
    line_builder b{buf, buf + size - 1};
    b.put_n("*********** ", 12);
    b.put(word);
    b.put_char(' ');
    b.put(context);
    b.put_char(' ');
    b.put_n(log_state.stamp, (size_t)log_state.stamp_len);
    b.put_int(t.ms, 3);
    b.put_n(tail, (size_t)log_state.header_tail_len);
    *b.p = '\0';
    return (int)(b.p - buf);
}

// The message of an entry, as vsnprintf(out, size, fmt, args) gives it.  Most log
// formats use only plain %d, %i, %u, %s, %c and %% (with l, ll or z): those are
// written here, since vsnprintf costs more than the rest of an entry.  Any other
// directive (flags, widths, precisions, other conversions) hands the whole format
// to vsnprintf.  Returns the length the whole text has, as vsnprintf does.
int format_text(char *out, size_t size, const char *fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    size_t pos = 0;  // bytes of the whole text so far; out holds at most size - 1
    auto put = [&](const char *s, size_t n) {
        if (pos < size - 1) {
            size_t room = size - 1 - pos;
            memcpy(out + pos, s, n < room ? n : room);
        }
        pos += n;
    };
    for (const char *f = fmt; *f != '\0';) {
        if (*f != '%') {
            const char *run = f;
            while (*f != '\0' && *f != '%')
                f++;
            put(run, (size_t)(f - run));
            continue;
        }
        const char *d = f + 1;
        int longs = 0;
        bool size_t_arg = false;
        if (*d == 'l') {
            longs = d[1] == 'l' ? 2 : 1;
            d += longs;
        } else if (*d == 'z') {
            size_t_arg = true;
            d++;
        }
        char digits[24];
        char *end = digits + sizeof(digits), *q = end;
        switch (*d) {
        case 'd':
        case 'i': {
            long long v = size_t_arg ? (long long)va_arg(args, ssize_t)
                          : longs == 2 ? va_arg(args, long long)
                          : longs == 1 ? (long long)va_arg(args, long)
                                       : (long long)va_arg(args, int);
            unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            do
                *--q = (char)('0' + u % 10);
            while ((u /= 10) != 0);
            if (v < 0)
                *--q = '-';
            put(q, (size_t)(end - q));
            break;
        }
        case 'u': {
            unsigned long long u = size_t_arg ? (unsigned long long)va_arg(args, size_t)
                                   : longs == 2 ? va_arg(args, unsigned long long)
                                   : longs == 1 ? (unsigned long long)va_arg(args, unsigned long)
                                                : (unsigned long long)va_arg(args, unsigned);
            do
                *--q = (char)('0' + u % 10);
            while ((u /= 10) != 0);
            put(q, (size_t)(end - q));
            break;
        }
        case 's':
            if (longs != 0 || size_t_arg)
                goto whole;
            {
                const char *v = va_arg(args, const char *);
                if (v == nullptr)
                    v = "(null)";
                put(v, strlen(v));
            }
            break;
        case 'c':
            if (longs != 0 || size_t_arg)
                goto whole;
            digits[0] = (char)va_arg(args, int);
            put(digits, 1);
            break;
        case '%':
            if (d != f + 1)
                goto whole;
            put("%", 1);
            break;
        default:
            goto whole;
        }
        f = d + 1;
    }
    if (pos > (size_t)INT_MAX - 1)
        goto whole;  // what vsnprintf answers there is its own
    out[pos < size - 1 ? pos : size - 1] = '\0';
    va_end(again);
    return (int)pos;
whole:
    int n = vsnprintf(out, size, fmt, again);
    va_end(again);
    return n;
}

// Empties the log file through its own descriptor, when the log path still names
// that file; the next write then starts at its beginning.  False: nothing changed.
bool truncate_in_place(int fd)
{
    struct stat by_fd, by_path;
    // lstat: a link planted at the path is another file, never its target.
    if (fstat(fd, &by_fd) != 0 || lstat(log_state.my_log_name, &by_path) != 0)
        return false;
    if (!S_ISREG(by_fd.st_mode) || by_fd.st_dev != by_path.st_dev || by_fd.st_ino != by_path.st_ino)
        return false;
    if (ftruncate(fd, 0) != 0)
        return false;
    // A descriptor opened again by an earlier cut has no append mode.
    return tul__unix_lseek(fd, 0, SEEK_SET) == 0;
}

// Keeps the log file at about half the size limit: the second half of the file
// becomes the whole file.  The first kept line may start in the middle.
int cut_log()
{
    int fd = log_state.log_fd;
    int64_t size = log_state.log_size;
    int64_t half = size / 2;
    int64_t keep = size - half;
    long long status = tul__unix_lseek(fd, half, SEEK_SET);
    if (!TUL_CHECK(status >= 0)) {
        TUL_SYSFAIL("lseek");
        return TUL_LOG_FAIL;
    }
    char *buf = (char *)TUL_MALLOC(keep > 0 ? keep : 1);
    if (!TUL_CHECK(TUL_PTR_OK(buf)))
        return TUL_LOG_FAIL;
    // A read may return less than asked; the kept half is read to its end.
    int64_t got = 0;
    while (got < keep) {
        int64_t want = keep - got;
        int actual = tul__unix_read(fd, buf + got, (unsigned)(want > (1 << 30) ? (1 << 30) : want));
        if (!TUL_CHECK(actual >= 0)) {
            TUL_SYSFAIL("read");
            TUL_FREE(buf);
            return TUL_LOG_FAIL;
        }
        if (actual == 0)
            break;  // the file is shorter than counted
        got += actual;
    }
    // While the path still names the open file, it is emptied in place: closing a
    // file that was just truncated makes some file systems (ext4) flush it, which
    // costs more than all the entries between two cuts.  A path that names another
    // file now, or none, is opened again, as is a file that cannot be truncated.
    if (!truncate_in_place(fd)) {
        tul__unix_close(fd);
        log_state.log_fd = -1;  // reports from here on go to the standard error stream
        fd = tul__unix_open_mode(log_state.my_log_name, O_RDWR | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0664);
        if (fd < 0)
            fd = tul__unix_open_mode(log_state.my_log_name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                     0664);
        if (!TUL_CHECK(fd >= 0)) {
            TUL_SYSFAIL("open");
            TUL_FREE(buf);
            return TUL_LOG_FAIL;
        }
        log_state.log_fd = fd;
    }
    log_state.log_size = 0;
    int actual = got > 0 ? (int)plat_write_all(fd, buf, (size_t)got) : 0;
    TUL_FREE(buf);
    if (!TUL_CHECK(actual >= 0)) {
        TUL_SYSFAIL("write");
        return TUL_LOG_FAIL;
    }
    log_state.log_size = actual;
    return 0;
}

// Writes bytes to a destination, with the lock held.  Failures of the destination
// are not reported: a report would be one more entry to the same place.
void output(int fd, const char *bytes, int len)
{
    bool prints_disabled = log_state.prints_disabled.load(std::memory_order_relaxed);
    if (fd >= 0 && fd <= 2 && prints_disabled)
        return;
    (void)plat_write_all(fd, bytes, (size_t)len);
    if (fd < 0 || fd != log_state.log_fd)
        return;
    if (log_state.stdout_echo.load(std::memory_order_relaxed) && !quiet_report && !prints_disabled)
        (void)plat_write_all(1, bytes, (size_t)len);
    log_state.log_size += len;
    if (log_state.log_size > log_state.size_limit && !log_state.cutting) {
        log_state.cutting = true;
        (void)cut_log();
        log_state.cutting = false;
    }
}

int write_entry(int severity, const char *context, bool overwrite, const char *fmt, va_list args);

// Takes the pending text out into text (pending_size bytes), with the lock held:
// false when there is none.
bool take_pending(char *text)
{
    if (log_state.pending_len == 0)
        return false;
    memcpy(text, log_state.pending, (size_t)log_state.pending_len + 1);
    log_state.pending[0] = '\0';
    log_state.pending_len = 0;
    log_state.pending_any.store(false, std::memory_order_relaxed);
    return true;
}

// A text as one DEBUG entry, marked as pending text going out: the entry does not
// start on the pending text again, and tul__log_write_buffer called meanwhile (from
// the callback) writes its text out on its own.
void write_pending_text(const char *text)
{
    bool outer = !writing_pending;
    writing_pending = true;
    tul__log_write_severity(0, "%s", text);
    if (outer)
        writing_pending = false;
}

// The pending text of tul__log_write_buffer as one DEBUG entry; emptied either way.
void write_pending()
{
    // Most entries find nothing pending: they look without taking the lock.
    if (writing_pending || !log_state.pending_any.load(std::memory_order_relaxed))
        return;
    char text[pending_size];
    bool taken;
    {
        log_hold hold;
        taken = take_pending(text);
    }
    if (taken)
        write_pending_text(text);
}

int write_entry(int severity, const char *context, bool overwrite, const char *fmt, va_list args)
{
    if (!log_state.enabled.load(std::memory_order_relaxed))
        return 0;
    if (severity < threshold())
        return 0;
    write_pending();
    TUL_GUARD(TUL_LOG_FAIL, TUL_PTR_OK(fmt));
    tul_log_cb callback = log_state.callback.load(std::memory_order_acquire);
    if (callback != nullptr) {
        va_list copy;
        va_copy(copy, args);
        callback(severity, context, fmt, copy);
        va_end(copy);
        return 0;
    }

    bool header = severity >= 3 && severity <= 6;
    if (!header && (severity < 0 || severity > 6))
        TUL_REPORT_TEXT("severity != severity");
    // The message is formatted before the lock is taken; the header (its tail is
    // kept state), the cut and the write then take one hold.
    char text[entry_size];
    int n = format_text(text, sizeof(text), tul__nls_nlst(fmt), args);
    if (n < 0)
        n = 0;
    if (n > entry_size - 1)
        n = entry_size - 1;

    log_hold hold;
    char entry[entry_size];
    int len = header ? format_header(header_word(severity, context), context, entry, entry_size) : 0;
    char *msg = entry + len;
    if (n > entry_size - len - 1)
        n = entry_size - len - 1;
    memcpy(msg, text, (size_t)n);
    msg[n] = '\0';
    // The marker is bytes: a character-wise search compares by collation, which in
    // some locales weighs other characters like these (and would find the marker in
    // the report of that finding as well, without end).
    const char *p = strstr(msg, "@$@#");
    (void)TUL_CHECK(p == TUL_NULL);
    len += n;
    if (len > entry_max)
        len = entry_max;
    if (len == 0)
        return 0;
    if (!overwrite && entry[len - 1] != '\n')
        entry[len++] = '\n';
    entry[len] = '\0';

    int fd = log_state.log_fd >= 0 ? log_state.log_fd : 2;
    if (severity <= 1)
        fd = 2;
    if (context != nullptr && strcmp(context, "SQL") == 0 && strncmp(msg, "SELECT", 6) == 0)
        fd = 2;
    output(fd, entry, len);
    if (overwrite)
        output(fd, "\r", 1);
    return 0;
}

// The public writers share this: a failed entry leaves its traceback line.
int write_traced(int severity, const char *context, const char *fmt, va_list args)
{
    int status = write_entry(severity, context, false, fmt, args);
    if (status != 0)
        TUL_TRACE();
    return status;
}

double now_seconds()
{
    tul_unix_time t;
    (void)tul__unix_get_time(&t);
    return (double)t.sec + (double)t.usec / 1000000.0;
}

// Appends blanks to text (of capacity size) until it is width characters long.
void pad_blanks(char *text, int size, int width)
{
    int len = (int)strlen(text);
    if (width > size - 1)
        width = size - 1;
    while (len < width)
        text[len++] = ' ';
    text[len] = '\0';
}

void write_override_text(const char *text)
{
    tul__log_write_override("%s", text);
}

} // namespace

extern "C" {

// ---- the frame's reports ---------------------------------------------------

// errno survives the report, so a system-call report that follows it still
// shows the error of the failed call.
void tul_frame_report(const char *cond, const char *file, int line)
{
    int saved = errno;
    tul__log_write("INTERNAL", "(%s) at %s %d\n", cond, file, line);
    tul__err_sound();
    errno = saved;
}

void tul_frame_report_quiet(const char *cond, const char *file, int line)
{
    int saved = errno;
    // Only this thread's report goes unechoed; the echo flag stays as it was.
    bool outer = !quiet_report;
    quiet_report = true;
    tul__log_write("INTERNAL", "(%s) at %s %d\n", cond, file, line);
    if (outer)
        quiet_report = false;
    errno = saved;
}

void tul_frame_sys_report(const char *call, const char *file, int line)
{
    int saved = errno;
    tul__log_write("INTERNAL", "System %s call error : %s at %s %d", call, tul__err_unix(), file, line);
    errno = saved;
}

// ---- opening and closing ---------------------------------------------------

TUL_API int tul__log_open(const char *log_name, const char *proc_name, int flag, const char *login_name)
{
    TUL_GUARD(TUL_LOG_FAIL, TUL_PTR_OK(log_name) && TUL_PTR_OK(proc_name) && TUL_PTR_OK(login_name));
    log_hold hold;
    if (log_state.log_fd < 0) {
        // A cut path names another file: refuse it rather than open that one.
        if (!TUL_CHECK_TEXT((size_t)TUL_LEN(log_name) <= sizeof(log_state.my_log_name) - 1,
                            "((log_name)?(int)strlen(log_name):0) <= (sizeof(my_log_name)-1)"))
            return TUL_LOG_OPEN_FAIL;
        tul__str_ncpy(log_state.my_log_name, log_name, (int)sizeof(log_state.my_log_name) - 1);
        // A link at the path is refused: its target could be any file of the user.
        int fd = tul__unix_open_mode(log_state.my_log_name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0664);
        if (fd < 0) {
            TUL_SYSFAIL("log file open");
            tul__err_sound();
            return TUL_LOG_OPEN_FAIL;
        }
        struct stat st;
        int status = fstat(fd, &st);
        if (!TUL_CHECK(status == 0)) {
            TUL_SYSFAIL("fstat");
            tul__unix_close(fd);
            return TUL_LOG_OPEN_FAIL;
        }
        log_state.log_fd = fd;
        log_state.log_size = (int64_t)st.st_size;
    }
    LOG_COPY_FIELD(log_state.proc_name, proc_name, "my_proc_name");
    log_state.flag = flag;
    LOG_COPY_FIELD(log_state.login_name, login_name, "my_login_name");
    forget_header_tail();
    return 0;
}

TUL_API int tul__log_close(const char *new_path)
{
    log_hold hold;
    if (log_state.log_fd < 0)
        return 0;
    struct stat own;
    bool known = fstat(log_state.log_fd, &own) == 0;
    tul__unix_close(log_state.log_fd);
    log_state.log_fd = -1;
    if (new_path != nullptr && strcmp(new_path, log_state.my_log_name) != 0) {
        // Another spelling of the log's own path: the file is already there.
        struct stat dest;
        if (known && stat(new_path, &dest) == 0 && dest.st_dev == own.st_dev && dest.st_ino == own.st_ino)
            return 0;
        TUL_CALL(tul__fs_copy_file(log_state.my_log_name, new_path));
        TUL_CALL(tul__unix_unlink(log_state.my_log_name));
    }
    return 0;
}

TUL_API const char *tul__log_get_path(void)
{
    log_hold hold;
    return log_state.log_fd >= 0 ? log_state.my_log_name : "";
}

TUL_API int tul__log_do_flush(void)
{
    log_hold hold;
    if (log_state.log_fd < 0)
        return 0;
    FILE *fp = tul__fs_fopen(log_state.my_log_name, "r", TUL_SRC, __LINE__);
    if (fp == nullptr) {
        TUL_TRACE();
        return TUL_LOG_FAIL;
    }
    TUL_CALL(tul__fs_fclose(fp, TUL_SRC, __LINE__));
    return 0;
}

TUL_API int tul__log_reset_fd(void)
{
    log_hold hold;
    log_state.log_fd = -1;
    log_state.error_details[0] = '\0';
    return 0;
}

// ---- settings --------------------------------------------------------------

TUL_API int tul__log_set_version(int major, int minor, int third, const char *date, const char *time,
                                 const char *patch, const char *os_name)
{
    log_hold hold;
    log_state.major = major;
    log_state.minor = minor;
    log_state.third = third;
    LOG_COPY_FIELD(log_state.date, date, "my_date");
    LOG_COPY_FIELD(log_state.time, time, "my_time");
    LOG_COPY_FIELD(log_state.patch, patch, "my_patch");
    LOG_COPY_FIELD(log_state.os_name, os_name, "my_os_name");
    forget_header_tail();
    return 0;
}

TUL_API int tul__log_set_login_name(const char *login_name)
{
    log_hold hold;
    LOG_COPY_FIELD(log_state.login_name, login_name, "my_login_name");
    forget_header_tail();
    return 0;
}

TUL_API int tul__log_enable(tul_byte flag)
{
    log_state.enabled.store(flag, std::memory_order_relaxed);
    tul__err_sound_enable(flag);
    return 0;
}

TUL_API int tul__log_disable_prints(void)
{
    log_state.prints_disabled.store(1, std::memory_order_relaxed);
    return 0;
}

TUL_API int tul__log_enable_prints(void)
{
    log_state.prints_disabled.store(0, std::memory_order_relaxed);
    return 0;
}

TUL_API void tul__log_disable_stdout(void) { log_state.stdout_echo.store(0, std::memory_order_relaxed); }
TUL_API void tul__log_enable_stdout(void) { log_state.stdout_echo.store(1, std::memory_order_relaxed); }

TUL_API tul_log_cb tul__log_set_log_cb(tul_log_cb cb)
{
    if (TUL_PTR_OK(cb))
        log_state.callback.store(cb, std::memory_order_release);
    return log_state.callback.load(std::memory_order_acquire);
}

// ---- writers ---------------------------------------------------------------

TUL_API int tul__log_write(const char *severity, const char *fmt, ...)
{
    if (!log_state.enabled.load(std::memory_order_relaxed))
        return 0;
    severity_name s = map_severity(severity);
    va_list args;
    va_start(args, fmt);
    int status = write_traced(s.level, s.context, fmt, args);
    va_end(args);
    return status;
}

TUL_API int tul__log_write_severity(int level, const char *fmt, ...)
{
    if (!log_state.enabled.load(std::memory_order_relaxed))
        return 0;
    va_list args;
    va_start(args, fmt);
    int status = write_traced(level, nullptr, fmt, args);
    va_end(args);
    return status;
}

TUL_API int tul__log_write_context(int level, const char *context, const char *fmt, ...)
{
    if (!log_state.enabled.load(std::memory_order_relaxed))
        return 0;
    va_list args;
    va_start(args, fmt);
    int status = write_traced(level, context, fmt, args);
    va_end(args);
    return status;
}

TUL_API int tul__log_write_args(int level, const char *fmt, va_list args)
{
    return write_entry(level, nullptr, false, fmt, args);
}

TUL_API void tul__log_write_override(const char *fmt, ...)
{
    if (!log_state.enabled.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, fmt);
    (void)write_entry(1, nullptr, true, fmt, args);
    va_end(args);
}

TUL_API int tul__log_write_buffer(const char *fmt, ...)
{
    if (!log_state.enabled.load(std::memory_order_relaxed) || !TUL_CHECK(TUL_PTR_OK(fmt)))
        return 0;
    char work[buffer_work_size];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(work, sizeof(work), fmt, args);
    va_end(args);
    if (n < 0)
        return 0;
    if (n > (int)sizeof(work) - 1)
        n = (int)sizeof(work) - 1;
    if (writing_pending) {
        // Called while this thread writes the pending text out (from the callback):
        // the pending text is not this call's to extend, so the text is an entry of its own.
        write_pending_text(work);
        return 0;
    }
    const char *last_lf = strrchr(work, '\n');
    int head = last_lf ? (int)(last_lf - work) + 1 : n;
    char before[pending_size], lines[pending_size];
    bool before_taken = false, lines_taken = false;
    {
        log_hold hold;
        // The pending text never passes its size: what is there goes out first.
        if (log_state.pending_len + head > pending_size - 1)
            before_taken = take_pending(before);
        memcpy(log_state.pending + log_state.pending_len, work, (size_t)head);
        log_state.pending_len += head;
        log_state.pending[log_state.pending_len] = '\0';
        if (last_lf != nullptr) {
            lines_taken = take_pending(lines);
            int rest = n - head;
            memcpy(log_state.pending, work + head, (size_t)rest);
            log_state.pending_len = rest;
            log_state.pending[rest] = '\0';
        }
        log_state.pending_any.store(log_state.pending_len > 0, std::memory_order_relaxed);
    }
    if (before_taken)
        write_pending_text(before);
    if (lines_taken)
        write_pending_text(lines);
    return 0;
}

TUL_API int tul__log_format_message(const char *severity, const char *context, char *buf, int *len)
{
    TUL_GUARD(TUL_LOG_FAIL, TUL_PTR_OK(buf) && TUL_PTR_OK(len));
    log_hold hold;
    *len = format_header(severity, context, buf, entry_size);
    return *len;
}

TUL_API void tul__log_status_check(const char *file, int line)
{
    if (line != 0)
        tul__log_write("NONE", "Status raised : module - %s, line - %d", file ? file : "", line);
}

TUL_API int tul__log_print_debug(const char *module)
{
    if (!log_state.debug_read) {
        const char *env = tul__unix_getenv("KELTO_DEBUG");
        LOG_COPY_FIELD(log_state.debug_list, ((env)?(env):""), "debug_list");
        log_state.debug_read = true;
    }
    if (empty(module) || log_state.debug_list[0] == '\0')
        return 0;
    return tul__str_strstr(log_state.debug_list, module) != nullptr;
}

// ---- error details ---------------------------------------------------------

TUL_API int tul__log_set_error_details(const char *text)
{
    LOG_COPY_FIELD(log_state.error_details, text, "error_details");
    return 0;
}

TUL_API const char *tul__log_get_error_details(void) { return log_state.error_details; }

TUL_API int tul__log_reset_error_details(void)
{
    log_state.error_details[0] = '\0';
    return 0;
}

// ---- counted errors --------------------------------------------------------

// One error repeated in a loop is written a bounded number of times: the
// format and the formatted text each carry a count in the caller's text table.
TUL_API int tul__log_write_c(tul_log_err_counter *rec, const char *fmt, ...)
{
    TUL_GUARD(TUL_LOG_FAIL, TUL_PTR_OK(rec) && TUL_PTR_OK(fmt));
    char text[counted_size];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);

    for (int round = 0; round < 2; round++) {
        const char *key = round == 0 ? fmt : text;
        int count = 0;
        tul_byte found = 0;
        TUL_CALL(tul__sort_tfind(rec->td, key, &count, &found));
        if (!found)
            count = 0;
        if (round == 0 || strcmp(text, fmt) != 0) {
            count++;
            TUL_CALL(tul__sort_tadd(rec->td, key, count));
        }
        if (count > (round == 0 ? rec->max_format : rec->max_text))
            return rec->status;
    }

    if (empty(rec->file))
        tul__err_ext(rec->status, "@$@#tul_log@$@#GENERAL@$@#719@$@#%s", text);
    else
        tul__err_ext(rec->status, "@$@#tul_log@$@#GENERAL@$@#721@$@#%s at line %d of file %s", text, rec->line,
                     rec->file);
    const char *ext = tul__err_ext_get(rec->status);
    tul__log_write(rec->status != 0 ? "ERROR" : "WARNING", "%s", ext ? ext : "");
    return rec->status;
}

TUL_API int tul__log_report_c(tul_log_err_counter *rec)
{
    TUL_GUARD(TUL_LOG_FAIL, TUL_PTR_OK(rec));
    int cursor = 0;
    for (;;) {
        const char *text = nullptr;
        int count = 0;
        TUL_CALL(tul__sort_tnext(rec->td, &cursor, &text, &count));
        if (cursor == -1 || text == nullptr)
            break;
        if (count > rec->max_format)
            tul__log_write("WARNING", "@$@#tul_log@$@#GENERAL@$@#748@$@#Error \"%s\" occurred %d times", text,
                           count);
    }
    return 0;
}

// ---- progress lines --------------------------------------------------------

// The arithmetic runs in 64 bits, so that no argument traps (INT_MIN % -1) or
// overflows (-INT_MIN, differences of extreme counts).
TUL_API int tul__log_show_progress(int count, int every, const char *what, int total, const char *fmt, ...)
{
    const int64_t count64 = count, every64 = every, total64 = total;
    if (total64 < -every64)
        return 0;
    if (what == nullptr)
        what = "";
    double time_value = 0.0;
    if (every > 0) {
        if (total != log_state.last_total) {
            log_state.last_total = total;
            log_state.start_count = count;
            log_state.start_time = now_seconds();
            log_state.calls = 0;
        }
        if (total > 0 && count > 0 && count64 >= total64 - (total64 % every64)) {
            double elapsed = now_seconds() - log_state.start_time;
            if (elapsed == 0.0)
                elapsed = 0.000001;
            char line[progress_size];
            snprintf(line, sizeof(line), "Processed %5d %s in %.1f sec. (%.1f a sec.)", count, what, elapsed,
                     count / elapsed);
            pad_blanks(line, (int)sizeof(line), progress_width);
            if (count64 == total64 - 1 && elapsed > 2.0)
                tul__log_write(nullptr, "%s", line);
            else
                write_override_text(line);
            log_state.last_total = -1;
            time_value = elapsed;
        }
    }
    if (every != 0 && count64 % every64 != 0)
        return 0;

    if (every > 0 && count > log_state.start_count) {
        time_value = now_seconds() - log_state.start_time;
        if (total > 0)
            time_value *= (double)((total64 - count64) / (count64 - log_state.start_count));
    }

    char detail[progress_size] = "";
    if (fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(detail, sizeof(detail), fmt, args);
        va_end(args);
    }

    log_state.calls++;
    if (log_state.calls % 10 == 1) {
        int l = (int)strlen(detail);
        if (l > 160) {
            l = 160;
            detail[l] = '\0';
        }
        int w = 32 - l - (int)strlen(what);
        if (l < w)
            pad_blanks(detail, (int)sizeof(detail), w);
    }

    char line[progress_size + 256];
    if (total > 0)
        snprintf(line, sizeof(line), "Processed %5d %s of %d (%4.2f%%, T%+.1f) %s ", count, what, total,
                 count * 100.0 / total, -time_value, detail);
    else
        snprintf(line, sizeof(line), "Processed %5d %s in %.1f seconds (%.1f a sec.) %s ", count, what,
                 time_value, count / time_value, detail);
    write_override_text(line);
    return 1;
}

}
