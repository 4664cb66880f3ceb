// Units of measure: codes, texts, kinds, systems, conversion between the imperial
// and metric counterparts, decimals to show, and the internal integer resolution.
//
// A code converts only toward a target of the other measuring system; the
// conversion table names, for each code, the one counterpart it becomes.  A target
// of a system-less kind (system 50) never converts, and neither does -1 ("no unit").
// Asking with no value converts the code alone: that is how the counterpart's
// text and digits are found.
#define TUL_SRC "code/tul/tul_kelto"
#include "tul_frame.h"
#include "tul_cfg.h"
#include "tul_kelto.h"

#include <math.h>

namespace {

struct unit_entry {
    int code;
    const char *text;
};

// Lookups by code take the first entry with the code, lookups by text the first
// entry with the text: "mu" reads as micron and "F" as Fahrenheit.
constexpr unit_entry unit_table[] = {
    {0, "\" "}, {0, "in"}, {0, "Inch"}, {0, "i"},
    {1, "mm"}, {1, "MM"}, {1, "m"},
    {5, "CM"},
    {2, "ml"}, {2, "Mil"},
    {4, "Mil/10"},
    {3, "mu"}, {3, "my"}, {3, "Micron"},
    {6, "Pixel"},
    {10, "in^2"}, {11, "mm^2"}, {12, "ml^2"}, {13, "mu^2"}, {14, "ft^2"}, {15, "cm^2"},
    {20, "oz"}, {21, "gr"}, {22, "lb"}, {23, "kg"}, {24, "cr"},
    {30, "oz/ft^2"}, {31, "mu"},
    {40, "F"}, {41, "C"}, {42, "K"},
    {50, "Ohm"}, {51, "nano_ohm"}, {52, "V"}, {53, "Amp"}, {54, "W"}, {55, "J"}, {56, "HZ"},
    {57, "F"}, {58, "H"},
    {70, "Sec"}, {71, "Min"}, {72, "Hour"},
    {75, "Deg"}, {76, "Rad"}, {77, "Grad"},
};
constexpr int unit_count = (int)(sizeof(unit_table) / sizeof(unit_table[0]));
static_assert(unit_count == 46, "the unit table has 46 entries");

constexpr double mm_per_inch = 25.4;
constexpr double grams_per_ounce = 28.3495231;
constexpr double pixels_per_inch = 10160000.0;   // one millimetre is 400,000
constexpr double default_cu_density = 1.35;      // mils of one ounce of copper per square foot

// The units' module values.
struct {
    double cu_density = -1;   // negative until read; kept once 0 or more
    int app_units = 0;        // the application unit: inch, never changed
} kelto_units_state;

const unit_entry *first_with_code(int code, int from)
{
    for (int i = from; i < unit_count; i++)
        if (unit_table[i].code == code)
            return &unit_table[i];
    return nullptr;
}

// Case-blind on ASCII letters only: the table's texts are ASCII, and a byte of a
// multibyte character must not fold into one of them.
bool same_text_nc(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

// Rounds to the nearest integer, halves away from zero.  Results past the 32-bit
// range are not meaningful; they wrap instead of being undefined.
int round_to_int(double x)
{
    return (int)(int64_t)llround(x);
}

} // namespace

extern "C" {

TUL_API int tul__kelto_get_unit_type(int units)
{
    switch (units) {
    case 0: case 1: case 2: case 3: case 6:
        return 1;
    case 10: case 11: case 12: case 13: case 14: case 15:
        return 2;
    case 20: case 21: case 22: case 23: case 24:
        return 3;
    case 30: case 31:
        return 4;
    case 40: case 41: case 42:
        return 5;
    case 50: case 51:
        return 6;
    case 52: case 53: case 54: case 55: case 56: case 57: case 58:
        return units - 45;   // volt 7 ... henry 13
    case 70: case 71: case 72:
        return 14;
    case 75: case 76: case 77:
        return 15;
    default:
        return 0;            // mil/10 and cm too: they have no kind of their own
    }
}

TUL_API const char *tul__kelto_get_units_str_in(int units, tul_byte inch_mark)
{
    // Without the inch mark the search skips the first entry, its only holder.
    const unit_entry *e = first_with_code(units, inch_mark ? 0 : 1);
    return e != nullptr ? e->text : "";
}

TUL_API const char *tul__kelto_get_units_str(int units)
{
    return tul__kelto_get_units_str_in(units, 1);
}

TUL_API const char *tul__kelto_get_Units_str(int units)
{
    const unit_entry *first = first_with_code(units, 0);
    if (first == nullptr)
        return "";
    for (const unit_entry *e = first; e < unit_table + unit_count; e++)
        if (e->code == units && e->text[0] >= 'A' && e->text[0] <= 'Z')
            return e->text;
    return first->text;
}

TUL_API int tul__kelto_get_str_units_def(const char *text, int def_units)
{
    if (text == nullptr)
        return def_units;
    for (const unit_entry &e : unit_table)
        if (same_text_nc(e.text, text))
            return e.code;
    return def_units;
}

TUL_API int tul__kelto_get_str_units(const char *text)
{
    return tul__kelto_get_str_units_def(text, 0);
}

TUL_API int tul__kelto_units2system(int units)
{
    if (units == -1 || units == 6)
        return -1;
    if (units >= 50)
        return 50;
    return units % 2;
}

TUL_API void tul__kelto_units_convert_d(double *value_p, int *units_p, int target)
{
    TUL_GUARD_VOID(TUL_PTR_OK(units_p));
    int units = *units_p;
    if (units == -1 || target == -1)
        return;
    int target_system = tul__kelto_units2system(target);
    if (target_system == tul__kelto_units2system(units) || target_system == 50)
        return;
    double x = value_p != nullptr ? *value_p : 0;
    int to;
    switch (units) {
    case 0: x = x * mm_per_inch; to = 1; break;
    case 1: x = x / mm_per_inch; to = 0; break;
    case 2: x = x * mm_per_inch; to = 3; break;
    case 3: x = x / mm_per_inch; to = 2; break;
    case 4: x = x / 10 * mm_per_inch; to = 3; break;
    case 5: x = x * 10 / mm_per_inch; to = 0; break;
    case 10: x = x * mm_per_inch * mm_per_inch; to = 11; break;
    case 11: x = x / mm_per_inch / mm_per_inch; to = 10; break;
    case 12: x = x * mm_per_inch * mm_per_inch; to = 13; break;
    case 13: x = x / mm_per_inch / mm_per_inch; to = 12; break;
    case 14: x = x * 144 * mm_per_inch * mm_per_inch / 100; to = 15; break;
    case 15: x = x * 100 / mm_per_inch / mm_per_inch / 144; to = 14; break;
    case 20: x = x * grams_per_ounce; to = 21; break;
    case 21: x = x / grams_per_ounce; to = 20; break;
    case 22: x = x * 16 * grams_per_ounce / 1000; to = 23; break;
    case 23: x = x * 1000 / grams_per_ounce * 0.0625; to = 22; break;
    case 24: x = x / 5 / grams_per_ounce; to = 20; break;
    case 30: x = x * tul__kelto_get_cu_density() * mm_per_inch; to = 31; break;
    case 31: x = x / tul__kelto_get_cu_density() / mm_per_inch; to = 30; break;
    case 40: x = (x - 32) * 0.5555555555555556; to = 41; break;
    case 41: x = x * 1.8 + 32; to = 40; break;
    // Kelvin counts as imperial, so it only meets metric targets, and it then
    // becomes Fahrenheit: the one counterpart the table gives it.
    case 42: x = (x - 273.15) * 1.8 + 32; to = 40; break;
    default:
        return;   // pixels, system-less and unknown codes stay as they are
    }
    *units_p = to;
    if (value_p != nullptr)
        *value_p = x;
}

TUL_API void tul__kelto_units_convert(float *value_p, int *units_p, int target)
{
    TUL_GUARD_VOID(TUL_PTR_OK(units_p));
    double x = value_p != nullptr ? (double)*value_p : 0;
    double before = x;
    tul__kelto_units_convert_d(value_p != nullptr ? &x : nullptr, units_p, target);
    if (value_p != nullptr && x != before)
        *value_p = (float)x;
}

TUL_API void tul__kelto_units_convert_2(float *value_p, int units, int target)
{
    TUL_GUARD_VOID(TUL_PTR_OK(value_p));
    tul__kelto_units_convert(value_p, &units, target);
}

TUL_API void tul__kelto_units_convert_f(float *value_p, int units_a, int units_b)
{
    TUL_GUARD_VOID(TUL_PTR_OK(value_p));
    // The value is in A's counterpart within B's system: find that code, then
    // convert from it back into A.
    int counterpart = units_a;
    tul__kelto_units_convert_d(nullptr, &counterpart, units_b);
    tul__kelto_units_convert(value_p, &counterpart, units_a);
}

TUL_API const char *tul__kelto_cur_units_str(int units, int target)
{
    tul__kelto_units_convert_d(nullptr, &units, target);
    return tul__kelto_get_units_str(units);
}

TUL_API int tul__kelto_get_num_digits(int units, int target)
{
    tul__kelto_units_convert_d(nullptr, &units, target);
    switch (units) {
    case 2: case 21: case 30: case 31:
        return 5;
    case 3: case 10: case 40: case 41: case 42: case 50: case 51:
        return 4;
    case 11:
        return 3;
    case 12: case 24:
        return 2;
    case 13:
        return 1;
    default:
        return 6;
    }
}

TUL_API int tul__kelto_units_convert_to_pixels(double value, int units)
{
    double inches;
    switch (units) {
    case 0: inches = value; break;
    case 1: inches = value / mm_per_inch; break;
    case 2: inches = value / 1000; break;
    case 3: inches = value / 1000 / mm_per_inch; break;
    case 4: inches = value / 10000; break;
    case 5: inches = value * 10 / mm_per_inch; break;
    default:
        return round_to_int(value);   // already in internal units
    }
    return round_to_int(inches * pixels_per_inch);
}

TUL_API int tul__kelto_get_app_units(void) { return kelto_units_state.app_units; }

TUL_API double tul__kelto_get_cu_density(void)
{
    if (kelto_units_state.cu_density >= 0)
        return kelto_units_state.cu_density;
    // Only a floating value is read: one of another type would not fit the double.
    uint32_t type = 0;
    tul_byte found = 0;
    if (tul__cfg_exists("copper_weight", nullptr, &type) && type == TUL_CFG_DOUBLE) {
        double value = -1;
        if (tul__cfg_get("copper_weight", &value, &found) != 0) {
            TUL_TRACE();
            return default_cu_density;   // not kept: a later call asks again
        }
        if (found)
            kelto_units_state.cu_density = value;
    }
    if (!found)
        kelto_units_state.cu_density = default_cu_density;
    return kelto_units_state.cu_density;
}

} // extern "C"
