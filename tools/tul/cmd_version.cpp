// tul version: the tool's and the library's version.
#include "tul_cmd.h"

#include <cstdio>

#ifndef TUL_VERSION_TEXT
#define TUL_VERSION_TEXT "0.1.0"
#endif

static int run_version(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        std::printf("usage: tul version\n\nPrints the version of tul and its library.\n");
        return TUL_EXIT_OK;
    }
    if (argc > 1) {
        std::fprintf(stderr, "tul version: takes no arguments\n");
        return TUL_EXIT_USAGE;
    }
    std::printf("tul %s\n", TUL_VERSION_TEXT);
    return TUL_EXIT_OK;
}

TUL_COMMAND(version, "version", "print the version", run_version);
