// Tokens, quotes and substitution: a quote-aware tokenizer with a remembered
// position, the parser of "(name = value)" groups, a keyword finder, readers and
// writers of quoted texts, and the operations that substitute characters or texts,
// insert a text or escape line feeds.  They work on bytes unless a comment says they
// step by characters.
//
// The token cursor and the replacement buffer are module-wide and unguarded: the
// tokenizer and the text replacement serve one thread at a time.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_i18n.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int64_t growth_cap = 1000000;

struct {
    char *tok_cursor;               // where tul__str_tok goes on without a text
    tul_str_sprintf replace_buf;    // tul__str_replace_subst's output, kept between calls
} str_tok_state;

inline void skip_blanks(const char *&p)
{
    while (*p == ' ')
        p++;
}

// Appends n bytes to a growing text record, with the record's growth rule.  The bytes
// go in by length: a stretch of the caller's text never passes through a format.
int buf_append(tul_str_sprintf *b, const char *s, size_t n)
{
    int64_t sum = (int64_t)b->len + 1 + (int64_t)n;
    if (!TUL_CHECK(sum < INT_MAX))
        return TUL_STR_BAD_ARG;
    if (sum >= b->alloc) {
        int64_t twice = std::min<int64_t>(2 * (int64_t)b->alloc, growth_cap);
        int64_t size = std::min<int64_t>(sum + std::max<int64_t>(sum + 10000, twice), INT_MAX);
        char *grown = (char *)TUL_REALLOC(b->line, size);
        if (!TUL_CHECK(grown != TUL_NULL))
            return TUL_STR_ALLOC_FAIL;
        b->line = grown;
        b->alloc = (int)size;
    }
    memcpy(b->line + b->len, s, n);
    b->len += (int)n;
    b->line[b->len] = '\0';
    return TUL_STR_OK;
}

// Room for a text of total bytes and its NUL, in one step.
int buf_reserve(tul_str_sprintf *b, int64_t total)
{
    if (total + 1 <= b->alloc)
        return TUL_STR_OK;
    if (!TUL_CHECK(total < INT_MAX))
        return TUL_STR_BAD_ARG;
    char *grown = (char *)TUL_REALLOC(b->line, total + 1);
    if (!TUL_CHECK(grown != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    b->line = grown;
    b->alloc = (int)(total + 1);
    return TUL_STR_OK;
}

} // namespace

extern "C" {

// Quotes group a token and are deleted from the text; the rest of the text moves left
// over each deleted quote, so the text after the token stays contiguous.
TUL_API char *tul__str_tok(char *str, char delim)
{
    char *start = str != nullptr ? str : str_tok_state.tok_cursor;
    str_tok_state.tok_cursor = start;
    if (start == nullptr)
        return nullptr;
    bool in_single = false, in_double = false;
    char *r = start, *w = start;
    for (; *r != '\0'; r++) {
        char c = *r;
        if (c == '\'' && !in_double) {
            in_single = !in_single;
            continue;
        }
        if (c == '"' && !in_single) {
            in_double = !in_double;
            continue;
        }
        if (c == delim && !in_single && !in_double) {
            *w = '\0';
            if (w != r)   // close the gap the deleted quotes left
                memmove(w + 1, r + 1, strlen(r + 1) + 1);
            str_tok_state.tok_cursor = w + 1;
            return start;
        }
        *w++ = c;
    }
    *w = '\0';
    // The text ended first: the cursor stays at this last token.
    return start;
}

TUL_API int tul__str_parse_group(const char **cursor_p, char *name, int name_max, char *value,
                                 int value_max)
{
    return tul__str_parse_group_paren(cursor_p, "(", ")", name, name_max, value, value_max);
}

TUL_API int tul__str_parse_group_paren(const char **cursor_p, const char *open_chars,
                                       const char *close_chars, char *name, int name_max,
                                       char *value, int value_max)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(cursor_p) && TUL_PTR_OK(open_chars) &&
                                   TUL_PTR_OK(close_chars) && TUL_PTR_OK(name) && TUL_PTR_OK(value));
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(*cursor_p) && name_max >= 0 && value_max >= 0);
    const char *p = *cursor_p;
    skip_blanks(p);
    if (*p == '\0')
        return TUL_STR_OK;
    if (*p != '(')
        return TUL_STR_BAD_ARG;
    p++;
    skip_blanks(p);
    int n = 0;
    while (*p != '\0' && *p != '=' && n < name_max)
        name[n++] = *p++;
    name[n] = '\0';
    tul__str_trim(name);
    if (*p == '\0') {
        *cursor_p = p;
        return TUL_STR_OK;
    }
    p++;   // the "=", or the byte after a name cut at its maximum
    skip_blanks(p);
    int depth = 1;
    bool in_quotes = false;
    n = 0;
    while (n < value_max && *p != '\0') {
        char c = *p;
        if (c == '"')
            in_quotes = !in_quotes;
        else if (!in_quotes) {
            if (strchr(open_chars, c) != nullptr)
                depth++;
            if (strchr(close_chars, c) != nullptr)
                depth--;
            if (depth == 0)
                break;
        }
        value[n++] = c;
        p++;
    }
    value[n] = '\0';
    skip_blanks(p);
    if (*p != ')')
        return TUL_STR_BAD_ARG;
    *cursor_p = p + 1;
    return TUL_STR_OK;
}

TUL_API int tul__str_find_keyword(const char *const *keywords, const char *str, int flags,
                                  const char **rest_p)
{
    if (str == nullptr)
        return -1;
    if (rest_p != nullptr)
        *rest_p = str;   // nothing matched (yet)
    if (keywords == nullptr)
        return -1;
    bool whole_word = (flags & 1) != 0;
    bool exact_case = (flags & 2) != 0;
    int word_len = 0;
    if (whole_word) {
        const char *blank = strchr(str, ' ');
        word_len = blank != nullptr ? (int)(blank - str) : (int)strlen(str);
    }
    for (int i = 0; keywords[i] != nullptr && keywords[i][0] != '\0'; i++) {
        int n = std::max((int)strlen(keywords[i]), word_len);
        int cmp = exact_case ? strncmp(str, keywords[i], (size_t)n)
                             : tul__str_ncmp_nc(str, keywords[i], n);
        if (cmp != 0)
            continue;
        if (rest_p != nullptr) {
            size_t len = strlen(str);
            size_t adv = (size_t)n + (whole_word ? 1 : 0);
            *rest_p = str + std::min(adv, len);
        }
        return i;
    }
    return -1;
}

TUL_API int tul__str_get_string_quote(const char *str, char *ostr, int ostr_len, const char **next_p)
{
    TUL_GUARD(TUL_STR_READ_FAIL, str != TUL_NULL && ostr != TUL_NULL && ostr_len > 0);
    ostr[0] = '\0';
    const char *p = str;
    while (*p == '\'')
        p++;
    int n = 0;
    for (; *p != '\0' && *p != '\''; p++) {
        if (n == ostr_len) {
            ostr[n] = '\0';
            return TUL_STR_READ_FAIL;
        }
        ostr[n++] = *p;
    }
    ostr[n] = '\0';
    if (next_p != nullptr)
        *next_p = *p == '\'' ? p + 1 : p;
    return TUL_STR_OK;
}

// Each byte is judged as it was before this pass changed anything.
TUL_API int tul__str_process_quote(char *str, char quote, char quote_repl, char inner_repl,
                                   char escape)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    bool escaped = false, allowed = true, inside = false;
    for (char *p = str; *p != '\0'; p++) {
        char b = *p;
        if (b == escape)
            escaped = !escaped;
        else
            allowed = true;
        if (b == quote && (!escaped || allowed)) {
            *p = quote_repl;
            inside = !inside;
        }
        if (b == quote_repl && inside)
            *p = inner_repl;
        if (escaped)
            allowed = false;
    }
    return TUL_STR_OK;
}

TUL_API void tul__str_add_quotes(const char *src, char *dst)
{
    TUL_GUARD_VOID(TUL_PTR_OK(src) && TUL_PTR_OK(dst));
    char *o = dst;
    *o++ = '"';
    for (const char *p = src; *p != '\0'; p++) {
        if (*p == '"')
            *o++ = '\\';
        *o++ = *p;
    }
    *o++ = '"';
    *o = '\0';
}

TUL_API int tul__str_remove_braces(const char *str, char **new_str, const char *braces)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(new_str));
    *new_str = nullptr;
    if (str == nullptr)
        return TUL_STR_OK;
    if (braces == nullptr || braces[0] == '\0')
        braces = "\"\"";
    size_t len = strlen(str);
    size_t from = 0, to = len;
    if (len > 0 && str[0] == braces[0])
        from = 1;
    if (len > 0 && braces[1] != '\0' && str[len - 1] == braces[1])
        to = len - 1;
    if (to < from)
        to = from;
    *new_str = (char *)TUL_MALLOC(to - from + 1);
    if (!TUL_CHECK((*new_str) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    memcpy(*new_str, str + from, to - from);
    (*new_str)[to - from] = '\0';
    return TUL_STR_OK;
}

TUL_API int tul__str_skip_spaces(const char *str, const char **pos_p)
{
    TUL_GUARD(TUL_STR_READ_FAIL, TUL_PTR_OK(str));
    const char *p = str;
    while (*p != '\0' && tul__str_isspace((unsigned char)*p))
        p++;
    if (pos_p != nullptr)
        *pos_p = p;
    return TUL_STR_OK;
}

// Steps by characters: a byte inside a longer character is never replaced.
TUL_API char *tul__str_subst(char *str, char from, char to)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(str));
    for (char *p = str; *p != '\0';) {
        int len = tul__i18n_mbLen(p);
        if (len <= 1) {
            if (*p == from)
                *p = to;
            p++;
        } else
            p += len;
    }
    return str;
}

TUL_API int tul__str_subst_nl(const char *str, char **new_str_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str) && TUL_PTR_OK(new_str_p));
    int64_t len = (int64_t)strlen(str), feeds = 0;
    for (const char *p = str; *p != '\0'; p++)
        feeds += *p == '\n';
    int64_t cap = len + feeds + 1;
    char *new_str = (char *)TUL_CALLOC(cap, 1);
    if (!TUL_CHECK((new_str) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    int64_t o = 0;
    for (const char *p = str; *p != '\0';) {
        int clen = tul__i18n_mbLen(p);
        if (clen < 1)
            clen = 1;
        int need = *p == '\n' ? 2 : clen;
        if (!TUL_CHECK(o + need < cap)) {
            TUL_FREE(new_str);
            return TUL_STR_BAD_ARG;
        }
        if (*p == '\n') {
            new_str[o++] = '\\';
            new_str[o++] = 'n';
        } else {
            memcpy(new_str + o, p, (size_t)clen);
            o += clen;
        }
        p += clen;
    }
    *new_str_p = new_str;
    return TUL_STR_OK;
}

TUL_API int tul__str_insert(const char *source, int index, const char *insert, char **updated_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(source) && TUL_PTR_OK(insert) && TUL_PTR_OK(updated_p));
    TUL_GUARD(TUL_STR_BAD_ARG, index >= 0);
    TUL_GUARD(TUL_STR_BAD_ARG, index <= TUL_LEN(source));
    *updated_p = nullptr;
    size_t slen = strlen(source), ilen = strlen(insert);
    char *updated = (char *)TUL_CALLOC(slen + ilen + 1, 1);
    if (!TUL_CHECK((updated) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    memcpy(updated, source, (size_t)index);
    memcpy(updated + index, insert, ilen);
    memcpy(updated + index + ilen, source + index, slen - (size_t)index);
    *updated_p = updated;
    return TUL_STR_OK;
}

TUL_API int tul__str_replace_subst(const char *source, const char *s1, const char *s2,
                                   char **new_str_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(new_str_p));
    *new_str_p = nullptr;
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(source) && TUL_PTR_OK(s1) && TUL_PTR_OK(s2));
    tul_str_sprintf *b = &str_tok_state.replace_buf;
    TUL_CALL(tul__str_reinit_sprintf(b));
    size_t n1 = strlen(s1), n2 = strlen(s2);
    const char *p = source;
    // The result is at least as long as the source when s2 is not shorter: room for
    // that much at once saves the first growth steps.
    if (n2 >= n1)
        TUL_CALL(buf_reserve(b, (int64_t)strlen(source)));
    // An empty search text would be found at every position without advancing.
    if (n1 > 0) {
        for (const char *hit; (hit = tul__str_str(p, s1)) != nullptr; p = hit + n1) {
            TUL_CALL(buf_append(b, p, (size_t)(hit - p)));
            TUL_CALL(buf_append(b, s2, n2));
        }
    }
    TUL_CALL(buf_append(b, p, strlen(p)));
    *new_str_p = tul__str_dup_fn(b->line, TUL_SRC, __LINE__);
    // The copy is the result: a refused copy is a failure, not an empty success.
    return *new_str_p != nullptr ? TUL_STR_OK : TUL_STR_ALLOC_FAIL;
}

} // extern "C"
