// Units of measure and entity names: the unit table's lookups, conversion between the
// measuring systems and into internal units, and the legal-name check and repair.
#include "tul_cfg.h"
#include "tul_kelto.h"
#include "tul_log.h"
#include "tul_str.h"
#include "tul_test_locale.h"
#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using tul_test::internal_entry;
using tul_test::LogRecord;

namespace {

// Second argument of each internal_entry below, next to the text of the failed condition; the log
// tests compare whole entries, so this string has to match what the library writes.
constexpr const char *kSrc = "code/tul/tul_kelto";

// Near within a relative 1e-12: the conversions are a few products of exact constants.
void expect_close(double got, double want)
{
    // The tolerance is relative only above a magnitude of 1: for 645.16 it is about 6.5e-10, while
    // for 0 or 0.007 it stays at an absolute 1e-12, so an expected zero can still be compared.
    EXPECT_NEAR(got, want, 1e-12 * (std::fabs(want) > 1 ? std::fabs(want) : 1.0));
}

// Registers one parameter with the default given as text. The ASSERT inside ends only this helper:
// if registration fails, the calling test is marked failed but runs on with the parameter
// unregistered.
void register_param(uint32_t type, const char *name, const char *def_val)
{
    tul_cfg_prm prm{};
    prm.type = type;
    prm.name = name;
    prm.def_val = def_val;
    prm.lo = 0;
    prm.hi = 100;
    prm.loc_mask = TUL_CFG_USER;
    ASSERT_EQ(tul__cfg_add_prms(&prm, 1), 0);
}

} // namespace

// ---- unit table -------------------------------------------------------------------

TEST(KeltoUnits, TextsKindsAndSystemsByCode)
{
    // The two short texts differ for the inch alone, whose mark is a quote plus a blank. Codes 7,
    // 100 and -1 have no text and kind 0 but still get a system, so an empty text does not imply a
    // missing system. In these cases codes from 50 up give 50, and lower ones follow parity (even
    // 0, odd 1), except 6 and -1, which give -1.
    struct Case {
        int code;
        const char *str, *str_no_mark, *cap;
        int kind, system;
    } cases[] = {
        {0, "\" ", "in", "Inch", 1, 0},
        {1, "mm", "mm", "MM", 1, 1},
        {2, "ml", "ml", "Mil", 1, 0},
        {3, "mu", "mu", "Micron", 1, 1},
        {4, "Mil/10", "Mil/10", "Mil/10", 0, 0},
        {5, "CM", "CM", "CM", 0, 1},
        {6, "Pixel", "Pixel", "Pixel", 1, -1},
        {10, "in^2", "in^2", "in^2", 2, 0},
        {15, "cm^2", "cm^2", "cm^2", 2, 1},
        {24, "cr", "cr", "cr", 3, 0},
        {31, "mu", "mu", "mu", 4, 1},  // the copper micron: no capitalised text
        {40, "F", "F", "F", 5, 0},
        {42, "K", "K", "K", 5, 0},
        {51, "nano_ohm", "nano_ohm", "nano_ohm", 6, 50},
        {52, "V", "V", "V", 7, 50},
        {57, "F", "F", "F", 12, 50},
        {58, "H", "H", "H", 13, 50},
        {72, "Hour", "Hour", "Hour", 14, 50},
        {77, "Grad", "Grad", "Grad", 15, 50},
        {7, "", "", "", 0, 1},
        {100, "", "", "", 0, 50},
        {-1, "", "", "", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(tul__kelto_get_units_str(c.code), c.str);
        EXPECT_STREQ(tul__kelto_get_units_str_in(c.code, 1), c.str);
        // Flag 0 asks for the text without the inch mark, "in"; flag 1 has to agree with the plain
        // getter.
        EXPECT_STREQ(tul__kelto_get_units_str_in(c.code, 0), c.str_no_mark);
        EXPECT_STREQ(tul__kelto_get_Units_str(c.code), c.cap);
        EXPECT_EQ(tul__kelto_get_unit_type(c.code), c.kind);
        EXPECT_EQ(tul__kelto_units2system(c.code), c.system);
    }
    EXPECT_EQ(tul__kelto_get_app_units(), 0);
}

TEST(KeltoUnits, CodesByTextFirstEntryWinsWithoutRegardToCase)
{
    // The default comes back only when nothing matches. A result of 0 is therefore ambiguous when
    // the default is 0: "xyz" with default 0 gives the same 0 as a real hit on "INCH", which is
    // why the inch rows use 9. Matching ignores case but not blanks: "mm " with its trailing blank
    // falls back to 9.
    struct Case {
        const char *text;
        int def, code;
    } cases[] = {
        {"MU", 0, 3},          // micron, before the copper micron
        {"F", 0, 40},          // Fahrenheit, before farad
        {"f", 0, 40},
        {"xyz", 0, 0},
        {"xyz", 23, 23},
        {nullptr, 5, 5},
        {"", 7, 7},
        {"INCH", 9, 0},
        {"\" ", 9, 0},
        {"\"", 9, 9},          // the inch mark holds its blank
        {"mm ", 9, 9},
        {"M", 9, 1},
        {"mil/10", 9, 4},
        {"NANO_OHM", 9, 51},
        {"hz", 9, 56},
        {"oz/FT^2", 9, 30},
        {"kg", 9, 23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(tul__kelto_get_str_units_def(c.text, c.def), c.code);
        // The form without a default has to behave like a default of 0, so it can be compared only
        // on those rows.
        if (c.def == 0)
            EXPECT_EQ(tul__kelto_get_str_units(c.text), c.code);
    }
}

// ---- conversion -------------------------------------------------------------------

TEST(KeltoUnits, ConvertsTowardTheOtherSystemOnly)
{
    // The target supplies only its measuring system, never the resulting unit: inch toward micron
    // (3) lands on mm (1). Units without a direct partner go to a fixed one: 10 mil/10 are 1 mil,
    // so 25.4 micron, and one carat is 0.2 g, so about 0.00705 ounce. Kelvin moves to Fahrenheit
    // only for a metric target: 300 K is 26.85 C, times 1.8 plus 32 gives 80.33.
    struct Case {
        double value;
        int code, target;
        double want;
        int want_code;
    } cases[] = {
        {1.0, 0, 3, 25.4, 1},           // any metric target: the inch's counterpart is mm
        {1.0, 0, 2, 1.0, 0},            // same system
        {1.0, 0, 50, 1.0, 0},           // a target without a system
        {1.0, 0, -1, 1.0, 0},
        {1.0, -1, 1, 1.0, -1},
        {1.0, 0, 6, 25.4, 1},           // pixels count as a system of their own
        {2.0, 6, 1, 2.0, 6},            // and have no counterpart
        {5.0, 50, 1, 5.0, 50},          // system-less codes stay
        {5.0, 8, 1, 5.0, 8},            // unknown imperial-looking code
        {25.4, 1, 0, 1.0, 0},
        {2.0, 2, 1, 50.8, 3},
        {50.8, 3, 0, 2.0, 2},
        {10.0, 4, 1, 25.4, 3},          // mil/10 to micron
        {2.54, 5, 0, 1.0, 0},           // cm to inch
        {1.0, 10, 1, 645.16, 11},
        {645.16, 11, 0, 1.0, 10},
        {1.0, 12, 1, 645.16, 13},
        {1.0, 14, 1, 929.0304, 15},
        {929.0304, 15, 0, 1.0, 14},
        {1.0, 20, 1, 28.3495231, 21},
        {1.0, 22, 23, 16 * 28.3495231 / 1000, 23},
        {0.45359237, 23, 22, 0.45359237 * 1000 / 28.3495231 / 16, 22},
        {1.0, 24, 1, 1 / 5.0 / 28.3495231, 20},   // carat becomes ounce
        {1.0, 30, 1, 1.35 * 25.4, 31},            // copper density unregistered: 1.35
        {34.29, 31, 0, 1.0, 30},
        {100.0, 40, 41, (100.0 - 32) * 0.5555555555555556, 41},
        {-40.0, 40, 41, -40.0, 41},
        {37.0, 41, 40, 98.6, 40},
        {300.0, 42, 1, (300.0 - 273.15) * 1.8 + 32, 40},
        {300.0, 42, 0, 300.0, 42},      // Kelvin is imperial: not toward Fahrenheit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " -> " + std::to_string(c.target));
        double v = c.value;
        int code = c.code;
        // Value and code are both rewritten in place, so they stay a matching pair; fresh copies
        // are needed for each row.
        tul__kelto_units_convert_d(&v, &code, c.target);
        expect_close(v, c.want);
        EXPECT_EQ(code, c.want_code);
        // Without a value only the code moves.
        code = c.code;
        tul__kelto_units_convert_d(nullptr, &code, c.target);
        EXPECT_EQ(code, c.want_code);
    }
    // The table's ounce is rounded, so a pound comes out as 16 * 28.3495231 / 1000 = 0.4535923696,
    // about 4e-10 below the exact 0.45359237. That is too far for expect_close, hence the wider
    // 1e-9.
    double lb = 1;
    int code = 22;
    tul__kelto_units_convert_d(&lb, &code, 1);
    EXPECT_NEAR(lb, 0.45359237, 1e-9);
}

TEST(KeltoUnits, RoundTripsComeBack)
{
    // Only pairs that are each other's counterpart can return. Mil/10, cm, carat and Kelvin are
    // left out because the way back ends elsewhere: 4 goes to 3, and 3 goes back to 2.
    const int pairs[][2] = {{0, 1}, {2, 3}, {10, 11}, {12, 13}, {14, 15}, {20, 21}, {22, 23}, {30, 31}, {40, 41}};
    // Zero and the negative value matter for the temperature pair, which adds an offset as well as
    // a factor; 1e-6 shows how much of a tiny value survives adding and removing 32.
    const double values[] = {0.0, 1.0, -3.75, 12345.678, 1e-6};
    for (const auto &p : pairs)
        for (int from = 0; from < 2; from++)
            for (double value : values) {
                int a = p[from], b = p[1 - from];
                SCOPED_TRACE(std::to_string(a) + " <-> " + std::to_string(b) + " at " + std::to_string(value));
                double v = value;
                int code = a;
                tul__kelto_units_convert_d(&v, &code, b);
                EXPECT_EQ(code, b);
                tul__kelto_units_convert_d(&v, &code, a);
                EXPECT_EQ(code, a);
                // Looser than expect_close because two conversions add up their rounding, and the
                // temperature offset cancels leading digits of small values.
                EXPECT_NEAR(v, value, 1e-9 * (std::fabs(value) > 1 ? std::fabs(value) : 1.0));
            }
}

TEST(KeltoUnits, FloatFormsAndCounterparts)
{
    float f = 1.0f;
    int code = 0;
    tul__kelto_units_convert(&f, &code, 1);
    EXPECT_FLOAT_EQ(f, 25.4f);
    EXPECT_EQ(code, 1);
    code = 2;
    tul__kelto_units_convert(nullptr, &code, 1);
    EXPECT_EQ(code, 3);

    f = 2.0f;
    // This form takes the codes by value, so the caller is not told whether a conversion took
    // place: with target 3 the 2 mil become 50.8 micron, with target 0 they stay 2.
    tul__kelto_units_convert_2(&f, 2, 3);
    EXPECT_FLOAT_EQ(f, 50.8f);
    f = 2.0f;
    tul__kelto_units_convert_2(&f, 2, 0);
    EXPECT_EQ(f, 2.0f);

    // A value in the mm counterpart of inch comes back as inches; mil's metric
    // counterpart is micron.
    f = 25.4f;
    // Runs the opposite way to the _2 form: the second argument is the unit wanted back, and the
    // value is taken to be in that unit's counterpart in the target's system.
    tul__kelto_units_convert_f(&f, 0, 3);
    EXPECT_FLOAT_EQ(f, 1.0f);
    f = 50.8f;
    tul__kelto_units_convert_f(&f, 2, 1);
    EXPECT_FLOAT_EQ(f, 2.0f);
    f = 7.0f;
    tul__kelto_units_convert_f(&f, 2, 0);   // same system: no counterpart, no change
    EXPECT_EQ(f, 7.0f);

    // Text and digit count both describe the unit a conversion toward the target would end in, not
    // the one passed in. Mil toward metric gives "mu" with 4 digits and micron toward imperial
    // gives "ml" with 5. Code 99 is unknown and gets an empty text with 6 digits.
    struct Case {
        int code, target;
        const char *text;
        int digits;
    } cases[] = {
        {0, 3, "mm", 6},   {0, 0, "\" ", 6},    {2, 1, "mu", 4},   {3, 0, "ml", 5},
        {40, 41, "C", 4},  {42, 1, "F", 4},     {11, 0, "in^2", 4}, {10, 1, "mm^2", 3},
        {12, 1, "mu^2", 1}, {13, 0, "ml^2", 2}, {24, 0, "cr", 2},  {20, 1, "gr", 5},
        {30, 1, "mu", 5},  {50, 0, "Ohm", 4},   {99, 1, "", 6},    {23, 0, "lb", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " -> " + std::to_string(c.target));
        EXPECT_STREQ(tul__kelto_cur_units_str(c.code, c.target), c.text);
        EXPECT_EQ(tul__kelto_get_num_digits(c.code, c.target), c.digits);
    }
}

// The check refuses every address up to and including 1000, so the pointer made from 1000 probes
// the limit and must not be read through. The first call passes two nulls but logs only units_p:
// there a null value is allowed and a null code is not. The last two calls have no code pointer,
// so value_p is the one reported.
TEST(KeltoUnits, NullAddressesAreRefused)
{
    LogRecord log;
    float f = 1.0f;
    tul__kelto_units_convert_d(nullptr, nullptr, 1);
    tul__kelto_units_convert(&f, (int *)1000, 1);
    tul__kelto_units_convert_2(nullptr, 0, 1);
    tul__kelto_units_convert_f(nullptr, 0, 1);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(log.entries_from(3), (std::vector<std::string>{
        internal_entry("((ullong)(units_p) > 1000)", kSrc), internal_entry("((ullong)(units_p) > 1000)", kSrc),
        internal_entry("((ullong)(value_p) > 1000)", kSrc), internal_entry("((ullong)(value_p) > 1000)", kSrc)}));
}

TEST(KeltoUnits, InternalResolutionRoundsHalvesAwayFromZero)
{
    // One mm is 400000 internal units, which gives 25.4 * 400000 = 10160000 for an inch and 10160
    // for a mil, so 2.5 mil are 25400. Pixels and unknown codes have factor 1 and are only
    // rounded: 2.5 becomes 3 and -2.5 becomes -3. The last three rows land at 0.05, 0.5 and 0.4
    // units, just around the rounding limit.
    struct Case {
        double value;
        int code, want;
    } cases[] = {
        {1.0, 0, 10160000},  {1.0, 1, 400000},  {2.5, 2, 25400},   {1.0, 3, 400},
        {1.0, 4, 1016},      {1.0, 5, 4000000}, {-1.0, 1, -400000}, {-0.5, 6, -1},
        {0.5, 6, 1},         {2.5, 99, 3},      {-2.5, 7, -3},     {0.49, 6, 0},
        {0.05 / 400000, 1, 0}, {0.5 / 10160000, 0, 1}, {1e-3, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.code));
        EXPECT_EQ(tul__kelto_units_convert_to_pixels(c.value, c.code), c.want);
    }
}

// Needs a state in which no density has been read and kept yet; otherwise the registered 1.4 would
// not show.
TEST(KeltoUnits, CopperDensityFromTheParameterKeptOnceRead)
{
    register_param(TUL_CFG_DOUBLE, "copper_weight", "1.4");
    EXPECT_DOUBLE_EQ(tul__kelto_get_cu_density(), 1.4);
    double v = 1.0;
    int code = 30;
    tul__kelto_units_convert_d(&v, &code, 1);
    expect_close(v, 1.4 * 25.4);
    // Kept for the process: a later change is not seen.
    ASSERT_EQ(tul__cfg_set("copper_weight", "2", TUL_CFG_USER), 0);
    EXPECT_DOUBLE_EQ(tul__kelto_get_cu_density(), 1.4);
}

// The parameter exists but is registered as an integer, so its 2 is passed over and the built-in
// 1.35 is used, as if it were not registered. Like the test above, it needs a state with no
// density kept.
TEST(KeltoUnits, CopperDensityOfAnotherTypeIsNotRead)
{
    register_param(TUL_CFG_INT, "copper_weight", "2");
    EXPECT_DOUBLE_EQ(tul__kelto_get_cu_density(), 1.35);
}

// ---- entity names -----------------------------------------------------------------

TEST(KeltoNames, LegalAndIllegalNames)
{
    std::string max(64, 'a'), over(65, 'a');
    // A legal name has 1 to 64 characters from lower-case letters, digits and "_", "+", "-", ".".
    // The ends are stricter and differ: "-" is refused in front but allowed last, while "." is
    // refused at both.
    struct Case {
        std::string name;
        int want;
    } cases[] = {
        {"a", 0}, {"job_1.2+x-y", 0}, {"_x", 0}, {"+x", 0}, {"x-", 0}, {"a.b", 0}, {max, 0},
        {"", TUL_KELTO_BAD_NAME},    {over, TUL_KELTO_BAD_NAME},  {".a", TUL_KELTO_BAD_NAME},
        {"-a", TUL_KELTO_BAD_NAME},  {"a.", TUL_KELTO_BAD_NAME},  {"A", TUL_KELTO_BAD_NAME},
        {"a b", TUL_KELTO_BAD_NAME}, {"a/b", TUL_KELTO_BAD_NAME}, {"a\xc8", TUL_KELTO_BAD_NAME},
        {".", TUL_KELTO_BAD_NAME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tul__kelto_val_name(c.name.c_str()), c.want);
    }
    LogRecord log;
    // A refused pointer gives TUL_KELTO_FAIL and a log entry, unlike an illegal name, which gives
    // TUL_KELTO_BAD_NAME. Address 1000 is still within the refused range.
    EXPECT_EQ(tul__kelto_val_name(nullptr), TUL_KELTO_FAIL);
    EXPECT_EQ(tul__kelto_make_name_valid(nullptr, 0), TUL_KELTO_FAIL);
    EXPECT_EQ(tul__kelto_get_correct_name((char *)1000), TUL_KELTO_FAIL);
    EXPECT_EQ(log.entries_from(3), (std::vector<std::string>(3, internal_entry("((ullong)(name) > 1000)", kSrc))));
}

TEST(KeltoNames, RepairInEnglishMode)
{
    std::string over(65, 'A'), over_lc(65, 'a');
    // With replacement 0 the substitute depends on the offending byte. The rows fit its magnitude
    // modulo 40 as a position in a row of legal characters, with "a" at 0 and "6" at 32: 0x82 as a
    // signed char is -126, so position 6, "g"; 0x60 is 96, so 16, "q". If the substitute is not
    // allowed at that end of the name, "_" takes its place. A name that is too long is not cut
    // here.
    struct Case {
        std::string name;
        char replacement;
        std::string want;
        int status;
    } cases[] = {
        {"My Job", 0, "my6job", 0},        // a blank is 32: position 32 is "6"
        {".abc.", 0, "_abc_", 0},
        {"-abc", '-', "_abc", 0},          // the replacement is refused in front
        {"abc.", '-', "abc-", 0},          // but not at the end
        {".abc", '.', "_abc", 0},
        {"a*b c", '-', "a-b-c", 0},
        {"a\xc8z", 0, "aqz", 0},           // 0xC8 is -56: position 16
        {"%ab", 0, "_ab", 0},              // "%" is 37, "-": refused in front
        {"x'", 0, "x_", 0},                // "'" is 39, ".": refused at the end
        {"AB.CD", 0, "ab.cd", 0},
        {"already_ok", 0, "already_ok", 0},
        {"a b", '*', "a*b", TUL_KELTO_BAD_NAME},   // an illegal replacement stays illegal
        {over, 0, over_lc, TUL_KELTO_BAD_NAME},    // lower-cased, otherwise as it was
        {"", 0, "", TUL_KELTO_BAD_NAME},
        {"\x82\x60", 0, "gq", 0},          // no multibyte encoding: the bytes one by one
    };
    LogRecord log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[128];
        // The repair edits its argument in place, so each row needs a writable copy; 128 bytes
        // hold the longest, 65 characters and the terminator.
        snprintf(buf, sizeof buf, "%s", c.name.c_str());
        EXPECT_EQ(tul__kelto_make_name_valid(buf, c.replacement), c.status);
        EXPECT_EQ(std::string(buf), c.want);
        // Ties the two functions together: a repair that reports success must leave a name the
        // check accepts.
        if (c.status == 0)
            EXPECT_EQ(tul__kelto_val_name(buf), 0);
    }
    EXPECT_EQ(log.entries_from(3), std::vector<std::string>{});
}

TEST(KeltoNames, RepairFoldsFullwidthFormsUnderShiftJis)
{
    // Folding depends on the multibyte encoding: the bytes 0x82 0x60 become "gq" in the
    // English-mode test, but under Shift-JIS they are one fullwidth A and become "a".
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    std::string fw_a_70;
    for (int i = 0; i < 70; i++)
        fw_a_70 += "\x82\x60";
    // Folding comes before the length check and the lower-casing. A two-byte character that does
    // not fold is replaced byte by byte, so it leaves two characters: "fz" with replacement 0,
    // "__" with "_". The literal "\x81\x44" "a" has to stay split, because "a" is a hex digit and
    // would be read as part of the escape.
    struct Case {
        std::string name;
        char replacement;
        std::string want;
        int status;
    } cases[] = {
        // A B c 1 + - _ .
        {"\x82\x60\x82\x61\x82\x83\x82\x50\x81\x7b\x81\x7c\x81\x51\x81\x44" "z", 0, "abc1+-_.z", 0},
        {"\x82\x79\x82\x9a\x82\x58", 0, "zz9", 0},
        {"\x81\x44" "a", 0, "_a", 0},           // a fullwidth dot in front is still refused
        // 70 fullwidth letters fold to 70 bytes and are cut to 64: legal where the
        // 140 bytes were too long.
        {fw_a_70, 0, std::string(64, 'a'), 0},
        // Other two-byte characters are not folded; lower case skips their trail bytes.
        {"AB" SJ_KATA_A, 0, "abfz", 0},
        {SJ_A "\x82\x60", '_', "__a", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[256];
        snprintf(buf, sizeof buf, "%s", c.name.c_str());
        EXPECT_EQ(tul__kelto_make_name_valid(buf, c.replacement), c.status);
        EXPECT_EQ(std::string(buf), c.want);
    }
}

TEST(KeltoNames, CorrectNameRepairsOnlyWhenTheParameterSaysSo)
{
    // Names are arrays rather than pointers to literals because a successful correction writes
    // into them.
    char legal[] = "ok";
    EXPECT_EQ(tul__kelto_get_correct_name(legal), 0);
    char bad[] = "My Job";
    EXPECT_EQ(tul__kelto_get_correct_name(bad), TUL_KELTO_BAD_NAME);   // not registered
    EXPECT_STREQ(bad, "My Job");

    register_param(TUL_CFG_BOOL, "ent_name_correct", "no");
    EXPECT_EQ(tul__kelto_get_correct_name(bad), TUL_KELTO_BAD_NAME);
    EXPECT_STREQ(bad, "My Job");
    // Unlike the copper density, this setting is not frozen at its first reading: the same name
    // refused under "no" is repaired by the next call after the change.
    ASSERT_EQ(tul__cfg_set("ent_name_correct", "yes", TUL_CFG_USER), 0);
    EXPECT_EQ(tul__kelto_get_correct_name(bad), 0);
    // The blank becomes "_" here, whereas tul__kelto_make_name_valid with replacement 0 turns the
    // same name into "my6job".
    EXPECT_STREQ(bad, "my_job");
    char too_long[80];
    snprintf(too_long, sizeof too_long, "%s", std::string(65, 'x').c_str());
    // Even with correction switched on, 65 plain characters stay refused, since the repair does
    // not shorten them.
    EXPECT_EQ(tul__kelto_get_correct_name(too_long), TUL_KELTO_BAD_NAME);
}

TEST(KeltoNames, CorrectNameIgnoresAParameterOfAnotherType)
{
    // An integer 1 does not count as "yes": only a parameter registered as a boolean can switch
    // the repair on.
    register_param(TUL_CFG_INT, "ent_name_correct", "1");
    char bad[] = "My Job";
    EXPECT_EQ(tul__kelto_get_correct_name(bad), TUL_KELTO_BAD_NAME);
    EXPECT_STREQ(bad, "My Job");
}

TEST(KeltoNames, LegalizeFreeTextAndNetNames)
{
    // Both functions turn blanks, control characters and bytes from 0x80 up into "_" and leave
    // 0x7f alone. They differ in two characters: the name form drops double quotes and keeps ";",
    // the net form keeps quotes and turns ";" into ":". A name made of quotes alone therefore ends
    // up empty, still with status 0.
    struct Case {
        std::string text, name, net;
    } cases[] = {
        {"a \"b\"", "a_b", "a_\"b\""},
        {"a b;c", "a_b;c", "a_b:c"},
        {"\"\"", "", "\"\""},
        {"t\tn\nr\r\x01\x7f", "t_n_r__\x7f", "t_n_r__\x7f"},
        {"x\x80y\xff", "x_y_", "x_y_"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string a = c.text, b = c.text;
        EXPECT_EQ(tul__kelto_legalize_name(a.data()), 0);
        // Dropping quotes shortens the C text but not the std::string around it, so the result is
        // read up to its terminator. The net form replaces one for one, which is why b can be
        // compared whole.
        EXPECT_EQ(std::string(a.c_str()), c.name);
        EXPECT_EQ(tul__kelto_legalize_net_name(b.data()), 0);
        EXPECT_EQ(b, c.net);
    }
    LogRecord log;
    // Null counts as nothing to do here: status 0 and no log entry at any level, in contrast to
    // the check and repair functions above.
    EXPECT_EQ(tul__kelto_legalize_name(nullptr), 0);
    EXPECT_EQ(tul__kelto_legalize_net_name(nullptr), 0);
    EXPECT_EQ(log.entries(), std::vector<std::string>{});
}
