// Standard image-text sizes: text drawn as an image comes in a fixed set of
// character sizes, each with the stroke width that belongs to it.
//
// The set is a table of 7 rows and 4 columns: each row halves the row above, each
// column holds 1, 2, 3 and 4 times its row's first size.  The two ladders list the
// distinct sizes and widths in falling order; a snap walks its ladder down to the
// first value clearly below the given one and takes that value or the one above,
// whichever is nearer (a tie within a tenth goes to the larger).  Lookups compare
// the ladders with the table exactly: both hold the very same literals, including
// the 0.065626 of row 4 that is not quite half of 0.13125.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"

#include <math.h>

namespace {

constexpr int kRows = 7;
constexpr int kCols = 4;

constexpr double size_table[kRows][kCols] = {
    {0.35, 0.7, 1.05, 1.4},
    {0.175, 0.35, 0.525, 0.7},
    {0.0875, 0.175, 0.2625, 0.35},
    {0.04375, 0.0875, 0.13125, 0.175},
    {0.021875, 0.04375, 0.065626, 0.0875},
    {0.0109375, 0.021875, 0.0328125, 0.04375},
    {0.00546875, 0.0109375, 0.01640625, 0.021875},
};

constexpr double width_table[kRows][kCols] = {
    {48, 96, 128, 192},
    {24, 48, 64, 96},
    {12, 24, 32, 48},
    {6, 12, 16, 24},
    {3, 6, 8, 12},
    {3, 3, 4, 6},
    {1, 1, 2, 3},
};

constexpr double size_ladder[] = {
    1.4, 1.05, 0.7, 0.525, 0.35, 0.2625, 0.175, 0.13125,
    0.0875, 0.065626, 0.04375, 0.0328125, 0.021875, 0.01640625, 0.0109375, 0.00546875,
};
constexpr int kSizeSteps = (int)(sizeof(size_ladder) / sizeof(size_ladder[0]));

constexpr double width_ladder[] = {192, 128, 96, 64, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2, 1};
constexpr int kWidthSteps = (int)(sizeof(width_ladder) / sizeof(width_ladder[0]));

// The one size that sits in two cells with different widths: row 5 column 1
// (width 3) and row 6 column 2 (width 1).
constexpr double twin_size = 0.0109375;

// Sizes are near when they differ by less than a tenth of the smaller one.
bool size_near(double a, double b) { return fabs(a - b) < fmin(a / 10, b / 10); }
bool width_near(double a, double b) { return fabs(a - b) < 0.1; }

struct cell {
    int row, col; // col counted from 0 here
};

// The first cell, row by row, holding exactly v; the ladders only hold values of
// the table, so a ladder value is always found.
cell first_cell(const double (&table)[kRows][kCols], double v)
{
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kCols; c++)
            if (table[r][c] == v)
                return {r, c};
    return {0, 0};
}

// Modes 1 and 2: the size of the ladder nearest to v.
double snap_size(double v)
{
    int i = 0;
    while (i < kSizeSteps && !(v - size_ladder[i] > fmin(v / 10, size_ladder[i] / 10)))
        i++;
    if (i == 0)
        return size_ladder[0];
    if (i == kSizeSteps)
        return size_ladder[kSizeSteps - 1];
    double lower = size_ladder[i], upper = size_ladder[i - 1];
    double a = upper - v, b = v - lower;
    return a > b + fmin(a / 10, b / 10) ? lower : upper;
}

// Mode 3: the width of the ladder nearest to w.
double snap_width(double w)
{
    int i = 0;
    while (i < kWidthSteps && !(w > width_ladder[i] + 0.1))
        i++;
    if (i == 0)
        return width_ladder[0];
    if (i == kWidthSteps)
        return width_ladder[kWidthSteps - 1];
    double lower = width_ladder[i], upper = width_ladder[i - 1];
    return upper - w > (w - lower) + 0.1 ? lower : upper;
}

} // namespace

extern "C" {

// Checks (mode 0) or snaps (1 the x size, 2 the y size, 3 the width) one image-text
// size to the standard set.  Only a chosen combination touches the caller's values.
TUL_API int tul__str_img_text(double *xsize_p, double *ysize_p, double *width_p, int mode, int *row_p,
                              int *col_p, tul_byte *is_ok)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(xsize_p) && TUL_PTR_OK(ysize_p) && TUL_PTR_OK(width_p) &&
                                   TUL_PTR_OK(is_ok));
    *is_ok = 0;
    cell at = {0, 0};
    switch (mode) {
    case 0: {
        if (!size_near(*xsize_p, *ysize_p))
            return TUL_STR_OK;
        int i = 0;
        while (i < kSizeSteps && !size_near(size_ladder[i], *xsize_p))
            i++;
        if (i == kSizeSteps)
            return TUL_STR_OK;
        at = first_cell(size_table, size_ladder[i]);
        if (!width_near(*width_p, width_table[at.row][at.col]))
            return TUL_STR_OK;
        break;
    }
    case 1:
    case 2: {
        double chosen = snap_size(mode == 1 ? *xsize_p : *ysize_p);
        at = first_cell(size_table, chosen);
        if (size_near(chosen, twin_size) && width_near(*width_p, 1))
            at = {6, 1};
        break;
    }
    case 3: {
        double chosen = snap_width(*width_p);
        at = first_cell(width_table, chosen);
        bool twin = size_near(*xsize_p, twin_size) || size_near(*ysize_p, twin_size);
        if (twin && width_near(chosen, 3))
            at = {5, 0};
        else if (twin && width_near(chosen, 1))
            at = {6, 1};
        break;
    }
    default:
        TUL_FAIL(TUL_STR_BAD_ARG);
    }
    *is_ok = 1;
    *xsize_p = size_table[at.row][at.col];
    *ysize_p = size_table[at.row][at.col];
    *width_p = width_table[at.row][at.col];
    if (row_p != TUL_NULL)
        *row_p = at.row;
    if (col_p != TUL_NULL)
        *col_p = at.col + 1;
    return TUL_STR_OK;
}

} // extern "C"
