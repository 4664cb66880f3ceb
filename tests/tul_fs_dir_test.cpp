// Directory listings, name searches and tree walks: order, kinds, patterns, the
// record table and its limits, links never entered, their reports, and tul ls.
#include "tul_fs.h"
#include "tul_i18n_int.h"
#include "tul_mem.h"
#include "tul_str.h"
#include "tul_test_locale.h"
#include "tul_test_tool.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tul_test::LogFile;
using tul_test::reports;
using tul_test::TempDir;
using tul_test::ToolRun;
using tul_test::run_tool;
using tul_test::write_file;

namespace {

// Runs one listing and copies its names out before the C list is freed. The outputs start as a
// bogus pointer and -1, so a call that leaves them untouched gives an empty result, and the bogus
// pointer is neither read nor freed. The list is freed only on status 0, with the same count the
// call returned.
std::vector<std::string> listing(const std::string &dir, const char *pattern, int kind, int *status)
{
    char **list = (char **)1;
    int n = -1;
    *status = tul__fs_dir(dir.c_str(), pattern, &list, &n, kind);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back(list[i]);
    if (*status == 0)
        tul__str_list_text_free(list, n);
    return names;
}

using Names = std::vector<std::string>;

// Gives the allocator's current block count. Two readings around a call show a leak as a
// difference, so the absolute value does not matter.
int64_t blocks_in_use()
{
    tul_mem_info info;
    memset(&info, 0, sizeof info);
    tul__mem_get_info(&info);
    return info.alloc_num;
}

// Uses lstat, so a link reports its own size and not its target's. The cast matches the 32-bit
// size field of a record; a path that cannot be examined gives -1.
int32_t own_size(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (int32_t)st.st_size : -1;
}

// A walk's table, freed at the end.
struct Table {
    tul_parse_dir *rec = nullptr;
    int n = 0;
    int status = -1;
    // The walk edits its path argument in place, so it gets a writable, terminated copy, and the
    // edited text is kept in given for the tests. With unlimited set, limit is ignored. A Table
    // must not be copied: both copies would free the same rec.
    Table(std::string path, int limit, bool unlimited = false)
    {
        std::vector<char> buf(path.begin(), path.end());
        buf.push_back('\0');
        status = unlimited ? tul__fs_parse_dir(buf.data(), &rec, &n)
                           : tul__fs_parse_dir_ml(buf.data(), limit, &rec, &n);
        given = buf.data();
    }
    ~Table()
    {
        // The test is on rec and not on status, because a failed walk can still hand over a partly
        // filled table that the caller must free.
        if (rec != nullptr)
            tul__mem_free(rec, 1, "test", __LINE__);
    }
    std::string given; // the path after the call
    // Leaves out size and times, which depend on the file system and the clock, so whole tables
    // can be compared as fixed text.
    std::string row(int i) const
    {
        const tul_parse_dir &r = rec[i];
        return std::string(r.name) + " id=" + std::to_string(r.id) + " parent=" + std::to_string(r.parent_id) +
               " level=" + std::to_string(r.level) + (r.is_dir ? " dir" : " file");
    }
    Names rows() const
    {
        Names v;
        for (int i = 0; i < n; i++)
            v.push_back(row(i));
        return v;
    }
};

// root/ holding the file f (5 bytes) and the directory d with the file g (3 bytes).
struct SmallTree {
    TempDir tmp;
    // Must stay declared after tmp: members are initialised in declaration order, and this
    // initialiser calls tmp.
    std::string root = tmp.file("root");
    SmallTree()
    {
        mkdir(root.c_str(), 0755);
        mkdir((root + "/d").c_str(), 0755);
        write_file(root + "/f", "fffff");
        write_file(root + "/d/g", "ggg");
    }
};

} // namespace

// Sorting goes by byte value, so ".x" comes before "A" and "A" before "b", while plain patterns
// ignore case: "*.txt" also finds notes.TXT and "B" finds b. A pattern starting with "~" is a
// regular expression and does respect case, since "~^[a-z]+$" leaves out A.
TEST(FsDir, ListsSortedByKindAndPattern)
{
    TempDir dir;
    for (const char *f : {"b", "A", ".x", "notes.TXT", "list.txt"})
        ASSERT_TRUE(write_file(dir.file(f), "x"));
    mkdir(dir.file("sub").c_str(), 0755);
    // The target is relative to the link's own directory, so this link leads to a directory. Kinds
    // look through it: link is listed under kind 2 and missing under kinds 1 and 3.
    ASSERT_EQ(symlink("sub", dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("gone", dir.file("dangling").c_str()), 0);
    struct Case {
        const char *pattern;
        int kind;
        Names want;
    } cases[] = {
        {"*", 0, {".x", "A", "b", "dangling", "link", "list.txt", "notes.TXT", "sub"}},
        // Kind 3 leaves out dot files and directories; an entry that cannot be
        // examined (the dangling link) is listed whatever the kind.
        {"*", 3, {"A", "b", "dangling", "list.txt", "notes.TXT"}},
        {"*", 1, {".x", "A", "b", "dangling", "list.txt", "notes.TXT"}},
        {"*", 2, {"dangling", "link", "sub"}},
        {"*", 7, {".x", "A", "b", "dangling", "link", "list.txt", "notes.TXT", "sub"}},
        {"*.txt", 0, {"list.txt", "notes.TXT"}},
        {"B", 0, {"b"}},
        {"~^[a-z]+$", 0, {"b", "dangling", "link", "sub"}},
        {"nothing*", 0, {}},
    };
    // Opened before the loop so that it covers every case: even the dangling link, which cannot be
    // examined, must produce no report.
    LogFile log;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " kind " + std::to_string(c.kind));
        int status = -1;
        EXPECT_EQ(listing(dir.path(), c.pattern, c.kind, &status), c.want);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(reports(log), "");
}

TEST(FsDir, LongListingsGrowAndNothingLeaks)
{
    TempDir dir;
    Names want;
    // Three digits with leading zeros make creation order equal sorted order, so want needs no
    // sorting. Without them f10 would sort before f2.
    for (int i = 0; i < 130; i++) {
        char name[16];
        snprintf(name, sizeof name, "f%03d", i);
        ASSERT_TRUE(write_file(dir.file(name), ""));
        want.push_back(name);
    }
    // The listing helper frees its list before it returns, so the count must be back at this value
    // afterwards, including whatever was allocated while the list grew.
    int64_t before = blocks_in_use();
    int status = -1;
    EXPECT_EQ(listing(dir.path(), "*", 1, &status), want);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(blocks_in_use(), before);
}

TEST(FsDir, ListingRefusals)
{
    TempDir dir;
    char **list = (char **)1;
    int n = 5;
    LogFile log;
    // 512 characters is the shortest length refused, as the check is len < 512; 511 would pass it.
    std::string long_path(512, 'a');
    EXPECT_EQ(tul__fs_dir(long_path.c_str(), "*", &list, &n, 0), TUL_FS_FAIL);
    EXPECT_EQ(tul__fs_dir(nullptr, "*", &list, &n, 0), TUL_FS_FAIL);
    EXPECT_EQ(list, (char **)1); // the outputs are cleared only past the guards
    std::string missing = dir.file("missing");
    // This call passes the argument checks and fails on opening the directory. By then the outputs
    // have been reset, so the caller sees a null list and a count of 0 instead of the old values.
    EXPECT_EQ(tul__fs_dir(missing.c_str(), "*", &list, &n, 0), TUL_FS_OPENDIR_FAIL);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(reports(log), "(len < 512) at code/tul/tul_fs N\n"
                            "(path != ((void *)0) && name != ((void *)0) && list != ((void *)0) && "
                            "num_list != ((void *)0)) at code/tul/tul_fs N\n"
                            "file/dir causing error #2 : " + missing + "\n");
}

TEST(FsDir, MultibyteNamesAndPatterns)
{
    // In Shift-JIS the second byte of a character can have the value of an ASCII letter. Matching
    // that ignores case must therefore step by whole characters, or half of a character could
    // match a letter in the pattern.
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    tul__i18n_set_english(0);
    TempDir dir;
    for (const char *f : {SJ_A "1.txt", SJ_KATA_A ".txt", SJ_I ".txt", "a.txt"})
        ASSERT_TRUE(write_file(dir.file(f), ""));
    int status = -1;
    EXPECT_EQ(listing(dir.path(), SJ_A "*", 0, &status), Names({SJ_A "1.txt"}));
    // "*a.txt" in English would find KATA_A's second byte 'A'; here only a.txt.
    EXPECT_EQ(listing(dir.path(), "*a.txt", 0, &status), Names({"a.txt"}));
    EXPECT_EQ(status, 0);
}

// The starting directory is itself a candidate: searching a/b/c for "c" returns a/b/c. Both x/t, a
// directory, and y/t, a file, match "t", and the first in name order wins.
TEST(FsDir, FindSearchesDepthFirstInNameOrder)
{
    TempDir tmp;
    std::string a = tmp.file("a");
    ASSERT_TRUE(std::filesystem::create_directories(a + "/b/c"));
    ASSERT_TRUE(std::filesystem::create_directories(a + "/x/t"));
    ASSERT_TRUE(std::filesystem::create_directories(a + "/y"));
    ASSERT_TRUE(write_file(a + "/y/t", ""));
    ASSERT_TRUE(write_file(a + "/d", ""));
    // The link points back to the top, so following it would make the search circular. It can
    // still be found by its own name, as the "loop" case shows.
    ASSERT_EQ(symlink(a.c_str(), (a + "/b/loop").c_str()), 0); // never entered
    char found[513];
    struct Case {
        std::string path, name;
        int status;
        std::string want;
    } cases[] = {
        {a + "/b/c", "c", 0, a + "/b/c"},
        {a, "c", 0, a + "/b/c"},
        {a, "t", 0, a + "/x/t"}, // x before y
        {a, "loop", 0, a + "/b/loop"},
        {a + "/d", "c", TUL_FS_NOT_DIR, ""},
        {a, "zzz", TUL_FS_NOT_FOUND, ""},
        {a, "C", TUL_FS_NOT_FOUND, ""}, // names compare exactly
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        // Clears the path left by the previous case, so a failed search has to end with an empty
        // buffer to match want.
        strcpy(found, "");
        EXPECT_EQ(tul__fs_find(c.path.c_str(), c.name.c_str(), found), c.status);
        EXPECT_EQ(std::string(found), c.want);
    }
    LogFile log;
    EXPECT_EQ(tul__fs_find((a + "/none").c_str(), "c", found), TUL_FS_STAT_FAIL);
    EXPECT_EQ(tul__fs_find(a.c_str(), nullptr, found), TUL_FS_FAIL);
    EXPECT_EQ(reports(log), "(result != -1) at code/tul/tul_fs N\n"
                            "(path != ((void *)0) && name != ((void *)0) && npath != ((void *)0)) at code/tul/tul_fs N\n");
}

TEST(FsWalk, RecordsOfASmallTree)
{
    SmallTree t;
    // Passes a trailing slash through the unlimited entry point, so the edit to the caller's path
    // shows up in tab.given.
    Table tab(t.root + "/", 0, true);
    ASSERT_EQ(tab.status, 0);
    EXPECT_EQ(tab.given, t.root); // one trailing slash removed in place
    EXPECT_EQ(tab.rows(), Names({"root id=0 parent=-1 level=0 dir", "f id=1 parent=0 level=1 file",
                                 "d id=2 parent=0 level=1 dir", "g id=3 parent=2 level=2 file"}));
    // A directory's size is its own size plus that of everything recorded below it. Here d is its
    // own size + 3, and root is its own size + 5 + the full total of d, so g is counted in both.
    EXPECT_EQ(tab.rec[1].size, 5);
    EXPECT_EQ(tab.rec[3].size, 3);
    EXPECT_EQ(tab.rec[2].size, own_size(t.root + "/d") + 3);
    EXPECT_EQ(tab.rec[0].size, own_size(t.root) + 5 + tab.rec[2].size);
    struct stat st;
    ASSERT_EQ(stat((t.root + "/f").c_str(), &st), 0);
    EXPECT_EQ(tab.rec[1].mtime, (int64_t)st.st_mtime);
    EXPECT_EQ(tab.rec[1].atime, (int64_t)st.st_atime);
    // Only the modification time is compared for root: the walk reads the directory, which can
    // change its access time.
    ASSERT_EQ(stat(t.root.c_str(), &st), 0);
    EXPECT_EQ(tab.rec[0].mtime, (int64_t)st.st_mtime);
}

// The record layout callers index into.
TEST(FsWalk, RecordLayout)
{
    // The null pointer is not dereferenced, because sizeof does not evaluate its operand.
    EXPECT_EQ(sizeof(((tul_parse_dir *)0)->name), 100u);
    EXPECT_EQ(offsetof(tul_parse_dir, id), 100u);
    EXPECT_EQ(offsetof(tul_parse_dir, level), 102u);
    EXPECT_EQ(offsetof(tul_parse_dir, parent_id), 104u);
    EXPECT_EQ(offsetof(tul_parse_dir, is_dir), 106u);
    EXPECT_EQ(offsetof(tul_parse_dir, size), 108u);
    EXPECT_EQ(offsetof(tul_parse_dir, atime), 112u);
    EXPECT_EQ(offsetof(tul_parse_dir, mtime), 120u);
    EXPECT_EQ(sizeof(tul_parse_dir), 128u);
}

// A limit of 0 records the root alone, and a positive limit is the number of levels below it.
// Negative limits count the root's level too: -2 gives the same table as 1, and -3 the same as 2.
// At limit 1, d is recorded but not opened, so g is missing.
TEST(FsWalk, Limits)
{
    SmallTree t;
    struct Case {
        int limit;
        Names want;
    } cases[] = {
        {0, {"root id=0 parent=-1 level=0 dir"}},
        {1, {"root id=0 parent=-1 level=0 dir", "f id=1 parent=0 level=1 file", "d id=2 parent=0 level=1 dir"}},
        {-2, {"root id=0 parent=-1 level=0 dir", "f id=1 parent=0 level=1 file", "d id=2 parent=0 level=1 dir"}},
        {-3, {"root id=0 parent=-1 level=0 dir", "f id=1 parent=0 level=1 file", "d id=2 parent=0 level=1 dir",
              "g id=3 parent=2 level=2 file"}},
        {2, {"root id=0 parent=-1 level=0 dir", "f id=1 parent=0 level=1 file", "d id=2 parent=0 level=1 dir",
             "g id=3 parent=2 level=2 file"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        Table tab(t.root, c.limit);
        EXPECT_EQ(tab.status, 0);
        EXPECT_EQ(tab.rows(), c.want);
    }
    // A directory that is not opened keeps its own size.
    Table one(t.root, 1);
    EXPECT_EQ(one.rec[2].size, own_size(t.root + "/d"));
}

// Within one directory the files come first, then the subdirectories, each group in name order. A
// subdirectory's whole subtree is recorded before its next sibling: a is 3, its contents take 4 to
// 6, and n only gets 7. The link up counts as a file; entering it would lead back to r.
TEST(FsWalk, FilesBeforeDirectoriesAndLinksNotEntered)
{
    TempDir tmp;
    std::string r = tmp.file("r");
    ASSERT_TRUE(std::filesystem::create_directories(r + "/a/inner"));
    ASSERT_TRUE(std::filesystem::create_directories(r + "/n"));
    ASSERT_TRUE(write_file(r + "/z", ""));
    ASSERT_TRUE(write_file(r + "/m", ""));
    ASSERT_TRUE(write_file(r + "/a/inner/q", ""));
    ASSERT_EQ(symlink(r.c_str(), (r + "/a/up").c_str()), 0);
    Table tab(r, 0, true);
    ASSERT_EQ(tab.status, 0);
    EXPECT_EQ(tab.rows(), Names({"r id=0 parent=-1 level=0 dir", "m id=1 parent=0 level=1 file",
                                 "z id=2 parent=0 level=1 file", "a id=3 parent=0 level=1 dir",
                                 "up id=4 parent=3 level=2 file", "inner id=5 parent=3 level=2 dir",
                                 "q id=6 parent=5 level=3 file", "n id=7 parent=0 level=1 dir"}));
}

TEST(FsWalk, Failures)
{
    // Root can open a directory whatever its mode, so with root's rights the walk below would
    // succeed and the expected failure would not occur.
    ASSERT_TRUE(tul_test::drop_root()) << "an unreadable directory needs a user without root's rights";
    TempDir tmp;
    {
        LogFile log;  // closed at the end of the block: the next one is opened anew
        std::string missing = tmp.file("missing");
        Table none(missing, 0, true);
        EXPECT_EQ(none.status, TUL_FS_STAT_FAIL);
        EXPECT_EQ(none.n, 0);
        EXPECT_EQ(none.rec, nullptr);
        EXPECT_EQ(reports(log), "(result != -1) at code/tul/tul_unix N\n");
    }

    std::string r = tmp.file("r");
    ASSERT_TRUE(std::filesystem::create_directories(r + "/closed"));
    ASSERT_TRUE(write_file(r + "/f", "x"));
    chmod((r + "/closed").c_str(), 0);
    LogFile log2;
    Table part(r, 0, true);
    // The mode is restored right after the walk, before any check, so the directory is closed only
    // while it is being walked.
    chmod((r + "/closed").c_str(), 0755);
    // closed gets its record before the attempt to open it, so it appears in the table although
    // the walk fails there.
    EXPECT_EQ(part.status, TUL_FS_FAIL);
    // What was collected stays with the caller.
    EXPECT_EQ(part.rows(), Names({"r id=0 parent=-1 level=0 dir", "f id=1 parent=0 level=1 file",
                                  "closed id=2 parent=0 level=1 dir"}));
    EXPECT_EQ(reports(log2), "(dir != ((void *)0)) at code/tul/tul_unix N\n"
                             "System opendir call error : Permission denied at code/tul/tul_unix N\n"
                             "file/dir causing error : " + r + "/closed\n");
}

// 16-bit ids: the walk stops before they would wrap and keeps what it collected.
TEST(FsWalk, StopsBeforeIdsWrap)
{
    TempDir tmp;
    std::string r = tmp.file("many");
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    // With the root as id 0, ids up to 32767 leave room for 32767 of these 32800 files. The table
    // therefore ends at 32768 records, and 33 files are left out.
    for (int i = 0; i < 32800; i++) {
        std::string f = r + "/" + std::to_string(i);
        int fd = open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Closed inside the loop, since this many open descriptors would exceed the usual
        // per-process limit.
        close(fd);
    }
    LogFile log;
    Table tab(r, 0, true);
    EXPECT_EQ(tab.status, TUL_FS_FAIL);
    ASSERT_EQ(tab.n, 32768);
    EXPECT_EQ(tab.rec[32767].id, 32767);
    EXPECT_EQ(tab.rec[32767].parent_id, 0);
    EXPECT_EQ(reports(log), "(id < kMaxRecords) at code/tul/tul_unix N\n");
}

TEST(FsWalk, SizesSaturate)
{
    TempDir tmp;
    std::string r = tmp.file("big");
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    for (const char *name : {"/a", "/b"}) {
        int fd = open((r + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // The cast comes before the shift because 3 << 30 is 3221225472, too large for an int. It
        // is also above INT32_MAX (2147483647), so each file's size must be clamped.
        ASSERT_EQ(ftruncate(fd, (off_t)3 << 30), 0); // sparse: 3 GiB of nothing
        close(fd);
    }
    Table tab(r, 0, true);
    ASSERT_EQ(tab.status, 0);
    ASSERT_EQ(tab.n, 3);
    EXPECT_EQ(tab.rec[1].size, INT32_MAX);
    // The sum is clamped as well: adding two sizes that are already at INT32_MAX would wrap in 32
    // bits.
    EXPECT_EQ(tab.rec[0].size, INT32_MAX);
}

TEST(FsWalk, PathsAndNamesOfRecords)
{
    SmallTree t;
    Table tab(t.root, 0, true);
    ASSERT_EQ(tab.status, 0);
    char *path = nullptr;
    // The path is built by following parent_id upwards, 3 to 2 to 0, and joining the names. It
    // therefore starts with the root's name, not with the full path of the directory walked. The
    // result is allocated and the caller frees it.
    EXPECT_EQ(tul__fs_parse_dir_get_path(tab.rec, 0, 3, &path), 0);
    EXPECT_STREQ(path, "root/d/g");
    tul__mem_free(path, 1, "test", __LINE__);
    EXPECT_EQ(tul__fs_parse_dir_get_path(tab.rec, 0, 0, &path), 0);
    EXPECT_STREQ(path, "root");
    tul__mem_free(path, 1, "test", __LINE__);

    // A parent that is not before its child is refused.
    tab.rec[1].parent_id = 3;
    LogFile log;
    // The variable still holds the address freed above; after the reset, the null check shows that
    // the refused call stored nothing.
    path = nullptr;
    EXPECT_EQ(tul__fs_parse_dir_get_path(tab.rec, 0, 1, &path), TUL_FS_FAIL);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(reports(log), "(pnf < nf) at code/tul/tul_fs N\n");

    std::string job = t.tmp.file("data/job");
    ASSERT_TRUE(std::filesystem::create_directories(job + "/deep"));
    char name[100] = "junk";
    // The trailing slash is ignored and the last component returned. The path must exist, as the
    // failing call below shows.
    EXPECT_EQ(tul__fs_parse_dir_get_file_name((job + "/").c_str(), name), 0);
    EXPECT_STREQ(name, "job");
    EXPECT_EQ(tul__fs_parse_dir_get_file_name(t.tmp.file("nothing").c_str(), name), TUL_FS_STAT_FAIL);
}

TEST(FsWalk, DebugLines)
{
    // Both variables are set before the walk so that its debug output is enabled when it runs.
    setenv("LOG_SEVERITY", "DEBUG", 1);
    setenv("KELTO_DEBUG", "fs_parse_dir", 1);
    SmallTree t;
    LogFile log;
    tul_test::Capture cap;
    Table tab(t.root, -3);
    // Capturing ends before the first check, so the test's own failure messages do not mix with
    // the walk's output.
    cap.stop();
    ASSERT_EQ(tab.status, 0);
    int d_own = own_size(t.root + "/d"), root_total = tab.rec[0].size;
    // Level 2 reaches the log file; the level-0 lines go to the standard error stream.
    EXPECT_EQ(tul_test::strip_headers(log.text()),
              "2: Add from 1 - f (5) - Now " + std::to_string(own_size(t.root) + 5) + "\n"
              "2: Add from 3 - g (3) - Now " + std::to_string(d_own + 3) + "\n"
              "3: (dir 2) d - " + std::to_string(d_own + 3) + "\n"
              "2: Add from 2 - d (" + std::to_string(d_own + 3) + ") - Now " + std::to_string(root_total) + "\n"
              "3: (dir 0) root - " + std::to_string(root_total) + "\n");
    std::string err = cap.err();
    const std::string level0[] = {
        "tul__unix_do_parse_dir " + t.root + " id=0 parent_id=-1 result=2",
        "1: (directory 0) root - " + std::to_string(own_size(t.root)) + " level=0(-3)",
        "tul__unix_do_parse_dir " + t.root + "/f id=1 parent_id=0 result=-2",
        "1: (file 1) f - 5 level=1(-3)",
        "tul__unix_do_parse_dir " + t.root + "/d/g id=3 parent_id=2 result=-2",
        "1: (file 3) g - 3 level=2(-3)",
    };
    // Each search starts at the previous match, so the lines must appear in this order, though
    // other lines may stand between them. After a miss the position stays put, and the remaining
    // lines are still checked.
    size_t at = 0;
    for (const std::string &line : level0) {
        size_t found = err.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\nin\n" << err;
        if (found != std::string::npos)
            at = found;
    }
}

// ---- tul ls ------------------------------------------------------------------------------

namespace {

// The widths 7, 6, 5, 4 and 10 match the columns of the header line, so a change to the tool's
// layout has to be made in both places.
std::string row(int id, int parent, int level, const char *kind, int size, const char *name)
{
    char buf[200];
    snprintf(buf, sizeof buf, "%7d %6d %5d %-4s %10d %s\n", id, parent, level, kind, size, name);
    return buf;
}

} // namespace

TEST(FsWalkTool, LsPrintsTheTable)
{
    if (!tul_test::tool_built())
        GTEST_SKIP() << "the tool is not built";
    SmallTree t;
    ASSERT_TRUE(write_file(t.root + "/d/h.txt", "hh"));
    const std::string head = "     ID PARENT LEVEL KIND       SIZE NAME\n";
    // Read after h.txt is added, because a new entry can change the size of the directory holding
    // it.
    int root = own_size(t.root), d = own_size(t.root + "/d");
    ToolRun all = run_tool("ls '" + t.root + "'");
    EXPECT_EQ(all.status, 0);
    // d holds 3 + 2 = 5 bytes in files, and root adds that total to the 5 bytes of f.
    EXPECT_EQ(all.out, head + row(0, -1, 0, "dir", root + 5 + d + 5, "root") + row(1, 0, 1, "file", 5, "f") +
                           row(2, 0, 1, "dir", d + 5, "d") + row(3, 2, 2, "file", 3, "g") +
                           row(4, 2, 2, "file", 2, "h.txt"));
    EXPECT_EQ(all.err, "");
    // The pattern hides files but not directories, and it affects neither ids nor sizes: f is not
    // printed, yet its 5 bytes still count in root and d keeps id 2. With one level d is not
    // opened, so it shows its own size, and h.txt, which would match, is not reached.
    ToolRun top = run_tool("ls '" + t.root + "' --levels 1 --pattern '*.TXT'");
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.out, head + row(0, -1, 0, "dir", root + 5 + d, "root") + row(2, 0, 1, "dir", d, "d"));
    ToolRun pat = run_tool("ls '" + t.root + "' --pattern '~^[gh]'");
    EXPECT_EQ(pat.out, head + row(0, -1, 0, "dir", root + 5 + d + 5, "root") + row(2, 0, 1, "dir", d + 5, "d") +
                           row(3, 2, 2, "file", 3, "g") + row(4, 2, 2, "file", 2, "h.txt"));

    ToolRun missing = run_tool("ls '" + t.tmp.file("none") + "'");
    EXPECT_EQ(missing.status, 1);
    // The header appears even when the walk fails, so a script cannot take output as a sign of
    // success; the exit status tells.
    EXPECT_EQ(missing.out, head);
    EXPECT_NE(missing.err.find("tul ls: the walk of " + t.tmp.file("none") + " failed with status 2004\n"),
              std::string::npos)
        << missing.err;
    // Status 2 stands for a wrong command line, here a missing directory or a level that is not a
    // number, and 1 for a walk that failed.
    EXPECT_EQ(run_tool("ls").status, 2);
    EXPECT_EQ(run_tool("ls '" + t.root + "' --levels x").status, 2);
    ToolRun help = run_tool("ls --help");
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // first line and leaves the rest of the help text free.
    EXPECT_EQ(help.out.rfind("usage: tul ls DIR [--pattern P] [--levels N]\n", 0), 0u);
}

// ---- Out of memory ---------------------------------------------------------------------

#include "tul_fault.h"

namespace {

using tul_test::Fx;

// c.dir/root holding f, d/g and 60 files n00..n59 (the listing grows past its first step).
void make_tree(Fx &c)
{
    std::string root = c.dir + "/root";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/d").c_str(), 0755);
    write_file(root + "/f", "fffff");
    write_file(root + "/d/g", "ggg");
    for (int i = 0; i < 60; i++) {
        char name[8];
        snprintf(name, sizeof name, "n%02d", i);
        write_file(root + "/" + name, "");
    }
    c.target = root;
}

// Clearing the pointer makes a second call harmless and keeps a freed table from being used again.
void free_table(Fx &c)
{
    if (c.p != nullptr)
        tul__mem_free(c.p, 1, "test", __LINE__);
    c.p = nullptr;
}

int walk(Fx &c, int limit)
{
    // A private copy, because the walk may edit the path it is given and c.target has to stay
    // intact.
    std::string path = c.target;
    tul_parse_dir *t = nullptr;
    int st = tul__fs_parse_dir_ml(path.data(), limit, &t, &c.n);
    // Stored before the status is looked at, so free_table also releases the partial table of a
    // walk that ran out of memory.
    c.p = t;
    // Files first: f and n00..n59 are ids 1 to 61, then d (62) and its g (63).
    return TUL_WHOLE(st, c.n == 64 && t[63].parent_id == 62 && strcmp(t[63].name, "g") == 0);
}

} // namespace

// Each entry gives a name, the setup, the operation and its clean-up. The clean-up is nullptr
// where the result goes into c.buf and leaves nothing to free. The condition next to the status
// describes the complete result, so a success with names or records missing can be told apart.
TUL_OOM_OPS(fs_dir,
    {"dir", make_tree,
     [](Fx &c) {
         int st = tul__fs_dir(c.target.c_str(), "n*", &c.list, &c.n, 1);
         return TUL_WHOLE(st, c.n == 60 && strcmp(c.list[59], "n59") == 0);
     },
     tul_test::free_list},
    {"find", make_tree,
     [](Fx &c) {
         int st = tul__fs_find(c.target.c_str(), "g", c.buf);
         return TUL_WHOLE(st, std::string(c.buf) == c.target + "/d/g");
     },
     nullptr},
    {"parse_dir_ml", make_tree, [](Fx &c) { return walk(c, 5); }, free_table},
    {"get_path", make_tree,
     [](Fx &c) {
         std::string path = c.target;
         tul_parse_dir *t = nullptr;
         int n = 0;
         int st = tul__fs_parse_dir(path.data(), &t, &n);
         // Handed to the fixture before the early return, so the table is freed whether the walk
         // or the path lookup fails.
         c.p = t;
         if (st != 0)
             return st;
         // Record 63 is g, the deepest entry, so the lookup has to join three names.
         st = tul__fs_parse_dir_get_path(t, n, 63, &c.text);
         return TUL_WHOLE(st, c.text != nullptr && strcmp(c.text, "root/d/g") == 0);
     },
     [](Fx &c) { free_table(c); tul_test::free_text(c); }},
    {"get_file_name", make_tree,
     [](Fx &c) {
         int st = tul__fs_parse_dir_get_file_name((c.target + "/").c_str(), c.buf);
         return TUL_WHOLE(st, strcmp(c.buf, "root") == 0);
     },
     nullptr},
);
