// tul protect, unprotect and inspect through the built binary.
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

using tul_test::read_file;
using tul_test::TempDir;
using tul_test::write_file;

namespace {

// The build must define both directory macros as strings.
const std::string kTool = std::string(TUL_BINARY_DIR) + "/tul";
const std::string kExamples = std::string(TUL_SOURCE_DIR) + "/examples/install";

// The status is the tool's exit code, or -1 when it did not end by exiting, for example after a
// signal.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs "tul ARGS" on the example installation; paths in args are the test's own.
Outcome tool(const TempDir &dir, const std::string &args)
{
    // A root of its own (the library may make its directories there), the example
    // installation's table: the bundled tree is only read.
    std::string root = dir.file("root");
    // From the second call in the same directory on, this fails because the root exists already.
    // That does not matter, as the calls of one test share it.
    mkdir(root.c_str(), 0700);
    // The command changes into the test's directory first, so plain names such as "in" and "p" in
    // args are found there. The variable is set for this one command only.
    std::string cmd = "cd " + dir.path() + " && KELTO_CRYPT_PARAMS=" + kExamples + "/e100/all/crypt_params " + kTool +
                      " " + args + " --root " + root + " >.out 2>.err";
    int st = std::system(cmd.c_str());
    // Both files are read into the result before they are deleted below.
    Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(dir.file(".out")), read_file(dir.file(".err"))};
    unlink(dir.file(".out").c_str());
    unlink(dir.file(".err").c_str());
    return r;
}

// The number makes each line different, so lost or swapped blocks would show in a comparison,
// while the repeated words leave something to compress.
std::string lines(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "line " + std::to_string(i) + " of the job\n";
    return s;
}

bool exists(const std::string &p)
{
    // Any failure of stat counts as absent, not just a missing file.
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

} // namespace

TEST(ToolProt, ProtectInspectUnprotectRoundTrip)
{
    TempDir dir;
    std::string data = lines(5000);
    write_file(dir.file("in"), data);
    // The method word can be read from the rows: the last digit is the set, the second adds 1 for
    // text and 4 for compression, and a leading 1 means fixed-size blocks. Set 7 with text and
    // compression gives 0507; gzip does not appear in it.
    struct Case {
        std::string options, method;
        const char *form, *blocks, *compressed, *gzip;
    } cases[] = {
        {"", "0000", "bytes", "lines", "no", "no"},
        {"--set 5 --text", "0105", "text", "lines", "no", "no"},
        {"--set 3 --compress --fixed", "1403", "bytes", "fixed-size", "yes", "no"},
        {"--set 7 --compress --text --gzip", "0507", "text", "lines", "yes", "yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        // Both possible results of the previous round must go, or the checks that only one of them
        // exists would see old files.
        unlink(dir.file("p").c_str());
        unlink(dir.file("p.gz").c_str());
        Outcome r = tool(dir, "protect in p " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        bool gz = std::string(c.gzip) == "yes";
        EXPECT_EQ(exists(dir.file("p")), !gz);
        EXPECT_EQ(exists(dir.file("p.gz")), gz);
        // In the gzip round only p.gz exists, yet the name is still given as p; inspect and
        // unprotect find the file.
        r = tool(dir, "inspect p");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("method word: " + c.method + "\n"), std::string::npos) << r.out;
        // The fourth digit is the set: "1403" gives "3".
        EXPECT_NE(r.out.find("parameter set: " + c.method.substr(3) + "\n"), std::string::npos);
        EXPECT_NE(r.out.find(std::string("form: ") + c.form + "\n"), std::string::npos);
        EXPECT_NE(r.out.find(std::string("blocks: ") + c.blocks + "\n"), std::string::npos);
        // No line end is asked for here, so more text may follow on that line.
        EXPECT_NE(r.out.find(std::string("compressed: ") + c.compressed), std::string::npos);
        EXPECT_NE(r.out.find(std::string("gzip: ") + c.gzip + "\n"), std::string::npos);
        EXPECT_NE(r.out.find("block count: "), std::string::npos);
        r = tool(dir, "unprotect p back");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("back")), data);
        // A dash sends the text to standard output, which must carry the data and nothing else.
        r = tool(dir, "unprotect p -");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, data);
    }
}

TEST(ToolProt, FailuresSayWhyAndExitOne)
{
    TempDir dir;
    write_file(dir.file("plain"), "just text\n");
    Outcome r = tool(dir, "unprotect plain out");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tul unprotect: plain is not a protected file"), std::string::npos) << r.err;
    // The refused call must not leave an output file behind.
    EXPECT_FALSE(exists(dir.file("out")));
    r = tool(dir, "unprotect missing out");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tul unprotect: cannot read missing: No such file or directory"), std::string::npos);
    write_file(dir.file("in"), lines(100));
    ASSERT_EQ(tool(dir, "protect in p --set 4").status, 0);
    r = tool(dir, "unprotect p out --set 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tul unprotect: p was written with parameter set 4, not 2"), std::string::npos) << r.err;
    // The same call with the right number succeeds, so the number alone caused the refusal.
    EXPECT_EQ(tool(dir, "unprotect p out --set 4").status, 0);
    // A damaged file.
    std::string p = read_file(dir.file("p"));
    // The first half is intact, so the file is still recognised and the message speaks of damage,
    // unlike the one for plain text.
    write_file(dir.file("cut"), p.substr(0, p.size() / 2));
    r = tool(dir, "unprotect cut out");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut is damaged or was written under another parameter table"), std::string::npos) << r.err;
    r = tool(dir, "inspect cut");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tul inspect: cut is not a readable protected file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ToolProt, UsageErrors)
{
    TempDir dir;
    // Wrong usage gives 2, failed work gives 1. None of the named files exist, so the arguments
    // are checked before any file is read.
    EXPECT_EQ(tool(dir, "protect onlyone").status, 2);
    Outcome r = tool(dir, "protect a b --set 8");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("invalid value '8' for --set"), std::string::npos) << r.err;
    EXPECT_EQ(tool(dir, "unprotect a").status, 2);
    EXPECT_EQ(tool(dir, "inspect").status, 2);
    EXPECT_EQ(tool(dir, "inspect a b").status, 2);
    for (const char *c : {"protect", "unprotect", "inspect"}) {
        r = tool(dir, std::string(c) + " --help");
        EXPECT_EQ(r.status, 0);
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // output begins with the usage line.
        EXPECT_EQ(r.out.rfind(std::string("usage: tul ") + c, 0), 0u) << r.out;
    }
}
