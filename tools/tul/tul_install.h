// Choosing the installation a subcommand works on (--root, the environment, or in
// the build tree the bundled example tree), applying its environment files, and
// keeping the tool's promise about what it creates and writes:
//
// - With --root DIR the tool creates nothing and changes nothing outside DIR.  On
//   first use the library makes a missing system directory (ROOT/sys) and a
//   missing user directory ($KELTO_HOME or $HOME, plus /.corvane): the tool then
//   does not ask the library for them, shows the path they would have, and
//   searches nothing there (a missing directory holds nothing).  recent_dc is
//   written (find --dc) only when the user directory lies inside DIR.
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
    std::string root;        // absolute, no trailing "/"
    std::string edir;        // the installation directory; "" when none was found
    bool root_given = false; // from --root
    bool bundled = false;    // the build tree's example tree
    bool may_create = false; // the library may make missing directories (root from the environment)
    std::string sys_dir;     // the system directory, as the library names it
    bool sys_exists = false;
    std::string user_dir;    // the user directory the library chooses; "" without a home list
    bool user_exists = false;
    bool user_readable = false; // the library may be asked for it (it exists, or may be made)
    bool user_writable = false; // files in the user directory may be written
};

// Chooses the installation: root_option (the value of --root; "" when none was
// given), else $KELTO_DIR, else $CORVANE_DIR, else in the build tree the bundled
// example tree.  Points the library at it and applies $KELTO_ENV_FILE and the
// installation's env_file.  Returns TUL_EXIT_OK, else the exit status after one
// message on stderr naming cmd: 2 when the root variable is empty or no
// installation is given at all, 1 when the root is not a directory or an
// environment file cannot be applied.
int tul_open_installation(const char *cmd, const std::string &root_option, TulInstall *inst);

// The system and user directories for display: the library's when it may be asked
// for them, else the path they would have.  Without a home list tul_user_dir notes
// the failure (once) and gives "".
std::string tul_sys_dir(const TulInstall &inst);
std::string tul_user_dir(const char *cmd, const TulInstall &inst);

// True when the lookup must not ask the library about the level bit (its
// directory is missing and may not be made): *dir is then the directory it would
// be ("" without a home list, noted as above).  Only the user and system levels
// are ever left out.
bool tul_level_left_out(const char *cmd, const TulInstall &inst, int bit, std::string *dir);

// The design centre kept in the user's recent_dc file; "" when there is none or
// the user directory may not be asked for.
std::string tul_recent_dc(const TulInstall &inst);

// Older forms, kept for commands written against them.  tul_take_root_option
// takes "--root DIR" / "--root=DIR" at argv[*i] (a missing or empty value sets
// *bad); tul_use_installation is tul_open_installation without the details.
bool tul_take_root_option(int argc, char **argv, int *i, std::string *root, bool *bad);
bool tul_use_installation(const char *cmd, const std::string &root_option);
