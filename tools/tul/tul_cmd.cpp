// The pieces every subcommand shares: messages, the argument loop, the library's
// log entries.  See tul_cmd.h for the rules they keep.
#include "tul_cmd.h"
#include "tul_cmd_int.h"

#include "tul_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formats the messages of the subcommands, relays the library's log entries to standard error and
// walks the command line. The state here is shared by the whole process: tul_take_library_log sets
// the name, library_entry and tul_note_failure add to the failures, and main() reads the count
// after the command. TulArgs keeps its own state, in which each argument must be taken by a
// matcher between two calls of next().
struct {
    const char *cmd = "tul"; // the running subcommand, for the library's entries
    int failures = 0;        // error entries of the library and noted failures
    int quiet = 0;           // TulQuietLibrary depth
} cmd_state;

// Formats twice, first to measure and then to write. The measuring pass uses a copy, because a
// va_list cannot be used again once it has been consumed. For "abc" n is 3, the buffer has 4 bytes
// for the terminator, and the result is cut back to 3.
std::string vformat(const char *fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return "";
    std::string s((size_t)n + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, args);
    s.resize((size_t)n);
    return s;
}

void say(const char *cmd, const std::string &text, const char *tail)
{
    std::fprintf(stderr, "tul %s: %s%s\n", cmd, text.c_str(), tail);
}

// A message key "@$@#module@$@#category@$@#number@$@#text" shows its English text.
const char *key_text(const char *fmt)
{
    static const char mark[] = "@$@#";
    if (std::strncmp(fmt, mark, 4) != 0)
        return fmt;
    const char *p = fmt;
    // Each round steps past one mark, so p ends up behind the fourth: "@$@#m@$@#c@$@#7@$@#Hello"
    // gives "Hello". With fewer marks the whole format is returned.
    for (int i = 0; i < 4; i++) {
        const char *next = std::strstr(p, mark);
        if (next == nullptr)
            return fmt;
        p = next + 4;
    }
    return p;
}

// Severity levels of the log writer (4 WARNING, 5 ERROR and INTERNAL, 6 FATAL).
constexpr int level_warning = 4;
constexpr int level_error = 5;

// The callback the library's log calls for an entry. Entries dropped by the first two tests are
// not counted as failures either.
void library_entry(int level, const char *context, const char *fmt, va_list args)
{
    if (cmd_state.quiet > 0 || fmt == nullptr)
        return;
    // The status traceback is the caller's trail through the library; the
    // command says in its own words what failed.
    if (std::strncmp(fmt, "Status raised : ", 16) == 0)
        return;
    std::string text = vformat(key_text(fmt), args);
    bool internal = context != nullptr && std::strcmp(context, "INTERNAL") == 0;
    // Level 5 with context INTERNAL shows "internal: ", other entries from 5 up have no prefix, 4
    // shows "warning: ", and lower levels have none.
    const char *kind = level >= level_error ? (internal ? "internal: " : "") : level == level_warning ? "warning: " : "";
    if (level >= level_error)
        cmd_state.failures++;
    // One line per line of the entry; empty lines are dropped.
    size_t start = 0;
    while (start < text.size()) {
        // For "a\n\nb" this prints two lines, each with the command's name in front.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            std::fprintf(stderr, "tul %s: %s%.*s\n", cmd_state.cmd, kind, (int)(end - start), text.c_str() + start);
        start = end + 1;
    }
}

} // namespace

// Stops at "--", so "tul sort -- -h" sorts a file named -h.
bool tul_wants_help(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    }
    return false;
}

int tul_print_help(const char *text)
{
    std::fputs(text, stdout);
    return TUL_EXIT_OK;
}

// A null argument gives ''. One of 61 bytes shows its first 60 and "...".
std::string tul_quote(const char *arg)
{
    constexpr size_t max = 60;
    std::string s = arg != nullptr ? arg : "";
    if (s.size() > max)
        s = s.substr(0, max) + "...";
    return "'" + s + "'";
}

int tul_usage_error(const char *cmd, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    std::string tail = std::string("; try 'tul ") + cmd + " --help'";
    say(cmd, text, tail.c_str());
    return TUL_EXIT_USAGE;
}

int tul_fail(const char *cmd, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    say(cmd, vformat(fmt, args), "");
    va_end(args);
    return TUL_EXIT_FAIL;
}

void tul_note_failure(const char *cmd, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    say(cmd, vformat(fmt, args), "");
    va_end(args);
    cmd_state.failures++;
}

int tul_failures(void) { return cmd_state.failures; }

// A depth and not a switch, so nested objects keep the library quiet until the outermost is gone.
TulQuietLibrary::TulQuietLibrary() { cmd_state.quiet++; }
TulQuietLibrary::~TulQuietLibrary() { cmd_state.quiet--; }

// Only the pointer is kept, so cmd must outlive the log callback; main() passes the name from the
// registered command.
void tul_take_library_log(const char *cmd)
{
    cmd_state.cmd = cmd;
    tul__log_set_log_cb(library_entry);
}

// Index 0 is the command's name. took_ starts true, so the first next() does not reject it.
TulArgs::TulArgs(const char *cmd, int argc, char **argv) : cmd_(cmd), argc_(argc), argv_(argv) {}

bool TulArgs::next()
{
    // An argument the loop body left alone is not silently skipped.
    if (!failed_ && i_ > 0 && !took_)
        reject();
    if (failed_)
        return false;
    if (++i_ >= argc_)
        return false;
    took_ = false;
    if (!options_done_ && std::strcmp(argv_[i_], "--") == 0) {
        options_done_ = true;
        // Marked as taken, so the nested call does not reject "--" itself. It recurses once at
        // most, since options_done_ is now set and a second "--" is an operand.
        took_ = true;
        return next();
    }
    return true;
}

bool TulArgs::flag(const char *name, bool *on)
{
    // Testing took_ lets callers try several matchers in a row while at most one takes the
    // argument.
    if (took_ || failed_ || options_done_ || std::strcmp(argv_[i_], name) != 0)
        return false;
    *on = true;
    took_ = true;
    return true;
}

bool TulArgs::value(const char *name, std::string *out, bool allow_empty)
{
    if (took_ || failed_ || options_done_)
        return false;
    const char *a = argv_[i_];
    size_t n = std::strlen(name);
    const char *v = nullptr;
    // For the name "--set", n is 5: "--set=3" has '=' at index 5 and gives "3", while "--settle"
    // has 't' there and does not match.
    if (std::strncmp(a, name, n) == 0 && a[n] == '=') {
        v = a + n + 1;
    } else if (std::strcmp(a, name) == 0) {
        if (i_ + 1 >= argc_) {
            // Returns true although nothing was stored: the argument is dealt with, and the
            // caller's loop ends at the next call of next().
            error("missing value for %s", name);
            return true;
        }
        v = argv_[++i_];
    } else {
        return false;
    }
    took_ = true;
    if (v[0] == '\0' && !allow_empty) {
        error("empty value for %s", name);
        return true;
    }
    *out = v;
    return true;
}

bool TulArgs::operand(std::string *out)
{
    if (took_ || failed_)
        return false;
    const char *a = argv_[i_];
    // A lone "-" passes as an operand, and so does an empty argument.
    if (!options_done_ && a[0] == '-' && a[1] != '\0')
        return false;
    *out = a;
    took_ = true;
    return true;
}

void TulArgs::reject()
{
    if (failed_ || i_ <= 0 || i_ >= argc_)
        return;
    const char *a = argv_[i_];
    bool option = !options_done_ && a[0] == '-' && a[1] != '\0';
    error(option ? "unknown option %s" : "unexpected argument %s", tul_quote(a).c_str());
}

void TulArgs::error(const char *fmt, ...)
{
    if (failed_)
        return;
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    // The text is passed through "%s", since a quoted argument in it may contain a percent sign.
    tul_usage_error(cmd_, "%s", text.c_str());
    failed_ = true;
    took_ = true;
}
