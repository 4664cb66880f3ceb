// Choosing the installation of a subcommand, and what the tool may create in it.
#include "tul_install.h"
#include "tul_cmd.h"

#include "tul_kelto.h"
#include "tul_str_list.h"
#include "tul_unix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// Decides which installation a command works on and what may be created there.
// tul_open_installation chooses root and installation directory, puts them into the environment
// for the library, applies the environment files and records in a TulInstall what exists and what
// is allowed. The functions after it consult that record before they call the library, because
// some library calls create the directory they name. It must therefore be filled before they are
// used.
const char *const tul_install_help =
    "The installation is --root DIR, else $KELTO_DIR, else $CORVANE_DIR (an empty\n"
    "one is a usage error)"
#ifdef TUL_EXAMPLE_INSTALL
    ", else the bundled example tree of the source checkout this\n"
    "tool was built from (" TUL_EXAMPLE_INSTALL ").\n"
#else
    ".\n"
#endif
    "The installation directory is $KELTO_EDIR or $CORVANE_EDIR (not with --root),\n"
    "else the first directory of the root that holds get/.  The file named by\n"
    "$KELTO_ENV_FILE and then the installation's env_file are applied first.\n"
    "\n"
    "What may be created: with --root DIR nothing is created and nothing outside DIR\n"
    "is changed: a missing system directory (DIR/sys) or user directory ($KELTO_HOME\n"
    "or $HOME, plus /.corvane) is shown as the path it would have and searched for\n"
    "nothing, and the user's recent_dc is written only when it lies inside DIR.\n"
    "With the root from $KELTO_DIR or $CORVANE_DIR the tool acts as the\n"
    "installation's applications do: it may make ROOT/sys and the user directory and\n"
    "write the user's files there.  The bundled example tree is only read.\n";

// Unset and empty both give "", so callers that must tell them apart use getenv directly.
static std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The path is fixed when the tool is built, so it counts only while the directory is still there.
static std::string bundled_root()
{
#ifdef TUL_EXAMPLE_INSTALL
    std::error_code ec;
    if (fs::is_directory(TUL_EXAMPLE_INSTALL, ec))
        return TUL_EXAMPLE_INSTALL;
#endif
    return "";
}

// The first directory of root (by name) holding get/: the start-up walk's mark.
static std::string find_release(const std::string &root)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(root, ec))
        if (e.is_directory(ec) && fs::is_directory(e.path() / "get", ec))
            names.push_back(e.path().filename().string());
    // Also reached when root cannot be read, as the iteration then yields nothing.
    if (names.empty())
        return "";
    // Directory iteration has no fixed order. The names are compared as text, so "r10" comes
    // before "r9".
    std::sort(names.begin(), names.end());
    return root + "/" + names.front();
}

// Compares texts only, so both paths must be absolute and normalised. The character after the root
// has to be '/': with root "/opt/k", "/opt/k/sys" is inside and "/opt/kit" is not.
static bool is_inside(const std::string &path, const std::string &root)
{
    // The general test would look for a second '/' right after the root, which "/home" does not
    // have.
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The user directory as the library chooses it: the first entry of the home list
// whose .corvane exists, else the first entry's (which the library would create).
static void plan_user_dir(TulInstall *inst)
{
    const char *home = tul__unix_getenv("KELTO_HOME");
    if (home == nullptr)
        home = tul__unix_getenv("HOME");
    if (home == nullptr)
        return;
    char **list = nullptr;
    int num = 0;
    if (tul__str_list_text(home, ";", &list, &num) != TUL_OK)
        return;
    for (int i = 0; i < num; i++) {
        std::string entry = list[i];
        // "/home/a/" and "/home/a" both lead to "/home/a/.corvane".
        if (!entry.empty() && entry.back() == '/')
            entry.pop_back();
        entry += "/.corvane";
        char norm[TUL_KELTO_PATH_SIZE] = "";
        if (tul__unix_adjust_path(entry.c_str(), norm, 0) != TUL_OK)
            continue;
        std::error_code ec;
        if (fs::exists(norm, ec)) {
            inst->user_dir = norm;
            inst->user_exists = true;
            break;
        }
        // Kept as the fallback while the search goes on. A later entry that exists replaces it,
        // and user_exists stays false when none does.
        if (i == 0)
            inst->user_dir = norm;
    }
    tul__str_list_text_free(list, num);
}

// Returns TUL_EXIT_OK with *inst filled, or reports the problem itself and returns the status to
// exit with. The steps depend on their order: the root is settled before the installation
// directory, both are in the environment before the files are applied, and the user directory is
// worked out last. The environment stays changed for the rest of the process.
int tul_open_installation(const char *cmd, const std::string &root_option, TulInstall *inst)
{
    *inst = TulInstall();
    std::string root = root_option;
    std::string edir;
    if (!root.empty()) {
        inst->root_given = true;
    } else {
        // The library takes an empty variable for an unset one; here it is a
        // mistake worth naming rather than a silent fall-back.
        for (const char *name : {"KELTO_DIR", "CORVANE_DIR"}) {
            // The first variable that is set wins: with KELTO_DIR set, CORVANE_DIR is not looked
            // at, not even for being empty.
            const char *v = std::getenv(name);
            if (v == nullptr)
                continue;
            if (v[0] == '\0')
                return tul_usage_error(cmd, "%s is empty", name);
            root = v;
            break;
        }
        edir = env("KELTO_EDIR");
        if (edir.empty())
            edir = env("CORVANE_EDIR");
        if (root.empty()) {
            root = bundled_root();
            inst->bundled = !root.empty();
        }
    }
    if (root.empty())
        return tul_usage_error(cmd, "no installation: give --root DIR or set KELTO_DIR");
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return tul_fail(cmd, "%s is not a directory", tul_quote(root.c_str()).c_str());
    // The later text comparison in is_inside needs this form: "/opt/x/../k/" becomes "/opt/k". The
    // length test keeps a root of "/" from becoming empty.
    root = fs::absolute(root, ec).lexically_normal().string();
    if (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (!edir.empty() && edir[0] != '/')
        edir = root + "/" + edir; // as the library takes a relative one
    if (edir.empty())
        edir = find_release(root);

    tul__unix_putenv("KELTO_DIR", root.c_str());
    // With --root the environment's installation directory is not used, also
    // where the root holds none.
    tul__unix_putenv("KELTO_EDIR", edir.empty() ? nullptr : edir.c_str());
    // Removed so that it cannot name another directory than the KELTO_EDIR just set.
    tul__unix_putenv("CORVANE_EDIR", nullptr);

    // The user's file first, then the installation's, as the start-up does.
    std::string user_file = env("KELTO_ENV_FILE");
    if (!user_file.empty() && tul__kelto_init_env_vars() != TUL_OK)
        return tul_fail(cmd, "%s could not be applied", tul_quote(user_file.c_str()).c_str());
    if (!edir.empty()) {
        std::string own = edir + "/env_file";
        // The variable points at the installation's file only for this one call. It is put back
        // before the status is looked at, so a failure restores it too.
        tul__unix_putenv("KELTO_ENV_FILE", own.c_str());
        int status = tul__kelto_init_env_vars();
        tul__unix_putenv("KELTO_ENV_FILE", user_file.empty() ? nullptr : user_file.c_str());
        if (status != TUL_OK)
            return tul_fail(cmd, "%s could not be applied (status %d)", own.c_str(), status);
    }
    inst->root = root;
    inst->edir = edir;

    // Creation is allowed only when the root came from the environment, not for --root or the
    // bundled tree.
    inst->may_create = !inst->root_given && !inst->bundled;
    // tul__kelto_get_root only joins the texts; the system directory is made
    // by tul__kelto_get_sys.
    inst->sys_dir = tul__kelto_get_root("/sys");
    // Recorded before anything can create the directory, as later decisions rest on whether it was
    // there.
    inst->sys_exists = fs::is_directory(inst->sys_dir, ec);
    plan_user_dir(inst);
    // Readable means the library may be asked for the directory: it exists, or creating it is
    // allowed. With --root /opt/k and an existing /home/a/.corvane it is readable but not
    // writable, since it lies outside the root.
    inst->user_readable = !inst->user_dir.empty() && (inst->user_exists || inst->may_create);
    inst->user_writable =
        inst->user_readable && !inst->bundled && (!inst->root_given || is_inside(inst->user_dir, root));
    return TUL_EXIT_OK;
}

// Several functions may run into the missing directory, but it is reported once per process. The
// note makes the command exit 1 even if it goes on.
static void note_no_home(const char *cmd)
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    tul_note_failure(cmd, "no user directory: neither KELTO_HOME nor HOME names one");
}

std::string tul_sys_dir(const TulInstall &inst)
{
    // tul__kelto_get_sys makes a missing directory, so it is called only when there is nothing to
    // make or making it is allowed. Otherwise the planned path is returned.
    return inst.sys_exists || inst.may_create ? std::string(tul__kelto_get_sys()) : inst.sys_dir;
}

std::string tul_user_dir(const char *cmd, const TulInstall &inst)
{
    if (inst.user_dir.empty()) {
        note_no_home(cmd);
        return "";
    }
    return inst.user_readable ? std::string(tul__kelto_get_user_dir()) : inst.user_dir;
}

// True tells the caller to leave the level out of its search, with *dir holding the path to show,
// or nothing without a user directory. For the system level *dir is set only when the result is
// true.
bool tul_level_left_out(const char *cmd, const TulInstall &inst, int bit, std::string *dir)
{
    if (bit == TUL_LEVEL_SYS && !inst.sys_exists && !inst.may_create) {
        *dir = inst.sys_dir;
        return true;
    }
    if (bit != TUL_LEVEL_USER)
        return false;
    if (inst.user_dir.empty()) {
        // The library has nothing to search either, but would report the
        // missing list as an internal failure: say it plainly instead.
        note_no_home(cmd);
        dir->clear();
        return true;
    }
    *dir = inst.user_dir;
    return !inst.user_readable;
}

std::string tul_recent_dc(const TulInstall &inst)
{
    // Asking the library could create the user directory, so without leave to read it the answer
    // is empty, as it is when the library has no value.
    if (!inst.user_readable)
        return "";
    char dc[TUL_KELTO_NAME_SIZE] = "";
    if (tul__kelto_get_last_current_dc(dc) != TUL_OK)
        return "";
    return dc;
}

// For commands that walk argv themselves. True means the argument was --root, even when *bad
// reports its value missing or empty. "--root /opt/k" moves *i on to the value, "--root=/opt/k"
// leaves it in place. Without a match *bad is not set, so the caller initialises it.
bool tul_take_root_option(int argc, char **argv, int *i, std::string *root, bool *bad)
{
    const char *a = argv[*i];
    if (std::strncmp(a, "--root=", 7) == 0) {
        *root = a + 7;
        *bad = root->empty();
        return true;
    }
    if (std::strcmp(a, "--root") != 0)
        return false;
    if (*i + 1 >= argc) {
        *bad = true;
        return true;
    }
    *root = argv[++*i];
    *bad = root->empty();
    return true;
}

// For commands that need only the environment set up: the TulInstall record is dropped, while the
// variables stay set. On false the message has already been written.
bool tul_use_installation(const char *cmd, const std::string &root_option)
{
    TulInstall inst;
    return tul_open_installation(cmd, root_option, &inst) == TUL_EXIT_OK;
}
