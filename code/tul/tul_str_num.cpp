// Numbers, dates and times in text.
//
// Two styles of reader: whole-text checks that say whether a text is a number, and
// advancing readers that take the next item and hand back where the rest begins, so a
// caller can walk a line item by item.  Writers print numbers with the module's own
// rounding and trimming rules; the date texts use five numeric layouts plus "today"
// (-6) and an undetermined date (-1).
//
// Integer conversions are overflow-checked and clamp: a caller's text must never be
// able to make a reader overflow.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_str_int.h"
#include "tul_nls.h"
#include "tul_i18n.h"

#include <charconv>
#include <clocale>
#include <climits>
#include <cmath>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace {

constexpr int date_text_size = 20;   // the module's date and time results
constexpr int adv_word_max = 19;     // longest word of the advancing integer readers

// The decimal texts of 0..9999, four digits each, zero-padded, with the length of the
// unpadded text; made at compile time, so the integer writers need no first-use set-up.
struct num_text {
    char d[4];
    unsigned char len;
};
struct num_table {
    num_text t[10000];
};
constexpr num_table make_num_table()
{
    num_table tab{};
    for (int i = 0; i < 10000; i++) {
        tab.t[i].d[0] = (char)('0' + i / 1000);
        tab.t[i].d[1] = (char)('0' + i / 100 % 10);
        tab.t[i].d[2] = (char)('0' + i / 10 % 10);
        tab.t[i].d[3] = (char)('0' + i % 10);
        tab.t[i].len = (unsigned char)(i >= 1000 ? 4 : i >= 100 ? 3 : i >= 10 ? 2 : 1);
    }
    return tab;
}
constexpr num_table num_texts = make_num_table();

struct {
    char cur_date[date_text_size];   // tul__str_cur_date
    char conv_date[date_text_size];  // tul__str_conv_date
    char conv_time[date_text_size];  // tul__str_conv_time
} str_num_state;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return tul__str_isspace((unsigned char)c) != 0; }

// Writes the digits of m (no sign) at out; returns the count.
int put_magnitude(uint32_t m, char *out)
{
    if (m < 10000) {
        const num_text &e = num_texts.t[m];
        memcpy(out, e.d + 4 - e.len, 4);
        return e.len;
    }
    uint32_t hi = m / 10000, lo = m % 10000;
    int n = put_magnitude(hi, out);
    memcpy(out + n, num_texts.t[lo].d, 4);
    return n + 4;
}

// The same for 64 bits.
int put_magnitude64(uint64_t m, char *out)
{
    if (m <= UINT32_MAX)
        return put_magnitude((uint32_t)m, out);
    int n = put_magnitude64(m / 10000, out);
    memcpy(out + n, num_texts.t[m % 10000].d, 4);
    return n + 4;
}

// What atoi would give for a text of signs and digits, clamped to [lo, hi] instead of
// overflowing.
int64_t clamped_atoi(const char *s, int64_t lo, int64_t hi)
{
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    int64_t v = 0;
    for (; is_digit(*s); s++) {
        v = v * 10 + (*s - '0');
        if (v > hi + 1)   // past either bound already; keep reading nothing more
            break;
    }
    v = neg ? -v : v;
    return v < lo ? lo : v > hi ? hi : v;
}

bool only_int_chars(const char *s)
{
    for (; *s != '\0'; s++)
        if (!is_digit(*s) && *s != '-')
            return false;
    return true;
}

// The caller's format is used only when it holds exactly one floating conversion
// (flags, width, precision, optionally "l") and otherwise literal text or "%%": any
// other conversion would read arguments that were never passed.
bool one_double_conversion(const char *f)
{
    int conversions = 0;
    for (; *f != '\0'; f++) {
        if (*f != '%')
            continue;
        f++;
        if (*f == '%')
            continue;
        while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0')
            f++;
        while (is_digit(*f))
            f++;
        if (*f == '.') {
            f++;
            while (is_digit(*f))
                f++;
        }
        if (*f == 'l')
            f++;
        if (*f == '\0' || strchr("eEfFgG", *f) == nullptr)
            return false;
        conversions++;
    }
    return conversions == 1;
}

// The numeric date fields as sscanf reads "%d" (white space skipped, a sign, digits;
// width bytes at most when width > 0), clamped instead of overflowing.
bool scan_int(const char *&p, int width, int *out)
{
    while (is_space(*p))
        p++;
    const char *q = p;
    const char *end = width > 0 ? p + width : nullptr;
    bool neg = false;
    if ((end == nullptr || q < end) && (*q == '+' || *q == '-'))
        neg = *q++ == '-';
    int64_t v = 0;
    const char *digits = q;
    while ((end == nullptr || q < end) && is_digit(*q)) {
        if (v < INT64_MAX / 100)
            v = v * 10 + (*q - '0');
        q++;
    }
    if (q == digits)
        return false;
    v = neg ? -v : v;
    *out = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : (int)v;
    p = q;
    return true;
}

// "%d%*c%d%*c%d" (any one byte between the numbers) or, for layout 5,
// "%4d%2d%2d"; answers how many numbers were read, as sscanf would.
int scan_date(const char *s, bool packed, int *a, int *b, int *c)
{
    const char *p = s;
    int *f[3] = {a, b, c};
    static constexpr int packed_width[3] = {4, 2, 2};
    for (int i = 0; i < 3; i++) {
        if (i > 0 && !packed) {
            if (*p == '\0')
                return i;
            p++;
        }
        if (!scan_int(p, packed ? packed_width[i] : 0, f[i]))
            return i == 0 && *p == '\0' ? -1 : i;
    }
    return 3;
}

// Formats t with pattern into a date buffer: "??????" when the runtime cannot break
// the time down, the empty text when the result does not fit.
const char *format_time(char *buf, int64_t tvalue, const char *pattern)
{
    time_t t = (time_t)tvalue;
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr) {
        strcpy(buf, "??????");
        return buf;
    }
    if (strftime(buf, date_text_size, pattern, &tm) == 0)
        buf[0] = '\0';
    return buf;
}

} // namespace

extern "C" {

// ---- Readers ----------------------------------------------------------------------

TUL_API int tul__str_check_num(const char *str, int allow_point)
{
    if (str == nullptr || str[0] == '\0')
        return 0;
    int n = 0;
    bool sign = false, point = false;
    for (int i = 0; str[i] != '\0'; i++) {
        char c = str[i];
        if (tul__str_isdigit((unsigned char)c))
            n++;
        else if (i == 0 && (c == '+' || c == '-')) {
            sign = true;
            n++;
        } else if (allow_point == 1 && c == '.' && !point)
            point = true;
        else
            return 0;
    }
    if (n == 0)
        return 0;
    if (n == 1)
        return !sign && !point;
    if (n == 2 && sign)
        return !point;
    return 1;
}

TUL_API int tul__str_get_int(const char *str, int *i_p, tul_byte *is_int_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str) && TUL_PTR_OK(i_p) && TUL_PTR_OK(is_int_p));
    *is_int_p = 0;
    if (str[0] == '\0' || !only_int_chars(str))
        return TUL_STR_OK;
    *i_p = (int)clamped_atoi(str, INT_MIN, INT_MAX);
    *is_int_p = 1;
    return TUL_STR_OK;
}

TUL_API int tul__str_get_long(const char *str, int32_t *l_p, tul_byte *is_long_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str) && TUL_PTR_OK(l_p) && TUL_PTR_OK(is_long_p));
    *is_long_p = 0;
    if (str[0] == '\0' || !only_int_chars(str))
        return TUL_STR_OK;
    *l_p = (int32_t)clamped_atoi(str, INT32_MIN, INT32_MAX);
    *is_long_p = 1;
    return TUL_STR_OK;
}

// Plain decimals: sign, digits, one point; no exponent.
TUL_API int tul__str_get_double(const char *str, double *value_p, const char **rest_p)
{
    TUL_GUARD(TUL_STR_READ_FAIL, TUL_PTR_OK(str) && TUL_PTR_OK(value_p));
    const char *p = str;
    bool started = false, neg = false, point = false;
    double value = 0, d = 10;
    for (; *p != '\0'; p++) {
        char c = *p;
        if (is_space(c)) {
            if (started)
                break;
        } else if (c == '+' || c == '-') {
            if (started)
                break;
            neg = c == '-';
            started = true;
        } else if (is_digit(c)) {
            started = true;
            if (!point)
                value = value * 10 + (c - '0');
            else {
                value += (c - '0') / d;
                d *= 10;
            }
        } else if (c == '.') {
            if (point)
                return TUL_STR_READ_FAIL;
            point = started = true;
        } else
            break;
    }
    if (!started)
        return TUL_STR_READ_FAIL;
    *value_p = neg ? -value : value;
    if (rest_p != nullptr)
        *rest_p = *p != '\0' ? p : nullptr;
    return TUL_STR_OK;
}

// Floating numbers with an optional exponent, read as "%lg" would read them.
TUL_API int tul__str_get_double_adv(const char *str, double *value_p, const char **rest_p)
{
    TUL_GUARD(TUL_STR_READ_FAIL, TUL_PTR_OK(str) && TUL_PTR_OK(value_p));
    const char *start = str;
    while (is_space(*start))
        start++;
    const char *q = start;
    if (*q == '+' || *q == '-')
        q++;
    int digits = 0;
    while (is_digit(*q)) {
        q++;
        digits++;
    }
    if (*q == '.') {
        q++;
        while (is_digit(*q)) {
            q++;
            digits++;
        }
    }
    // Nothing read: the value stays and the rest is the caller's text.
    auto nothing_read = [&]() {
        if (rest_p != nullptr)
            *rest_p = str;
        return TUL_STR_READ_FAIL;
    };
    if (digits == 0)
        return nothing_read();
    if (*q == 'e' || *q == 'E') {
        const char *r = q + 1;
        if (*r == '+' || *r == '-')
            r++;
        if (is_digit(*r)) {
            while (is_digit(*r))
                r++;
            q = r;
        }
    }
    // The number's text is exactly start..q; from_chars reads it without a copy when
    // the locale's decimal point is ".", as scanf would read it then.
    double v = 0;
    const lconv *lc = localeconv();
    bool point_locale = lc->decimal_point[0] == '.' && lc->decimal_point[1] == '\0';
    bool read = false;
    if (point_locale) {
        const char *num = *start == '+' ? start + 1 : start;
        read = std::from_chars(num, q, v).ec == std::errc();
    }
    if (!read) {
        // The whole text of the number from a copy: "%lg" in another locale; strtod
        // (what scanf gives) for a value out of range, whose overflow or underflow may
        // show only in its last digits or its exponent.
        size_t n = (size_t)(q - start);
        char small[128];
        held_block big;
        char *copy = small;
        if (n >= sizeof small) {
            big.p = TUL_MALLOC(n + 1);
            if (!TUL_CHECK(big.p != TUL_NULL))
                return nothing_read();
            copy = big.str();
        }
        memcpy(copy, start, n);
        copy[n] = '\0';
        // "%lg" finds no number in ".5" where the decimal point is a comma: that is
        // no value, not a success with the value left as it was.
        if (point_locale)
            v = strtod(copy, nullptr);
        else if (sscanf(copy, "%lg", &v) != 1)
            return nothing_read();
    }
    *value_p = v;
    if (rest_p != nullptr)
        *rest_p = *q != '\0' ? q : nullptr;
    return TUL_STR_OK;
}

TUL_API int tul__str_get_string(const char *str, char *ostr, int ostr_len, const char **rest_p)
{
    TUL_GUARD(TUL_STR_READ_FAIL, str != TUL_NULL && ostr != TUL_NULL && ostr_len > 0);
    ostr[0] = '\0';
    const char *p = str;
    while (is_space(*p))
        p++;
    int n = 0;
    for (; *p != '\0' && !is_space(*p); p++) {
        if (n == ostr_len) {
            ostr[n] = '\0';
            return TUL_STR_READ_FAIL;
        }
        ostr[n++] = *p;
    }
    ostr[n] = '\0';
    if (rest_p != nullptr)
        *rest_p = p;
    return TUL_STR_OK;
}

TUL_API int tul__str_get_int_adv(const char *str, int *i_p, const char **rest_p)
{
    char word[adv_word_max + 1];
    TUL_CALL(tul__str_get_string(str, word, adv_word_max, rest_p));
    tul_byte is_int = 0;
    TUL_CALL(tul__str_get_int(word, i_p, &is_int));
    TUL_GUARD(TUL_STR_BAD_ARG, is_int);
    return TUL_STR_OK;
}

// Unsigned as "%u" reads it: a leading minus wraps ("-1" is 4294967295); a magnitude
// past the type is clamped.
TUL_API int tul__str_get_uint_adv(const char *str, unsigned int *u_p, const char **rest_p)
{
    char word[adv_word_max + 1];
    TUL_CALL(tul__str_get_string(str, word, adv_word_max, rest_p));
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(u_p));
    const char *p = word;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    if (!is_digit(*p))
        return TUL_STR_BAD_ARG;
    uint64_t m = 0;
    for (; is_digit(*p); p++) {
        m = m * 10 + (uint64_t)(*p - '0');
        if (m > UINT_MAX) {
            *u_p = UINT_MAX;
            return TUL_STR_OK;
        }
    }
    *u_p = neg ? (unsigned int)(0u - (unsigned int)m) : (unsigned int)m;
    return TUL_STR_OK;
}

TUL_API int tul__str_get_char(const char *str, char *c_p, const char **rest_p)
{
    TUL_GUARD(TUL_STR_OK, TUL_PTR_OK(c_p) && TUL_PTR_OK(rest_p));
    *c_p = ' ';
    if (str == nullptr)
        return TUL_STR_OK;
    const char *p = str;
    while (is_space(*p))
        p++;
    if (*p == '\0') {
        *c_p = '\0';
        *rest_p = nullptr;
        return TUL_STR_OK;
    }
    // A character as the string module's mode sees it: one byte in English mode.
    int len = tul__str_char_len(p);
    *c_p = *p;
    (void)TUL_CHECK(len==1);
    *rest_p = p + len;
    return TUL_STR_OK;
}

// ---- Writers ----------------------------------------------------------------------

TUL_API int tul__str_put_double(double value, const char *format, char *str)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    if (format == nullptr || !one_double_conversion(format))
        format = "%.6f";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = snprintf(str, TUL_STR_NUM_SIZE, format, value);
#pragma GCC diagnostic pop
    if (n < 0) {
        str[0] = '\0';
        return TUL_STR_OK;
    }
    // Cut trailing zeros of the fraction, then a bare point; anything but digits after
    // the point (an exponent, literal text) leaves the text as it is.
    char *dot = strchr(str, '.');
    if (dot == nullptr)
        return TUL_STR_OK;
    char *end = dot + 1;
    while (is_digit(*end))
        end++;
    if (*end != '\0')
        return TUL_STR_OK;
    while (end > dot + 1 && end[-1] == '0')
        end--;
    if (end == dot + 1)
        end = dot;
    *end = '\0';
    return TUL_STR_OK;
}

TUL_API int tul__str_double2str(double value, int decimals, tul_byte strip_zeros, char *str)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    if (value == 0) {
        strcpy(str, "0");
        return TUL_STR_OK;
    }
    constexpr double int64_edge = 9.2e18;   // below 2^63
    if (decimals <= 0) {
        double t = std::trunc(value);
        if (std::fabs(t) < 2147483648.0)
            return tul__str_int2str((int)t, str, nullptr);
        if (std::fabs(t) < int64_edge)
            snprintf(str, TUL_STR_NUM_SIZE, "%lld", (long long)t);
        else
            snprintf(str, TUL_STR_NUM_SIZE, "%.0f", t);
        return TUL_STR_OK;
    }
    static constexpr double pow10[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    bool neg = value < 0;
    double half = decimals <= 18 ? 0.5 / pow10[decimals] : 0.5 * std::pow(10.0, -decimals);
    double v = neg ? value - half : value + half;
    if (decimals <= 18 && std::fabs(v) < int64_edge) {
        uint64_t whole = (uint64_t)std::fabs(std::trunc(v));
        double f = std::fabs(v) - (double)whole + 0.0000000001;
        if (f >= 1) {
            f -= 1;
            whole++;
        }
        uint64_t frac = (uint64_t)(f * pow10[decimals]);
        char digits[24];
        int nd = put_magnitude64(frac, digits);
        char *o = str;
        if (neg)
            *o++ = '-';
        o += put_magnitude64(whole, o);
        *o++ = '.';
        for (int i = nd; i < decimals; i++)
            *o++ = '0';
        memcpy(o, digits, (size_t)nd);
        o[nd] = '\0';
    } else {
        // Beyond what 64-bit parts can hold: the runtime's rounding, bounded.
        snprintf(str, TUL_STR_NUM_SIZE, "%.*f", decimals > 400 ? 400 : decimals, value);
    }
    if (strip_zeros && strchr(str, '.') != nullptr) {
        size_t n = strlen(str);
        while (n > 0 && str[n - 1] == '0')
            n--;
        if (n > 0 && str[n - 1] == '.')
            n--;
        str[n] = '\0';
    }
    return TUL_STR_OK;
}

TUL_API int tul__str_int2str(int value, char *str, int *len_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    char *o = str;
    // The magnitude in 32 unsigned bits, so that the most negative int has one.
    uint32_t m = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    if (value < 0)
        *o++ = '-';
    o += put_magnitude(m, o);
    *o = '\0';
    if (len_p != nullptr)
        *len_p = (int)(o - str);
    return TUL_STR_OK;
}

TUL_API int tul__str_int2str_abs(int value, char *str, int *len_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    uint32_t m = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    int n = put_magnitude(m, str);
    str[n] = '\0';
    if (len_p != nullptr)
        *len_p = n;
    return TUL_STR_OK;
}

// ---- Dates and times --------------------------------------------------------------

TUL_API const char *tul__str_cur_date(tul_byte four_digit_year)
{
    return format_time(str_num_state.cur_date, (int64_t)time(nullptr),
                       four_digit_year ? "%d%b%Y.%H%M" : "%d%b%y.%H%M");
}

TUL_API const char *tul__str_conv_date(int64_t tvalue, int date_format, tul_byte four_digit_year)
{
    char *buf = str_num_state.conv_date;
    if (tvalue == 0) {
        buf[0] = '\0';
        return buf;
    }
    if (tvalue == -6) {
        const char *today = tul__nls_nlst("@$@#tul_str@$@#GENERAL@$@#1983@$@#today");
        TUL_COPY_FIELD(str_num_state.conv_date, today);
        return buf;
    }
    if (tvalue < 0) {
        strcpy(buf, "??????");
        return buf;
    }
    const char *pattern;
    switch (date_format) {
    case 1: pattern = four_digit_year ? "%m/%d/%Y" : "%m/%d/%y"; break;
    case 2: pattern = four_digit_year ? "%d/%m/%Y" : "%d/%m/%y"; break;
    case 3: pattern = four_digit_year ? "%d %b %Y" : "%d %b %y"; break;
    case 4: pattern = four_digit_year ? "%Y/%m/%d" : "%y/%m/%d"; break;
    case 5: pattern = four_digit_year ? "%Y%m%d" : "%y%m%d"; break;
    case 6: pattern = "%x"; break;
    default: pattern = "%d/%m/%Y"; break;
    }
    return format_time(buf, tvalue, pattern);
}

TUL_API int tul__str_date2time_t(const char *date_str, int date_format, int64_t *tvalue_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(date_str) && TUL_PTR_OK(tvalue_p));
    if (date_str[0] == '\0') {
        *tvalue_p = 0;
        return TUL_STR_OK;
    }
    if (tul__str_cmp_nc(date_str, tul__nls_nlst("@$@#tul_str@$@#GENERAL@$@#2046@$@#today")) == 0) {
        *tvalue_p = -6;
        return TUL_STR_OK;
    }
    if (date_str[0] == '?') {
        *tvalue_p = -1;
        return TUL_STR_OK;
    }
    int day = 0, month = 0, year = 0, status = 0;
    switch (date_format) {
    case 1: status = scan_date(date_str, false, &month, &day, &year); break;
    case 2: status = scan_date(date_str, false, &day, &month, &year); break;
    case 4: status = scan_date(date_str, false, &year, &month, &day); break;
    case 5: status = scan_date(date_str, true, &year, &month, &day); break;
    case 3: {
        // The month word is read bounded: user text must not overrun its buffer.
        char word[32] = "";
        (void)sscanf(date_str, "%d %31s %d", &day, word, &year);
        tul__str_lwr(word);
        static const char months[12][4] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
        month = 0;
        for (int i = 0; i < 12 && month == 0; i++)
            if (strncmp(word, months[i], 3) == 0)
                month = i + 1;
        if (month == 0) {
            tul__err_ext(1, "@$@#tul_str@$@#GENERAL@$@#2093@$@#Unrecognized month: %s", word);
            return TUL_STR_BAD_ARG;
        }
        status = 3;
        break;
    }
    default:
        TUL_REPORT_QUIET_TEXT("date_format != date_format");
        return TUL_STR_BAD_ARG;
    }
    if (!TUL_CHECK_QUIET(status == 3) || !TUL_CHECK_QUIET(day > 0 && day <= 31) ||
        !TUL_CHECK_QUIET(month > 0 && month <= 12) || !TUL_CHECK_QUIET(year >= 0))
        return TUL_STR_BAD_ARG;
    // Two-digit years: below 69 is this century; four-digit years from 1900 on count
    // from 1900 (1900 itself included).
    if (year < 69)
        year += 100;
    else if (year >= 1900)
        year -= 1900;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year;
    tm.tm_isdst = 0;
    time_t t = mktime(&tm);
    if (t == (time_t)-1) {
        tul__err_ext(1, "@$@#tul_str@$@#GENERAL@$@#2123@$@#Cannot convert date: %s", date_str);
        return TUL_STR_BAD_ARG;
    }
    *tvalue_p = (int64_t)t;
    return TUL_STR_OK;
}

TUL_API const char *tul__str_conv_time(int64_t tvalue, int time_format)
{
    const char *pattern;
    switch (time_format) {
    case 1: pattern = "%I:%M %p"; break;
    case 3: pattern = "%I:%M:%S %p"; break;
    case 4: pattern = "%H:%M:%S"; break;
    case 5: pattern = "%H%M%S"; break;
    case 6: pattern = "%X"; break;
    default: pattern = "%H:%M"; break;
    }
    return format_time(str_num_state.conv_time, tvalue, pattern);
}

} // extern "C"
