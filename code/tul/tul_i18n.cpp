// Multibyte text primitives.
//
// Every operation has two faces: in English mode it is the byte-wise standard
// function; in multibyte mode it walks whole characters, whose length the runtime's
// current locale tells.  A character length of 0 (the NUL) or -1 (an invalid
// sequence) counts as 1, so every walk moves forward.
//
// The comparisons copy one character of each side into a zeroed scratch and let
// strcoll decide.  The scratches hold MB_LEN_MAX bytes plus the NUL: EUC-TW and
// UTF-8 characters take four bytes, and a shorter scratch would cut them and make
// different characters compare equal.  Where both texts move by one side's length,
// the other side is never moved past its own terminating NUL.
#define TUL_SRC "code/tul/tul_i18n"
#include "tul_frame.h"
#include "tul_i18n_int.h"
#include "tul_nls.h"

#include <ctype.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

struct {
    tul_byte english;     // non-zero: every byte is a character
    tul_i18n_tok tok;     // the tokenizer's own position (tul__i18n_mbStrtok)
} i18n_state = {0, {nullptr, nullptr}};

constexpr int kScratch = MB_LEN_MAX + 1;

inline int raw_len(const char *s)
{
    // Every supported encoding keeps the ASCII bytes as one-byte characters.
    if ((unsigned char)*s < 0x80)
        return *s == '\0' ? 0 : 1;
    mbstate_t st;
    memset(&st, 0, sizeof st);
    size_t r = mbrlen(s, MB_CUR_MAX, &st);
    if (r == (size_t)-1 || r == (size_t)-2)
        return -1;
    return (int)r;
}

inline int mb_len(const char *s)
{
    int l = raw_len(s);
    return l < 1 ? 1 : l;
}

// Moves p on by step bytes but stops at its NUL.
inline const char *advance(const char *p, int step)
{
    for (int i = 0; i < step && *p != '\0'; i++)
        p++;
    return p;
}

// Copies whole characters from *src to dst while they fit in n bytes, without a
// terminator; *src is left at the first character not copied. Gives the bytes copied.
inline int copy_whole_chars(char *dst, const char **src, int n)
{
    int copied = 0;
    const char *p = *src;
    while (*p != '\0') {
        int l = mb_len(p);
        if (copied + l > n)
            break;
        memcpy(dst + copied, p, (size_t)l);
        copied += l;
        p += l;
    }
    *src = p;
    return copied;
}

// The bytes of the first n characters at *s (fewer where the text ends first);
// *s is left after them.
inline int chars_bytes(const char **s, int n)
{
    int bytes = 0;
    const char *p = *s;
    for (int k = 0; k < n && *p != '\0'; k++) {
        int l = mb_len(p);
        bytes += l;
        p += l;
    }
    *s = p;
    return bytes;
}

// One character at p (len bytes; none at the NUL) into a zeroed scratch.
inline void load_char(char *scratch, const char *p, int len)
{
    memset(scratch, 0, kScratch);
    if (*p == '\0')
        return;
    if (len > MB_LEN_MAX)
        len = MB_LEN_MAX;
    memcpy(scratch, p, (size_t)len);
}

inline int english_cmp(const char *a, const char *b)
{
    int r = strcmp(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Character by character comparison of at most n characters (multibyte face).
int ncmp_chars(const char *a, const char *b, int n)
{
    char sa[kScratch], sb[kScratch];
    for (int k = 0; k < n; k++) {
        if (*a == '\0' && *b == '\0')
            return 0;
        int la = mb_len(a);
        load_char(sa, a, la);
        load_char(sb, b, mb_len(b));
        int r = strcoll(sa, sb);
        if (r != 0)
            return r;
        a = advance(a, la);
        b = advance(b, la);
    }
    return 0;
}

// Comparison within a budget of n bytes of a (multibyte face); upcase upper-cases
// one-byte characters first.
int ncmp_budget(const char *a, const char *b, int n, bool upcase)
{
    char sa[kScratch], sb[kScratch];
    int i = 0;
    while (i < n && *a != '\0' && *b != '\0') {
        int la = mb_len(a), lb = mb_len(b);
        int r;
        if (i + la > n || i + lb > n) {
            // A character would cross the budget: only the lengths are compared.
            r = la != lb ? (la > lb ? -1 : 1) : 0;
        } else {
            load_char(sa, a, la);
            load_char(sb, b, lb);
            if (upcase) {
                if (la == 1)
                    sa[0] = (char)toupper((unsigned char)sa[0]);
                if (lb == 1)
                    sb[0] = (char)toupper((unsigned char)sb[0]);
            }
            r = strcoll(sa, sb);
        }
        if (r != 0)
            return r;
        i += la;
        a += la;
        b = advance(b, la);
    }
    if (i >= n)
        return 0;
    if (*a == *b)
        return 0;
    return (signed char)*a > (signed char)*b ? 1 : -1;
}

// Whether the character at p (len bytes) is one of the characters of set.
bool in_set(const char *p, int len, const char *set)
{
    for (const char *q = set; *q != '\0';) {
        int lq = mb_len(q);
        if (lq == len && memcmp(p, q, (size_t)len) == 0)
            return true;
        q = advance(q, lq);
    }
    return false;
}

int span(const char *s, const char *set, bool inside)
{
    const char *p = s;
    while (*p != '\0') {
        int l = mb_len(p);
        if (in_set(p, l, set) != inside)
            break;
        p = advance(p, l);
    }
    return (int)(p - s);
}

inline void convert_char(char *dst, const char *src, int (*conv)(int))
{
    if (i18n_state.english) {
        *dst = (char)conv((unsigned char)*src);
        return;
    }
    int l = mb_len(src);
    if (l == 1 || *src == '\0')
        *dst = (char)conv((unsigned char)*src);
    else
        memcpy(dst, src, (size_t)l);
}

} // namespace

tul_byte tul__i18n_english(void) { return i18n_state.english; }
void tul__i18n_set_english(tul_byte english) { i18n_state.english = english; }

int tul__i18n_len(const char *s) { return i18n_state.english ? 1 : mb_len(s); }

int tul__i18n_len_raw(const char *s) { return raw_len(s); }

extern "C" {

TUL_API tul_byte tul__i18n_init(void)
{
    i18n_state.english = tul__nls_lang_english() ? 1 : 0;
    return i18n_state.english;
}

TUL_API int tul__i18n_mbLen(const char *s)
{
    TUL_GUARD(0, TUL_PTR_OK(s));
    return i18n_state.english ? 1 : mb_len(s);
}

TUL_API char *tul__i18n_mbNcharNext(const char *s, int n)
{
    TUL_GUARD((char *)s, TUL_PTR_OK(s));
    if (i18n_state.english)
        return (char *)s + n;
    // The caller keeps n within the text: no look for its end.
    for (int k = 0; k < n; k++)
        s += mb_len(s);
    return (char *)s;
}

TUL_API char *tul__i18n_mbCharPrev(const char *pStart, const char *pc)
{
    TUL_GUARD((char *)pc, TUL_PTR_OK(pStart) && TUL_PTR_OK(pc));
    if (i18n_state.english)
        return (char *)pc - 1;
    if (pc <= pStart)
        return (char *)pStart - 1;
    // Only a walk from the start knows where characters begin (a trail byte may
    // look like a lead byte).
    const char *p = pStart, *last = pStart;
    while (p < pc) {
        last = p;
        p += mb_len(p);
    }
    return (char *)last;
}

TUL_API int tul__i18n_mbStrLenChars(const char *s)
{
    if (s == nullptr)
        return 0;
    TUL_GUARD(0, TUL_PTR_OK(s));
    if (i18n_state.english)
        return (int)strlen(s);
    int count = 0;
    for (; *s != '\0'; s += mb_len(s))
        count++;
    return count;
}

TUL_API char *tul__i18n_mbStrNcpyChars(char *sTarget, const char *sSource, int n)
{
    TUL_GUARD(sTarget, TUL_PTR_OK(sTarget) && TUL_PTR_OK(sSource));
    if (n < 0)
        n = 0;
    if (i18n_state.english)
        return strncpy(sTarget, sSource, (size_t)n);
    if (sTarget == sSource)
        return sTarget;
    const char *p = sSource;
    int bytes = chars_bytes(&p, n);
    if (*p == '\0')
        bytes++; // the source ends within n characters: its NUL goes too
    return strncpy(sTarget, sSource, (size_t)bytes);
}

TUL_API char *tul__i18n_mbStrNcatChars(char *sTarget, const char *sSource, int n)
{
    TUL_GUARD(sTarget, TUL_PTR_OK(sTarget) && TUL_PTR_OK(sSource));
    if (n < 0)
        n = 0;
    if (i18n_state.english)
        return strncat(sTarget, sSource, (size_t)n);
    const char *p = sSource;
    int bytes = chars_bytes(&p, n);
    return strncat(sTarget, sSource, (size_t)bytes);
}

TUL_API int tul__i18n_mbStrNcmpChars(const char *sString1, const char *sString2, int n)
{
    TUL_GUARD(1, TUL_PTR_OK(sString1) && TUL_PTR_OK(sString2));
    if (i18n_state.english)
        return n <= 0 ? 0 : strncmp(sString1, sString2, (size_t)n);
    return ncmp_chars(sString1, sString2, n);
}

TUL_API void tul__i18n_mbToLower(char *dst, const char *src) { convert_char(dst, src, tolower); }

TUL_API tul_byte tul__i18n_mbStringHasMbChars(const char *s)
{
    TUL_GUARD(0, TUL_PTR_OK(s));
    if (i18n_state.english)
        return 0;
    for (; *s != '\0';) {
        int l = mb_len(s);
        if (l >= 2)
            return 1;
        s += l;
    }
    return 0;
}

} // extern "C"

// ---- Counterparts of the standard functions ---------------------------------------

char *tul__i18n_mbNext(const char *s)
{
    TUL_GUARD((char *)s, TUL_PTR_OK(s));
    return (char *)s + (i18n_state.english ? 1 : mb_len(s));
}

char *tul__i18n_mbStrncpy(char *dst, const char *src, int n)
{
    if (n < 0)
        n = 0;
    if (i18n_state.english)
        return strncpy(dst, src, (size_t)n);
    if (dst == src)
        return dst;
    const char *p = src;
    int copied = copy_whole_chars(dst, &p, n);
    // Like strncpy, a full budget on a longer source leaves the copy unterminated.
    if (!(*p != '\0' && copied == n))
        dst[copied] = '\0';
    return dst;
}

char *tul__i18n_mbStrncat(char *dst, const char *src, int n)
{
    if (n < 0)
        n = 0;
    if (i18n_state.english)
        return strncat(dst, src, (size_t)n);
    char *out = dst + strlen(dst);
    const char *p = src;
    out[copy_whole_chars(out, &p, n)] = '\0';
    return dst;
}

int tul__i18n_mbStrcmp(const char *a, const char *b)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    if (i18n_state.english)
        return english_cmp(a, b);
    return strcoll(a, b);
}

int tul__i18n_mbStrncmp(const char *a, const char *b, int n)
{
    if (i18n_state.english)
        return n <= 0 ? 0 : strncmp(a, b, (size_t)n);
    return ncmp_budget(a, b, n, false);
}

int tul__i18n_mbStrncasecmp(const char *a, const char *b, int n)
{
    if (i18n_state.english)
        return tul__str_ncmp_nc(a, b, n);
    return ncmp_budget(a, b, n, true);
}

char *tul__i18n_mbStrchr(const char *s, int c)
{
    if (i18n_state.english)
        return (char *)strchr(s, c);
    char ch = (char)c;
    for (const char *p = s;; p += mb_len(p)) {
        if (*p == '\0')
            return ch == '\0' ? (char *)p : nullptr;
        // A byte inside a multibyte character never matches.
        if (*p == ch && mb_len(p) == 1)
            return (char *)p;
    }
}

char *tul__i18n_mbStrrchr(const char *s, int c)
{
    if (i18n_state.english)
        return (char *)strrchr(s, c);
    char ch = (char)c;
    const char *found = nullptr;
    const char *p = s;
    for (; *p != '\0'; p += mb_len(p))
        if (*p == ch && mb_len(p) == 1)
            found = p;
    return ch == '\0' ? (char *)p : (char *)found;
}

char *tul__i18n_mbStrstr(const char *s, const char *pat)
{
    if (i18n_state.english)
        return (char *)strstr(s, pat);
    if (*s == '\0')
        return nullptr;
    if (*pat == '\0')
        return (char *)s;
    int nc = 0;
    for (const char *q = pat; *q != '\0'; q += mb_len(q))
        nc++;
    for (const char *p = s; *p != '\0'; p += mb_len(p))
        if (ncmp_chars(p, pat, nc) == 0)
            return (char *)p;
    return nullptr;
}

int tul__i18n_mbStrspn(const char *s, const char *set)
{
    if (i18n_state.english)
        return (int)strspn(s, set);
    if (*set == '\0')
        return 0;
    return span(s, set, true);
}

int tul__i18n_mbStrcspn(const char *s, const char *set)
{
    if (i18n_state.english)
        return (int)strcspn(s, set);
    return span(s, set, false);
}

char *tul__i18n_mbStrpbrk(const char *s, const char *set)
{
    if (i18n_state.english)
        return (char *)strpbrk(s, set);
    const char *p = s + span(s, set, false);
    return *p == '\0' ? nullptr : (char *)p;
}

char *tul__i18n_mbStrtok_r(char *s, const char *delim, tul_i18n_tok *state)
{
    if (i18n_state.english)
        return strtok_r(s, delim, &state->next);
    char *p;
    if (s != nullptr) {
        state->end = s + strlen(s);
        p = s;
    } else {
        if (state->next == nullptr)
            return nullptr;
        if (state->next == state->end + 1) {
            state->next = state->end = nullptr;
            return nullptr;
        }
        p = state->next;
    }
    p += span(p, delim, true);
    if (*p == '\0') {
        state->next = state->end = nullptr;
        return nullptr;
    }
    int k = span(p, delim, false);
    // The next token starts after the whole delimiter character; a token that
    // runs to the end leaves the next position one past the end.
    state->next = p + k + (p[k] != '\0' ? mb_len(p + k) : 1);
    p[k] = '\0';
    return p;
}

char *tul__i18n_mbStrtok(char *s, const char *delim)
{
    if (i18n_state.english)
        return strtok(s, delim);
    return tul__i18n_mbStrtok_r(s, delim, &i18n_state.tok);
}

// ---- Character classes ------------------------------------------------------------

namespace {

inline bool single(const char *c) { return i18n_state.english || mb_len(c) == 1; }
inline int byte_of(const char *c) { return (unsigned char)*c; }
// Printable and graphic tests look at the runtime's raw answer.
inline bool raw_multi(const char *c) { return !i18n_state.english && raw_len(c) > 1; }

} // namespace

int tul__i18n_mbIsalpha(const char *c) { return !single(c) || isalpha(byte_of(c)) != 0; }
int tul__i18n_mbIsdigit(const char *c) { return single(c) && isdigit(byte_of(c)) != 0; }
int tul__i18n_mbIsalnum(const char *c) { return tul__i18n_mbIsalpha(c) || tul__i18n_mbIsdigit(c); }
int tul__i18n_mbIslower(const char *c) { return single(c) && islower(byte_of(c)) != 0; }
int tul__i18n_mbIsupper(const char *c) { return single(c) && isupper(byte_of(c)) != 0; }
int tul__i18n_mbIscntrl(const char *c) { return single(c) && iscntrl(byte_of(c)) != 0; }
int tul__i18n_mbIsprint(const char *c) { return raw_multi(c) || isprint(byte_of(c)) != 0; }
int tul__i18n_mbIsgraph(const char *c) { return raw_multi(c) || isgraph(byte_of(c)) != 0; }

void tul__i18n_mbToUpper(char *dst, const char *src) { convert_char(dst, src, toupper); }
