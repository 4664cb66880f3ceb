// String comparison: exact, without case, and the natural order of embedded numbers.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_str_int.h"

#include <ctype.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <array>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__SSE2__)
// The lowering constants of the 32-byte compare, read from memory where they are
// used (built in registers they cost more than the compare of a short text).  Not
// const and not file-local, so that the compiler does not build them in registers;
// nothing writes them.
struct alignas(32) tul_str_lower_consts_t {
    signed char bias[32], limit[32], bit[32];
};
#define TUL_X32(v) {v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v}
__attribute__((visibility("hidden"))) tul_str_lower_consts_t tul_str_lower_consts = {TUL_X32(0x3F), TUL_X32(-102),
                                                                                      TUL_X32(0x20)};
#undef TUL_X32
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
// fixed place for the thread's life, read the same way tolower reads it), the last
// table of this thread found to lower 0x00..0x7F as plain ASCII does, and the same
// table again when the 32-byte compare serves it (the processor has AVX2), so that
// the common case is one comparison.  setlocale and uselocale store a new table
// pointer there, which is then checked once before it is trusted.  Until the place
// is looked up, where points at a null table and plain and wide at a table no
// runtime has.
const int32_t *const no_table = nullptr;
constexpr int32_t never_table[1] = {0};
struct LowerCache {
    const int32_t *const *where;
    const int32_t *plain;
    const int32_t *wide;
};
__attribute__((tls_model("initial-exec"))) constinit thread_local LowerCache lower_cache = {&no_table, never_table,
                                                                                            never_table};

inline const int32_t *lower_table()
{
    if (__builtin_expect(lower_cache.where == &no_table, 0))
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
const bool has_avx2 = __builtin_cpu_supports("avx2");

__attribute__((noinline)) bool check_ascii_table(const int32_t *table)
{
    for (int c = 0; c < 0x80; c++)
        if (table[c] != ((c >= 'A' && c <= 'Z') ? c + 0x20 : c))
            return false;
    lower_cache.plain = table;
    if (has_avx2)
        lower_cache.wide = table;
    return true;
}

inline bool lowers_as_ascii(const int32_t *table) { return lower_cache.plain == table || check_ascii_table(table); }

inline signed char ascii_lowered(char c) { return (signed char)((c >= 'A' && c <= 'Z') ? c + 0x20 : c); }

inline int final_bytes(const char *a, const char *b, unsigned k)
{
    signed char la = ascii_lowered(a[k]), lb = ascii_lowered(b[k]);
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// The wide case-blind compare reads only bytes a checker accepts.  Each text's
// NUL is looked for ahead of the compare: with aligned blocks (an aligned load never
// crosses a page, and memcheck takes an aligned load that ends in a block's padding
// as partly undefined, not as an invalid read), or, under the address sanitizer,
// which counts every byte past a block, through strnlen.  The compare's own blocks
// then lie wholly before the first NUL of either text, and the last one ends at it.
#if defined(__SANITIZE_ADDRESS__)
#define TUL_STR_EXACT_SCAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUL_STR_EXACT_SCAN 1
#endif
#endif

// The first set bit of a mask of width bits, or width when there is none.  The
// bits of bytes past a text's end are undefined to a checker (an aligned block
// reaches past the text): a branch on the mask itself would depend on them, one on
// the position of its first bit does not.
[[maybe_unused]] inline unsigned first_bit(uint64_t mask, unsigned width)
{
    return (unsigned)__builtin_ctzll(mask | (1ull << width));
}

// What a scan found ahead of a text: reach bytes from the text on are not the
// NUL, and when nul is set the byte at reach is the NUL.
struct nul_scan {
    size_t reach;
    bool nul;
};

// Upper-case ASCII letters: v + 0x3F falls to -128..-103 exactly for 'A'..'Z'.
// Each differ returns a bit for every byte where the lowered texts differ.
inline unsigned differ16(const char *a, const char *b)
{
    const __m128i bias = _mm_set1_epi8(0x3F), limit = _mm_set1_epi8(-102), bit = _mm_set1_epi8(0x20);
    __m128i va = _mm_loadu_si128((const __m128i *)a);
    __m128i vb = _mm_loadu_si128((const __m128i *)b);
    __m128i la = _mm_add_epi8(va, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(va, bias), limit), bit));
    __m128i lb = _mm_add_epi8(vb, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(vb, bias), limit), bit));
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(la, lb)) ^ 0xFFFFu;
}

#ifdef TUL_STR_EXACT_SCAN
// Under the address sanitizer: strnlen, which it checks byte for byte.
inline nul_scan scan_exact(const char *s, size_t window)
{
    size_t n = strnlen(s, window);
    return {n, n < window};
}
inline nul_scan scan16(const char *s) { return scan_exact(s, 32); }
#else
// The aligned 16-byte blocks from the one holding s: up to the NUL or 17..32 bytes.
inline nul_scan scan16(const char *s)
{
    const char *base = (const char *)((uintptr_t)s & ~(uintptr_t)15);
    unsigned off = (unsigned)(s - base);
    unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i *)base), _mm_setzero_si128()));
    unsigned k = first_bit(m >> off, 16 - off);
    if (k < 16 - off)
        return {k, true};
    m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i *)(base + 16)), _mm_setzero_si128()));
    k = first_bit(m, 16);
    if (k < 16)
        return {16 - off + k, true};
    return {32 - off, false};
}
#endif


#ifdef TUL_STR_EXACT_SCAN
__attribute__((target("avx2"))) inline unsigned differ32(const char *a, const char *b)
{
    const __m256i bias = _mm256_set1_epi8(0x3F), limit = _mm256_set1_epi8(-102), bit = _mm256_set1_epi8(0x20);
    __m256i va = _mm256_loadu_si256((const __m256i *)a);
    __m256i vb = _mm256_loadu_si256((const __m256i *)b);
    __m256i la = _mm256_add_epi8(va, _mm256_and_si256(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(va, bias)), bit));
    __m256i lb = _mm256_add_epi8(vb, _mm256_and_si256(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(vb, bias)), bit));
    return ~(unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(la, lb));
}

__attribute__((target("avx2"))) inline nul_scan scan32(const char *s) { return scan_exact(s, 64); }

// One round of the 32-byte compare over span bytes (at least 32): whole blocks,
// the last one ending at the span's end.  The first difference, or span.
__attribute__((target("avx2"))) inline size_t differ_span32(const char *a, const char *b, size_t span)
{
    size_t i = 0;
    for (;;) {
        if (i + 32 > span)
            i = span - 32;
        if (unsigned d = differ32(a + i, b + i))
            return i + (size_t)__builtin_ctz(d);
        i += 32;
        if (i >= span)
            return span;
    }
}
#endif

// The compare, once per block width W.  Each round scans both texts ahead (see
// above) and compares the bytes both scans cleared: whole blocks, then one block
// that ends at the last cleared byte, reaching back over bytes found equal already
// (texts shorter than a block go byte by byte).  A round whose span ends at a NUL
// is the last.
#define TUL_CMP_NC_BLOCKS(W, DIFFER, SCAN)                                                    \
    for (;;) {                                                                                \
        nul_scan sa = SCAN(a), sb = SCAN(b);                                                  \
        bool last = sa.reach < sb.reach ? sa.nul : (sb.reach < sa.reach ? sb.nul : sa.nul || sb.nul); \
        size_t reach = sa.reach < sb.reach ? sa.reach : sb.reach;                              \
        size_t span = last ? reach + 1 : reach;                                               \
        size_t i = 0;                                                                         \
        for (; i + W <= span; i += W)                                                         \
            if (unsigned d = DIFFER(a + i, b + i))                                            \
                return final_bytes(a, b, (unsigned)(i + (size_t)__builtin_ctz(d)));           \
        if (i < span) {                                                                       \
            if (span >= W) {                                                                  \
                if (unsigned d = DIFFER(a + span - W, b + span - W))                          \
                    return final_bytes(a, b, (unsigned)(span - W + (size_t)__builtin_ctz(d))); \
            } else {                                                                          \
                for (; i < span; i++)                                                         \
                    if (ascii_lowered(a[i]) != ascii_lowered(b[i]))                           \
                        return final_bytes(a, b, (unsigned)i);                                \
            }                                                                                 \
        }                                                                                     \
        if (last)                                                                             \
            return 0;                                                                         \
        a += span;                                                                            \
        b += span;                                                                            \
    }

int cmp_nc_ascii(const char *a, const char *b) { TUL_CMP_NC_BLOCKS(16, differ16, scan16) }

#ifndef TUL_STR_EXACT_SCAN
// With AVX2 the texts go by aligned blocks only: an aligned block never crosses a
// page, and a checker takes one that ends past a text's block as partly undefined,
// not as an invalid read.  The stop mask has a bit where the lowered bytes differ
// or a has its NUL (where b has its NUL and a not, they differ); bytes before the
// texts are masked off, and only the first bit is ever used.

// b's 32 bytes from byte S of block bk on, the rest from the next block.
template <int S>
__attribute__((target("avx2"))) inline __m256i b_view(__m256i bk, __m256i next)
{
    __m256i mid = _mm256_permute2x128_si256(bk, next, 0x21);  // bytes 16..47
    if constexpr (S < 16)
        return _mm256_alignr_epi8(mid, bk, S);
    else if constexpr (S == 16)
        return mid;
    else
        return _mm256_alignr_epi8(next, mid, S - 16);
}

// The stop mask of one block: a bit where the lowered bytes differ or a has its
// NUL; la and lb keep the lowered bytes for the order of the first stop.
struct block_cmp {
    __m256i la, lb;
    unsigned stop;
};
__attribute__((target("avx2"))) inline block_cmp stop_mask(__m256i va, __m256i vb)
{
    const __m256i bias = _mm256_load_si256((const __m256i *)tul_str_lower_consts.bias);
    const __m256i limit = _mm256_load_si256((const __m256i *)tul_str_lower_consts.limit);
    const __m256i bit = _mm256_load_si256((const __m256i *)tul_str_lower_consts.bit);
    __m256i la = _mm256_add_epi8(va, _mm256_and_si256(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(va, bias)), bit));
    __m256i lb = _mm256_add_epi8(vb, _mm256_and_si256(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(vb, bias)), bit));
    // Equal bytes give 0xFF; the minimum with a's byte is 0 where they differ or a ends.
    __m256i go = _mm256_min_epu8(_mm256_cmpeq_epi8(la, lb), va);
    return {la, lb, (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(go, _mm256_setzero_si256()))};
}

// The answer at the first stop k: 0 where both end, else the signed order of the
// lowered bytes, read from the same blocks.
__attribute__((target("avx2"))) inline int stop_order(const block_cmp &c, unsigned k, int sign)
{
    unsigned first = 1u << k;
    if ((unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(c.la, c.lb)) & first)
        return 0;
    return ((unsigned)_mm256_movemask_epi8(_mm256_cmpgt_epi8(c.la, c.lb)) & first) ? sign : -sign;
}

// Texts at offsets within their 32-byte blocks that differ by S (0..31): a (the
// one with the smaller offset, so that its frame starts within b's first block) goes
// by aligned blocks; b's bytes for each of them come from two aligned blocks of b,
// and the second is read only when b goes on into it (texts at one offset, S 0, go
// block for block).  sign is -1 when the caller swapped the texts.
template <int S>
__attribute__((target("avx2"), noinline)) int cmp_nc_shifted32(const char *a, const char *b, int sign)
{
    const __m256i zero = _mm256_setzero_si256();
    unsigned off = (unsigned)((uintptr_t)a & 31);  // b's offset is off + S, below 32
    const char *pa = a - off, *pb = b - off - S;    // pb: b's 32-byte block
    __m256i bk = zero, next = zero, vb;
    if constexpr (S == 0) {
        vb = _mm256_load_si256((const __m256i *)pb);
    } else if constexpr (S == 16) {
        // b's bytes for a block of a are two aligned 16-byte blocks of b; the second
        // is read when the first has no NUL from b on.
        __m128i lo = _mm_load_si128((const __m128i *)(pb + 16)), hi = _mm_setzero_si128();
        unsigned ends = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(lo, _mm_setzero_si128())) & (~0u << off);
        if (first_bit(ends, 16) == 16)
            hi = _mm_load_si128((const __m128i *)(pb + 32));
        vb = _mm256_set_m128i(hi, lo);
    } else {
        // b's NULs from b on within its block: none, and b goes on into the next.
        bk = _mm256_load_si256((const __m256i *)pb);
        unsigned ends = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(bk, zero)) & (~0u << (off + S));
        if (first_bit(ends, 32) == 32)
            next = _mm256_load_si256((const __m256i *)(pb + 32));
        vb = b_view<S>(bk, next);
    }
    block_cmp c = stop_mask(_mm256_load_si256((const __m256i *)pa), vb);
    unsigned k = first_bit(c.stop & (~0u << off), 32);
    while (k == 32) {
        pa += 32;
        pb += 32;
        if constexpr (S == 0) {
            vb = _mm256_load_si256((const __m256i *)pb);
        } else if constexpr (S == 16) {
            __m128i lo = _mm_load_si128((const __m128i *)(pb + 16)), hi = _mm_setzero_si128();
            if (first_bit((unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(lo, _mm_setzero_si128())), 16) == 16)
                hi = _mm_load_si128((const __m128i *)(pb + 32));
            vb = _mm256_set_m128i(hi, lo);
        } else {
            bk = next;
            next = zero;
            if (first_bit((unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(bk, zero)) & (~0u << S), 32) == 32)
                next = _mm256_load_si256((const __m256i *)(pb + 32));
            vb = b_view<S>(bk, next);
        }
        c = stop_mask(_mm256_load_si256((const __m256i *)pa), vb);
        k = first_bit(c.stop, 32);
    }
    return stop_order(c, k, sign);
}

template <int... S>
constexpr auto shifted_table(std::integer_sequence<int, S...>)
{
    using fn = int (*)(const char *, const char *, int);
    return std::array<fn, sizeof...(S)>{cmp_nc_shifted32<S>...};
}
constexpr auto shifted = shifted_table(std::make_integer_sequence<int, 32>());
#endif

// The same with 32-byte blocks where the processor has AVX2.  The choice of
// kernel needs no AVX2 itself: it stays with the caller, and each kernel is a small
// function of its own (measured faster than one function holding them all).
// Texts at one offset, or 16 apart (the heap aligns blocks to 16), go direct.
#ifndef TUL_STR_EXACT_SCAN
inline int cmp_nc_ascii_avx2(const char *a, const char *b)
{
    uintptr_t apart = ((uintptr_t)a ^ (uintptr_t)b) & 31;
    if (apart == 0)
        return cmp_nc_shifted32<0>(a, b, 1);
    if (apart == 16)  // the one without bit 4 has the smaller offset
        return ((uintptr_t)a & 16) == 0 ? cmp_nc_shifted32<16>(a, b, 1) : cmp_nc_shifted32<16>(b, a, -1);
    unsigned oa = (unsigned)((uintptr_t)a & 31), ob = (unsigned)((uintptr_t)b & 31);
    if (oa < ob)
        return shifted[ob - oa](a, b, 1);
    return shifted[oa - ob](b, a, -1);
}
#else
__attribute__((target("avx2"))) int cmp_nc_ascii_avx2(const char *a, const char *b)
{
    // Under the address sanitizer every byte read must lie within the texts: each
    // round compares what strnlen found ahead in both.
    for (;;) {
        nul_scan sa = scan32(a), sb = scan32(b);
        size_t reach = sa.reach < sb.reach ? sa.reach : sb.reach;
        bool last = (sa.nul && sa.reach == reach) || (sb.nul && sb.reach == reach);
        size_t span = reach + (last ? 1 : 0);
        size_t k;
        if (__builtin_expect(span >= 32, 1)) {
            k = differ_span32(a, b, span);
        } else {
            for (k = 0; k < span && ascii_lowered(a[k]) == ascii_lowered(b[k]); k++) {
            }
        }
        if (k < span)
            return final_bytes(a, b, (unsigned)k);
        if (last)
            return 0;
        a += span;
        b += span;
    }
}
#endif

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
    if (__builtin_expect(a == nullptr || b == nullptr || *a == '\0' || *b == '\0', 0)) {
        bool ea = is_empty(a), eb = is_empty(b);
        return ea && eb ? 0 : (ea ? -1 : 1);
    }
#if defined(__SSE2__)
    // The table this thread verified last for the 32-byte compare is still the
    // current one: no call on the way.
    if (__builtin_expect(tul_str_state.english && *lower_cache.where == lower_cache.wide, 1))
        return cmp_nc_ascii_avx2(a, b);
#endif
    if (!tul_str_state.english)
        return cmp_nc_chars(a, b);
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
