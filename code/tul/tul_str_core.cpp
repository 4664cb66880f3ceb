// Core string operations: the language mode, bounded copies, the growing
// concatenation, duplication, trimming, line ends and case.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_str_int.h"

#include <ctype.h>
#include <string.h>

// Works on NUL-terminated strings, either in place or into buffers that the caller must size, with
// tul__str_cat and tul__str_dup_fn alone allocating. One global flag, tul_str_state.english, picks
// the path in bounded copying and case conversion: plain bytes when set, whole characters through
// the tul__i18n_ calls when clear. The set functions change that flag for all later calls, so a
// caller that switches it for a while must put the old value back. The in-place edits only shorten
// or keep the text, so they need no spare room.
TulStrState tul_str_state = {1};

void tul__str_set_english(tul_byte english) { tul_str_state.english = english; }

namespace {

inline bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// Removes the leading and trailing runs of bytes that is_trimmed selects; returns the new length.
template <typename Pred>
int trim_ends(char *s, Pred is_trimmed)
{
    if (s == nullptr || *s == '\0')
        return 0;
    char *start = s;
    while (*start != '\0' && is_trimmed(*start))
        start++;
    int len = (int)strlen(start);
    while (len > 0 && is_trimmed(start[len - 1]))
        len--;
    // The ranges can overlap, hence memmove. With "  ab ", start is at 2 and len drops from 3 to
    // 2, so two bytes move to the front and the NUL lands at index 2.
    if (start != s)
        memmove(s, start, (size_t)len);
    s[len] = '\0';
    return len;
}

inline void lower_byte(char *dst, const char *src)
{
    // Going through unsigned char keeps a negative char out of tolower, where it would be
    // undefined; bytes from 0x80 up pass unchanged in any locale.
    unsigned char b = (unsigned char)*src;
    *dst = b < 0x80 ? (char)tolower(b) : (char)b;
}

inline void upper_byte(char *dst, const char *src)
{
    unsigned char b = (unsigned char)*src;
    *dst = b < 0x80 ? (char)toupper(b) : (char)b;
}

inline bool in_range(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

} // namespace

extern "C" {

// ---- Language mode ----------------------------------------------------------------

TUL_API tul_byte tul__str_set_eng(void)
{
    // The old mode is returned so that the caller can hand it to tul__str_set_lang afterwards.
    tul_byte prev = tul_str_state.english;
    tul_str_state.english = 1;
    return prev;
}

TUL_API tul_byte tul__str_set_lang(tul_byte english)
{
    tul_byte prev = tul_str_state.english;
    tul_str_state.english = english;
    return prev;
}

TUL_API tul_byte tul__str_is_multibyte(const char *s)
{
    if (s == nullptr)
        return 0;
    const unsigned char *p = (const unsigned char *)s;
    while (*p != '\0' && *p < 0x7F)
        p++;
    if (*p == '\0')
        return 0;
    // Only the first high byte decides; what follows it is not looked at again.
    unsigned char b = p[0], n1 = p[1];
    // A guess from byte ranges, independent of the language mode. 0xE9 followed by 't' (0x74) fits
    // the Shift_JIS ranges and gives 1; 0xE9 followed by a space gives 0. p[2] is read only once
    // n1 is known not to be the NUL.
    bool euc = (in_range(b, 0xA1, 0xFE) && in_range(n1, 0xA1, 0xFE)) ||
               (b == 0x8E && in_range(n1, 0xA1, 0xDF)) ||
               (b == 0x8F && in_range(n1, 0xA1, 0xFE) && in_range(p[2], 0xA1, 0xFE));
    bool sjis = (in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xEF)) && in_range(n1, 0x40, 0xFC) &&
                n1 != 0x7F;
    return (euc || sjis) ? 1 : 0;
}

// ---- Copy, concatenate, duplicate -------------------------------------------------

TUL_API void tul__str_ncpy(char *dest, const char *src, int n)
{
    // n counts text bytes without the NUL, so dest needs n + 1 bytes, and one byte even when n is
    // 0 or less.
    if (n <= 0) {
        dest[0] = '\0';
        return;
    }
    if (tul_str_state.english) {
        // strnlen looks at no more than n bytes, so in this mode src may lack a NUL within them.
        size_t len = strnlen(src, (size_t)n);
        memcpy(dest, src, len);
        dest[len] = '\0';
        return;
    }
    // Whole characters only: a character that would pass n bytes is left out.
    int copied = 0;
    const char *p = src;
    while (*p != '\0') {
        int l = tul__i18n_len(p);
        // With n = 3 and two 2-byte characters, the first is copied and the second would reach 4,
        // so the result is 2 bytes long.
        if (copied + l > n)
            break;
        memcpy(dest + copied, p, (size_t)l);
        copied += l;
        p += l;
    }
    dest[copied] = '\0';
}

TUL_API void tul__str_ncat(char *s1, const char *s2, int n)
{
    int len = (int)strlen(s1);
    // n limits the length of the joined text, not the bytes appended, and s1 needs n + 1 bytes.
    // With "abc" and n = 5, "de" fits whole, while "def" is reported and gets a room of 2.
    if (TUL_LEN(s2) <= n-len) {
        if (s2 != nullptr)
            memcpy(s1 + len, s2, strlen(s2) + 1);
        return;
    }
    TUL_REPORT(TUL_LEN(s2) <= n-len);
    // A destination already past n has no room left: it gets nothing, and is ended at n.
    int room = n - len < 0 ? 0 : n - len;
    tul__str_strncpy(s1 + len, s2 != nullptr ? s2 : "", room);
    // A negative n would put the NUL before the buffer.
    if (n >= 0)
        s1[n] = '\0';
}

TUL_API int tul__str_cat(char **text, const char *src, int *size)
{
    int64_t l1 = (*text != nullptr) ? (int64_t)strlen(*text) : 0;
    int64_t l2 = (src != nullptr) ? (int64_t)strlen(src) : 0;
    int64_t alloc = *size;
    // Nothing to append means no allocation: a null *text stays null.
    if (l2 == 0)
        return (int)l1;
    // Equality also grows the block, because the NUL needs a byte beyond l1 + l2.
    if (l1 + l2 >= alloc) {
        int64_t twice = 2 * alloc;
        int64_t step = twice < 1000000 ? twice : 1000000;
        // Spare room is the larger of l2 and twice the old size, the latter capped at 1000000. For
        // size 100, l1 = 90 and l2 = 20 this gives 110 + 200 = 310. As l2 is at least 1 here, the
        // NUL always fits, even from size 0.
        int64_t new_size = l1 + l2 + (l2 > step ? l2 : step);
        // Sizes and lengths are int: refuse rather than wrap.
        if (!TUL_CHECK(new_size <= 2147483647))
            return TUL_STR_ALLOC_FAIL;
        char *grown = (*text == nullptr) ? (char *)TUL_MALLOC(new_size) : (char *)TUL_REALLOC(*text, new_size);
        // *text and *size are assigned only after this check, so a failure leaves both variables
        // as they were.
        if (!TUL_CHECK(grown != TUL_NULL))
            return TUL_STR_ALLOC_FAIL;
        if (*text == nullptr)
            grown[0] = '\0';
        *text = grown;
        *size = (int)new_size;
    }
    // src must not point into *text, since growing may have moved that block.
    memcpy(*text + l1, src, (size_t)l2 + 1);
    return (int)(l1 + l2);
}

TUL_API char *tul__str_dup_fn(const char *s, const char *file, int line)
{
    if (s == nullptr)
        return nullptr;
    size_t len = strlen(s);
    char *copy = (char *)tul__mem_malloc((int64_t)len + 1, 1, file, line);
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, s, len + 1);
    return copy;
}

// ---- Trimming and line ends -------------------------------------------------------

TUL_API int tul__str_trim(char *s) { return trim_ends(s, is_blank_or_tab); }

TUL_API int tul__str_trim_white(char *s)
{
    return trim_ends(s, [](char c) { return tul__str_isspace(c) != 0; });
}

TUL_API int tul__str_strip_white(char *s)
{
    if (s == nullptr || *s == '\0')
        return 0;
    char *out = s;
    // Drops white space everywhere, not just at the ends; out never overtakes p, so unread bytes
    // stay intact.
    for (const char *p = s; *p != '\0'; p++)
        if (!tul__str_isspace(*p))
            *out++ = *p;
    *out = '\0';
    return (int)(out - s);
}

TUL_API int tul__str_trim_mid(char *s)
{
    if (s == nullptr || *s == '\0')
        return 0;
    const char *p = s;
    while (*p == ' ')
        p++;
    char *out = s;
    while (*p != '\0') {
        // A run of blanks becomes one, written only if text follows: "  a  b " turns into "a b"
        // and returns 3. Tabs are kept.
        if (*p == ' ') {
            while (*p == ' ')
                p++;
            if (*p == '\0')
                break; // trailing blanks go
            *out++ = ' ';
            continue;
        }
        *out++ = *p++;
    }
    *out = '\0';
    return (int)(out - s);
}

TUL_API char *tul__str_remove_nbsp(char *s)
{
    if (s == nullptr)
        return nullptr;
    char *out = s;
    for (const char *p = s; *p != '\0'; p++)
        if ((unsigned char)*p != 0xA0)
            *out++ = *p;
    *out = '\0';
    return s;
}

TUL_API char *tul__str_replace_nbsp(char *s)
{
    if (s == nullptr)
        return nullptr;
    for (char *p = s; *p != '\0'; p++)
        if ((unsigned char)*p == 0xA0)
            *p = ' ';
    return s;
}

TUL_API char *tul__str_rmnl(char *s)
{
    if (s == nullptr)
        return s;
    size_t len = strlen(s);
    // Carriage returns go only together with a final newline: "a\r\r\n" becomes "a", but "a\r"
    // stays.
    if (len == 0 || s[len - 1] != '\n')
        return s;
    len--;
    while (len > 0 && s[len - 1] == '\r')
        len--;
    s[len] = '\0';
    return s;
}

TUL_API char *tul__str_rmnl_nl_only(char *s)
{
    if (s == nullptr)
        return s;
    size_t len = strlen(s);
    if (len > 0 && s[len - 1] == '\n')
        s[len - 1] = '\0';
    return s;
}

TUL_API int tul__str_rmcr(char *s)
{
    if (s == nullptr)
        return 0;
    size_t len = strlen(s);
    // The newline is set aside while the carriage returns before it are dropped, then put back:
    // "ab\r\r\n" becomes "ab\n" and returns 3.
    bool lf = len > 0 && s[len - 1] == '\n';
    if (lf)
        len--;
    while (len > 0 && s[len - 1] == '\r')
        len--;
    if (lf)
        s[len++] = '\n';
    s[len] = '\0';
    return (int)len;
}

TUL_API tul_byte tul__str_contains_spaces(const char *s)
{
    if (s == nullptr)
        return 0;
    for (; *s != '\0'; s++)
        if (tul__str_isspace(*s))
            return 1;
    return 0;
}

// ---- Case -------------------------------------------------------------------------

TUL_API void tul__str_tolower(char *dst, const char *src)
{
    if (tul_str_state.english)
        lower_byte(dst, src);
    else
        tul__i18n_mbToLower(dst, src);
}

TUL_API void tul__str_toupper(char *dst, const char *src)
{
    if (tul_str_state.english)
        upper_byte(dst, src);
    else
        tul__i18n_mbToUpper(dst, src);
}

// Ignores the language mode; c must be EOF or an unsigned char value, as for tolower itself.
TUL_API int tul__str_tolower2(int c) { return tolower(c); }
TUL_API int tul__str_toupper2(int c) { return toupper(c); }

TUL_API char *tul__str_upr(char *s)
{
    if (!TUL_PTR_OK(s))
        return s;
    // The step is measured on the converted character, so conversion has to keep its byte length.
    for (char *p = s; *p != '\0'; p += tul__str_char_len(p))
        tul__str_toupper(p, p);
    return s;
}

TUL_API char *tul__str_lwr(char *s)
{
    if (!TUL_PTR_OK(s))
        return s;
    for (char *p = s; *p != '\0'; p += tul__str_char_len(p))
        tul__str_tolower(p, p);
    return s;
}

TUL_API void tul__str_cpy_lc(char *dst, const char *src)
{
    while (*src != '\0') {
        // Measured before converting, so src may equal dst; both advance by the source length, and
        // dst needs strlen(src) + 1 bytes.
        int l = tul__str_char_len(src);
        tul__str_tolower(dst, src);
        dst += l;
        src += l;
    }
    *dst = '\0';
}

} // extern "C"
