// tul grep: lines of files that the library's regular expressions match.
#include "tul_cmd.h"
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_regexp.h"
#include "tul_str.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compiles one pattern and runs it over every line of the named files in turn. The engine reports
// problems through the log callback rather than to the caller, so the callback collects them in a
// shared string, which is read and emptied after a failed compile and after each line searched.
// That keeps each reason with its own pattern or line. The callback must therefore be installed
// before the pattern is compiled. Ignoring case works by upper-casing both pattern and line before
// the engine sees them.
const char kGrepHelp[] =
    "usage: tul grep [-i] PATTERN FILE...\n"
    "\n"
    "Prints \"FILE:LINE:TEXT\" for every line of the files that the regular\n"
    "expression PATTERN matches (the line without its line feed, so \"$\" matches\n"
    "at the line's end).  The expressions are the library's own: \".\", \"[...]\",\n"
    "\"[^...]\", \"*\", \"+\", \"?\", \"|\", \"(...)\", \"^\", \"$\" and \"\\\" before a\n"
    "character that stands for itself.  A FILE of \"-\" is standard input; a\n"
    "PATTERN that begins with \"-\" follows \"--\".\n"
    "\n"
    "  -i          ignore case: pattern and lines are compared in upper case\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 some line matched, 1 none did, or a file could not be read, or\n"
    "a line was too hard to decide (the matcher's step or depth limit ended it),\n"
    "2 usage or a pattern that does not compile (the compiler's reason on stderr).\n"
    "Characters are bytes here: the engine steps by whole characters only once the\n"
    "library's start-up has chosen a multibyte language, which this command does not\n"
    "run.\n";

// While the engine runs its reports ("tul_regexp: ...") are kept here, so that
// each can be said with the pattern or the line it belongs to.
std::string g_engine_text;

// Appends instead of replacing, so a report that arrives in several calls is put together again.
// Level and source are ignored.
void keep_entry(int, const char *, const char *format, va_list args)
{
    // vsnprintf cuts a longer entry to 511 characters and a terminator.
    char buf[512];
    va_list copy;
    // Formatting uses up a va_list, so a copy is used and the caller's own stays usable.
    va_copy(copy, args);
    vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    g_engine_text += buf;
}

// The last report without its "tul_regexp: " and line feed; "" when none came.
std::string last_reason()
{
    // Taking the text also clears it, so a reason is given out once and cannot turn up again with
    // the next line.
    std::string s = g_engine_text;
    g_engine_text.clear();
    // The trailing line feeds must go before the search for the last one, or the text after it
    // would be empty. "tul_regexp: a\ntul_regexp: b\n" ends up as "b".
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    size_t nl = s.rfind('\n');
    if (nl != std::string::npos)
        s = s.substr(nl + 1);
    const char prefix[] = "tul_regexp: ";
    if (s.compare(0, sizeof prefix - 1, prefix) == 0)
        s = s.substr(sizeof prefix - 1);
    return s;
}

// Searches one file; false when it cannot be read.
bool grep_file(tul_regexp *re, const std::string &file, bool nocase, bool *matched)
{
    const char *path = file.c_str();
    bool is_stdin = file == "-";
    FILE *in = is_stdin ? stdin : std::fopen(path, "rb");
    if (in == nullptr) {
        tul_note_failure("grep", "cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    std::string line, probe;
    long number = 0;
    for (;;) {
        line.clear();
        // An int, because a char could not tell the byte 0xFF from EOF.
        int c;
        while ((c = std::getc(in)) != EOF && c != '\n')
            line.push_back((char)c);
        // EOF ends the loop only when nothing was read before it. "a\nb" therefore gives two
        // lines, the last without a line feed, and "a\n" gives one.
        if (c == EOF && line.empty())
            break;
        number++;
        // The engine gets this copy, so that upper-casing for -i leaves the printed line as it
        // stands in the file.
        probe = line;
        if (nocase)
            tul__str_upr(probe.data());
        // Starts at 0 and alone decides whether the line is printed; the call's status is dropped
        // because a search that gave up is recognised by its report.
        tul_byte hit = 0;
        (void)tul__regexp_exec(re, probe.c_str(), &hit);
        std::string why = last_reason();
        if (!why.empty())
            tul_note_failure("grep", "%s:%ld: the search gave up (%s)", is_stdin ? "-" : path, number, why.c_str());
        if (hit) {
            *matched = true;
            std::printf("%s:%ld:%s\n", is_stdin ? "-" : path, number, line.c_str());
        }
        if (c == EOF)
            break;
    }
    // getc returns EOF for a read error as well as for the end, and the stream must be asked
    // before it is closed.
    bool ok = !std::ferror(in);
    if (!ok)
        tul_note_failure("grep", "cannot read %s", is_stdin ? "standard input" : path);
    // Standard input was not opened here, so it is left open.
    if (!is_stdin)
        std::fclose(in);
    return ok;
}

int run_grep(int argc, char **argv)
{
    if (tul_wants_help(argc, argv))
        return tul_print_help(kGrepHelp);
    bool nocase = false;
    std::string pattern;
    bool have_pattern = false;
    std::vector<std::string> files;
    TulArgs args("grep", argc, argv);
    while (args.next()) {
        // -i is looked for only until the pattern has been taken.
        if (!have_pattern && args.flag("-i", &nocase))
            continue;
        std::string operand;
        if (args.operand(&operand)) {
            if (have_pattern) {
                files.push_back(operand);
            } else {
                pattern = operand;
                have_pattern = true;
            }
            continue;
        }
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (!have_pattern)
        return tul_usage_error("grep", "missing PATTERN");
    if (files.empty())
        return tul_usage_error("grep", "missing FILE");

    // The engine's reports are said here, with their pattern or line.
    tul__log_set_log_cb(keep_entry);

    // Only the copy is upper-cased; an error message quotes the pattern as typed.
    std::string pat = pattern;
    if (nocase)
        tul__str_upr(pat.data());
    tul_regexp *re = nullptr;
    if (tul__regexp_comp(pat.c_str(), &re) != 0)
        return tul_usage_error("grep", "bad pattern %s: %s", tul_quote(pattern.c_str()).c_str(),
                               last_reason().c_str());
    bool matched = false;
    // A file that cannot be read does not stop the others, and matched is shared by all of them:
    // one hit anywhere sets it for good.
    for (const std::string &f : files)
        (void)grep_file(re, f, nocase, &matched);
    tul__mem_free(re, 1, "tools/tul/cmd_grep", __LINE__);
    return matched ? TUL_EXIT_OK : TUL_EXIT_FAIL;
}

} // namespace

TUL_COMMAND(grep, "grep", "print the lines of files that a regular expression matches", run_grep);
