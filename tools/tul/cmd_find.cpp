// tul find: the layered directory lookup.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_kelto.h"
#include "tul_unix.h"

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
                 "  --dc NAME      the design centre of the dc level, made current and so\n"
                 "                 recorded in the user's recent_dc file, as the library\n"
                 "                 does.  Without it the dc level is the design centre\n"
                 "                 named in recent_dc, and the file is left as it is\n\n%s",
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

// Looks NAME up at one level; *path receives the candidate when the level was
// searched (the dc level is not without a design centre).  False when the lookup
// itself failed.
bool probe(int bit, const std::string &name, const std::string &unrecorded_dc, std::string *path, bool *found)
{
    *found = false;
    char cand[TUL_KELTO_PATH_SIZE] = "";
    if (bit == TUL_LEVEL_DC && !unrecorded_dc.empty()) {
        // The candidate the library's dc level would give, had the design
        // centre been made current.
        if (tul__kelto_get_dc_path(unrecorded_dc.c_str(), cand) != 0)
            return false;
        std::string c = name.empty() ? std::string(cand) : std::string(cand) + "/" + name;
        if (c.size() >= sizeof(cand))
            return true; // as the library: a candidate too long counts as absent
        *path = c;
        *found = tul__unix_access(c.c_str(), 0) == 0;
        return true;
    }
    tul_byte hit = 0;
    if (tul__kelto_get_dir(bit, name.c_str(), cand, sizeof(cand), &hit) != 0)
        return false;
    if (cand[0] != '\0')
        *path = cand;
    *found = hit != 0;
    return true;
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

    // The dc level's design centre.  Only --dc makes it current (and so records
    // it in recent_dc); the one read from recent_dc is searched without being
    // made current, so that a plain lookup changes no file.
    std::string unrecorded_dc;
    if (mode & TUL_LEVEL_DC) {
        if (have_dc) {
            if (tul__kelto_set_current_dc(dc.c_str()) != 0)
                std::fprintf(stderr, "tul find: the design centre '%s' could not be recorded\n", dc.c_str());
        } else {
            char recent[TUL_KELTO_NAME_SIZE] = "";
            if (tul__kelto_get_last_current_dc(recent) == 0)
                unrecorded_dc = recent;
        }
    }

    // Level by level in the search order, so that the level that holds NAME is known.
    std::string path;
    const char *level = nullptr;
    for (const Level &l : levels) {
        if (!(mode & l.bit))
            continue;
        bool found = false;
        if (!probe(l.bit, name, unrecorded_dc, &path, &found)) {
            std::fprintf(stderr, "tul find: the lookup failed\n");
            return TUL_EXIT_FAIL;
        }
        if (found) {
            level = l.name;
            break;
        }
    }
    if (level == nullptr) {
        std::fprintf(stderr, "tul find: %s not found (last tried: %s)\n", name.c_str(), path.c_str());
        return TUL_EXIT_FAIL;
    }
    std::printf("%s\t%s\n", level, path.c_str());
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(find, "find", "find a name in the installation's directory levels", run_find);
