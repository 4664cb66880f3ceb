// Scripts, editors and the service host.  The installation's shell is a small sh script
// in a temporary installation that records the arguments it was started with and then
// does what tcsh would with them; editors are such recording scripts too, so no real
// editor or service manager is ever reached.
#include "tul_com_script.h"
#include "tul_com_script_int.h"
#include "tul_log.h"
#include "tul_status.h"
#include "tul_fault.h"
#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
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

TEST(ComSystem, ShellThatCannotStart)
{
    Inst inst(false);
    // Present but not executable: the start fails and says why.
    ASSERT_TRUE(write_file(inst.shell, "#!/bin/sh\n"));
    LogRecord log;
    EXPECT_EQ(tul__com_system("true"), TUL_COM_FAIL);
    EXPECT_EQ(log.entries_from(2),
              (std::vector<std::string>{std::string("5|INTERNAL|System CreateProcess call error : ") + strerror(EACCES) +
                                        " at " + src + " N"}));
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

// ==== Fault injection ================================================================

namespace {

void inst_in_dir(Fx &c)
{
    std::filesystem::create_directories(c.dir + "/nv/bin");
    setenv("KELTO_EDIR", c.dir.c_str(), 1);
    write_script(c.dir + "/nv/bin/tcsh", "if [ \"$1\" = -cf ]; then exec /bin/sh -c \"$2\"; fi\nshift; exec /bin/sh \"$@\"\n");
}

} // namespace

TUL_OOM_OPS(com_script,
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
