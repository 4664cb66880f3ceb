// String comparison: exact, without case, and the natural order of embedded numbers.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_str_int.h"

#include <ctype.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

inline int sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }
inline bool is_empty(const char *s) { return s == nullptr || *s == '\0'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Lowers a byte of 0x00 to 0x7F with the runtime's table; higher bytes stay.  The
// result is taken as a signed byte, as the English comparisons want it.
inline signed char lowered(const int32_t *table, char c)
{
    unsigned char b = (unsigned char)c;
    return b < 0x80 ? (signed char)(unsigned char)table[b] : (signed char)b;
}

// Per thread: where the runtime keeps this thread's lowering table pointer (a
// fixed place for the thread's life, read the same way tolower reads it), and the
// last table of this thread found to lower 0x00..0x7F as plain ASCII does.
// setlocale and uselocale store a new table pointer there, which is then checked
// once before it is trusted.
struct LowerCache {
    const int32_t **where;
    const int32_t *plain;
};
__attribute__((tls_model("initial-exec"))) constinit thread_local LowerCache lower_cache = {nullptr, nullptr};

inline const int32_t *lower_table()
{
    if (__builtin_expect(lower_cache.where == nullptr, 0))
        lower_cache.where = __ctype_tolower_loc();
    return *lower_cache.where;
}

// The byte-wise case-blind loop from i on.
inline int cmp_nc_bytes(const int32_t *table, const char *a, const char *b, size_t i)
{
    for (;; i++) {
        signed char la = lowered(table, a[i]), lb = lowered(table, b[i]);
        if (la != lb)
            return la < lb ? -1 : 1;
        if (la == 0)
            return 0;
    }
}

#if defined(__SSE2__)
__attribute__((noinline)) bool check_ascii_table(const int32_t *table)
{
    for (int c = 0; c < 0x80; c++)
        if (table[c] != ((c >= 'A' && c <= 'Z') ? c + 0x20 : c))
            return false;
    lower_cache.plain = table;
    return true;
}

inline bool lowers_as_ascii(const int32_t *table) { return lower_cache.plain == table || check_ascii_table(table); }

inline signed char ascii_lowered(char c) { return (signed char)((c >= 'A' && c <= 'Z') ? c + 0x20 : c); }

inline int final_bytes(const char *a, const char *b, unsigned k)
{
    signed char la = ascii_lowered(a[k]), lb = ascii_lowered(b[k]);
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// A block of W bytes at p stays within p's page, so reading it cannot fault.
template <unsigned W>
inline bool block_fits(const char *p)
{
    return ((uintptr_t)p & 4095) <= 4096 - W;
}

// Upper-case ASCII letters: v + 0x3F falls to -128..-103 exactly for 'A'..'Z'.
inline __m128i lower16(__m128i v)
{
    __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x3F)), _mm_set1_epi8(-102));
    return _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

// Byte by byte from where a block would cross a page.
inline int cmp_nc_ascii_tail(const char *&a, const char *&b, unsigned count, bool &done)
{
    for (unsigned k = 0; k < count; k++, a++, b++) {
        signed char la = ascii_lowered(*a), lb = ascii_lowered(*b);
        if (la != lb || la == 0) {
            done = true;
            return la == lb ? 0 : (la < lb ? -1 : 1);
        }
    }
    done = false;
    return 0;
}

// Sixteen bytes at a time while the locale lowers ASCII plainly.  A block may read
// past the NUL but never into the next page, so it cannot fault; the sanitizer
// would take those bytes for an overflow, hence the attribute.
__attribute__((no_sanitize("address"))) int cmp_nc_ascii(const char *a, const char *b)
{
    for (;;) {
        if (block_fits<16>(a) && block_fits<16>(b)) {
            __m128i va = _mm_loadu_si128((const __m128i *)a);
            __m128i vb = _mm_loadu_si128((const __m128i *)b);
            unsigned differ = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(lower16(va), lower16(vb))) ^ 0xFFFFu;
            unsigned stop = differ | (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(va, _mm_setzero_si128()));
            if (stop != 0)
                return final_bytes(a, b, (unsigned)__builtin_ctz(stop));
            a += 16;
            b += 16;
            continue;
        }
        bool done;
        int r = cmp_nc_ascii_tail(a, b, 1, done);
        if (done)
            return r;
    }
}

// The same with 32-byte blocks where the processor has AVX2.
__attribute__((no_sanitize("address"), target("avx2"))) int cmp_nc_ascii_avx2(const char *a, const char *b)
{
    const __m256i bias = _mm256_set1_epi8(0x3F), limit = _mm256_set1_epi8(-102), bit = _mm256_set1_epi8(0x20);
    for (;;) {
        if (block_fits<32>(a) && block_fits<32>(b)) {
            __m256i va = _mm256_loadu_si256((const __m256i *)a);
            __m256i vb = _mm256_loadu_si256((const __m256i *)b);
            __m256i ua = _mm256_cmpgt_epi8(limit, _mm256_add_epi8(va, bias));
            __m256i ub = _mm256_cmpgt_epi8(limit, _mm256_add_epi8(vb, bias));
            __m256i la = _mm256_add_epi8(va, _mm256_and_si256(ua, bit));
            __m256i lb = _mm256_add_epi8(vb, _mm256_and_si256(ub, bit));
            unsigned differ = ~(unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(la, lb));
            unsigned stop = differ | (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(va, _mm256_setzero_si256()));
            if (stop != 0)
                return final_bytes(a, b, (unsigned)__builtin_ctz(stop));
            a += 32;
            b += 32;
            continue;
        }
        bool done;
        int r = cmp_nc_ascii_tail(a, b, 1, done);
        if (done)
            return r;
    }
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

// A byte that ends a run of non-digits: a digit or the NUL.
inline bool ends_run(unsigned char c) { return (unsigned char)(c - '0') < 10 || c == 0; }

// Compares the digit runs at a and b exactly by value and moves both past their
// runs: leading zeros do not count, then the longer run is the larger, then the
// digits decide.  An empty run is 0.
inline int digit_runs(const char *&a, const char *&b)
{
    while (*a == '0')
        a++;
    while (*b == '0')
        b++;
    int first = 0;  // the first differing digit, when the lengths agree
    for (; is_digit(*a) && is_digit(*b); a++, b++)
        if (first == 0 && *a != *b)
            first = *a < *b ? -1 : 1;
    bool a_longer = is_digit(*a), b_longer = is_digit(*b);
    while (is_digit(*a))
        a++;
    while (is_digit(*b))
        b++;
    if (a_longer)
        return 1;
    if (b_longer)
        return -1;
    return first;
}

// Case-blind comparison by characters: each side moves by its own character length.
__attribute__((noinline)) int cmp_nc_chars(const char *a, const char *b)
{
    for (;;) {
        if (*a == '\0' && *b == '\0')
            return 0;
        int r = tul__str_cmp_lowered_char(a, b);
        if (r != 0)
            return r;
        if (*a != '\0')
            a += tul__i18n_len(a);
        if (*b != '\0')
            b += tul__i18n_len(b);
    }
}

// The English case-blind compare when the thread's table is new or not plain ASCII.
__attribute__((noinline)) int cmp_nc_english(const char *a, const char *b)
{
    const int32_t *table = lower_table();
#if defined(__SSE2__)
    if (lowers_as_ascii(table))
        return has_avx2 ? cmp_nc_ascii_avx2(a, b) : cmp_nc_ascii(a, b);
#endif
    return cmp_nc_bytes(table, a, b, 0);
}

// Natural order; NumbersLast puts a digit after any other byte at the same point.
template <bool NumbersLast>
int natural(const char *a, const char *b)
{
    for (;;) {
        if (is_empty(a) || is_empty(b))
            return tul__str_strcmp(a, b);
        // Both leading runs of non-digits at once: the first difference within the
        // longer run is what strncmp over max(p, q) bytes would answer.
        size_t i = 0;
        while (a[i] == b[i] && !ends_run((unsigned char)a[i]))
            i++;
        unsigned char ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        if (!(ends_run(ca) && ends_run(cb))) {
            // One run is empty: a digit meets another byte here, and the text
            // with the digit goes after it, whatever that byte is.
            if (NumbersLast && (is_digit(a[0]) || is_digit(b[0])))
                return is_digit(a[0]) ? 1 : -1;
            return ca < cb ? -1 : 1;
        }
        a += i;
        b += i;
        int r = digit_runs(a, b);
        if (r != 0)
            return r;
    }
}

} // namespace

extern "C" {

TUL_API int tul__str_strcmp(const char *a, const char *b)
{
    if (TUL_PTR_OK(a) && TUL_PTR_OK(b)) {
        if (!tul_str_state.english)
            return tul__i18n_mbStrcmp(a, b);
        return sign(strcmp(a, b));
    }
    bool ea = !TUL_PTR_OK(a) || *a == '\0';
    bool eb = !TUL_PTR_OK(b) || *b == '\0';
    if (ea && eb)
        return 0;
    return ea ? -1 : 1;
}

TUL_API int tul__str_cmp_not_multibyte(const char *a, const char *b)
{
    const signed char *p = (const signed char *)(a != nullptr ? a : "");
    const signed char *q = (const signed char *)(b != nullptr ? b : "");
    for (;; p++, q++) {
        if (*p != *q)
            return *p < *q ? -1 : 1;
        if (*p == 0)
            return 0;
    }
}

TUL_API int tul__str_cmp_nc(const char *a, const char *b)
{
    bool ea = is_empty(a), eb = is_empty(b);
    if (ea || eb)
        return ea && eb ? 0 : (ea ? -1 : 1);
    if (!tul_str_state.english)
        return cmp_nc_chars(a, b);
#if defined(__SSE2__)
    // The table this thread verified last is still the current one: no call on the way.
    const int32_t **where = lower_cache.where;
    if (__builtin_expect(where != nullptr && *where == lower_cache.plain, 1))
        return has_avx2 ? cmp_nc_ascii_avx2(a, b) : cmp_nc_ascii(a, b);
#endif
    return cmp_nc_english(a, b);
}

TUL_API int tul__str_ncmp_nc(const char *a, const char *b, int n)
{
    if (!TUL_CHECK(TUL_PTR_OK(a) && TUL_PTR_OK(b)))
        return (TUL_PTR_OK(a) ? 1 : 0) - (TUL_PTR_OK(b) ? 1 : 0);
    if (tul_str_state.english) {
        const int32_t *table = lower_table();
        for (int i = 0; i < n; i++) {
            signed char la = lowered(table, a[i]), lb = lowered(table, b[i]);
            if (la != lb)
                return la < lb ? -1 : 1;
            if (la == 0)
                return 0;
        }
        return 0;
    }
    // Both sides move by the length of a's character until n bytes of a are done.
    int i = 0;
    while (i < n) {
        int r = tul__str_cmp_lowered_char(a, b);
        if (r != 0)
            return r;
        if (*a == '\0')
            return 0;
        int la = tul__i18n_len(a);
        i += la;
        a += la;
        b = tul__str_advance(b, la);
    }
    return 0;
}

TUL_API int tul__str_strncasecmp(const char *a, const char *b, int n)
{
    if (tul_str_state.english)
        return tul__str_ncmp_nc(a, b, n);
    return tul__i18n_mbStrncasecmp(a, b, n);
}

TUL_API tul_byte tul__str_eq(const char *a, const char *b)
{
    if (!TUL_CHECK(TUL_PTR_OK(a) && TUL_PTR_OK(b)))
        return !TUL_PTR_OK(a) && !TUL_PTR_OK(b);
    return strcmp(a, b) == 0;
}

TUL_API tul_byte tul__str_eq_nc_not_multibyte(const char *a, const char *b)
{
    if (!TUL_CHECK(TUL_PTR_OK(a) && TUL_PTR_OK(b)))
        return !TUL_PTR_OK(a) && !TUL_PTR_OK(b);
    for (;; a++, b++) {
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b))
            return 0;
        if (*a == '\0')
            return 1;
    }
}

TUL_API int tul__str_qsort(const void *a, const void *b)
{
    return tul__str_strcmp(*(const char *const *)a, *(const char *const *)b);
}

TUL_API int tul__str_qsort_nc(const void *a, const void *b)
{
    return tul__str_cmp_nc(*(const char *const *)a, *(const char *const *)b);
}

TUL_API int tul__str_numeric_compare(const char *a, const char *b) { return natural<false>(a, b); }

TUL_API int tul__str_numeric_compare_numbers_last(const char *a, const char *b)
{
    return natural<true>(a, b);
}

} // extern "C"
