// Wildcard matching: star patterns compared without regard to case, lists of them,
// and patterns of any kind (plain, star, or "~" and a regular expression).
//
// No comparison allocates: in English mode the bytes are lowered as they are
// compared, in multibyte mode the walk works on lowered copies in fixed buffers on
// the stack.  The last regular expression is kept compiled in one slot, so that
// matching many names against one pattern compiles it once.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_regexp.h"
#include "tul_regexp_int.h"
#include "tul_str_int.h"

#include <ctype.h>

namespace {

constexpr int kCacheText = 65; // patterns shorter than this are remembered with their program

struct StrWildState {
    char text[kCacheText]; // the cached pattern, tilde included; empty: nothing cached
    tul_regexp *prog;      // its program; null when it did not compile
    tul_regexp *uncached;  // the program of a pattern too long for the slot (freed at the next call)
    unsigned char lower[256]; // English lowering of every byte
    const void *table_source; // the locale table lower was built from
    tul_byte table_ready;
};

StrWildState str_wild_state = {{0}, nullptr, nullptr, {0}, nullptr, 0};

bool has_star(const char *s) { return tul__str_strchr(s, '*') != nullptr; }

// The English face of tul__str_cpy_lc as one byte table: bytes below 0x80 through
// the locale's tolower, the others unchanged.  Rebuilt when the locale changes.
const unsigned char *lower_table()
{
    StrWildState &st = str_wild_state;
#if defined(__GLIBC__)
    const void *source = *__ctype_tolower_loc();
#else
    const void *source = nullptr;
#endif
    if (!st.table_ready || st.table_source != source) {
        for (int b = 0; b < 256; b++)
            st.lower[b] = (unsigned char)(b < 0x80 ? tolower(b) : b);
        st.table_source = source;
        st.table_ready = 1;
    }
    return st.lower;
}

// tul__str_cpy_lc of n bytes; the English face done here in one loop, since
// lowering both copies is most of a comparison's work.
void copy_lowered(char *dst, const char *src, size_t n)
{
    if (!tul_str_state.english) {
        tul__str_cpy_lc(dst, src);
        return;
    }
    const unsigned char *lower = lower_table();
    for (size_t i = 0; i < n; i++)
        dst[i] = (char)lower[(unsigned char)src[i]];
    dst[n] = '\0';
}

inline bool blank(char c) { return c == ' ' || c == '\t'; }

// Whether the n bytes at t and at p are equal once both are lowered.
inline bool equal_lowered(const unsigned char *lower, const char *t, const char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower[(unsigned char)t[i]] != lower[(unsigned char)p[i]])
            return false;
    return true;
}

// The first place at or after pos where the n bytes at p stand in t (tlen bytes),
// both sides lowered; tlen when there is none.
size_t find_lowered(const unsigned char *lower, const char *t, size_t tlen, size_t pos, const char *p, size_t n)
{
    unsigned char first = lower[(unsigned char)p[0]];
    for (size_t i = pos; i + n <= tlen; i++)
        if (lower[(unsigned char)t[i]] == first && equal_lowered(lower, t + i + 1, p + 1, n - 1))
            return i;
    return tlen;
}

// The English face of the star comparison.  Bytes are characters and lowering keeps
// every length, so the texts are not copied: trimming, the pieces between stars and
// every comparison work on the caller's bytes, lowered as they are compared.  The
// first piece of a pattern that does not begin with a star and the last one of a
// pattern that does not end with one are compared where they must stand.  The
// answers are those of the walk over lowered copies.
tul_byte star_match_english(const char *text, size_t tlen, const char *wild, size_t wlen, bool star_first,
                            bool star_last)
{
    const unsigned char *lower = lower_table();
    const char *pw = wild, *end = wild + wlen;
    while (pw < end && blank(*pw))
        pw++;
    while (end > pw && blank(end[-1]))
        end--;
    // Patterns are short: plain loops beat the library calls here.
    const char *star = pw;
    while (star < end && *star != '*')
        star++;
    if (star == end) {
        size_t tb = 0, te = tlen;
        while (tb < te && blank(text[tb]))
            tb++;
        while (te > tb && blank(text[te - 1]))
            te--;
        return te - tb == (size_t)(end - pw) && equal_lowered(lower, text + tb, pw, te - tb) ? 1 : 0;
    }
    size_t pos = 0, last_from = 0, last_len = 0;
    const char *last_piece = nullptr;
    bool first = true;
    for (const char *p = pw; p < end;) {
        if (*p == '*') {
            p++;
            continue;
        }
        const char *q = p;
        while (q < end && *q != '*')
            q++;
        const char *after = q;
        while (after < end && *after == '*')
            after++;
        size_t len = (size_t)(q - p);
        size_t found;
        if (first && !star_first) {
            if (tlen < len || !equal_lowered(lower, text, p, len))
                return 0; // the first piece must start the text
            found = 0;
        } else if (after == end && !star_last) {
            // The last piece: found at or after pos and ending the text, which the
            // test below decides.
            last_piece = p;
            last_len = len;
            last_from = pos;
            break;
        } else {
            found = find_lowered(lower, text, tlen, pos, p, len);
            if (found == tlen)
                return 0;
        }
        first = false;
        last_piece = p;
        last_len = len;
        last_from = pos;
        pos = found + len;
        p = q;
    }
    if (star_last || last_piece == nullptr)
        return 1;
    // The last occurrence ends the text exactly when the text ends with the piece at
    // or after where the piece was looked for.
    return tlen - last_from >= last_len && equal_lowered(lower, text + tlen - last_len, last_piece, last_len) ? 1 : 0;
}

const char *last_occurrence(const char *from, const char *piece);

// The walk over lowered copies, character by character (multibyte mode).
tul_byte star_match_copies(const char *text, const char *wild, bool star_first, bool star_last)
{
    char my_text[8192], my_wild[8192];
    tul__str_cpy_lc(my_text, text);
    tul__str_cpy_lc(my_wild, wild);
    tul__str_trim(my_wild);
    if (!has_star(my_wild)) {
        tul__str_trim(my_text);
        return strcmp(my_text, my_wild) == 0 ? 1 : 0;
    }
    tul_i18n_tok tok = {nullptr, nullptr};
    const char *pos = my_text;
    const char *last_piece = nullptr, *last_from = nullptr;
    bool first = true;
    for (char *piece = tul__str_strtok_r(my_wild, "*", &tok); piece != nullptr;
         piece = tul__str_strtok_r(nullptr, "*", &tok)) {
        const char *found = tul__str_strstr(pos, piece);
        if (found == nullptr)
            return 0;
        if (first && !star_first && found != my_text)
            return 0;
        first = false;
        last_piece = piece;
        last_from = pos;
        pos = found + strlen(piece);
    }
    if (star_last || last_piece == nullptr)
        return 1;
    const char *cand = last_occurrence(last_from, last_piece);
    return cand != nullptr && strlen(cand) == strlen(last_piece) ? 1 : 0;
}

// Where the last piece may end the text: its last occurrence at or after from, later
// occurrences searched one character after the previous one's start, so that
// occurrences overlapping the first one count ("aaa" ends with "aa").
const char *last_occurrence(const char *from, const char *piece)
{
    const char *last = nullptr;
    for (const char *p = tul__str_strstr(from, piece); p != nullptr && *p != '\0';
         p = tul__str_strstr(p + tul__str_char_len(p), piece))
        last = p;
    return last;
}

void drop_uncached()
{
    if (str_wild_state.uncached != nullptr) {
        TUL_FREE(str_wild_state.uncached);
        str_wild_state.uncached = nullptr;
    }
}

// The program of a "~" pattern, compiled or taken from the slot; null when it does
// not compile.
tul_regexp *pattern_program(const char *pattern)
{
    StrWildState &st = str_wild_state;
    drop_uncached();
    if (st.text[0] != '\0' && strcmp(st.text, pattern) == 0)
        return st.prog;
    if (st.prog != nullptr) {
        TUL_FREE(st.prog);
        st.prog = nullptr;
    }
    // A pattern too long for the slot leaves it empty: a later short pattern must
    // never find another pattern's text next to a program.
    size_t len = strlen(pattern);
    if (len < sizeof(st.text))
        memcpy(st.text, pattern, len + 1);
    else
        st.text[0] = '\0';
    tul_regexp *prog = nullptr;
    if (tul__regexp_comp(pattern + 1, &prog) != 0) {
        prog = nullptr;
        // A refused pattern stays refused; one that only lacked memory is tried again.
        if (tul__regexp_out_of_space())
            st.text[0] = '\0';
    }
    if (len < sizeof(st.text))
        st.prog = prog;
    else
        st.uncached = prog;
    return prog;
}

} // namespace

extern "C" {

TUL_API tul_byte tul__str_cmp_w(const char *text, const char *wild)
{
    TUL_GUARD(0, TUL_PTR_OK(text) && TUL_PTR_OK(wild));
    // The working copies of the character-wise walk are 8192 bytes each.
    constexpr size_t my_size = 8192;
    size_t wild_len = strlen(wild), text_len = strlen(text);
    if (!TUL_CHECK_TEXT(wild_len < my_size, "wild_len < sizeof(my_wild)"))
        return 0;
    if (!TUL_CHECK_TEXT(text_len < my_size, "text_len < sizeof(my_text)"))
        return 0;
    bool star_first = wild[0] == '*';
    bool star_last = wild_len > 0 && wild[wild_len - 1] == '*';
    if (tul_str_state.english)
        return star_match_english(text, text_len, wild, wild_len, star_first, star_last);
    return star_match_copies(text, wild, star_first, star_last);
}

TUL_API tul_byte tul__str_cmp_wl(const char *text, const char *list)
{
    TUL_GUARD(0, TUL_PTR_OK(text) && TUL_PTR_OK(list));
    char my_list[200], my_text[200];
    size_t list_len = strlen(list), text_len = strlen(text);
    if (!TUL_CHECK(list_len < sizeof(my_list)))
        return 0;
    if (!TUL_CHECK(text_len < sizeof(my_text)))
        return 0;
    copy_lowered(my_list, list, list_len);
    copy_lowered(my_text, text, text_len);
    tul_i18n_tok tok = {nullptr, nullptr};
    char *item = tul__str_strtok_r(my_list, ";", &tok);
    if (item == nullptr)
        return 1; // no item at all: everything matches
    // Later items are cut by hand: they may be empty, and an empty item matches
    // only an empty or blank text.
    char *end_of_list = my_list + list_len;
    while (item < end_of_list) {
        if (tul__str_cmp_w(my_text, item))
            return 1;
        item += strlen(item) + 1;
        if (item >= end_of_list)
            break;
        char *semi = tul__str_strchr(item, ';');
        if (semi != nullptr)
            *semi = '\0';
    }
    return 0;
}

TUL_API tul_byte tul__str_cmp_reg(const char *text, const char *pattern)
{
    if (pattern == nullptr || pattern[0] == '\0' || strcmp(pattern, "*") == 0)
        return 1;
    TUL_GUARD(0, TUL_PTR_OK(text));
    if (pattern[0] == '~') {
        tul_regexp *prog = pattern_program(pattern);
        if (prog == nullptr)
            return 0;
        tul_byte success = 0;
        if (tul__regexp_exec(prog, text, &success) != 0)
            return 0;
        return success;
    }
    if (!has_star(pattern))
        return tul__str_cmp_nc(text, pattern) == 0 ? 1 : 0;
    return tul__str_cmp_w(text, pattern);
}

TUL_API tul_byte tul__str_is_wild(const char *pattern)
{
    if (pattern == nullptr || pattern[0] == '\0' || pattern[0] == '~')
        return 1;
    return has_star(pattern) ? 1 : 0;
}

}
