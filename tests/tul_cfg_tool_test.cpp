// tul cfg through the built binary, on a copy of the example installation.
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;
using tul_test::read_file;
using tul_test::TempDir;

namespace {

// One finished run of the tool. The code is its exit status, or -1 when the shell could not be
// started or ended without a normal exit, so -1 matches none of the codes the tests expect.
struct Result {
    int code;
    std::string out, err;
};

// GoogleTest builds a new fixture object for each test, so each one edits its own copy of the tree
// and the tests can run in any order.
struct CfgTool : ::testing::Test {
    TempDir t;
    // Built from t, so t has to stay declared above it: members are initialised in the order of
    // their declaration.
    std::string root = t.file("install");
    std::string tool = std::string(TUL_BINARY_DIR) + "/tul";

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so an unbuilt tool shows up as skipped
        // and not as a row of failures.
        if (!fs::exists(tool))
            GTEST_SKIP() << "the tool is not built";
        fs::copy(std::string(TUL_SOURCE_DIR) + "/examples/install", root, fs::copy_options::recursive);
    }

    // The arguments go into a shell command unquoted, so a case can use shell quoting and command
    // substitution. With with_root false the tool picks its tree by itself.
    Result run(const std::string &args, bool with_root = true)
    {
        std::string err_file = t.file("stderr");
        // The variables are removed for the child, so that settings in the developer's own shell
        // cannot change the values or the messages compared here.
        std::string cmd = "env -u KELTO_ENV_FILE -u LOG_SEVERITY -u KELTO_DIR -u CORVANE_DIR '" + tool + "' cfg " +
                          args + (with_root ? " --root '" + root + "'" : "") + " 2>'" + err_file + "'";
        FILE *p = popen(cmd.c_str(), "r");
        Result r{-1, "", ""};
        if (p == nullptr)
            return r;
        char buf[1024];
        size_t n;
        // Reads up to the end of the output before pclose, so a long listing cannot leave the tool
        // blocked on a full pipe.
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            r.out.append(buf, n);
        // pclose waits for the command and gives a wait status, not an exit code, hence the
        // macros. The error file is read after it, when the command has finished writing.
        int st = pclose(p);
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = read_file(err_file);
        return r;
    }
};

} // namespace

TEST_F(CfgTool, ListShowsEveryParameterWithItsLayer)
{
    Result r = run("list --host example");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole text counts, padding included: the name takes 27 columns and the layer 9, so the
    // empty kiv_editor_icon leaves a line ending in blanks. Note that defaults and default are two
    // different layer words.
    EXPECT_EQ(r.out, "copper_weight              sys      1.4\n"
                     "ent_name_correct           defaults yes\n"
                     "error_sound_enable         sys      yes\n"
                     "get_user_dir_mask          default  no\n"
                     "iol_compress_lyrx_files    dc       no\n"
                     "iol_zip_unzip_by_script    host     yes\n"
                     "kiv_editor_icon            default  \n"
                     "kiv_editor_text            user     nano\n");
    // Asked in upper case and found under its lower case name, so the lookup ignores case.
    r = run("get KIV_EDITOR_TEXT");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "nano\n");
    // The yes listed above came from the host layer of example; for another host name the value
    // falls back to no.
    r = run("get iol_zip_unzip_by_script --host nowhere");
    EXPECT_EQ(r.out, "no\n");
}

// With --root the tool makes nothing: a missing system directory stays missing and
// holds no layer.
TEST_F(CfgTool, ListMakesNoMissingSystemDirectory)
{
    fs::remove_all(root + "/sys");
    Result r = run("list --host example");
    EXPECT_EQ(r.code, 0) << r.err;
    // Compares the first line only. Without the sys layer copper_weight drops from 1.4 to its
    // default, 1.35.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "copper_weight              default  1.35");
    EXPECT_FALSE(fs::exists(root + "/sys"));
}

TEST_F(CfgTool, SetRewritesTheLayerFileAndKeepsABackup)
{
    std::string sys = root + "/sys/tul.cfg";
    std::string old = read_file(sys);
    Result r = run("set copper_weight 2.5 --layer sys");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The lines of the parameters that were not set have to survive the rewrite.
    EXPECT_EQ(read_file(sys), "copper_weight=2.5\nent_name_correct=yes\nerror_sound_enable=yes\n");
    EXPECT_EQ(read_file(sys + ".BAK"), old);
    EXPECT_EQ(run("get copper_weight").out, "2.5\n");

    // Without --layer the value goes to the file under home. It is stored as typed, in capitals,
    // and stands in name order between the two others.
    r = run("set get_user_dir_mask YES");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(root + "/home/.corvane/tul.cfg"),
              "ent_name_correct=yes\nget_user_dir_mask=YES\nkiv_editor_text=nano\n");
}

TEST_F(CfgTool, RefusedValuesPrintTheReasonAndChangeNothing)
{
    std::string sys = root + "/sys/tul.cfg";
    std::string old = read_file(sys);
    // The third case lets the shell's printf make a real line break: stored as it is, the rest of
    // the text would stand in the file as a setting line of its own. The last case aims at sys
    // while dc already decides the value.
    struct {
        std::string args;
        int code;
        std::string err;
    } cases[] = {
        {"set copper_weight 200 --layer sys", 1,
         "tul cfg: out of bounds float value (200) for config param copper_weight\n"},
        {"set error_sound_enable maybe --layer sys", 1,
         "tul cfg: illegal boolean value (maybe) for config param error_sound_enable\n"},
        {"set kiv_editor_text \"$(printf 'vi\\nget_user_dir_mask=yes')\" --layer sys", 1,
         "tul cfg: text (vi\nget_user_dir_mask=yes) contains illegal chars for config param kiv_editor_text\n"},
        {"set nothing 1", 1, "tul cfg: unknown parameter 'nothing'\n"},
        {"set iol_compress_lyrx_files yes --layer sys", 1,
         "tul cfg: iol_compress_lyrx_files not stored: the value in force (no, from dc) is above that layer\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // Checked once after the loop: all cases ran on the same tree, so a write by one of them would
    // still show here.
    EXPECT_EQ(read_file(sys), old);
    EXPECT_FALSE(fs::exists(sys + ".BAK"));

    // The bundled example tree (no --root) is read, never written.
    std::string bundled = std::string(TUL_SOURCE_DIR) + "/examples/install/sys/tul.cfg";
    std::string before = read_file(bundled);
    Result r = run("set copper_weight 3 --layer sys", false);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tul cfg: the bundled example tree is only read; set works on --root DIR (a copy)\n");
    EXPECT_EQ(read_file(bundled), before);
    EXPECT_EQ(run("get copper_weight", false).out, "1.4\n");
}

TEST_F(CfgTool, UsageErrorsExitTwo)
{
    // Exit code 2 is for a malformed command line, 1 for a refused request. The layer top is
    // reported as usage although the parameter a does not exist either, so the form is checked
    // first.
    for (const char *args : {"", "set a", "set a b --layer top", "frobnicate", "list extra", "get a --bogus"}) {
        SCOPED_TRACE(args);
        Result r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("usage: tul cfg"), std::string::npos);
    }
    // Help that was asked for goes to the standard output with code 0; after an error the usage
    // text goes to the error stream.
    Result r = run("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: tul cfg list"), std::string::npos);
}
