// tul err: the module and text of status codes.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_err.h"
#include "tul_kelto.h"
#include "tul_nls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Turns numeric status codes into rows of module and text. The operands are all parsed before the
// installation is opened, so a malformed code ends the command before any row is printed. After
// that the language is set, the catalogues are loaded, and each code is looked up in the order
// given. A code without a text is noted and the rest still run, with the failure kept for the exit
// status.
static int usage()
{
    static std::string text =
        std::string("usage: tul err [--root DIR] [--lang DIR] CODE...\n\n"
                    "Prints \"CODE<TAB>MODULE<TAB>TEXT\" for each status code, from the errors\n"
                    "files of the installation (<installation>/all/lang/C/errs: ALL_ERRS, else\n"
                    "every *.err file) and their translations for the language ($CORVANE_LANG,\n"
                    "or --lang).  Further lines of a text follow, each behind a tab.  Exit\n"
                    "status 1 when some code has no text.\n\n"
                    "Reads the catalogues; writes no file.\n\n") +
        tul_install_help;
    return tul_print_help(text.c_str());
}

// Accepts a decimal number only when the whole word is used up: "12" passes, while "12x" stops at
// the "x" and is refused. *code is written only on success.
static bool parse_code(const std::string &s, int *code)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    // An empty word needs its own test, since strtol then leaves end at the terminator as if all
    // had been read. The range test matters where long is wider than int: 2147483648 would
    // otherwise change its value in the cast.
    if (errno != 0 || s.empty() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    *code = (int)v;
    return true;
}

static int run_err(int argc, char **argv)
{
    if (tul_wants_help(argc, argv))
        return usage();
    std::string root, lang, word;
    std::vector<int> codes;
    TulArgs args("err", argc, argv);
    while (args.next()) {
        if (args.value("--root", &root) || args.value("--lang", &lang))
            continue;
        if (args.operand(&word)) {
            int code = 0;
            if (!parse_code(word, &code)) {
                args.error("invalid status code %s", tul_quote(word.c_str()).c_str());
                break;
            }
            codes.push_back(code);
            continue;
        }
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (codes.empty())
        return tul_usage_error("err", "missing CODE");
    TulInstall inst;
    int status = tul_open_installation("err", root, &inst);
    if (status != TUL_EXIT_OK)
        return status;
    // Must come before tul__nls_init so that the start-up sees the chosen language; the last
    // argument makes --lang replace a value already in the environment.
    if (!lang.empty())
        setenv("CORVANE_LANG", lang.c_str(), 1);
    tul__nls_init();
    std::string dir = std::string(tul__kelto_get_epath()) + "/all/lang/C/errs";
    if (tul__err_read(dir.c_str(), "*.err") != 0)
        return tul_fail("err", "the errors files below %s could not be read", dir.c_str());
    int result = TUL_EXIT_OK;
    for (int code : codes) {
        const char *module = nullptr;
        const char *text = nullptr;
        {
            TulQuietLibrary quiet; // an unknown code is this command's answer, not a fault
            text = tul__err_get(code, &module);
        }
        if (text == nullptr) {
            tul_note_failure("err", "no text for code %d", code);
            result = TUL_EXIT_FAIL;
            continue;
        }
        std::string t = text;
        // Puts a tab after each line feed, so "a\nb" becomes "a\n\tb". The search resumes at p +
        // 2, just past the inserted tab, which also finds the second of two line feeds in a row.
        for (size_t p = t.find('\n'); p != std::string::npos; p = t.find('\n', p + 2))
            t.insert(p + 1, "\t");
        std::printf("%d\t%s\t%s\n", code, module != nullptr ? module : "", t.c_str());
    }
    return result;
}

TUL_COMMAND(err, "err", "print the module and text of status codes", run_err);
