// Wildcard matching: star patterns compared without regard to case, lists of them,
// and patterns of any kind (plain, star, or "~" and a regular expression).
//
// The comparisons work on lowered copies in fixed buffers on the stack, so that a
// comparison allocates nothing; the last regular expression is kept compiled in one
// slot, so that matching many names against one pattern compiles it once.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_regexp.h"
#include "tul_str_int.h"

namespace {

constexpr int kCacheText = 65; // patterns shorter than this are remembered with their program

struct StrWildState {
    char text[kCacheText]; // the cached pattern, tilde included; empty: nothing cached
    tul_regexp *prog;      // its program; null when it did not compile
    tul_regexp *uncached;  // the program of a pattern too long for the slot (freed at the next call)
};

StrWildState str_wild_state = {{0}, nullptr, nullptr};

bool has_star(const char *s) { return tul__str_strchr(s, '*') != nullptr; }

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
    if (tul__regexp_comp(pattern + 1, &prog) != 0)
        prog = nullptr;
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
    char my_text[8192], my_wild[8192];
    size_t wild_len = strlen(wild), text_len = strlen(text);
    if (!TUL_CHECK(wild_len < sizeof(my_wild)))
        return 0;
    if (!TUL_CHECK(text_len < sizeof(my_text)))
        return 0;
    bool star_first = wild[0] == '*';
    bool star_last = wild_len > 0 && wild[wild_len - 1] == '*';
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

TUL_API tul_byte tul__str_cmp_wl(const char *text, const char *list)
{
    TUL_GUARD(0, TUL_PTR_OK(text) && TUL_PTR_OK(list));
    char my_list[200], my_text[200];
    size_t list_len = strlen(list), text_len = strlen(text);
    if (!TUL_CHECK(list_len < sizeof(my_list)))
        return 0;
    if (!TUL_CHECK(text_len < sizeof(my_text)))
        return 0;
    tul__str_cpy_lc(my_list, list);
    tul__str_cpy_lc(my_text, text);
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
