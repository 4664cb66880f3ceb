// Choosing the installation a subcommand works on (--root, the environment, or in
// the build tree the bundled example tree), applying its environment files, and
// keeping the tool's promise about what it creates and writes:
//
// - With --root DIR nothing outside DIR is created or changed.  The library makes
//   DIR/sys when it is missing, and the user directory when none exists, but the
//   tool asks for the user directory only when it exists or would be made inside
//   DIR; files in it (recent_dc) are written only when it lies inside DIR.
// - With the root from KELTO_DIR or CORVANE_DIR the tool acts as an application of
//   that installation does: it may make ROOT/sys and the user directory, and write
//   the user's recent_dc.
// - The bundled example tree is only read.
//
// A command says in its --help what it may create (tul_install_help covers the
// above).
#pragma once

#include <string>

// The installation paragraph of the --help texts.
extern const char *const tul_install_help;

struct TulInstall {
    std::string root;       // absolute, no trailing "/"
    std::string edir;       // the installation directory; "" when none was found
    bool root_given = false; // from --root
    bool bundled = false;    // the build tree's example tree
    std::string user_dir;    // the user directory the library chooses; "" without a home list
    bool user_exists = false;
    bool user_readable = false; // the library may be asked for it (creates nothing it must not)
    bool user_writable = false; // files in it may be written
};

// Chooses the installation: root_option (the value of --root; "" when none was
// given), else $KELTO_DIR, else $CORVANE_DIR, else in the build tree the bundled
// example tree.  Points the library at it and applies $KELTO_ENV_FILE and the
// installation's env_file.  Returns TUL_EXIT_OK, else the exit status after one
// message on stderr naming cmd: 2 when the root variable is empty or no
// installation is given at all, 1 when the root is not a directory or an
// environment file cannot be applied.
int tul_open_installation(const char *cmd, const std::string &root_option, TulInstall *inst);

// The user directory for display: the library's when it may be asked, else the
// path it would have.  Without a home list, notes the failure (once) and gives "".
std::string tul_user_dir(const char *cmd, const TulInstall &inst);

// mode without the user level when the user directory may not be asked for (a
// missing directory holds nothing).  Notes a missing home list as tul_user_dir does.
int tul_search_levels(const char *cmd, const TulInstall &inst, int mode);

// The design centre kept in the user's recent_dc file; "" when there is none or
// the user directory may not be asked for.
std::string tul_recent_dc(const TulInstall &inst);

// Older forms, kept for commands written against them.  tul_take_root_option
// takes "--root DIR" / "--root=DIR" at argv[*i] (a missing or empty value sets
// *bad); tul_use_installation is tul_open_installation without the details.
bool tul_take_root_option(int argc, char **argv, int *i, std::string *root, bool *bad);
bool tul_use_installation(const char *cmd, const std::string &root_option);
