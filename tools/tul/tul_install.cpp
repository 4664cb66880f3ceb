// Choosing the installation of a subcommand.
#include "tul_install.h"

#include "tul_kelto.h"
#include "tul_unix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

const char *const tul_install_help =
    "The installation is --root DIR, else $KELTO_DIR, else $CORVANE_DIR, else the\n"
    "bundled example tree: the examples/install directory of the source checkout the\n"
    "tool was built from, or ../examples/install beside the tool's executable.\n"
    "The installation directory is $KELTO_EDIR or $CORVANE_EDIR (not with --root),\n"
    "else the first directory of the root that holds get/.  The file named by\n"
    "$KELTO_ENV_FILE and then the installation's env_file are applied first.\n";

static std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr ? v : "";
}

static std::string bundled_root()
{
#ifdef TUL_EXAMPLE_INSTALL
    if (fs::is_directory(TUL_EXAMPLE_INSTALL))
        return TUL_EXAMPLE_INSTALL;
#endif
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path p = exe.parent_path().parent_path() / "examples" / "install";
        if (fs::is_directory(p, ec))
            return p.string();
    }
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
    if (names.empty())
        return "";
    std::sort(names.begin(), names.end());
    return root + "/" + names.front();
}

bool tul_take_root_option(int argc, char **argv, int *i, std::string *root, bool *bad)
{
    const char *a = argv[*i];
    if (std::strncmp(a, "--root=", 7) == 0) {
        *root = a + 7;
        return true;
    }
    if (std::strcmp(a, "--root") != 0)
        return false;
    if (*i + 1 >= argc) {
        *bad = true;
        return true;
    }
    *root = argv[++*i];
    return true;
}

bool tul_use_installation(const char *cmd, const std::string &root_option)
{
    std::string root = root_option;
    std::string edir;
    if (root.empty()) {
        root = env("KELTO_DIR");
        if (root.empty())
            root = env("CORVANE_DIR");
        edir = env("KELTO_EDIR");
        if (edir.empty())
            edir = env("CORVANE_EDIR");
    }
    if (root.empty())
        root = bundled_root();
    if (root.empty()) {
        std::fprintf(stderr, "tul %s: no installation: give --root DIR or set KELTO_DIR\n", cmd);
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "tul %s: %s is not a directory\n", cmd, root.c_str());
        return false;
    }
    root = fs::absolute(root, ec).lexically_normal().string();
    if (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (edir.empty())
        edir = find_release(root);

    tul__unix_putenv("KELTO_DIR", root.c_str());
    if (!edir.empty())
        tul__unix_putenv("KELTO_EDIR", edir.c_str());

    // The user's file first, then the installation's, as the start-up does.
    std::string user_file = env("KELTO_ENV_FILE");
    if (!user_file.empty() && tul__kelto_init_env_vars() != 0)
        return false;
    if (!edir.empty()) {
        std::string own = edir + "/env_file";
        tul__unix_putenv("KELTO_ENV_FILE", own.c_str());
        int status = tul__kelto_init_env_vars();
        tul__unix_putenv("KELTO_ENV_FILE", user_file.empty() ? nullptr : user_file.c_str());
        if (status != 0) {
            std::fprintf(stderr, "tul %s: %s could not be applied (status %d)\n", cmd, own.c_str(), status);
            return false;
        }
    }
    return true;
}
