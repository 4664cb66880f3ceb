// The log writer: severities and destinations, header lines, the log file's
// life (open, size limit, close), buffered writing, debug switch, counted
// errors and progress lines.
#include "tul_err_int.h"
#include "tul_log.h"
#include "tul_err.h"
#include "tul_sort.h"
#include "tul_test_util.h"
#include "tul_test_locale.h"
#include "tul_str.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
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

const char *const stamp_re = "\\d{2}(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\d{4}\\.\\d{6}\\.\\d{3}";

// The header line as it must read for a word and a context, with the version of set_version_fixture().
std::string header_re(const std::string &word, const std::string &context)
{
    return "\\*{11} " + word + " " + context + " " + stamp_re + " test " + std::to_string(getpid()) +
           " tester 1\\.2p3\\(4\\) Linux\n";
}

void set_version_fixture() { tul__log_set_version(1, 2, 4, "01Jan2020", "12:00", "p3", "Linux"); }

int log_fd_of(const std::string &path)
{
    for (auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && target == path)
            return std::stoi(e.path().filename().string());
    }
    return -1;
}

} // namespace

// Where an entry of each severity name goes and which header it carries, with a log file open.
TEST(LogWrite, SeverityNamesChooseLevelHeaderAndDestination)
{
    struct Case {
        const char *name;
        const char *msg;
        const char *where;  // "log", "err" or "none"
        const char *header; // regex of the header line, "" for none
    };
    const Case cases[] = {
        {"WARNING", "x", "log", "WARNING "},
        {"ERROR", "x", "log", "ERROR "},
        {"ACTION", "x", "log", "NOTICE "},
        {"INTERNAL", "x", "log", "ERROR INTERNAL"},
        {"MEMORY", "x", "log", " MEMORY"},
        {"SQL", "UPDATE t", "log", " SQL"},
        {"SQL", "SELECT a", "err", " SQL"},
        {nullptr, "plain", "log", ""},
        {"", "plain", "log", ""},
        {"NONE", "x", "err", ""},
        {"whatever", "x", "err", ""},
        {"DEBUG", "x", "none", ""},
    };
    LogFile log;
    ASSERT_EQ(log.status(), 0);
    set_version_fixture();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " + c.msg);
        size_t before = log.text().size();
        Capture cap;
        EXPECT_EQ(tul__log_write(c.name, "%s", c.msg), 0);
        cap.stop();
        std::string in_log = log.text().substr(before);
        std::string expect_re;
        if (c.header[0] != '\0') {
            std::string h = c.header;
            size_t blank = h.find(' ');
            expect_re = header_re(h.substr(0, blank), h.substr(blank + 1));
        }
        expect_re += escape(c.msg) + "\n";
        std::string where = c.where;
        if (where == "log") {
            EXPECT_TRUE(matches(in_log, expect_re)) << in_log;
            EXPECT_EQ(cap.out(), in_log); // the echo carries the same bytes
            EXPECT_EQ(cap.err(), "");
        } else if (where == "err") {
            EXPECT_EQ(in_log, "");
            EXPECT_TRUE(matches(cap.err(), expect_re)) << cap.err();
            EXPECT_EQ(cap.out(), "");
        } else {
            EXPECT_EQ(in_log + cap.out() + cap.err(), "");
        }
    }
}

// Numeric levels: 6 is FATAL, 3 with a context has an empty word, outside 0..6 is a fault without header.
TEST(LogWrite, NumericLevelsAndContexts)
{
    LogFile log;
    set_version_fixture();
    tul__log_disable_stdout();
    Capture cap;
    tul__log_write_severity(6, "fatal %d", 1);
    tul__log_write_context(3, "SQL", "UPDATE x");
    tul__log_write_context(3, "", "note");
    tul__log_write_context(4, "CTX", "warn");
    tul__log_write_severity(2, "plain");
    EXPECT_EQ(tul__log_write_severity(7, "seven"), 0);
    cap.stop();
    std::string re = header_re("FATAL", "") + "fatal 1\n" + header_re("", "SQL") + "UPDATE x\n" +
                     header_re("NOTICE", "") + "note\n" + header_re("WARNING", "CTX") + "warn\n" + "plain\n" +
                     header_re("ERROR", "INTERNAL") + "\\(severity != severity\\) at code/tul/tul_log \\d+\n" +
                     "seven\n";
    EXPECT_TRUE(matches(log.text(), re)) << log.text();
    EXPECT_EQ(cap.out(), "");
}

// The time stamp is the local time of the write, month names in English.
TEST(LogWrite, HeaderTimeStampIsLocalTimeWithMilliseconds)
{
    char buf[5000];
    int len = -1;
    // time() reads a coarser clock that may lag the one the stamp uses by a tick.
    struct timespec ts0, ts1;
    clock_gettime(CLOCK_REALTIME, &ts0);
    int ret = tul__log_format_message("WARNING", "CTX", buf, &len);
    clock_gettime(CLOCK_REALTIME, &ts1);
    time_t t0 = ts0.tv_sec, t1 = ts1.tv_sec;
    ASSERT_EQ(ret, len);
    ASSERT_EQ(len, (int)strlen(buf));
    std::smatch m;
    std::string text = buf;
    ASSERT_TRUE(std::regex_match(text, m,
                                 std::regex("\\*{11} WARNING CTX (\\d{2})([A-Z][a-z]{2})(\\d{4})\\.(\\d{2})(\\d{2})(\\d{2})"
                                            "\\.(\\d{3})  \\d+  0\\.0\\(0\\) \n")))
        << text;
    const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm = {};
    tm.tm_mday = std::stoi(m[1]);
    tm.tm_mon = -1;
    for (int i = 0; i < 12; i++)
        if (m[2] == months[i])
            tm.tm_mon = i;
    ASSERT_GE(tm.tm_mon, 0);
    tm.tm_year = std::stoi(m[3]) - 1900;
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    tm.tm_isdst = -1;
    time_t shown = mktime(&tm);
    EXPECT_GE(shown, t0);
    EXPECT_LE(shown, t1);
}

TEST(LogWrite, FormatMessageGuardsItsOutputs)
{
    int len = 7;
    Capture cap;
    EXPECT_EQ(tul__log_format_message("ERROR", nullptr, nullptr, &len), TUL_LOG_FAIL);
    EXPECT_EQ(len, 7);
    cap.stop();
    EXPECT_NE(cap.err().find("(((ullong)(buf) > 1000) && ((ullong)(len) > 1000)) at code/tul/tul_log "),
              std::string::npos)
        << cap.err();
}

// Message keys show their default text; a key left in the formatted text is reported and still written.
TEST(LogWrite, MessageKeysAndLeftoverKeys)
{
    LogFile log;
    tul__log_disable_stdout();
    Capture cap;
    tul__log_write(nullptr, "@$@#tul_x@$@#GENERAL@$@#12@$@#count %d", 5);
    tul__log_write(nullptr, "%s", "@$@#tul_x@$@#GENERAL@$@#13@$@#raw");
    cap.stop();
    std::string text = strip_headers(log.text());
    EXPECT_TRUE(matches(text, "count 5\n\\(p == \\(\\(void \\*\\)0\\)\\) at code/tul/tul_log \\d+\n"
                              "@\\$@#tul_x@\\$@#GENERAL@\\$@#13@\\$@#raw\n"))
        << text;
}

// The leftover-key check looks for the marker's bytes, whatever the language: under a
// locale whose collation weighs most characters alike, a character-wise search found
// the marker in every text, and the report of that finding in its own text, without end.
TEST(LogWrite, LeftoverKeysAreFoundByTheirBytesInMultibyteMode)
{
    TUL_USE_LOCALE("tul_sjis_ignore");
    tul__str_set_lang(0);
    LogFile log;
    tul__log_disable_stdout();
    Capture cap;
    tul__log_write(nullptr, "plain %d", 1);
    tul__log_write(nullptr, "%s", "@$@#tul_x@$@#GENERAL@$@#13@$@#raw");
    cap.stop();
    tul__str_set_eng();
    std::string text = strip_headers(log.text());
    EXPECT_TRUE(matches(text, "plain 1\n\\(p == \\(\\(void \\*\\)0\\)\\) at code/tul/tul_log \\d+\n"
                              "@\\$@#tul_x@\\$@#GENERAL@\\$@#13@\\$@#raw\n"))
        << text;
}

// Entries are cut to 4,998 bytes before their line feed; empty entries are skipped;
// a text that ends with a line feed gets no second one.
TEST(LogWrite, EntryLengthAndLineFeeds)
{
    LogFile log;
    set_version_fixture();
    tul__log_disable_stdout();
    std::string big(6000, 'a');
    tul__log_write(nullptr, "%s", big.c_str());
    std::string plain = log.text();
    EXPECT_EQ(plain, std::string(4998, 'a') + "\n");

    tul__log_write("WARNING", "%s", big.c_str());
    std::string warn = log.text().substr(plain.size());
    ASSERT_EQ(warn.size(), 4999u);
    EXPECT_EQ(warn.back(), '\n');
    EXPECT_EQ(warn.compare(0, 20, "*********** WARNING "), 0);

    size_t size = log.text().size();
    tul__log_write(nullptr, "%s", "");
    tul__log_write(nullptr, "ends\n");
    EXPECT_EQ(log.text().substr(size), "ends\n");
}

namespace {
int write_args(int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int status = tul__log_write_args(level, fmt, args);
    va_end(args);
    return status;
}
} // namespace

TEST(LogWrite, BadFormatPointerIsReportedWith4001)
{
    Capture cap;
    // A small integer in place of the format: the guard must refuse it before it is read.
    const char *bad_format = (const char *)1000;
    EXPECT_EQ(tul__log_write("ERROR", bad_format, 0), TUL_LOG_FAIL);
    EXPECT_EQ(write_args(2, nullptr), TUL_LOG_FAIL);
    cap.stop();
    std::string err = strip_headers(cap.err());
    EXPECT_TRUE(matches(err, "\\(\\(\\(ullong\\)\\(fmt\\) > 1000\\)\\) at code/tul/tul_log \\d+\n"
                             "Status raised : module - code/tul/tul_log, line - \\d+\n"
                             "\\(\\(\\(ullong\\)\\(fmt\\) > 1000\\)\\) at code/tul/tul_log \\d+\n"))
        << err;
}

TEST(LogWrite, OverwritingLineEndsWithCarriageReturn)
{
    LogFile log;
    Capture cap;
    tul__log_write_override("step %d", 3);
    cap.stop();
    EXPECT_EQ(cap.err(), "step 3\r");
    EXPECT_EQ(log.text(), "");
}

TEST(LogWrite, StdoutEchoCanBeSwitchedOff)
{
    LogFile log;
    Capture cap;
    tul__log_disable_stdout();
    tul__log_write(nullptr, "quiet");
    tul__log_enable_stdout();
    tul__log_write(nullptr, "loud");
    cap.stop();
    EXPECT_EQ(log.text(), "quiet\nloud\n");
    EXPECT_EQ(cap.out(), "loud\n");
}

// Disabled prints silence descriptors 0 to 2, not the log file.
TEST(LogWrite, DisabledPrintsKeepTheLogFile)
{
    LogFile log;
    Capture cap;
    tul__log_disable_prints();
    tul__log_write(nullptr, "to file");
    tul__log_write("NONE", "to stderr");
    tul__log_write_override("over");
    tul__log_enable_prints();
    tul__log_write("NONE", "back");
    cap.stop();
    EXPECT_EQ(log.text(), "to file\n");
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "back\n");
}

// With the log switched off every writer returns at once, even for bad input, and the sound is off too.
TEST(LogWrite, DisabledLogWritesNothingAndSilencesTheSound)
{
    LogFile log;
    Capture cap;
    tul__log_enable(0);
    int sounds = tul_err_sound_requests();
    EXPECT_EQ(tul__log_write("ERROR", "x"), 0);
    EXPECT_EQ(tul__log_write("ERROR", nullptr), 0);
    EXPECT_EQ(tul__log_write_severity(5, "x"), 0);
    EXPECT_EQ(tul__log_write_context(5, "C", "x"), 0);
    tul__log_write_override("x");
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), sounds);
    tul__log_enable(1);
    tul__log_write(nullptr, "on");
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), sounds + 1);
    cap.stop();
    EXPECT_EQ(log.text(), "on\n");
    EXPECT_EQ(cap.err(), "");
}

namespace {

struct CbEntry {
    int level;
    std::string context;
    std::string format;
    std::string text;
};
std::vector<CbEntry> cb_entries;

void record_cb(int level, const char *context, const char *format, va_list args)
{
    char buf[256];
    vsnprintf(buf, sizeof(buf), format, args);
    cb_entries.push_back({level, context ? context : "(null)", format, buf});
}

void other_cb(int, const char *, const char *, va_list) {}

} // namespace

// The callback takes every entry that passes the threshold, untranslated; the library writes nothing then.
TEST(LogCallback, TakesEntriesInsteadOfTheWriter)
{
    LogFile log;
    Capture cap;
    EXPECT_EQ(tul__log_set_log_cb(nullptr), nullptr);
    EXPECT_EQ(tul__log_set_log_cb(record_cb), record_cb);
    EXPECT_EQ(tul__log_set_log_cb(nullptr), record_cb);            // a null does not remove it
    EXPECT_EQ(tul__log_set_log_cb((tul_log_cb)1000), record_cb);   // nor a small value
    tul__log_write("INTERNAL", "@$@#tul_x@$@#GENERAL@$@#1@$@#n=%d", 4);
    tul__log_write_severity(0, "dropped");
    tul__log_write_context(3, "SQL", "SELECT 1");
    cap.stop();
    ASSERT_EQ(cb_entries.size(), 2u);
    EXPECT_EQ(cb_entries[0].level, 5);
    EXPECT_EQ(cb_entries[0].context, "INTERNAL");
    EXPECT_EQ(cb_entries[0].format, "@$@#tul_x@$@#GENERAL@$@#1@$@#n=%d");
    EXPECT_EQ(cb_entries[0].text, "@$@#tul_x@$@#GENERAL@$@#1@$@#n=4");
    EXPECT_EQ(cb_entries[1].level, 3);
    EXPECT_EQ(cb_entries[1].context, "SQL");
    EXPECT_EQ(log.text() + cap.out() + cap.err(), "");
    EXPECT_EQ(tul__log_set_log_cb(other_cb), other_cb);
}

// The threshold comes from LOG_SEVERITY on the first entry and stays for the process.
struct ThresholdCase {
    const char *env;  // null: unset
    int lowest_passing;
};

class LogThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(LogThreshold, DropsEntriesBelowIt)
{
    const ThresholdCase &c = GetParam();
    if (c.env)
        setenv("LOG_SEVERITY", c.env, 1);
    else
        unsetenv("LOG_SEVERITY");
    Capture cap;
    for (int level = 0; level <= 6; level++)
        tul__log_write_severity(level, "L%d", level);
    // Read once: a new value has no effect any more.
    int late = c.lowest_passing == 0 ? 2 : 0;
    setenv("LOG_SEVERITY", c.lowest_passing == 0 ? "ERROR" : "DEBUG", 1);
    tul__log_write_severity(late, "late");
    cap.stop();
    std::string expect;
    for (int level = c.lowest_passing; level <= 6; level++)
        expect += "L" + std::to_string(level) + "\n";
    if (late >= c.lowest_passing)
        expect += "late\n";
    EXPECT_EQ(strip_headers(cap.err()), expect);
}

INSTANTIATE_TEST_SUITE_P(Names, LogThreshold,
                         ::testing::Values(ThresholdCase{nullptr, 1}, ThresholdCase{"", 1},
                                           ThresholdCase{"DEBUG", 0}, ThresholdCase{"WARNING", 4},
                                           ThresholdCase{"INTERNAL", 5}, ThresholdCase{"MEMORY", 3},
                                           ThresholdCase{"junk", 1}),
                         [](const ::testing::TestParamInfo<ThresholdCase> &info) {
                             const char *env = info.param.env;
                             return std::string(env == nullptr ? "unset" : env[0] == '\0' ? "empty" : env);
                         });

// ---- the log file ----------------------------------------------------------

TEST(LogOpen, OpensAppendsAndKeepsTheFirstFile)
{
    TempDir dir;
    std::string path = dir.file("a.log");
    write_file(path, "old\n");
    Capture cap;
    ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
    EXPECT_STREQ(tul__log_get_path(), path.c_str());
    std::string other = dir.file("b.log");
    EXPECT_EQ(tul__log_open(other.c_str(), "second", 0, "me"), 0); // already open: only the names change
    tul__log_write("WARNING", "new");
    tul__log_close(nullptr);
    cap.stop();
    EXPECT_FALSE(std::filesystem::exists(other));
    std::string text = read_file(path);
    EXPECT_TRUE(matches(text, "old\n\\*{11} WARNING  " + std::string(stamp_re) + " second " +
                                  std::to_string(getpid()) + " me 0\\.0\\(0\\) \nnew\n"))
        << text;
    EXPECT_STREQ(tul__log_get_path(), "");
}

// The descriptor is not inherited by programs the process starts.
TEST(LogOpen, DescriptorIsCloseOnExec)
{
    LogFile log;
    int fd = log_fd_of(log.path());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(LogOpen, GuardsItsTexts)
{
    Capture cap;
    EXPECT_EQ(tul__log_open(nullptr, "p", 0, "u"), TUL_LOG_FAIL);
    cap.stop();
    EXPECT_NE(cap.err().find("(((ullong)(log_name) > 1000) && ((ullong)(proc_name) > 1000) && "
                             "((ullong)(login_name) > 1000)) at code/tul/tul_log "),
              std::string::npos)
        << cap.err();
}

// A path that does not fit is refused: opening the cut path would create another file.
TEST(LogOpen, OverlongPathIsRefused)
{
    TempDir dir;
    std::string base = dir.path() + "/";
    std::string ok = base + std::string(199 - base.size() - 4, 'k') + ".log";
    std::string too_long = base + std::string(200 - base.size() - 4, 'l') + ".log";
    ASSERT_EQ(ok.size(), 199u);
    Capture cap;
    EXPECT_EQ(tul__log_open(too_long.c_str(), "p", 0, "u"), TUL_LOG_OPEN_FAIL);
    EXPECT_STREQ(tul__log_get_path(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    tul__log_write(nullptr, "still stderr");
    EXPECT_EQ(tul__log_open(ok.c_str(), "p", 0, "u"), 0);
    tul__log_write(nullptr, "in file");
    tul__log_close(nullptr);
    cap.stop();
    EXPECT_EQ(read_file(ok), "in file\n");
    std::string err = strip_headers(cap.err());
    EXPECT_TRUE(matches(err, "\\(\\(\\(log_name\\)\\?\\(int\\)strlen\\(log_name\\):0\\) <= "
                             "\\(sizeof\\(my_log_name\\)-1\\)\\) at code/tul/tul_log \\d+\nstill stderr\n"))
        << err;
}

TEST(LogOpen, UnopenableFileGives4004AndEntriesGoToStderr)
{
    TempDir dir;
    std::string path = dir.file("missing/x.log");
    int sounds = tul_err_sound_requests();
    Capture cap;
    EXPECT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), TUL_LOG_OPEN_FAIL);
    tul__log_write(nullptr, "after");
    cap.stop();
    EXPECT_GT(tul_err_sound_requests(), sounds);
    std::string err = strip_headers(cap.err());
    EXPECT_TRUE(matches(err, "System log file open call error : No such file or directory at code/tul/tul_log \\d+\n"
                             "after\n"))
        << err;
}

TEST(LogOpen, OverlongNamesAreCutAndReported)
{
    TempDir dir;
    std::string path = dir.file("n.log");
    std::string login(70, 'u');
    Capture cap;
    ASSERT_EQ(tul__log_open(path.c_str(), "processname", 0, login.c_str()), 0);
    EXPECT_EQ(tul__log_set_version(1, 2, 4, "d", "t", "patch-identifier-long", "Linux"), 0);
    tul__log_disable_stdout();
    size_t before = read_file(path).size();
    tul__log_write("ERROR", "e");
    tul__log_close(nullptr);
    cap.stop();
    std::string text = read_file(path);
    std::string reports = text.substr(0, before);
    for (const char *cond : {"((proc_name)?(int)strlen(proc_name):0) <= (sizeof(my_proc_name)-1)",
                             "((login_name)?(int)strlen(login_name):0) <= (sizeof(my_login_name)-1)",
                             "((patch)?(int)strlen(patch):0) <= (sizeof(my_patch)-1)"})
        EXPECT_NE(reports.find(std::string("(") + cond + ") at code/tul/tul_log "), std::string::npos) << cond;
    std::string entry = text.substr(before);
    EXPECT_TRUE(matches(entry, "\\*{11} ERROR  " + std::string(stamp_re) + " processna " + std::to_string(getpid()) +
                                   " " + std::string(64, 'u') + " 1\\.2patch-identifier-lo\\(4\\) Linux\ne\n"))
        << entry;
}

// Past 1,000,000 bytes the file keeps its second half and grows on from there.
TEST(LogCut, FileShrinksToItsSecondHalf)
{
    TempDir dir;
    std::string path = dir.file("big.log");
    std::string start(999000, 's');
    start.back() = '\n';
    write_file(path, start); // the size already there counts
    Capture cap;
    ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
    tul__log_disable_stdout();
    std::string all = start;
    std::string line(999, 'a');
    int64_t cut_at = -1;
    for (int i = 0; i < 3; i++) {
        line.assign(999, (char)('a' + i));
        tul__log_write(nullptr, "%s", line.c_str());
        all += line + "\n";
        if (cut_at < 0 && all.size() > 1000000) {
            cut_at = (int64_t)all.size();
            all = all.substr(all.size() / 2);
        }
    }
    tul__log_close(nullptr);
    cap.stop();
    ASSERT_EQ(cut_at, 1001000); // the second entry passes the limit
    std::string text = read_file(path);
    EXPECT_EQ(text.size(), all.size());
    EXPECT_TRUE(text == all);
    EXPECT_EQ(cap.err(), "");
}

// A log file moved away while open: the cut takes its second half to the file at
// the log path (made anew, or one that took the name since) and leaves the moved
// file as it was; the next cut in that file keeps exactly its second half again.
TEST(LogCut, FileMovedAwayIsCutIntoTheFileAtThePath)
{
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another file at the path" : "nothing at the path");
        TempDir dir;
        std::string path = dir.file("run.log"), moved = dir.file("moved.log");
        std::string start(999000, 's');
        start.back() = '\n';
        write_file(path, start);
        Capture cap;
        ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
        tul__log_disable_stdout();
        ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
        if (replaced)
            write_file(path, "other\n");

        std::string expect = start;
        int cuts = 0;
        auto write_line = [&](char c) {
            std::string line(999, c);
            tul__log_write(nullptr, "%s", line.c_str());
            expect += line + "\n";
            if (expect.size() > 1000000) {
                expect = expect.substr(expect.size() / 2);
                cuts++;
            }
        };
        write_line('a');
        write_line('b'); // first cut
        ASSERT_EQ(cuts, 1);
        EXPECT_EQ(read_file(moved), start + std::string(999, 'a') + "\n" + std::string(999, 'b') + "\n");
        for (int i = 0; cuts < 2; i++)
            write_line((char)('c' + i % 20));
        write_line('z');
        tul__log_close(nullptr);
        cap.stop();
        std::string text = read_file(path);
        EXPECT_EQ(text.size(), expect.size());
        EXPECT_TRUE(text == expect);
        EXPECT_EQ(cap.err(), "");
    }
}

TEST(LogClose, CopiesToTheNewPathAndRemovesTheOld)
{
    TempDir dir;
    std::string path = dir.file("run.log"), dest = dir.file("final.log");
    Capture cap;
    EXPECT_EQ(tul__log_close(dest.c_str()), 0); // nothing open: nothing happens
    EXPECT_FALSE(std::filesystem::exists(dest));
    ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
    tul__log_write(nullptr, "kept");
    EXPECT_EQ(tul__log_close(dest.c_str()), 0);
    tul__log_write(nullptr, "after close");
    cap.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(read_file(dest), "kept\n");
    EXPECT_EQ(cap.err(), "after close\n");
}

TEST(LogClose, SamePathLeavesTheFileAndFailedCopyIsPassedOn)
{
    TempDir dir;
    std::string path = dir.file("run.log");
    Capture cap;
    ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
    tul__log_write(nullptr, "one");
    EXPECT_EQ(tul__log_close(path.c_str()), 0);
    EXPECT_EQ(read_file(path), "one\n");

    ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
    std::string bad = dir.file("no/such/dir.log");
    int status = tul__log_close(bad.c_str());
    cap.stop();
    EXPECT_NE(status, 0);
    EXPECT_EQ(status / 1000, TUL_FS_BASE / 1000); // the file module's code, unchanged
    EXPECT_EQ(read_file(path), "one\n");
    EXPECT_NE(cap.err().find("Status raised : module - code/tul/tul_log, line - "), std::string::npos) << cap.err();
}

TEST(LogFd, ResetForgetsTheDescriptorAndTheDetails)
{
    LogFile log;
    tul__log_set_error_details("detail");
    EXPECT_EQ(tul__log_do_flush(), 0);
    Capture cap;
    EXPECT_EQ(tul__log_reset_fd(), 0);
    tul__log_write(nullptr, "child");
    cap.stop();
    EXPECT_STREQ(tul__log_get_error_details(), "");
    EXPECT_STREQ(tul__log_get_path(), "");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(cap.err(), "child\n");
}

TEST(LogDetails, SetCutResetAndNull)
{
    Capture cap;
    EXPECT_EQ(tul__log_set_error_details("why"), 0);
    EXPECT_STREQ(tul__log_get_error_details(), "why");
    std::string big(1200, 'd');
    EXPECT_EQ(tul__log_set_error_details(big.c_str()), 0);
    EXPECT_EQ(std::string(tul__log_get_error_details()), std::string(999, 'd'));
    EXPECT_EQ(tul__log_set_error_details(nullptr), 0);
    EXPECT_STREQ(tul__log_get_error_details(), "");
    tul__log_set_error_details("x");
    EXPECT_EQ(tul__log_reset_error_details(), 0);
    EXPECT_STREQ(tul__log_get_error_details(), "");
    cap.stop();
    EXPECT_NE(cap.err().find("(((text)?(int)strlen(text):0) <= (sizeof(error_details)-1)) at code/tul/tul_log"),
              std::string::npos);
}

// ---- buffered writing --------------------------------------------------------

TEST(LogBuffer, CollectsUntilLineFeedAndGoesOutBeforeOtherEntries)
{
    setenv("LOG_SEVERITY", "DEBUG", 1);
    LogFile log;
    Capture cap;
    EXPECT_EQ(tul__log_write_buffer("a%s", "b"), 0);
    tul__log_write_buffer("c\nd");
    tul__log_write_buffer("e\nf\ng");
    EXPECT_EQ(cap.err(), "abc\nde\nf\n");
    tul__log_write(nullptr, "entry"); // the pending "g" goes out first
    cap.stop();
    EXPECT_EQ(cap.err(), "abc\nde\nf\ng\n");
    EXPECT_EQ(log.text(), "entry\n");
}

TEST(LogBuffer, DroppedBelowTheThreshold)
{
    Capture cap;
    tul__log_write_buffer("x\n");
    tul__log_write_buffer("y");
    tul__log_write("NONE", "n");
    cap.stop();
    EXPECT_EQ(cap.err(), "n\n");
}

// The pending text never passes its 10,000 bytes: what is there is written out first.
TEST(LogBuffer, PendingTextIsWrittenOutBeforeItWouldOverflow)
{
    setenv("LOG_SEVERITY", "DEBUG", 1);
    Capture cap;
    std::string chunk(1000, 'p');
    for (int i = 0; i < 9; i++)
        tul__log_write_buffer("%s", chunk.c_str());
    EXPECT_EQ(cap.err(), "");
    std::string q(1000, 'q');
    tul__log_write_buffer("%s", q.c_str()); // 10,000 would not fit with its NUL
    EXPECT_EQ(cap.err(), std::string(4998, 'p') + "\n");
    tul__log_write_buffer("end\n");
    cap.stop();
    EXPECT_EQ(cap.err(), std::string(4998, 'p') + "\n" + q + "end\n");

    Capture cap2; // a call longer than the work buffer is cut to 1,007 bytes
    std::string huge(3000, 'h');
    tul__log_write_buffer("%s\n", huge.c_str());
    tul__log_write_buffer("z\n");
    cap2.stop();
    EXPECT_EQ(cap2.err(), std::string(1007, 'h') + "z\n");
}

// ---- debug switch -----------------------------------------------------------

TEST(LogDebug, NamesInKeltoDebug)
{
    setenv("KELTO_DEBUG", "tul_cfg,tul_mem", 1);
    EXPECT_TRUE(tul__log_print_debug("tul_cfg"));
    EXPECT_TRUE(tul__log_print_debug("tul_mem"));
    EXPECT_TRUE(tul__log_print_debug("cfg,tul")); // any substring
    EXPECT_FALSE(tul__log_print_debug("tul_fs"));
    EXPECT_FALSE(tul__log_print_debug(""));
    EXPECT_FALSE(tul__log_print_debug(nullptr));
    setenv("KELTO_DEBUG", "tul_fs", 1); // read once
    EXPECT_FALSE(tul__log_print_debug("tul_fs"));
}

TEST(LogDebug, UnsetMeansOff)
{
    unsetenv("KELTO_DEBUG");
    EXPECT_FALSE(tul__log_print_debug("tul_cfg"));
}

TEST(LogDebug, OverlongListIsCutAndReported)
{
    std::string list(1400, 'x');
    list += ",tul_far";
    setenv("KELTO_DEBUG", list.c_str(), 1);
    Capture cap;
    EXPECT_FALSE(tul__log_print_debug("tul_far"));
    EXPECT_TRUE(tul__log_print_debug("xxx"));
    cap.stop();
    EXPECT_NE(cap.err().find("(((((env)?(env):\"\"))?(int)strlen(((env)?(env):\"\")):0) <= "
                             "(sizeof(debug_list)-1)) at code/tul/tul_log "),
              std::string::npos)
        << cap.err();
}

// ---- counted errors ---------------------------------------------------------

class LogCounted : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tul__sort_tcreate(&rec.td, "errors", 101, 1), 0);
        rec.max_text = 10;
        rec.max_format = 2;
        rec.status = 2005;
        rec.line = 0;
        rec.file = nullptr;
    }
    void TearDown() override { tul__sort_tdestroy(rec.td); }
    tul_log_err_counter rec{};
};

TEST_F(LogCounted, FormatWrittenAtMostMaxFormatTimesThenSummarised)
{
    LogFile log;
    tul__log_disable_stdout();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(tul__log_write_c(&rec, "bad net %s", "n1"), 2005);
    EXPECT_EQ(strip_headers(log.text()), "bad net n1\nbad net n1\n");
    EXPECT_STREQ(tul__err_ext_get(2005), "bad net n1");
    size_t before = log.text().size();
    EXPECT_EQ(tul__log_report_c(&rec), 0);
    std::string summary = log.text().substr(before);
    EXPECT_TRUE(matches(summary, "\\*{11} WARNING  .*\nError \"bad net %s\" occurred 3 times\n")) << summary;
}

TEST_F(LogCounted, TextLimitFileFormAndStatusZero)
{
    LogFile log;
    tul__log_disable_stdout();
    rec.max_format = 10;
    rec.max_text = 1;
    rec.file = "in.txt";
    rec.line = 12;
    tul__log_write_c(&rec, "bad %d", 1);
    tul__log_write_c(&rec, "bad %d", 1); // that text a second time: dropped
    tul__log_write_c(&rec, "bad %d", 2);
    rec.status = 0;
    rec.file = "";
    EXPECT_EQ(tul__log_write_c(&rec, "plain"), 0); // text equal to the format is counted once
    EXPECT_EQ(tul__log_write_c(&rec, "plain"), 0);
    std::string text = log.text();
    EXPECT_TRUE(matches(text, "\\*{11} ERROR  .*\nbad 1 at line 12 of file in\\.txt\n"
                              "\\*{11} ERROR  .*\nbad 2 at line 12 of file in\\.txt\n"
                              "\\*{11} WARNING  .*\nplain\n"))
        << text;
}

// ---- progress lines ---------------------------------------------------------

TEST(LogProgress, StepsAndLines)
{
    Capture cap;
    EXPECT_FALSE(tul__log_show_progress(5, 10, "nets", 100, nullptr));
    EXPECT_EQ(cap.err(), "");
    EXPECT_FALSE(tul__log_show_progress(1, 10, "nets", -11, nullptr)); // total < -every
    EXPECT_TRUE(tul__log_show_progress(10, 10, "nets", 0, nullptr));
    std::string err = cap.err();
    EXPECT_EQ(err.rfind("Processed    10 nets in ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\r');
    EXPECT_EQ(err.find('\n'), std::string::npos);
    cap.stop();
}

TEST(LogProgress, KnownTotalShowsShareAndPaddedDetail)
{
    Capture cap;
    EXPECT_TRUE(tul__log_show_progress(20, 10, "nets", 100, "at %s", "x"));
    cap.stop();
    // First call of ten: the detail is padded to 32 - 4 - 4 = 24 characters.
    std::string expect_re = "Processed    20 nets of 100 \\(20\\.00%, T-0\\.0\\) at x {21}\r";
    EXPECT_TRUE(matches(cap.err(), expect_re)) << "[" << cap.err() << "]";
}

TEST(LogProgress, LastStepWritesTheSummaryLine)
{
    Capture cap;
    EXPECT_TRUE(tul__log_show_progress(0, 10, "nets", 100, nullptr));
    size_t first = cap.err().size();
    EXPECT_TRUE(tul__log_show_progress(100, 10, "nets", 100, nullptr));
    cap.stop();
    std::string rest = cap.err().substr(first);
    size_t cr = rest.find('\r');
    ASSERT_NE(cr, std::string::npos);
    std::string summary = rest.substr(0, cr);
    EXPECT_EQ(summary.size(), 79u);
    EXPECT_TRUE(matches(summary, "Processed   100 nets in \\d+\\.\\d sec\\. \\(\\d+\\.\\d a sec\\.\\) *")) << summary;
    EXPECT_EQ(rest.substr(cr + 1).rfind("Processed   100 nets of 100 (100.00%, T", 0), 0u) << rest;
}

TEST(LogProgress, SuppressedWhilePrintsAreDisabled)
{
    Capture cap;
    tul__log_disable_prints();
    EXPECT_TRUE(tul__log_show_progress(10, 10, "nets", 0, nullptr));
    cap.stop();
    EXPECT_EQ(cap.err(), "");
}

// ---- hostile callers: threads, planted links, aliases, re-entry, extreme arguments

// Entries written from several threads while the file is cut over and over: every
// entry reaches standard output exactly once, and the log file holds, after the
// first (cut) line, every entry written since some moment: per thread an unbroken
// run of its sequence that ends with its last entry.
TEST(LogThreads, EveryEntryArrivesOnceAcrossCuts)
{
    constexpr int threads = 8, per_thread = 5000;
    TempDir dir;
    std::string path = dir.file("mt.log");
    Capture cap;
    ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([t] {
            for (int i = 0; i < per_thread; i++)
                tul__log_write(nullptr, "t%d n%05d ..........................................\n", t, i);
        });
    for (auto &th : pool)
        th.join();
    tul__log_close(nullptr);
    cap.stop();

    auto parse = [](const std::string &text, size_t from, std::vector<std::vector<int>> &seen) {
        size_t bad = 0;
        for (size_t p = from; p < text.size();) {
            size_t e = text.find('\n', p);
            if (e == std::string::npos)
                e = text.size();
            int t = -1, n = -1;
            if (sscanf(text.c_str() + p, "t%d n%d", &t, &n) == 2 && t >= 0 && t < threads)
                seen[(size_t)t].push_back(n);
            else
                bad++;
            p = e + 1;
        }
        return bad;
    };
    std::vector<std::vector<int>> echoed(threads), kept(threads);
    EXPECT_EQ(parse(cap.out(), 0, echoed), 0u);
    for (int t = 0; t < threads; t++) {
        ASSERT_EQ(echoed[(size_t)t].size(), (size_t)per_thread) << "thread " << t;
        for (int i = 0; i < per_thread; i++)
            ASSERT_EQ(echoed[(size_t)t][(size_t)i], i) << "thread " << t;
    }
    std::string text = read_file(path);
    ASSERT_GT(text.size(), 400000u);
    ASSERT_LT(text.size(), 1000100u); // it was cut
    EXPECT_EQ(parse(text, text.find('\n') + 1, kept), 0u);
    for (int t = 0; t < threads; t++) {
        const std::vector<int> &k = kept[(size_t)t];
        if (k.empty())
            continue;
        EXPECT_EQ(k.back(), per_thread - 1) << "thread " << t;
        for (size_t i = 1; i < k.size(); i++)
            ASSERT_EQ(k[i], k[i - 1] + 1) << "thread " << t << " lost or repeated entries";
    }
}

// A symbolic link at the log path is never followed: planted before the open it is
// refused like an unopenable path; planted while the log is open, the cut leaves
// the link's target whole.
TEST(LogOpen, SymbolicLinkAtThePathIsNotFollowed)
{
    for (bool before_open : {true, false}) {
        SCOPED_TRACE(before_open ? "planted before the open" : "planted while open");
        TempDir dir;
        std::string path = dir.file("run.log"), target = dir.file("precious");
        std::string precious(1200000, 'k');
        write_file(target, precious);
        if (before_open)
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        Capture cap;
        int status = tul__log_open(path.c_str(), "p", 0, "u");
        tul__log_disable_stdout();
        if (before_open) {
            EXPECT_EQ(status, TUL_LOG_OPEN_FAIL);
            EXPECT_STREQ(tul__log_get_path(), "");
        } else {
            ASSERT_EQ(status, 0);
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            std::string line(999, 'a');
            for (int i = 0; i < 1002; i++)
                tul__log_write(nullptr, "%s", line.c_str());
        }
        tul__log_close(nullptr);
        cap.stop();
        EXPECT_TRUE(read_file(target) == precious);
        if (before_open)
            EXPECT_TRUE(matches(strip_headers(cap.err()), "System log file open call error : .* at code/tul/tul_log \\d+\n"))
                << cap.err();
        else
            EXPECT_NE(cap.err().find("System open call error"), std::string::npos) << cap.err();
    }
}

// Another spelling of the log's own path is the same file: close keeps the log.
TEST(LogClose, AnotherSpellingOfTheOwnPathKeepsTheLog)
{
    TempDir dir;
    std::string path = dir.file("a.log");
    Capture cap;
    ASSERT_EQ(tul__log_open(path.c_str(), "p", 0, "u"), 0);
    tul__log_write(nullptr, "kept");
    std::string alias = dir.path() + "/./a.log";
    EXPECT_EQ(tul__log_close(alias.c_str()), 0);
    cap.stop();
    EXPECT_EQ(read_file(path), "kept\n");
    EXPECT_EQ(cap.err(), "");
}

namespace {
std::vector<std::string> reentry_seen;
int reentry_depth = 0;
void buffer_from_callback(int level, const char *, const char *fmt, va_list args)
{
    char text[2000];
    vsnprintf(text, sizeof(text), fmt, args);
    reentry_seen.push_back(std::to_string(level) + ":" + text);
    if (reentry_depth++ == 0) {
        std::string chunk(1000, 'x');
        for (int i = 0; i < 15; i++)
            tul__log_write_buffer("%s", chunk.c_str());
    }
    reentry_depth--;
}
} // namespace

// tul__log_write_buffer called from the callback while the pending text goes out:
// each nested call is an entry of its own, and nothing runs past the pending text.
TEST(LogBuffer, ReenteredFromTheCallbackWritesItsOwnEntries)
{
    setenv("LOG_SEVERITY", "DEBUG", 1);
    tul__log_set_log_cb(buffer_from_callback);
    tul__log_write_buffer("first\n");
    std::vector<std::string> expect{"0:first\n"};
    for (int i = 0; i < 15; i++)
        expect.push_back("0:" + std::string(1000, 'x'));
    EXPECT_EQ(reentry_seen, expect);
    reentry_seen.clear();
    tul__log_write_buffer("later\n"); // the pending text is empty again
    EXPECT_EQ(reentry_seen.size(), 16u);
    EXPECT_EQ(reentry_seen.at(0), "0:later\n");
}

// No argument makes the progress arithmetic trap (INT_MIN % -1, overflowing
// differences); the extreme cases still give their answer.
TEST(LogProgress, ExtremeArgumentsDoNotTrap)
{
    struct Case {
        int count, every, total;
        int shown;
    };
    // In order: the progress state (start count, last total) runs on from case to case.
    const Case cases[] = {
        {INT_MIN, -1, 1, 1},           {INT_MIN, -1, INT_MAX, 1},    {INT_MAX, INT_MIN, INT_MAX, 0},
        {0, INT_MIN, INT_MAX, 0},      {INT_MIN, 1, INT_MAX, 1},     {INT_MAX, 1, INT_MIN, 0},
        {INT_MAX, INT_MAX, INT_MAX, 1}, {INT_MAX, 1, INT_MAX, 1},    {-5, 1, INT_MAX, 1},
        {INT_MAX, 1, INT_MAX, 1},      {INT_MIN, INT_MIN, 0, 0},     {INT_MIN, 1, INT_MAX, 1},
        {-1, 1, INT_MAX, 1},
    };
    Capture cap;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.every) + " " + std::to_string(c.total));
        EXPECT_EQ(tul__log_show_progress(c.count, c.every, "items", c.total, nullptr), c.shown);
    }
}

// The writer formats the common directives itself: every message reads exactly as
// printf writes it, for those and for the formats it hands on whole.
TEST(LogWrite, MessagesReadAsPrintfWritesThem)
{
    LogFile log;
    tul__log_disable_stdout();
    std::string expect;
    auto both = [&](const std::string &printed) { expect += printed + "\n"; };
#define TUL_BOTH(...)                                                    \
    do {                                                                 \
        char buf_[6000];                                                 \
        snprintf(buf_, sizeof(buf_), __VA_ARGS__);                       \
        both(buf_);                                                      \
        tul__log_write(nullptr, __VA_ARGS__);                            \
    } while (0)
    TUL_BOTH("net %d has no driver on layer %s", 12345, "top");
    TUL_BOTH("%d %d %d %i", 0, -1, INT_MIN, INT_MAX);
    TUL_BOTH("%u %lu %llu %zu", 4000000000u, ULONG_MAX, ULLONG_MAX, (size_t)77);
    TUL_BOTH("%ld %lld %lli", LONG_MIN, LLONG_MIN, LLONG_MAX);
    TUL_BOTH("100%% done, %c%c", 'o', 'k');
    TUL_BOTH("null text: %s.", (const char *)nullptr);
    TUL_BOTH("%s%s%s", "", "a", "");
    TUL_BOTH("width %5d|%-4s|%05u|%+d", 42, "ab", 7u, 3);         // handed on whole
    TUL_BOTH("%x %X %o %.2f %e %p", 255u, 255u, 8u, 2.5, 1e10, (void *)0x1234);
    TUL_BOTH("precision %.3s, star %*d", "abcdef", 6, 9);
    TUL_BOTH("%s then %5s", "plain", "wide");                     // whole after a plain one
    std::string big(6000, 'b');
    tul__log_write(nullptr, "%s%d", big.c_str(), 5);  // cut to the entry's size
    tul__log_close(nullptr);
#undef TUL_BOTH
    std::string text = log.text();
    ASSERT_GE(text.size(), expect.size());
    EXPECT_EQ(text.substr(0, expect.size()), expect);
    EXPECT_EQ(text.substr(expect.size()), std::string(4998, 'b') + "\n");
}
