// The compress and uncompress steps, tar and zip archives through the outside programs
// (real ones on small trees, and small shell scripts standing in for them where an exit
// code or the fallback to the second program is the point), and the site scripts.
#include "tul_cfg.h"
#include "tul_err.h"
#include "tul_fs.h"
#include "tul_log.h"
#include "tul_mem.h"

#include "tul_test_alloc.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using tul_test::read_file;
using tul_test::write_file;
using Reports = std::vector<std::string>;

namespace {

// The tests drive the archive and stream calls of tul_fs and check status codes, resulting files
// and logged text together. log_cb sorts what the library logs into these three lists, which the
// Arch fixture empties before a test, so an expected list holds the messages of that test alone.
// Tests that check several calls clear the lists between them. Small shell scripts replace the
// real programs or site scripts where an exit code or argument list matters. The last part hands
// set-up functions and operations to the tables for failing heap requests and failing I/O.
Reports errors, warnings, reports;
void log_cb(int level, const char *context, const char *format, va_list args)
{
    char buf[4096];
    // Formatting consumes a va_list, so it works on a copy. That leaves args at its first
    // argument, which the internal report branch reads afterwards.
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buf, sizeof(buf), format, copy);
    va_end(copy);
    // Internal reports are recognised by context and exact format, whatever their level. Only the
    // first argument is kept, so expected reports need no file name or line number. Other messages
    // are kept fully formatted, and those matching no branch are dropped.
    if (context != nullptr && strcmp(context, "INTERNAL") == 0 && strcmp(format, "(%s) at %s %d\n") == 0)
        reports.push_back(va_arg(args, const char *));
    else if (level == 4)
        warnings.push_back(buf);
    else if (level == 5 && (context == nullptr || strcmp(context, "ERROR") == 0))
        errors.push_back(buf);
}

bool exists(const std::string &p)
{
    struct stat st;
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    return lstat(p.c_str(), &st) == 0;
}

// Every path below root, relative, with "/" after directories, sorted.
void walk(const std::string &root, const std::string &rel, std::vector<std::string> &out)
{
    // A directory that cannot be opened adds nothing, so a missing root and an empty one both give
    // an empty list. A test that must tell them apart has to check the root itself.
    DIR *d = opendir((root + "/" + rel).c_str());
    if (d == nullptr)
        return;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Skipping these two keeps the recursion from entering the same directory again or
        // climbing above root.
        if (n == "." || n == "..")
            continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        // With lstat a link to a directory is listed as a plain entry and not entered, so the walk
        // stays below root and cannot loop through links.
        lstat((root + "/" + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out.push_back(r + "/");
            walk(root, r, out);
        } else {
            out.push_back(r);
        }
    }
    closedir(d);
}
std::vector<std::string> tree(const std::string &root)
{
    std::vector<std::string> v;
    walk(root, "", v);
    // readdir promises no order, so sorting is what makes the result comparable with a fixed list.
    // The slash puts a directory right before its contents: "sub/" comes before "sub/b.txt".
    std::sort(v.begin(), v.end());
    return v;
}

// A shell script standing in for a program; it is made executable.
std::string fake(const std::string &path, const std::string &body)
{
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
    return path;
}

// A program that writes each argument on a line of its own into log and exits with code.
std::string recorder(const std::string &path, const std::string &log, int code)
{
    // The quoted "$@" keeps blanks inside an argument, so one log line stands for one argument.
    // The log is appended to, so a caller that wants a single run removes it first. The log path
    // sits in single quotes and must hold none itself.
    return fake(path, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log + "'\nexit " +
                          std::to_string(code) + "\n");
}

// Splits text in which a newline ends each line, as the scripts write it: "7z\ntar\n" gives "7z"
// and "tar" with no empty entry after them. An empty text gives an empty vector.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        v.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

void set_var(const char *name, const std::string &value)
{
    // The array holds name and value in turn, and the count passed on is the number of pairs, not
    // of strings. A failed ASSERT in a helper like this one leaves only the helper; the calling
    // test is marked as failed but goes on.
    const char *v[] = {name, value.c_str()};
    ASSERT_EQ(tul__fs_set_vars(v, 1), 0);
}

// The real programs; 7z is the "7zz" of the 7zip package.
void set_real_programs()
{
    const char *vars[] = {"Tul_fsNtarFilePath", "/usr/bin/tar",          "Tul_fsN7zFilePath",   "/usr/bin/7zz",
                          "Tul_fsNgzipFilePath", "/usr/bin/gzip",        "Tul_fsNgunzipFilePath", "/usr/bin/gunzip",
                          "Tul_fsNunzipFilePath", "/usr/bin/unzip",      "Tul_fsNzipFilePath",  "/usr/bin/zip",
                          "Tul_fsNcompressFilePath", "/usr/bin/compress", "Tul_fsNuncompressFilePath",
                          "/usr/bin/uncompress"};
    // Eight pairs make sixteen strings. The count has to be changed along with the array.
    ASSERT_EQ(tul__fs_set_vars(vars, 8), 0);
}

// Callers run tul__cfg_init first, then register the parameter here. The default value is what the
// library later reads, since the tests set no other value.
void register_bool(const char *name, const char *value)
{
    tul_cfg_prm p{};
    p.type = TUL_CFG_BOOL;
    p.name = name;
    p.loc_mask = TUL_CFG_USER;
    p.def_val = value;
    p.spare = -1;
    ASSERT_EQ(tul__cfg_add_prms(&p, 1), 0);
}

// tul__fs_tar on copies of the paths (it normalises them in place).
int tar(const std::string &src, const std::string &target, unsigned mode, unsigned op)
{
    // Room for 512 characters and the terminating zero; snprintf cuts anything longer. The copies
    // also leave the caller's strings unchanged.
    char s[513], t[513];
    snprintf(s, sizeof(s), "%s", src.c_str());
    snprintf(t, sizeof(t), "%s", target.c_str());
    // As the tests use it, op 0 packs and 1 unpacks a tar archive, 2 packs and 3 unpacks a zip
    // archive, 4 exports and 5 imports by site script. An op of 6 is refused. For packing src is
    // the tree and target the archive; for unpacking src is the archive and target the directory.
    return tul__fs_tar(s, t, mode, op);
}

class Arch : public ::testing::Test {
protected:
    tul_test::TempDir dir;
    std::string src;
    void SetUp() override
    {
        tul_test::use_counting_alloc();
        // The callback is installed before the program paths are set, because setting them can
        // already log a warning, for example when 7z is missing.
        tul__log_set_log_cb(log_cb);
        set_real_programs();
        // A small tree: src/a.txt, src/sub/b.txt, src/sub/deeper/c.txt.
        src = dir.file("src");
        mkdir(src.c_str(), 0755);
        mkdir((src + "/sub").c_str(), 0755);
        mkdir((src + "/sub/deeper").c_str(), 0755);
        write_file(src + "/a.txt", "alpha\n");
        write_file(src + "/sub/b.txt", "beta\n");
        write_file(src + "/sub/deeper/c.txt", "gamma\n");
        // Emptied as the last step, so messages logged while setting up do not count against the
        // test.
        errors.clear();
        warnings.clear();
        reports.clear();
    }
    // Reached also after tests that never called tul__cfg_init, so it has to work without a
    // configuration. Tests that register a parameter rely on it to keep that parameter from the
    // next test.
    void TearDown() override { tul__cfg_free(); }
    // This must match the files made in SetUp and stand in the order tree() returns, because the
    // two are compared as whole vectors.
    const std::vector<std::string> src_tree = {"a.txt", "sub/", "sub/b.txt", "sub/deeper/", "sub/deeper/c.txt"};
    // The expected listing when the source directory itself was packed: "src" gives "src/",
    // "src/a.txt", "src/sub/" and so on. A common prefix leaves the sorted order as it was.
    std::vector<std::string> prefixed(const std::string &p)
    {
        std::vector<std::string> v = {p + "/"};
        for (auto &s : src_tree)
            v.push_back(p + "/" + s);
        return v;
    }
};

} // namespace

// ---- compress and uncompress ------------------------------------------------------

TEST_F(Arch, CompressAndUncompressRoundTrip)
{
    // Mostly one repeated letter, with another at each seventh place (a, h, o, v, c and on), so
    // that compress can shrink it and exits with success.
    std::string text(20000, 'x');
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = (char)('a' + i % 26);
    std::string plain = dir.file("p"), z = dir.file("p.Z"), back = dir.file("back");
    write_file(plain, text);
    // 9 is neither of the two values the call may store, so a flag that was left unwritten fails
    // the check below. Other tests start their flags in the same way.
    tul_byte done = 9;
    ASSERT_EQ(tul__fs_compress_file(plain.c_str(), z.c_str(), &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(exists(plain)); // a caller that asks keeps the source
    EXPECT_LT(read_file(z).size(), text.size());
    ASSERT_EQ(tul__fs_uncompress_file(z.c_str(), back.c_str()), 0);
    EXPECT_EQ(read_file(back), text);
    std::string back2 = dir.file("back2");
    ASSERT_EQ(tul__fs_expand_file(z.c_str(), back2.c_str()), 0);
    EXPECT_EQ(read_file(back2), text);
    EXPECT_TRUE(exists(z)); // decompressing keeps its source

    // Without a done flag the source goes when the program succeeded.
    ASSERT_EQ(tul__fs_compress_file(plain.c_str(), dir.file("q.Z").c_str(), nullptr), 0);
    EXPECT_FALSE(exists(plain));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Arch, CompressExitCodes)
{
    // compress exits with 2 when its output would not be smaller: not done, the source
    // stays and no target appears, status 0, with a flag or without.
    std::string plain = dir.file("p"), z = dir.file("p.Z");
    // A single byte cannot get smaller in the compress format, which puts a header in front of the
    // data, so the real program takes its exit code 2 path.
    write_file(plain, "a");
    tul_byte done = 9;
    ASSERT_EQ(tul__fs_compress_file(plain.c_str(), z.c_str(), &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(exists(plain));
    EXPECT_FALSE(exists(z));
    ASSERT_EQ(tul__fs_compress_file(plain.c_str(), z.c_str(), nullptr), 0);
    EXPECT_TRUE(exists(plain));

    // uncompress: any non-zero exit code is a failure; the old target stands.
    std::string back = dir.file("back");
    write_file(back, "old");
    set_var("Tul_fsNuncompressFilePath", fake(dir.file("unc"), "cat\nexit 1\n"));
    EXPECT_EQ(tul__fs_uncompress_file(plain.c_str(), back.c_str()), TUL_FS_PROGRAM_FAIL);
    EXPECT_EQ(tul__fs_expand_file(plain.c_str(), back.c_str()), TUL_FS_PROGRAM_FAIL);
    EXPECT_EQ(errors, (Reports{"Process Exit code - 1", "Process Exit code - 1"}));
    EXPECT_EQ(read_file(back), "old");
    errors.clear();
    EXPECT_EQ(tul__fs_uncompress_file(dir.file("none").c_str(), back.c_str()), TUL_FS_OPEN_READ_FAIL);
}

TEST_F(Arch, StreamStepsWithoutTheirProgram)
{
    struct Case {
        const char *var;
        std::function<int()> call;
        const char *report, *error;
    };
    std::string p = dir.file("p"), t = dir.file("t");
    write_file(p, "text");
    tul_byte done = 0;
    // The lambdas hold references to p, t and done, which outlive the loop. uncompress appears
    // twice because two calls depend on that program.
    const Case cases[] = {
        {"Tul_fsNcompressFilePath", [&] { return tul__fs_compress_file(p.c_str(), t.c_str(), &done); },
         "!((compress_file_path) ? (compress_file_path)[0]=='\\0' : 1)", "compress program does not exist, please check"},
        {"Tul_fsNuncompressFilePath", [&] { return tul__fs_uncompress_file(p.c_str(), t.c_str()); },
         "!((uncompress_file_path) ? (uncompress_file_path)[0]=='\\0' : 1)",
         "uncompress program does not exist, please check"},
        {"Tul_fsNuncompressFilePath", [&] { return tul__fs_expand_file(p.c_str(), t.c_str()); },
         "!((uncompress_file_path) ? (uncompress_file_path)[0]=='\\0' : 1)",
         "uncompress program does not exist, please check"},
    };
    for (const Case &c : cases) {
        const char *v[] = {c.var, "/no/such/program"};
        // A missing compress or uncompress is refused with 2003, so set_var, which asserts 0,
        // cannot be used here. A missing 7z, zip or site script gives 0 instead.
        EXPECT_EQ(tul__fs_set_vars(v, 1), 2003);
        // Cleared after the variable is set, so only the messages of the call itself are compared.
        errors.clear();
        reports.clear();
        EXPECT_EQ(c.call(), TUL_FS_FAIL) << c.var;
        EXPECT_EQ(errors, Reports{c.error});
        // The report is the text of the failed condition with its macro expanded. Rewording that
        // condition or the macro in the library changes the string expected here.
        EXPECT_EQ(reports, Reports{c.report});
        EXPECT_TRUE(exists(p));
    }
}

TEST_F(Arch, CompressSkippedWhenTheParameterIsFalse)
{
    ASSERT_EQ(tul__cfg_init(dir.file("s").c_str(), dir.file("h").c_str(), nullptr, dir.file("u").c_str(), nullptr,
                            nullptr), 0);
    register_bool("iol_compress_lyrx_files", "no");
    std::string ran = dir.file("ran");
    // cat passes the input through unchanged, so once the work is done p.Z holds exactly "text".
    // This also shows that the source arrives on standard input and the result is taken from
    // standard output.
    set_var("Tul_fsNcompressFilePath", fake(dir.file("c"), "touch '" + ran + "'\ncat\n"));
    std::string p = dir.file("p");
    write_file(p, "text");
    tul_byte done = 9;
    ASSERT_EQ(tul__fs_compress_file(p.c_str(), dir.file("p.Z").c_str(), &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(exists(ran));
    EXPECT_TRUE(exists(p));
    // A caller that does not ask whether it was done gets the work.
    ASSERT_EQ(tul__fs_compress_file(p.c_str(), dir.file("p.Z").c_str(), nullptr), 0);
    EXPECT_TRUE(exists(ran));
    EXPECT_FALSE(exists(p));
    EXPECT_EQ(read_file(dir.file("p.Z")), "text");
}

// ---- tar archives -----------------------------------------------------------------

TEST_F(Arch, TarPackAndUnpackWithEitherProgram)
{
    // Each first program, and the fallback when 7z is missing (a warning only).
    struct Case {
        bool with_7z;
        unsigned mode;
    };
    for (Case c : {Case{true, 0}, Case{true, 1}, Case{false, 0}, Case{false, 1}}) {
        SCOPED_TRACE(std::string(c.with_7z ? "7z" : "tar") + " mode " + std::to_string(c.mode));
        warnings.clear();
        set_var("Tul_fsN7zFilePath", c.with_7z ? "/usr/bin/7zz" : dir.file("no-7z"));
        // set_var has asserted status 0 by now, so a missing 7z is accepted with one warning and
        // the failure shows only when an archive operation wants the program.
        EXPECT_EQ(warnings.size(), c.with_7z ? 0u : 1u);
        // The tag gives the four rounds their own names, "10", "11", "00" and "01", so no round
        // finds the archive or output of an earlier one.
        std::string tag = std::to_string(c.with_7z) + std::to_string(c.mode);
        std::string archive = dir.file("a" + tag + ".tar"), out = dir.file("out" + tag);
        ASSERT_EQ(tar(src, archive, c.mode, 0), 0);
        ASSERT_TRUE(exists(archive));
        mkdir(out.c_str(), 0755);
        ASSERT_EQ(tar(archive, out, 0, 1), 0);
        // 7z packs the whole source path's last element; tar the element or the contents.
        std::vector<std::string> want = c.mode == 0 || c.with_7z ? prefixed("src") : src_tree;
        // Only tar in mode 1 packs the bare contents. The other three combinations unpack to a
        // tree that starts with "src/".
        EXPECT_EQ(tree(out), want);
        std::string b = out + (want == src_tree ? "" : "/src") + "/sub/b.txt";
        EXPECT_EQ(read_file(b), "beta\n");
        struct stat st;
        ASSERT_EQ(stat(b.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0777u); // unpacked trees are opened to everyone
        // Two messages, one from packing and one from unpacking: each operation tries 7z first,
        // logs its absence and then goes on with tar. Both still return 0.
        Reports no_7z = {"7z program does not exist", "7z program does not exist"};
        EXPECT_EQ(errors, c.with_7z ? Reports{} : no_7z);
        errors.clear();
    }
}

TEST_F(Arch, TarFallbackAndExitCodes)
{
    // Which programs ran, and with what result, for each pair of exit codes.
    std::string log = dir.file("log");
    struct Case {
        unsigned op;
        int first, second;
        bool makes_dir; // the second program leaves a directory in the target
        int status;
        Reports ran;
    };
    // A row reads: operation, exit codes of the first and second program, whether a directory is
    // left, expected status, programs run. For {0, 2, 3, false, 3} 7z exits with 2, so tar is
    // started, and its 3 becomes the status. When unpacking, a failing second program counts as
    // success if the target holds a directory afterwards, and gives TUL_FS_FAIL if not.
    const Case cases[] = {
        {0, 0, 0, false, 0, {"7z"}},
        {0, 1, 0, false, 0, {"7z"}},          // 7z's warning is success
        {0, 2, 1, false, 0, {"7z", "tar"}},   // tar's warning too
        {0, 2, 3, false, 3, {"7z", "tar"}},   // the second's code is the status
        {1, 2, 1, true, 0, {"7z", "tar"}},    // a failing unpack that left a directory
        {1, 2, 1, false, TUL_FS_FAIL, {"7z", "tar"}},
        {2, 1, 0, false, 0, {"7z"}},
        {2, 2, 12, false, 12, {"7z", "zip"}},
        {3, 0, 0, false, 0, {"unzip"}},
        {3, 9, 1, true, 0, {"unzip", "tar"}},
        {3, 9, 2, false, TUL_FS_FAIL, {"unzip", "tar"}},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("case " + std::to_string(i));
        // Operation 3 starts with unzip, the others here with 7z. The second choice is zip for
        // operation 2 and tar for the rest.
        std::string first = c.op == 3 ? "unzip" : "7z";
        std::string second = c.op == 2 ? "zip" : "tar";
        std::string d = dir.file("d" + std::to_string(i++));
        mkdir(d.c_str(), 0755);
        // Looks through the arguments for --directory=DIR, strips the option name and makes
        // DIR/made, as a tar would that unpacked something before failing. It works only while the
        // library passes the target in that form.
        std::string mk = c.makes_dir ? "for a; do case $a in --directory=*) mkdir -p \"${a#--directory=}/made\";; esac; done\n" : "";
        // The name is logged before anything else, so a program counts as run even when it fails.
        // The extra text must end in a newline because the exit line follows it directly.
        auto prog = [&](const std::string &name, int code, const std::string &extra) {
            return fake(d + "/" + name, "echo " + name + " >> '" + log + "'\n" + extra + "exit " + std::to_string(code) + "\n");
        };
        set_var(c.op == 3 ? "Tul_fsNunzipFilePath" : "Tul_fsN7zFilePath", prog(first, c.first, ""));
        set_var(c.op == 2 ? "Tul_fsNzipFilePath" : "Tul_fsNtarFilePath", prog(second, c.second, mk));
        // The scripts append to one shared log, so it is removed here to keep the runs of the
        // previous case out.
        unlink(log.c_str());
        std::string out = d + "/out";
        mkdir(out.c_str(), 0755);
        bool packing = c.op == 0 || c.op == 2;
        std::string archive = d + "/arch";
        if (!packing)
            write_file(archive, "not really an archive");
        EXPECT_EQ(packing ? tar(src, archive, 0, c.op) : tar(archive, out, 0, c.op), c.status);
        EXPECT_EQ(lines(read_file(log)), c.ran);
    }
}

TEST_F(Arch, TarChecksBeforeEachAttempt)
{
    std::string out = dir.file("out"), file = dir.file("plain");
    mkdir(out.c_str(), 0755);
    write_file(file, "x");
    // An archive that cannot be read stops both attempts.
    EXPECT_EQ(tar(dir.file("missing.tar"), out, 0, 1), TUL_FS_FAIL);
    // One message per attempt: the input is checked again before tar is tried, so the same missing
    // file is logged twice.
    EXPECT_EQ(errors, (Reports{"Input 7z path not exist - " + dir.file("missing.tar"),
                               "Input tar path not exist - " + dir.file("missing.tar")}));
    // A place that cannot be written: the archive's directory is a file.
    errors.clear();
    // Here "plain" is a regular file used as if it were a directory. The messages name the
    // directory part with its closing slash, not the archive.
    EXPECT_EQ(tar(src, file + "/a.tar", 0, 0), TUL_FS_FAIL);
    EXPECT_EQ(errors, (Reports{"destination 7z path not writable - " + file + "/",
                               "destination tar path not writable - " + file + "/"}));
    // A missing program: the other one still runs.
    errors.clear();
    set_var("Tul_fsN7zFilePath", dir.file("no-7z"));
    ASSERT_EQ(tar(src, dir.file("b.tar"), 0, 0), 0);
    EXPECT_EQ(errors, Reports{"7z program does not exist"});
    // A tar mode other than 0 and 1, and an unknown operation.
    set_var("Tul_fsN7zFilePath", "/usr/bin/7zz");
    errors.clear();
    reports.clear();
    EXPECT_EQ(tar(src, dir.file("c.tar"), 2, 0), TUL_FS_FAIL);
    // The mode is checked inside each attempt, so one call reports it twice. The unknown operation
    // below is reported once, as it is refused before any attempt.
    EXPECT_EQ(reports, (Reports{"tar_mode & 0", "tar_mode & 0"}));
    reports.clear();
    EXPECT_EQ(tar(src, dir.file("c.tar"), 0, 6), TUL_FS_FAIL);
    EXPECT_EQ(reports, Reports{"tar_opt & 0"});
    EXPECT_FALSE(exists(dir.file("c.tar")));
}

TEST_F(Arch, TarNormalisesBothPathsInPlace)
{
    std::string archive = dir.file("n.tar");
    char s[513], t[513];
    snprintf(s, sizeof(s), "%s", src.c_str());
    snprintf(t, sizeof(t), "%s", archive.c_str());
    // Turns "/" into "\\" in both buffers, so the call has to change them back. Comparing with the
    // original strings afterwards shows that the result was written into the caller's own buffers.
    for (char *p : {s, t})
        for (char *q = p; *q; q++)
            if (*q == '/')
                *q = '\\';
    ASSERT_EQ(tul__fs_tar(s, t, 0, 0), 0);
    EXPECT_EQ(std::string(s), src);
    EXPECT_EQ(std::string(t), archive);
    EXPECT_TRUE(exists(archive));
}

// Paths reach the programs as one argument each, whatever they hold.
TEST_F(Arch, PathsAreSingleArguments)
{
    // (Back slashes never get here: the paths are normalised to "/" first.)
    const char *names[] = {"with blank", "quote\"in", "ends in quote\"", "$(touch pwned)", "semi;colon&`id`",
                           "-leading-dash", "@listfile", "star*"};
    std::string log = dir.file("args");
    // Exit code 0 keeps tar from being tried, so the log holds the arguments of one program run
    // only.
    set_var("Tul_fsN7zFilePath", recorder(dir.file("rec7z"), log, 0));
    // With the temporary directory as the current one, an archive can be passed by its bare name.
    // Only then does "-leading-dash" or "@listfile" stand at the start of an argument.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const char *n : names) {
        SCOPED_TRACE(n);
        std::string archive = n, target = dir.file(std::string("t ") + n);
        write_file(dir.file(archive), "x");
        mkdir(target.c_str(), 0755);
        unlink(log.c_str());
        ASSERT_EQ(tar(archive, target, 0, 1), 0);
        // A relative path that would read as an option or a list file gets "./".
        std::string as_arg = (n[0] == '-' || n[0] == '@') ? "./" + archive : archive;
        // Exactly three arguments are expected: the command, the archive and the target joined to
        // -o. A name split at a blank or a semicolon, or widened by the star, would change the
        // number of lines or their text.
        EXPECT_EQ(lines(read_file(log)), (Reports{"x", as_arg, "-o" + target}));
    }
    // The file would appear here if a shell had run the "$(touch pwned)" in one of the names.
    EXPECT_FALSE(exists(dir.file("pwned")));
}

TEST_F(Arch, RealProgramsKeepOddNames)
{
    // Packing and unpacking a tree whose names hold blanks, quotes and dollars, with each
    // pair of programs.
    std::string odd = dir.file("odd \"dir\" $HOME");
    mkdir(odd.c_str(), 0755);
    write_file(odd + "/f 'g'.txt", "odd\n");
    for (bool with_7z : {true, false}) {
        SCOPED_TRACE(with_7z ? "7z" : "fallback");
        set_var("Tul_fsN7zFilePath", with_7z ? "/usr/bin/7zz" : dir.file("no-7z"));
        std::string tag = with_7z ? "1" : "0";
        std::string ta = dir.file("t " + tag + ".tar"), za = dir.file("z " + tag + ".zip");
        std::string to = dir.file("to " + tag), zo = dir.file("zo " + tag);
        // Only the tar target is made beforehand. The zip target is left missing because
        // tul__fs_extract_zip creates it.
        mkdir(to.c_str(), 0755);
        ASSERT_EQ(tar(odd, ta, 0, 0), 0);
        ASSERT_EQ(tar(ta, to, 0, 1), 0);
        EXPECT_EQ(read_file(to + "/odd \"dir\" $HOME/f 'g'.txt"), "odd\n");
        ASSERT_EQ(tul__fs_create_zip(odd.c_str(), za.c_str()), 0);
        ASSERT_EQ(tul__fs_extract_zip(za.c_str(), zo.c_str()), 0);
        EXPECT_EQ(read_file(zo + "/odd \"dir\" $HOME/f 'g'.txt"), "odd\n");
    }
}

// ---- zip archives -----------------------------------------------------------------

TEST_F(Arch, ZipCreateAndExtract)
{
    for (bool with_7z : {true, false}) {
        SCOPED_TRACE(with_7z ? "7z" : "zip");
        set_var("Tul_fsN7zFilePath", with_7z ? "/usr/bin/7zz" : dir.file("no-7z"));
        std::string tag = with_7z ? "7" : "z";
        std::string archive = dir.file("a" + tag + ".zip");
        // Three missing levels, so creating just the last directory would not be enough.
        std::string out = dir.file("new" + tag + "/deeper/still");
        ASSERT_EQ(tul__fs_create_zip(src.c_str(), archive.c_str()), 0);
        // A zip archive is opened to everyone too.
        struct stat st;
        ASSERT_EQ(stat(archive.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0777u);
        // Extracting into a missing directory creates its chain first.
        ASSERT_EQ(tul__fs_extract_zip(archive.c_str(), out.c_str()), 0);
        EXPECT_EQ(tree(out), prefixed("src"));
        EXPECT_EQ(read_file(out + "/src/sub/deeper/c.txt"), "gamma\n");
    }
    // A relative archive path names the archive from the current directory, not from
    // the source's, where the packer runs.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(tul__fs_create_zip(src.c_str(), "rel.zip"), 0);
    EXPECT_TRUE(exists(dir.file("rel.zip")));
    EXPECT_FALSE(exists(src + "/rel.zip"));
    char cwd[600];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // getcwd returns a path with links resolved, so the comparison also needs dir.path() to be
    // free of symbolic links.
    EXPECT_EQ(std::string(cwd), dir.path()); // and the current directory is back
}

TEST_F(Arch, ZipExists)
{
    int ex = 7;
    ASSERT_EQ(tul__fs_zip_exists(&ex), 0);
    EXPECT_EQ(ex, 1);
    set_var("Tul_fsNzipFilePath", dir.file("no-zip"));
    ASSERT_EQ(tul__fs_zip_exists(&ex), 0);
    EXPECT_EQ(ex, 0);
    EXPECT_EQ(tul__fs_zip_exists(nullptr), TUL_FS_FAIL);
}

// Members named "../x" or "/x", and a member link pointing out of the target with a
// file behind it: nothing lands outside the target, with any unpacking program.
TEST_F(Arch, UnpackingStaysInsideTheTarget)
{
    std::string outside = dir.file("outside");
    mkdir(outside.c_str(), 0755);
    std::string maker = dir.file("make.py");
    // The tar archive gets a member that climbs up, one with an absolute path, an ordinary one, a
    // link to the outside directory and a member below that link. The zip archive gets the same
    // without the absolute path. Marking the zip entry as made on Unix and putting the mode in the
    // upper 16 bits of external_attr is what makes "lnk" a link and not a small file.
    write_file(maker, "import zipfile, tarfile, io, stat, sys\n"
                      "d, out = sys.argv[1], sys.argv[2]\n"
                      "t = tarfile.open(d + '/evil.tar', 'w')\n"
                      "for n in ['../up.txt', out + '/abs.txt', 'ok/in.txt']:\n"
                      "    i = tarfile.TarInfo(n); i.size = 1; t.addfile(i, io.BytesIO(b'z'))\n"
                      "i = tarfile.TarInfo('lnk'); i.type = tarfile.SYMTYPE; i.linkname = out; t.addfile(i)\n"
                      "i = tarfile.TarInfo('lnk/through.txt'); i.size = 1; t.addfile(i, io.BytesIO(b'z'))\n"
                      "t.close()\n"
                      "z = zipfile.ZipFile(d + '/evil.zip', 'w')\n"
                      "z.writestr('../up.txt', 'z'); z.writestr('ok/in.txt', 'z')\n"
                      "zi = zipfile.ZipInfo('lnk'); zi.create_system = 3\n"
                      "zi.external_attr = (stat.S_IFLNK | 0o777) << 16; z.writestr(zi, out)\n"
                      "z.writestr('lnk/through.txt', 'z'); z.close()\n");
    ASSERT_EQ(system(("python3 '" + maker + "' '" + dir.path() + "' '" + outside + "'").c_str()), 0);
    struct Case {
        const char *name;
        bool with_7z;
        unsigned op;
        const char *archive;
    };
    for (Case c : {Case{"7z tar", true, 1, "evil.tar"}, Case{"tar", false, 1, "evil.tar"},
                   Case{"unzip", true, 3, "evil.zip"}}) {
        SCOPED_TRACE(c.name);
        set_var("Tul_fsN7zFilePath", c.with_7z ? "/usr/bin/7zz" : dir.file("no-7z"));
        std::string out = dir.file(std::string("in ") + c.name);
        mkdir(out.c_str(), 0755);
        ASSERT_EQ(tar(dir.file(c.archive), out, 0, c.op), 0);
        // The ordinary member must arrive, or an unpacker that did nothing would pass the checks
        // that follow.
        EXPECT_TRUE(exists(out + "/ok/in.txt"));
        EXPECT_EQ(tree(outside), Reports{});
        // From a target directly below the temporary directory, "../up.txt" would land here.
        EXPECT_FALSE(exists(dir.file("up.txt")));
        struct stat st;
        ASSERT_EQ(stat(outside.c_str(), &st), 0);
        // Unpacked trees are changed to 0777, so a mode change that followed "lnk" would show
        // here. The stat above also proves that the directory whose listing was empty does exist.
        EXPECT_EQ(st.st_mode & 0777, 0755u); // the link's target is not opened to everyone
    }
}

// ---- site scripts -----------------------------------------------------------------

TEST_F(Arch, ScriptFlagFollowsTheParameter)
{
    tul_byte flag = 9;
    // No configuration has been set up yet: an unregistered parameter means no script, with status
    // 0 and not an error.
    ASSERT_EQ(tul__fs_should_compress_with_script(&flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(tul__cfg_init(dir.file("s").c_str(), dir.file("h").c_str(), nullptr, dir.file("u").c_str(), nullptr,
                            nullptr), 0);
    register_bool("iol_zip_unzip_by_script", "yes");
    ASSERT_EQ(tul__fs_should_compress_with_script(&flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(tul__fs_should_compress_with_script(nullptr), TUL_FS_FAIL);
}

TEST_F(Arch, MissingScriptsRunNothing)
{
    std::string p = dir.file("p");
    write_file(p, "x");
    tul_byte done = 9;
    ASSERT_EQ(tul__fs_compress_file_by_script(p.c_str(), dir.file("p.zip").c_str(), &done), 0);
    EXPECT_EQ(done, 0);
    ASSERT_EQ(tul__fs_uncompress_file_by_script(p.c_str(), dir.file("o").c_str()), 0);
    set_var("Tul_fsNzipScrFilePath", dir.file("no-script"));
    ASSERT_EQ(tul__fs_compress_file_by_script(p.c_str(), dir.file("p.zip").c_str(), nullptr), 0);
    // The fixture sets no script variables, so the first two messages end after the colon. The
    // third carries the path that was set. All three calls still return 0.
    EXPECT_EQ(errors, (Reports{"Missing required file (zip_script_file_path) : ",
                               "Missing required file (unzip_script_file_path) : ",
                               "Missing required file (zip_script_file_path) : " + dir.file("no-script")}));
    // The null flag normally lets the source go, but as no script ran it has to stay.
    EXPECT_TRUE(exists(p));
    // Exporting by script without a script fails the archive operation.
    tul__err_ext_reset();
    EXPECT_EQ(tar(src, dir.file("e.zip"), 0, 4), TUL_FS_FAIL);
    // The extended text was reset before the call, so what is found here comes from the failed
    // export and not from an earlier failure.
    const char *ext = tul__err_ext_get(TUL_FS_FAIL);
    ASSERT_NE(ext, nullptr);
    EXPECT_NE(std::string(ext).find("Export to zip format by script failed."), std::string::npos);
}

// The installation's shell: a stand-in that runs the script with sh and its arguments.
class Scripts : public Arch {
protected:
    std::string log;
    void SetUp() override
    {
        // The base set-up comes first, as it clears the lists and sets the program paths. The
        // steps below then add the shell and the configuration.
        Arch::SetUp();
        std::string bin = dir.file("inst/nv/bin");
        ASSERT_EQ(system(("mkdir -p '" + bin + "'").c_str()), 0);
        fake(bin + "/tcsh", "[ \"$1\" = -f ] && shift\nexec /bin/sh \"$@\"\n");
        setenv("KELTO_EDIR", dir.file("inst").c_str(), 1);
        log = dir.file("script.log");
        // Done for the whole fixture, so its tests can call register_bool straight away.
        ASSERT_EQ(tul__cfg_init(dir.file("s").c_str(), dir.file("h").c_str(), nullptr, dir.file("u").c_str(), nullptr,
                                nullptr), 0);
    }
    // A site script that logs its arguments, runs body, and exits with code.
    std::string script(const std::string &name, const std::string &body, int code)
    {
        std::string p = dir.file(name);
        // The file is not made executable, since the shell is given it to read. A body that is not
        // empty must end in a newline because "exit" is added right after it.
        write_file(p, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log + "'\n" + body + "exit " +
                          std::to_string(code) + "\n");
        return p;
    }
};

TEST_F(Scripts, ScriptsGetSourceAndTargetAsTheirArguments)
{
    std::string s = dir.file("in $(touch pwned) 'q'"), t = dir.file("out; rm -rf x");
    write_file(s, "x");
    set_var("Tul_fsNzipScrFilePath", script("export.sh", "", 0));
    set_var("Tul_fsNunzipScrFilePath", script("import.sh", "", 0));
    tul_byte done = 9;
    ASSERT_EQ(tul__fs_compress_file_by_script(s.c_str(), t.c_str(), &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(exists(s)); // a caller that asks keeps the source
    ASSERT_EQ(tul__fs_uncompress_file_by_script(t.c_str(), s.c_str()), 0);
    // Both scripts get the source first and the target second. The import is called with the names
    // exchanged, hence the mirrored second pair.
    EXPECT_EQ(lines(read_file(log)), (Reports{s, t, t, s}));
    ASSERT_EQ(tul__fs_compress_file_by_script(s.c_str(), t.c_str(), nullptr), 0);
    EXPECT_FALSE(exists(s));
    EXPECT_FALSE(exists(dir.file("pwned")));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Scripts, AFailingScriptIsReportedNotReturned)
{
    std::string s = dir.file("s"), t = dir.file("t");
    write_file(s, "x");
    // Different exit codes make it plain in the log which script a message belongs to.
    std::string ex = script("export.sh", "", 3), im = script("import.sh", "", 4);
    set_var("Tul_fsNzipScrFilePath", ex);
    set_var("Tul_fsNunzipScrFilePath", im);
    tul_byte done = 9;
    ASSERT_EQ(tul__fs_compress_file_by_script(s.c_str(), t.c_str(), &done), 0);
    // With the status still 0, the flag is the only thing that tells the caller the export did not
    // happen.
    EXPECT_EQ(done, 0);
    ASSERT_EQ(tul__fs_compress_file_by_script(s.c_str(), t.c_str(), nullptr), 0);
    EXPECT_TRUE(exists(s));
    ASSERT_EQ(tul__fs_uncompress_file_by_script(t.c_str(), s.c_str()), 0);
    std::string fail = "An error occurred when running script: \n";
    // The two export calls log the same text, with or without the flag, and the import adds its
    // own with its arguments in the order it got them.
    EXPECT_EQ(errors, (Reports{fail + ex + " " + s + " " + t + ".\nReturn status = 3\n",
                               fail + ex + " " + s + " " + t + ".\nReturn status = 3\n",
                               fail + im + " " + t + " " + s + ".\nReturn status = 4\n"}));
}

TEST_F(Scripts, CompressRuleSkipsTheExportScript)
{
    register_bool("iol_compress_lyrx_files", "no");
    set_var("Tul_fsNzipScrFilePath", script("export.sh", "", 0));
    std::string s = dir.file("s");
    write_file(s, "x");
    tul_byte done = 9;
    ASSERT_EQ(tul__fs_compress_file_by_script(s.c_str(), dir.file("t").c_str(), &done), 0);
    EXPECT_EQ(done, 0);
    // Even a run without arguments would have created the log through its redirection, so its
    // absence shows the script was not started.
    EXPECT_FALSE(exists(log));
}

TEST_F(Scripts, ZipArchivesByScriptWhenTheParameterSaysSo)
{
    register_bool("iol_zip_unzip_by_script", "yes");
    set_var("Tul_fsNzipScrFilePath", script("export.sh", "echo made > \"$2\"\n", 0));
    // mkdir without -p needs its parent, so this script succeeds only if the missing chain x/y was
    // made before it ran.
    set_var("Tul_fsNunzipScrFilePath", script("import.sh", "mkdir \"$2/unpacked\"\n", 0));
    std::string archive = dir.file("a.zip"), out = dir.file("x/y");
    ASSERT_EQ(tul__fs_create_zip(src.c_str(), archive.c_str()), 0);
    EXPECT_EQ(read_file(archive), "made\n");
    struct stat st;
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    ASSERT_EQ(tul__fs_extract_zip(archive.c_str(), out.c_str()), 0);
    EXPECT_TRUE(exists(out + "/unpacked"));
    EXPECT_EQ(lines(read_file(log)), (Reports{src, archive, archive, out}));
    // A failing import fails the archive operation too.
    set_var("Tul_fsNunzipScrFilePath", script("badin.sh", "", 2));
    tul__err_ext_reset();
    // Called directly, a failing script gives status 0. The archive operation turns the same
    // failure into TUL_FS_FAIL and adds an extended text.
    EXPECT_EQ(tul__fs_extract_zip(archive.c_str(), dir.file("z").c_str()), TUL_FS_FAIL);
    const char *in_ext = tul__err_ext_get(TUL_FS_FAIL);
    ASSERT_NE(in_ext, nullptr);
    EXPECT_NE(std::string(in_ext).find("Import from zip format by script failed."), std::string::npos);
    // A failing export fails the archive operation, with the extended text kept.
    set_var("Tul_fsNzipScrFilePath", script("bad.sh", "", 1));
    tul__err_ext_reset();
    EXPECT_EQ(tul__fs_create_zip(src.c_str(), dir.file("b.zip").c_str()), TUL_FS_FAIL);
    const char *ext = tul__err_ext_get(TUL_FS_FAIL);
    ASSERT_NE(ext, nullptr);
    EXPECT_NE(std::string(ext).find("Export to zip format by script failed."), std::string::npos);
}

// ---- fault injection ---------------------------------------------------------------

#include "tul_fault.h"

namespace {

using tul_test::Fx;
using tul_test::IoKind;

// The common start of the set-ups below, which add to it. The 3000 and 30000 byte contents are
// compared in full after the operations, so the sizes and letters here must agree with the checks
// further down.
void programs(Fx &c)
{
    tul_test::make_catalogue_buffers(); // the error texts' translation buffers, kept for good
    set_real_programs();
    std::string s = c.dir + "/src";
    mkdir(s.c_str(), 0755);
    write_file(s + "/a.txt", std::string(3000, 'a'));
    write_file(c.dir + "/plain", std::string(30000, 'q'));
}
void compressed(Fx &c)
{
    programs(c);
    // The null flag removes "plain" once plain.Z is written, leaving only the compressed file as
    // input for the uncompress row.
    tul__fs_compress_file((c.dir + "/plain").c_str(), (c.dir + "/plain.Z").c_str(), nullptr);
    c.target = c.dir + "/back";
    write_file(c.target, "the old content, which a failed run keeps");
}
void tar_packed(Fx &c)
{
    programs(c);
    tar(c.dir + "/src", c.dir + "/a.tar", 0, 0);
    // Unpacking a tar archive goes into an existing directory, so it is made here and not in the
    // operation under test.
    mkdir((c.dir + "/out").c_str(), 0755);
}
void zip_packed(Fx &c)
{
    programs(c);
    tul__fs_create_zip((c.dir + "/src").c_str(), (c.dir + "/a.zip").c_str());
}
// A stand-in installation shell and an export and import script that succeed.
void site_scripts(Fx &c)
{
    programs(c);
    std::string bin = c.dir + "/inst/nv/bin";
    system(("mkdir -p '" + bin + "'").c_str());
    fake(bin + "/tcsh", "[ \"$1\" = -f ] && shift\nexec /bin/sh \"$@\"\n");
    setenv("KELTO_EDIR", (c.dir + "/inst").c_str(), 1);
    // A plain copy makes the result predictable: the target must hold exactly the bytes of the
    // source. The exit code of cp is the exit code of the script.
    write_file(c.dir + "/export.sh", "cp \"$1\" \"$2\"\n");
    write_file(c.dir + "/import.sh", "cp \"$1\" \"$2\"\n");
    set_var("Tul_fsNzipScrFilePath", c.dir + "/export.sh");
    set_var("Tul_fsNunzipScrFilePath", c.dir + "/import.sh");
}
int compress_row(Fx &c)
{
    tul_byte done = 0;
    int st = tul__fs_compress_file((c.dir + "/plain").c_str(), c.target.c_str(), &done);
    // Status 0 with the flag unset means the work was skipped, which is turned into 1 so that it
    // does not pass for success. Asking for the flag also keeps "plain" in place.
    return st != 0 ? st : done ? 0 : 1;
}
int unpacked(Fx &c, int st, const std::string &where)
{
    // Joins the status with a check of the whole content, so a run that reports success but leaves
    // a short or missing file can be told from a good one.
    return TUL_WHOLE(st, read_file(c.dir + where) == std::string(3000, 'a'));
}

} // namespace

// The stream steps make no heap request; the archive operations do.
TUL_OOM_OPS(fs_archive,
    {"tar_pack", programs,
     [](Fx &c) { return TUL_WHOLE(tar(c.dir + "/src", c.dir + "/a.tar", 0, 0), exists(c.dir + "/a.tar")); }, nullptr},
    {"tar_unpack", tar_packed,
     [](Fx &c) { return unpacked(c, tar(c.dir + "/a.tar", c.dir + "/out", 0, 1), "/out/src/a.txt"); }, nullptr},
    {"create_zip", programs,
     [](Fx &c) { return TUL_WHOLE(tul__fs_create_zip((c.dir + "/src").c_str(), (c.dir + "/a.zip").c_str()),
                                  exists(c.dir + "/a.zip")); }, nullptr},
    {"compress_file_by_script", site_scripts,
     [](Fx &c) {
         // Starts at 0, so the row counts as done only when the call itself sets the flag. As in
         // compress_row, status 0 without the flag becomes 1.
         tul_byte done = 0;
         int st = tul__fs_compress_file_by_script((c.dir + "/plain").c_str(), (c.dir + "/p.zip").c_str(), &done);
         return st != 0 ? st : TUL_WHOLE(done ? 0 : 1, read_file(c.dir + "/p.zip") == std::string(30000, 'q'));
     }, nullptr},
    {"extract_zip_by_script",
     [](Fx &c) {
         site_scripts(c);
         // The extended text of a failure is held for good: a text of the same size is there already.
         tul__err_ext(TUL_FS_FAIL, "%s", "Import from zip format by script failed.");
     },
     [](Fx &c) { return unpacked(c, tar(c.dir + "/src/a.txt", c.dir + "/copy", 0, 5), "/copy"); }, nullptr},
    {"extract_zip", zip_packed,
     [](Fx &c) { return unpacked(c, tul__fs_extract_zip((c.dir + "/a.zip").c_str(), (c.dir + "/x/y").c_str()),
                                 "/x/y/src/a.txt"); }, nullptr},
);

// The stream steps' output is written by the program, then synced and renamed here.
TUL_IO_OPS(fs_archive,
    {"compress_file", IoKind::rewrite,
     [](Fx &c) { programs(c); c.target = c.dir + "/plain.Z"; write_file(c.target, "an old archive"); },
     compress_row, nullptr, nullptr},
    {"uncompress_file", IoKind::rewrite, compressed,
     [](Fx &c) { return tul__fs_uncompress_file((c.dir + "/plain.Z").c_str(), c.target.c_str()); }, nullptr, nullptr},
);
