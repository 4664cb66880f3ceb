// Protected files (compression, encryption, the gzip step and the ".gz" reader), binary
// files with their "z" variants, and the gzip/gunzip stream steps.
#include "tul_compress.h"
#include "tul_crypt.h"
#include "tul_fs.h"
#include "tul_kelto.h"
#include "tul_log.h"
#include "tul_mem.h"

#include "tul_test_alloc.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using tul_test::live_blocks;
using tul_test::read_file;
using tul_test::write_file;
using Reports = std::vector<std::string>;

namespace {

// Filled by log_cb and shared by the tests of this file. SetUp does not clear them, so what one
// test leaves is still there for the next: take() empties reports, while errors and plain need
// their own clear() before a test compares them exactly.
std::vector<std::string> errors, reports, plain;
void log_cb(int level, const char *context, const char *format, va_list args)
{
    char buf[4096];
    // vsnprintf uses up the list it is given, so it formats from a copy; args itself must still
    // stand at its first argument for the va_arg call below. Text past 4095 characters is cut.
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buf, sizeof(buf), format, copy);
    va_end(copy);
    // A level 5 line counts as an error only with no context or the context ERROR. Internal
    // reports are known by their exact format, and just their first argument, the quoted
    // condition, is kept: file and line are dropped, so the expected texts still hold when source
    // lines move. A line that fits no branch is ignored.
    if (level == 5 && (context == nullptr || strcmp(context, "ERROR") == 0))
        errors.push_back(buf);
    else if (context != nullptr && strcmp(context, "INTERNAL") == 0 && strcmp(format, "(%s) at %s %d\n") == 0)
        reports.push_back(va_arg(args, const char *));
    else if (level == 2)
        plain.push_back(buf);
}

bool exists(const std::string &p)
{
    struct stat st;
    // lstat does not follow a last link, so a link that leads nowhere counts as existing too.
    return lstat(p.c_str(), &st) == 0;
}

// Sorted because readdir promises no order. Tests compare the whole list, so a temporary file left
// beside the target fails them as well.
std::vector<std::string> names(const std::string &dir)
{
    std::vector<std::string> v;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            v.push_back(e->d_name);
    closedir(d);
    std::sort(v.begin(), v.end());
    return v;
}

// The generator starts from seed on each call, so equal arguments give equal bytes. Random data
// takes full byte values and hardly compresses; the other kind is lowercase letters with a newline
// for about one character in 50, which does.
std::string sample(size_t n, bool random, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::string s(n, ' ');
    for (auto &c : s)
        c = random ? (char)gen() : (gen() % 50 == 0 ? '\n' : (char)('a' + gen() % 26));
    return s;
}

// The fixture keeps a test's own files in dir and the library's temporary ones in tmp, so a
// listing of either shows what a call left there. Both directories outlive TearDown, since members
// are destroyed after it.
class Prot : public ::testing::Test {
protected:
    tul_test::TempDir dir, tmp;
    void SetUp() override
    {
        setenv("KELTO_CRYPT_PARAMS", (std::string(TUL_SOURCE_DIR) + "/examples/install/e100/all/crypt_params").c_str(),
               1);
        tul_test::use_counting_alloc();
        tul_test::make_catalogue_buffers();
        // Taken once the catalogue's buffers exist, so that TearDown's comparison leaves them out
        // and a higher count means a block the test was given and did not free.
        kept_ = live_blocks;
        tul__log_set_log_cb(log_cb);
        // A failed ASSERT in SetUp keeps the test body from running; TearDown still runs.
        ASSERT_EQ(tul__kelto_set_tmp(tmp.path().c_str()), 0);
        // Names and values alternate, and the count passed is that of the pairs: 2 for these four
        // strings.
        const char *vars[] = {"Tul_fsNgzipFilePath", "/usr/bin/gzip", "Tul_fsNgunzipFilePath", "/usr/bin/gunzip"};
        ASSERT_EQ(tul__fs_set_vars(vars, 2), 0);
    }
    void TearDown() override
    {
        tul__kelto_set_tmp(nullptr);
        EXPECT_EQ(live_blocks, kept_);
    }
    long kept_ = 0;  // the catalogue's buffers
    // Returns the internal reports since the last call and leaves none. A test that provokes
    // reports must take them, even just to drop them, or a later test that expects an exact list
    // fails.
    Reports take()
    {
        Reports r;
        r.swap(reports);
        return r;
    }
    // Reads name back; the buffer's text (with its NUL checked) or "<none>".
    std::string read_back(const std::string &name, int *success = nullptr, unsigned set = 1, bool check = false,
                          int *status = nullptr)
    {
        // The outputs start at values that no right answer has, so a reader that leaves one of
        // them alone is caught, also when it reads nothing: then the buffer must have become null
        // and the length 0.
        char *buf = (char *)1;
        unsigned len = 77;
        tul_byte ok = 9;
        int st = check ? tul__fs_read_and_check_protected_file(set, 0, 0, name.c_str(), &buf, &len, &ok)
                       : tul__fs_read_protected_file(set, 0, 0, name.c_str(), &buf, &len, &ok);
        // A caller that passes status judges it itself. For the others it must be 0, even for a
        // file that could not be read: that case shows only in the success flag.
        if (status != nullptr)
            *status = st;
        else
            EXPECT_EQ(st, 0);
        if (success != nullptr)
            *success = ok;
        if (buf == nullptr) {
            EXPECT_EQ(len, 0u);
            return "<none>";
        }
        // The terminator lies one past the length, so the reader's block must have at least len +
        // 1 bytes. The string is built from the length, as the data may hold zero bytes.
        EXPECT_EQ(buf[len], '\0');
        std::string s(buf, len);
        tul__mem_free(buf, 1, "test", 0);
        return s;
    }
};

} // namespace

// Round trips with and without compression, in both forms and block kinds.
TEST_F(Prot, RoundTripsWithAndWithoutCompression)
{
    std::string f = dir.file("job.lyrx");
    // Eighty combinations go to the same file, one over the other. The file starts with four
    // hexadecimal digits that combine the set, the form bits and the compression bit: set 3 with
    // 0x1100 and compression gives 3 | 0x1100 | 0x400 = 0x1503, so "1503".
    for (unsigned bits : {0x0000u, 0x0100u, 0x1000u, 0x1100u})
        for (unsigned comp : {0u, 0x400u})
            for (size_t n : {1, 10, 10000, 70000, 400000})
                for (bool random : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bits << " " << comp << " " << n << " " << random);
                    std::string data = sample(n, random, (unsigned)n);
                    ASSERT_EQ(tul__fs_write_protected_file(3, comp, bits, data.data(), (int)n, f.c_str(), 0), 0);
                    std::string disk = read_file(f);
                    char word[8];
                    snprintf(word, sizeof(word), "%04X", 3 | bits | (comp ? 0x400 : 0));
                    EXPECT_EQ(disk.substr(0, 4), word);
                    // The size is judged only where a gain is sure to show: random bytes do not
                    // shrink, a short text can be outweighed by what is stored around it, and
                    // files with the 0x100 bit are left out.
                    if (comp != 0 && !random && n >= 10000 && !(bits & 0x100))
                        EXPECT_LT(disk.size(), n);
                    int ok = 0;
                    EXPECT_EQ(read_back(f, &ok), data);
                    EXPECT_EQ(ok, 1);
                }
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(errors.empty());
    // After all the overwriting just the target remains, so no write left a temporary file beside
    // it.
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"job.lyrx"});
}

TEST_F(Prot, EmptyPlainMissingAndDamagedFiles)
{
    std::string f = dir.file("empty");
    write_file(f, "old content");
    // Length 0 replaces the old content by an empty file. Reading that back succeeds with a null
    // buffer, unlike plain text or a missing file, which give the same null buffer but success 0.
    ASSERT_EQ(tul__fs_write_protected_file(1, 1, 0, "x", 0, f.c_str(), 0), 0);
    EXPECT_EQ(read_file(f), "");
    int ok = 0;
    EXPECT_EQ(read_back(f, &ok), "<none>");
    EXPECT_EQ(ok, 1);
    // Plain text is not read, and that is no failure.
    std::string p = dir.file("plain.txt");
    write_file(p, "hello, this is plain text\n");
    EXPECT_EQ(read_back(p, &ok), "<none>");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(read_back(dir.file("missing"), &ok), "<none>");
    EXPECT_EQ(ok, 0);
    // A cut or damaged protected file reads as not read.
    std::string d = dir.file("damaged");
    std::string data = sample(5000, false);
    ASSERT_EQ(tul__fs_write_protected_file(1, 1, 0, data.data(), 5000, d.c_str(), 0), 0);
    std::string whole = read_file(d);
    // The cuts fall just after the four leading digits, at 100 bytes, in the middle, and one byte
    // before the end. Even the loss of a single last byte must give no data at all, not a
    // shortened text.
    for (size_t cut : {(size_t)5, (size_t)100, whole.size() / 2, whole.size() - 1}) {
        unlink(d.c_str());
        write_file(d, whole.substr(0, cut));
        EXPECT_EQ(read_back(d, &ok), "<none>");
        EXPECT_EQ(ok, 0);
    }
    // Negative lengths write nothing; a bad data pointer with a length is refused.
    EXPECT_EQ(tul__fs_write_protected_file(1, 0, 0, "x", -1, dir.file("neg").c_str(), 0), 0);
    // The status is 0 here and for the negative length, so only the absence of the file shows that
    // nothing was written.
    EXPECT_EQ(tul__fs_write_protected_file(1, 0, 0, (void *)1000, 5, dir.file("bad").c_str(), 0), 0);
    EXPECT_FALSE(exists(dir.file("neg")));
    EXPECT_FALSE(exists(dir.file("bad")));
    // Drops the reports that the refused inputs above may have made.
    take();
}

TEST_F(Prot, CheckingReaderRefusesAnotherParameterSet)
{
    std::string f = dir.file("set3");
    std::string data = sample(2000, false);
    ASSERT_EQ(tul__fs_write_protected_file(3, 1, 0x100, data.data(), 2000, f.c_str(), 0), 0);
    int ok = 9, st = -1;
    // The file was written with set 3. Asking for set 2 gives status 2022 with a null buffer, and
    // the status is passed out because read_back would otherwise insist on 0.
    EXPECT_EQ(read_back(f, &ok, 2, true, &st), "<none>");
    EXPECT_EQ(st, 2022);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(read_back(f, &ok, 3, true, &st), data);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ok, 1);
    // The plain reader takes the file's own word.
    EXPECT_EQ(read_back(f, &ok, 2), data);
}

// With the gzip flag only name.gz remains; reading the plain name finds it through a
// temporary file, which is gone afterwards.
TEST_F(Prot, GzipStepAndTheGzReader)
{
    std::string f = dir.file("job");
    std::string data = sample(100000, false);
    ASSERT_EQ(tul__fs_write_protected_file(2, 1, 0, data.data(), (int)data.size(), f.c_str(), 1), 0);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"job.gz"});
    std::string gz = read_file(f + ".gz");
    // A gzip file has a header of 10 bytes and a trailer of 8, so 19 is the least that leaves a
    // byte of compressed data between them.
    ASSERT_GE(gz.size(), 19u);
    EXPECT_EQ(tul__compress_gzbuffer_check(gz.data(), (int)gz.size()), 1);
    int ok = 0;
    // The plain name does not exist at this point; the data can only come from job.gz.
    EXPECT_EQ(read_back(f, &ok), data);
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(names(tmp.path()).empty());
    EXPECT_TRUE(take().empty());
    // A gzip that fails leaves the protected file as it is, and no ".gz".
    std::string g = dir.file("job2");
    // Only the gzip program is replaced; the gunzip path from SetUp stays. /bin/false exits with 1
    // and writes nothing, and the save still returns 0 because the protected file itself was
    // written.
    const char *vars[] = {"Tul_fsNgzipFilePath", "/bin/false"};
    ASSERT_EQ(tul__fs_set_vars(vars, 1), 0);
    ASSERT_EQ(tul__fs_write_protected_file(2, 1, 0, data.data(), (int)data.size(), g.c_str(), 1), 0);
    EXPECT_TRUE(exists(g));
    EXPECT_FALSE(exists(g + ".gz"));
    EXPECT_EQ(read_back(g, &ok), data);
    // A ".gz" name that would be cut is refused before anything is written.
    std::string long_name = dir.path() + "/" + std::string(509 - dir.path().size(), 'n');
    ASSERT_EQ(long_name.size(), 510u);
    EXPECT_EQ(tul__fs_write_protected_file(2, 1, 0, data.data(), 100, long_name.c_str(), 1), 2001);
    EXPECT_FALSE(exists(long_name));
    // Here and in the other report checks the expected string is the library's condition after
    // macro expansion, so rewording that condition or renaming its variables means changing the
    // test.
    EXPECT_EQ(take(), Reports{"((file_name)?(int)strlen(file_name):0) <= (sizeof(comp_path)-1)"});
}

TEST_F(Prot, StreamStepsReportTheirPrograms)
{
    std::string src = dir.file("a"), out = dir.file("a.gz"), back = dir.file("b");
    write_file(src, "some text to compress\n");
    tul_byte done = 0;
    ASSERT_EQ(tul__fs_gzip_file(src.c_str(), out.c_str(), &done), 0);
    EXPECT_EQ(done, 1);
    // A successful gzip step removes its source, which is why src is written again further down.
    EXPECT_FALSE(exists(src));
    ASSERT_EQ(tul__fs_gunzip_file(out.c_str(), back.c_str()), 0);
    EXPECT_EQ(read_file(back), "some text to compress\n");

    // gzip exiting with 1: status 0, not done, the source stays and no target appears.
    std::string fail = dir.file("fail.sh"), warn = dir.file("warn.sh"), three = dir.file("three.sh");
    write_file(fail, "#!/bin/sh\ncat >/dev/null\nexit 1\n");
    write_file(warn, "#!/bin/sh\ncat\nexit 2\n");
    write_file(three, "#!/bin/sh\ncat\nexit 3\n");
    for (auto &s : {fail, warn, three})
        chmod(s.c_str(), 0700);
    // The same two variable names in capitals and in small letters: they are matched without
    // regard to case.
    const char *v1[] = {"TUL_FSNGZIPFILEPATH", fail.c_str(), "tul_fsngunzipfilepath", warn.c_str()};
    ASSERT_EQ(tul__fs_set_vars(v1, 2), 0);
    write_file(src, "again");
    std::string t = dir.file("t.gz");
    ASSERT_EQ(tul__fs_gzip_file(src.c_str(), t.c_str(), &done), 0);
    // done still holds 1 from the first call, so 0 proves that the failing call sets it.
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(exists(src));
    EXPECT_FALSE(exists(t));
    // gunzip's warning (2) is success; 3 is not.
    EXPECT_EQ(tul__fs_gunzip_file(src.c_str(), back.c_str()), 0);
    EXPECT_EQ(read_file(back), "again");
    const char *v2[] = {"Tul_fsNgunzipFilePath", three.c_str()};
    ASSERT_EQ(tul__fs_set_vars(v2, 1), 0);
    // Makes sure that the message compared below comes from exit code 3 alone and not from the
    // earlier programs.
    errors.clear();
    EXPECT_EQ(tul__fs_gunzip_file(src.c_str(), back.c_str()), 2015);
    EXPECT_EQ(errors, Reports{"Process Exit code - 3"});
    EXPECT_EQ(read_file(back), "again"); // the old target stands
    EXPECT_EQ(tul__fs_gunzip_file(dir.file("nothing").c_str(), back.c_str()), 2007);
    Reports r = take();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], "hIn != ((HANDLE)(LONG_PTR)-1)");
}

TEST_F(Prot, SetVarsChecksProgramsAndNames)
{
    errors.clear();
    const char *missing[] = {"Tul_fsNgzipFilePath", "/no/such/gzip"};
    // A refused program is not just reported: the path that SetUp had set is gone too, as the gzip
    // call below finds an empty gzip_file_path and does not fall back to /usr/bin/gzip.
    EXPECT_EQ(tul__fs_set_vars(missing, 1), 2003);
    EXPECT_EQ(errors, Reports{"Missing required file (gzip_file_path) : /no/such/gzip"});
    EXPECT_EQ(take(), Reports{"ex"});
    tul_byte done = 0;
    std::string src = dir.file("s");
    write_file(src, "x");
    errors.clear();
    EXPECT_EQ(tul__fs_gzip_file(src.c_str(), dir.file("s.gz").c_str(), &done), 2001);
    EXPECT_EQ(errors, Reports{"gzip program does not exist, please check"});
    EXPECT_EQ(take(), Reports{"!((gzip_file_path) ? (gzip_file_path)[0]=='\\0' : 1)"});
    errors.clear();
    const char *others[] = {"Tul_fsN7zFilePath", "/no/7z", "Tul_fsNbogus", "x", "Tul_fsNzipScrFilePath", "/no/script"};
    // An unknown name is reported but does not fail the call, and the two other program paths are
    // accepted although nothing exists there. Only some variables are checked against the disk.
    EXPECT_EQ(tul__fs_set_vars(others, 3), 0);
    EXPECT_EQ(errors, Reports{"variable does not exist - Tul_fsNbogus"});
    EXPECT_EQ(take(), Reports{"0"});
    EXPECT_EQ(tul__fs_set_vars(nullptr, 1), 2001);
    EXPECT_EQ(take(), Reports{"args != ((void *)0) && num_args >= 0"});
}

// A write that fails part-way (here the file-size limit) leaves the old file and no
// temporary file behind.
TEST_F(Prot, AFailedWriteLeavesTheOldFile)
{
    std::string f = dir.file("keep");
    std::string old = sample(3000, false, 5);
    ASSERT_EQ(tul__fs_write_protected_file(1, 0, 0, old.data(), (int)old.size(), f.c_str(), 0), 0);
    std::string before = read_file(f);
    // Going over the file-size limit raises SIGXFSZ, which would end the process. Once it is
    // ignored, the write fails with an error that the library can handle.
    signal(SIGXFSZ, SIG_IGN);
    // The old file was saved before the limit came into force. The 100000 random bytes cannot fit
    // in 4096, so the failure comes while data is being written.
    struct rlimit lim = {4096, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    std::string big = sample(100000, true);
    errors.clear();
    int st = tul__fs_write_protected_file(1, 0, 0, big.data(), (int)big.size(), f.c_str(), 0);
    // Lifted straight after the call, before any check, so that the limit touches nothing but the
    // save under test.
    lim.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &lim);
    EXPECT_EQ(st, 2001);
    EXPECT_EQ(read_file(f), before);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"keep"});
    int ok = 0;
    EXPECT_EQ(read_back(f, &ok), old);
    // An encryption failure (no such set) writes nothing either.
    EXPECT_EQ(tul__fs_write_protected_file(9, 0, 0, big.data(), 10, f.c_str(), 0), 2001);
    EXPECT_EQ(read_file(f), before);
    take();
}

TEST_F(Prot, BinaryFilesAndTheirZVariants)
{
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0700), 0);
    std::string txt = dir.file("a/b.txt");
    write_file(txt, "stale");
    // The last argument asks for the "z" variant: "b.txt" is written as "b.txtz" and the stale
    // "b.txt" is removed. A name without an extension, like "b" below, is kept as it is.
    ASSERT_EQ(tul__fs_write_binary_buffer(txt.c_str(), "fresh", 5, 1), 0);
    EXPECT_EQ(read_file(txt + "z"), "fresh");
    EXPECT_FALSE(exists(txt));
    std::string nodot = dir.file("a/b");
    ASSERT_EQ(tul__fs_write_binary_buffer(nodot.c_str(), "plain", 5, 1), 0);
    EXPECT_EQ(read_file(nodot), "plain");
    EXPECT_EQ(names(dir.file("a")), (std::vector<std::string>{"b", "b.txtz"}));
    // The other variant is removed only when it is a plain file, never a directory.
    std::string d = dir.file("a/c.dat");
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    write_file(d + "/inside", "keep me");
    errors.clear();
    // Here the obsolete variant c.dat is a directory. It stays with its content, the failed
    // removal is logged, and the write still returns 0.
    ASSERT_EQ(tul__fs_write_binary_buffer((d + "z").c_str(), "z", 1, 1), 0);
    EXPECT_EQ(read_file(d + "/inside"), "keep me");
    EXPECT_EQ(errors, Reports{"error while deleting obsolete file " + d + "\n"});

    // Reading falls back to the other variant both ways.
    char *buf = nullptr;
    int len = 0;
    ASSERT_EQ(tul__fs_read_binary_file(txt.c_str(), 0, &buf, &len), 0);
    ASSERT_EQ(len, 5);
    EXPECT_STREQ(buf, "fresh");
    tul__mem_free(buf, 1, "test", 0);
    std::string e = dir.file("e.bin");
    write_file(e, "ebin");
    ASSERT_EQ(tul__fs_read_binary_file((e + "z").c_str(), 0, &buf, &len), 0);
    ASSERT_EQ(len, 4);
    // Reads 14 bytes although the length is 4: the reader leaves ten zero bytes after the data,
    // and its block must be large enough for them.
    EXPECT_EQ(std::string(buf, 14), std::string("ebin") + std::string(10, '\0'));
    tul__mem_free(buf, 1, "test", 0);
    // With neither variant present the status is still 0. len holds 4 from the read before, so 0
    // shows that the call resets it.
    ASSERT_EQ(tul__fs_read_binary_file(dir.file("none").c_str(), 0, &buf, &len), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0);
    // Empty and negative lengths.
    ASSERT_EQ(tul__fs_write_binary_buffer(e.c_str(), "x", 0, 0), 0);
    // Length 0 empties the existing "ebin" file, while a negative length returns 0 and creates
    // nothing.
    EXPECT_EQ(read_file(e), "");
    ASSERT_EQ(tul__fs_write_binary_buffer(dir.file("neg").c_str(), "x", -1, 0), 0);
    EXPECT_FALSE(exists(dir.file("neg")));
    // A path too long for its field is not written under its cut name.
    std::string long_name = dir.path() + "/" + std::string(600, 'q');
    EXPECT_EQ(tul__fs_write_binary_buffer(long_name.c_str(), "x", 1, 0), 2001);
    Reports r = take();
    EXPECT_EQ(r, Reports{"((file_name)?(int)strlen(file_name):0) <= (sizeof(file_path)-1)"});
    EXPECT_EQ(tul__fs_write_binary_buffer(nullptr, "x", 1, 0), 2001);
    EXPECT_EQ(take(), Reports{"((ullong)(file_name) > 1000) && ((ullong)(out_str) > 1000)"});
    EXPECT_EQ(tul__fs_read_binary_file(e.c_str(), 0, nullptr, &len), 2001);
    EXPECT_EQ(take(), Reports{"((ullong)(file_name) > 1000) && ((ullong)(inp_str) > 1000) && "
                              "((ullong)(inp_str_len) > 1000)"});
}

TEST_F(Prot, WritesAndReadsAreLogged)
{
    std::string f = dir.file("logged");
    // Drops the level 2 lines of SetUp and earlier tests, so that exactly one line for the write
    // and one for the read remain.
    plain.clear();
    ASSERT_EQ(tul__fs_write_protected_file(1, 1, 0, "abc", 3, f.c_str(), 0), 0);
    read_back(f);
    EXPECT_EQ(plain, (Reports{"write file - " + f + "\n", "read file - " + f + "\n"}));
}

/* ---------------------------------------------------------------- fault injection */

#include "tul_fault.h"

namespace {

using tul_test::Fx;
using tul_test::IoKind;

// Built once from a fixed seed, so the fault rows and their judges compare with the same 60000
// bytes in every run.
std::string fault_data = sample(60000, false, 21);

void prot_env(Fx &c)
{
    tul_test::make_catalogue_buffers();
    setenv("KELTO_CRYPT_PARAMS", (std::string(TUL_SOURCE_DIR) + "/examples/install/e100/all/crypt_params").c_str(), 1);
    tul__kelto_set_tmp(c.dir.c_str());
    const char *vars[] = {"Tul_fsNgzipFilePath", "/usr/bin/gzip", "Tul_fsNgunzipFilePath", "/usr/bin/gunzip"};
    tul__fs_set_vars(vars, 2);
    c.target = c.dir + "/job";
}
void old_job(Fx &c)
{
    prot_env(c);
    write_file(c.target, "the old job, which must survive a failed save");
}
// With gzip set, only target + ".gz" remains, so a later read of the target has to go through the
// temporary file and gunzip.
void written_job(Fx &c, int gzip)
{
    prot_env(c);
    tul__fs_write_protected_file(1, 1, 0, fault_data.data(), (int)fault_data.size(), c.target.c_str(), gzip);
}
int read_row(Fx &c, bool check)
{
    char *buf = nullptr;
    unsigned len = 0;
    tul_byte ok = 0;
    int st = check ? tul__fs_read_and_check_protected_file(1, 0, 0, c.target.c_str(), &buf, &len, &ok)
                   : tul__fs_read_protected_file(1, 0, 0, c.target.c_str(), &buf, &len, &ok);
    // Stored before any return, so that free_p can release the buffer however the row ends.
    c.p = buf;
    if (st != 0)
        return st;
    // Status 0 without success means "not read". It becomes a nonzero result here, so that a read
    // that gave up is not taken for a good one.
    if (!ok)
        return 1;
    return TUL_WHOLE(0, buf != nullptr && std::string(buf, len) == fault_data);
}
void free_p(Fx &c)
{
    if (c.p != nullptr)
        tul__mem_free(c.p, 1, __FILE__, __LINE__);
    c.p = nullptr;
}
int write_row(Fx &c)
{
    return tul__fs_write_protected_file(1, 1, 0x100, fault_data.data(), (int)fault_data.size(), c.target.c_str(), 0);
}
// Each save draws new keys, so a whole protected file is judged by what it decrypts to.
std::string judge_protected(int status, const std::string &old, const std::string &now, const std::string &)
{
    // A failed save must leave the target byte for byte as it was; a successful one is undone in
    // reverse order, decryption first and then gunzip. The || chain stops at the first failure, so
    // gunzip gets plen only after a decryption that worked.
    if (status != 0)
        return now == old ? "" : "a failed save changed the old file";
    std::vector<char> plain(now.size() + 10), orig(fault_data.size() + 10);
    int plen = 0, olen = 0;
    if (tul__crypt_decrypt_buffer(0, now.data(), (int)now.size(), (int)plain.size(), plain.data(), &plen) != 0 ||
        tul__compress_gunzip_buffer(plain.data(), plen, (int)orig.size(), orig.data(), &olen) != 0 ||
        std::string(orig.data(), (size_t)olen) != fault_data)
        return "the saved file does not hold the data";
    return "";
}
int binary_row(Fx &c) { return tul__fs_write_binary_buffer(c.target.c_str(), fault_data.data(), (int)fault_data.size(), 0); }

} // namespace

// The rows that receive a buffer name free_p as their last step; the write row has nothing to
// release.
TUL_OOM_OPS(fs_prot,
    {"write_protected_file", prot_env, write_row, nullptr},
    {"read_protected_file", [](Fx &c) { written_job(c, 0); }, [](Fx &c) { return read_row(c, false); }, free_p},
    {"read_and_check_protected_file", [](Fx &c) { written_job(c, 0); }, [](Fx &c) { return read_row(c, true); },
     free_p},
    {"read_protected_gz_file", [](Fx &c) { written_job(c, 1); }, [](Fx &c) { return read_row(c, false); }, free_p},
    {"read_binary_file", [](Fx &c) { prot_env(c); write_file(c.target, fault_data); },
     [](Fx &c) {
         char *buf = nullptr;
         int len = 0;
         int st = tul__fs_read_binary_file(c.target.c_str(), 0, &buf, &len);
         c.p = buf;
         return TUL_WHOLE(st, buf != nullptr && std::string(buf, (size_t)len) == fault_data);
     }, free_p},
);

// The binary write stores the same bytes each time and needs no judge of its own. The protected
// one does, as two good saves of the same data differ on disk.
TUL_IO_OPS(fs_prot,
    {"write_protected_file", IoKind::rewrite, old_job, write_row, nullptr, judge_protected},
    {"write_binary_buffer", IoKind::rewrite, old_job, binary_row, nullptr, nullptr},
);
