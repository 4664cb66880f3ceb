// tul find: the layered directory lookup.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_kelto.h"
#include "tul_str_list.h"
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

void usage()
{
    std::printf("usage: tul find NAME [--root DIR] [--levels LIST] [--dc NAME]\n\n"
                "Looks NAME up in the installation's directories in the order user, dc\n"
                "(the current design centre), host, sys, inst (the installation's all/),\n"
                "and prints \"LEVEL<TAB>PATH\" for the first one that holds it.  Exit\n"
                "status 1, with the last path tried on stderr, when none does.\n\n"
                "  --levels LIST  comma-separated levels to search (default: all five)\n"
                "  --dc NAME      the design centre of the dc level; it must exist.  It is\n"
                "                 made current and so recorded in the user's recent_dc\n"
                "                 file, as the library does, where the tool may write\n"
                "                 there (see below); else it is searched unrecorded.\n"
                "                 Without it the dc level is the design centre named in\n"
                "                 recent_dc, and the file is left as it is\n\n"
                "Writes only recent_dc, and only for --dc.  As on the library's first use,\n"
                "the system directory and the user directory may be created when missing,\n"
                "but not with --root (see below).\n\n%s",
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
        if (tul__kelto_get_dc_path(unrecorded_dc.c_str(), cand) != TUL_OK)
            return false;
        std::string c = name.empty() ? std::string(cand) : std::string(cand) + "/" + name;
        if (c.size() >= sizeof(cand))
            return true; // as the library: a candidate too long counts as absent
        *path = c;
        *found = tul__unix_access(c.c_str(), 0) == 0;
        return true;
    }
    tul_byte hit = 0;
    if (tul__kelto_get_dir(bit, name.c_str(), cand, sizeof(cand), &hit) != TUL_OK)
        return false;
    if (cand[0] != '\0')
        *path = cand;
    *found = hit != 0;
    return true;
}

// Whether name is one of the design centres the library lists (a sub-directory
// of the design-centre directory; "../x" or "a/b" never is).
bool is_design_centre(const std::string &name)
{
    char **list = nullptr;
    int num = 0;
    if (tul__kelto_get_dc_list(&list, &num) != TUL_OK)
        return false;
    bool known = false;
    for (int i = 0; i < num && !known; i++)
        known = name == list[i];
    tul__str_list_text_free(list, num);
    return known;
}

int run_find(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage();
        return TUL_EXIT_OK;
    }
    std::string root, dc, name, levels_text;
    bool have_name = false, have_dc = false, have_levels = false;
    TulArgs args("find", argc, argv);
    while (args.next()) {
        if (args.value("--root", &root))
            continue;
        if (args.value("--levels", &levels_text)) {
            have_levels = true;
            continue;
        }
        if (args.value("--dc", &dc)) {
            have_dc = true;
            continue;
        }
        if (!have_name && args.operand(&name)) {
            have_name = true;
            continue;
        }
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (!have_name)
        return tul_usage_error("find", "missing NAME");
    if (name.empty())
        return tul_usage_error("find", "empty NAME");
    int mode = TUL_LEVEL_USER | TUL_LEVEL_DC | TUL_LEVEL_HOST | TUL_LEVEL_SYS | TUL_LEVEL_KELTO;
    if (have_levels) {
        mode = parse_levels(levels_text.c_str());
        if (mode == 0)
            return tul_usage_error("find", "invalid value %s for --levels (levels: user,dc,host,sys,inst)",
                                   tul_quote(levels_text.c_str()).c_str());
    }
    // Refused before anything is written: a name the field cannot hold, and a
    // design centre that does not exist.
    if (have_dc && dc.size() >= TUL_KELTO_NAME_SIZE)
        return tul_fail("find", "design centre name longer than %d characters: %s", TUL_KELTO_NAME_SIZE - 1,
                        tul_quote(dc.c_str()).c_str());
    TulInstall inst;
    int status = tul_open_installation("find", root, &inst);
    if (status != TUL_EXIT_OK)
        return status;
    if (have_dc && !is_design_centre(dc)) {
        char dc_dir[TUL_KELTO_PATH_SIZE] = "";
        tul__kelto_get_dc_dir(dc_dir);
        return tul_fail("find", "no design centre %s in %s", tul_quote(dc.c_str()).c_str(), dc_dir);
    }
    // The dc level's design centre.  Only --dc makes it current (and so records
    // it in recent_dc), and only where the tool may write; otherwise it is
    // searched without being made current, so that the lookup changes no file.
    std::string unrecorded_dc;
    if (mode & TUL_LEVEL_DC) {
        if (have_dc && inst.user_writable) {
            if (tul__kelto_set_current_dc(dc.c_str()) != TUL_OK)
                return tul_fail("find", "the design centre %s could not be recorded", tul_quote(dc.c_str()).c_str());
        } else if (have_dc) {
            unrecorded_dc = dc;
        } else {
            unrecorded_dc = tul_recent_dc(inst);
        }
    }
    // Level by level in the search order, so that the level that holds NAME is known.
    std::string path;
    const char *level = nullptr;
    for (const Level &l : levels) {
        if (!(mode & l.bit))
            continue;
        std::string missing_dir;
        if (tul_level_left_out("find", inst, l.bit, &missing_dir)) {
            path = missing_dir.empty() ? "" : missing_dir + "/" + name;
            continue;
        }
        bool found = false;
        if (!probe(l.bit, name, unrecorded_dc, &path, &found))
            return tul_fail("find", "the lookup failed");
        if (found) {
            level = l.name;
            break;
        }
    }
    if (level == nullptr)
        return tul_fail("find", "%s not found (last tried: %s)", name.c_str(), path.c_str());
    std::printf("%s\t%s\n", level, path.c_str());
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(find, "find", "find a name in the installation's directory levels", run_find);
