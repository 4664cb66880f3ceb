// File module: examining, whole files, copies and compares, trees, directory chains,
// temporary names, tracked streams and the line reader.
#include "tul_cfg.h"
#include "tul_err_int.h"
#include "tul_fault.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_unix.h"
#include "tul_test_locale.h"
#include "tul_test_alloc.h"
#include "tul_test_report.h"
#include "tul_test_fs.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tul_test::LogFile;
using tul_test::QuietLog;
using tul_test::read_file;
using tul_test::TempDir;
using tul_test::write_file;

namespace {

// These three build the report texts the checks expect: internal() from the spelling of a failed
// condition, sys() from a call's name and its error text, path_report() from an error number and a
// path. The tests compare whole texts, so rewording a guard condition in the module, even with the
// same meaning, breaks the checks that quote it.
const auto &internal = tul_test::fs_internal;
const auto &sys = tul_test::fs_sys;
const auto &path_report = tul_test::fs_path_report;

// lstat keeps a symbolic link from being followed, so the mode is that of the entry itself. The
// mask 07777 drops the file type and keeps the set-id and sticky bits with the permissions. A path
// that cannot be examined gives -1, which no real mode equals.
int mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

// A directory is walked in no fixed order, so the names are sorted by byte value before they are
// compared with a list. Expected lists must therefore be in that order too, with capitals before
// small letters.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Files written past the limit fail with EFBIG (SIGXFSZ ignored): a full disk part-way.
struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Left at its default, SIGXFSZ would end the test process at the first write past the
        // limit. Ignored, it lets write() return EFBIG, which is the failure the tests want to
        // see.
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit r = old;
        // Just the soft limit is lowered. The hard one stays as it was, so the destructor can
        // raise the soft limit back without any privilege.
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace

// ---- whole files ------------------------------------------------------------------

TEST(FsWholeFile, ReadWriteRoundTripEmptyAndMissing)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("a.bin");
    // The length 6 is given because the text has a zero byte in the middle; built from the literal
    // alone the string would stop at "ab". The round trip so shows that the module goes by the
    // length and not by a terminator.
    std::string bytes("ab\0cd\n", 6);
    ASSERT_EQ(tul__fs_file_write(f.c_str(), bytes.data(), (int)bytes.size()), 0);
    char *buf = nullptr;
    int len = -1;
    ASSERT_EQ(tul__fs_file_read(f.c_str(), &buf, &len), 0);
    EXPECT_EQ(std::string(buf, (size_t)len), bytes);
    // The buffer made by the read belongs to the caller, who releases it through the module's own
    // allocator.
    tul__mem_free(buf, 1, "test", __LINE__);

    ASSERT_EQ(tul__fs_file_write(f.c_str(), "", 0), 0);
    // A made-up pointer is put in first, so the null seen afterwards must have been stored by the
    // read. An empty file succeeds with a null buffer and length 0, and there is nothing to free.
    buf = (char *)1234;
    ASSERT_EQ(tul__fs_file_read(f.c_str(), &buf, &len), 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(log.reports(), "");

    std::string missing = t.file("none");
    EXPECT_EQ(tul__fs_file_read(missing.c_str(), &buf, nullptr), TUL_FS_OPEN_READ_FAIL);
    // reports() hands over what was logged since it was last called and starts afresh, so every
    // check in these tests covers just the steps since the previous one. The null passed for the
    // length above shows that a caller may leave it out.
    EXPECT_EQ(log.reports(), "File " + missing + " does not exist\n");
    EXPECT_EQ(tul__fs_file_size(missing.c_str()), -1);
}

TEST(FsWholeFile, WriteReplacesKeepingModeAndLeavesNoTemporary)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("keep");
    ASSERT_TRUE(write_file(f, "old"));
    // 0640 is not what a new file would get by default, so finding it again after the write shows
    // that the mode was carried over from the replaced file.
    chmod(f.c_str(), 0640);
    ASSERT_EQ(tul__fs_file_write(f.c_str(), "new", 3), 0);
    EXPECT_EQ(read_file(f), "new");
    EXPECT_EQ(mode_of(f), 0640);
    // The umask belongs to the whole process, so it is set for one call and put back before any
    // check can leave the test. A new file is asked for with 0666, and 0666 less 022 is 0644.
    mode_t old = umask(022);
    std::string fresh = t.file("fresh");
    ASSERT_EQ(tul__fs_file_write(fresh.c_str(), "x", 1), 0);
    umask(old);
    EXPECT_EQ(mode_of(fresh), 0644);
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"fresh", "keep"}));
}

TEST(FsWholeFile, FailedWriteAndCopyLeaveTheOldContent)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("target");
    ASSERT_TRUE(write_file(f, "old content"));
    // 100000 bytes is far above the 4096 allowed below, so the write starts and then fails on the
    // way. The source file is written before the limit is set, since it would fail as well
    // otherwise.
    std::string big(100000, 'z');
    std::string src = t.file("src");
    ASSERT_TRUE(write_file(src, big));
    {
        // The inner block ends the limit before the checks, so that what follows can write files
        // of any size again.
        FileSizeLimit limit(4096);
        EXPECT_EQ(tul__fs_file_write(f.c_str(), big.data(), (int)big.size()), TUL_FS_WRITE_FAIL);
        EXPECT_EQ(tul__fs_copy_file(src.c_str(), f.c_str()), TUL_FS_WRITE_FAIL);
    }
    EXPECT_EQ(read_file(f), "old content");
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"src", "target"}));
    // Both calls leave the same three reports, hence the text is expected twice. The path reported
    // is the target the caller named, although the names left in the directory show that any
    // temporary is gone.
    std::string one = internal("actual == size") + sys("write", strerror(EFBIG)) + path_report(EFBIG, f);
    EXPECT_EQ(log.reports(), one + one);
}

TEST(FsWholeFile, SizesPastTheIntLimitAreRefused)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("sparse");
    int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // 3LL << 30 is 3221225472, above the INT_MAX of 2147483647 that an int length can hold. The LL
    // is needed, as the shift would overflow a plain int. ftruncate makes the size without writing
    // data, so hardly any disk space is used.
    bool made = ftruncate(fd, 3LL << 30) == 0;
    close(fd);
    if (!made)
        GTEST_SKIP() << "no sparse 3 GB file here";
    EXPECT_EQ(tul__fs_file_size(f.c_str()), -1);
    char *buf = nullptr;
    // 7 is a marker: a refused read must leave both the caller's pointer and the length as they
    // were. The size query and the read together leave a single report.
    int len = 7;
    EXPECT_EQ(tul__fs_file_read(f.c_str(), &buf, &len), TUL_FS_READ_FAIL);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 7);
    EXPECT_EQ(log.reports(), internal("size64 <= INT_MAX"));
}

TEST(FsWholeFile, GuardsAndNegativeLength)
{
    QuietLog log;
    EXPECT_EQ(tul__fs_file_write("/x", "a", -1), TUL_FS_FAIL);
    // The guard takes a pointer as usable when its value is above 1000, so 1000 itself is the
    // highest value refused. The call before it passes good pointers and fails on the length of -1
    // alone.
    EXPECT_EQ(tul__fs_file_read((const char *)1000, nullptr, nullptr), TUL_FS_FAIL);
    EXPECT_EQ(log.reports(),
              internal("((ullong)(path) > 1000) && (((ullong)(buf) > 1000) || len == 0) && len >= 0") +
                  internal("((ullong)(path) > 1000) && ((ullong)(buf_p) > 1000)"));
}

TEST(FsCopy, SameFileUnderAnyNameIsLeftAlone)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    ASSERT_TRUE(write_file(f, "data"));
    ASSERT_EQ(symlink(f.c_str(), t.file("link").c_str()), 0);
    ASSERT_EQ(link(f.c_str(), t.file("hard").c_str()), 0);
    // The same file is reached by its own name, by a path with "/./", by a symbolic link and by a
    // hard link. Comparing path texts would miss the last three, and a copy that emptied its
    // target first would destroy its own source.
    for (const std::string &other : {f, t.path() + "/./f", t.file("link"), t.file("hard")}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(tul__fs_copy_file(f.c_str(), other.c_str()), 0);
        EXPECT_EQ(read_file(f), "data");
    }
    EXPECT_EQ(log.reports(), "");
}

TEST(FsCopy, CopiesLargeFilesAndReportsMissingSource)
{
    QuietLog log;
    TempDir t;
    std::string big;
    for (int i = 0; i < 200000; i++)
        big += (char)('a' + i % 26);
    std::string a = t.file("a"), b = t.file("b");
    ASSERT_TRUE(write_file(a, big));
    ASSERT_EQ(tul__fs_copy_file(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(read_file(b), big);
    EXPECT_EQ(tul__fs_comp_files(a.c_str(), b.c_str()), 1);
    // The size stays at 200000 and just the last byte changes: position 199999 held 'h' (199999 %
    // 26 is 7) and now holds '!'. The compare must read to the very end to see it.
    ASSERT_TRUE(write_file(b, big.substr(0, 199999) + "!"));
    EXPECT_EQ(tul__fs_comp_files(a.c_str(), b.c_str()), 0);
    // Here b is an exact beginning of a, so every byte both files have is equal and the answer 0
    // rests on the lengths.
    ASSERT_TRUE(write_file(b, big.substr(0, 65536)));
    EXPECT_EQ(tul__fs_comp_files(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(log.reports(), "");

    std::string e1 = t.file("e1"), e2 = t.file("e2"), none = t.file("none");
    write_file(e1, "");
    write_file(e2, "");
    EXPECT_EQ(tul__fs_comp_files(e1.c_str(), e2.c_str()), 1);
    // A file that cannot be opened counts as different, with the same 0 as unequal content. Only
    // the log tells the two cases apart, so a caller that needs to know must look there.
    EXPECT_EQ(tul__fs_comp_files(e1.c_str(), none.c_str()), 0);
    EXPECT_EQ(log.reports(), internal("fd2 >= 0") + sys("open", strerror(ENOENT)) + path_report(ENOENT, none));
    EXPECT_EQ(tul__fs_copy_file(none.c_str(), b.c_str()), TUL_FS_OPEN_READ_FAIL);
    EXPECT_EQ(log.reports(), internal("fd1 >= 0") + sys("open", strerror(ENOENT)) + path_report(ENOENT, none));
    // A directory as the target is not taken as "copy into it": opening it for writing fails with
    // EISDIR and the copy gives the write-side open error.
    EXPECT_EQ(tul__fs_copy_file(a.c_str(), t.path().c_str()), TUL_FS_OPEN_WRITE_FAIL);
    EXPECT_EQ(log.reports(),
              internal("fd >= 0") + sys("open", strerror(EISDIR)) + path_report(EISDIR, t.path()));
}

// ---- examining --------------------------------------------------------------------

TEST(FsExamine, SizesTypesAndPathPredicates)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    write_file(f, "12345");
    EXPECT_EQ(tul__fs_file_size(f.c_str()), 5);
    // The type is 1 for a plain file, 2 for a directory and 0 for a path that does not exist; the
    // missing path is an answer and leaves no report.
    EXPECT_EQ(tul__fs_file_type(f.c_str()), 1);
    EXPECT_EQ(tul__fs_file_type(t.path().c_str()), 2);
    EXPECT_EQ(tul__fs_file_type(t.file("none").c_str()), 0);
    // 9 is neither answer, so a call that forgot to store its result would show. The return value
    // is the status, and the answer comes through the pointer.
    tul_byte flag = 9;
    // Either kind of slash makes a text a path. The file system is not consulted for these names,
    // none of which the test creates.
    struct {
        const char *path;
        tul_byte flag;
    } paths[] = {{"a/b", 1}, {"a\\b", 1}, {"ab", 0}, {"", 0}};
    for (const auto &c : paths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tul__fs_is_file_path(c.path, &flag), 0);
        EXPECT_EQ(flag, c.flag);
    }
    tul_byte same = 0;
    EXPECT_EQ(tul__fs_same(f.c_str(), f.c_str(), &same), 0);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(log.reports(), "");
}

TEST(FsExamine, ValidFileNames)
{
    // The length limit is tried on both sides: 255 characters pass and 256 do not. Blanks, tabs
    // and control characters are refused anywhere in the name, and so is the empty name.
    struct {
        std::string name;
        int valid;
    } cases[] = {{"a b", 0}, {"", 0}, {"a\tb", 0}, {"ok.txt", 1}, {std::string(255, 'n'), 1},
                 {std::string(256, 'n'), 0}, {"a\x01", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tul__fs_val_filename(c.name.c_str()), c.valid);
    }
    QuietLog log;
    EXPECT_EQ(tul__fs_val_filename(nullptr), TUL_FS_FAIL);
    EXPECT_EQ(log.reports(), internal("((ullong)(name) > 1000)"));
}

TEST(FsExamine, LowerCaseRetryChangesTheCallersPath)
{
    QuietLog log;
    TempDir t;
    write_file(t.file("FILE.TXt"), "content");
    write_file(t.file("EMPTY.DAt"), "");
    std::string p = t.file("FILE.TXT");
    // The path is changed in place, so it needs writable memory with its own terminator. With
    // "FILE.TXt" on disk, the path "FILE.TXT" is not found, its last letter is lowered, and the
    // caller is left with the name that does exist.
    std::vector<char> buf(p.begin(), p.end());
    buf.push_back('\0');
    EXPECT_EQ(tul__fs_access_lwr_modify(buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), t.file("FILE.TXt"));

    std::string e = t.file("EMPTY.DAT");
    std::vector<char> ebuf(e.begin(), e.end());
    ebuf.push_back('\0');
    // An empty file gives 1 just as a missing one does, but the path has still been changed to the
    // name that was found. The result alone does not say whether the path was altered.
    EXPECT_EQ(tul__fs_access_lwr_modify(ebuf.data()), 1);
    EXPECT_EQ(std::string(ebuf.data()), t.file("EMPTY.DAt"));

    std::string none = t.file("NONE.TXT");
    std::vector<char> nbuf(none.begin(), none.end());
    nbuf.push_back('\0');
    // When the retry finds nothing either, the caller gets the path back with its capitals
    // unchanged.
    EXPECT_EQ(tul__fs_access_lwr_modify(nbuf.data()), 1);
    EXPECT_EQ(std::string(nbuf.data()), none);
    char empty[1] = "";
    EXPECT_EQ(log.reports(), "");
    EXPECT_EQ(tul__fs_access_lwr_modify(empty), 1);
    EXPECT_EQ(log.reports(), internal("len > 0"));
}

TEST(FsExamine, InitPathFromTheCurrentDirectory)
{
    TempDir t;
    std::string d = t.file("c=");
    fs::create_directories(d + "/dir");
    ASSERT_EQ(chdir((d + "/dir/").c_str()), 0);
    char out[TUL_FS_PATH_SIZE] = "x";
    // Before any directory has been recorded the answer is the empty text, and it must overwrite
    // the "x". This holds only while nothing in the process has called tul__fs_set_init_path()
    // earlier.
    EXPECT_EQ(tul__fs_get_init_path(out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tul__fs_set_init_path(), 0);
    EXPECT_EQ(tul__fs_get_init_path(out), 0);
    // The path is kept without its leading slash, so "/a/b" would be kept as "a/b". The root
    // directory, below, is thus kept as the empty text, the same as no recorded path at all.
    EXPECT_EQ(std::string(out), (d + "/dir").substr(1));
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(tul__fs_set_init_path(), 0);
    EXPECT_EQ(tul__fs_get_init_path(out), 0);
    EXPECT_STREQ(out, "");
}

// ---- trees ------------------------------------------------------------------------

TEST(FsTree, CopyDirSkipsATargetInsideTheSourceAndCopiesLinksAsLinks)
{
    QuietLog log;
    TempDir t;
    std::string a = t.file("x");
    fs::create_directories(a + "/sub/deep");
    write_file(a + "/f1", "one");
    write_file(a + "/sub/deep/f2", "two");
    std::string outside = t.file("outside");
    fs::create_directories(outside);
    write_file(outside + "/secret", "s");
    ASSERT_EQ(symlink(outside.c_str(), (a + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("f1", (a + "/filelink").c_str()), 0);

    // The target lies inside the tree being copied. Without the skip, the walk would come upon
    // "backup" and copy it into itself; the list below shows that it holds no "backup" of its own.
    ASSERT_EQ(tul__fs_copy_dir(a.c_str(), (a + "/backup").c_str()), 0);
    EXPECT_EQ(names_in(a + "/backup"), (std::vector<std::string>{"dirlink", "f1", "filelink", "sub"}));
    EXPECT_EQ(read_file(a + "/backup/sub/deep/f2"), "two");
    EXPECT_TRUE(fs::is_symlink(a + "/backup/dirlink"));
    // The link's text is copied as it stands: the absolute one still names the outside directory,
    // and the relative "f1" now leads to the copy beside it. The file behind the directory link is
    // not brought into the copy.
    EXPECT_EQ(fs::read_symlink(a + "/backup/dirlink").string(), outside);
    EXPECT_EQ(fs::read_symlink(a + "/backup/filelink").string(), "f1");
    EXPECT_EQ(log.reports(), "");

    std::string none = t.file("none");
    EXPECT_EQ(tul__fs_copy_dir(none.c_str(), t.file("y").c_str()), TUL_FS_STAT_FAIL);
    EXPECT_EQ(log.reports(), internal("result != -1") + sys("stat", strerror(ENOENT)) + path_report(ENOENT, none));
}

TEST(FsTree, CopyWildCountsFilesAndNeedsWholePieces)
{
    QuietLog log;
    TempDir t;
    std::string src = t.file("src");
    fs::create_directories(src + "/a/b");
    write_file(src + "/one.txt", "1");
    write_file(src + "/a/two.txt", "2");
    write_file(src + "/a/b/three.dat", "3");
    // The count is added to and not reset: 10 before and three files copied make 13. A caller that
    // wants the number for one call must set it to zero first, as the loop below does.
    int count = 10;
    ASSERT_EQ(tul__fs_copy_wild(src.c_str(), t.file("all").c_str(), "*", &count), 0);
    EXPECT_EQ(count, 13);
    EXPECT_EQ(read_file(t.file("all/a/b/three.dat")), "3");

    // Every path on the way must match, the tree's own one first; a piece must be
    // found whole ("abc*def" does not match ".../abcde").
    std::string abc = t.file("abcde");
    fs::create_directories(abc);
    write_file(abc + "/def.txt", "d");
    // The pattern is held against the full path, ignoring case and blanks at its ends. So "*SRC*"
    // finds all three files, while "src*" copies nothing because the path starts with a slash.
    // "*abc*.txt" would fit def.txt, but the tree's root ends in "abcde" and fails first, so the
    // walk never gets to the file.
    struct {
        const char *pattern;
        std::string root;
        int copied;
    } cases[] = {{"*SRC*", src, 3},      {"*tul_test*src", src, 3}, {"  *  ", src, 3}, {"src*", src, 0},
                 {"*abc*def*", abc, 0}, {"*abc*", abc, 1},         {"*abc*.txt", abc, 0}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string dst = t.file("w" + std::to_string(n++));
        count = 0;
        EXPECT_EQ(tul__fs_copy_wild(c.root.c_str(), dst.c_str(), c.pattern, &count), 0);
        EXPECT_EQ(count, c.copied);
    }
    EXPECT_EQ(log.reports(), "");
}

TEST(FsTree, DeldirRefusesDotNamesAndIgnoresMissingPaths)
{
    QuietLog log;
    TempDir t;
    // These endings leave an empty name, "." or ".." as the last part. Removing such a path would
    // take the directory itself or its parent, so the call is refused before anything is deleted.
    for (const std::string suffix : {"/", "/.", "/.."}) {
        SCOPED_TRACE(suffix);
        std::string p = t.path() + suffix;
        EXPECT_EQ(tul__fs_deldir(p.c_str(), 0), TUL_FS_FAIL);
        // The error number is whatever the last system call left.
        EXPECT_EQ(std::regex_replace(log.reports(), std::regex("#[0-9]+"), "#E"),
                  internal("ok") + "file/dir causing error #E : " + p + "\n");
    }
    EXPECT_TRUE(fs::exists(t.path()));
    EXPECT_EQ(tul__fs_deldir(t.file("none").c_str(), 0), 0);
    EXPECT_EQ(tul__fs_deldir("", 0), 0);
    // Modes 0 and 1 are the ones in use; 2 is refused with a report and the directory stays.
    EXPECT_EQ(tul__fs_deldir(t.path().c_str(), 2), TUL_FS_FAIL);
    EXPECT_EQ(log.reports(), internal("mode & 0"));
    std::string f = t.file("f");
    write_file(f, "x");
    // Mode 1 empties a directory and keeps it, which has no meaning for a plain file. The call
    // gives -1 and the file must survive.
    EXPECT_EQ(tul__fs_deldir(f.c_str(), 1), -1);
    EXPECT_EQ(log.reports(), internal("result == 2"));
    EXPECT_TRUE(fs::exists(f));
}

TEST(FsTree, DeldirRemovesLinksWithoutFollowingThem)
{
    QuietLog log;
    TempDir t;
    std::string keep = t.file("keep");
    fs::create_directories(keep);
    write_file(keep + "/precious", "p");
    std::string victim = t.file("victim");
    fs::create_directories(victim + "/sub");
    write_file(victim + "/sub/f", "f");
    ASSERT_EQ(symlink(keep.c_str(), (victim + "/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(keep.c_str(), t.file("toplink").c_str()), 0);

    // Mode 1 clears what is inside and leaves the directory standing, and mode 0 afterwards takes
    // the directory as well. The link within points at keep, so a walk that followed it would
    // delete "precious", which is checked further down.
    EXPECT_EQ(tul__fs_deldir(victim.c_str(), 1), 0);
    EXPECT_TRUE(fs::is_directory(victim));
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_EQ(tul__fs_deldir(victim.c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(tul__fs_deldir(t.file("toplink").c_str(), 0), 0);
    EXPECT_FALSE(fs::is_symlink(t.file("toplink")));
    EXPECT_EQ(read_file(keep + "/precious"), "p");
    EXPECT_EQ(tul__fs_deldir_silent(keep.c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(keep));
    EXPECT_EQ(log.reports(), "");
}

namespace {

// Makes a file undeletable even for root (the immutable flag); false where the file
// system has no such flag.  The flag is taken off again when the holder goes.
struct Immutable {
    std::string path;
    bool set = false;
    // If the flag cannot be set, for lack of privilege or of support, set stays false. The test
    // then skips and the destructor does nothing.
    explicit Immutable(const std::string &p) : path(p) { set = flags(FS_IMMUTABLE_FL); }
    // The flag is cleared through whatever path holds at that moment, so a test that moves the
    // file must update path. The holder also has to be declared after the TempDir: objects go in
    // reverse order, and the directory cannot be removed while the flag is on.
    ~Immutable()
    {
        if (set)
            flags(0);
    }
    bool flags(int value)
    {
        // Opening for reading is enough for the request, and needed when the flag is taken off:
        // the kernel refuses to open an immutable file for writing.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // The request is declared with a long; the kernel reads an int of it.  The whole
        // long is set so that a memory checker sees no undefined byte passed.
        long f = value;
        bool ok = ioctl(fd, FS_IOC_SETFLAGS, &f) == 0;
        close(fd);
        return ok;
    }
};

} // namespace

TEST(FsTree, UndeletableEntriesAreMetOnce)
{
    QuietLog log;
    TempDir t;
    std::string d = t.file("d");
    fs::create_directories(d + "/sub");
    write_file(d + "/sub/stuck", "s");
    write_file(d + "/a", "a");
    write_file(d + "/b", "b");
    Immutable stuck(d + "/sub/stuck");
    if (!stuck.set)
        GTEST_SKIP() << "no immutable flag on this file system";
    // Mode 1 reports the subdirectory it could not delete and goes on with the rest.
    EXPECT_EQ(tul__fs_deldir(d.c_str(), 1), 0);
    EXPECT_EQ(names_in(d), std::vector<std::string>{"sub"});
    EXPECT_EQ(log.reports(), path_report(EPERM, d + "/sub/stuck") + internal("status == 0"));
    // Mode 0 gives the failure back as a status and reports the stuck file once, not again for
    // each directory above it.
    EXPECT_EQ(tul__fs_deldir(d.c_str(), 0), TUL_FS_UNLINK_FAIL);
    EXPECT_EQ(log.reports(), path_report(EPERM, d + "/sub/stuck"));
    // The silent form gives 0 and logs nothing even though the file is still there, so its result
    // does not prove that the tree is gone.
    EXPECT_EQ(tul__fs_deldir_silent(d.c_str(), 0), 0);
    EXPECT_EQ(log.reports(), "");
    EXPECT_TRUE(fs::exists(d + "/sub/stuck"));

    // Own temporaries: with force a warning, without it the error and the status.
    char name[TUL_FS_PATH_SIZE];
    ASSERT_EQ(tul__fs_tempname(t.path().c_str(), nullptr, name), 0);
    // Moving the tree to a name made by tul__fs_tempname() turns it into one of this process's own
    // temporaries, which the temp_delete calls then try to remove. The rename works because the
    // flag is on the file inside and not on the directories being moved.
    fs::rename(d, name);
    EXPECT_EQ(tul__fs_temp_delete_force(t.path().c_str(), 1), 0);
    EXPECT_EQ(log.reports(), path_report(EPERM, std::string(name) + "/sub/stuck") +
                                 "unable to delete - " + name + ",file in use\n");
    EXPECT_EQ(tul__fs_temp_delete(t.path().c_str()), TUL_FS_UNLINK_FAIL);
    EXPECT_EQ(log.reports(),
              path_report(EPERM, std::string(name) + "/sub/stuck") + "unable to delete - " + name + "\n");
    EXPECT_EQ(tul__fs_temp_delete_silent(t.path().c_str()), 0);
    // The file moved with its directory, and the holder must know the new place to take the flag
    // off again.
    stuck.path = std::string(name) + "/sub/stuck";
}

TEST(FsTree, RenameMovesFilesDirectoriesAndAcrossDevices)
{
    QuietLog log;
    TempDir t;
    std::string a = t.file("a"), b = t.file("b");
    write_file(a, "A");
    write_file(b, "B");
    EXPECT_EQ(tul__fs_rename(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(read_file(b), "A");
    // A directory over a plain file: the file goes first.
    std::string d = t.file("d");
    fs::create_directories(d);
    write_file(d + "/in", "i");
    // The system's rename() refuses to put a directory over a plain file, so this succeeds only
    // because the file is removed beforehand.
    EXPECT_EQ(tul__unix_rename(d.c_str(), b.c_str()), 0);
    EXPECT_EQ(read_file(b + "/in"), "i");

    std::string none = t.file("none");
    EXPECT_EQ(tul__fs_rename(none.c_str(), a.c_str()), TUL_FS_RENAME_FAIL);
    EXPECT_EQ(log.reports(), sys("rename", strerror(ENOENT)) + "Error when renaming " + none + " to " + a + "\n");

    struct stat s1, s2;
    // Two different device numbers are needed, since rename() cannot move an entry between file
    // systems and the module must then copy and delete. The checks above have already been made
    // when the rest is skipped.
    if (stat("/dev/shm", &s1) != 0 || stat(t.path().c_str(), &s2) != 0 || s1.st_dev == s2.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second device to rename across";
    // The process number keeps test runs that go on at the same time apart, and the removal clears
    // what an earlier run with the same number may have left.
    std::string other = "/dev/shm/tul_fs_test_" + std::to_string(getpid());
    fs::remove_all(other);
    EXPECT_EQ(tul__fs_rename(b.c_str(), other.c_str()), 0);
    EXPECT_EQ(read_file(other + "/in"), "i");
    EXPECT_FALSE(fs::exists(b));
    std::string f = t.file("f");
    EXPECT_EQ(tul__fs_rename((other + "/in").c_str(), f.c_str()), 0);
    EXPECT_EQ(read_file(f), "i");
    EXPECT_FALSE(fs::exists(other + "/in"));
    EXPECT_EQ(log.reports(), "");
    // A copy that fails part-way keeps the source.
    std::string big = t.file("big");
    write_file(big, std::string(100000, 'b'));
    {
        FileSizeLimit limit(4096);
        // The source may go only after the copy is complete. With 4096 bytes allowed out of 100000
        // the copy fails, the source must still be whole, and no partial target may stay.
        EXPECT_EQ(tul__fs_rename(big.c_str(), (other + "/big").c_str()), TUL_FS_WRITE_FAIL);
    }
    EXPECT_EQ(read_file(big), std::string(100000, 'b'));
    EXPECT_FALSE(fs::exists(other + "/big"));
    fs::remove_all(other);
}

TEST(FsTree, CreateDirChainsServerFormAndOpenLast)
{
    QuietLog log;
    TempDir t;
    // Doubled and trailing slashes count as one separator, so three directories are made. With the
    // open-last argument at 0 the last part is a directory too, and the descriptor is set to -1.
    std::string chain = t.path() + "/a//b/c/";
    int fd = 5;
    EXPECT_EQ(tul__fs_create_dir(chain.c_str(), 0755, 0, &fd), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_TRUE(fs::is_directory(t.file("a/b/c")));
    // "//server/share/...": the server is taken as it is (here "//tmp" is "/tmp").
    std::string server = "/" + t.path() + "/s/a/b";
    fs::create_directories(t.file("s"));
    // With the open-last argument at 1 the directories up to "a" are made and "b" is created as a
    // file open for writing. The descriptor goes to the caller, who must close it.
    EXPECT_EQ(tul__fs_create_dir(server.c_str(), 0755, 1, &fd), 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x", 1), 1);
    close(fd);
    EXPECT_TRUE(fs::is_regular_file(t.file("s/a/b")));
    EXPECT_EQ(read_file(t.file("s/a/b")), "x");
    EXPECT_EQ(log.reports(), "");
    EXPECT_EQ(tul__fs_create_dir("///", 0755, 0, nullptr), TUL_FS_FAIL);
    EXPECT_EQ(log.reports(), internal("ptr != ((void *)0)"));
    write_file(t.file("plain"), "");
    std::string under = t.file("plain/x/y");
    // "plain" is a file, so the chain breaks at its first missing part. The report names
    // "plain/x", where mkdir failed, and not the full path that was asked for.
    EXPECT_EQ(tul__fs_create_dir(under.c_str(), 0755, 0, nullptr), TUL_FS_MKDIR_FAIL);
    EXPECT_EQ(log.reports(), sys("mkdir", strerror(ENOTDIR)) + path_report(ENOTDIR, t.file("plain/x")));

    // The last argument of 1 says that the path ends in a file name: "p/q" is made and "file.txt"
    // is left alone. A bare name such as "nofolder" has no directory part, so the call succeeds
    // without making anything.
    EXPECT_EQ(tul__fs_create_dir2(t.file("p/q/file.txt").c_str(), 0700, 0, nullptr, 1), 0);
    EXPECT_TRUE(fs::is_directory(t.file("p/q")));
    EXPECT_FALSE(fs::exists(t.file("p/q/file.txt")));
    EXPECT_EQ(tul__fs_create_dir2("nofolder", 0700, 0, nullptr, 1), 0);
    EXPECT_FALSE(fs::exists("nofolder"));
}

TEST(FsTree, UserDirMaskGivesAllBitsLessTheUmask)
{
    TempDir t;
    tul_cfg_prm prm{};
    prm.type = TUL_CFG_BOOL;
    prm.name = "get_user_dir_mask";
    prm.def_val = "yes";
    prm.loc_mask = TUL_CFG_USER;
    ASSERT_EQ(tul__cfg_add_prms(&prm, 1), 0);
    mode_t old = umask(0);
    // While the parameter is on, the 0700 passed in is ignored and the directory gets 0777 less
    // the umask: 0777 with a umask of 0, and 0755 with 022.
    EXPECT_EQ(tul__fs_create_dir(t.file("open").c_str(), 0700, 0, nullptr), 0);
    umask(022);
    EXPECT_EQ(tul__fs_create_dir(t.file("usual").c_str(), 0700, 0, nullptr), 0);
    umask(old);
    EXPECT_EQ(mode_of(t.file("open")), 0777);
    EXPECT_EQ(mode_of(t.file("usual")), 0755);

    // A parameter of that name of another type is not read (it would not fit a byte).
    tul__cfg_free();
    prm.type = TUL_CFG_INT;
    prm.def_val = "1";
    prm.hi = 10;
    ASSERT_EQ(tul__cfg_add_prms(&prm, 1), 0);
    umask(0);
    EXPECT_EQ(tul__fs_create_dir(t.file("int").c_str(), 0700, 0, nullptr), 0);
    umask(old);
    EXPECT_EQ(mode_of(t.file("int")), 0700);
}

TEST(FsTree, CheckOverwrite)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("f"), d = t.file("d");
    write_file(f, "x");
    fs::create_directories(d + "/in");
    EXPECT_EQ(tul__fs_check_overwrite(t.file("none").c_str(), 0), 0);
    // Without the overwrite argument an existing entry is only named by its kind and stays. With
    // it the entry is removed, a directory together with its content, and 0 tells the caller that
    // the path is free.
    EXPECT_EQ(tul__fs_check_overwrite(f.c_str(), 0), TUL_FS_IS_FILE);
    EXPECT_EQ(tul__fs_check_overwrite(d.c_str(), 0), TUL_FS_IS_DIR);
    EXPECT_TRUE(fs::exists(f));
    EXPECT_TRUE(fs::exists(d + "/in"));
    EXPECT_EQ(tul__fs_check_overwrite(f.c_str(), 1), 0);
    EXPECT_EQ(tul__fs_check_overwrite(d.c_str(), 1), 0);
    EXPECT_FALSE(fs::exists(f));
    EXPECT_FALSE(fs::exists(d));
    EXPECT_EQ(log.reports(), "");
}

// ---- temporary names --------------------------------------------------------------

namespace {

// Builds the host part of a temporary name anew, so that the tests do not lean on the code they
// check. Letters are made small and a character outside the list becomes '-', so "My#Host" gives
// "my-host". One byte of the array is held back because a host name that is cut short need not be
// terminated.
std::string host_part()
{
    char host[600] = "";
    gethostname(host, sizeof(host) - 1);
    std::string h;
    for (char *c = host; *c; c++) {
        char l = (char)tolower((unsigned char)*c);
        h += strchr("abcdefghijklmnopqrstuvwxyz0123456789+-_.", l) ? l : '-';
    }
    return h;
}

} // namespace

TEST(FsTemp, NamesCountUpAndSkipWhatExists)
{
    QuietLog log;
    TempDir t;
    std::string tail = "." + host_part() + "." + std::to_string(getpid());
    char name[TUL_FS_PATH_SIZE];
    ASSERT_EQ(tul__fs_tempname(t.path().c_str(), nullptr, name), 0);
    // The number is kept between calls, so the exact 1 holds only if no name was made earlier in
    // the process. A name is handed out without creating the entry, yet it is not given twice: the
    // second call goes on to 2, meets the link and gives 3, and the "mem" prefix carries on with
    // 4.
    EXPECT_EQ(std::string(name), t.path() + "/corvane186a1" + tail);
    EXPECT_FALSE(fs::exists(name));
    // A dangling link takes its name.
    ASSERT_EQ(symlink("/nonexistent/target", (t.path() + "/corvane186a2" + tail).c_str()), 0);
    ASSERT_EQ(tul__fs_tempname(t.path().c_str(), nullptr, name), 0);
    EXPECT_EQ(std::string(name), t.path() + "/corvane186a3" + tail);
    ASSERT_EQ(tul__fs_tempname(t.path().c_str(), "mem", name), 0);
    EXPECT_EQ(std::string(name), t.path() + "/mem-corvane186a4" + tail);
    EXPECT_EQ(log.reports(), "");

    std::string none = t.file("none");
    EXPECT_EQ(tul__fs_tempname(none.c_str(), nullptr, name), TUL_FS_WRITE_FAIL);
    EXPECT_EQ(log.reports(), "Directory " + none + " does not exist\n");
}

TEST(FsTemp, DeletesOnlyThisProcesssOwnEntries)
{
    QuietLog log;
    TempDir t;
    std::string d = t.path();
    // Before the first name the host part is empty: "..<pid>" names count as own.
    std::string pid = std::to_string(getpid());
    write_file(d + "/early.." + pid, "");
    EXPECT_EQ(tul__fs_temp_delete(d.c_str()), 0);
    EXPECT_FALSE(fs::exists(d + "/early.." + pid));

    char name[TUL_FS_PATH_SIZE];
    // This call is needed for more than its name: it fills in the host part, so that from here on
    // entries count as own only with the host and the process number in their ending.
    ASSERT_EQ(tul__fs_tempname(d.c_str(), nullptr, name), 0);
    std::string own = "." + host_part() + "." + pid;
    std::string other = "." + host_part() + "." + std::to_string(getpid() + 1);
    std::string keep = t.file("keep");
    fs::create_directories(keep);
    write_file(keep + "/precious", "p");
    write_file(d + "/x" + own, "x");
    fs::create_directories(d + "/y" + own + "/sub");
    write_file(d + "/y" + own + "/sub/f", "f");
    write_file(d + "/z" + other, "z");
    // Own names are a case-blind wildcard "*.<host>.<pid>": the ending must close the name.
    std::string own_upper = own;
    std::transform(own_upper.begin(), own_upper.end(), own_upper.begin(), ::toupper);
    write_file(d + "/V" + own_upper, "v");
    write_file(d + "/b" + own + ".bak", "b");
    ASSERT_EQ(symlink(keep.c_str(), (d + "/l" + own).c_str()), 0);
    // An entry of another user under an own name is not this process's.
    bool foreign = false;
    // Only root may give a file to another user. lchown changes the entry itself, and when it
    // fails the file stays this process's own and is expected to be deleted with the others.
    if (geteuid() == 0) {
        write_file(d + "/u" + own, "u");
        foreign = lchown((d + "/u" + own).c_str(), 54321, 54321) == 0;
    }

    EXPECT_EQ(tul__fs_temp_delete(d.c_str()), 0);
    // The list is put together in sorted order, b, keep, u and z, because names_in() sorts and the
    // two are compared element by element.
    std::vector<std::string> left{"b" + own + ".bak", "keep"};
    if (foreign)
        left.push_back("u" + own);
    left.push_back("z" + other);
    EXPECT_EQ(names_in(d), left);
    fs::remove(d + "/b" + own + ".bak");
    if (foreign)
        fs::remove(d + "/u" + own);
    EXPECT_EQ(read_file(keep + "/precious"), "p");

    write_file(d + "/x" + own, "x");
    write_file(d + "/w" + own, "w");
    // The entry to spare is given by its full path. The "w" entry goes, while "keep" and the other
    // process's "z" entry were never candidates.
    EXPECT_EQ(tul__fs_temp_delete_all_but_one_silent(d.c_str(), (d + "/x" + own).c_str()), 0);
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"keep", "x" + own, "z" + other}));
    EXPECT_EQ(tul__fs_temp_delete_silent(d.c_str()), 0);
    EXPECT_EQ(tul__fs_temp_delete_force(d.c_str(), 1), 0);
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"keep", "z" + other}));
    EXPECT_EQ(log.reports(), "");
}

// ---- tracked streams --------------------------------------------------------------

TEST(FsStreams, ModesEntriesAndTheTableCount)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    write_file(f, "line\n");
    FILE *a = tul__fs_fopen(f.c_str(), "r", "code/tul/tul_x", 11);
    FILE *b = tul__fs_fopen(f.c_str(), "rt", "code/tul/tul_x", 12);
    FILE *c = tul__fs_fopen(f.c_str(), "r+b", "code/tul/tul_x", 13);
    ASSERT_TRUE(a && b && c);
    // Any of the three output buffers may be null when a caller does not need that part. The mode
    // "r" is recorded as "rb", while "rt" and "r+b" are kept as given.
    char path[TUL_FS_PATH_SIZE], file[TUL_FS_ENTRY_FILE_SIZE], mode[TUL_FS_ENTRY_MODE_SIZE];
    EXPECT_EQ(tul__fs_get_entry(a, path, file, mode), 0);
    EXPECT_EQ(std::string(path), f);
    EXPECT_STREQ(file, "");
    EXPECT_STREQ(mode, "rb");
    EXPECT_EQ(tul__fs_get_entry(b, nullptr, nullptr, mode), 0);
    EXPECT_STREQ(mode, "rt");
    // Only the path is replaced; the null leaves the file field as it was, still empty. The update
    // changes what listings show and not the stream.
    EXPECT_EQ(tul__fs_update_entry(c, "shown", nullptr), 0);
    EXPECT_EQ(tul__fs_get_entry(c, path, file, mode), 0);
    EXPECT_STREQ(path, "shown");
    EXPECT_STREQ(file, "");
    EXPECT_STREQ(mode, "r+b");
    // Tracked streams are opened close-on-exec, so a program started by this process does not
    // inherit them.
    EXPECT_EQ(fcntl(fileno(a), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    EXPECT_EQ(tul_fs_open_count(), 3);
    tul__fs_list_opened(-1);
    // The stream opened second is listed with number 1, so entries are numbered from 0. The path
    // is padded to 50 characters and the source name to 25, and the padding has to match for the
    // text to be found.
    char expect[400];
    snprintf(expect, sizeof(expect), "%2d file %-50s opened for %-2s (from %-25s line %5d)\n", 1, f.c_str(), "rt",
             "code/tul/tul_x", 12);
    std::string listing = log.reports();
    EXPECT_NE(listing.find(expect), std::string::npos) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3);

    EXPECT_EQ(tul__fs_fclose(b, "t", 1), 0);
    // The count is the length of the table up to its last used entry, not the number of open
    // streams. Closing the middle one leaves 3; closing the last drops it to 1, because the entry
    // freed before it falls away as well.
    EXPECT_EQ(tul_fs_open_count(), 3);
    EXPECT_EQ(tul__fs_fclose(c, "t", 2), 0);
    EXPECT_EQ(tul_fs_open_count(), 1);
    EXPECT_EQ(tul__fs_get_entry(b, path, file, mode), TUL_FS_NOT_TRACKED);
    EXPECT_EQ(tul__fs_update_entry(nullptr, "p", "f"), TUL_FS_NULL_STREAM);
    EXPECT_EQ(log.reports(), "");
    EXPECT_EQ(tul__fs_fclose(b, "code/tul/tul_y", 77), TUL_FS_NOT_TRACKED);
    EXPECT_EQ(tul__fs_fclose(nullptr, "code/tul/tul_y", 78), TUL_FS_NULL_STREAM);
    EXPECT_EQ(log.reports(), "tul__fs_fclose/ error at file code/tul/tul_y - line N\n"
                             "tul__fs_fclose/ error at file code/tul/tul_y - line N\n");
    EXPECT_EQ(tul__fs_fclose(a, "t", 3), 0);
    EXPECT_EQ(tul_fs_open_count(), 0);
}

TEST(FsStreams, TheTableStopsAt8262Entries)
{
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    // The soft limit on descriptors is raised to the hard one, since the test keeps 8262 files
    // open at once. Asking for 8300 leaves 38 for the standard streams, the log and whatever else
    // is open.
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur < 8300)
        GTEST_SKIP() << "only " << r.rlim_cur << " descriptors";
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    write_file(f, "x");
    std::vector<FILE *> open;
    for (int i = 0; i < 8262; i++) {
        FILE *fp = tul__fs_fopen(f.c_str(), "r", "t", 1);
        ASSERT_NE(fp, nullptr) << i;
        open.push_back(fp);
    }
    EXPECT_EQ(log.reports(), "");
    EXPECT_EQ(tul__fs_fopen(f.c_str(), "r", "t", 1), nullptr);
    EXPECT_EQ(log.reports(), internal("fopen_buf.alloc < 10000") + path_report(errno, f) +
                                 sys("fopen", strerror(errno)));
    // A free entry is taken again.
    EXPECT_EQ(tul__fs_fclose(open[100], "t", 2), 0);
    open[100] = tul__fs_fopen(f.c_str(), "r", "t", 1);
    EXPECT_NE(open[100], nullptr);
    for (FILE *fp : open)
        tul__fs_fclose(fp, "t", 3);
    EXPECT_EQ(tul_fs_open_count(), 0);
}

TEST(FsStreams, FailedOpensAreReportedWithThePath)
{
    QuietLog log;
    TempDir t;
    std::string none = t.file("none");
    EXPECT_EQ(tul__fs_fopen(none.c_str(), "r", "t", 1), nullptr);
    EXPECT_EQ(log.reports(), path_report(ENOENT, none) + sys("fopen", strerror(ENOENT)));
    errno = 0;
    EXPECT_EQ(tul__fs_fopen(nullptr, "r", "t", 1), nullptr);
    EXPECT_EQ(tul__fs_fopen("", "r", "t", 1), nullptr);
    std::string text = log.reports();
    // A null path and an empty one are both refused with two lines each, which makes four. Neither
    // may leave an entry in the table.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_NE(text.find(" : (empty path)\n"), std::string::npos) << text;
    EXPECT_EQ(tul_fs_open_count(), 0);
}

TEST(FsStreams, ReadLineGrowsTheBufferToWholeLines)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("lines");
    std::string long_line(600, 'q');
    write_file(f, "short\n\n" + std::string(255, 'e') + "\n" + long_line);
    FILE *fp = tul__fs_fopen(f.c_str(), "r", "t", 1);
    ASSERT_NE(fp, nullptr);
    // With a null pointer and size 0 the reader makes the buffer itself. The same buffer is passed
    // back for each line and belongs to the caller, who frees it once at the end.
    char *line = nullptr;
    int size = 0;
    std::vector<std::pair<std::string, int>> got;
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(tul__fs_read_line(fp, &line, &size), 0);
        got.emplace_back(line, size);
    }
    // The buffer grows in steps of 256 and keeps its size for later lines. 255 letters with the
    // line end and the terminator need 257 bytes, so 512; the last line needs 601, so 768. At the
    // end of the file the status is still 0, and the empty text is what tells a caller to stop.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"short\n", 256},
                                                              {"\n", 256},
                                                              {std::string(255, 'e') + "\n", 512},
                                                              {long_line, 768},
                                                              {"", 768},
                                                              {"", 768}}));
    tul__mem_free(line, 1, "t", 1);
    char small[4] = "abc";
    char *given = small;
    // A buffer that is handed in must come with its true size. Size 0 is accepted only together
    // with a null pointer, and here the call is refused.
    int zero = 0;
    EXPECT_EQ(tul__fs_read_line(fp, &given, &zero), TUL_FS_FAIL);
    EXPECT_EQ(log.reports(), internal("((ullong)(*line_p) > 1000) && *len_p > 0"));
    tul__fs_fclose(fp, "t", 2);
}

// ---- fault injection ----------------------------------------------------------------

namespace {

using tul_test::Fx;
using tul_test::IoKind;

// The numbers make each line different, so a lost, doubled or misplaced block shows up in a
// compare. 5000 lines come to 123890 bytes.
std::string numbered_lines(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::to_string(i) + " some text of a line\n";
    return s;
}

void source_file(Fx &c)
{
    // A refused open is reported with a message key: the catalogue's buffers, kept for
    // the process, are made here so that every run starts with them.
    tul_test::make_catalogue_buffers();
    c.target = c.dir + "/dst";
    write_file(c.dir + "/src", numbered_lines(5000));
}

// Leaves a target with old content in place, so that the operation has something to replace and a
// half-done replacement can be told from both the old and the new text.
void old_target(Fx &c)
{
    source_file(c);
    write_file(c.target, "the old content\n");
}

void source_tree(Fx &c)
{
    fs::create_directories(c.dir + "/tree/sub");
    write_file(c.dir + "/tree/a", "a");
    write_file(c.dir + "/tree/sub/b", numbered_lines(100));
}

// Makes two own entries, a file and a directory with content, among 60 that are not own. The
// tul__fs_tempname() calls also set the host part by which own entries are known.
void own_temporaries(Fx &c)
{
    std::string tmp = c.dir + "/tmp";
    fs::create_directories(tmp);
    char name[TUL_FS_PATH_SIZE];
    tul__fs_tempname(tmp.c_str(), nullptr, name);
    write_file(name, "x");
    tul__fs_tempname(tmp.c_str(), nullptr, name);
    fs::create_directories(std::string(name) + "/sub");
    write_file(std::string(name) + "/sub/f", "f");
    for (int i = 0; i < 60; i++)
        write_file(tmp + "/other" + std::to_string(i), "o");
}

// Shared by the setup, the operation and the cleanup, which are plain functions and lambdas
// without captures. A null entry means that no stream is open there, which is also how the array
// starts.
FILE *streams[8];

// Works after an operation that stopped part-way, as entries never opened are null. Each one is
// set to null once closed, so calling this again cannot close a stream twice.
void close_streams(Fx &)
{
    for (FILE *&fp : streams)
        if (fp != nullptr) {
            tul__fs_fclose(fp, "t", 1);
            fp = nullptr;
        }
}

void long_line_file(Fx &c)
{
    write_file(c.dir + "/lines", std::string(600, 'q') + "\nend\n");
    streams[0] = tul__fs_fopen((c.dir + "/lines").c_str(), "r", "t", 1);
}

void free_line(Fx &c)
{
    tul_test::free_text(c);
    close_streams(c);
}

} // namespace

// Each entry holds a name, a setup, the operation and a cleanup, or nullptr where nothing has to
// be undone. Operations return 0 for success, so comp_files turns its 1 for equal files into 0.
// The cleanups remove what an operation made, since copy_dir and temp_delete must find the same
// starting state each time.
TUL_OOM_OPS(fs_ops,
    {"file_read", source_file,
     [](Fx &c) {
         return TUL_WHOLE(tul__fs_file_read((c.dir + "/src").c_str(), &c.text, &c.n),
                          std::string(c.text, (size_t)c.n) == numbered_lines(5000));
     },
     tul_test::free_text},
    {"copy_file", old_target,
     [](Fx &c) {
         return TUL_WHOLE(tul__fs_copy_file((c.dir + "/src").c_str(), c.target.c_str()),
                          read_file(c.target) == numbered_lines(5000));
     },
     nullptr},
    {"comp_files", [](Fx &c) { source_file(c); write_file(c.target, numbered_lines(5000)); },
     [](Fx &c) { return tul__fs_comp_files((c.dir + "/src").c_str(), c.target.c_str()) == 1 ? 0 : 1; }, nullptr},
    {"copy_dir", source_tree,
     [](Fx &c) {
         return TUL_WHOLE(tul__fs_copy_dir((c.dir + "/tree").c_str(), (c.dir + "/copy").c_str()),
                          read_file(c.dir + "/copy/sub/b") == numbered_lines(100));
     },
     [](Fx &c) { fs::remove_all(c.dir + "/copy"); }},
    {"temp_delete", own_temporaries,
     [](Fx &c) {
         // Exactly the 60 foreign files must be left: more would mean that an own entry stayed
         // behind, fewer that something else was deleted.
         return TUL_WHOLE(tul__fs_temp_delete((c.dir + "/tmp").c_str()),
                          std::distance(fs::directory_iterator(c.dir + "/tmp"), fs::directory_iterator{}) == 60);
     },
     [](Fx &c) { fs::remove_all(c.dir + "/tmp"); }},
    {"fopen_past_the_first_entries", source_file,
     [](Fx &c) {
         // An open that fails ends the loop with the earlier streams still in the array, where
         // close_streams finds them. The check for 8 also relies on no other tracked stream being
         // open at the time.
         for (FILE *&fp : streams) {
             fp = tul__fs_fopen((c.dir + "/src").c_str(), "r", "t", 1);
             if (fp == nullptr)
                 return 1;
         }
         return TUL_WHOLE(0, tul_fs_open_count() == 8);
     },
     close_streams},
    {"read_line", long_line_file,
     [](Fx &c) {
         // The first line is 600 letters long, so the buffer has to grow past its first 256 bytes
         // on the way to holding the line and its end.
         int st = tul__fs_read_line(streams[0], &c.text, &c.n);
         return TUL_WHOLE(st, std::string(c.text) == std::string(600, 'q') + "\n");
     },
     free_line},
);

// Both operations start from a target with old content and replace it with the same 5000 lines,
// once from memory and once from a file. They return the module's status as it is.
TUL_IO_OPS(fs_ops,
    {"file_write", IoKind::rewrite, old_target,
     [](Fx &c) {
         std::string text = numbered_lines(5000);
         return tul__fs_file_write(c.target.c_str(), text.data(), (int)text.size());
     },
     nullptr, nullptr},
    {"copy_file_over", IoKind::rewrite, old_target,
     [](Fx &c) { return tul__fs_copy_file((c.dir + "/src").c_str(), c.target.c_str()); }, nullptr, nullptr},
);
