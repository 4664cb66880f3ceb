// Standard image-text sizes: the check of a combination, the snaps of a size and
// of a width, and the refusals.
#include "tul_str.h"
#include "tul_test_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tul_test::internal_entry;
using tul_test::LogRecord;

namespace {

constexpr const char *kSrc = "code/tul/tul_str";

struct Values {
    double x, y, w;
};

struct Answer {
    int status;
    tul_byte ok;
    Values v;
    int row, col;
};

// Calls with row and column preset to -1, so an answer that leaves them shows it.
Answer img(Values in, int mode)
{
    Answer a = {-1, 7, in, -1, -1};
    a.status = tul__str_img_text(&a.v.x, &a.v.y, &a.v.w, mode, &a.row, &a.col, &a.ok);
    return a;
}

} // namespace

TEST(StrImgText, ChecksAndSnapsToTheStandardSet)
{
    struct Case {
        const char *what;
        int mode;
        Values in;
        bool ok;
        Values out; // the values afterwards (the input when not ok)
        int row, col;
    };
    const Case cases[] = {
        // Mode 0: a standard combination within a tenth, or nothing changes.
        {"check: near sizes, near width", 0, {0.35, 0.36, 48.05}, true, {0.35, 0.35, 48}, 0, 1},
        {"check: sizes not near each other", 0, {0.35, 0.40, 48}, false, {0.35, 0.40, 48}, -1, -1},
        {"check: width not near", 0, {0.35, 0.35, 48.2}, false, {0.35, 0.35, 48.2}, -1, -1},
        {"check: size between the steps", 0, {0.6, 0.6, 64}, false, {0.6, 0.6, 64}, -1, -1},
        {"check: the twin size's first cell has width 3", 0, {0.0109375, 0.0109375, 1}, false,
         {0.0109375, 0.0109375, 1}, -1, -1},
        {"check: the twin size with width 3", 0, {0.0109375, 0.0109375, 3}, true, {0.0109375, 0.0109375, 3}, 5, 1},
        {"check: a size of two cells takes the first", 0, {0.7, 0.7, 96}, true, {0.7, 0.7, 96}, 0, 2},
        {"check: row 4's odd size", 0, {0.065626, 0.065626, 8}, true, {0.065626, 0.065626, 8}, 4, 3},
        {"check: negative sizes", 0, {-0.35, -0.35, 48}, false, {-0.35, -0.35, 48}, -1, -1},
        // Modes 1 and 2: the nearest size, its width, both sizes set.
        {"x: between two steps, the nearer", 1, {0.5, 9, 0}, true, {0.525, 0.525, 64}, 1, 3},
        {"x: above the largest", 1, {2.0, 0, 0}, true, {1.4, 1.4, 192}, 0, 4},
        {"x: below the smallest", 1, {0.001, 0, 0}, true, {0.00546875, 0.00546875, 1}, 6, 1},
        {"x: a standard size is kept", 1, {0.175, 0, 7}, true, {0.175, 0.175, 24}, 1, 1},
        {"x: within a tenth above a step", 1, {0.36, 0, 0}, true, {0.35, 0.35, 48}, 0, 1},
        {"x: a tie goes to the larger", 1, {0.6125, 0, 0}, true, {0.7, 0.7, 96}, 0, 2},
        {"x: nearer the smaller by more than a tenth", 1, {0.58, 0, 0}, true, {0.525, 0.525, 64}, 1, 3},
        {"y: the twin size with width 1", 2, {5, 0.011, 1}, true, {0.0109375, 0.0109375, 1}, 6, 2},
        {"y: the twin size with width 3", 2, {5, 0.011, 3}, true, {0.0109375, 0.0109375, 3}, 5, 1},
        {"y: only the y size counts", 2, {0.011, 0.7, 1}, true, {0.7, 0.7, 96}, 0, 2},
        // Mode 3: the nearest width, the sizes of its cell.
        {"width: between two steps, the nearer", 3, {0, 0, 100}, true, {0.7, 0.7, 96}, 0, 2},
        {"width: above the largest", 3, {0, 0, 500}, true, {1.4, 1.4, 192}, 0, 4},
        {"width: below the smallest", 3, {0, 0, 0.2}, true, {0.00546875, 0.00546875, 1}, 6, 1},
        {"width: a tie goes to the larger", 3, {0, 0, 80}, true, {0.7, 0.7, 96}, 0, 2},
        {"width: nearer the smaller", 3, {0, 0, 70}, true, {0.525, 0.525, 64}, 1, 3},
        {"width: 3 with the twin x size", 3, {0.011, 0.5, 3}, true, {0.0109375, 0.0109375, 3}, 5, 1},
        {"width: 3 with the twin y size", 3, {0.5, 0.011, 3.05}, true, {0.0109375, 0.0109375, 3}, 5, 1},
        {"width: 3 with other sizes", 3, {0.5, 0.5, 3}, true, {0.021875, 0.021875, 3}, 4, 1},
        {"width: 1 with the twin size", 3, {0.011, 0.011, 1}, true, {0.0109375, 0.0109375, 1}, 6, 2},
        {"width: 1 with other sizes", 3, {0.5, 0.5, 1}, true, {0.00546875, 0.00546875, 1}, 6, 1},
        {"width: 2", 3, {0, 0, 2}, true, {0.01640625, 0.01640625, 2}, 6, 3},
        {"width: 4", 3, {0, 0, 4}, true, {0.0328125, 0.0328125, 4}, 5, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogRecord log;
        Answer a = img(c.in, c.mode);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.ok, c.ok ? 1 : 0);
        EXPECT_DOUBLE_EQ(a.v.x, c.out.x);
        EXPECT_DOUBLE_EQ(a.v.y, c.out.y);
        EXPECT_DOUBLE_EQ(a.v.w, c.out.w);
        EXPECT_EQ(a.row, c.row);
        EXPECT_EQ(a.col, c.col);
        EXPECT_EQ(log.entries(), std::vector<std::string>{});
    }
}

// Every width of the set snaps to itself, and each lands in the first cell that
// holds it; a size of the set checks out with its own width.
TEST(StrImgText, StandardValuesSnapToThemselves)
{
    struct Width {
        double w;
        int row, col;
        double size;
    };
    const Width widths[] = {
        {192, 0, 4, 1.4}, {128, 0, 3, 1.05}, {96, 0, 2, 0.7}, {64, 1, 3, 0.525}, {48, 0, 1, 0.35},
        {32, 2, 3, 0.2625}, {24, 1, 1, 0.175}, {16, 3, 3, 0.13125}, {12, 2, 1, 0.0875}, {8, 4, 3, 0.065626},
        {6, 3, 1, 0.04375}, {4, 5, 3, 0.0328125}, {3, 4, 1, 0.021875}, {2, 6, 3, 0.01640625}, {1, 6, 1, 0.00546875},
    };
    for (const Width &c : widths) {
        SCOPED_TRACE(c.w);
        Answer a = img({0.5, 0.5, c.w}, 3);
        EXPECT_EQ(a.ok, 1);
        EXPECT_EQ(a.v.w, c.w);
        EXPECT_EQ(a.v.x, c.size);
        EXPECT_EQ(a.row, c.row);
        EXPECT_EQ(a.col, c.col);

        // The size of that cell, snapped and checked, comes back to the same cell
        // (the twin size is the one exception, covered above).
        Answer snapped = img({c.size, c.size, c.w}, 1);
        EXPECT_EQ(snapped.v.x, c.size);
        EXPECT_EQ(snapped.v.w, c.w);
        Answer checked = img({c.size, c.size, c.w}, 0);
        EXPECT_EQ(checked.ok, 1);
        EXPECT_EQ(checked.row, c.row);
        EXPECT_EQ(checked.col, c.col);
    }
    // The sixteenth size, the twin of rows 5 and 6.
    Answer twin = img({0.0109375, 0, 3}, 1);
    EXPECT_EQ(twin.v.x, 0.0109375);
    EXPECT_EQ(twin.row, 5);
    EXPECT_EQ(twin.col, 1);
}

TEST(StrImgText, RowAndColumnMayBeNull)
{
    double x = 0.5, y = 0.5, w = 0;
    tul_byte ok = 0;
    EXPECT_EQ(tul__str_img_text(&x, &y, &w, 1, nullptr, nullptr, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(x, 0.525);
    EXPECT_EQ(w, 64);
}

TEST(StrImgText, RefusesBadAddressesAndModes)
{
    const std::string guard = "((ullong)(xsize_p) > 1000) && ((ullong)(ysize_p) > 1000) && "
                              "((ullong)(width_p) > 1000) && ((ullong)(is_ok) > 1000)";
    double x = 0.35, y = 0.35, w = 48;
    int row = -1, col = -1;
    tul_byte ok = 7;
    double *bad = reinterpret_cast<double *>(1000);
    struct Case {
        const char *what;
        double *xp, *yp, *wp;
        tul_byte *okp;
        int mode;
        std::string cond;
        tul_byte ok_after; // the ok byte is cleared once the addresses pass
    };
    const Case cases[] = {
        {"x size", bad, &y, &w, &ok, 0, guard, 7},
        {"y size", &x, nullptr, &w, &ok, 1, guard, 7},
        {"width", &x, &y, bad, &ok, 3, guard, 7},
        {"ok byte", &x, &y, &w, reinterpret_cast<tul_byte *>(1000), 0, guard, 7},
        {"mode 4", &x, &y, &w, &ok, 4, "0", 0},
        {"mode -1", &x, &y, &w, &ok, -1, "0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogRecord log;
        EXPECT_EQ(tul__str_img_text(c.xp, c.yp, c.wp, c.mode, &row, &col, c.okp), TUL_STR_BAD_ARG);
        EXPECT_EQ(log.entries(), std::vector<std::string>{internal_entry(c.cond, kSrc)});
        EXPECT_EQ(ok, c.ok_after);
        EXPECT_EQ(x, 0.35);
        EXPECT_EQ(y, 0.35);
        EXPECT_EQ(w, 48);
        EXPECT_EQ(row, -1);
        EXPECT_EQ(col, -1);
        ok = 7;
    }
}
