// Scripts, editors and the service host.  The installation's shell is a small sh script
// in a temporary installation that records the arguments it was started with and then
// does what tcsh would with them; editors are such recording scripts too, so no real
// editor or service manager is ever reached.
#include "tul_com_script.h"
#include "tul_com_script_int.h"
#include "tul_cfg.h"
#include "tul_log.h"
#include "tul_status.h"
#include "tul_fault.h"
#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include "tul_test_valgrind.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tul_test::Fx;
using tul_test::LogRecord;
using tul_test::TempDir;
using tul_test::internal_entry;
using tul_test::read_file;
using tul_test::write_file;

namespace {

const char *const src = "code/tul/tul_com";

bool write_script(const std::string &path, const std::string &body)
{
    if (!write_file(path, "#!/bin/sh\n" + body))
        return false;
    return chmod(path.c_str(), 0755) == 0;
}

// Each argument of one start as "[arg]", the starts one line each.
const char *const record_args = "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$0.args\"; done; echo >> \"$0.args\"\n";

// An installation whose shell records its arguments into <shell>.args and then runs
// "-cf command" and "-f script args..." with sh.
struct Inst {
    TempDir root;
    std::string shell = root.path() + "/nv/bin/tcsh";

    explicit Inst(bool with_shell = true)
    {
        std::filesystem::create_directories(root.path() + "/nv/bin");
        setenv("KELTO_EDIR", root.path().c_str(), 1);
        if (with_shell)
            EXPECT_TRUE(write_script(shell, std::string(record_args) +
                                                "if [ \"$1\" = -cf ]; then exec /bin/sh -c \"$2\"; fi\n"
                                                "shift; exec /bin/sh \"$@\"\n"));
    }
    std::string starts() const { return read_file(shell + ".args"); }
    std::string file(const std::string &name) const { return root.file(name); }
};

} // namespace

// ==== Shell commands ==================================================================

TEST(ComSystem, CommandReachesTheShellAsOneArgument)
{
    Inst inst;
    struct Case {
        const char *command;
        const char *shell_args;
    };
    const Case cases[] = {
        // leading blanks go, back slashes turn into slashes
        {"  dir E:\\x", "[-cf][dir E:/x]\n"},
        {"\tls", "[-cf][ls]\n"},
        // the text is shell syntax: quotes and ";" reach the shell untouched
        {"echo 'a  b'; true", "[-cf][echo 'a  b'; true]\n"},
        {"", "[-cf][]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(inst.shell + ".args");
        EXPECT_EQ(tul__com_system(c.command), 0);
        EXPECT_EQ(inst.starts(), c.shell_args);
    }
}

TEST(ComSystem, WaitsForTheShellAndIgnoresItsExitCode)
{
    Inst inst;
    LogRecord log;
    std::string out = inst.file("out");
    // The call returns only once the command has run: its file is complete.
    EXPECT_EQ(tul__com_system(("sleep 0.2; echo done > '" + out + "'").c_str()), 0);
    EXPECT_EQ(read_file(out), "done\n");
    EXPECT_EQ(tul__com_system("exit 3"), 0);
    EXPECT_EQ(tul__com_system("kill -9 $$"), 0);
    EXPECT_TRUE(log.entries().empty());
}

TEST(ComSystem, GuardsAndTheEnabledFlag)
{
    Inst inst;
    LogRecord log;
    EXPECT_EQ(tul__com_system((const char *)1000), TUL_COM_FAIL);
    EXPECT_EQ(tul__com_run_script((const char *)1000), TUL_COM_FAIL);
    EXPECT_EQ(inst.starts(), "");
    EXPECT_EQ(log.entries(), (std::vector<std::string>{internal_entry("((ullong)(command) > 1000)", src),
                                                       internal_entry("((ullong)(command) > 1000)", src)}));

    // A cleared flag is reported, but the command runs all the same.
    log.clear();
    EXPECT_EQ(tul__com_system_disable(), 0);
    EXPECT_EQ(tul__com_system("true"), 0);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{internal_entry("tul_com_system_enabled", src)}));
    EXPECT_EQ(inst.starts(), "[-cf][true]\n");
    log.clear();
    EXPECT_EQ(tul__com_system_enable(), 0);
    EXPECT_EQ(tul__com_system("true"), 0);
    EXPECT_TRUE(log.entries().empty());
}

TEST(ComSystem, MissingShellIsReturned)
{
    Inst inst(false);
    LogRecord log;
    EXPECT_EQ(tul__com_system("true"), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__com_run_script(inst.file("s.csh").c_str()), TUL_UNIX_FAIL);
    std::string missing = "5||" + inst.shell + " does not exist";
    EXPECT_EQ(log.entries_from(2), (std::vector<std::string>{missing, missing}));
}

// ==== Scripts ========================================================================

TEST(ComScript, ScriptPathIsOneArgument)
{
    Inst inst;
    // A blank, a ";" and a quote in the path name a file; they do not change the command.
    std::string dir = inst.file("my dir;x'");
    std::filesystem::create_directories(dir);
    std::string script = dir + "/run.csh";
    ASSERT_TRUE(write_file(script, "echo ran \"$#\" > \"$(dirname \"$0\")/out\"\n"));
    EXPECT_EQ(tul__com_run_script(script.c_str()), 0);
    EXPECT_EQ(inst.starts(), "[-f][" + script + "]\n");
    EXPECT_EQ(read_file(dir + "/out"), "ran 0\n");
}

TEST(ComScript, ArgumentsAndExitCode)
{
    Inst inst;
    std::string script = inst.file("s.csh");
    ASSERT_TRUE(write_file(script, "printf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"; exit 4\n"));
    const char *args[] = {"a b", "-x", "$HOME;rm", nullptr};
    int code = -1;
    EXPECT_EQ(tul_com_run_script_args(script.c_str(), args, &code), 0);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(read_file(inst.file("out")), "a b|-x|$HOME;rm|");
    EXPECT_EQ(inst.starts(), "[-f][" + script + "][a b][-x][$HOME;rm]\n");
    // The plain runner reports success whatever the script's exit code.
    EXPECT_EQ(tul__com_run_script(script.c_str()), 0);
}


// ==== Editors ========================================================================

namespace {

// The configuration with layer files in dir and "kiv_editor_text" registered with the
// command as its default.
bool register_editor(const std::string &dir, const std::string &command)
{
    if (tul__cfg_init((dir + "/s").c_str(), (dir + "/h").c_str(), nullptr, (dir + "/u").c_str(), nullptr,
                      nullptr) != 0)
        return false;
    tul_cfg_prm p{};
    p.type = TUL_CFG_TEXT;
    p.name = "kiv_editor_text";
    p.loc_mask = TUL_CFG_USER;
    p.max_len = 1000;
    p.def_val = command.c_str();  // the module keeps its own copy
    p.spare = -1;
    return tul__cfg_add_prms(&p, 1) == 0;
}

// A registered "kiv_editor_text" naming a recording editor in a directory with a blank,
// with a switch of its own.
struct Editor {
    Inst inst;
    std::string dir = inst.file("my tools");
    std::string program = dir + "/ed";
    std::string command;

    explicit Editor(const std::string &body = "", const char *cmd = nullptr)
    {
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(write_script(program, body + record_args));
        command = cmd != nullptr ? cmd : "\"" + program + "\" -n";
        EXPECT_TRUE(register_editor(inst.root.path(), command));
    }
    ~Editor() { tul__cfg_free(); }
    std::string starts() const { return read_file(program + ".args"); }
};

using editor_fn = int (*)(const char *, const char *, tul_byte);

} // namespace

TEST(ComEditor, PathIsOneArgumentInBothForms)
{
    Editor ed;
    LogRecord log;
    struct Case {
        const char *path;
        const char *word;  // what the editor receives after its own "-n"
    };
    const Case cases[] = {
        {"a b.txt", "a b.txt"},
        {"E:\\d\\it's.txt", "E:/d/it's.txt"},
        {"x; rm y", "x; rm y"},
        {"$(touch pwned) `id` *", "$(touch pwned) `id` *"},
        {"-rf", "./-rf"},          // never an option of the editor
        {"\"q\"", "\"q\""},
        {"", ""},
    };
    for (editor_fn fn : {tul__com_sys_editor, tul__com_sys_editor_expand}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.path);
            std::filesystem::remove(ed.program + ".args");
            EXPECT_EQ(fn(c.path, nullptr, 0), 0);
            EXPECT_EQ(ed.starts(), std::string("[-n][") + c.word + "]\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_TRUE(log.entries().empty());
}

TEST(ComEditor, BackgroundDoesNotWait)
{
    // The editor waits for a file that the test makes only after the call returned.
    Editor ed("while [ ! -f \"$(dirname \"$0\")/go\" ]; do sleep 0.02; done\n");
    EXPECT_EQ(tul__com_sys_editor("a b.txt", nullptr, 1), 0);
    EXPECT_EQ(ed.starts(), "");
    ASSERT_TRUE(write_file(ed.dir + "/go", ""));
    for (int i = 0; i < 500 && ed.starts().empty(); i++)
        usleep(10000);
    EXPECT_EQ(ed.starts(), "[-n][a b.txt]\n");
}

TEST(ComEditor, WithoutAnEditor)
{
    Inst inst;
    LogRecord log;
    // Not registered: nothing is started.
    EXPECT_EQ(tul__com_sys_editor("f.txt", nullptr, 0), TUL_COM_FAIL);
    EXPECT_EQ(tul__com_sys_editor_expand("f.txt", nullptr, 0), TUL_COM_FAIL);
    EXPECT_EQ(tul__com_sys_editor((const char *)1000, nullptr, 0), TUL_COM_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{"is_text", "is_text", "((ullong)(path) > 1000)"}));
    log.clear();
    {
        // Registered but blank: the path must not become the program.
        Editor ed("", "   ");
        EXPECT_EQ(tul__com_sys_editor("f.txt", nullptr, 0), TUL_COM_FAIL);
        EXPECT_EQ(log.conditions(src), (std::vector<std::string>{"n > 0"}));
    }
}

// ==== Spreadsheet ====================================================================

namespace {

std::string lookup_answer;
int lookup_status = 0;
std::string lookup_ext;

int fake_lookup(const char *ext, char *out)
{
    lookup_ext = ext;
    snprintf(out, 512, "%s", lookup_answer.c_str());
    return lookup_status;
}

} // namespace

TEST(ComExcel, RegisteredCommandIsTrimmedAndLogged)
{
    Editor ed;
    LogRecord log;
    struct Case {
        std::string answer;
        const char *path;
        tul_byte background;
        std::string logged;  // after "command: "
        std::string starts;  // what the program received
    };
    const std::string p = ed.program;
    const Case cases[] = {
        // the switch goes, the quotes around the program become single quotes
        {"\"" + p + "\" /e \"%1\"", "a b.xls", 0, "'" + p + "'  a\\ b.xls  ", "[a b.xls]\n"},
        {"\"" + p + "\" /e \"%1\"", "it's.xls", 1, "'" + p + "'  it\\'s.xls &", "[it's.xls]\n"},
        // a back slash of the path is escaped in the text and reaches the program as it is
        {"\"" + p + "\" /e", "d\\ e.xls", 0, "'" + p + "'  d\\\\\\ e.xls  ", "[d\\ e.xls]\n"},
        // no switch: the last two quotes are those of "%1", which stays an argument
        {"\"" + p + "\" \"%1\"", "x.xls", 0, "\"" + p + "\" '%1' x.xls  ", "[%1][x.xls]\n"},
        // the program path's back slashes turn into slashes
        {"\"" + std::string(ed.dir) + "\\ed\" /dde", "-x.xls", 0, "'" + p + "'  -x.xls  ", "[./-x.xls]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        std::filesystem::remove(ed.program + ".args");
        log.clear();
        lookup_answer = c.answer;
        std::string path = c.path;
        EXPECT_EQ(tul__com_sys_editor_excel(path.data(), nullptr, c.background, fake_lookup), 0);
        EXPECT_EQ(lookup_ext, "xls");
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"3||command: " + c.logged + "\n"}));
        for (int i = 0; i < 500 && c.background && ed.starts().empty(); i++)
            usleep(10000);
        EXPECT_EQ(ed.starts(), c.starts);
    }
}

TEST(ComExcel, FailedLookupAndCutPath)
{
    Editor ed;
    LogRecord log;
    lookup_status = TUL_WINDOWS_BASE + 2;
    char path[] = "a.xls";
    EXPECT_EQ(tul__com_sys_editor_excel(path, nullptr, 0, fake_lookup), TUL_COM_FAIL);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{internal_entry("status == 0", src)}));
    EXPECT_EQ(ed.starts(), "");

    lookup_status = 0;
    lookup_answer = "\"" + ed.program + "\"";
    std::string longer(TUL_COM_EXCEL_PATH_MAX + 5, 'p');
    EXPECT_EQ(tul__com_sys_editor_excel(longer.data(), nullptr, 0, fake_lookup), 0);
    EXPECT_EQ(strlen(longer.c_str()), (size_t)TUL_COM_EXCEL_PATH_MAX);
    EXPECT_EQ(ed.starts(), "[" + std::string(TUL_COM_EXCEL_PATH_MAX, 'p') + "]\n");

    log.clear();
    EXPECT_EQ(tul__com_sys_editor_excel(path, nullptr, 0, nullptr), TUL_COM_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{"((ullong)(path) > 1000) && ((ullong)(lookup) > 1000)"}));
}

// Valgrind runs the child of posix_spawn as a plain fork, so a program that cannot be
// started shows there as a child exiting 127, not as a failed start.
TEST(ComStart, ProgramsThatCannotStart)
{
    TUL_SKIP_START_FAILURES_UNDER_VALGRIND();
    const std::string cannot_start = std::string("5|INTERNAL|System CreateProcess call error : ");
    {
        // A shell that is there but not executable.
        Inst inst(false);
        ASSERT_TRUE(write_file(inst.shell, "#!/bin/sh\n"));
        LogRecord log;
        EXPECT_EQ(tul__com_system("true"), TUL_COM_FAIL);
        EXPECT_EQ(log.entries_from(2), (std::vector<std::string>{cannot_start + strerror(EACCES) + " at " + src + " N"}));
    }
    {
        // A registered spreadsheet program that is not there, after its entry.
        Editor ed;
        LogRecord log;
        lookup_status = 0;
        lookup_answer = "\"C:\\Office\\EXCEL.EXE\" /e \"%1\"";
        char path[] = "a.xls";
        EXPECT_EQ(tul__com_sys_editor_excel(path, nullptr, 0, fake_lookup), TUL_COM_FAIL);
        EXPECT_EQ(log.entries_from(2),
                  (std::vector<std::string>{"3||command: 'C:/Office/EXCEL.EXE'  a.xls  \n",
                                            cannot_start + strerror(ENOENT) + " at " + src + " N"}));
    }
}

// ==== Service host ===================================================================

namespace {

struct ChildResult {
    int exit_code = -1;
    std::string out, log;
};

// Runs the host with the vector in a child process whose standard output and log
// are kept; the child ends with 99 when the call returned.
ChildResult run_host(std::vector<std::string> args, const char *name = nullptr)
{
    TempDir dir;
    std::string out = dir.file("out"), logp = dir.file("log");
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        FILE *f = freopen(out.c_str(), "w", stdout);
        (void)f;
        tul__log_open(logp.c_str(), "test", 0, "tester");
        tul__log_disable_stdout();
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        tul__com_make_daemon((int)args.size(), argv.data(), name, 0);
        fflush(stdout);
        _exit(99);
    }
    ChildResult r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(out);
    r.log = tul_test::strip_headers(read_file(logp));
    return r;
}

} // namespace

TEST(ComDaemon, DebugOptionIsTakenOut)
{
    LogRecord log;
    for (const char *opt : {"/DEBUG", "-debug", "-Debug"}) {
        SCOPED_TRACE(opt);
        log.clear();
        std::string a0 = "srv", a1 = opt, a2 = "x";
        char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        EXPECT_EQ(tul__com_make_daemon(3, argv, nullptr, 0), 0);
        EXPECT_STREQ(argv[0], "srv");
        EXPECT_STREQ(argv[1], "x");
        EXPECT_EQ(argv[2], nullptr);
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"2||Running as an exe.\n"}));
    }
}

TEST(ComDaemon, OptionsThatEndTheProcess)
{
    struct Case {
        std::vector<std::string> args;
        const char *name;
        std::string out, log;
    };
    const std::string usage = "%1 -install          to install the service\n"
                              "%1 -remove           to remove the service\n"
                              "%1 -debug <params>   to run as a console app for debugging\n";
    auto with = [&](const std::string &n) {
        std::string u = usage;
        for (size_t at; (at = u.find("%1")) != std::string::npos;)
            u.replace(at, 2, n);
        return u;
    };
    const std::string na = "The service manager is not available on this system. (0x78)";
    const Case cases[] = {
        {{"srv", "-?"}, nullptr, with("srv"), ""},
        {{"srv", "/?"}, "named", with("named"), ""},
        {{"srv", "-install"}, nullptr, "", "OpenSCManager failed - " + na + "\n"},
        {{"srv", "/REMOVE", "x"}, nullptr, "", "OpenSCManager failed - " + na + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        ChildResult r = run_host(c.args, c.name);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.log, c.log);
    }
}

TEST(ComDaemon, Guards)
{
    LogRecord log;
    EXPECT_EQ(tul__com_make_daemon(0, nullptr, nullptr, 0), TUL_COM_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{"argc >= 1 && ((ullong)(argv) > 1000)"}));
}

TEST(ComDaemonThread, WithoutAManagerItRunsAsAConsoleProgram)
{
    LogRecord log;
    // Neither a plain start nor an option the host does not know is taken by a
    // service manager here: the dispatcher thread falls back to console mode.
    for (const char *opt : {"", "-other"}) {
        SCOPED_TRACE(opt);
        log.clear();
        std::string a0 = "srv", a1 = opt;
        char *argv[] = {a0.data(), a1.data(), nullptr};
        EXPECT_EQ(tul__com_make_daemon(opt[0] ? 2 : 1, argv, nullptr, 1), 0);
        EXPECT_STREQ(argv[1], opt);
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"2||Running as an exe.\n"}));
    }
}

TEST(ComDaemonThread, ConsoleBreaksAreLoggedNotObeyed)
{
    // The handler logs on a thread of its own: the entries are read from the log file.
    tul_test::LogFile log;
    tul__log_disable_stdout();
    std::string a0 = "srv";
    char *argv[] = {a0.data(), nullptr};
    ASSERT_EQ(tul__com_make_daemon(1, argv, "named", 0), 0);
    auto stops = [&] {
        std::string text = tul_test::strip_headers(log.text());
        size_t n = 0;
        for (size_t at = 0; (at = text.find("Stopping Kelto named Server.\n", at)) != std::string::npos; at++)
            n++;
        return n;
    };
    size_t want = 0;
    for (int sig : {SIGINT, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(sig);
        raise(sig);
        want++;
        for (int i = 0; i < 500 && stops() < want; i++)
            usleep(10000);
        EXPECT_EQ(stops(), want);
    }
    EXPECT_NE(tul_test::strip_headers(log.text()).find("Running as an exe.\n"), std::string::npos);
}

// ==== Fault injection ================================================================

namespace {

void inst_in_dir(Fx &c)
{
    std::filesystem::create_directories(c.dir + "/nv/bin");
    setenv("KELTO_EDIR", c.dir.c_str(), 1);
    write_script(c.dir + "/nv/bin/tcsh", "if [ \"$1\" = -cf ]; then exec /bin/sh -c \"$2\"; fi\nshift; exec /bin/sh \"$@\"\n");
}

// The recording editor "<dir>/ed" registered with a switch, and an answer for the lookup.
void editor_in_dir(Fx &c)
{
    inst_in_dir(c);
    write_script(c.dir + "/ed", record_args);
    ASSERT_TRUE(register_editor(c.dir, "\"" + c.dir + "/ed\" -n"));
    lookup_answer = "\"" + c.dir + "/ed\" /e \"%1\"";
    lookup_status = 0;
}

void editor_gone(Fx &) { tul__cfg_free(); }

// Whether the recording editor ran once with exactly these arguments.
bool editor_got(Fx &c, const std::string &args)
{
    std::string got = read_file(c.dir + "/ed.args");
    unlink((c.dir + "/ed.args").c_str());
    return got == args + "\n";
}

} // namespace

TUL_OOM_OPS(com_script,
    {"sys_editor", editor_in_dir,
     [](Fx &c) { return TUL_WHOLE(tul__com_sys_editor("a b", nullptr, 0), editor_got(c, "[-n][a b]")); },
     editor_gone},
    {"sys_editor_expand", editor_in_dir,
     [](Fx &c) { return TUL_WHOLE(tul__com_sys_editor_expand("-a b", nullptr, 0), editor_got(c, "[-n][./-a b]")); },
     editor_gone},
    {"sys_editor_excel", editor_in_dir,
     [](Fx &c) {
         char path[] = "a b.xls";
         return TUL_WHOLE(tul__com_sys_editor_excel(path, nullptr, 0, fake_lookup), editor_got(c, "[a b.xls]"));
     },
     editor_gone},
    {"system", inst_in_dir,
     [](Fx &c) {
         std::string out = c.dir + "/out";
         unlink(out.c_str());
         return TUL_WHOLE(tul__com_system(("echo x > " + out).c_str()), read_file(out) == "x\n");
     },
     nullptr},
    {"run_script", inst_in_dir,
     [](Fx &c) {
         std::string script = c.dir + "/s.csh", out = c.dir + "/out";
         unlink(out.c_str());
         write_file(script, "echo y > " + out + "\n");
         return TUL_WHOLE(tul__com_run_script(script.c_str()), read_file(out) == "y\n");
     },
     nullptr},
);
