// tul env: the installation layout.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_kelto.h"
#include "tul_str.h"

#include <cstdio>
#include <string>

static void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: tul env [--root DIR]\n\n"
                 "Prints the installation layout, one \"key value\" line each: root,\n"
                 "installation, shared (the installation's all/), system, host, user,\n"
                 "dc-dir (design centres), dc-list, temporary, share and current-dc (the\n"
                 "design centre kept in the user's recent_dc file).\n"
                 "As on the library's first use, the system and user directories are\n"
                 "created when they are missing.\n\n%s",
                 tul_install_help);
}

static void row(const char *key, const std::string &value) { std::printf("%-13s %s\n", key, value.c_str()); }

static std::string level_dir(int level)
{
    char path[TUL_KELTO_PATH_SIZE] = "";
    tul__kelto_get_dir(level, nullptr, path, sizeof(path), nullptr);
    return path;
}

static int run_env(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage(stdout);
        return TUL_EXIT_OK;
    }
    std::string root;
    for (int i = 1; i < argc; i++) {
        bool bad = false;
        if (tul_take_root_option(argc, argv, &i, &root, &bad) && !bad)
            continue;
        std::fprintf(stderr, "tul env: %s '%s'\n", bad ? "missing value for" : "unknown argument", argv[i]);
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    if (!tul_use_installation("env", root))
        return TUL_EXIT_FAIL;

    row("root", tul__kelto_get_root(nullptr));
    row("installation", tul__kelto_get_epath());
    row("shared", level_dir(TUL_LEVEL_KELTO));
    row("system", tul__kelto_get_sys());
    row("host", level_dir(TUL_LEVEL_HOST));
    row("user", tul__kelto_get_user_dir());
    char dc_dir[TUL_KELTO_PATH_SIZE] = "";
    tul__kelto_get_dc_dir(dc_dir);
    row("dc-dir", dc_dir);
    char **list = nullptr;
    int num = 0;
    std::string names;
    if (tul__kelto_get_dc_list(&list, &num) == 0) {
        for (int i = 0; i < num; i++)
            names += (i > 0 ? " " : "") + std::string(list[i]);
        tul__str_list_text_free(list, num);
    }
    row("dc-list", names);
    row("temporary", tul__kelto_get_tmp());
    row("share", tul__kelto_get_share_dir());
    char dc[TUL_KELTO_NAME_SIZE] = "";
    tul__kelto_get_current_dc(dc);
    if (dc[0] == '\0')
        tul__kelto_get_last_current_dc(dc);
    row("current-dc", dc);
    return TUL_EXIT_OK;
}

TUL_COMMAND(env, "env", "print the installation layout", run_env);
