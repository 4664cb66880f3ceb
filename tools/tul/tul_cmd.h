// The pieces every subcommand of the tul tool shares.
//
// A subcommand is one file, tools/tul/cmd_<name>.cpp, that registers itself:
//
//     static int run_grep(int argc, char **argv)          // argv[0] is "grep"
//     {
//         if (tul_wants_help(argc, argv))
//             return tul_print_help(kGrepHelp);
//         std::string pattern, root;
//         bool nocase = false;
//         TulArgs args("grep", argc, argv);
//         while (args.next()) {
//             if (args.value("--root", &root) || args.flag("--nocase", &nocase))
//                 continue;
//             if (pattern.empty() && args.operand(&pattern))
//                 continue;
//             args.reject();
//         }
//         if (args.failed())
//             return TUL_EXIT_USAGE;
//         if (pattern.empty())
//             return tul_usage_error("grep", "missing PATTERN");
//         ...
//         return TUL_EXIT_OK;
//     }
//     TUL_COMMAND(grep, "grep", "search lines with a regular expression", run_grep);
//
// The rules the helpers keep, so that every command behaves alike:
// - Data goes to standard output, diagnostics to standard error, each one line
//   "tul CMD: text".  A usage error is one line naming the problem and ending in
//   "; try 'tul CMD --help'", never the whole help.  Exit status 0 success,
//   1 failure, 2 usage (TUL_EXIT_*).
// - Option errors use one wording: "unknown option '--x'", "unexpected argument 'x'",
//   "missing value for --x", "empty value for --x", "invalid value 'v' for --x";
//   for operands "missing NAME", "empty NAME".
//   Arguments quoted in messages are cut (tul_quote), so a huge argument gives a
//   short line.
// - main() checks that standard output could be written once the command returns
//   (a full disk, /dev/full): if not, "cannot write standard output" and exit 1.
// - main() takes over the library's log entries while a command runs: each goes to
//   standard error as "tul CMD: text" (message keys shown by their English text;
//   the status traceback lines are left out, the command says what failed).
//   An ERROR, INTERNAL or FATAL entry makes a command that returns 0 exit 1, as
//   does tul_note_failure; TulQuietLibrary silences the entries a command expects.
// - A command that needs an installation takes --root through TulArgs::value and
//   calls tul_open_installation (tul_install.h); that header also says what a
//   command may create and write.
#pragma once

#include <string>

#include "tul_status.h"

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

#if defined(__GNUC__)
#define TUL_CMD_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TUL_CMD_PRINTF(f, a)
#endif

// True when argv holds -h or --help before a "--".
bool tul_wants_help(int argc, char **argv);

// Writes a help text to standard output; returns TUL_EXIT_OK.
int tul_print_help(const char *text);

// "'arg'", cut to 60 characters with "..." when longer: for arguments in messages.
std::string tul_quote(const char *arg);

// "tul CMD: <problem>; try 'tul CMD --help'" on stderr; returns TUL_EXIT_USAGE.
int tul_usage_error(const char *cmd, const char *fmt, ...) TUL_CMD_PRINTF(2, 3);

// "tul CMD: <problem>" on stderr; returns TUL_EXIT_FAIL.  For a failure that ends
// the command.
int tul_fail(const char *cmd, const char *fmt, ...) TUL_CMD_PRINTF(2, 3);

// "tul CMD: <problem>" on stderr, and the command exits 1 even though it goes on
// and returns 0 (a layout row that could not be had, say).
void tul_note_failure(const char *cmd, const char *fmt, ...) TUL_CMD_PRINTF(2, 3);

// Library log entries of severity ERROR and above, and tul_note_failure calls, so far.
int tul_failures(void);

// While one lives, the library's log entries are neither shown nor counted: for
// calls whose failure the command expects and handles itself.
struct TulQuietLibrary {
    TulQuietLibrary();
    ~TulQuietLibrary();
    TulQuietLibrary(const TulQuietLibrary &) = delete;
    TulQuietLibrary &operator=(const TulQuietLibrary &) = delete;
};

// The command line of one subcommand, option by option:
//
//     TulArgs args("find", argc, argv);
//     while (args.next()) {
//         if (args.value("--levels", &levels) || args.flag("--all", &all)) continue;
//         if (args.operand(&name)) continue;
//         args.reject();
//     }
//     if (args.failed()) return TUL_EXIT_USAGE;
//
// Each matcher looks at the current argument and returns true when it took it.
// The first problem is reported as a usage error (see the wordings above) and ends
// the loop: next() then returns false and failed() is true.  "--" ends the options:
// every later argument is an operand, as is "-" (standard input).
class TulArgs {
public:
    TulArgs(const char *cmd, int argc, char **argv);

    // Moves to the next argument; false at the end or after a usage error.
    bool next();

    // "--name": sets *on.
    bool flag(const char *name, bool *on);

    // "--name VALUE" or "--name=VALUE" into *out.  A missing value is a usage
    // error; so is an empty one unless allow_empty.
    bool value(const char *name, std::string *out, bool allow_empty = false);

    // An argument that is not an option (or any argument after "--").
    bool operand(std::string *out);

    // The current argument is not wanted here: "unknown option '--x'" for an
    // option, "unexpected argument 'x'" otherwise.
    void reject();

    // Any other usage error about the arguments; ends the loop.
    void error(const char *fmt, ...) TUL_CMD_PRINTF(2, 3);

    bool failed() const { return failed_; }
    const char *current() const { return argv_[i_]; }

private:
    const char *cmd_;
    int argc_;
    char **argv_;
    int i_ = 0;
    bool options_done_ = false;
    bool took_ = true; // the current argument was taken (or we are before the first)
    bool failed_ = false;
};
