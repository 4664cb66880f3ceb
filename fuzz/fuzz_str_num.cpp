// Number, date, token and group readers over outside text.
//
// Input: a mode byte (language mode), a format byte, then the text (up to a NUL;
// what follows the NUL is a second text used as search and insert text).  Checked:
//  - every rest or next pointer lies inside the text (or is null, or the text itself);
//  - a reader that answers 3 leaves its value untouched;
//  - an integer read from the text prints and reads back to the same value;
//  - printed numbers fit their documented size;
//  - the floating reader gives what strtod gives for the text up to its rest;
//  - a numeric date layout reads its numbers as sscanf does (numbers that fit an int);
//  - a date read in layout 4 or 5 prints in that layout and reads back to the same time;
//  - the tokenizer and the group parser end, each step moving forward;
//  - replacing the second text by itself gives the text back;
//  - every tracked block is given back.
#include "fuzz_common.h"
#include "tul_nls.h"

#include <ctype.h>
#include <math.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

bool inside(const char *p, const std::string &text, const char *base)
{
    return p == nullptr || (p >= base && p <= base + text.size());
}

void check_numbers(const std::string &text)
{
    const char *s = text.c_str();
    const char *rest = nullptr;
    double d = 12345.5;
    int st = tul__str_get_double(s, &d, &rest);
    FUZZ_ASSERT(st == 0 || st == 3);
    if (st == 3)
        FUZZ_ASSERT(d == 12345.5);
    else
        FUZZ_ASSERT(inside(rest, text, s));

    d = 12345.5;
    rest = nullptr;
    st = tul__str_get_double_adv(s, &d, &rest);
    FUZZ_ASSERT(st == 0 || st == 3);
    if (st == 3)
        FUZZ_ASSERT(d == 12345.5 && rest == s);
    else
        FUZZ_ASSERT(inside(rest, text, s));
    if (st == 0) {
        // Every locale of the fuzz modes writes decimals with a point.
        std::string number(s, rest != nullptr ? (size_t)(rest - s) : text.size());
        char *end = nullptr;
        double expect = strtod(number.c_str(), &end);
        FUZZ_ASSERT(end == number.c_str() + number.size());
        FUZZ_ASSERT(d == expect || (isnan(d) && isnan(expect)));
    }
    if (st == 0 && isfinite(d)) {
        char out[TUL_STR_NUM_SIZE];
        FUZZ_ASSERT(tul__str_double2str(d, (int)(text.size() % 24), text.size() % 2, out) == 0);
        FUZZ_ASSERT(strlen(out) < TUL_STR_NUM_SIZE);
        FUZZ_ASSERT(tul__str_put_double(d, nullptr, out) == 0);
        FUZZ_ASSERT(strlen(out) < TUL_STR_NUM_SIZE);
    }

    int v = 0;
    tul_byte is_int = 0;
    FUZZ_ASSERT(tul__str_get_int(s, &v, &is_int) == 0);
    if (is_int) {
        char out[16];
        int len = -1;
        FUZZ_ASSERT(tul__str_int2str(v, out, &len) == 0 && len == (int)strlen(out));
        int back = 0;
        tul_byte again = 0;
        FUZZ_ASSERT(tul__str_get_int(out, &back, &again) == 0 && again && back == v);
    }
    (void)tul__str_check_num(s, 1);

    // Walk the text word by word with the advancing readers.
    const char *p = s;
    for (int steps = 0; p != nullptr && *p != '\0' && steps < 4096; steps++) {
        char word[8];
        const char *next = nullptr;
        st = tul__str_get_string(p, word, 7, &next);
        FUZZ_ASSERT(st == 0 || st == 3);
        FUZZ_ASSERT(strlen(word) <= 7);
        if (st != 0)
            break;
        FUZZ_ASSERT(inside(next, text, s) && next > p);
        unsigned u = 0;
        const char *r2 = nullptr;
        (void)tul__str_get_uint_adv(p, &u, &r2);
        int i = 0;
        (void)tul__str_get_int_adv(p, &i, &r2);
        char c = 0;
        (void)tul__str_get_char(p, &c, &r2);
        FUZZ_ASSERT(inside(r2, text, s));
        p = next;
    }
}

// Layouts 1, 2, 4 and 5 against sscanf with their formats and then the same checks,
// for texts whose numbers fit an int (beyond that our reader clamps).
void check_date_scan(const std::string &text, int layout)
{
    if (layout != 1 && layout != 2 && layout != 4 && layout != 5)
        return;
    if (text.empty() || text.size() > 32 || text[0] == '?' || tul__str_cmp_nc(text.c_str(), "today") == 0)
        return;
    int run = 0;
    for (char ch : text) {
        run = isdigit((unsigned char)ch) ? run + 1 : 0;
        if (run > 9)
            return;
    }
    int f[3] = {0, 0, 0};
    int n = layout == 5 ? sscanf(text.c_str(), "%4d%2d%2d", &f[0], &f[1], &f[2])
                        : sscanf(text.c_str(), "%d%*c%d%*c%d", &f[0], &f[1], &f[2]);
    int day = layout == 2 ? f[0] : layout == 1 ? f[1] : f[2];
    int month = layout == 1 ? f[0] : f[1];
    int year = layout == 1 || layout == 2 ? f[2] : f[0];
    int expect_st = 1;
    int64_t expect_t = 77;
    if (n == 3 && day > 0 && day <= 31 && month > 0 && month <= 12 && year >= 0) {
        struct tm tm;
        memset(&tm, 0, sizeof tm);
        tm.tm_mday = day;
        tm.tm_mon = month - 1;
        tm.tm_year = year < 69 ? year + 100 : year >= 1900 ? year - 1900 : year;
        time_t m = mktime(&tm);
        if (m != (time_t)-1) {
            expect_st = 0;
            expect_t = (int64_t)m;
        }
    }
    int64_t t = 77;
    FUZZ_ASSERT(tul__str_date2time_t(text.c_str(), layout, &t) == expect_st);
    FUZZ_ASSERT(t == expect_t);
}

void check_dates(const std::string &text, int layout)
{
    check_date_scan(text, layout);
    int64_t t = 77;
    int st = tul__str_date2time_t(text.c_str(), layout, &t);
    FUZZ_ASSERT(st == 0 || st == 1);
    if (st == 1)
        FUZZ_ASSERT(t == 77);
    if (st == 0 && t > 0 && (layout == 4 || layout == 5)) {
        std::string printed = tul__str_conv_date(t, layout, 1);
        int64_t back = 0;
        // Only four-digit years read back as they print.
        if (printed.size() == (layout == 4 ? 10u : 8u)) {
            FUZZ_ASSERT(tul__str_date2time_t(printed.c_str(), layout, &back) == 0);
            FUZZ_ASSERT(back == t);
        }
    }
    (void)tul__str_conv_time(t, layout);
}

void check_tokens(const std::string &text, const std::string &second)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    char delim = second.empty() ? ',' : second[0];
    char *prev = nullptr;
    for (char *t = tul__str_tok(copy.data(), delim); t != nullptr && t != prev;
         t = tul__str_tok(nullptr, delim)) {
        FUZZ_ASSERT(t >= copy.data() && t < copy.data() + copy.size());
        prev = t;
    }

    const char *cur = text.c_str();
    char name[16], value[16];
    for (int steps = 0; steps < 4096; steps++) {
        const char *before = cur;
        if (tul__str_parse_group(&cur, name, 15, value, 15) != 0 || cur == before)
            break;
        FUZZ_ASSERT(cur > before && inside(cur, text, text.c_str()));
    }

    const char *keys[] = {second.c_str(), "add", "addr", nullptr};
    const char *rest = nullptr;
    int k = tul__str_find_keyword(keys, text.c_str(), (int)(text.size() % 4), &rest);
    FUZZ_ASSERT(k >= -1 && k <= 2 && inside(rest, text, text.c_str()));

    char quoted[64];
    const char *next = nullptr;
    if (tul__str_get_string_quote(text.c_str(), quoted, 63, &next) == 0)
        FUZZ_ASSERT(inside(next, text, text.c_str()));

    char *out = nullptr;
    FUZZ_ASSERT(tul__str_replace_subst(text.c_str(), second.c_str(), second.c_str(), &out) == 0);
    FUZZ_ASSERT(out != nullptr && text == out);
    tul__mem_free(out, 1, __FILE__, __LINE__);

    out = nullptr;
    FUZZ_ASSERT(tul__str_subst_nl(text.c_str(), &out) == 0);
    tul__mem_free(out, 1, __FILE__, __LINE__);
    out = nullptr;
    FUZZ_ASSERT(tul__str_remove_braces(text.c_str(), &out, second.c_str()) == 0);
    tul__mem_free(out, 1, __FILE__, __LINE__);
    out = nullptr;
    FUZZ_ASSERT(tul__str_insert(text.c_str(), (int)(text.size() / 2), second.c_str(), &out) == 0);
    FUZZ_ASSERT(strlen(out) == text.size() + second.size());
    tul__mem_free(out, 1, __FILE__, __LINE__);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::init_modes();
    setenv("TZ", "UTC", 1);
    tzset();
    // The catalogue's rotating default-text buffers (the "today" key, the error texts)
    // are made on first use: all of them before the first input.
    for (int i = 0; i < 200; i++)
        (void)tul__nls_nlst("@$@#tul_x@$@#GENERAL@$@#1@$@#warm-up %s");
    // The module-wide replacement buffer and the kept extended error text exist from
    // here on, so that the block count of every input starts from them.
    char *out = nullptr;
    (void)tul__str_replace_subst("a", "a", "b", &out);
    tul__mem_free(out, 1, __FILE__, __LINE__);
    int64_t t = 0;
    (void)tul__str_date2time_t("1 xyz 2000", 3, &t);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    int64_t blocks = fuzz::blocks_in_use();
    fuzz::enter_mode(data[0]);
    int layout = data[1] % 8;
    const char *body = (const char *)data + 2;
    size_t body_len = size - 2;
    size_t tl = strnlen(body, body_len);
    std::string text(body, tl), second;
    if (tl < body_len)
        second.assign(body + tl + 1, strnlen(body + tl + 1, body_len - tl - 1));

    check_numbers(text);
    check_dates(text, layout);
    check_tokens(text, second);

    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    fuzz::leave_mode();
    return 0;
}
