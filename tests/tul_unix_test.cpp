// Operating-system services: command lines and child processes, pipes, process
// queries, environment, paths, file status, directory reading, timers and names.
#include "tul_unix.h"
#include "tul_unix_int.h"
#include "tul_err.h"
#include "tul_err_int.h"
#include "tul_log.h"
#include "plat_proc.h"
#include "tul_test_util.h"
#include "tul_test_locale.h"
#include "tul_str.h"

#include <gtest/gtest.h>
#include "tul_test_valgrind.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::TempDir;
using tul_test::escape;
using tul_test::matches;
using tul_test::read_file;
using tul_test::strip_headers;
using tul_test::write_file;

namespace {

// The regex of an internal-failure report of this module.
std::string internal_re(const std::string &cond) { return "\\(" + escape(cond) + "\\) at code/tul/tul_unix \\d+\n"; }

// A log file with the echo on standard output switched off.
struct QuietLog : LogFile {
    // The base LogFile is set up before this body runs, so the log file stays in use and just the
    // echo goes. Tests that compare whole messages use bodies(), and those that look for a
    // severity word such as INTERNAL or ERROR use text(), because the stripped form lacks it.
    QuietLog() { tul__log_disable_stdout(); }
    std::string bodies() const { return strip_headers(text()); }
};

// Turns the splitter's result into a vector that a test can compare in one step. The size passed
// is the line's length plus one and not sizeof(buf), so a line given here must stay under 256
// characters and split into at most 31 words.
std::vector<std::string> split(const char *line)
{
    char buf[256];
    char *words[32];
    // Offering exactly strlen(line) + 1 bytes also checks that the words with their terminators
    // fit in the space of the text itself: "a b" takes four bytes, as does the split form of a,
    // NUL, b, NUL.
    int n = plat_split_command_line(line, buf, strlen(line) + 1, words, 32);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.emplace_back(words[i]);
    // A refusal becomes a word of its own, so it can't pass for an empty line, which gives no
    // words. On success the slot after the last word must hold null, since the array is used as an
    // argument vector.
    if (n < 0)
        out.emplace_back("<refused>");
    else
        EXPECT_EQ(words[n], nullptr);
    return out;
}

// Everything a pipe child writes, once its input is closed, and its exit code.
std::string drain(tul_unix_pipe &p, int *code = nullptr)
{
    // Closing our write end first gives the child its end of input; a child that reads until then
    // would otherwise wait for us while we wait for its output. Takes over both streams and the
    // child: after this call the record must not be used again.
    fclose(p.fp_write);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p.fp_read)) > 0)
        out.append(buf, n);
    // Reading runs to the end before the wait below, because a child with more output than the
    // pipe holds would block on writing and not exit.
    fclose(p.fp_read);
    int st = 0;
    waitpid((pid_t)p.process, &st, 0);
    // A child ended by a signal has no exit code and is given as -1, which can't be mistaken for a
    // code between 0 and 255.
    if (code)
        *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

} // namespace

// ---- Command lines --------------------------------------------------------------------

TEST(UnixCommandLine, SplitsByWindowsRules)
{
    struct Case {
        const char *line;
        std::vector<std::string> words;
    };
    // Three back slashes before a quote combine both rules: the pair is halved to one and the
    // third makes the quote literal, so a\\\"b gives a\"b. With two, as in a\\"b c", one back
    // slash stays and the quote opens a group that keeps the blank, giving the single word a\b c.
    const Case cases[] = {
        {"a b\t\tc  ", {"a", "b", "c"}},
        {"\"C:/Program Files/x.exe\" y", {"C:/Program Files/x.exe", "y"}},
        {"csh -c \" ls -l\"", {"csh", "-c", " ls -l"}},
        {R"(a\"b)", {"a\"b"}},              // odd back slashes: a literal quote
        {R"(a\\"b c")", {"a\\b c"}},        // even: halved, the quote groups
        {R"(a\\\"b)", {"a\\\"b"}},
        {R"(C:\dir\ x\\)", {"C:\\dir\\", "x\\\\"}}, // back slashes before no quote stay
        {R"("" x)", {"", "x"}},             // an empty quoted word is a word
        {R"("a""b" c)", {"a\"b", "c"}},     // a doubled quote inside a group
        {"ab\"c d\"e f", {"abc de", "f"}},  // quotes group in the middle of a word
        {"   ", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.line), c.words) << c.line;

    char buf[4];
    char *words[2];
    EXPECT_EQ(plat_split_command_line("a b c", buf, sizeof(buf), words, 8), -1); // buffer too small
    // Two words need three slots, one of them for the closing null, and two slots are offered. The
    // 16 bytes are ample for "a b", so this refusal comes from the slot count and not from the
    // buffer size.
    char big[16];
    EXPECT_EQ(plat_split_command_line("a b", big, sizeof(big), words, 2), -1);   // no room for the null
}

// A command text runs without a shell: its words, split as above, are the vector.
TEST(UnixExecute, CommandTextBecomesTheVector)
{
    TempDir dir;
    std::string out = dir.file("argv");
    // After splitting, sh gets four further words: -c, the script, and then its $0, $1 and $2 are
    // "a b", c"d and 'e, because a single quote is an ordinary character to the splitter. The
    // redirection has to stand inside the script, as no shell reads the outer text. The bars in
    // the output show where each word ends.
    std::string cmd = "sh -c \"printf '%s|' \\\"$0\\\" \\\"$1\\\" \\\"$2\\\" > " + out + "\" \"a b\" c\\\"d 'e";
    EXPECT_EQ(tul__unix_execute(cmd.c_str(), -1, -1, nullptr, 1), 0);
    EXPECT_EQ(read_file(out), "a b|c\"d|'e|");
}

// With a list, element 1 stands alone and elements 2.. form one word behind blanks.
TEST(UnixExecute, ArgumentListWords)
{
    struct Case {
        std::vector<const char *> args;
        const char *expect;
    };
    // In the first case the shell receives " printf '[%s]' x y" as its script, so the blank in "x
    // y" separates two arguments and printf repeats its format: [x][y]. In the last case the
    // element carries its own double quotes, which the shell removes, keeping both blanks. Its
    // element 0 is "ignored", yet sh still runs, since the command text names the program.
    const Case cases[] = {
        {{"sh", "-c", "printf", "'[%s]'", "x y", nullptr}, "[x][y]"},
        {{"sh", "-c", "echo $0", nullptr}, "sh\n"}, // a single script word: " echo $0"
        {{"ignored", "-c", "printf", "%s", "\"a  b\"", nullptr}, "a  b"},
    };
    for (const Case &c : cases) {
        tul_unix_pipe p{};
        int ok = 0;
        ASSERT_EQ(tul__unix_run_as_pipe("sh", c.args.data(), &p, &ok), 0);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(drain(p), c.expect);
    }
}

TEST(UnixExecute, ExitCodesAndWaiting)
{
    QuietLog log;
    struct Case {
        const char *cmd;
        tul_byte wait;
        int execute, execute1;
    };
    // A waited child with exit code 3 is a plain failure to tul__unix_execute, while
    // tul__unix_execute1 hands back the 3. Without waiting, both give 0 as soon as the child has
    // started. In the last row $$ is the shell's own process number, so it kills itself and the
    // result follows the shell custom of 128 plus the signal: 128 + 9 = 137.
    const Case cases[] = {
        {"sh -c \"exit 3\"", 1, TUL_UNIX_FAIL, 3},
        {"sh -c \"exit 0\"", 1, 0, 0},
        {"sh -c \"exit 3\"", 0, 0, 0},
        {"sh -c \"kill -9 $$\"", 1, TUL_UNIX_FAIL, 128 + SIGKILL},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tul__unix_execute(c.cmd, -1, -1, nullptr, c.wait), c.execute) << c.cmd;
        EXPECT_EQ(tul__unix_execute1(c.cmd, -1, -1, nullptr, c.wait), c.execute1) << c.cmd;
    }
    // The variant for applications gives back the child's code as tul__unix_execute1 does, and 0
    // when it is told not to wait.
    EXPECT_EQ(tul__unix_execute_app("sh -c \"exit 7\"", 1), 7);
    EXPECT_EQ(tul__unix_execute_app("sh -c \"exit 7\"", 0), 0);
    // Exit codes are results: no report was written for any of them.
    EXPECT_EQ(log.bodies(), "");
}

TEST(UnixExecute, Refusals)
{
    QuietLog log;
    const char *one[] = {"sh", nullptr};
    const char *none[] = {nullptr};
    // The two descriptors must be both -1 or both given; one alone is refused in either position.
    // The next two calls fail on the argument list, which needs at least two elements before its
    // null, and the last one on the missing command.
    EXPECT_EQ(tul__unix_execute("sh -c true", 5, -1, nullptr, 1), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_execute("sh -c true", -1, 6, nullptr, 1), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_execute("sh", -1, -1, one, 1), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_execute1("sh", -1, -1, none, 1), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_execute(nullptr, -1, -1, nullptr, 1), TUL_UNIX_FAIL);
    // The report quotes the condition that failed, with its macros expanded, so a change to a
    // check in the module also changes the text expected here. The pointer test accepts addresses
    // above 1000, which rules out null and small integers passed as pointers. The pieces follow
    // the order of the calls above.
    EXPECT_TRUE(matches(log.bodies(), internal_re("fdin == -1 && fdout == -1") +
                                          internal_re("fdin == -1 && fdout == -1") +
                                          internal_re("num_args >= 2") + internal_re("num_args >= 2") +
                                          internal_re("((ullong)(command) > 1000)")))
        << log.bodies();
    // Both descriptors given: checked only, the child is not redirected.
    EXPECT_EQ(tul__unix_execute("sh -c \"exit 0\"", 5, 6, nullptr, 1), 0);
}


TEST(UnixExecute, StartFailures)
{
    TUL_SKIP_START_FAILURES_UNDER_VALGRIND();
    QuietLog log;
    EXPECT_EQ(tul__unix_execute("/no/such/program x", -1, -1, nullptr, 1), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_execute("", -1, -1, nullptr, 1), TUL_UNIX_FAIL);
    // A program that does not exist and an empty command text end in the same report, with the
    // system's text for a missing file, so a caller can't tell the two apart from the log.
    std::string start_fail = "System CreateProcess call error : No such file or directory at code/tul/tul_unix \\d+\n";
    EXPECT_TRUE(matches(log.bodies(), start_fail + start_fail)) << log.bodies();
}

namespace {
// True once this process has no children at all, running or zombie.  Each round starts
// and waits for one more child, which sweeps the released ones; WNOWAIT leaves any
// zombie in place, so only the library can have reaped it.
bool all_children_gone()
{
    // Up to 100 rounds with a pause of 50 ms give the released children at least five seconds to
    // exit before the answer is false.
    for (int round = 0; round < 100; round++) {
        if (tul__unix_execute("true", -1, -1, nullptr, 1) != 0)
            return false;
        // P_ALL covers the whole process, so a child left behind by any other code in it would
        // also keep this from succeeding.
        siginfo_t info;
        errno = 0;
        // With WNOHANG, waitid returns 0 while children exist but none has exited, so a zero
        // result does not mean that they are gone. ECHILD is the one answer that says no child is
        // left in any state.
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD)
            return true;
        // A child that is still running can't be swept, so the next round has to come a little
        // later.
        usleep(50 * 1000);
    }
    return false;
}
} // namespace

// Children nobody waits for do not stay zombies once the next child starts.
TEST(UnixExecute, ReleasedChildrenAreReaped)
{
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(tul__unix_execute("true", -1, -1, nullptr, 0), 0);
    EXPECT_TRUE(all_children_gone());
}

// Threads that release children and wait for others at the same time: each wait gets
// its own child's exit code (no sweep reaps a child someone waits for), and every
// released child is reaped in the end.
TEST(UnixExecute, ReleasingAndWaitingFromThreads)
{
    // The threads count their mismatches here, and the main thread checks the sum once after they
    // have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&wrong, t] {
            // Each thread uses its own code, 1 to 4, so a wait that picked up the child of another
            // thread shows as a wrong number. The thread number is captured by value because the
            // loop goes on changing t while the threads run.
            std::string cmd = "sh -c \"exit " + std::to_string(t + 1) + "\"";
            for (int i = 0; i < 10; i++) {
                // One child is released just before another is waited for, so across the four
                // threads 40 releases and 40 waits overlap. A sweep that reaped children without
                // regard to their waiters would take a code away here.
                if (tul__unix_execute("true", -1, -1, nullptr, 0) != 0)
                    wrong++;
                if (tul__unix_execute1(cmd.c_str(), -1, -1, nullptr, 1) != t + 1)
                    wrong++;
            }
        });
    // The joins must come before the check for leftover children, which can't hold while threads
    // still start new ones.
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(all_children_gone());
}

// ---- Pipes ----------------------------------------------------------------------------

TEST(UnixPipe, TalksToTheChildWithoutMovingOurStreams)
{
    // The capture begins before the child is started, so output that reached our own streams by
    // inheritance would be caught.
    Capture cap;
    // The child reads one line before it answers, which proves that our write end is its input.
    // Its "oops" goes to standard error and is expected in the same pipe, after the normal output.
    const char *args[] = {"sh", "-c", "read line; echo got $line; echo oops >&2; exit 4", nullptr};
    tul_unix_pipe p{};
    int ok = 0;
    ASSERT_EQ(tul__unix_run_as_pipe("sh", args, &p, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ((pid_t)p.pid, (pid_t)p.process);
    // The descriptor fields are the ones beneath the two streams and not duplicates. Closing a
    // stream therefore closes its descriptor too, and the number must not be closed a second time.
    EXPECT_EQ(fileno(p.fp_read), p.fd_read);
    EXPECT_EQ(fileno(p.fp_write), p.fd_write);
    // Our ends are not inherited by other children.
    EXPECT_TRUE(fcntl(p.fd_read, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(p.fd_write, F_GETFD) & FD_CLOEXEC);
    fputs("hello\n", p.fp_write);
    fflush(p.fp_write);
    int code = -1;
    EXPECT_EQ(drain(p, &code), "got hello\noops\n");
    EXPECT_EQ(code, 4);
    cap.stop();
    // The child's output went to the pipe only; our own stdout and stderr saw nothing.
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "");
}

TEST(UnixPipe, WithoutRecordAndRefusals)
{
    QuietLog log;
    const char *args[] = {"true", "x", nullptr};
    const char *short_args[] = {"true", nullptr};
    int ok = 0;
    // A null record is allowed: the child starts and the call succeeds, but ok stays 0 because
    // there is nothing through which to reach the pipe. A list is required in any case, and it
    // needs two elements, as the next two calls show.
    EXPECT_EQ(tul__unix_run_as_pipe("true", args, nullptr, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(tul__unix_run_as_pipe("true", nullptr, nullptr, &ok), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_run_as_pipe("true", short_args, nullptr, &ok), TUL_UNIX_FAIL);
    EXPECT_TRUE(matches(log.bodies(), internal_re("((ullong)(command) > 1000) && ((ullong)(args) > 1000)") +
                                          internal_re("num_args >= 2")))
        << log.bodies();
}

TEST(UnixPipe, StartFailure)
{
    TUL_SKIP_START_FAILURES_UNDER_VALGRIND();
    QuietLog log;
    const char *args[] = {"true", "x", nullptr};
    int ok = 0;
    // The failure is the same as for tul__unix_execute, down to the wording of the report. With a
    // null record there are no streams to close afterwards.
    EXPECT_EQ(tul__unix_run_as_pipe("/no/such/program", args, nullptr, &ok), TUL_UNIX_FAIL);
    EXPECT_TRUE(matches(log.bodies(), "System CreateProcess call error : No such file or directory at "
                                      "code/tul/tul_unix \\d+\n"))
        << log.bodies();
}

TEST(UnixExitProcess, EndsWithCodeZero)
{
    // EXPECT_EXIT runs the call in a child process, since the call doesn't return; the test
    // program itself goes on.
    EXPECT_EXIT(tul__unix_exit_process(), testing::ExitedWithCode(0), "");
}

// ---- Processes ------------------------------------------------------------------------

TEST(UnixProcess, Queries)
{
    QuietLog log;
    EXPECT_EQ(tul__unix_getpid(), (int)getpid());
    EXPECT_EQ(tul__unix_get_parent_pid(), (int)getppid());
    int ppid = 0;
    EXPECT_EQ(tul__unix_get_ppid_by_pid((int)getpid(), &ppid), 0);
    EXPECT_EQ(ppid, (int)getppid());
    // The output pointer is optional; with null the lookup still succeeds.
    EXPECT_EQ(tul__unix_get_ppid_by_pid((int)getpid(), nullptr), 0);

    char name[1025] = "";
    EXPECT_EQ(tul__unix_get_process_name_by_pid((int)getpid(), name), 0);
    // This expects the bare program name without its directory. Renaming the test binary breaks
    // this line and the prefix search below, which looks for the start of the same name.
    EXPECT_STREQ(name, "tul_unix_test");
    // With no buffer to fill, the call succeeds even for a process number that is not in use. The
    // same number with a buffer fails further down.
    EXPECT_EQ(tul__unix_get_process_name_by_pid(INT_MAX, nullptr), 0);

    // Prefixes compared without case; a name nobody runs.
    tul_byte running = 9;
    // The flag starts at 9, neither of its two results, so a call that succeeds without writing it
    // would be noticed.
    EXPECT_EQ(tul__unix_check_if_process_is_running("TUL_UNIX_T", &running), 0);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(tul__unix_check_if_process_is_running("no_such_program_zq", &running), 0);
    EXPECT_EQ(running, 0);

    EXPECT_EQ(log.bodies(), "");
    // INT_MAX lies above the highest process number that Linux hands out, so these lookups can't
    // hit a real process. They come after the check that the log is empty, which leaves their
    // reports alone in it.
    EXPECT_EQ(tul__unix_get_ppid_by_pid(INT_MAX, &ppid), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_get_process_name_by_pid(INT_MAX, name), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_check_if_process_is_running(nullptr, &running), TUL_UNIX_FAIL);
    EXPECT_TRUE(matches(log.bodies(), "System process query call error : No such file or directory at code/tul/tul_unix \\d+\n"
                                      "System process image name call error : No such file or directory at code/tul/tul_unix \\d+\n" +
                                          internal_re("((ullong)(name) > 1000)")))
        << log.bodies();
}

TEST(UnixProcess, Kill)
{
    QuietLog log;
    // Thirty seconds is long enough for the child to be still running when it is killed. The 30 is
    // element 1 of the list and so reaches sleep as a word of its own.
    const char *args[] = {"sleep", "30", nullptr};
    tul_unix_pipe p{};
    int ok = 0;
    ASSERT_EQ(tul__unix_run_as_pipe("sleep", args, &p, &ok), 0);
    EXPECT_EQ(tul__unix_kill((int)p.pid), 0);
    int st = 0;
    // The child must be reaped before the second kill. A zombie still has its process number, and
    // a signal sent to it succeeds, so without this wait the expected failure would not come.
    ASSERT_EQ(waitpid((pid_t)p.process, &st, 0), (pid_t)p.pid);
    EXPECT_TRUE(WIFSIGNALED(st));
    fclose(p.fp_read);
    fclose(p.fp_write);
    EXPECT_EQ(tul__unix_kill((int)p.pid), TUL_UNIX_FAIL); // gone now
    // To the system call, process number 0 means the caller's whole group, the test included. The
    // refusal is reported with the same text as a process that is gone, hence two equal lines in
    // the log.
    EXPECT_EQ(tul__unix_kill(0), TUL_UNIX_FAIL);          // never a process group
    EXPECT_TRUE(matches(log.bodies(), "(System kill call error : No such process at code/tul/tul_unix \\d+\n){2}"))
        << log.bodies();
}

// ---- Environment ----------------------------------------------------------------------

TEST(UnixEnv, SetRemoveAndEmptyValues)
{
    QuietLog log;
    char value[8] = "one";
    // The array is changed after the call on purpose: an environment that kept the caller's
    // pointer would now read "two".
    ASSERT_EQ(tul__unix_putenv("TUL_X", value), 0);
    strcpy(value, "two"); // the environment keeps its own copy
    EXPECT_STREQ(tul__unix_getenv("TUL_X"), "one");
    EXPECT_STREQ(getenv("TUL_X"), "one");

    EXPECT_EQ(tul__unix_putenv("TUL_X", ""), 0); // an empty value removes the variable
    EXPECT_EQ(getenv("TUL_X"), nullptr);
    EXPECT_EQ(tul__unix_putenv("TUL_X", "v"), 0);
    EXPECT_EQ(tul__unix_putenv("TUL_X", nullptr), 0);
    EXPECT_EQ(getenv("TUL_X"), nullptr);

    // The variable is set through the C library because tul__unix_putenv can't create an empty
    // one. The lookup treats it as unset, so callers get either null or a text with at least one
    // character.
    setenv("TUL_E", "", 1);
    EXPECT_EQ(tul__unix_getenv("TUL_E"), nullptr);
    EXPECT_EQ(tul__unix_getenv("TUL_UNSET_VAR"), nullptr);
    EXPECT_EQ(tul__unix_getenv(""), nullptr);
    EXPECT_EQ(tul__unix_getenv(nullptr), nullptr);

    setenv("TUL_Y", "y", 1);
    EXPECT_EQ(tul__unix_unputenv("TUL_Y"), 0);
    EXPECT_EQ(getenv("TUL_Y"), nullptr);

    EXPECT_EQ(log.bodies(), "");
    EXPECT_EQ(tul__unix_putenv("", "v"), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_putenv(nullptr, "v"), TUL_UNIX_FAIL);
    {
        // The failed environment call leaves its own traceback line on standard error.
        Capture cap;
        // A name with an equals sign passes the module's own check, which just asks for a
        // non-empty name, and then fails in setenv with an invalid argument. That is why its
        // report differs from the two before it.
        EXPECT_EQ(tul__unix_putenv("A=B", "v"), TUL_UNIX_FAIL);
        cap.stop();
        EXPECT_TRUE(matches(cap.err(), "Status raised : module - code/tul/tul_unix, line - \\d+\n")) << cap.err();
    }
    EXPECT_TRUE(matches(log.bodies(), "(" + internal_re("!((env_name) ? (env_name)[0]=='\\0' : 1)") + "){2}" +
                                          "System setenv call error : Invalid argument at code/tul/tul_unix \\d+\n"))
        << log.bodies();
}

// ---- Paths ----------------------------------------------------------------------------

TEST(UnixPath, AdjustPath)
{
    QuietLog log;
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"E:\\a\\b", "E:/a/b"},
        {"'E:\\x y'", "E:/x y"},
        {"'a/b'c/d", "a/b"},           // the text between the quotes only
        {"'open", "open"},             // no closing quote: the rest
        {"a//b/./../c\\", "a//b/./../c/"}, // nothing else changes
        {"Mixed/Case", "Mixed/Case"},
        {std::string(511, 'p'), std::string(511, 'p')},
    };
    // Every text is converted twice, first into a separate buffer and then onto itself. The
    // in-place form works because in these cases the result is no longer than the input: quotes
    // are dropped and back slashes are replaced one for one.
    for (const Case &c : cases) {
        char out[513];
        ASSERT_EQ(tul__unix_adjust_path(c.in.c_str(), out, 0), 0) << c.in;
        EXPECT_EQ(out, c.out);
        char same[513];
        strcpy(same, c.in.c_str());
        ASSERT_EQ(tul__unix_adjust_path(same, same, 0), 0); // in place
        EXPECT_EQ(same, c.out);
    }
    EXPECT_EQ(log.bodies(), "");

    // The counter is read before the failing call, so the last check compares a difference and
    // doesn't depend on earlier failures in the process.
    int sounds = tul_err_sound_requests();
    // The 511 characters above are accepted and 512 are refused here, so 511 is the longest path
    // this conversion takes. The output must keep its old text on refusal.
    std::string long_path(512, 'q');
    char out[513] = "keep";
    EXPECT_EQ(tul__unix_adjust_path(long_path.c_str(), out, 0), TUL_UNIX_FAIL);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(log.bodies(), "Path length exceeds 512 symbols, path: " + long_path + "\n");
    EXPECT_TRUE(log.text().find("INTERNAL") != std::string::npos);
    EXPECT_EQ(tul_err_sound_requests(), sounds); // no failure sound
}

TEST(UnixPath, CmdFriendlyRotatesFiveBuffers)
{
    QuietLog log;
    // The results point into five shared buffers, used in turn. A caller may hold up to five at a
    // time and must copy a text it needs for longer: after the sixth call r[0] reads "a/6".
    const char *r[6];
    const char *in[6] = {"a\\1", "a\\2", "a\\3", "a\\4", "a\\5", "a\\6"};
    for (int i = 0; i < 6; i++)
        r[i] = tul__unix_cmd_friendly(in[i]);
    EXPECT_STREQ(r[1], "a/2"); // still valid four calls later
    EXPECT_STREQ(r[5], "a/6");
    EXPECT_EQ(r[0], r[5]);     // the sixth call reuses the first buffer
    for (int i = 1; i < 5; i++)
        EXPECT_NE(r[i], r[i - 1]);
    // A path too long for the buffers comes back as the caller's own pointer, unconverted, so the
    // result can't be assumed to be a separate copy. Its lifetime is then that of the argument.
    std::string long_path(600, 'z');
    EXPECT_EQ(tul__unix_cmd_friendly(long_path.c_str()), long_path.c_str());
}

TEST(UnixPath, SlashOperations)
{
    char p[] = "a/b\\c/d";
    // This conversion goes from slash to back slash and changes the text in place; the one below
    // goes the other way and writes to a second buffer.
    EXPECT_EQ(tul__unix_fix_path_slashes(p), 0);
    EXPECT_STREQ(p, "a\\b\\c\\d");
    char out[32];
    EXPECT_EQ(tul__unix_convert_backslash_to_slash("a\\b/c\\", out), 0);
    EXPECT_STREQ(out, "a/b/c/");

    struct Case {
        const char *path;
        int first, last; // offsets, -1 for none
    };
    const Case cases[] = {
        {"a/b\\c", 1, 3}, {"a\\b/c", 1, 3}, {"abc", -1, -1}, {"/", 0, 0}, {"", -1, -1},
    };
    for (const Case &c : cases) {
        // Both pointers start at a value that is neither null nor inside the text, so the null
        // expected for a path without separators must have been written by the call. Either kind
        // of slash counts: in a/b\c the first is at offset 1 and the last at 3.
        char *first = (char *)1, *last = (char *)1;
        EXPECT_EQ(tul__unix_find_first_slash_pointer(c.path, &first), 0);
        EXPECT_EQ(tul__unix_find_last_slash_pointer(c.path, &last), 0);
        EXPECT_EQ(first ? (int)(first - c.path) : -1, c.first) << c.path;
        EXPECT_EQ(last ? (int)(last - c.path) : -1, c.last) << c.path;
    }
}

TEST(UnixPath, MatchAndSame)
{
    QuietLog log;
    TempDir dir;
    // Relative paths are completed with the current directory, so it has to be the scratch
    // directory for "x/y" to match its absolute form.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::string abs = dir.path();
    struct Case {
        std::string a, b;
        int match;
    };
    // None of these paths is created, so the matches come from the text: x/z/../y loses z and the
    // step back, and ends as x/y. At the root a step up stays there, which makes /../.. equal to
    // /. Paths too long to convert count as different, without an error.
    const Case cases[] = {
        {"x/y", abs + "/x/y", 1},
        {"./x//y/", abs + "/x/y", 1},
        {"x/z/../y", abs + "/X/Y", 1},  // equal without regard to case
        {"x\\y", abs + "/x/y", 1},
        {"/../..", "/", 1},
        {"x/y", abs + "/x/yy", 0},
        {std::string(600, 'a'), std::string(600, 'a') + "/", 0}, // too long to convert
    };
    // Both functions must agree on the whole table. They part below: tul__unix_fs_same answers 1
    // for two identical texts of 600 characters and accepts a null result pointer, while
    // tul__unix_match_paths refuses null.
    for (const Case &c : cases) {
        tul_byte m = 9;
        EXPECT_EQ(tul__unix_match_paths(c.a.c_str(), c.b.c_str(), &m), 0);
        EXPECT_EQ(m, c.match) << c.a << " | " << c.b;
        tul_byte s = 9;
        EXPECT_EQ(tul__unix_fs_same(c.a.c_str(), c.b.c_str(), &s), 0);
        EXPECT_EQ(s, c.match);
    }
    // Identical texts are the same file at once, even where they cannot be converted.
    std::string long_path(600, 'a');
    tul_byte s = 0;
    EXPECT_EQ(tul__unix_fs_same(long_path.c_str(), long_path.c_str(), &s), 0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(tul__unix_fs_same("a", "b", nullptr), 0);
    EXPECT_EQ(log.bodies(), "");

    tul_byte m = 9;
    EXPECT_EQ(tul__unix_match_paths("", "a", &m), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_match_paths("a", "a", nullptr), TUL_UNIX_FAIL);
    EXPECT_EQ(m, 9);
    EXPECT_TRUE(matches(log.bodies(),
                        "(" + internal_re("!((src_path) ? (src_path)[0]=='\\0' : 1) && "
                                          "!((dest_path) ? (dest_path)[0]=='\\0' : 1) && ((ullong)(match_p) > 1000)") +
                            "){2}"))
        << log.bodies();
}

TEST(UnixPath, CwdAndTempPath)
{
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char real[4096];
    // The comparison uses the system's own answer and not dir.path(), because the temporary
    // directory may be reached through a symbolic link that getcwd resolves.
    ASSERT_NE(getcwd(real, sizeof(real)), nullptr);
    ASSERT_NE(tul__unix_getcwd(), nullptr);
    EXPECT_STREQ(tul__unix_getcwd(), real);

    char tmp[512];
    // Callers append a file name directly to the result, so it must end in one slash: it is added
    // to /var/x and not doubled for /var/y/. Without the variable the answer is /tmp/.
    setenv("TMPDIR", "/var/x", 1);
    EXPECT_EQ(tul__unix_get_temppath(tmp), 0);
    EXPECT_STREQ(tmp, "/var/x/");
    setenv("TMPDIR", "/var/y/", 1);
    EXPECT_EQ(tul__unix_get_temppath(tmp), 0);
    EXPECT_STREQ(tmp, "/var/y/");
    unsetenv("TMPDIR");
    EXPECT_EQ(tul__unix_get_temppath(tmp), 0);
    EXPECT_STREQ(tmp, "/tmp/");

    QuietLog log;
    // A value of 520 characters does not fit the 512-byte buffer, and the call must fail instead
    // of handing out a shortened path.
    setenv("TMPDIR", std::string(520, 't').c_str(), 1);
    EXPECT_EQ(tul__unix_get_temppath(tmp), TUL_UNIX_FAIL);
    EXPECT_TRUE(matches(log.bodies(), internal_re("rc == 0"))) << log.bodies();
}

TEST(UnixPath, CwdTooLongIsNull)
{
    TempDir dir;
    std::string deep = dir.path();
    // Each round adds 61 characters, a slash and a name of 60, and creates that level at once, as
    // mkdir makes no parents. The path passes 600 while each name stays within the usual limit for
    // one component.
    while (deep.size() < 600) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(tul__unix_getcwd(), nullptr);
}

TEST(UnixPath, ShellPaths)
{
    char out[513];
    // This function just joins its parts: it succeeds although nothing here has created /inst.
    EXPECT_EQ(tul__unix_get_shell_path("/inst", "bash", out), 0);
    EXPECT_STREQ(out, "/inst/nv/bin/bash");

    TempDir root;
    std::string edir = root.path() + "/rel1";
    std::filesystem::create_directories(edir + "/nv/bin");
    setenv("KELTO_DIR", root.path().c_str(), 1);
    // The relative value is taken below KELTO_DIR, which the path in the expected message shows.
    setenv("KELTO_EDIR", "rel1", 1);
    QuietLog log;
    const char *csh = "untouched";
    // A path that was found is kept for the rest of the process, so this failure can be seen only
    // while no earlier call has succeeded. The caller's pointer stays as it was.
    EXPECT_EQ(tul__unix_get_csh_path(&csh), TUL_UNIX_FAIL);
    EXPECT_STREQ(csh, "untouched");
    EXPECT_EQ(log.bodies(), edir + "/nv/bin/tcsh does not exist\n");
    EXPECT_TRUE(log.text().find("ERROR") != std::string::npos);

    // Tried again on the next call, then kept.
    ASSERT_TRUE(write_file(edir + "/nv/bin/tcsh", "#!/bin/sh\n"));
    EXPECT_EQ(tul__unix_get_csh_path(&csh), 0);
    EXPECT_EQ(std::string(csh), edir + "/nv/bin/tcsh");
    // With the file removed, the next call still succeeds and returns the same pointer: a kept
    // path is not checked again. The text belongs to the library, so callers must not free it.
    std::filesystem::remove(edir + "/nv/bin/tcsh");
    const char *again = nullptr;
    EXPECT_EQ(tul__unix_get_csh_path(&again), 0);
    EXPECT_EQ(again, csh);
}

// ---- File status and descriptors ------------------------------------------------------

TEST(UnixFile, StatusQueries)
{
    TempDir dir;
    std::string file = dir.file("f"), missing = dir.file("none");
    ASSERT_TRUE(write_file(file, "12345"));
    struct Case {
        std::string path;
        int is_dir, type;
        tul_byte exists;
        int stat_result;
    };
    // The calls return 0 even for a missing path and put the answer in the output, so both must be
    // looked at. A directory gives 2 for is_dir, another existing file -2 and a missing path -1;
    // the type is 2, 1 or 0 in the same order.
    const Case cases[] = {
        {dir.path(), 2, 2, 1, 0},
        {file, -2, 1, 1, 0},
        {missing, -1, 0, 0, -1},
    };
    for (const Case &c : cases) {
        int r = 0;
        EXPECT_EQ(tul__unix_path_is_dir(c.path.c_str(), &r), 0);
        EXPECT_EQ(r, c.is_dir) << c.path;
        EXPECT_EQ(tul__unix_file_type(c.path.c_str()), c.type);
        tul_byte ex = 9;
        EXPECT_EQ(tul__unix_check_existance(c.path.c_str(), &ex), 0);
        EXPECT_EQ(ex, c.exists);
        EXPECT_EQ(tul__unix_check_stat(c.path.c_str(), &r), 0);
        EXPECT_EQ(r, c.stat_result);
        EXPECT_EQ(tul__unix_access(c.path.c_str(), 0), c.exists ? 0 : -1);
    }
    // The file becomes read-only for its owner. The write check is left out for root, because
    // permission bits do not stop root from writing.
    ASSERT_EQ(chmod(file.c_str(), 0400), 0);
    EXPECT_EQ(tul__unix_check_read_access(file.c_str()), 0);
    if (geteuid() != 0)
        EXPECT_EQ(tul__unix_check_write_access(file.c_str()), -1);

    QuietLog log;
    int r = 0;
    tul_byte ex = 0;
    EXPECT_EQ(tul__unix_path_is_dir(nullptr, &r), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_path_is_dir(file.c_str(), nullptr), TUL_UNIX_FAIL);
    // Address 1000 is the highest one the pointer check turns down, as it asks for more than 1000.
    // The call must refuse it without writing there.
    EXPECT_EQ(tul__unix_check_existance(file.c_str(), (tul_byte *)1000), TUL_UNIX_FAIL);
    EXPECT_EQ(tul__unix_check_existance(nullptr, &ex), TUL_UNIX_FAIL);
    std::string both = internal_re("((ullong)(path) > 1000) && ((ullong)(ex_p) > 1000)");
    EXPECT_TRUE(matches(log.bodies(), internal_re("path != ((void *)0)") + internal_re("result_p != ((void *)0)") +
                                          both + both))
        << log.bodies();
}

TEST(UnixFile, TypeDebugLine)
{
    // Both variables must be set before the call: one names the module whose debug lines are
    // wanted, the other lowers the severity limit so that they are written.
    setenv("KELTO_DEBUG", "tul_unix", 1);
    setenv("LOG_SEVERITY", "DEBUG", 1);
    TempDir dir;
    Capture cap;
    EXPECT_EQ(tul__unix_file_type(dir.path().c_str()), 2);
    cap.stop();
    // Debug lines go to the standard error stream.
    EXPECT_EQ(cap.err(), "File " + dir.path() + " type is 2\n");
}

TEST(UnixFile, FileInfo)
{
    QuietLog log;
    TempDir dir;
    std::string file = dir.file("f");
    ASSERT_TRUE(write_file(file, "12345"));
    // The mode is set explicitly, so the expected value does not depend on the umask the test was
    // started with.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    int size = 0, mode = 0;
    int64_t at = 0, mt = 0, ct = 0;
    EXPECT_EQ(tul__unix_file_info(file.c_str(), &size, &mode, &at, &mt, &ct), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(mode, (int)(S_IFREG | 0640));
    EXPECT_EQ(at, (int64_t)st.st_atime);
    EXPECT_EQ(mt, (int64_t)st.st_mtime);
    EXPECT_EQ(ct, (int64_t)st.st_ctime);
    // Any output that is not wanted may be null; here just the modification time is asked for.
    EXPECT_EQ(tul__unix_file_info(file.c_str(), nullptr, nullptr, nullptr, &mt, nullptr), 0);
    EXPECT_EQ(log.bodies(), "");

    size = 7;
    mode = 7;
    // A missing file still gives the result 0. The caller must look at the size, which becomes -1,
    // and must not use the mode, which keeps its old 7. The failed stat is reported in the log all
    // the same.
    EXPECT_EQ(tul__unix_file_info(dir.file("none").c_str(), &size, &mode, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(tul__unix_file_info((const char *)1000, &size, nullptr, nullptr, nullptr, nullptr), TUL_UNIX_FAIL);
    EXPECT_TRUE(matches(log.bodies(), "System stat call error : No such file or directory at code/tul/tul_unix \\d+\n" +
                                          internal_re("((ullong)(path) > 1000)")))
        << log.bodies();
}

// New files and directories take their bits from the mode, less the umask.
TEST(UnixFile, CreationModes)
{
    TempDir dir;
    struct Case {
        mode_t umask_bits;
        int file_mode, dir_mode;
    };
    // The umask's bits are taken out of 0666 for files and 0777 for directories: 022 gives 0644
    // and 0755, and 077 gives 0600 and 0700.
    const Case cases[] = {{0, 0666, 0777}, {022, 0644, 0755}, {077, 0600, 0700}};
    int i = 0;
    for (const Case &c : cases) {
        umask(c.umask_bits);
        std::string f = dir.file("f" + std::to_string(i)), d = dir.file("d" + std::to_string(i));
        int fd = tul__unix_open(f.c_str(), O_CREAT | O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(tul__unix_write(fd, "ab", 2), 2);
        EXPECT_EQ(tul__unix_close(fd), 0);
        EXPECT_EQ(tul__unix_mkdir(d.c_str(), 0777), 0);
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ((int)(st.st_mode & 07777), c.file_mode);
        ASSERT_EQ(stat(d.c_str(), &st), 0);
        EXPECT_EQ((int)(st.st_mode & 07777), c.dir_mode);
        i++;
    }
    // The umask belongs to the whole process, so it is put back to a common value after the
    // strictest case.
    umask(022);
    EXPECT_EQ(tul__unix_mkdir(dir.file("d0").c_str(), 0777), -1); // exists
    // Closing a negative descriptor counts as success, so a caller may close one that was not
    // opened.
    EXPECT_EQ(tul__unix_close(-5), 0);

    int fd = tul__unix_open_mode(dir.file("g").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tul__unix_write(fd, "hello", 5), 5);
    // Moving to offset 1 of "hello" makes the next three bytes "ell". The buffer starts zeroed,
    // which supplies the terminator that a read doesn't write.
    EXPECT_EQ(tul__unix_lseek(fd, 1, SEEK_SET), 1);
    char buf[8] = {};
    EXPECT_EQ(tul__unix_read(fd, buf, 3), 3);
    EXPECT_STREQ(buf, "ell");
    EXPECT_EQ(tul__unix_close(fd), 0);
}

TEST(UnixFile, RenameKeepsTheDestinationOnFailure)
{
    TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b"), sub = dir.file("sub"), empty = dir.file("empty");
    ASSERT_TRUE(write_file(a, "new"));
    ASSERT_TRUE(write_file(b, "old"));
    EXPECT_EQ(tul__unix_rename(a.c_str(), b.c_str()), 0); // replaces the file
    EXPECT_EQ(read_file(b), "new");
    EXPECT_FALSE(std::filesystem::exists(a));

    // A missing source leaves the destination alone.
    EXPECT_EQ(tul__unix_rename(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(read_file(b), "new");

    // A directory in the way goes only when empty.
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_TRUE(write_file(sub + "/keep", "k"));
    // The directory holds a file, so the rename fails and both sides must be whole afterwards. A
    // version that cleared the way first and renamed later would lose "keep".
    EXPECT_EQ(tul__unix_rename(b.c_str(), sub.c_str()), -1);
    EXPECT_EQ(read_file(sub + "/keep"), "k");
    EXPECT_EQ(read_file(b), "new");
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    // The system's rename refuses to put a file over a directory, so success here means that the
    // empty directory was removed first.
    EXPECT_EQ(tul__unix_rename(b.c_str(), empty.c_str()), 0);
    EXPECT_EQ(read_file(empty), "new");
}

// ---- Directory reading ----------------------------------------------------------------

namespace {
// Reads a directory to its end and closes it, so the handle is used up on return. On the way it
// checks that the stored name length is right and that positions rise strictly from 0 or more.
std::vector<std::string> read_names(tul_unix_dir *d)
{
    std::vector<std::string> names;
    int last_pos = -1;
    while (tul_unix_dirent *e = tul__unix_readdir(d)) {
        EXPECT_EQ(e->d_namlen, (int)strlen(e->d_name));
        EXPECT_GT(e->d_pos, last_pos);
        last_pos = e->d_pos;
        names.emplace_back(e->d_name);
    }
    EXPECT_EQ(tul__unix_readdir(d), nullptr); // stays at the end
    // Success is 1 here, unlike the calls that return 0.
    EXPECT_EQ(tul__unix_closedir(d), 1);
    return names;
}
} // namespace

TEST(UnixDir, ReadsNamesInOrder)
{
    TempDir dir;
    tul_unix_dir *d = tul__unix_opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(read_names(d), (std::vector<std::string>{".", ".."}));

    std::vector<std::string> want = {".", ".."};
    // The files are created in another order than the expected list below, so the order must come
    // from sorting. It goes by byte value, which puts #x before C and C before a.
    for (const char *n : {"b", "a", "C", "#x", "long_name_to_make_the_buffer_grow_past_its_first_128_bytes_000",
                          "long_name_to_make_the_buffer_grow_past_its_first_128_bytes_001",
                          "long_name_to_make_the_buffer_grow_past_its_first_128_bytes_002"})
        ASSERT_TRUE(write_file(dir.file(n), ""));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    for (const char *n : {"#x", "C", "a", "b", "long_name_to_make_the_buffer_grow_past_its_first_128_bytes_000",
                          "long_name_to_make_the_buffer_grow_past_its_first_128_bytes_001",
                          "long_name_to_make_the_buffer_grow_past_its_first_128_bytes_002", "sub"})
        want.emplace_back(n);
    // A slash at the end of the directory name is accepted.
    EXPECT_EQ(read_names(tul__unix_opendir((dir.path() + "/").c_str())), want);
}

TEST(UnixDir, Refusals)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("f"), ""));
    errno = 0;
    EXPECT_EQ(tul__unix_opendir(dir.file("f").c_str()), nullptr);
    EXPECT_EQ(tul__unix_opendir(dir.file("none").c_str()), nullptr);
    EXPECT_EQ(tul__unix_opendir(nullptr), nullptr);
    std::string deep = dir.path();
    // The directory exists and can be read, yet a path of more than 260 characters is refused.
    // Each round adds 41 characters, so the loop stops soon after passing that length.
    while (deep.size() <= 260) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    EXPECT_EQ(tul__unix_opendir(deep.c_str()), nullptr);

    // Root could open the directory in spite of its mode 0, so the case is left out there. The
    // caller sees EINVAL and not the system's own permission error.
    if (geteuid() != 0) {
        std::string locked = dir.file("locked");
        ASSERT_EQ(mkdir(locked.c_str(), 0), 0);
        errno = 0;
        EXPECT_EQ(tul__unix_opendir(locked.c_str()), nullptr);
        EXPECT_EQ(errno, EINVAL);
        chmod(locked.c_str(), 0700);
    }
}

// ---- Clocks and timers ----------------------------------------------------------------

TEST(UnixTimer, FullStackRestartsTheDepth)
{
    QuietLog log;
    // Thirty starts fill the stack without a report. The next one finds depth 30 not below the
    // size, reports it, goes back to an empty stack and stores its time in the first slot, which
    // leaves a depth of 1.
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(tul__unix_start_time(), 0);
    int depth = -1;
    EXPECT_EQ(tul__unix_reset_time(&depth), 30);
    EXPECT_EQ(depth, 30);
    EXPECT_EQ(log.bodies(), "");
    EXPECT_EQ(tul__unix_start_time(), 0);
    depth = -1;
    EXPECT_EQ(tul__unix_reset_time(&depth), 1);
    EXPECT_TRUE(matches(log.bodies(), internal_re("cur_tp < (sizeof(tp_start)/sizeof((tp_start)[0]))")))
        << log.bodies();
}

TEST(UnixTimer, EmptyStackAndReset)
{
    QuietLog log;
    unsigned int elapsed = 12345;
    // The stack lives on between calls, so this test needs it empty at the start. An end without a
    // start reports and returns 0 with the output untouched, and the depth must not be left below
    // zero.
    EXPECT_EQ(tul__unix_end_time(&elapsed), 0);
    EXPECT_EQ(elapsed, 12345u);
    int depth = -1;
    EXPECT_EQ(tul__unix_reset_time(&depth), 0);
    EXPECT_TRUE(matches(log.bodies(), internal_re("cur_tp >= 0"))) << log.bodies();

    // The argument works in both directions: 3 sets the depth, a negative value asks for it and is
    // overwritten with the answer, and null sets it back to 0.
    int three = 3;
    EXPECT_EQ(tul__unix_reset_time(&three), 3);
    depth = -7;
    EXPECT_EQ(tul__unix_reset_time(&depth), 3);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(tul__unix_reset_time(nullptr), 0);
    depth = -1;
    EXPECT_EQ(tul__unix_reset_time(&depth), 0);

    // A depth set past the top is no start to measure from either.
    int big = 40;
    EXPECT_EQ(tul__unix_reset_time(&big), 40);
    EXPECT_EQ(tul__unix_end_time(&elapsed), 0);
    EXPECT_EQ(elapsed, 12345u);
}

TEST(UnixTimer, MeasuresNestedPairs)
{
    tul__unix_start_time();
    usleep(30 * 1000);
    tul__unix_start_time();
    unsigned int inner = 0, outer = 0;
    // Ends pair with starts in reverse order: the first one closes the second start, made after
    // the pause, and the next one closes the first. Times are in microseconds, so the pause of 30
    // ms must show as at least 20000, with some slack for the clock.
    EXPECT_EQ(tul__unix_end_time(&inner), 0);
    EXPECT_EQ(tul__unix_end_time(&outer), 0);
    EXPECT_LT(inner, 1000000u);
    EXPECT_GE(outer, 20000u);
    EXPECT_GE(outer, inner);
    int depth = -1;
    EXPECT_EQ(tul__unix_reset_time(&depth), 0);
}

TEST(UnixClock, TimesAndTexts)
{
    tul_unix_time t{};
    time_t before = time(nullptr);
    int ms = tul__unix_get_time(&t);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
    // The microseconds are whole milliseconds: a result of 250 goes with 250000.
    EXPECT_EQ(t.usec, ms * 1000);
    EXPECT_GE(t.sec, (int32_t)before);
    EXPECT_LE(t.sec, (int32_t)before + 2);

    char stamp[32];
    EXPECT_EQ(tul__unix_get_time_stamp(stamp, sizeof(stamp) - 1), 0);
    EXPECT_TRUE(matches(stamp, "\\d{8}\\.\\d{4}")) << stamp;

    QuietLog log;
    char cut[16];
    // The size counts characters without the terminator, so 5 gives five characters plus a NUL,
    // and the call above passes sizeof(stamp) - 1. A shortened stamp is reported in the log, but
    // the call still returns 0.
    EXPECT_EQ(tul__unix_get_time_stamp(cut, 5), 0);
    EXPECT_EQ(std::string(cut), std::string(stamp).substr(0, 5));
    EXPECT_TRUE(matches(log.bodies(), internal_re("((tstring)?(int)strlen(tstring):0) <= (buf_sz)"))) << log.bodies();

    // The C locale writes "%H:%M:%S" and "%m/%d/%y"; the seconds go.
    const char *tm = tul__unix_get_system_time();
    ASSERT_NE(tm, nullptr);
    EXPECT_TRUE(matches(tm, "\\d{2}:\\d{2}")) << tm;
    const char *dt = tul__unix_get_system_date();
    ASSERT_NE(dt, nullptr);
    EXPECT_TRUE(matches(dt, "\\d{2}/\\d{2}/\\d{2}")) << dt;
}

// Locales built here: one with a twelve-hour clock, one whose seconds carry a unit word.
TEST(UnixClock, LocaleTimeDropsOnlyTheSeconds)
{
    TempDir dir;
    struct Case {
        const char *source, *name, *re;
    };
    // In the first locale AM or PM stands after the seconds and must survive their removal. In the
    // other two each number has its own unit word, so the word for seconds has to go together with
    // its digits.
    const Case cases[] = {
        {"en_US", "en_US.UTF-8", "\\d{2}:\\d{2} (AM|PM)"},
        {"ja_JP", "ja_JP.UTF-8", "\\d{2}\u6642\\d{2}\u5206"},
        {"ko_KR", "ko_KR.UTF-8", "\\d{2}\uc2dc \\d{2}\ubd84"},
    };
    // glibc looks for compiled locales in LOCPATH, so the variable must be set before setlocale is
    // asked for the ones that localedef writes into this directory.
    setenv("LOCPATH", dir.path().c_str(), 1);
    for (const Case &c : cases) {
        std::string cmd = std::string("localedef -i ") + c.source + " -f UTF-8 " + dir.file(c.name) + " >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0 || setlocale(LC_TIME, c.name) == nullptr) {
            ADD_FAILURE() << "cannot build " << c.name;
            continue;
        }
        const char *tm = tul__unix_get_system_time();
        ASSERT_NE(tm, nullptr);
        EXPECT_TRUE(matches(tm, c.re)) << c.name << ": " << tm;
    }
    // The locale is shared by the whole process, so the plain one is restored for whatever runs
    // next.
    setlocale(LC_TIME, "C");
}

// ---- Host, user and system names ------------------------------------------------------

TEST(UnixNames, HostName)
{
    char real[256];
    ASSERT_EQ(gethostname(real, sizeof(real)), 0);
    int len = (int)strlen(real);
    std::vector<char> buf(len + 1, 'x');
    QuietLog log;
    // The length must be greater than that of the name, because the terminator needs a place: a
    // name of four characters needs 5.
    EXPECT_EQ(tul__unix_get_hostname(buf.data(), len), TUL_UNIX_FAIL); // no room for the NUL
    EXPECT_TRUE(matches(log.bodies(), internal_re("((ullong)(name) > 1000) && len > hostname_len"))) << log.bodies();
    EXPECT_EQ(tul__unix_get_hostname(buf.data(), len + 1), 0);
    EXPECT_STREQ(buf.data(), real);
}

TEST(UnixNames, FullNameUserAndIdentity)
{
    QuietLog log;
    char out[64];
    // The length is the number of characters kept, and the terminator comes on top: 4 turns
    // localhost into "loca" and uses five bytes. The name in the log line is the shortened one.
    EXPECT_EQ(tul__unix_full_name("localhost", 4, out), 0);
    EXPECT_STREQ(out, "loca");
    EXPECT_EQ(log.bodies(), "Full name of host localhost: loca\n");

    const char *user = nullptr;
    EXPECT_EQ(tul__unix_get_username(&user), 0);
    struct passwd *pw = getpwuid(geteuid());
    // A user number without an account entry has no name to compare with, so just the success of
    // the call is checked then.
    if (pw != nullptr) {
        ASSERT_NE(user, nullptr);
        EXPECT_STREQ(user, pw->pw_name);
    }

    struct utsname un;
    ASSERT_EQ(uname(&un), 0);
    tul_unix_utsname u;
    // Filling the record first makes a field that was left unset, or lacks its terminator, show up
    // in the comparisons.
    memset(&u, 'x', sizeof(u));
    EXPECT_EQ(tul__unix_uname(&u), 0);
    EXPECT_STREQ(u.sysname, un.sysname);
    // The kernel release is split in two: 5.10.3 would give the release "5.10" and a version text
    // starting with "Build 3". Scanning stops at the first part that is not a number, and the
    // parts after it stay 0.
    int major = 0, minor = 0, patch = 0;
    sscanf(un.release, "%d.%d.%d", &major, &minor, &patch);
    EXPECT_EQ(std::string(u.release), std::to_string(major) + "." + std::to_string(minor));
    EXPECT_EQ(std::string(u.version), "Build " + std::to_string(patch) + " (" + un.version + ")");
    EXPECT_GT(strlen(u.nodename), 0u);
    struct Machine {
        const char *uname, *field;
    };
    const Machine machines[] = {{"i686", "x86"}, {"x86_64", "unknown"}, {"aarch64", "unknown"},
                                {"mips", "mips"}, {"alpha", "alpha"}, {"ppc", "ppc"}};
    // Just the row for the machine running the test is checked; one that is not in the table is
    // passed over.
    for (const Machine &m : machines)
        if (strcmp(un.machine, m.uname) == 0)
            EXPECT_STREQ(u.machine, m.field);
}

TEST(UnixNames, OsProductName)
{
    // The distribution's PRETTY_NAME (read here by hand) is the short form.
    std::string pretty;
    {
        std::ifstream in("/etc/os-release");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                // The key with its equals sign is 12 characters long. One pair of double quotes
                // around the value is dropped, as the file's shell-like format allows them.
                pretty = line.substr(12);
                if (pretty.size() >= 2 && pretty.front() == '"')
                    pretty = pretty.substr(1, pretty.size() - 2);
            }
    }
    if (pretty.empty())
        GTEST_SKIP() << "no PRETTY_NAME in /etc/os-release";
    const char *name = nullptr;
    EXPECT_EQ(tul__unix_get_os_name(&name), 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name, pretty);
    const char *again = nullptr;
    EXPECT_EQ(tul__unix_get_os_name(&again), 0);
    // The second call must return the same pointer: the name is kept by the library, and callers
    // must not free it.
    EXPECT_EQ(again, name);

    struct utsname un;
    ASSERT_EQ(uname(&un), 0);
    char detailed[257];
    tul_byte recognised = 0;
    // With 1 as its second argument the function gives the long form, which adds the kernel
    // release and, on the two machine types named below, the word size. On others, what follows
    // the build part is left open and just the beginning is compared.
    tul__unix_os_product_name(detailed, 1, &recognised);
    EXPECT_EQ(recognised, 1);
    std::string bits = strcmp(un.machine, "x86_64") == 0 || strcmp(un.machine, "aarch64") == 0 ? ", 64-bit" : "";
    if (!bits.empty())
        EXPECT_EQ(std::string(detailed), pretty + " (build " + un.release + ")" + bits);
    else
        EXPECT_EQ(std::string(detailed).rfind(pretty + " (build " + un.release + ")", 0), 0u);
}

// An empty or blank command text names no program, whatever the argument list
// holds: nothing is started (the list's element 1 would otherwise run), and each
// call gives the start failure.
TEST(UnixExecute, EmptyCommandWithArgumentListIsRefused)
{
    QuietLog log;
    TempDir dir;
    std::string marker = dir.file("ran");
    // Element 1 is the full path of a real program, so a start made by mistake would leave the
    // marker file behind as proof.
    const char *args[] = {"name", "/bin/touch", marker.c_str(), nullptr};
    int calls = 0;
    for (const char *command : {"", "   ", "\t"}) {
        SCOPED_TRACE(std::string("command '") + command + "'");
        EXPECT_EQ(tul__unix_execute(command, -1, -1, args, 1), TUL_UNIX_FAIL);
        EXPECT_EQ(tul__unix_execute1(command, -1, -1, args, 1), TUL_UNIX_FAIL);
        calls += 2;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::string body = log.bodies();
    std::regex start_fail("System CreateProcess call error : No such file or directory at code/tul/tul_unix \\d+\n");
    // The reports are counted instead of matched as one text: three commands with two calls each
    // must give six.
    EXPECT_EQ(std::distance(std::sregex_iterator(body.begin(), body.end(), start_fail), std::sregex_iterator()), calls)
        << body;
}

// The back-slash conversion copies at most 512 characters into its 513-byte
// output, with the length report; nothing past the output is touched.
TEST(UnixPath, BackslashConversionStopsAt512Characters)
{
    QuietLog log;
    struct Case {
        size_t len;
        bool reported;
    };
    for (const Case &c : {Case{511, false}, Case{512, false}, Case{513, true}, Case{699, true}}) {
        SCOPED_TRACE(c.len);
        std::string in(c.len, 'a');
        // Back slashes stand at 0, 7, 14 and so on. As 511 is 7 times 73, the last character kept
        // from the longer inputs is also one that must be converted.
        for (size_t i = 0; i < c.len; i += 7)
            in[i] = '\\';
        // The 300 extra bytes are filled with Z, so a write beyond the 513 bytes of output shows
        // in out[513]. An unshortened copy of the longest input, 699 characters, would also still
        // land inside this array.
        char out[513 + 300];
        memset(out, 'Z', sizeof(out));
        EXPECT_EQ(tul__unix_convert_backslash_to_slash(in.c_str(), out), 0);
        std::string expect = in.substr(0, 512);
        std::replace(expect.begin(), expect.end(), '\\', '/');
        EXPECT_EQ(std::string(out), expect);
        EXPECT_EQ(out[513], 'Z');
        // The log grows from case to case and is not cleared, so the lengths without a report must
        // come before those with one.
        EXPECT_EQ(log.bodies().empty(), !c.reported) << log.bodies();
    }
    EXPECT_TRUE(matches(log.bodies(), "(" + internal_re("((in_path)?(int)strlen(in_path):0) <= path_max") + "){2}"))
        << log.bodies();
}

// In multibyte mode a back-slash byte that is the second byte of a character
// (Shift_JIS HYO = 95 5C) is part of it: the conversions keep it, the finders
// skip it.  English mode looks at bytes, as before.
TEST(UnixPath, MultibyteSecondBytesAreNotSeparators)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    const std::string path = "d\\" SJ_HYO ".txt", tail = SJ_HYO "\\x";
    struct Mode {
        tul_byte english;
        std::string converted;
        int first, last; // offsets into tail
    };
    // In tail the character takes bytes 0 and 1 and the real separator is at 2. Multibyte mode
    // finds 2 from both ends. English mode takes the byte at 1 for a separator as well, so its
    // first hit is 1 and its last is 2.
    for (const Mode &m : {Mode{0, "d/" SJ_HYO ".txt", 2, 2}, Mode{1, "d/\x95/.txt", 1, 2}}) {
        SCOPED_TRACE(m.english ? "English" : "multibyte");
        // The mode is a setting of the library and not an argument of the path functions, so it
        // must be chosen before they are called.
        tul__str_set_lang(m.english);
        char out[513];
        EXPECT_EQ(tul__unix_convert_backslash_to_slash(path.c_str(), out), 0);
        EXPECT_EQ(std::string(out), m.converted);
        EXPECT_EQ(tul__unix_adjust_path(path.c_str(), out, 0), 0);
        EXPECT_EQ(std::string(out), m.converted);
        char *first = nullptr, *last = nullptr;
        EXPECT_EQ(tul__unix_find_first_slash_pointer(tail.c_str(), &first), 0);
        EXPECT_EQ(tul__unix_find_last_slash_pointer(tail.c_str(), &last), 0);
        EXPECT_EQ(first ? (int)(first - tail.c_str()) : -1, m.first);
        EXPECT_EQ(last ? (int)(last - tail.c_str()) : -1, m.last);
        // The text is two such characters with no separator. Multibyte mode must write null over
        // the preset value, while English mode stops at the last byte and returns a pointer to it.
        char *none = (char *)1;
        EXPECT_EQ(tul__unix_find_last_slash_pointer(SJ_HYO SJ_HYO, &none), 0);
        EXPECT_EQ(none == nullptr, !m.english);
    }
}
