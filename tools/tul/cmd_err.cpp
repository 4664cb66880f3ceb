// tul err: the module and text of status codes.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_err.h"
#include "tul_kelto.h"
#include "tul_log.h"
#include "tul_nls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: tul err [--root DIR] [--lang DIR] CODE...\n\n"
                 "Prints \"CODE<TAB>MODULE<TAB>TEXT\" for each status code, from the errors\n"
                 "files of the installation (<installation>/all/lang/C/errs: ALL_ERRS, else\n"
                 "every *.err file) and their translations for the language ($CORVANE_LANG,\n"
                 "or --lang).  Further lines of a text follow, each behind a tab.  Exit\n"
                 "status 1 when some code has no text.\n\n%s",
                 tul_install_help);
}

static bool parse_code(const char *s, int *code)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    *code = (int)v;
    return true;
}

static int run_err(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage(stdout);
        return TUL_EXIT_OK;
    }
    std::string root;
    std::vector<int> codes;
    for (int i = 1; i < argc; i++) {
        bool bad = false;
        if (tul_take_root_option(argc, argv, &i, &root, &bad) && !bad)
            continue;
        if (!bad && std::strcmp(argv[i], "--lang") == 0) {
            if (i + 1 < argc) {
                setenv("CORVANE_LANG", argv[++i], 1);
                continue;
            }
            bad = true;
        }
        int code = 0;
        if (!bad && parse_code(argv[i], &code)) {
            codes.push_back(code);
            continue;
        }
        std::fprintf(stderr, "tul err: %s '%s'\n", bad ? "missing value for" : "not a status code", argv[i]);
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (codes.empty()) {
        std::fprintf(stderr, "tul err: no CODE given\n");
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (!tul_use_installation("err", root))
        return TUL_EXIT_FAIL;
    tul__nls_init();
    std::string dir = std::string(tul__kelto_get_epath()) + "/all/lang/C/errs";
    if (tul__err_read(dir.c_str(), "*.err") != 0) {
        std::fprintf(stderr, "tul err: the errors files below %s could not be read\n", dir.c_str());
        return TUL_EXIT_FAIL;
    }
    int status = TUL_EXIT_OK;
    for (int code : codes) {
        const char *module = nullptr;
        // An unknown code is this command's answer, not a fault of the library's.
        tul__log_enable(0);
        const char *text = tul__err_get(code, &module);
        tul__log_enable(1);
        if (text == nullptr) {
            std::fprintf(stderr, "tul err: no text for code %d\n", code);
            status = TUL_EXIT_FAIL;
            continue;
        }
        std::string t = text;
        for (size_t p = t.find('\n'); p != std::string::npos; p = t.find('\n', p + 2))
            t.insert(p + 1, "\t");
        std::printf("%d\t%s\t%s\n", code, module != nullptr ? module : "", t.c_str());
    }
    return status;
}

TUL_COMMAND(err, "err", "print the module and text of status codes", run_err);
