// The tul tool as a user meets it: the built binary run with chosen arguments and
// environment, its exit status, its messages, and what it leaves on disk.
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using tul_test::read_file;
using tul_test::TempDir;
using tul_test::write_file;

namespace {

const std::string kTool = std::string(TUL_BINARY_DIR) + "/tul";
const std::string kExamples = std::string(TUL_SOURCE_DIR) + "/examples/install";

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the tool with exactly the given environment; stdout goes to out_path
// when one is given (/dev/full, say).
Result run_tool(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &dir,
                const std::string &out_path = "")
{
    Result r;
    std::string out_file = out_path.empty() ? dir + "/.out" : out_path;
    std::string err_file = dir + "/.err";
    std::vector<std::string> argv_s = {kTool};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = env;
    for (std::string &e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kTool.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (out_path.empty())
        r.out = read_file(out_file);
    r.err = read_file(err_file);
    fs::remove(dir + "/.out");
    fs::remove(err_file);
    return r;
}

// Every entry below a directory; files with their size, inode and change time:
// two snapshots differ when anything was created, removed or rewritten.
std::map<std::string, std::string> snapshot(const std::string &top)
{
    std::map<std::string, std::string> m;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator(); ++it) {
        struct stat s{};
        if (lstat(it->path().c_str(), &s) != 0)
            continue;
        std::string rel = fs::relative(it->path(), top).string();
        if (rel == ".out" || rel == ".err")
            continue;
        // A directory's own times change with its entries, which are listed anyway.
        if (S_ISDIR(s.st_mode))
            m[rel] = "dir";
        else
            m[rel] = std::to_string(s.st_mode) + " " + std::to_string(s.st_size) + " " + std::to_string(s.st_ino) +
                     " " + std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
    }
    return m;
}

// What changed between two snapshots, one "+path", "-path" or "~path" each.
std::vector<std::string> changes(const std::map<std::string, std::string> &a,
                                 const std::map<std::string, std::string> &b)
{
    std::vector<std::string> d;
    for (const auto &[k, v] : b) {
        auto it = a.find(k);
        if (it == a.end())
            d.push_back("+" + k);
        else if (it->second != v)
            d.push_back("~" + k);
    }
    for (const auto &[k, v] : a)
        if (b.find(k) == b.end())
            d.push_back("-" + k);
    return d;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// A scratch area that every case may look at but should leave as it was:
//   home/           an empty home directory (no .corvane yet)
//   userhome/       a home whose .corvane holds recent_dc
//   empty/          an installation root with nothing in it
//   bare/           a root with a release (e1/get) and one design centre, no env_file
class ToolFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kTool))
            GTEST_SKIP() << "the tool is not built (" << kTool << ")";
        fs::create_directories(t.file("home"));
        fs::create_directories(t.file("userhome/.corvane"));
        write_file(t.file("userhome/.corvane/recent_dc"), "old");
        fs::create_directories(t.file("empty"));
        fs::create_directories(t.file("bare/e1/get"));
        fs::create_directories(t.file("bare/sys/design_centers/d1"));
        write_file(t.file("bare/sys/design_centers/d1/.keep"), "");
    }

    // @T the scratch area, @EX the example installation; HOME is @T/home unless
    // the case sets or removes it ("-HOME").
    std::string expand(const std::string &s) const
    {
        return replace_all(replace_all(s, "@T", t.path()), "@EX", kExamples);
    }

    std::vector<std::string> environment(const std::vector<std::string> &extra) const
    {
        std::map<std::string, std::string> env = {
            {"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}, {"HOME", t.file("home")}};
        for (const std::string &e : extra) {
            if (e[0] == '-') {
                env.erase(e.substr(1));
                continue;
            }
            size_t eq = e.find('=');
            env[e.substr(0, eq)] = expand(e.substr(eq + 1));
        }
        std::vector<std::string> out;
        for (const auto &[k, v] : env)
            out.push_back(k + "=" + v);
        return out;
    }

    TempDir t;
};

struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=value, or -NAME to remove
    int status;
    std::string err;               // the whole of stderr
    std::string out;               // a line stdout must hold ("" for none)
    std::vector<std::string> made; // what may appear in the scratch area
};

TEST_F(ToolFixture, ExitStatusMessagesAndSideEffects)
{
    const std::string long_dc(70, 'x');
    const std::string huge(100 * 1024, 'a');
    const Case cases[] = {
        // The layout of the example tree; nothing under examples/ changes.
        {{"env", "--root", "@EX"}, {}, 0, "", "user          @EX/home/.corvane\n", {}},
        {{"find", "adm", "--root", "@EX"}, {}, 0, "", "sys\t@EX/sys/adm\n", {}},
        // Without a root the build tree's tool takes the bundled tree.
        {{"env"}, {}, 0, "", "root          @EX\n", {}},
        {{"find", "nowhere", "--root", "@EX", "--levels", "sys"}, {}, 1,
         "tul find: nowhere not found (last tried: @EX/sys/nowhere)\n", "", {}},
        // An empty root: the layout reports the missing installation directory;
        // neither the system directory nor the user directory is made.
        {{"env", "--root", "@T/empty"}, {}, 1, "tul env: $CORVANE_EDIR is not defined\n", "system        @T/empty/sys\n",
         {}},
        // --root also sets aside the environment's installation directory.
        {{"env", "--root", "@T/empty"}, {"KELTO_EDIR=@T/bare/e1"}, 1, "tul env: $CORVANE_EDIR is not defined\n",
         "installation  @T/empty/\n", {}},
        {{"env"}, {"KELTO_DIR=@T/bare", "KELTO_EDIR=e1", "HOME=@T/userhome"}, 0, "", "installation  @T/bare/e1\n", {}},
        {{"find", "adm", "--root", "@T/empty", "--levels", "sys"}, {}, 1,
         "tul find: adm not found (last tried: @T/empty/sys/adm)\n", "", {}},
        // No home list at all.
        {{"env", "--root", "@T/bare"}, {"-HOME"}, 1, "tul env: no user directory: neither KELTO_HOME nor HOME names one\n",
         "user          \n", {}},
        // The user directory would be made outside the root: it is not.
        {{"find", "x", "--root", "@T/bare", "--levels", "user"}, {}, 1,
         "tul find: x not found (last tried: @T/home/.corvane/x)\n", "", {}},
        // With the root from the environment the tool acts as an application does.
        {{"find", "x", "--levels", "user,sys"}, {"KELTO_DIR=@T/empty", "KELTO_EDIR=@T/empty"}, 1,
         "tul find: x not found (last tried: @T/empty/sys/x)\n", "", {"+empty/sys", "+home/.corvane"}},
        // --dc searches the design centre; the user's recent_dc outside the root stays.
        {{"find", ".keep", "--root", "@T/bare", "--dc", "d1", "--levels", "dc"}, {"HOME=@T/userhome"}, 0, "",
         "dc\t@T/bare/sys/design_centers/d1/.keep\n", {}},
        // Design centres refused before anything is written (the example tree's
        // recent_dc is inside its root and would be rewritten).
        {{"find", "adm", "--root", "@EX", "--dc", "nosuchdc"}, {}, 1,
         "tul find: no design centre 'nosuchdc' in @EX/sys/design_centers\n", "", {}},
        // A path that names a directory is still no design centre.
        {{"find", "adm", "--root", "@EX", "--dc", "../adm"}, {}, 1,
         "tul find: no design centre '../adm' in @EX/sys/design_centers\n", "", {}},
        {{"find", "adm", "--root", "@EX", "--dc", ""}, {}, 2, "tul find: empty value for --dc; try 'tul find --help'\n",
         "", {}},
        {{"find", "adm", "--root", "@EX", "--dc", long_dc}, {}, 1,
         "tul find: design centre name longer than 64 characters: '" + long_dc.substr(0, 60) + "...'\n", "", {}},
        // Usage errors: one line, one wording, exit 2.
        {{"env", "--root", ""}, {}, 2, "tul env: empty value for --root; try 'tul env --help'\n", "", {}},
        {{"env", "--root="}, {}, 2, "tul env: empty value for --root; try 'tul env --help'\n", "", {}},
        {{"env"}, {"KELTO_DIR="}, 2, "tul env: KELTO_DIR is empty; try 'tul env --help'\n", "", {}},
        {{"env", "--root"}, {}, 2, "tul env: missing value for --root; try 'tul env --help'\n", "", {}},
        {{"env", "--bogus"}, {}, 2, "tul env: unknown option '--bogus'; try 'tul env --help'\n", "", {}},
        {{"env", huge}, {}, 2, "tul env: unexpected argument '" + huge.substr(0, 60) + "...'; try 'tul env --help'\n",
         "", {}},
        {{"find"}, {}, 2, "tul find: missing NAME; try 'tul find --help'\n", "", {}},
        {{"find", ""}, {}, 2, "tul find: empty NAME; try 'tul find --help'\n", "", {}},
        {{"find", "adm", "--levels"}, {}, 2, "tul find: missing value for --levels; try 'tul find --help'\n", "", {}},
        {{"find", "adm", "--levels", "user,nope"}, {}, 2,
         "tul find: invalid value 'user,nope' for --levels (levels: user,dc,host,sys,inst); try 'tul find --help'\n",
         "", {}},
        {{"find", "adm", "more"}, {}, 2, "tul find: unexpected argument 'more'; try 'tul find --help'\n", "", {}},
        {{"sort", "--bogus"}, {}, 2, "tul sort: unknown option '--bogus'; try 'tul sort --help'\n", "", {}},
        {{"version", "x"}, {}, 2, "tul version: unexpected argument 'x'; try 'tul version --help'\n", "", {}},
        {{}, {}, 2, "tul: missing COMMAND; try 'tul --help'\n", "", {}},
        {{"nosuch"}, {}, 2, "tul: unknown command 'nosuch'; try 'tul --help'\n", "", {}},
        // Failures: exit 1.
        {{"env", "--root", "@T/none"}, {}, 1, "tul env: '@T/none' is not a directory\n", "", {}},
        {{"--version"}, {}, 0, "", "tul 0.1.0\n", {}},
        {{"find", "--help"}, {}, 0, "", "usage: tul find NAME [--root DIR] [--levels LIST] [--dc NAME]\n", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string &a : c.args) {
            args.push_back(expand(a));
            shown += " " + (a.size() > 40 ? a.substr(0, 40) + "..." : a);
        }
        SCOPED_TRACE("tul" + shown);
        auto scratch = snapshot(t.path());
        auto examples = snapshot(kExamples);
        Result r = run_tool(args, environment(c.env), t.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, expand(c.err));
        if (!c.out.empty())
            EXPECT_NE(r.out.find(expand(c.out)), std::string::npos) << r.out;
        else if (c.status != 0)
            EXPECT_EQ(r.out.find("usage:"), std::string::npos) << "no help on a usage error";
        EXPECT_EQ(changes(scratch, snapshot(t.path())), c.made);
        EXPECT_TRUE(changes(examples, snapshot(kExamples)).empty()) << "examples/ changed";
    }
}

// Output that cannot be written is a failure with a message, whatever the command.
TEST_F(ToolFixture, UnwritableOutputFails)
{
    const std::vector<std::string> cmds[] = {
        {"env", "--root", kExamples}, {"version"}, {"--help"}, {"find", "--help"}, {"--version"}};
    for (const auto &args : cmds) {
        SCOPED_TRACE(args[0]);
        Result r = run_tool(args, environment({}), t.path(), "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write standard output: No space left on device\n"), std::string::npos) << r.err;
    }
}

} // namespace
