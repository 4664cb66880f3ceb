// tul: the library from a shell.  Subcommands live in cmd_*.cpp and register themselves.
#include "tul_cmd.h"
#include "tul_cmd_int.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Picks the subcommand named by the first argument, runs it and settles the exit status. Commands
// register from static objects before main() starts, in no fixed order between source files; the
// list is therefore a local static, built on first use. find_command looks a name up in it, and
// finish has the last word on the status after the command returns.
static std::vector<TulCommand> &commands()
{
    static std::vector<TulCommand> list;
    return list;
}

void tul_register_command(const TulCommand &cmd) { commands().push_back(cmd); }

static void usage(FILE *out)
{
    std::fprintf(out, "usage: tul COMMAND [ARGS...]\n"
                      "       tul --version\n\n"
                      "The tul low-level service library from a shell.\n\n"
                      "Commands:\n");
    // A sorted copy, because the order of registration may change with the order of linking.
    std::vector<TulCommand> sorted = commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const TulCommand &a, const TulCommand &b) { return std::strcmp(a.name, b.name) < 0; });
    for (const TulCommand &c : sorted)
        std::fprintf(out, "  %-16s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'tul COMMAND --help' describes one command.  Exit status: 0 success,\n"
                      "1 failure, 2 usage error.\n");
}

// Output that could not be written is a failure, whatever the command did.
static int finish(const char *cmd, int status)
{
    // Cleared first, so that a zero afterwards means the flush gave no reason; the message then
    // says "write error".
    errno = 0;
    bool bad = std::fflush(stdout) != 0;
    int err = errno;
    // An earlier write may have failed although this flush succeeds; the stream's error flag
    // remembers it.
    bad = bad || std::ferror(stdout);
    if (bad) {
        std::fprintf(stderr, "tul%s%s: cannot write standard output: %s\n", cmd != nullptr ? " " : "",
                     cmd != nullptr ? cmd : "", err != 0 ? std::strerror(err) : "write error");
        return TUL_EXIT_FAIL;
    }
    // Only a status of 0 is overruled by counted failures; a 2 for a usage error stays 2.
    if (status == TUL_EXIT_OK && tul_failures() > 0)
        return TUL_EXIT_FAIL;
    return status;
}

// The pointer leads into the vector and would dangle if a command registered after the lookup.
static const TulCommand *find_command(const char *name)
{
    for (const TulCommand &c : commands())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "tul: missing COMMAND; try 'tul --help'\n");
        return TUL_EXIT_USAGE;
    }
    const char *word = argv[1];
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0 || std::strcmp(word, "help") == 0) {
        usage(stdout);
        return finish(nullptr, TUL_EXIT_OK);
    }
    // "tul --version" is "tul version".
    if (std::strcmp(word, "--version") == 0)
        word = "version";
    const TulCommand *c = find_command(word);
    if (c == nullptr) {
        std::fprintf(stderr, "tul: unknown command %s; try 'tul --help'\n", tul_quote(word).c_str());
        return TUL_EXIT_USAGE;
    }
    tul_take_library_log(c->name);
    // The command sees its own name as argv[0], also when the user typed --version. For "tul sort
    // a", argc 3 becomes 2 and argv starts at "sort".
    argv[1] = const_cast<char *>(c->name);
    return finish(c->name, c->run(argc - 1, argv + 1));
}
