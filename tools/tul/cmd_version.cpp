// tul version: the tool's and the library's version.
#include "tul_cmd.h"

#include <cstdio>

#ifndef TUL_VERSION_TEXT
// Prints one line with the version text, which the build can set by defining TUL_VERSION_TEXT
// beforehand.
#define TUL_VERSION_TEXT "0.1.0"
#endif

static int run_version(int argc, char **argv)
{
    if (tul_wants_help(argc, argv))
        return tul_print_help("usage: tul version\n"
                              "       tul --version\n\n"
                              "Prints the version of tul and its library.  Creates and changes nothing.\n");
    TulArgs args("version", argc, argv);
    // No argument is accepted: the first one is reported as a usage error, which also ends the
    // loop.
    while (args.next())
        args.reject();
    if (args.failed())
        return TUL_EXIT_USAGE;
    std::printf("tul %s\n", TUL_VERSION_TEXT);
    return TUL_EXIT_OK;
}

TUL_COMMAND(version, "version", "print the version", run_version);
