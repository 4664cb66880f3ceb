// tul find: the layered directory lookup.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_kelto.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Level {
    const char *name;
    int bit;
};

// In the order of the search.
constexpr Level levels[] = {
    {"user", TUL_LEVEL_USER}, {"dc", TUL_LEVEL_DC}, {"host", TUL_LEVEL_HOST},
    {"sys", TUL_LEVEL_SYS},   {"inst", TUL_LEVEL_KELTO},
};

void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: tul find NAME [--root DIR] [--levels LIST] [--dc NAME]\n\n"
                 "Looks NAME up in the installation's directories in the order user, dc\n"
                 "(the current design centre), host, sys, inst (the installation's all/),\n"
                 "and prints \"LEVEL<TAB>PATH\" for the first one that holds it.  Exit\n"
                 "status 1, with the last path tried on stderr, when none does.\n\n"
                 "  --levels LIST  comma-separated levels to search (default: all five)\n"
                 "  --dc NAME      the design centre of the dc level (default: the one in\n"
                 "                 the user's recent_dc file); it is recorded there as the\n"
                 "                 recent design centre, as the library does\n\n%s",
                 tul_install_help);
}

// Parses "user,sys"; 0 for an unknown level.
int parse_levels(const char *text)
{
    int mode = 0;
    std::string s = text;
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        std::string word = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int bit = 0;
        for (const Level &l : levels)
            if (word == l.name)
                bit = l.bit;
        if (bit == 0)
            return 0;
        mode |= bit;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return mode;
}

int run_find(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage(stdout);
        return TUL_EXIT_OK;
    }
    std::string root, dc, name;
    bool have_name = false, have_dc = false;
    int mode = TUL_LEVEL_USER | TUL_LEVEL_DC | TUL_LEVEL_HOST | TUL_LEVEL_SYS | TUL_LEVEL_KELTO;
    for (int i = 1; i < argc; i++) {
        bool bad = false;
        if (tul_take_root_option(argc, argv, &i, &root, &bad)) {
            if (!bad)
                continue;
        } else if (std::strcmp(argv[i], "--levels") == 0 && i + 1 < argc) {
            mode = parse_levels(argv[++i]);
            if (mode != 0)
                continue;
            std::fprintf(stderr, "tul find: bad level list '%s' (levels: user,dc,host,sys,inst)\n", argv[i]);
            return TUL_EXIT_USAGE;
        } else if (std::strcmp(argv[i], "--dc") == 0 && i + 1 < argc) {
            dc = argv[++i];
            have_dc = true;
            continue;
        } else if (argv[i][0] != '-' && !have_name) {
            name = argv[i];
            have_name = true;
            continue;
        }
        std::fprintf(stderr, "tul find: unexpected argument '%s'\n", argv[i]);
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (!have_name) {
        std::fprintf(stderr, "tul find: NAME is missing\n");
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (!tul_use_installation("find", root))
        return TUL_EXIT_FAIL;

    if (mode & TUL_LEVEL_DC) {
        char recent[TUL_KELTO_NAME_SIZE] = "";
        if (!have_dc && tul__kelto_get_last_current_dc(recent) == 0)
            dc = recent;
        if (!dc.empty() && tul__kelto_set_current_dc(dc.c_str()) != 0)
            std::fprintf(stderr, "tul find: the design centre '%s' could not be recorded\n", dc.c_str());
    }

    char path[TUL_KELTO_PATH_SIZE] = "", dir[TUL_KELTO_PATH_SIZE] = "";
    tul_byte found = 0, found_dir = 0;
    if (tul__kelto_get_dir(mode, name.c_str(), path, sizeof(path), &found) != 0 ||
        tul__kelto_get_containing_dir(mode, name.c_str(), dir, sizeof(dir), &found_dir) != 0) {
        std::fprintf(stderr, "tul find: the lookup failed\n");
        return TUL_EXIT_FAIL;
    }
    if (!found) {
        std::fprintf(stderr, "tul find: %s not found (last tried: %s)\n", name.c_str(), path);
        return TUL_EXIT_FAIL;
    }
    // Name the level whose directory holds it.
    const char *level = "?";
    for (const Level &l : levels) {
        char d[TUL_KELTO_PATH_SIZE] = "";
        if ((mode & l.bit) && tul__kelto_get_dir(l.bit, nullptr, d, sizeof(d), nullptr) == 0 &&
            std::strcmp(d, dir) == 0) {
            level = l.name;
            break;
        }
    }
    std::printf("%s\t%s\n", level, path);
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(find, "find", "find a name in the installation's directory levels", run_find);
