// The comparison and search family of the string toolbox on two texts.
//
// Input: a mode byte (language mode and a count n), then text a, a NUL, text b.
// Each text is copied so that its NUL is the last byte before an unreadable
// page: a read past the end faults even where the sanitizer is switched off (the
// block-wise case-blind compare).
//
// In every mode: natural order and numbers-last are antisymmetric and give 0 for
// a text against itself; so is the case-blind compare.  In English mode the
// results are also held against plain byte-wise models: exact and case-blind
// compare, natural order of texts without digits (that is strcmp) and of digit
// runs (their values), and the searches.
#include "fuzz_common.h"

#include <sys/mman.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#ifndef FUZZ_POISON
#define FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include <string>

namespace {

// Two pages, the second unreadable; a text is placed to end right before it, and
// the bytes before its start are poisoned for the sanitizer.
struct guarded {
    char *base = nullptr;
    size_t page = 0;

    void init()
    {
        page = (size_t)sysconf(_SC_PAGESIZE);
        void *p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            abort();
        base = (char *)p;
        if (mprotect(base + page, page, PROT_NONE) != 0)
            abort();
    }
    // A text longer than a page minus its NUL is cut.
    const char *place(const std::string &s)
    {
        size_t n = s.size() < page - 1 ? s.size() : page - 1;
        char *dst = base + page - n - 1;
        FUZZ_UNPOISON(base, page);
        FUZZ_POISON(base, (size_t)(dst - base));
        memcpy(dst, s.data(), n);
        dst[n] = '\0';
        return dst;
    }
};

guarded ga, gb;

int sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

signed char ascii_lower(char c) { return (signed char)((c >= 'A' && c <= 'Z') ? c + 0x20 : c); }

// Case-blind order of the English face: ASCII letters lowered, bytes as signed chars.
int model_cmp_nc(const char *a, const char *b, size_t limit)
{
    for (size_t i = 0; i < limit; i++) {
        signed char la = ascii_lower(a[i]), lb = ascii_lower(b[i]);
        if (la != lb)
            return la < lb ? -1 : 1;
        if (la == 0)
            return 0;
    }
    return 0;
}

bool has_digit(const char *s)
{
    for (; *s; s++)
        if (*s >= '0' && *s <= '9')
            return true;
    return false;
}

// The order of two all-digit texts by exact value (leading zeros left out, then the
// length, then the digits); 2 when either is empty or holds another byte.
int digits_order(const char *a, const char *b)
{
    auto all_digits = [](const char *s) {
        if (*s == '\0')
            return false;
        for (; *s; s++)
            if (*s < '0' || *s > '9')
                return false;
        return true;
    };
    if (!all_digits(a) || !all_digits(b))
        return 2;
    while (*a == '0' && a[1] != '\0')
        a++;
    while (*b == '0' && b[1] != '\0')
        b++;
    size_t la = strlen(a), lb = strlen(b);
    if (la != lb)
        return la < lb ? -1 : 1;
    return sign(strcmp(a, b));
}

// First start of needle in hay under lowering of ASCII letters.
const char *model_find_nc(const char *hay, const char *needle)
{
    size_t hl = strlen(hay), nl = strlen(needle);
    for (size_t i = 0; i + nl <= hl; i++)
        if (model_cmp_nc(hay + i, needle, nl) == 0)
            return hay + i;
    return nullptr;
}

const char *model_rfind(const char *hay, const char *needle)
{
    size_t hl = strlen(hay), nl = strlen(needle);
    for (size_t i = hl + 1; i-- > 0;)
        if (i + nl <= hl && memcmp(hay + i, needle, nl) == 0)
            return hay + i;
    return nullptr;
}

void check_pair(const char *a, const char *b, bool english, int n)
{
    using cmp_fn = int (*)(const char *, const char *);
    const cmp_fn antisymmetric[] = {tul__str_numeric_compare, tul__str_numeric_compare_numbers_last,
                                    tul__str_cmp_nc, tul__str_strcmp};
    for (cmp_fn f : antisymmetric) {
        int ab = f(a, b), ba = f(b, a);
        FUZZ_ASSERT(sign(ab) == -sign(ba));
        FUZZ_ASSERT(f(a, a) == 0);
    }
    // Searches in every mode: no crash, and a hit points into the text searched.
    const char *hits[] = {tul__str_str(a, b), tul__str_str_nc(a, b), tul__str_rstr(a, b),
                          tul__str_strstr_nc(b, a), tul__str_strstr(a, b)};
    for (const char *h : hits)
        FUZZ_ASSERT(h == nullptr || (h >= a && h <= a + strlen(a)));
    (void)tul__str_ncmp_nc(a, b, n);
    (void)tul__str_strncasecmp(a, b, n);
    (void)tul__str_strncmp(a, b, n);

    if (!english)
        return;
    FUZZ_ASSERT(tul__str_strcmp(a, b) == sign(strcmp(a, b)));
    // An empty text comes before any other; past that, bytes compare as signed chars.
    int want_nc = (*a == '\0' || *b == '\0') ? (*b != '\0' ? -1 : (*a != '\0' ? 1 : 0))
                                           : model_cmp_nc(a, b, SIZE_MAX);
    FUZZ_ASSERT(tul__str_cmp_nc(a, b) == want_nc);
    FUZZ_ASSERT(tul__str_ncmp_nc(a, b, n) == model_cmp_nc(a, b, (size_t)n));
    if (!has_digit(a) && !has_digit(b)) {
        FUZZ_ASSERT(tul__str_numeric_compare(a, b) == sign(strcmp(a, b)));
        FUZZ_ASSERT(tul__str_numeric_compare_numbers_last(a, b) == sign(strcmp(a, b)));
    }
    int want = digits_order(a, b);
    if (want != 2) {
        FUZZ_ASSERT(tul__str_numeric_compare(a, b) == want);
        FUZZ_ASSERT(tul__str_numeric_compare_numbers_last(a, b) == want);
    }
    FUZZ_ASSERT(tul__str_str(a, b) == (*a == '\0' ? nullptr : strstr(a, b)));
    FUZZ_ASSERT(tul__str_str_nc(a, b) == (*a == '\0' ? nullptr : model_find_nc(a, b)));
    FUZZ_ASSERT(tul__str_strstr_nc(b, a) == (*a == '\0' ? nullptr : model_find_nc(a, b)));
    FUZZ_ASSERT(tul__str_rstr(a, b) == model_rfind(a, b));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::init_modes();
    ga.init();
    gb.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzz::lang_mode &mode = fuzz::enter_mode(data[0] & 7);
    int n = data[0] >> 3;
    const char *rest = (const char *)data + 1;
    size_t rest_len = size - 1;
    size_t la = strnlen(rest, rest_len);
    std::string sa(rest, la), sb;
    if (la < rest_len)
        sb.assign(rest + la + 1, strnlen(rest + la + 1, rest_len - la - 1));
    const char *a = ga.place(sa), *b = gb.place(sb);

    int64_t blocks = fuzz::blocks_in_use();
    check_pair(a, b, mode.english, n);
    check_pair(b, a, mode.english, n);
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    fuzz::leave_mode();
    return 0;
}
