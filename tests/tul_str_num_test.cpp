// Numbers, dates and times in text: the checks, the readers with their rests,
// the writers with their rounding and trimming, and the date layouts.
#include "tul_err.h"
#include "tul_log.h"
#include "tul_str.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

using tul_test::LogFile;
using tul_test::reports;

namespace {

// The rest pointer as a text: "(null)" for null.
std::string rest_text(const char *rest) { return rest != nullptr ? rest : "(null)"; }

// Local midnight of a date, computed the way the reader must compute it.
int64_t midnight(int y, int m, int d)
{
    // Zeroing the structure leaves the hour, minute and second at 0, so the result is midnight,
    // and gives every field not set below a defined value for mktime.
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    // struct tm counts years from 1900 and months from 0, so 5 March 2024 becomes tm_year 124,
    // tm_mon 2, tm_mday 5.
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = 0;
    // mktime reads the fields as local time in the current TZ, so the date tests call
    // fixed_clock_locale first. With tm_isdst at 0 the fields are taken as standard time.
    return (int64_t)mktime(&tm);
}

// Pins the process to UTC and the C locale so that midnights and month names come out the same on
// any machine. The settings are process-wide and nothing here restores them.
void fixed_clock_locale()
{
    setenv("TZ", "UTC", 1);
    // A changed TZ takes effect in the C library's time zone data once tzset has read it.
    tzset();
    setenv("LC_TIME", "C", 1);
    std::setlocale(LC_ALL, "C");
}

} // namespace

// The check is a plain yes or no over the whole text. A sign may lead but not trail, at least one
// digit is needed, and a point must have digits after it. A point passes where allow_point is 1;
// with 0 or 2, "1.5" is refused.
TEST(StrNum, CheckNum)
{
    struct Case {
        const char *text;
        int allow_point, expect;
    } cases[] = {
        {"5", 1, 1},   {"12", 1, 1},  {"1.5", 1, 1}, {".55", 1, 1}, {"-5", 1, 1},
        {"-1.5", 1, 1}, {"+12", 0, 1}, {".", 1, 0},   {"-", 1, 0},   {"5.", 1, 0},
        {".5", 1, 0},  {"-.5", 1, 0}, {"5-", 1, 0},  {"", 1, 0},    {"1.5", 0, 0},
        {"1.5", 2, 0}, {"1..5", 1, 0}, {"1 2", 1, 0}, {"1e5", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tul__str_check_num(c.text, c.allow_point), c.expect);
    }
}

// Both readers return 0 even for text that is no integer: the verdict is in the flag, not in the
// status. "12a" gives status 0, flag 0 and an untouched value.
TEST(StrNum, WholeTextIntegers)
{
    struct Case {
        const char *text;
        int value;
        tul_byte is_int;
    } cases[] = {
        {"42", 42, 1},
        {"-17", -17, 1},
        {"1-2", 1, 1},                 // a minus anywhere passes; the conversion stops there
        {" 12", 99, 0},                // blanks are not allowed
        {"", 99, 0},
        {"12a", 99, 0},
        {"99999999999", INT_MAX, 1},   // clamped, not overflowed
        {"-99999999999", INT_MIN, 1},
        {"-2147483648", INT_MIN, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is the value expected for refused text, which shows that the reader leaves the
        // caller's variable alone. The flag starts at 7, neither of its two answers, so a reader
        // that did not set it would show up.
        int v = 99;
        tul_byte flag = 7;
        EXPECT_EQ(tul__str_get_int(c.text, &v, &flag), 0);
        EXPECT_EQ(flag, c.is_int);
        EXPECT_EQ(v, c.value);
        int32_t l = 99;
        EXPECT_EQ(tul__str_get_long(c.text, &l, &flag), 0);
        EXPECT_EQ(flag, c.is_int);
        EXPECT_EQ(l, c.value);
    }
}

// Each call breaks one precondition: no flag pointer, no text, no room for output. The status
// differs by reader (1 for the integer one, 3 for the other two), and each refusal also leaves a
// report.
TEST(StrNum, ReadersGuardTheirArguments)
{
    LogFile log;
    int v;
    tul_byte flag;
    EXPECT_EQ(tul__str_get_int("1", &v, nullptr), 1);
    double d;
    EXPECT_EQ(tul__str_get_double(nullptr, &d, nullptr), 3);
    char out[4];
    EXPECT_EQ(tul__str_get_string("a", out, 0, nullptr), 3);
    // The reports are compared as one string, in the order of the calls above. Each holds the text
    // of the failed condition, so rewording a condition in the string module changes this
    // expectation.
    EXPECT_EQ(reports(log),
              "(((ullong)(str) > 1000) && ((ullong)(i_p) > 1000) && ((ullong)(is_int_p) > 1000)) at code/tul/tul_str N\n"
              "(((ullong)(str) > 1000) && ((ullong)(value_p) > 1000)) at code/tul/tul_str N\n"
              "(str != ((void *)0) && ostr != ((void *)0) && ostr_len > 0) at code/tul/tul_str N\n");
    (void)flag;
}

// On status 3 neither the value nor the rest is written, hence the "unset" and 99 rows. On success
// the rest points at the first unread character, or is null when the text is used up. A second
// point fails the whole read, while a second sign just ends the number: "+3-4" gives 3 and leaves
// "-4".
TEST(StrNum, PlainDecimalReader)
{
    struct Case {
        const char *text;
        int status;
        double value;
        const char *rest;
    } cases[] = {
        {"  -12.50xyz", 0, -12.5, "xyz"},
        {"1.2.3", 3, 99, "unset"},
        {"12 34", 0, 12, " 34"},
        {"abc", 3, 99, "unset"},
        {"7", 0, 7, "(null)"},
        {"-", 0, 0, "(null)"},        // a lone sign reads as 0
        {".", 0, 0, "(null)"},
        {"+3-4", 0, 3, "-4"},
        {"   ", 3, 99, "unset"},
        {"1e5", 0, 1, "e5"},          // no exponent
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double v = 99;
        const char *rest = "unset";
        EXPECT_EQ(tul__str_get_double(c.text, &v, &rest), c.status);
        EXPECT_DOUBLE_EQ(v, c.value);
        EXPECT_EQ(rest_text(rest), c.rest);
    }
}

// Unlike the plain reader this one takes an exponent, and on failure it sets the rest to the start
// of the caller's text instead of leaving it. An exponent without digits is not consumed: "1e+"
// reads as 1 with "e+" left over.
TEST(StrNum, FloatingReader)
{
    struct Case {
        // A std::string because two rows build their text at run time. The rest points into this
        // string, so the row has to stay alive and unchanged while it is checked.
        std::string text;
        int status;
        double value;
        const char *rest;   // "=" for the caller's text itself
    } cases[] = {
        {" 1.5e3 next", 0, 1500, " next"},
        {"2e", 0, 2, "e"},
        {"12+5", 0, 12, "+5"},
        {"-.25", 0, -0.25, "(null)"},
        {"+4E-2x", 0, 0.04, "x"},
        {"1e+", 0, 1, "e+"},
        {"abc", 3, 99, "="},
        {" .e5", 3, 99, "="},
        {"0x10", 0, 0, "x10"},        // no hexadecimal
        {"1e999", 0, HUGE_VAL, "(null)"},
        // Out of range only in digits past the first few dozen: read whole.
        {"1" + std::string(400, '0') + " x", 0, HUGE_VAL, " x"},
        {"0." + std::string(60, '0') + "1e-300", 0, 0, "(null)"},
    };
    for (const Case &c : cases) {
        // Cut to 40 characters so that the rows with hundreds of zeros do not flood a failure
        // message.
        SCOPED_TRACE(c.text.substr(0, 40));
        double v = 99;
        const char *rest = "unset";
        EXPECT_EQ(tul__str_get_double_adv(c.text.c_str(), &v, &rest), c.status);
        EXPECT_DOUBLE_EQ(v, c.value);
        // For "=" the two pointers are compared as addresses, not as text: the rest must be the
        // very start of the caller's string, leading blanks included. The other rows compare
        // contents.
        if (std::string(c.rest) == "=")
            EXPECT_EQ(rest, c.text.c_str());
        else
            EXPECT_EQ(rest_text(rest), c.rest);
    }
}

// In a locale whose decimal point is a comma the number is read as scanf reads it there.
TEST(StrNum, FloatingReaderFollowsTheLocaleDecimalPoint)
{
    // Turkish writes decimals with a comma; the build tree makes that locale.
    if (!tul_test::use_locale("tr_TR.ISO-8859-9") ||
        std::strcmp(std::localeconv()->decimal_point, ",") != 0)
        GTEST_SKIP() << "locale tr_TR.ISO-8859-9 not available under " << tul_test::locale_dir();
    double v = 0;
    const char *rest = nullptr;
    EXPECT_EQ(tul__str_get_double_adv("2,5 x", &v, &rest), 0);
    EXPECT_DOUBLE_EQ(v, 2);   // the scan stops at the comma before reading
    EXPECT_EQ(rest_text(rest), ",5 x");
    // The rest and the value come from different steps. The scan accepts "2.5" and so leaves " x",
    // but the conversion in this locale reads just the 2.
    EXPECT_EQ(tul__str_get_double_adv("2.5 x", &v, &rest), 0);
    EXPECT_DOUBLE_EQ(v, 2);   // "%lg" stops at the point there
    EXPECT_EQ(rest_text(rest), " x");
    // No number for "%lg" there: nothing read, as for a text without digits.
    v = 99;
    // The scan finds a number in ".5", yet the conversion yields none, so the call must fail as a
    // whole: status 3, value kept, rest back at the start of the text.
    const char *text = " .5 x";
    rest = "unset";
    EXPECT_EQ(tul__str_get_double_adv(text, &v, &rest), 3);
    EXPECT_DOUBLE_EQ(v, 99);
    EXPECT_EQ(rest, text);
    std::string long_num = "3" + std::string(200, '0') + ",5";   // past the small copy
    EXPECT_EQ(tul__str_get_double_adv(long_num.c_str(), &v, &rest), 0);
    EXPECT_DOUBLE_EQ(v, 3e200);
    // The locale belongs to the whole process, so the comma has to be put away before other tests
    // read or write decimals.
    std::setlocale(LC_ALL, "C");
}

// The two readers differ on blank text: the word reader gives an empty word and a rest at the end
// of the text, the character reader gives '\0' and a null rest.
TEST(StrNum, WordAndCharacterReaders)
{
    char out[8];
    const char *rest = nullptr;
    // The maximum of 3 leaves out the terminator, so the buffer needs 4 bytes. A longer word is
    // cut and reported by status 3; a word of exactly 3 followed by a blank, as in the next call,
    // is a success.
    EXPECT_EQ(tul__str_get_string("abcd", out, 3, &rest), 3);
    EXPECT_STREQ(out, "abc");   // still ended at its maximum
    EXPECT_EQ(tul__str_get_string("abc def", out, 3, &rest), 0);
    EXPECT_STREQ(out, "abc");
    EXPECT_STREQ(rest, " def");
    EXPECT_EQ(tul__str_get_string("   ", out, 3, &rest), 0);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(rest, "");

    char c = 'x';
    EXPECT_EQ(tul__str_get_char("  q rest", &c, &rest), 0);
    EXPECT_EQ(c, 'q');
    EXPECT_STREQ(rest, " rest");
    EXPECT_EQ(tul__str_get_char("  ", &c, &rest), 0);
    EXPECT_EQ(c, '\0');
    EXPECT_EQ(rest, nullptr);
    // For null text the reader still succeeds and gives a blank, but does not touch the rest, so
    // the caller's earlier pointer survives.
    rest = "kept";
    EXPECT_EQ(tul__str_get_char(nullptr, &c, &rest), 0);
    EXPECT_EQ(c, ' ');
    EXPECT_STREQ(rest, "kept");
}

// A character is what the string module's mode says: in multibyte mode the whole
// character is stepped over (and reported), in English mode one byte.
TEST(StrNum, CharacterReaderStepsOverAWholeCharacterOfTheMode)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    const char *text = " " SJ_HYO "z";
    struct Case {
        tul_byte english;
        // Offset of the rest from the start of the text: one blank plus the two bytes of the
        // character make 3, one blank plus a single byte make 2.
        int rest_at;
        const char *reports;
    } cases[] = {
        {0, 3, "(len==1) at code/tul/tul_str N\n"},
        {1, 2, ""},
    };
    for (const Case &m : cases) {
        SCOPED_TRACE(m.english);
        // The mode is state of the string module, not an argument of the reader, so it must be set
        // before each read.
        tul__str_set_lang(m.english);
        LogFile log;
        char c = 0;
        const char *rest = nullptr;
        EXPECT_EQ(tul__str_get_char(text, &c, &rest), 0);
        // A char holds one byte, so both modes hand back the first byte of the character; they
        // differ in how far the rest moves and in whether a report is made.
        EXPECT_EQ(c, '\x95');
        EXPECT_EQ(rest, text + m.rest_at);
        EXPECT_EQ(reports(log), m.reports);
    }
}

TEST(StrNum, AdvancingIntegers)
{
    LogFile log;
    int v = 0;
    const char *rest = nullptr;
    EXPECT_EQ(tul__str_get_int_adv(" 42 rest", &v, &rest), 0);
    EXPECT_EQ(v, 42);
    EXPECT_STREQ(rest, " rest");
    // Too many characters gives status 3, while text that does not start with an integer, as in
    // the next call, gives 1.
    EXPECT_EQ(tul__str_get_int_adv("12345678901234567890 x", &v, &rest), 3);   // 20 characters
    EXPECT_EQ(tul__str_get_int_adv("x1", &v, &rest), 1);
    std::string r = reports(log);
    // A search rather than an exact comparison, so other reports made by the calls above do not
    // matter.
    EXPECT_NE(r.find("(is_int) at code/tul/tul_str N\n"), std::string::npos) << r;

    // Two ways lead to the largest 32-bit value: "-1" wraps round to 4294967295, and 99999999999
    // is clamped to it.
    unsigned u = 0;
    struct Case {
        const char *text;
        int status;
        unsigned value;
    } cases[] = {
        {"7 x", 0, 7},
        {"-1", 0, 4294967295u},
        {"4294967295", 0, 4294967295u},
        {"99999999999", 0, 4294967295u},
        {"12ab", 0, 12},
        {"ab", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each row, since the failing "ab" expects 0 and would otherwise still show
        // the 12 read just before it.
        u = 0;
        EXPECT_EQ(tul__str_get_uint_adv(c.text, &u, &rest), c.status);
        EXPECT_EQ(u, c.value);
    }
}

// The number is printed first and its trailing zeros are cut afterwards, along with a point left
// bare: -0.0000001 prints as "-0.000000" and becomes "-0". Cutting works from the end of the text,
// so anything after the zeros, such as a percent sign, protects them. An unsuitable format is
// replaced, not refused, and the status stays 0.
TEST(StrNum, PutDouble)
{
    struct Case {
        double value;
        const char *format;
        const char *expect;
    } cases[] = {
        {2.5, nullptr, "2.5"},
        {3, nullptr, "3"},
        {-0.0000001, nullptr, "-0"},
        {10, nullptr, "10"},                // a zero before the point stays
        {2.5, "%.3f", "2.5"},
        {1500, "%e", "1.500000e+03"},       // an exponent stops the cutting
        {2.5, "%8.2f", "    2.5"},
        {2.5, "%d", "2.5"},                 // not a floating conversion: "%.6f"
        {2.5, "%f %s", "2.5"},              // two conversions: "%.6f"
        {2.5, "%n", "2.5"},
        {2.5, "%.2f%%", "2.50%"},           // literal text after the number: nothing cut
        {2.5, "%lf", "2.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format != nullptr ? c.format : "(null)");
        char out[TUL_STR_NUM_SIZE];
        EXPECT_EQ(tul__str_put_double(c.value, c.format, out), 0);
        EXPECT_STREQ(out, c.expect);
    }
    char big[TUL_STR_NUM_SIZE];
    EXPECT_EQ(tul__str_put_double(1e300, nullptr, big), 0);   // over 300 characters, bounded
    // "%.6f" first writes 301 digits, a point and six zeros, 308 characters in all, so the buffer
    // must hold more than the 301 that remain after the cut.
    EXPECT_EQ(std::strlen(big), 301u);
}

// With decimals asked for, the value is rounded and may carry into the whole part (1.999 gives
// "2.00"); with 0 decimals it is truncated, so 2.7 gives "2". The sign survives rounding to zero,
// as in "-0.00", while an exact 0 is written as a bare "0".
TEST(StrNum, DoubleToText)
{
    struct Case {
        double value;
        int decimals;
        // Set, it removes trailing zeros of the fraction and then a bare point: 2.0 with two
        // decimals becomes "2".
        tul_byte strip;
        const char *expect;
    } cases[] = {
        {2.345, 2, 0, "2.35"},
        {2.5, 3, 1, "2.5"},
        {2.0, 2, 1, "2"},
        {-0.004, 2, 0, "-0.00"},
        {1.999, 2, 0, "2.00"},
        {0, 5, 0, "0"},
        {2.7, 0, 0, "2"},
        {-2.7, 0, 0, "-2"},
        {100, 0, 1, "100"},                          // zeros of a whole number stay
        {-1.25, 1, 0, "-1.3"},                       // half away from zero
        {3000000000.5, 1, 0, "3000000000.5"},        // past 32 bits
        {2.5, 10, 0, "2.5000000001"},                // ten decimals: no 32-bit overflow
        {-5000000000.0, 0, 0, "-5000000000"},
        {1e20, 2, 0, "100000000000000000000.00"},    // beyond 64-bit parts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        char out[TUL_STR_NUM_SIZE];
        EXPECT_EQ(tul__str_double2str(c.value, c.decimals, c.strip, out), 0);
        EXPECT_STREQ(out, c.expect);
    }
}

// Both writers also hand back the length without the terminator. The absolute value of INT_MIN
// does not fit an int, so that row shows that its digits must be formed without negating it as an
// int.
TEST(StrNum, IntegerTexts)
{
    struct Case {
        int value;
        const char *text, *abs_text;
    } cases[] = {
        {-7, "-7", "7"},
        {0, "0", "0"},
        {9999, "9999", "9999"},
        {10000, "10000", "10000"},
        {123456, "123456", "123456"},
        {-123456, "-123456", "123456"},
        {100000000, "100000000", "100000000"},
        {INT_MAX, "2147483647", "2147483647"},
        {INT_MIN, "-2147483648", "2147483648"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char out[16];
        // No text has length -1, so a writer that left the length unset would be noticed.
        int len = -1;
        EXPECT_EQ(tul__str_int2str(c.value, out, &len), 0);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(len, (int)std::strlen(c.text));
        EXPECT_EQ(tul__str_int2str_abs(c.value, out, &len), 0);
        EXPECT_STREQ(out, c.abs_text);
        EXPECT_EQ(len, (int)std::strlen(c.abs_text));
    }
}

// Layout 1 reads month, day, year; 2 day, month, year; 3 day, month name, year; 4 and 5 year,
// month, day. Two-digit years from 69 on belong to the 1900s and 68 to the 2000s. "?", empty text
// and "today" become -1, 0 and -6 instead of a date.
TEST(StrDate, TextToDate)
{
    // Has to come before the first midnight call and the first read, as both turn dates into
    // seconds by the current time zone.
    fixed_clock_locale();
    LogFile log;
    struct Case {
        const char *text;
        int layout, status;
        int64_t value;   // 1 = midnight of y/m/d below
        int y, m, d;
    } cases[] = {
        {"12/31/99", 1, 0, 1, 1999, 12, 31},
        {"12/31/99", 2, 1, 99, 0, 0, 0},       // month 31
        {"05 Mar 2024", 3, 0, 1, 2024, 3, 5},
        {"05 MARCH 24", 3, 0, 1, 2024, 3, 5},
        {"20240229", 5, 0, 1, 2024, 2, 29},
        {"2024-01-02", 4, 0, 1, 2024, 1, 2},
        {"3.4.69", 2, 0, 1, 1969, 4, 3},
        {"3.4.68", 2, 0, 1, 2068, 4, 3},
        {"1/1/1900", 1, 0, 1, 1900, 1, 1},     // 1900 counts from 1900, like later years
        {"?", 1, 0, -1, 0, 0, 0},
        {"?/?", 3, 0, -1, 0, 0, 0},
        {"", 1, 0, 0, 0, 0, 0},
        {"today", 1, 0, -6, 0, 0, 0},
        {"TODAY", 4, 0, -6, 0, 0, 0},
        {"12/31", 1, 1, 99, 0, 0, 0},
        {"0/5/2024", 2, 1, 99, 0, 0, 0},
        {"1/1/-5", 1, 1, 99, 0, 0, 0},
        {"1/1/1", 7, 1, 99, 0, 0, 0},
        // The numbers are read as scanf reads "%d%*c%d%*c%d" and "%4d%2d%2d": blanks
        // before a number are skipped (and not counted in a width), exactly one byte
        // stands between numbers, and the text may end after a separator.
        {" 3/ 4/ 1999", 2, 0, 1, 1999, 4, 3},
        {"2024 1 2", 5, 0, 1, 2024, 1, 2},
        {"1 /2/2024", 2, 1, 99, 0, 0, 0},
        {"12/31/", 1, 1, 99, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " layout " + std::to_string(c.layout));
        int64_t t = 99;
        EXPECT_EQ(tul__str_date2time_t(c.text, c.layout, &t), c.status);
        // A value of 1 is a marker, not a time: the expected seconds are then computed from y, m
        // and d. Failed rows expect the 99 set above, so a failed read must not store anything.
        EXPECT_EQ(t, c.value == 1 ? midnight(c.y, c.m, c.d) : c.value);
    }
    // One report for each row with status 1, in table order, so a new failing row needs its report
    // at the matching place. "status == 3" demands all three numbers: in "1 /2/2024" the blank
    // serves as the one separator byte, and the slash is then no number.
    EXPECT_EQ(reports(log), "(month > 0 && month <= 12) at code/tul/tul_str N\n"
                            "(status == 3) at code/tul/tul_str N\n"
                            "(day > 0 && day <= 31) at code/tul/tul_str N\n"
                            "(year >= 0) at code/tul/tul_str N\n"
                            "(date_format != date_format) at code/tul/tul_str N\n"
                            "(status == 3) at code/tul/tul_str N\n"
                            "(status == 3) at code/tul/tul_str N\n");
}

// An unknown month name is treated as bad input: the call returns 1 and keeps the caller's value,
// but the cause goes to the extended error text and the log stays empty. The word appears there in
// lower case, "Mxr" as "mxr".
TEST(StrDate, UnrecognisedMonthIsAnExtendedErrorNotAReport)
{
    fixed_clock_locale();
    LogFile log;
    int64_t t = 99;
    EXPECT_EQ(tul__str_date2time_t("05 Mxr 2024", 3, &t), 1);
    EXPECT_EQ(t, 99);
    ASSERT_NE(tul__err_ext_get(1), nullptr);
    EXPECT_STREQ(tul__err_ext_get(1), "Unrecognized month: mxr");
    // A month word longer than the reader's buffer is read bounded.
    std::string longword = "05 " + std::string(5000, 'q') + " 2024";
    EXPECT_EQ(tul__str_date2time_t(longword.c_str(), 3, &t), 1);
    // Covers both calls above, the 5000-letter word included.
    EXPECT_EQ(reports(log), "");
}

TEST(StrDate, DateAndTimeTexts)
{
    fixed_clock_locale();
    // 14:32:07 on 5 March 2024. Adding plain seconds to midnight is right here because UTC has no
    // daylight saving change within the day.
    int64_t t = midnight(2024, 3, 5) + 14 * 3600 + 32 * 60 + 7;
    struct Case {
        int layout;
        // Asks for a four-digit year, but not every layout heeds it: layout 6 writes "24" even
        // with 1, and layout 9 writes "2024" even with 0.
        tul_byte four;
        const char *expect;
    } dates[] = {
        {1, 1, "03/05/2024"}, {1, 0, "03/05/24"}, {2, 1, "05/03/2024"}, {3, 1, "05 Mar 2024"},
        {3, 0, "05 Mar 24"},  {4, 1, "2024/03/05"}, {5, 1, "20240305"}, {5, 0, "240305"},
        {6, 1, "03/05/24"},   {9, 0, "05/03/2024"},
    };
    for (const Case &c : dates) {
        SCOPED_TRACE(c.layout);
        EXPECT_STREQ(tul__str_conv_date(t, c.layout, c.four), c.expect);
    }
    // The special values go back to text: 0 is empty and -6 is "today", as in the reader, while
    // other negative values such as -5 become question marks.
    EXPECT_STREQ(tul__str_conv_date(0, 1, 1), "");
    EXPECT_STREQ(tul__str_conv_date(-5, 1, 1), "??????");
    EXPECT_STREQ(tul__str_conv_date(-6, 1, 1), "today");
    EXPECT_STREQ(tul__str_conv_date(INT64_MAX, 1, 1), "??????");   // cannot be broken down

    struct TCase {
        int layout;
        // Layouts 1 and 3 use the 12-hour clock, so hour 14 is written as 02 PM. Layouts 0 and 2
        // both give hours and minutes.
        const char *expect;
    } times[] = {{1, "02:32 PM"}, {3, "02:32:07 PM"}, {4, "14:32:07"}, {5, "143207"},
                 {6, "14:32:07"}, {2, "14:32"}, {0, "14:32"}};
    for (const TCase &c : times) {
        SCOPED_TRACE(c.layout);
        EXPECT_STREQ(tul__str_conv_time(t, c.layout), c.expect);
    }
    // This text comes from the running clock, so just its shape can be checked, for example
    // "05Mar2024.1432". The argument 1 gives a four-digit year and 0 a two-digit one.
    std::string now = tul__str_cur_date(1);
    EXPECT_TRUE(tul_test::matches(now, "[0-9]{2}[A-Z][a-z]{2}[0-9]{4}\\.[0-9]{4}")) << now;
    now = tul__str_cur_date(0);
    EXPECT_TRUE(tul_test::matches(now, "[0-9]{2}[A-Z][a-z]{2}[0-9]{2}\\.[0-9]{4}")) << now;
}
