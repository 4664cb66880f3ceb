// tul msg: message keys translated for the installation's language.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_nls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: tul msg [--root DIR] [--lang DIR] KEY...\n\n"
                 "Prints each KEY translated for the installation's language, one per line\n"
                 "(a text of several lines is printed as it is).  A key has the form\n"
                 "  @$@#module@$@#category@$@#number@$@#English default text\n"
                 "and shows its default text when the catalogues hold no translation; any\n"
                 "other text is printed unchanged.  The language is $CORVANE_LANG (a directory\n"
                 "name below <installation>/all/lang: C, ja, gr, ...), or --lang.\n\n%s",
                 tul_install_help);
}

static int run_msg(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage(stdout);
        return TUL_EXIT_OK;
    }
    std::string root;
    std::vector<const char *> keys;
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
        if (!bad && argv[i][0] != '-') {
            keys.push_back(argv[i]);
            continue;
        }
        std::fprintf(stderr, "tul msg: %s '%s'\n", bad ? "missing value for" : "unknown argument", argv[i]);
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (keys.empty()) {
        std::fprintf(stderr, "tul msg: no KEY given\n");
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (!tul_use_installation("msg", root))
        return TUL_EXIT_FAIL;
    if (tul__nls_init() != 0) {
        std::fprintf(stderr, "tul msg: the message catalogues could not be read\n");
        return TUL_EXIT_FAIL;
    }
    for (const char *k : keys)
        std::printf("%s\n", tul__nls_nlst(k));
    return TUL_EXIT_OK;
}

TUL_COMMAND(msg, "msg", "translate message keys", run_msg);
