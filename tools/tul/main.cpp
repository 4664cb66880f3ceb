// tul: the library from a shell.  Subcommands live in cmd_*.cpp and register themselves.
#include "tul_cmd.h"

#include <cstdio>
#include <cstring>
#include <vector>

static std::vector<TulCommand> &commands()
{
    static std::vector<TulCommand> list;
    return list;
}

void tul_register_command(const TulCommand &cmd) { commands().push_back(cmd); }

bool tul_wants_help(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

static void usage(FILE *out)
{
    std::fprintf(out, "usage: tul COMMAND [ARGS...]\n\n"
                      "The tul low-level service library from a shell.\n\n"
                      "Commands:\n");
    std::vector<TulCommand> sorted = commands();
    for (size_t i = 0; i < sorted.size(); i++)
        for (size_t j = i + 1; j < sorted.size(); j++)
            if (std::strcmp(sorted[j].name, sorted[i].name) < 0)
                std::swap(sorted[i], sorted[j]);
    for (const TulCommand &c : sorted)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'tul COMMAND --help' describes one command.\n");
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return TUL_EXIT_OK;
    }
    for (const TulCommand &c : commands())
        if (std::strcmp(c.name, argv[1]) == 0)
            return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "tul: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return TUL_EXIT_USAGE;
}
