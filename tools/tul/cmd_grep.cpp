// tul grep: lines of files that the library's regular expressions match.
#include "tul_cmd.h"
#include "tul_i18n.h"
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_regexp.h"
#include "tul_str.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kGrepHelp[] =
    "usage: tul grep [-i] PATTERN FILE...\n"
    "\n"
    "Prints \"FILE:LINE:TEXT\" for every line of the files that the regular\n"
    "expression PATTERN matches (the line without its line feed, so \"$\" matches\n"
    "at the line's end).  The expressions are the library's own: \".\", \"[...]\",\n"
    "\"[^...]\", \"*\", \"+\", \"?\", \"|\", \"(...)\", \"^\", \"$\" and \"\\\" before a\n"
    "character that stands for itself.\n"
    "\n"
    "  -i          ignore case: pattern and lines are compared in upper case\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 some line matched, 1 none did (or a file could not be read),\n"
    "2 usage or a pattern that does not compile (the compiler's reason on stderr).\n"
    "In a multibyte locale (LANG, LC_ALL) the engine steps by whole characters.\n";

// The engine's reports ("tul_regexp: ...") arrive here instead of the log.
std::string g_engine_text;

void keep_entry(int, const char *, const char *format, va_list args)
{
    char buf[512];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    g_engine_text += buf;
}

std::string last_reason()
{
    std::string s = g_engine_text;
    g_engine_text.clear();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// Searches one file; false when it cannot be read.
bool grep_file(tul_regexp *re, const char *path, bool nocase, bool *matched)
{
    FILE *in = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "tul grep: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::string line, probe;
    long number = 0;
    bool ok = true;
    for (;;) {
        line.clear();
        int c;
        while ((c = std::getc(in)) != EOF && c != '\n')
            line.push_back((char)c);
        if (c == EOF && line.empty())
            break;
        number++;
        probe = line;
        if (nocase)
            tul__str_upr(probe.data());
        tul_byte hit = 0;
        if (tul__regexp_exec(re, probe.c_str(), &hit) != 0) {
            ok = false;
            break;
        }
        std::string why = last_reason();
        if (!why.empty())
            std::fprintf(stderr, "tul grep: %s:%ld: %s\n", path, number, why.c_str());
        if (hit) {
            *matched = true;
            std::printf("%s:%ld:%s\n", path, number, line.c_str());
        }
        if (c == EOF)
            break;
    }
    if (std::ferror(in)) {
        std::fprintf(stderr, "tul grep: %s: read error\n", path);
        ok = false;
    }
    if (in != stdin)
        std::fclose(in);
    return ok;
}

int run_grep(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        std::fputs(kGrepHelp, stdout);
        return TUL_EXIT_OK;
    }
    bool nocase = false;
    const char *pattern = nullptr;
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (pattern == nullptr && std::strcmp(arg, "-i") == 0) {
            nocase = true;
        } else if (pattern == nullptr && std::strcmp(arg, "--") == 0 && i + 1 < argc) {
            pattern = argv[++i];
        } else if (pattern == nullptr && arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "tul grep: unknown option '%s'\n%s", arg, kGrepHelp);
            return TUL_EXIT_USAGE;
        } else if (pattern == nullptr) {
            pattern = arg;
        } else {
            files.push_back(arg);
        }
    }
    if (pattern == nullptr || files.empty()) {
        std::fprintf(stderr, "tul grep: %s is missing\n%s", pattern == nullptr ? "PATTERN" : "FILE", kGrepHelp);
        return TUL_EXIT_USAGE;
    }

    std::setlocale(LC_ALL, "");
    if (MB_CUR_MAX > 1) {
        tul__str_set_lang(0);
        tul__i18n_init();
    }
    tul__log_set_log_cb(keep_entry);

    std::string pat = pattern;
    if (nocase)
        tul__str_upr(pat.data());
    tul_regexp *re = nullptr;
    if (tul__regexp_comp(pat.c_str(), &re) != 0) {
        std::fprintf(stderr, "tul grep: bad pattern '%s': %s\n", pattern, last_reason().c_str());
        return TUL_EXIT_USAGE;
    }
    bool matched = false, ok = true;
    for (const char *f : files)
        ok = grep_file(re, f, nocase, &matched) && ok;
    tul__mem_free(re, 1, "tools/tul/cmd_grep", __LINE__);
    std::fflush(stdout);
    return ok && matched ? TUL_EXIT_OK : TUL_EXIT_FAIL;
}

} // namespace

TUL_COMMAND(grep, "grep", "print the lines of files that a regular expression matches", run_grep);
