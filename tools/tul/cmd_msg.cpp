// tul msg: message keys translated for the installation's language.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_nls.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Looks up each key given on the command line and prints the result, in the order given. All
// operands are collected first, so a usage error ends the command before the installation is
// opened. The language has to be settled before the catalogues are loaded, and they must be loaded
// before the first lookup. Failure to load them ends the command with nothing translated.
static int usage()
{
    static std::string text = std::string("usage: tul msg [--root DIR] [--lang DIR] KEY...\n\n"
                                          "Prints each KEY translated for the installation's language, one per line\n"
                                          "(a text of several lines is printed as it is).  A key has the form\n"
                                          "  @$@#module@$@#category@$@#number@$@#English default text\n"
                                          "and shows its default text when the catalogues hold no translation; any\n"
                                          "other text is printed unchanged.  The language is $CORVANE_LANG (a\n"
                                          "directory below <installation>/all/lang: C, ja, gr, ...), or --lang.\n\n"
                                          "Reads the string catalogues; writes no file.\n\n") +
                              tul_install_help;
    return tul_print_help(text.c_str());
}

static int run_msg(int argc, char **argv)
{
    if (tul_wants_help(argc, argv))
        return usage();
    std::string root, lang, key;
    std::vector<std::string> keys;
    TulArgs args("msg", argc, argv);
    while (args.next()) {
        if (args.value("--root", &root) || args.value("--lang", &lang))
            continue;
        // key is reused for every operand; the list keeps its own copy.
        if (args.operand(&key)) {
            keys.push_back(key);
            continue;
        }
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (keys.empty())
        return tul_usage_error("msg", "missing KEY");
    TulInstall inst;
    int status = tul_open_installation("msg", root, &inst);
    if (status != TUL_EXIT_OK)
        return status;
    // Replaces any value already in the environment, and must precede tul__nls_init for --lang to
    // count. Without the option the caller's setting is left alone.
    if (!lang.empty())
        setenv("CORVANE_LANG", lang.c_str(), 1);
    if (tul__nls_init() != 0)
        return tul_fail("msg", "the message catalogues could not be read");
    // The text is printed at once and not released here. A key given twice is printed twice.
    for (const std::string &k : keys)
        std::printf("%s\n", tul__nls_nlst(k.c_str()));
    return TUL_EXIT_OK;
}

TUL_COMMAND(msg, "msg", "translate message keys", run_msg);
