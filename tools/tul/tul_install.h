// Choosing the installation a subcommand works on (--root, the environment, or the
// bundled example tree) and applying its environment file.
#pragma once

#include <string>

// Where the default installation is looked for, for --help texts.
extern const char *const tul_install_help;

// Takes "--root DIR" or "--root=DIR" at argv[*i]; true when it was one (then *i has
// moved past it).  A missing value sets *bad.
bool tul_take_root_option(int argc, char **argv, int *i, std::string *root, bool *bad);

// Points the library at the installation and applies its environment file; false,
// with a message on stderr naming cmd, when the root is not a directory.
bool tul_use_installation(const char *cmd, const std::string &root_option);
