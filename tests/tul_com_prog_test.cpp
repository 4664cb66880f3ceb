// The progress tracker: the overall position through nested frames and steps, when
// the display is called and with what, the stop answer, the depth limit, the
// messages for frames that are not open, the trace lines and the step callbacks.
#include "tul_com_prog.h"
#include "tul_com_prog_int.h"
#include "tul_fault.h"
#include "tul_test_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using tul_test::internal_entry;
using tul_test::LogRecord;

namespace {

// The source path that internal_entry needs to build the log entry expected from a failed guard.
constexpr const char *kSrc = "code/tul/tul_com";

// One call of the display, as it saw its arguments.
struct shown {
    // Held as strings, so the record keeps the text of that call even if the tracker reuses its
    // buffers later.
    std::string name;
    int64_t user;
    int finished;
    double position, total;
    std::string title;
    int title_set, display_enabled, f1_enabled;
    // Whether the call came with a place for the stop answer. Forced shows and the reset by an
    // unwind come without one.
    bool stop_given;
};

// These are globals because the tracker takes plain function pointers for its display and its
// clock, which cannot reach the fixture.
std::vector<shown> g_shown;
int g_ask_stop = 0;     // calls of the display that still set the stop flag
int64_t g_now = 1000;   // the tracker's clock

int display(const char *name, int64_t user, tul_byte finished, double position, double total, const char *title,
            tul_byte title_set, tul_byte display_enabled, tul_byte f1_enabled, tul_byte *stop)
{
    g_shown.push_back({name, user, finished, position, total, title, title_set, display_enabled, f1_enabled,
                       stop != nullptr});
    // A request is used up only when there is a flag to set, so a forced show in between does not
    // consume it.
    if (stop != nullptr && g_ask_stop > 0) {
        g_ask_stop--;
        *stop = 1;
    }
    return 0;
}

int64_t fake_now()
{
    return g_now;
}

class ComProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Admits the low-level entries too; TraceLines compares entries of level 0.
        setenv("LOG_SEVERITY", "DEBUG", 1);
        // Time stands still unless a test moves g_now, which makes the delays and intervals exact.
        tul_com_prog_set_clock(fake_now);
    }
    // Initialises the tracker (once per case: every case is a process of its own).
    void start(int first_delay = 0, int time_interval = 1000, int size_interval = 1, int total = 100)
    {
        // The defaults leave time out of play: with an interval of 1000 seconds and a frozen
        // clock, a report depends on a move of at least one unit of the total. The user value 77
        // comes back in each display call of the first run.
        ASSERT_EQ(tul__com_progress_init(display, 77, first_delay, time_interval, size_interval, total), 0);
        g_shown.clear();
    }
    // The position as the display is shown it at once (NAN when nothing is shown).
    double position()
    {
        // Judges by the growth of the record whether anything was shown. NAN equals no expected
        // position, so a missing show fails the comparison. Each show adds an entry to g_shown, so
        // take any count of reports before calling this.
        size_t before = g_shown.size();
        EXPECT_EQ(tul__com_progress_force_show(), 0);
        return g_shown.size() > before ? g_shown.back().position : NAN;
    }
    // The helpers pass fixed line numbers, 11 for an open, 12 for a close, 13 and 14 for the
    // steps. The expected log and trace texts contain them, so a change here breaks those texts.
    int open(const char *name, int size) { return tul__com_progress_frame_open(name, size, "t.c", 11, &stop); }
    int close(const char *name) { return tul__com_progress_frame_close(name, "t.c", 12, &stop); }
    int step(const char *name, int size, int advance = 0)
    {
        // With advance the position moves to the end of the step at once; without it the step only
        // marks out a range, which an inner frame can fill or a close can complete.
        return tul__com_progress_step_open(name, size, (tul_byte)advance, "t.c", 13, &stop);
    }
    int end_step(const char *name, int reset = 0)
    {
        // With reset the position returns to the start of the step instead of going to its end.
        return tul__com_progress_step_close(name, (tul_byte)reset, "t.c", 14, &stop);
    }
    // The log's entries of level 3 and up (no traceback, no debug lines).
    std::vector<std::string> reports() const { return log.entries_from(3); }

    tul_byte stop = 0;
    LogRecord log;
};

// ---- Position arithmetic ------------------------------------------------------------

// One call of a script and the position it leaves (total 100).
enum op_kind { OPEN, CLOSE, CLOSE_ALL, STEP, STEP_ADV, END_STEP, END_STEP_RESET, FREEZE, THAW };
struct op {
    op_kind kind;
    // Null for CLOSE_ALL, and unused for FREEZE and THAW.
    const char *name;
    // Read for OPEN and the two step kinds only; the others carry 0.
    int size;
    double after; // the position afterwards
};
struct script {
    const char *what;
    std::vector<op> ops;
};

// In the first script A splits 100 into 10 units of 10, so its step of 3 covers 0 to 30. B splits
// these 30 into 4 units of 7.5: one advance gives 7.5, and closing B gives 30. In the second, A
// has units of 25 and its step of 2 covers 25 to 75; B's 25 units are worth 2 each, so 6 of them
// lead to 37, the reset back to 25 and the close to 75.
const script scripts[] = {
    {"a frame inside a step spans that step",
     {{OPEN, "A", 10, 0}, {STEP, "A", 3, 0}, {OPEN, "B", 4, 0}, {STEP_ADV, "B", 1, 7.5}, {CLOSE, "B", 0, 30},
      {END_STEP, "A", 0, 30}, {CLOSE, "A", 0, 100}}},
    {"a reset goes back to the step start, a plain close to its end",
     {{OPEN, "A", 4, 0}, {STEP_ADV, "A", 1, 25}, {STEP, "A", 2, 25}, {OPEN, "B", 25, 25}, {STEP_ADV, "B", 6, 37},
      {END_STEP_RESET, "A", 0, 25}, {END_STEP, "A", 0, 75}}},
    {"a step in an outer frame closes the inner ones, which then span nothing",
     {{OPEN, "A", 10, 0}, {STEP, "A", 2, 0}, {OPEN, "B", 10, 0}, {STEP, "B", 5, 0}, {OPEN, "C", 2, 0},
      {STEP_ADV, "C", 1, 5}, {STEP, "A", 3, 5}, {END_STEP, "A", 0, 35}}},
    {"a frame opened in a frame without a step spans nothing",
     {{OPEN, "A", 10, 0}, {OPEN, "B", 2, 0}, {STEP_ADV, "B", 1, 0}, {CLOSE, "B", 0, 0}, {STEP_ADV, "A", 1, 10}}},
    {"a frame opened after its step advanced is held at the step's end",
     {{OPEN, "A", 10, 0}, {STEP_ADV, "A", 2, 20}, {OPEN, "B", 2, 20}, {STEP_ADV, "B", 1, 20}, {CLOSE, "B", 0, 20},
      {END_STEP, "A", 0, 20}, {STEP_ADV, "A", 1, 30}}},
    {"closing an outer frame closes the inner ones and goes to its end",
     {{OPEN, "A", 2, 0}, {STEP, "A", 1, 0}, {OPEN, "B", 5, 0}, {STEP, "B", 1, 0}, {OPEN, "C", 4, 0},
      {STEP_ADV, "C", 1, 2.5}, {CLOSE, "B", 0, 50}, {STEP_ADV, "A", 1, 100}}},
    {"the same name in two frames means the innermost",
     {{OPEN, "X", 2, 0}, {STEP, "X", 1, 0}, {OPEN, "X", 5, 0}, {STEP_ADV, "X", 2, 20}, {CLOSE, "X", 0, 50},
      {CLOSE, "X", 0, 100}}},
    {"an advance never passes the frame's end nor the enclosing step's",
     {{OPEN, "A", 10, 0}, {STEP, "A", 3, 0}, {OPEN, "B", 4, 0}, {STEP_ADV, "B", 9, 30}, {STEP_ADV, "A", 20, 100}}},
    {"a negative size counts as none",
     {{OPEN, "A", -5, 0}, {STEP_ADV, "A", 2, 0}, {CLOSE_ALL, nullptr, 0, 100}}},
    {"a frame without units moves nothing until it closes",
     {{OPEN, "A", 0, 0}, {STEP_ADV, "A", 3, 0}, {END_STEP, "A", 0, 0}, {OPEN, "B", 10, 0}, {STEP_ADV, "B", 5, 0},
      {CLOSE, "A", 0, 100}}},
    {"a step of a negative size does not move back",
     {{OPEN, "A", 10, 0}, {STEP_ADV, "A", 4, 40}, {STEP_ADV, "A", -3, 40}, {END_STEP, "A", 0, 40}}},
    {"frozen, nothing advances; thawed once per freeze",
     {{OPEN, "A", 10, 0}, {FREEZE, "", 0, 0}, {FREEZE, "", 0, 0}, {STEP_ADV, "A", 3, 0}, {THAW, "", 0, 0},
      {END_STEP, "A", 0, 0}, {THAW, "", 0, 0}, {THAW, "", 0, 0}, {END_STEP, "A", 0, 30}}},
    {"frozen, a close keeps the position",
     {{OPEN, "A", 10, 0}, {STEP, "A", 5, 0}, {OPEN, "B", 2, 0}, {STEP_ADV, "B", 1, 25}, {FREEZE, "", 0, 25},
      {CLOSE, "B", 0, 25}, {END_STEP, "A", 0, 25}, {THAW, "", 0, 25}, {END_STEP, "A", 0, 50}}},
};

// An outer step begins where the position stands, not where the previous step would have ended. In
// the third script C has reached 5 when A steps by 3, so that step covers 5 to 35 and not 20 to
// 50.
TEST_F(ComProgress, PositionThroughNestedFramesAndSteps)
{
    start();
    for (const script &s : scripts) {
        SCOPED_TRACE(s.what);
        // Several scripts end with frames still open. The unwind drops them and puts the position
        // back to 0, so that no script depends on the one before.
        ASSERT_EQ(tul__com_progress_unwind(5), 0);
        int n = 0;
        for (const op &o : s.ops) {
            SCOPED_TRACE("call " + std::to_string(++n));
            switch (o.kind) {
            case OPEN: EXPECT_EQ(open(o.name, o.size), 0); break;
            case CLOSE: EXPECT_EQ(close(o.name), 0); break;
            case CLOSE_ALL: EXPECT_EQ(close(nullptr), 0); break;
            case STEP: EXPECT_EQ(step(o.name, o.size), 0); break;
            case STEP_ADV: EXPECT_EQ(step(o.name, o.size, 1), 0); break;
            case END_STEP: EXPECT_EQ(end_step(o.name), 0); break;
            case END_STEP_RESET: EXPECT_EQ(end_step(o.name, 1), 0); break;
            case FREEZE: EXPECT_EQ(tul__com_progress_freeze(1), 0); break;
            case THAW: EXPECT_EQ(tul__com_progress_freeze(0), 0); break;
            }
            // Checked after each call, so a move that is later made good by another call is still
            // caught.
            EXPECT_DOUBLE_EQ(position(), o.after);
        }
    }
    // Negative sizes, frames without units and surplus thaws are absorbed silently: none of them
    // leaves an entry in the log.
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ComProgress, OutermostCloseFinishesTheRun)
{
    start();
    ASSERT_EQ(open("A", 10), 0);
    // Brings the position to 20 only, so the 100 seen below must come from the close.
    ASSERT_EQ(step("A", 2, 1), 0);
    ASSERT_EQ(close("A"), 0);
    ASSERT_FALSE(g_shown.empty());
    EXPECT_EQ(g_shown.back().finished, 1);
    // No frame is open any more, so there is no name to show.
    EXPECT_EQ(g_shown.back().name, "");
    EXPECT_DOUBLE_EQ(g_shown.back().position, 100);
    // Finished stays until the next unwind: nothing open, and still shown.
    EXPECT_DOUBLE_EQ(position(), 100);
    ASSERT_EQ(tul__com_progress_unwind(9), 0);
    // After the unwind there is neither an open frame nor a finished run, and even a forced show
    // stays silent.
    EXPECT_TRUE(std::isnan(position()));
}

// ---- The display and the report rule ------------------------------------------------

TEST_F(ComProgress, DisplaySeesTheFrameTitleAndFlags)
{
    start();
    ASSERT_EQ(open("Outer", 10), 0);
    ASSERT_EQ(tul__com_progress_title("Saving the job"), 0);
    ASSERT_EQ(tul__com_progress_display_enable(1), 0);
    ASSERT_EQ(tul__com_progress_f1_enable(0), 0);
    ASSERT_EQ(step("Outer", 1), 0);
    ASSERT_EQ(open("Inner", 2), 0);
    ASSERT_EQ(step("Inner", 1, 1), 0);
    // Only the advancing step has reached the display: opening frames, changing the title or the
    // flags and steps without advance move nothing.
    ASSERT_EQ(g_shown.size(), 1u);
    const shown &s = g_shown[0];
    EXPECT_EQ(s.name, "Inner");
    EXPECT_EQ(s.user, 77);
    EXPECT_EQ(s.finished, 0);
    // A unit of Outer is worth 10 and Inner splits it in two, so one unit of Inner is 5.
    EXPECT_DOUBLE_EQ(s.position, 5);
    EXPECT_DOUBLE_EQ(s.total, 100);
    EXPECT_EQ(s.title, "Saving the job");
    EXPECT_EQ(s.title_set, 1);
    EXPECT_EQ(s.display_enabled, 1);
    EXPECT_EQ(s.f1_enabled, 0);
    EXPECT_TRUE(s.stop_given);

    // The unwind resets the display with fixed values and the flags of a new run;
    // the next outermost frame empties the title.
    ASSERT_EQ(tul__com_progress_unwind(88), 0);
    // The unwind made one call of its own, with the values checked below.
    ASSERT_EQ(g_shown.size(), 2u);
    const shown &r = g_shown[1];
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.user, 0);
    EXPECT_EQ(r.finished, 1);
    EXPECT_DOUBLE_EQ(r.position, 0);
    EXPECT_DOUBLE_EQ(r.total, 0);
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.title_set + r.display_enabled + r.f1_enabled, 0);
    EXPECT_FALSE(r.stop_given);
    ASSERT_EQ(open("Next", 4), 0);
    position();
    // The user value given to the unwind belongs to the next run; the reset call itself carried 0.
    EXPECT_EQ(g_shown.back().user, 88);
    // The earlier run had switched this flag off, so the 1 shows that a new run starts from its
    // own default.
    EXPECT_EQ(g_shown.back().f1_enabled, 1);
    EXPECT_EQ(g_shown.back().title, "");
    EXPECT_EQ(g_shown.back().title_set, 1);
    EXPECT_FALSE(g_shown.back().stop_given);
}

TEST_F(ComProgress, TitleIsTranslatedAndCut)
{
    start();
    ASSERT_EQ(open("A", 1), 0);
    // Longer than the 49 characters that are kept, so the cut is visible.
    std::string long_title(60, 't');
    struct {
        std::string given, shown;
    } cases[] = {
        {"@$@#tul_com@$@#GENERAL@$@#9@$@#Reading the design", "Reading the design"},
        {long_title, long_title.substr(0, 49)},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        // Setting a title does not report by itself, hence the forced show that follows.
        ASSERT_EQ(tul__com_progress_title(c.given.c_str()), 0);
        position();
        EXPECT_EQ(g_shown.back().title, c.shown);
    }
}

TEST_F(ComProgress, NothingShownDuringTheFirstDelayUnlessForced)
{
    start(5, 1, 1, 100);
    ASSERT_EQ(open("A", 100), 0);
    // Five steps at seconds 0 to 4 bring the position to 50, and the loop leaves the clock at
    // second 5. Each step moves far enough for a report, so only the delay can hold them back.
    for (int s = 0; s < 5; s++, g_now++)
        ASSERT_EQ(step("A", 10, 1), 0);
    EXPECT_TRUE(g_shown.empty());
    // At 5 seconds the next step reports.
    ASSERT_EQ(step("A", 10, 1), 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_DOUBLE_EQ(g_shown[0].position, 60);

    // A new run: forcing shows at once (without a stop flag to set) and restarts the delay.
    ASSERT_EQ(tul__com_progress_unwind(77), 0);
    ASSERT_EQ(open("A", 100), 0);
    g_now += 2;
    ASSERT_EQ(tul__com_progress_force_show(), 0);
    // The three are the delayed report at 60, the reset by the unwind and the forced show.
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_FALSE(g_shown[2].stop_given);
    // Ten seconds pass the 5 second delay even when it is counted anew from the forced show, so
    // the next step reports by the normal rule.
    g_now += 10;
    ASSERT_EQ(step("A", 20, 1), 0);
    EXPECT_EQ(g_shown.size(), 4u);
}

TEST_F(ComProgress, ReportsByMovedUnitsOrElapsedTime)
{
    // Reports need 10 units, or 3 seconds since the last one. With 100 units in A and a total of
    // 100, a unit of a step is one unit of position.
    start(0, 3, 10, 100);
    ASSERT_EQ(open("A", 100), 0);
    // The rows build on each other and must stay in order. The first move is reported at 1
    // whatever its size. At 10 it is 9 units away, at 11 it is 10. The reset goes back from 11 to
    // 10 and reports although it is one unit only. The next report comes at 16 because 3 seconds
    // have passed since then, not because of the 6 units.
    struct {
        const char *what;
        bool reset;      // reset the current step instead of a step with advance
        int units;       // the step's size
        int seconds;     // the clock moves first
        bool reported;
    } rows[] = {
        {"the first move", false, 1, 0, true},            // at 1
        {"9 units within the interval", false, 9, 0, false}, // at 10
        {"10 units from the last report", false, 1, 0, true}, // at 11
        {"a move back", true, 0, 0, true},                // at 10
        {"no move within the interval", false, 0, 0, false},
        {"5 units within the interval", false, 5, 2, false}, // at 15
        {"6 units once the interval passed", false, 1, 1, true}, // at 16
        {"no move once the interval passed", false, 0, 3, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        g_now += r.seconds;
        size_t before = g_shown.size();
        ASSERT_EQ(r.reset ? end_step("A", 1) : step("A", r.units, 1), 0);
        EXPECT_EQ(g_shown.size() - before, r.reported ? 1u : 0u);
    }
    // Closing the run always reports, whatever moved.
    size_t before = g_shown.size();
    ASSERT_EQ(close(nullptr), 0);
    EXPECT_EQ(g_shown.size(), before + 1);
    EXPECT_EQ(g_shown.back().finished, 1);
}

TEST_F(ComProgress, StepsOfAnOuterFrameCloseInnerFramesWithoutAReport)
{
    // Intervals this large suppress everything after the first report, so an extra call of the
    // display could come only from the closing of B.
    start(0, 1000, 1000, 100);
    ASSERT_EQ(open("A", 10), 0);
    ASSERT_EQ(step("A", 5), 0);
    ASSERT_EQ(open("B", 10), 0);
    ASSERT_EQ(step("B", 1, 1), 0); // the first report
    ASSERT_EQ(g_shown.size(), 1u);
    ASSERT_EQ(step("A", 2), 0);
    EXPECT_EQ(g_shown.size(), 1u);
    position();
    EXPECT_EQ(g_shown.back().name, "A");
    // B was closed by the step of A, so this call finds no frame. It still returns 0 and only
    // leaves an entry in the log.
    ASSERT_EQ(step("B", 1), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "5|INTERNAL|@$@#tul_com@$@#GENERAL@$@#1861@$@#progress_step_open error at file=t.c line=13\n"});
}

TEST_F(ComProgress, StopIsKeptUntilRead)
{
    start();
    ASSERT_EQ(open("A", 10), 0);
    g_ask_stop = 1;
    ASSERT_EQ(step("A", 1, 1), 0);
    EXPECT_EQ(stop, 1);
    // The next call clears the caller's flag; the tracker keeps the request.
    ASSERT_EQ(step("A", 1, 1), 0);
    // The one request was used up by the step before, so the display left the flag alone this
    // time.
    EXPECT_EQ(stop, 0);
    // Neither 0 nor 1, so the value checked next must have been written by the call.
    tul_byte hit = 9;
    ASSERT_EQ(tul__com_get_stop_was_hit(&hit), 0);
    EXPECT_EQ(hit, 1);
    // Reading the request also clears it, so a second read gives 0.
    ASSERT_EQ(tul__com_get_stop_was_hit(&hit), 0);
    EXPECT_EQ(hit, 0);

    // An unwind forgets an unread request.
    g_ask_stop = 1;
    ASSERT_EQ(step("A", 1, 1), 0);
    ASSERT_EQ(tul__com_progress_unwind(1), 0);
    ASSERT_EQ(tul__com_get_stop_was_hit(&hit), 0);
    EXPECT_EQ(hit, 0);
}

// ---- Refusals -----------------------------------------------------------------------

TEST_F(ComProgress, FiftyFramesDeepAndNoMore)
{
    start();
    // Each frame has two units and a step over one of them, so each level halves the range of the
    // next. Without the steps the inner frames would span nothing.
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(open(("F" + std::to_string(i)).c_str(), 2), 0);
        ASSERT_EQ(step(("F" + std::to_string(i)).c_str(), 1), 0);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // The frame after the fiftieth is refused through the log alone; the return value stays 0, so
    // callers cannot tell from it.
    ASSERT_EQ(open("F50", 2), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "5|INTERNAL|@$@#tul_com@$@#GENERAL@$@#1662@$@#progress_open_frame error(1) at file=t.c line=11\n"});
    position();
    EXPECT_EQ(g_shown.back().name, "F49");
    // The innermost frame still works as before.
    ASSERT_EQ(step("F49", 1, 1), 0);
    // The steps of F0 to F48 halve the total 49 times, and one of the two units of F49 halves it
    // once more.
    EXPECT_DOUBLE_EQ(position(), 100.0 / std::pow(2.0, 50));
}

TEST_F(ComProgress, NamesThatMatchNoOpenFrame)
{
    start();
    ASSERT_EQ(open("A", 10), 0);
    ASSERT_EQ(step("A", 4, 1), 0);
    // Each row uses a line number of its own, 21 to 24, so an entry can only come from the call of
    // that row. The last row differs from the open frame in letter case alone.
    struct {
        const char *what;
        int (*call)(tul_byte *);
        const char *entry;
    } rows[] = {
        {"step open", [](tul_byte *s) { return tul__com_progress_step_open("B", 2, 1, "x.c", 21, s); },
         "5|INTERNAL|@$@#tul_com@$@#GENERAL@$@#1861@$@#progress_step_open error at file=x.c line=21\n"},
        {"step close", [](tul_byte *s) { return tul__com_progress_step_close("B", 0, "x.c", 22, s); },
         "5|INTERNAL|@$@#tul_com@$@#GENERAL@$@#1951@$@#progress_step_close error at file=x.c line=22\n"},
        {"frame close", [](tul_byte *s) { return tul__com_progress_frame_close("B", "x.c", 23, s); },
         "5|INTERNAL|@$@#tul_com@$@#GENERAL@$@#1768@$@#progress_frame_close error at file=x.c line=23\n"},
        {"a name is compared whole", [](tul_byte *s) { return tul__com_progress_frame_close("a", "x.c", 24, s); },
         "5|INTERNAL|@$@#tul_com@$@#GENERAL@$@#1768@$@#progress_frame_close error at file=x.c line=24\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        log.clear();
        // An unknown name is not an error to the caller: the call returns 0 and the position stays
        // at 40, the 4 units of A.
        EXPECT_EQ(r.call(&stop), 0);
        EXPECT_EQ(reports(), std::vector<std::string>{r.entry});
        EXPECT_DOUBLE_EQ(position(), 40);
        EXPECT_EQ(g_shown.back().name, "A");
        EXPECT_EQ(g_shown.back().finished, 0);
    }
}

TEST_F(ComProgress, GuardsRefuseAbsentArguments)
{
    start();
    ASSERT_EQ(open("A", 10), 0);
    const char *bad = (const char *)1000; // a small number in place of a pointer
    // The condition is the text of the guard as it appears in the log. The calls share one pointer
    // type, so the two number outputs are cast. A frame close is not among them, as null there
    // means closing everything.
    struct {
        const char *cond;
        int (*call)(const char *);
    } rows[] = {
        {"((ullong)(name) > 1000)", [](const char *p) { return tul__com_progress_frame_open(p, 1, "t.c", 1, nullptr); }},
        {"((ullong)(name) > 1000)", [](const char *p) { return tul__com_progress_step_open(p, 1, 1, "t.c", 1, nullptr); }},
        {"((ullong)(name) > 1000)", [](const char *p) { return tul__com_progress_step_close(p, 0, "t.c", 1, nullptr); }},
        {"((ullong)(title) > 1000)", [](const char *p) { return tul__com_progress_title(p); }},
        {"((ullong)(stop_p) > 1000)", [](const char *p) { return tul__com_get_stop_was_hit((tul_byte *)p); }},
        {"((ullong)(trace_progress_p) > 1000)",
         [](const char *p) { return tul__com_get_trace_progress((int *)p); }},
    };
    for (const auto &r : rows) {
        // The guards ask for more than 1000, so 1000 is the highest value still refused.
        for (const char *p : {(const char *)nullptr, bad}) {
            SCOPED_TRACE(std::string(r.cond) + (p ? " (1000)" : " (null)"));
            log.clear();
            // Unlike a name that matches no frame, a bad pointer does make the call fail.
            EXPECT_EQ(r.call(p), TUL_COM_FAIL);
            EXPECT_EQ(reports(), std::vector<std::string>{internal_entry(r.cond, kSrc)});
        }
    }
    // Nothing moved: the frame is still the only one.
    EXPECT_DOUBLE_EQ(position(), 0);
    EXPECT_EQ(g_shown.back().name, "A");
}

TEST_F(ComProgress, InitRefusesBadSettingsAndASecondCall)
{
    // Each row breaks one setting and keeps the others valid, so the logged condition can only be
    // its own. The fixture's start() is not used here because a successful init cannot be
    // repeated.
    struct {
        const char *cond;
        int time_interval, size_interval, total;
    } rows[] = {
        {"total_size > 0", 1, 1, 0},
        {"rep_time_interval > 0", 0, 1, 10},
        {"rep_size_interval > 0", 1, -1, 10},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cond);
        log.clear();
        EXPECT_EQ(tul__com_progress_init(display, 1, 0, r.time_interval, r.size_interval, r.total), TUL_COM_FAIL);
        EXPECT_EQ(reports(), std::vector<std::string>{internal_entry(r.cond, kSrc)});
    }
    // A refused call leaves the tracker uninitialised: the next one is taken.
    ASSERT_EQ(tul__com_progress_init(display, 1, 0, 1, 1, 10), 0);
    EXPECT_TRUE(g_shown.empty()); // the unwind inside the first init shows nothing
    log.clear();
    EXPECT_EQ(tul__com_progress_init(display, 1, 0, 1, 1, 10), TUL_COM_FAIL);
    EXPECT_EQ(reports(), std::vector<std::string>{internal_entry("!progress.inited", kSrc)});
}

TEST_F(ComProgress, DisabledForGood)
{
    start();
    ASSERT_EQ(open("A", 10), 0);
    ASSERT_EQ(tul__com_progress_disable(), 0);
    // Set beforehand to show that a disabled tracker still clears the caller's flag.
    stop = 1;
    ASSERT_EQ(step("A", 5, 1), 0);
    EXPECT_EQ(stop, 0);
    // With the tracker enabled this name would leave an entry in the log.
    ASSERT_EQ(close("nothing of that name"), 0);
    ASSERT_EQ(open("B", 1), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // The display can still be forced, and shows the state from before the disabling: the frame A
    // at 0, without the step of 5 and without B.
    EXPECT_DOUBLE_EQ(position(), 0);
    EXPECT_EQ(g_shown.back().name, "A");
}

// ---- Names --------------------------------------------------------------------------

TEST_F(ComProgress, NamesAreFoundInTheirTranslatedAndCutForm)
{
    start();
    // A message key and its default text name the same frame.
    ASSERT_EQ(open("@$@#tul_com@$@#GENERAL@$@#5@$@#Drilling", 10), 0);
    ASSERT_EQ(step("Drilling", 2, 1), 0);
    EXPECT_DOUBLE_EQ(position(), 20);
    EXPECT_EQ(g_shown.back().name, "Drilling");
    // Names agree on their first 128 bytes.
    std::string long_name(200, 'n'), other = std::string(128, 'n') + "x";
    // Covers 20 to 40. The long-named frame has 4 units of 5 in it, and its first step covers 20
    // to 25.
    ASSERT_EQ(step("Drilling", 2), 0);
    ASSERT_EQ(open(long_name.c_str(), 4), 0);
    ASSERT_EQ(step(other.c_str(), 1), 0);
    position();
    EXPECT_EQ(g_shown.back().name, std::string(128, 'n'));
    // The empty name is a name of its own; the frame spans the step of the long one.
    ASSERT_EQ(open("", 2), 0);
    ASSERT_EQ(step("", 1, 1), 0);
    // The two units of the empty-named frame share the 5 from 20 to 25, so one of them adds 2.5.
    EXPECT_DOUBLE_EQ(position(), 22.5);
    // Closes the empty-named frame inside it as well and goes to the end of the step, 40.
    ASSERT_EQ(close(long_name.c_str()), 0);
    EXPECT_DOUBLE_EQ(position(), 40);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// ---- Trace lines and step callbacks -------------------------------------------------

TEST_F(ComProgress, TraceLevelFromTheEnvironment)
{
    // A whole number from 0 to 3 is the accepted form: 4 and -1 lie outside it, 2x has trailing
    // text, and each of these counts as 0.
    struct {
        const char *value;
        int level;
    } rows[] = {{"3", 3}, {"0", 0}, {"4", 0}, {"-1", 0}, {"2x", 0}, {"", 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value);
        // Every init but the first is refused; the variable is read only by an init
        // that is taken, so each value runs in a child process of its own.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("TUL_COM_TRACE_PROGRESS", r.value, 1);
            // No row expects -1, so a level that was not written cannot pass.
            int level = -1;
            // The child reports through its exit status, since a failed expectation inside it
            // would not reach the parent's test result.
            bool ok = tul__com_progress_init(nullptr, 0, 0, 1, 1, 10) == 0 &&
                      tul__com_get_trace_progress(&level) == 0 && level == r.level;
            // _exit leaves out the exit handlers and does not flush the output buffers inherited
            // from the parent, which would otherwise be printed twice.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(ComProgress, TraceLines)
{
    start();
    // After the level 0 come the rounded position, the event, for an open or an advance its size,
    // then the depth with the frame name, and the caller's place. A close gives the number of
    // frames still open, so C is 3 while open and 2 in its closing line.
    const std::string open_b = "0||0   FRAME OPEN   10 (2.B) (t.c - 11)\n",
                      open_c = "0||0   FRAME OPEN    4 (3.C) (t.c - 11)\n",
                      adv_1 = "0||4   STEP  ADVANCE    1 (3.C)  (t.c - 13)\n",
                      adv_2 = "0||8   STEP  ADVANCE    2 (3.C)  (t.c - 13)\n",
                      close_c = "0||15  FRAME CLOSE (2.C) (t.c - 12)\n",
                      end_b = "0||15  STEP  CLOSE - (2.B) (t.c - 14)\n";
    // The level works as two switches: 1 turns on the closing of frames, 2 the other lines, and 3
    // is both together.
    struct {
        int level;
        std::vector<std::string> lines;
    } rows[] = {
        {0, {}},
        {1, {close_c}},
        {2, {open_b, open_c, adv_1, adv_2, end_b}},
        {3, {open_b, open_c, adv_1, adv_2, close_c, end_b}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.level);
        ASSERT_EQ(tul__com_progress_unwind(0), 0);
        // Set after the unwind and before the log is cleared, so only the calls below can add
        // lines.
        ASSERT_EQ(tul__com_set_trace_progress(r.level), 0);
        log.clear();
        ASSERT_EQ(open("A", 2), 0); // the outermost frame: not traced
        ASSERT_EQ(step("A", 1), 0);
        ASSERT_EQ(open("B", 10), 0);
        ASSERT_EQ(step("B", 3), 0);     // no advance: not traced
        ASSERT_EQ(open("C", 4), 0);     // spans 15
        ASSERT_EQ(step("C", 1, 1), 0);  // 3.75, shown rounded
        ASSERT_EQ(end_step("C", 1), 0); // a reset: not traced
        // The reset went back to 0, so two units of 3.75 give 7.5, shown as 8. Closing C then goes
        // to 15, the end of B's step.
        ASSERT_EQ(step("C", 2, 1), 0);
        ASSERT_EQ(close("C"), 0);       // two frames still open
        ASSERT_EQ(end_step("B"), 0);
        ASSERT_EQ(close("B"), 0);       // only one left: not traced
        ASSERT_EQ(close(nullptr), 0);   // the close-all form: not traced
        std::vector<std::string> got;
        // Keeps the entries of level 0, which is where the trace lines are.
        for (const std::string &e : log.entries())
            if (e.rfind("0|", 0) == 0)
                got.push_back(e);
        EXPECT_EQ(got, r.lines);
    }
}

// Callbacks are plain functions without captures, so what they saw is kept in globals.
int g_opened = 0, g_closed = 0;
std::string g_cb_name;

TEST_F(ComProgress, StepCallbacksReplaceTheStepHandling)
{
    start();
    ASSERT_EQ(tul__com_set_cb(
                  [](const char *name, tul_byte *s) {
                      g_opened++;
                      g_cb_name = name;
                      *s = 1;
                      return 0;
                  },
                  [](const char *, tul_byte *) {
                      g_closed++;
                      return 0;
                  }),
              0);
    ASSERT_EQ(open("A", 10), 0);
    // The callback takes over before any lookup: it gets the name untranslated, and a frame that
    // does not exist leaves no entry in the log.
    ASSERT_EQ(step("@$@#tul_com@$@#GENERAL@$@#5@$@#No such frame", 5, 1), 0);
    EXPECT_EQ(g_cb_name, "@$@#tul_com@$@#GENERAL@$@#5@$@#No such frame");
    // The flag set by the callback reaches the caller unchanged.
    EXPECT_EQ(stop, 1);
    ASSERT_EQ(end_step("A"), 0);
    EXPECT_EQ(g_opened, 1);
    EXPECT_EQ(g_closed, 1);
    // Frames are tracked as usual; the steps did not move.
    EXPECT_DOUBLE_EQ(position(), 0);
    EXPECT_EQ(g_shown.back().name, "A");
    EXPECT_EQ(reports(), std::vector<std::string>{});

    ASSERT_EQ(tul__com_unset_cb(), 0);
    ASSERT_EQ(step("A", 5, 1), 0);
    // The opening callback was not called again, so the move to 50 is the tracker's own.
    EXPECT_EQ(g_opened, 1);
    EXPECT_DOUBLE_EQ(position(), 50);
    // Either callback alone.
    ASSERT_EQ(tul__com_set_cb(nullptr, [](const char *, tul_byte *) {
                  g_closed++;
                  return 0;
              }),
              0);
    // No opening callback is set, so the tracker handles this step itself and moves from 50 to 60.
    ASSERT_EQ(step("A", 1, 1), 0);
    ASSERT_EQ(end_step("A", 1), 0);
    EXPECT_EQ(g_closed, 2);
    // Handled by the tracker, the reset would have gone back to 50. The position stays at 60
    // because the closing callback took the call.
    EXPECT_DOUBLE_EQ(position(), 60);
}

// ---- Out of memory --------------------------------------------------------------------

// Names and titles go through the message catalogue, which allocates its cut parts.
std::string g_oom_title;
// No position is negative, so -1 means that nothing was shown yet.
double g_oom_position = -1;

// Keeps only the last title and position, all that the two operations below compare.
int oom_display(const char *, int64_t, tul_byte, double position, double, const char *title, tul_byte, tul_byte,
                tul_byte, tul_byte *)
{
    g_oom_title = title;
    g_oom_position = position;
    return 0;
}

void oom_init(tul_test::Fx &)
{
    static bool inited = false; // the driver sets up again in the same process
    // A second init is refused once one was taken, so the call is repeated only while none has
    // succeeded.
    if (!inited)
        inited = tul__com_progress_init(oom_display, 0, 0, 1, 1, 100) == 0;
}

// A message key and not plain text, so that looking it up has to cut it into parts; its text is
// Open.
const char *const kOomKey = "@$@#tul_com@$@#GENERAL@$@#7@$@#Open";

TUL_OOM_OPS(com_prog,
    {"title", oom_init,
     [](tul_test::Fx &) {
         // A run that failed halfway can leave frames open, so each operation begins by dropping
         // them.
         tul__com_progress_unwind(0);
         g_oom_title = "-";
         // An open frame is needed, since a forced show with none open calls no display.
         tul__com_progress_frame_open("Job", 1, "t.c", 1, nullptr);
         return TUL_WHOLE(tul__com_progress_title(kOomKey) + tul__com_progress_force_show(), g_oom_title == "Open");
     },
     nullptr},
    {"frame_and_step_names", oom_init,
     [](tul_test::Fx &) {
         tul__com_progress_unwind(0);
         g_oom_position = -1;
         // Frame and steps are named in turn by the key and by its plain text, so the calls agree
         // only if both translate to the same name.
         int st = tul__com_progress_frame_open(kOomKey, 10, "t.c", 1, nullptr);
         // The results are added up, so the sum also takes in a failure of an earlier call.
         st += tul__com_progress_step_open("Open", 2, 1, "t.c", 2, nullptr);
         st += tul__com_progress_step_close(kOomKey, 0, "t.c", 3, nullptr);
         st += tul__com_progress_frame_close(kOomKey, "t.c", 4, nullptr);
         // The step leads to 20 only. The display sees 100 when the last call has found the frame
         // and closed the run.
         return TUL_WHOLE(st, g_oom_position == 100);
     },
     nullptr},
);

} // namespace
