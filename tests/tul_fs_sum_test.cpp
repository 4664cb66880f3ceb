// File summaries: checksums, time stamps of trees, date sums, the sampled 7-bit test,
// the hexadecimal dump (its exact lines, its pieces, multibyte characters) and the
// Base64 text of a file, with their failures and reports.
#include "tul_fault.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_i18n_int.h"
#include "tul_mem.h"
#include "tul_str.h"
#include "tul_test_locale.h"
#include "tul_test_report.h"
#include "tul_test_fs.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tul_test::Fx;
using tul_test::QuietLog;
using tul_test::TempDir;
using tul_test::write_file;

namespace {

// Short names for the helpers that build expected log text: the failed condition, the failed
// system call with its message, and the error number with the path. On Linux 2 is "No such file or
// directory" and 24 is "Too many open files".
const auto &internal = tul_test::fs_internal;
const auto &sys = tul_test::fs_sys;
const auto &path_report = tul_test::fs_path_report;

void free_tracked(char *p)
{
    if (p != nullptr)
        tul__mem_free(p, 1, __FILE__, __LINE__);
}

// Sets the access and modification times of a path (not following a last link).
void set_times(const std::string &path, int64_t atime, int64_t mtime)
{
    // utimensat takes the access time first and the modification time second. The nanoseconds are
    // 0, so the stamps are whole seconds.
    struct timespec ts[2] = {{(time_t)atime, 0}, {(time_t)mtime, 0}};
    // ASSERT_EQ needs a function that returns void, and a failure leaves only this helper, not the
    // test that called it.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// No descriptor can be opened while it lives (status calls still work): the way to
// make an open fail for any user, root included.
struct NoMoreFds {
    // Keeps the caller's limit for the destructor. Tests put the object in a block of its own, so
    // that the limit is back before they go on.
    rlimit old{};
    NoMoreFds()
    {
        getrlimit(RLIMIT_NOFILE, &old);
        // dup returns the lowest free number, and the limit is one more than the highest number
        // allowed. With 0 to 6 open the probe is 7; a limit of 7 then leaves no number to give
        // out. Closing an older descriptor while the object lives would free a number again.
        int probe = dup(0);
        rlimit r = old;
        r.rlim_cur = (rlim_t)probe; // every descriptor below it is in use
        close(probe);
        setrlimit(RLIMIT_NOFILE, &r);
    }
    ~NoMoreFds() { setrlimit(RLIMIT_NOFILE, &old); }
};

unsigned checksum_of(const std::string &path, int *status)
{
    // The odd starting value shows whether a failing call left the result alone: the failure test
    // expects 77 back.
    unsigned sum = 77;
    *status = tul__fs_file_checksum(path.c_str(), &sum);
    return sum;
}

struct Dump {
    int status = -1;
    std::string text;
    int longest = -1;
};

// Runs one dump and copies its text, so that callers have nothing to free. When the call leaves no
// buffer the text stays empty, and the status tells that apart from an empty dump.
Dump dump(const std::string &path, int first, int last, int width)
{
    Dump d;
    char *buf = nullptr;
    d.status = tul__fs_binary_dump(path.c_str(), first, last, width, &buf, &d.longest);
    if (buf != nullptr)
        d.text = buf;
    free_tracked(buf);
    return d;
}

// The values go up by 7 and wrap at 256: 3, 10, 17 and so on. As 7 is odd, any 256 bytes in a row
// hold each byte value once, so misplaced data shows and no kind of byte is left out.
std::string bytes_0_to(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * 7 + 3);
    return s;
}

} // namespace

// ---- checksum ---------------------------------------------------------------------

TEST(FsSum, ChecksumAddsSignedBytesWrapping)
{
    QuietLog log;
    TempDir t;
    // Bytes count as -128 to 127 and the sum wraps at 32 bits. "\x80" gives 4294967296 - 128 =
    // 4294967168, and 65537 bytes of 0xff give 4294967296 - 65537 = 4294901759. The lengths given
    // with std::string keep zero bytes in the data.
    const struct {
        const char *name;
        std::string bytes;
        unsigned sum;
    } cases[] = {
        {"empty", "", 0u},
        {"one and minus one", std::string("\x01\xff", 2), 0u},
        {"a high byte alone", "\x80", 4294967168u},
        {"text", "abc", 294u},
        {"zero bytes", std::string(3, '\0'), 0u},
        // 65537 bytes: the last one comes in a second piece.
        {"across a piece", std::string(65537, '\xff'), 4294901759u},
        {"two pieces of ones", std::string(131072, '\x01'), 131072u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = t.file("f");
        ASSERT_TRUE(write_file(f, c.bytes));
        int status = -1;
        EXPECT_EQ(checksum_of(f, &status), c.sum);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, ChecksumFailuresKeepTheResultAndSayWhy)
{
    QuietLog log;
    TempDir t;
    std::string missing = t.file("none");
    int status = -1;
    EXPECT_EQ(checksum_of(missing, &status), 77u);
    EXPECT_EQ(status, TUL_FS_OPEN_READ_FAIL);
    // Reading the reports also empties them, as the next check expects only the lines of the
    // second failure.
    EXPECT_EQ(log.reports(), internal("fd >= 0") + sys("open", "No such file or directory") + path_report(2, missing));

    // A directory opens but cannot be read.
    EXPECT_EQ(checksum_of(t.path(), &status), 77u);
    // The status tells the failed read from the failed open, and neither touches the caller's sum.
    EXPECT_EQ(status, TUL_FS_READ_FAIL);
    EXPECT_EQ(log.reports(), internal("actual == 0") + sys("read", "Is a directory"));
}

// ---- oldest and newest time ---------------------------------------------------------

TEST(FsSum, DirTimeWalksTheTreeButNoLinkedDirectory)
{
    QuietLog log;
    TempDir t;
    std::string root = t.file("root"), outside = t.file("outside");
    fs::create_directories(root + "/sub/deeper");
    fs::create_directories(outside);
    ASSERT_TRUE(write_file(root + "/a", "a"));
    ASSERT_TRUE(write_file(root + "/sub/b", "b"));
    ASSERT_TRUE(write_file(root + "/sub/deeper/c", "c"));
    ASSERT_TRUE(write_file(outside + "/old", "o"));
    fs::create_directory_symlink(outside, root + "/link");
    set_times(root + "/a", 1000000000, 1000000000);
    set_times(root + "/sub/b", 1000000000, 1500000000);
    set_times(root + "/sub/deeper/c", 1000000000, 1200000000);
    set_times(outside + "/old", 100, 100); // would be the oldest if the link were entered
    // Directories come after the files because creating an entry changes the modification time of
    // its directory. The empty string stands for the root itself.
    for (const char *d : {"/sub/deeper", "/sub", ""})
        set_times(root + d, 1300000000, 1300000000);
    set_times(outside, 1300000000, 1300000000); // the link counts with its target's time

    int oldest = -1, newest = -1;
    // Kind 1 is the modification time. Its range runs from 1000000000 of a to 1500000000 of sub/b;
    // the directories at 1300000000 lie between and do not show.
    EXPECT_EQ(tul__fs_dir_time(root.c_str(), 1, &oldest, &newest), 0);
    EXPECT_EQ(oldest, 1000000000);
    EXPECT_EQ(newest, 1500000000);

    // Times are compared as their low 32 bits, signed: 3000000000 reads as negative.
    set_times(root + "/sub/deeper/c", 1000000000, 3000000000LL);
    // Either output may be null when only the other is wanted. The newest, asked for next, is
    // still 1500000000, because the wrapped time counts as the smallest, not the largest.
    EXPECT_EQ(tul__fs_dir_time(root.c_str(), 1, &oldest, nullptr), 0);
    EXPECT_EQ(oldest, (int)(3000000000LL - 4294967296LL));
    newest = -1;
    EXPECT_EQ(tul__fs_dir_time(root.c_str(), 1, nullptr, &newest), 0);
    EXPECT_EQ(newest, 1500000000);

    // Change times cannot be set: they lie between the test's start and now.
    EXPECT_EQ(tul__fs_dir_time(root.c_str(), 2, &oldest, &newest), 0);
    EXPECT_LE(oldest, newest);
    EXPECT_GE((int64_t)newest, (int64_t)time(nullptr) - 600);
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, DirTimeOfOneFileAnEmptyDirectoryAndAFutureTime)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("f"), d = t.file("empty");
    ASSERT_TRUE(write_file(f, "x"));
    fs::create_directory(d);
    // Access and modification time differ, so the first two rows show that kind 0 and kind 1 each
    // take the right one. A single file is its own oldest and newest, and an empty directory
    // counts with its own time.
    set_times(f, 1100000000, 1200000000);
    set_times(d, 1250000000, 1250000000);
    const struct {
        const char *name;
        std::string path;
        int kind;
        int oldest, newest;
    } cases[] = {
        {"file, access", f, 0, 1100000000, 1100000000},
        {"file, modification", f, 1, 1200000000, 1200000000},
        {"empty directory", d, 1, 1250000000, 1250000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int oldest = -1, newest = -1;
        EXPECT_EQ(tul__fs_dir_time(c.path.c_str(), c.kind, &oldest, &newest), 0);
        EXPECT_EQ(oldest, c.oldest);
        EXPECT_EQ(newest, c.newest);
    }
    // The oldest starts at the current time: a time after it leaves it there.
    int64_t before = time(nullptr);
    int64_t future = before + 100000;
    set_times(f, future, future);
    int oldest = -1, newest = -1;
    EXPECT_EQ(tul__fs_dir_time(f.c_str(), 1, &oldest, &newest), 0);
    EXPECT_EQ(newest, (int)future);
    // The value lies between the clock before the call and the clock now, which is as close as it
    // can be pinned.
    EXPECT_GE(oldest, (int)before);
    EXPECT_LE(oldest, (int)time(nullptr));
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, DirTimeFailures)
{
    QuietLog log;
    TempDir t;
    std::string missing = t.file("none");
    // Values that must survive: a failed walk gives no partial result, even when it has already
    // met good entries.
    int oldest = 5, newest = 6;
    EXPECT_EQ(tul__fs_dir_time(missing.c_str(), 1, &oldest, &newest), TUL_FS_STAT_FAIL);
    EXPECT_EQ(log.reports(),
              internal("result != -1") + sys("stat", "No such file or directory") + path_report(2, missing));
    EXPECT_EQ(oldest, 5);
    EXPECT_EQ(newest, 6);

    // A link that leads nowhere inside the tree cannot be examined either.
    std::string root = t.file("root");
    fs::create_directory(root);
    fs::create_symlink(t.file("gone"), root + "/dangling");
    // The examination follows links, so a dangling one fails the whole walk, and the report names
    // the link and not its missing target.
    EXPECT_EQ(tul__fs_dir_time(root.c_str(), 1, &oldest, &newest), TUL_FS_STAT_FAIL);
    EXPECT_EQ(log.reports(), internal("result != -1") + sys("stat", "No such file or directory") +
                                 path_report(2, root + "/dangling"));
    // Removed so that the calls below meet only the failure meant for them.
    fs::remove(root + "/dangling");

    EXPECT_EQ(tul__fs_dir_time(root.c_str(), 3, &oldest, &newest), TUL_FS_FAIL);
    EXPECT_EQ(log.reports(), internal("mode & 0"));

    {
        NoMoreFds no_fds;
        // The root's status can still be read without a descriptor, so the walk gets as far as
        // opendir before it fails.
        EXPECT_EQ(tul__fs_dir_time(root.c_str(), 1, &oldest, &newest), TUL_FS_OPENDIR_FAIL);
    }
    EXPECT_EQ(log.reports(),
              internal("dir != ((void *)0)") + sys("opendir", "Too many open files") + path_report(24, root));
    EXPECT_EQ(oldest, 5);
}

// ---- date sum -----------------------------------------------------------------------

TEST(FsSum, DateSumAddsTheEntriesOwnTimes)
{
    QuietLog log;
    TempDir t;
    std::string d = t.file("d");
    fs::create_directories(d + "/sub");
    ASSERT_TRUE(write_file(d + "/a", "a"));
    ASSERT_TRUE(write_file(d + "/.hidden", "h"));
    ASSERT_TRUE(write_file(d + "/sub/inner", "i"));
    // The expected sum is 1000 + 5 + 2000 = 3005: the file, the hidden file and the subdirectory
    // itself. The access times are 1, so a mix-up of the two stamps would show.
    set_times(d + "/a", 1, 1000);
    set_times(d + "/.hidden", 1, 5);
    set_times(d + "/sub/inner", 1, 999999); // below a subdirectory: not counted
    set_times(d + "/sub", 1, 2000);
    unsigned sum = 1;
    EXPECT_EQ(tul__fs_get_dir_datesum(d.c_str(), &sum), 0);
    EXPECT_EQ(sum, 3005u);

    // Low 32 bits of each time, added with wrapping.
    set_times(d + "/a", 1, 3000000000LL);
    set_times(d + "/sub", 1, 3000000000LL);
    set_times(d + "/.hidden", 1, 4294967296LL + 7);
    EXPECT_EQ(tul__fs_get_dir_datesum(d.c_str(), &sum), 0);
    // 4294967296 + 7 leaves 7 in its low 32 bits. The total of 6000000007 wraps to 1705032711.
    EXPECT_EQ(sum, (unsigned)((6000000000ULL + 7) & 0xffffffffULL));

    std::string empty = t.file("empty"), file = d + "/a";
    fs::create_directory(empty);
    // An empty directory, a plain file and a missing path give the same sum 0 with status 0 and no
    // report, so a caller cannot tell them apart by this call.
    for (const std::string &p : {empty, file, t.file("none")}) {
        SCOPED_TRACE(p);
        sum = 1;
        EXPECT_EQ(tul__fs_get_dir_datesum(p.c_str(), &sum), 0);
        EXPECT_EQ(sum, 0u);
    }
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, DateSumOfAnUnreadableDirectoryIsTheListingsFailure)
{
    QuietLog log;
    TempDir t;
    unsigned sum = 1;
    {
        NoMoreFds no_fds;
        EXPECT_EQ(tul__fs_get_dir_datesum(t.path().c_str(), &sum), TUL_FS_OPENDIR_FAIL);
    }
    // Here the output is overwritten with the all-ones value, whereas a failed checksum leaves its
    // output alone. It has to be told from a real sum by the status.
    EXPECT_EQ(sum, 0xffffffffu);
    EXPECT_EQ(log.reports(), path_report(24, t.path()));
}

// ---- plain-text test ------------------------------------------------------------------

TEST(FsSum, AsciiTestLooksAtItsSamplesOnly)
{
    QuietLog log;
    TempDir t;
    // Builds size plain characters with one byte of 128 or more at the given offset; a negative
    // offset adds none.
    auto with_high = [](size_t size, long at) {
        std::string s(size, 'x');
        if (at >= 0)
            s[(size_t)at] = '\xe9';
        return s;
    };
    // The rows fit samples of 5000 bytes that start at 0, 25000 and 50000. Offset 4999 is seen and
    // 5000 is not; 26000 and 50001 fall into the second and third sample, 45000 between them. A
    // high byte outside the samples goes unnoticed, so flag 1 does not prove that the whole file
    // is 7-bit.
    const struct {
        const char *name;
        std::string bytes;
        int is_ascii;
    } cases[] = {
        {"empty", "", 1},
        {"text", "hello\n\x7f\x01", 1},
        {"one high byte", "\x80", 0},
        {"high byte at the end of the first sample", with_high(30000, 4999), 0},
        {"high byte just after the first sample", with_high(30000, 5000), 1},
        {"high byte at 6000", with_high(30000, 6000), 1},
        {"high byte at 26000", with_high(30000, 26000), 0},
        // 25000 bytes: 5000 past the first 20000, so no second sample.
        {"25000 bytes, high at the last", with_high(25000, 24999), 1},
        {"25001 bytes, high at 25000", with_high(25001, 25000), 0},
        {"third sample", with_high(60000, 50001), 0},
        {"between the second and third samples", with_high(60000, 45000), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = t.file("f");
        ASSERT_TRUE(write_file(f, c.bytes));
        // Neither 0 nor 1, so the call must set the flag itself. Control characters such as 0x01
        // and 0x7f still count as plain, as they lie below 128.
        tul_byte flag = 7;
        EXPECT_EQ(tul__fs_is_ascii_file(f.c_str(), &flag), 0);
        EXPECT_EQ(flag, c.is_ascii);
    }
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, AsciiTestFailures)
{
    QuietLog log;
    TempDir t;
    tul_byte flag = 1;
    // A directory and a missing path share one status. Both clear the flag, and neither makes a
    // report.
    EXPECT_EQ(tul__fs_is_ascii_file(t.path().c_str(), &flag), TUL_FS_NOT_REGULAR);
    EXPECT_EQ(flag, 0);
    flag = 1;
    EXPECT_EQ(tul__fs_is_ascii_file(t.file("none").c_str(), &flag), TUL_FS_NOT_REGULAR);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(log.reports(), "");

    std::string f = t.file("f");
    ASSERT_TRUE(write_file(f, "abc"));
    {
        NoMoreFds no_fds;
        EXPECT_EQ(tul__fs_is_ascii_file(f.c_str(), &flag), TUL_FS_OPEN_READ_FAIL);
    }
    EXPECT_EQ(log.reports(), "unable to open file - " + f + "\n");
}

// ---- dump ------------------------------------------------------------------------------

TEST(FsSum, DumpLinesExactly)
{
    QuietLog log;
    TempDir t;
    // In English mode each byte is a character of its own, which fixes the character column for
    // the cases below.
    tul__i18n_set_english(1);
    std::string f = t.file("f");
    ASSERT_TRUE(write_file(f, "ABCDE"));
    // Three cells of blanks and the half's blank, eight more and the line's last blank.
    const std::string abcde16 = "      0  41 42 43 44 45 " + std::string(10, ' ') + std::string(25, ' ') + "ABCDE\n";
    // A negative width or one above 16 becomes 16, and 0 becomes 1. An extra blank follows each
    // half: width 5 has halves of 5 / 2 = 2, so the blank comes after the second and fourth cell.
    // Cells missing at the end of the data are filled with blanks so that the characters stay in
    // their column.
    const struct {
        const char *name;
        int width;
        std::string text;
    } cases[] = {
        {"width 16", 16, abcde16},
        {"negative width", -1, abcde16},
        {"width past 16", 40, abcde16},
        // Width 1 has no halves: the extra blank follows every position.
        {"width 0 is 1", 0,
         "      0  41  A\n      1  42  B\n      2  43  C\n      3  44  D\n      4  45  E\n"},
        {"width 2", 2, "      0  41  42  AB\n      2  43  44  CD\n      4  45      E\n"},
        {"width 3", 3, "      0  41  42  43  ABC\n      3  44  45      DE\n"},
        {"width 5", 5, "      0  41 42  43 44  45 ABCDE\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A first offset below 0 starts at the beginning, and a last offset below 0 runs to the
        // end of the file.
        Dump d = dump(f, -5, -1, c.width);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.text, c.text);
        // The longest length includes the newline; in these cases the first line is already the
        // longest.
        EXPECT_EQ(d.longest, (int)c.text.find('\n') + 1);
    }

    // The character column of every kind of byte.
    ASSERT_TRUE(write_file(f, std::string("\x00\x1f\x20~\x7f\x80\xa0\xa1\xfe\xff" "a", 11)));
    // Bytes 0x20 to 0x7f and 0xa1 to 0xfe appear as themselves in this sample, the others as a
    // dot. The literal is split before the a, which would otherwise be read as a digit of the
    // hexadecimal escape, and the length 11 is given because the data begins with a zero byte.
    Dump d = dump(f, 0, -1, 16);
    EXPECT_EQ(d.text, "      0  00 1F 20 7E 7F 80 A0 A1  FE FF 61 " + std::string(16, ' ') +
                          ".. ~\x7f..\xa1\xfe.a\n");
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, DumpOffsetsChooseTheLines)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    ASSERT_TRUE(write_file(f, std::string(64, 'z')));
    // Takes the offset from the first seven columns of each line that is not empty, which is
    // enough to tell which lines were chosen.
    auto starts = [](const std::string &text) {
        std::vector<int> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                out.push_back(std::stoi(line.substr(0, 7)));
        return out;
    };
    // Both offsets are inclusive and widen to whole lines of 16: 20 to 40 gives the lines at 16
    // and 32, and 15 to 31 gives those at 0 and 16. A first offset equal to the file size gives no
    // lines, an empty text and a longest length of 0.
    const struct {
        int first, last;
        std::vector<int> starts;
    } cases[] = {
        {20, 40, {16, 32}},
        {16, 32, {16, 32}},
        {15, 31, {0, 16}},
        {-1, -1, {0, 16, 32, 48}},
        {63, -7, {48}},
        {64, -1, {}},
        {0, 0, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        Dump d = dump(f, c.first, c.last, 16);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(starts(d.text), c.starts);
        if (c.starts.empty()) {
            EXPECT_EQ(d.text, "");
            EXPECT_EQ(d.longest, 0);
        }
    }
    EXPECT_EQ(log.reports(), "");
}

// Reads a dump back: the bytes of its cells, checking the offsets, the cell layout and
// the empty line after every 8th line on the way.
// With whole characters a line's character column may hold more bytes than its cells.
std::string undump(const std::string &text, int width, int *longest, bool one_byte_chars = true)
{
    // Width 1 would give a half of 0 and a division by zero on the next line.
    int half = width / 2 > 0 ? width / 2 : 1;
    // Three columns for each cell and one blank for each half: 48 + 2 = 50 for width 16, 21 + 2 =
    // 23 for width 7, and 3 + 1 = 4 for width 1.
    size_t cells = (size_t)(3 * width + width / half);
    std::string bytes;
    *longest = 0;
    size_t pos = 0;
    for (int line = 0; pos < text.size(); line++) {
        size_t end = text.find('\n', pos);
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos)
            break;
        size_t stop = end + 1;
        if ((line + 1) % 8 == 0) {
            // Indexing a std::string at its size gives a zero character, so a missing blank line
            // at the very end fails the check without reading past the text.
            EXPECT_EQ(text[stop], '\n') << "line " << line;
            stop++;
        }
        std::string l = text.substr(pos, end - pos);
        char head[16];
        // The expected offset is the number of bytes recovered so far, so a byte lost or doubled
        // in one line shows at the head of the next.
        snprintf(head, sizeof head, "%7d  ", (int)bytes.size());
        EXPECT_EQ(l.substr(0, 9), head);
        // Only the cell columns are parsed; the characters after them could look like hexadecimal
        // digits.
        std::istringstream in(l.substr(9, cells));
        std::string cell;
        int n = 0;
        while (in >> cell) {
            EXPECT_EQ(cell.size(), 2u);
            bytes += (char)std::stoi(cell, nullptr, 16);
            n++;
        }
        if (one_byte_chars)
            EXPECT_EQ(l.size(), 9 + cells + (size_t)n) << "line " << line;
        else
            EXPECT_GE(l.size(), 9 + cells) << "line " << line;
        *longest = std::max(*longest, (int)(stop - pos));
        pos = stop;
    }
    return bytes;
}

void read_back_across_pieces(bool english)
{
    QuietLog log;
    TempDir t;
    tul__i18n_set_english(english ? 1 : 0);
    std::string f = t.file("f");
    // 100 lines are read at a time: sizes around one and two pieces of each width.
    for (int width : {16, 7, 1}) {
        // For width 7 a piece is 700 bytes, so sizes 699, 700 and 701 sit around its edge and 1403
        // runs 3 bytes into a third piece.
        for (size_t size : {(size_t)0, (size_t)1, (size_t)width - 1, (size_t)width, (size_t)width + 1,
                            (size_t)(100 * width - 1), (size_t)(100 * width), (size_t)(100 * width + 1),
                            (size_t)(200 * width + 3), (size_t)10000}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", size " + std::to_string(size));
            std::string bytes = bytes_0_to(size);
            ASSERT_TRUE(write_file(f, bytes));
            Dump d = dump(f, 0, -1, width);
            EXPECT_EQ(d.status, 0);
            int longest = 0;
            // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of binary bytes;
            // the trace names the width and size instead.
            EXPECT_TRUE(undump(d.text, width, &longest, english) == bytes);
            EXPECT_EQ(d.longest, longest);
        }
    }
    // The library's own count of open files must be back at 0, so the dumps closed what they
    // opened.
    EXPECT_EQ(tul_fs_open_count(), 0);
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, DumpReadsBackAcrossItsPieces) { read_back_across_pieces(true); }

// Whole characters read ahead of each piece: the pieces still meet without a gap.
TEST(FsSum, DumpReadsBackAcrossItsPiecesInMultibyteMode)
{
    // In Shift JIS many of the test bytes begin a two-byte character, so pairs fall across line
    // ends and piece ends. A second byte is at least 0x40, so a whole character never brings a
    // newline into the text that undump splits.
    TUL_USE_LOCALE("ja_JP.SJIS");
    read_back_across_pieces(false);
}

TEST(FsSum, DumpShowsMultibyteCharactersWhole)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__i18n_set_english(0);
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    // A character across two lines, a single byte of 128 or more (half-width katakana),
    // and a character whose second byte is a letter.
    ASSERT_TRUE(write_file(f, "ABC" SJ_A "D\xb1" SJ_KATA_A "E"));
    Dump d = dump(f, 0, -1, 4);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.text, "      0  41 42  43 82  ABC" SJ_A "\n"
                      "      4  A0 44  B1 83  .D." SJ_KATA_A "\n"
                      "      8  41 45         .E\n");
    EXPECT_EQ(d.longest, (int)d.text.find('\n') + 1);

    // Across two pieces of 100 lines of width 1, and cut by the end of the data.
    std::string bytes(99, 'q');
    // Bytes 99 and 100 form one character, 101 is r, and the last byte begins a character that has
    // no second byte, so it is shown as a dot.
    bytes += SJ_I "r\x82";
    ASSERT_TRUE(write_file(f, bytes));
    d = dump(f, 98, -1, 1);
    EXPECT_EQ(d.text, "     98  71  q\n     99  82  " SJ_I "\n    100  A2  .\n    101  72  r\n    102  82  .\n");

    // In English every byte stands alone.
    tul__i18n_set_english(1);
    // The same two bytes without pairing: 0x82 gives a dot, and 0xA2 stands as itself because it
    // lies between 0xa1 and 0xfe.
    d = dump(f, 99, 100, 1);
    EXPECT_EQ(d.text, "     99  82  .\n    100  A2  \xa2\n");
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, DumpFailures)
{
    QuietLog log;
    TempDir t;
    std::string missing = t.file("none");
    char *buf = (char *)1234;
    int longest = 9;
    EXPECT_EQ(tul__fs_binary_dump(missing.c_str(), 0, -1, 16, &buf, &longest), TUL_FS_NOT_FOUND);
    // The buffer pointer is left as it was, while the longest length is set to 0. A caller must
    // therefore go by the status before it uses or frees the buffer.
    EXPECT_EQ(buf, (char *)1234);
    EXPECT_EQ(longest, 0);
    EXPECT_EQ(log.reports(), "file not found - " + missing + "\n");

    std::string f = t.file("f");
    ASSERT_TRUE(write_file(f, "abc"));
    {
        NoMoreFds no_fds;
        EXPECT_EQ(tul__fs_binary_dump(f.c_str(), 0, -1, 16, &buf, &longest), TUL_FS_OPEN_READ_FAIL);
    }
    // The tracked opener reports its own failure first.
    EXPECT_EQ(log.reports(), path_report(24, f) + sys("fopen", "Too many open files") + "unable to open file - " + f + "\n");

    // A directory has a size and opens, but its reads fail.
    EXPECT_EQ(tul__fs_binary_dump(t.path().c_str(), 0, -1, 16, &buf, &longest), TUL_FS_READ_FAIL);
    EXPECT_EQ(log.reports(), internal("ferror(fp) == 0") + sys("read", "Is a directory"));
    EXPECT_EQ(buf, (char *)1234);
    // The directory had been opened before its read failed, so the failure path must close it too.
    EXPECT_EQ(tul_fs_open_count(), 0);
}

// ---- Base64 of a file -------------------------------------------------------------------

TEST(FsSum, Encode64OfSmallAndLargeFiles)
{
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    // The file's length decides, not a terminator: 00 FF 10 splits into the six-bit values 0, 15,
    // 60 and 16, which is "AP8Q". An empty file gives an empty string, not a null pointer, and
    // that string has to be freed as well.
    const struct {
        std::string bytes;
        const char *text;
    } cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {std::string("\x00\xff\x10", 3), "AP8Q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(write_file(f, c.bytes));
        char *text = (char *)1234;
        EXPECT_EQ(tul__fs_encode64(f.c_str(), &text), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        free_tracked(text);
    }
    // 200003 is 3 * 66667 + 2, so the last group is short and is padded. That makes 66668 groups
    // of 4 characters, 266672 in all, which decoding must turn back into the same bytes.
    std::string big = bytes_0_to(200003);
    ASSERT_TRUE(write_file(f, big));
    char *text = nullptr;
    ASSERT_EQ(tul__fs_encode64(f.c_str(), &text), 0);
    EXPECT_EQ(strlen(text), (size_t)(200004 / 3 * 4));
    char *back = nullptr;
    int back_len = 0;
    ASSERT_EQ(tul__str_decode64(text, &back, (int)strlen(text), &back_len), 0);
    EXPECT_EQ(std::string(back, (size_t)back_len), big);
    free_tracked(text);
    free_tracked(back);
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, Encode64GivesTheStringEncodersTextAtEveryLength)
{
    // The file's text sits in a block of its own size, not the string encoder's larger
    // one: the same text at every length around the encoder's steps of 12, 6 and 3.
    QuietLog log;
    TempDir t;
    std::string f = t.file("f");
    // Lengths 1 to 40 meet each remainder of 12 at least three times, and so those of 6 and 3 too,
    // including the ends that need one or two padding characters.
    for (size_t len = 1; len <= 40; len++) {
        SCOPED_TRACE(len);
        std::string bytes = bytes_0_to(len);
        ASSERT_TRUE(write_file(f, bytes));
        char *text = nullptr, *expected = nullptr;
        ASSERT_EQ(tul__fs_encode64(f.c_str(), &text), 0);
        ASSERT_EQ(tul__str_encode64(bytes.data(), &expected, (int)len), 0);
        EXPECT_STREQ(text, expected);
        free_tracked(text);
        free_tracked(expected);
    }
    EXPECT_EQ(log.reports(), "");
}

TEST(FsSum, Encode64Failures)
{
    QuietLog log;
    TempDir t;
    std::string missing = t.file("none");
    char *text = (char *)1234;
    EXPECT_EQ(tul__fs_encode64(missing.c_str(), &text), TUL_FS_OPEN_READ_FAIL);
    // Unlike the dump, the encoder sets the caller's pointer to null on failure, so freeing it
    // through free_tracked would do nothing.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(log.reports(), "File " + missing + " does not exist\n");

    std::string f = t.file("f");
    ASSERT_TRUE(write_file(f, "abc"));
    {
        NoMoreFds no_fds;
        EXPECT_EQ(tul__fs_encode64(f.c_str(), &text), TUL_FS_OPEN_READ_FAIL);
    }
    EXPECT_EQ(log.reports(), internal("fd >= 0") + sys("open", "Too many open files") + path_report(24, f));

    EXPECT_EQ(tul__fs_encode64(t.path().c_str(), &text), TUL_FS_READ_FAIL);
    // The reads of a directory fail although it opens. The condition compares the bytes read with
    // the expected size, so reading fewer would be reported here as well.
    EXPECT_EQ(log.reports(), internal("actual == size") + sys("read", "Is a directory"));
    EXPECT_EQ(text, nullptr);
}

// ---- guards ------------------------------------------------------------------------------

TEST(FsSum, GuardsQuoteTheirConditions)
{
    QuietLog log;
    unsigned u = 0;
    int a = 0, b = 0;
    char *text = nullptr;
    const char *p = "/tmp";
    // The calls run while the table is being built, and a braced list is evaluated in order, so
    // the reports follow the order of the rows. The loop joins the expected texts in that order
    // for a single comparison.
    const struct {
        const char *name;
        int status;
        std::string cond;
    } cases[] = {
        {"checksum", tul__fs_file_checksum(p, (unsigned *)1000),
         "((ullong)(path) > 1000) && ((ullong)(checksum_p) > 1000)"},
        {"dir_time", tul__fs_dir_time(nullptr, 1, &a, &b), "((ullong)(path) > 1000)"},
        {"datesum", tul__fs_get_dir_datesum(nullptr, &u),
         "((ullong)(path) > 1000) && ((ullong)(datesum_p) > 1000)"},
        {"is_ascii", tul__fs_is_ascii_file(p, nullptr), "((ullong)(path) > 1000) && ((ullong)(is_ascii) > 1000)"},
        {"dump", tul__fs_binary_dump(p, 0, -1, 16, &text, nullptr),
         "((ullong)(path) > 1000) && ((ullong)(fbuf_p) > 1000) && ((ullong)(max_line_length_p) > 1000)"},
        {"encode64 output", tul__fs_encode64(p, nullptr), "((ullong)(encoded_file_p) > 1000)"},
        {"encode64 path", tul__fs_encode64(nullptr, &text), "((ullong)(path) > 1000)"},
    };
    std::string expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, TUL_FS_FAIL);
        expected += internal(c.cond);
    }
    EXPECT_EQ(log.reports(), expected);
}

// ---- out of memory -------------------------------------------------------------------

namespace {

// The times let one tree serve two rows. The walk finds 1000 as oldest and 3000 as newest; the
// date sum of t adds a and sub, 1000 + 2000 = 3000, and leaves out sub/b. Directory times are set
// after the files are in place, since creating those changes them.
void small_tree(Fx &c)
{
    fs::create_directories(c.dir + "/t/sub");
    write_file(c.dir + "/t/a", "a");
    write_file(c.dir + "/t/sub/b", "b");
    set_times(c.dir + "/t/a", 7, 1000);
    set_times(c.dir + "/t/sub/b", 7, 3000);
    set_times(c.dir + "/t/sub", 7, 2000);
    set_times(c.dir + "/t", 7, 2000);
}

// 3001 bytes, the last one of value 233. The rows below take their expected numbers from this
// layout, so a change here changes them too.
void data_file(Fx &c) { write_file(c.dir + "/f", std::string(3000, 'A') + "\xe9"); }
void empty_file(Fx &c) { write_file(c.dir + "/e", ""); }

} // namespace

// The conditions check the whole result, not just the status, so a call that returns 0 after
// losing part of its work would not pass.
TUL_OOM_OPS(fs_sum,
    {"checksum", data_file,
     [](Fx &c) {
         unsigned sum = 0;
         // 3000 bytes of 65 less 23, as 0xe9 counts as 233 - 256 = -23: 195000 - 23 = 194977.
         return TUL_WHOLE(tul__fs_file_checksum((c.dir + "/f").c_str(), &sum), sum == 3000u * 65u - 23u);
     },
     nullptr},
    {"dir_time", small_tree,
     [](Fx &c) {
         return TUL_WHOLE(tul__fs_dir_time((c.dir + "/t").c_str(), 1, &c.n, &c.m), c.n == 1000 && c.m == 3000);
     },
     nullptr},
    {"datesum", small_tree,
     [](Fx &c) {
         unsigned sum = 0;
         return TUL_WHOLE(tul__fs_get_dir_datesum((c.dir + "/t").c_str(), &sum), sum == 3000u);
     },
     nullptr},
    {"is_ascii", data_file,
     [](Fx &c) {
         tul_byte flag = 1;
         // The high byte lies at offset 3000, inside the first sample of 5000, so the flag must
         // change from 1 to 0.
         return TUL_WHOLE(tul__fs_is_ascii_file((c.dir + "/f").c_str(), &flag), flag == 0);
     },
     nullptr},
    {"dump", data_file,
     [](Fx &c) {
         // 77 is a full 8th line of width 16 with its blank line. The open count must be 0 too, so
         // a dump that succeeds has also closed its file.
         return TUL_WHOLE(tul__fs_binary_dump((c.dir + "/f").c_str(), 0, -1, 16, &c.text, &c.n),
                          strlen(c.text) > 3000 && c.n == 77 && tul_fs_open_count() == 0);
     },
     tul_test::free_text},
    {"encode64", data_file,
     [](Fx &c) { return TUL_WHOLE(tul__fs_encode64((c.dir + "/f").c_str(), &c.text), strlen(c.text) == 4004); },
     tul_test::free_text},
    {"encode64_empty", empty_file,
     [](Fx &c) { return TUL_WHOLE(tul__fs_encode64((c.dir + "/e").c_str(), &c.text), c.text[0] == '\0'); },
     tul_test::free_text},
);
