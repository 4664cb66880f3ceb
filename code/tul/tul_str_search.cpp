// Searching, the wrappers over the standard string functions, and character classes.
// In English mode a wrapper is the standard function; in a multibyte language it is
// the character-walking counterpart of the multibyte module.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_str_int.h"
#include "tul_nls.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

namespace {

// A negative count cast straight to size_t would turn huge, -1 becoming SIZE_MAX, and the standard
// functions would lose their bound. As 0 it makes them copy, append or compare nothing.
inline size_t clamp(int n) { return n < 0 ? 0 : (size_t)n; }

// Encodings of the message catalogues' current choice.
enum { kEucJp = 1, kShiftJis = 2, kEucKr = 3, kEucTw = 4, kGb2312 = 5, kBig5 = 6 };

} // namespace

extern "C" {

// ---- Search -----------------------------------------------------------------------

TUL_API char *tul__str_str(const char *s1, const char *s2)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(s1) && TUL_PTR_OK(s2));
    // An empty text has no match, not even for an empty s2, where plain strstr would return s1. A
    // non-empty text with an empty s2 still gives s1.
    if (*s1 == '\0')
        return nullptr;
    return (char *)strstr(s1, s2);
}

TUL_API char *tul__str_str_nc(const char *s1, const char *s2)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(s1) && TUL_PTR_OK(s2));
    if (*s1 == '\0')
        return nullptr;
    // Starts lie on character boundaries, so a match cannot begin inside a multibyte character.
    // For "AB" in "xab" the start at x fails at once; the next one runs until p reaches its NUL
    // and returns s1 + 1.
    for (const char *start = s1; *start != '\0'; start += tul__str_char_len(start)) {
        const char *t = start, *p = s2;
        for (;;) {
            if (*p == '\0')
                return (char *)start;
            if (*t == '\0')
                return nullptr; // later starts are shorter still
            if (tul__str_cmp_lowered_char(t, p) != 0)
                break;
            // Both sides move by the text's character length.
            int lt = tul__str_char_len(t);
            t += lt;
            p = tul__str_advance(p, lt);
        }
    }
    return nullptr;
}

// Finds the last occurrence: "ab" in "abab" gives s1 + 2. An empty s2 compares equal at length 0
// on the first try, so the result is the terminating NUL of s1.
TUL_API char *tul__str_rstr(const char *s1, const char *s2)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(s1) && TUL_PTR_OK(s2));
    size_t l2 = strlen(s2);
    // Every start from the terminating NUL back to the first byte.
    for (size_t i = strlen(s1) + 1; i-- > 0;)
        if (strncmp(s1 + i, s2, l2) == 0)
            return (char *)s1 + i;
    return nullptr;
}

// The pattern comes first here, the reverse of tul__str_str_nc, and the starts advance by bytes
// instead of characters.
TUL_API char *tul__str_strstr_nc(const char *pattern, const char *text)
{
    if (*text == '\0')
        return nullptr;
    int len = (int)strlen(pattern);
    for (const char *p = text; *p != '\0'; p++)
        if (tul__str_ncmp_nc(pattern, p, len) == 0)
            return (char *)p;
    return nullptr;
}

TUL_API char *tul__str_nchr(const char *s, int len, char c)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(s) && len >= 0);
    // len counts bytes while the steps are whole characters, so c is not compared with a trailing
    // byte.
    for (int off = 0; off < len; off += tul__str_char_len(s + off)) {
        // Testing c before the end of the text lets a search for NUL return the terminator if it
        // lies within len.
        if (s[off] == c)
            return (char *)s + off;
        if (s[off] == '\0')
            break;
    }
    return nullptr;
}

TUL_API char *tul__str_strchr(const char *s, int c)
{
    // In Shift-JIS the second byte of a character can be 0x5C, the backslash, so a plain byte
    // search could stop in the middle of a character.
    return tul_str_state.english ? (char *)strchr(s, c) : tul__i18n_mbStrchr(s, c);
}

TUL_API char *tul__str_strrchr(const char *s, int c)
{
    return tul_str_state.english ? (char *)strrchr(s, c) : tul__i18n_mbStrrchr(s, c);
}

TUL_API char *tul__str_strstr(const char *s1, const char *s2)
{
    return tul_str_state.english ? (char *)strstr(s1, s2) : tul__i18n_mbStrstr(s1, s2);
}

TUL_API char *tul__str_strpbrk(const char *s, const char *set)
{
    return tul_str_state.english ? (char *)strpbrk(s, set) : tul__i18n_mbStrpbrk(s, set);
}

TUL_API int tul__str_strspn(const char *s, const char *set)
{
    return tul_str_state.english ? (int)strspn(s, set) : tul__i18n_mbStrspn(s, set);
}

TUL_API int tul__str_strcspn(const char *s, const char *set)
{
    return tul_str_state.english ? (int)strcspn(s, set) : tul__i18n_mbStrcspn(s, set);
}

// Ignores the language mode, so in a multibyte text a hit may begin inside a character.
TUL_API char *tul__str_strstr_not_multibyte(const char *haystack, const char *needle)
{
    return (char *)strstr(haystack, needle);
}

// ---- Other wrappers ---------------------------------------------------------------

TUL_API char *tul__str_strncat(char *dst, const char *src, int n)
{
    // n limits the bytes taken from src, not the size of dst. In English mode dst needs room for
    // its old text, up to n more bytes and a NUL.
    return tul_str_state.english ? strncat(dst, src, clamp(n)) : tul__i18n_mbStrncat(dst, src, n);
}

TUL_API int tul__str_strncmp(const char *a, const char *b, int n)
{
    return tul_str_state.english ? strncmp(a, b, clamp(n)) : tul__i18n_mbStrncmp(a, b, n);
}

TUL_API char *tul__str_strncpy(char *dst, const char *src, int n)
{
    // In English mode a src of n bytes or more leaves dst without a NUL: "abcd" with n = 3 stores
    // just "abc". A shorter src is padded with NULs up to n.
    return tul_str_state.english ? strncpy(dst, src, clamp(n)) : tul__i18n_mbStrncpy(dst, src, n);
}

TUL_API char *tul__str_strtok(char *s, const char *delim)
{
    // A null s asks for the next token of the previous text, so only delim is checked. strtok
    // keeps that position in shared storage; tul__str_strtok_r lets several texts be cut in
    // alternation.
    TUL_GUARD(nullptr, TUL_PTR_OK(delim));
    return tul_str_state.english ? strtok(s, delim) : tul__i18n_mbStrtok(s, delim);
}

// ---- Character classes ------------------------------------------------------------

#define TUL_STR_CLASS(name, mbname)                                                     \
    TUL_API int tul__str_##name(const char *c)                                          \
    {                                                                                   \
        return tul_str_state.english ? name((unsigned char)*c) != 0 : tul__i18n_##mbname(c); \
    }

// These take a pointer because a character may span several bytes. The cast matters in English
// mode, since the ctype functions are undefined for negative values other than EOF.
TUL_STR_CLASS(isalpha, mbIsalpha)
TUL_STR_CLASS(isalnum, mbIsalnum)
TUL_STR_CLASS(iscntrl, mbIscntrl)
TUL_STR_CLASS(isprint, mbIsprint)
TUL_STR_CLASS(isgraph, mbIsgraph)
TUL_STR_CLASS(isupper, mbIsupper)
TUL_STR_CLASS(islower, mbIslower)

#undef TUL_STR_CLASS

TUL_API int tul__str_isspace(int c)
{
    // In multibyte mode the set is fixed, blank and 0x09 to 0x0D, whatever the locale says.
    if (!tul_str_state.english)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    // A high byte arrives as a negative value and is never white.
    return c > 0 && c <= UCHAR_MAX && isspace(c) != 0;
}

TUL_API int tul__str_isdigit(int c)
{
    if (!tul_str_state.english)
        return c >= '0' && c <= '9';
    // The mask brings a sign-extended byte back into the range isdigit accepts: -61 becomes 195.
    return isdigit(c & 0xFF) != 0;
}

TUL_API tul_byte tul__str_iskanjispace(const char *c)
{
    if (tul_str_state.english)
        return 0;
    unsigned char b0 = (unsigned char)c[0];
    // An empty text must return before c[1] is read, as that byte would lie beyond the terminator.
    if (b0 == 0)
        return 0;
    unsigned char b1 = (unsigned char)c[1];
    switch (tul__nls_encoding()) {
    case kEucJp:
    case kEucKr:
    case kGb2312:
        return b0 == 0xA1 && b1 == 0xA1;
    case kShiftJis:
        return b0 == 0x81 && b1 == 0x40;
    case kBig5:
        return b0 == 0xA1 && b1 == 0x40;
    default:
        return 0;
    }
}

// Returns the value 0 to 9 of a full-width digit, or -1 for anything else. Zero is a valid digit,
// so callers must compare with -1 instead of testing for truth.
TUL_API int tul__str_iskanjidigit(const char *c)
{
    if (tul_str_state.english)
        return -1;
    unsigned char b0 = (unsigned char)c[0];
    if (b0 == 0)
        return -1;
    unsigned char b1 = (unsigned char)c[1];
    unsigned lead, first;
    switch (tul__nls_encoding()) {
    case kEucJp:
    case kEucKr:
    case kGb2312:
        lead = 0xA3, first = 0xB0;
        break;
    case kShiftJis:
        lead = 0x82, first = 0x4F;
        break;
    case kBig5:
        lead = 0xA2, first = 0xAF;
        break;
    default:
        return -1;
    }
    // The ten digits have consecutive second bytes under one lead byte. In Shift-JIS, 0x82 0x54
    // passes and gives 0x54 - 0x4F = 5.
    if (b0 != lead || b1 < first || b1 > first + 9)
        return -1;
    return (int)(b1 - first);
}

} // extern "C"

char *tul__str_strtok_r(char *s, const char *delim, tul_i18n_tok *state)
{
    // The English branch keeps its position in state->next alone, while the multibyte one receives
    // the whole record. Pass the same state, with a null s, for each later token.
    if (tul_str_state.english)
        return strtok_r(s, delim, &state->next);
    return tul__i18n_mbStrtok_r(s, delim, state);
}
