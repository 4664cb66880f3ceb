// tul env: the installation layout.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_kelto.h"
#include "tul_str_list.h"

#include <cstdio>
#include <string>

// Prints one padded row per directory or name that the library reports. Options are parsed first,
// then the installation is opened, and only after that are the library's getters asked. Most rows
// come straight from those getters; system, user and the fallback for current-dc go through
// helpers that take the opened installation. Rows go out as they are obtained, so their order in
// the output is the order of the calls.
static void usage()
{
    std::printf("usage: tul env [--root DIR]\n\n"
                "Prints the installation layout, one \"key value\" line each: root,\n"
                "installation, shared (the installation's all/), system, host, user,\n"
                "dc-dir (design centres), dc-list, temporary, share and current-dc (the\n"
                "design centre kept in the user's recent_dc file).  Exit status 1 when a\n"
                "part of the layout cannot be had (no installation directory, no home\n"
                "directory); the other lines are still printed.\n\n"
                "Writes no file.  As on the library's first use, the system directory and\n"
                "the user directory may be created when missing, but not with --root (see\n"
                "below).\n\n%s",
                tul_install_help);
}

// Pads the key to 13 columns, one more than the longest key, "installation", so that all values
// start in column 15.
static void row(const char *key, const std::string &value) { std::printf("%-13s %s\n", key, value.c_str()); }

static std::string level_dir(int level)
{
    // The lookup's status is not looked at; starting from an empty string makes the row's value
    // empty when the lookup writes nothing.
    char path[TUL_KELTO_PATH_SIZE] = "";
    tul__kelto_get_dir(level, nullptr, path, sizeof(path), nullptr);
    return path;
}

static int run_env(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage();
        return TUL_EXIT_OK;
    }
    std::string root;
    TulArgs args("env", argc, argv);
    while (args.next()) {
        if (args.value("--root", &root))
            continue;
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    TulInstall inst;
    int status = tul_open_installation("env", root, &inst);
    if (status != TUL_EXIT_OK)
        return status;

    row("root", tul__kelto_get_root(nullptr));
    row("installation", tul__kelto_get_epath());
    row("shared", level_dir(TUL_LEVEL_KELTO));
    row("system", tul_sys_dir(inst));
    row("host", level_dir(TUL_LEVEL_HOST));
    row("user", tul_user_dir("env", inst));
    char dc_dir[TUL_KELTO_PATH_SIZE] = "";
    tul__kelto_get_dc_dir(dc_dir);
    row("dc-dir", dc_dir);
    char **list = nullptr;
    int num = 0;
    std::string names;
    // The list is read and released only on TUL_OK. Names are joined by single spaces, so "a" and
    // "b" give "a b", and an empty list gives an empty value.
    if (tul__kelto_get_dc_list(&list, &num) == TUL_OK) {
        for (int i = 0; i < num; i++)
            names += (i > 0 ? " " : "") + std::string(list[i]);
        tul__str_list_text_free(list, num);
    }
    row("dc-list", names);
    row("temporary", tul__kelto_get_tmp());
    row("share", tul__kelto_get_share_dir());
    char dc[TUL_KELTO_NAME_SIZE] = "";
    tul__kelto_get_current_dc(dc);
    // A design centre already current in the library wins; the recorded one is asked for only when
    // that name is empty.
    row("current-dc", dc[0] != '\0' ? std::string(dc) : tul_recent_dc(inst));
    return TUL_EXIT_OK;
}

TUL_COMMAND(env, "env", "print the installation layout", run_env);
