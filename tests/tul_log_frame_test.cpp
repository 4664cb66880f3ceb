// The call frame as every module sees it: guards and their reports, the
// length guard, the status traceback and the system-call report.
#define TUL_SRC "code/tul/tul_probe"
#include "tul_frame.h"
#include "tul_err_int.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::matches;
using tul_test::strip_headers;

namespace {

// A probe module using the frame the way library code does.
int probe_guard(const void *p)
{
    TUL_GUARD(TUL_LOG_FAIL, TUL_PTR_OK(p));
    return 0;
}

int probe_level1() { TUL_CALL(tul__log_open(nullptr, "p", 0, "u")); return 0; }
int probe_level2() { TUL_CALL(probe_level1()); return 0; }
int probe_level3() { TUL_CALL(probe_level2()); return 0; }

} // namespace

TEST(Frame, PointerGuardRefuses1000AndPasses1001)
{
    int sounds = tul_err_sound_requests();
    Capture cap;
    EXPECT_EQ(probe_guard((const void *)1000), TUL_LOG_FAIL);
    EXPECT_EQ(tul_err_sound_requests(), sounds + 1);
    std::string after_refusal = cap.err();
    EXPECT_EQ(probe_guard((const void *)1001), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), after_refusal); // the passing call writes nothing
    EXPECT_TRUE(matches(cap.err(), "\\*{11} ERROR INTERNAL [^\n]*\n"
                                   "\\(\\(\\(ullong\\)\\(p\\) > 1000\\)\\) at code/tul/tul_probe \\d+\n"))
        << cap.err();
}

// A text one byte too long for its field is reported, stored cut, and the call succeeds.
TEST(Frame, LengthGuardCutsAndSucceeds)
{
    std::string login(65, 'x');
    LogFile log;
    Capture cap;
    EXPECT_EQ(tul__log_set_login_name(login.c_str()), 0);
    char buf[5000];
    int len = 0;
    tul__log_format_message("ERROR", "", buf, &len);
    cap.stop();
    EXPECT_NE(std::string(buf).find(" " + std::string(64, 'x') + " "), std::string::npos) << buf;
    EXPECT_EQ(std::string(buf).find(std::string(65, 'x')), std::string::npos);
    EXPECT_TRUE(matches(strip_headers(log.text()),
                        "\\(\\(\\(login_name\\)\\?\\(int\\)strlen\\(login_name\\):0\\) <= "
                        "\\(sizeof\\(my_login_name\\)-1\\)\\) at code/tul/tul_log \\d+\n"))
        << log.text();
}

// One report where the failure was found, then one traceback line per level, innermost first;
// the traceback goes to the standard error stream even with a log file open.
TEST(Frame, ThreeLevelTracebackInnermostFirst)
{
    LogFile log;
    tul__log_disable_stdout();
    Capture cap;
    EXPECT_EQ(probe_level3(), TUL_LOG_FAIL);
    cap.stop();
    std::smatch m;
    std::string err = cap.err();
    ASSERT_TRUE(std::regex_match(err, m,
                                 std::regex("Status raised : module - code/tul/tul_probe, line - (\\d+)\n"
                                            "Status raised : module - code/tul/tul_probe, line - (\\d+)\n"
                                            "Status raised : module - code/tul/tul_probe, line - (\\d+)\n")))
        << err;
    EXPECT_LT(std::stoi(m[1]), std::stoi(m[2]));
    EXPECT_LT(std::stoi(m[2]), std::stoi(m[3]));
    EXPECT_TRUE(matches(log.text(), "\\*{11} ERROR INTERNAL [^\n]*\n\\(\\(\\(ullong\\)\\(log_name\\) > 1000\\) && "
                                    "[^\n]*\\) at code/tul/tul_log \\d+\n"))
        << log.text();
}

TEST(Frame, StatusCheckWritesOneLineUnlessLineIsZero)
{
    Capture cap;
    tul__log_status_check("code/tul/tul_x", 0);
    EXPECT_EQ(cap.err(), "");
    tul__log_status_check("code/tul/tul_x", 17);
    cap.stop();
    EXPECT_EQ(cap.err(), "Status raised : module - code/tul/tul_x, line - 17\n");
    EXPECT_EQ(cap.out(), "");
}

TEST(Frame, StatusCheckIsDroppedAboveNone)
{
    setenv("LOG_SEVERITY", "WARNING", 1);
    Capture cap;
    tul__log_status_check("code/tul/tul_x", 17);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
}

// With prints disabled and no log file, a failed guard still gives its code but writes nothing.
TEST(Frame, PrintsDisabledFailedGuardIsSilent)
{
    Capture cap;
    tul__log_disable_prints();
    EXPECT_EQ(probe_guard(nullptr), TUL_LOG_FAIL);
    EXPECT_EQ(probe_level3(), TUL_LOG_FAIL);
    tul__log_enable_prints();
    cap.stop();
    EXPECT_EQ(cap.out() + cap.err(), "");
}

// A quiet report reaches the log file without the echo and without the sound.
TEST(Frame, QuietReportHasNoEchoAndNoSound)
{
    LogFile log;
    int sounds = tul_err_sound_requests();
    Capture cap;
    TUL_REPORT_QUIET(size > 0);
    EXPECT_EQ(tul_err_sound_requests(), sounds);
    EXPECT_EQ(cap.out(), "");
    TUL_REPORT(size > 0);
    EXPECT_EQ(tul_err_sound_requests(), sounds + 1);
    cap.stop();
    EXPECT_TRUE(matches(strip_headers(cap.out()), "\\(size > 0\\) at code/tul/tul_probe \\d+\n")) << cap.out();
    EXPECT_TRUE(matches(strip_headers(log.text()), "\\(size > 0\\) at code/tul/tul_probe \\d+\n"
                                                   "\\(size > 0\\) at code/tul/tul_probe \\d+\n"))
        << log.text();
}

// The system-call report shows the error of the failed call even after the report before it.
TEST(Frame, SystemCallReportKeepsTheCallsError)
{
    Capture cap;
    errno = ENOENT;
    TUL_REPORT(fd >= 0);
    TUL_SYSFAIL("lseek");
    cap.stop();
    EXPECT_TRUE(matches(strip_headers(cap.err()), "\\(fd >= 0\\) at code/tul/tul_probe (\\d+)\n"
                                                  "System lseek call error : No such file or directory at "
                                                  "code/tul/tul_probe \\d+\n"))
        << cap.err();
}

// A quiet report leaves the stdout echo as it found it, off or on.
TEST(Frame, QuietReportRestoresTheEchoItFound)
{
    LogFile log;
    Capture cap;
    tul__log_disable_stdout();
    TUL_REPORT_QUIET(size > 0);
    tul__log_write("WARNING", "still quiet");
    EXPECT_EQ(cap.out(), "");
    tul__log_enable_stdout();
    TUL_REPORT_QUIET(size > 0);
    tul__log_write(nullptr, "echoed");
    cap.stop();
    EXPECT_EQ(cap.out(), "echoed\n");
}
