// Subcommands of the tul tool register themselves here, one file each (cmd_<name>.cpp).
#pragma once

struct TulCommand {
    const char *name;    // the word after "tul"
    const char *summary; // one line for "tul --help"
    int (*run)(int argc, char **argv); // argv[0] is the subcommand's name; returns the exit status
};

// Exit statuses: 0 success, 1 failure, 2 usage.
enum { TUL_EXIT_OK = 0, TUL_EXIT_FAIL = 1, TUL_EXIT_USAGE = 2 };

void tul_register_command(const TulCommand &cmd);

struct TulCommandRegistrar {
    explicit TulCommandRegistrar(const TulCommand &cmd) { tul_register_command(cmd); }
};

#define TUL_COMMAND(id, name, summary, fn) \
    static TulCommandRegistrar tul_cmd_reg_##id(TulCommand{name, summary, fn})

// True when argv holds -h or --help.
bool tul_wants_help(int argc, char **argv);
