// Wildcard patterns, pattern lists and patterns of any kind taken from outside.
//
// Input: a mode byte (language mode), then the text, a NUL, and the pattern.
// Checked in every mode: answers are 0 or 1, a one-item list answers as its item,
// a star pattern answers through tul__str_cmp_reg as through tul__str_cmp_w, the
// tilde pattern's cache gives the same answer as a fresh compile, and every tracked
// block is given back (the cached program aside).  In English mode the star
// comparison agrees with a plain glob matcher over the lowered texts, whose leading
// and trailing stars count only where the caller's pattern has them.
#include "fuzz_common.h"
#include "tul_regexp.h"

#include <ctype.h>

#include <string>
#include <vector>

namespace {

std::string lowered(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        if ((unsigned char)c < 0x80)
            c = (char)tolower((unsigned char)c);
    return out;
}

std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        e--;
    return s.substr(b, e - b);
}

// "*" matches any run, by dynamic programming.
bool glob(const std::string &t, const std::string &p)
{
    std::vector<char> row(t.size() + 1, 0), next(t.size() + 1, 0);
    row[0] = 1;
    for (size_t j = 0; j < p.size(); j++) {
        std::fill(next.begin(), next.end(), 0);
        for (size_t i = 0; i <= t.size(); i++) {
            if (p[j] == '*')
                next[i] = row[i] || (i > 0 && next[i - 1]);
            else
                next[i] = i > 0 && row[i - 1] && t[i - 1] == p[j];
        }
        row.swap(next);
    }
    return row[t.size()] != 0;
}

bool model_cmp_w(const std::string &text, const std::string &wild)
{
    bool star_first = !wild.empty() && wild.front() == '*';
    bool star_last = !wild.empty() && wild.back() == '*';
    std::string t = lowered(text), w = trimmed(lowered(wild));
    if (w.find('*') == std::string::npos)
        return trimmed(t) == w;
    // Stars the caller did not write at the ends (blanks were there) anchor the text:
    // a lone piece anchored at both ends must start the text and end it, in one
    // occurrence or in two.
    size_t b = w.find_first_not_of('*');
    if (!star_first && !star_last && b != std::string::npos) {
        size_t e = w.find_last_not_of('*');
        std::string inner = w.substr(b, e - b + 1);
        if (inner.find('*') == std::string::npos)
            return t.size() >= inner.size() && t.compare(0, inner.size(), inner) == 0 &&
                   t.compare(t.size() - inner.size(), inner.size(), inner) == 0;
    }
    if (!star_first)
        w.erase(0, w.find_first_not_of('*'));
    if (!star_last && w.find_last_not_of('*') != std::string::npos)
        w.erase(w.find_last_not_of('*') + 1);
    if (w.find_first_not_of('*') == std::string::npos)
        return true; // only stars
    if (w.find('*') == std::string::npos)
        return t == w;
    return glob(t, w);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::init_modes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    const fuzz::lang_mode &mode = fuzz::enter_mode(data[0] & 7);
    const char *rest = (const char *)data + 1;
    size_t rest_len = size - 1;
    size_t tl = strnlen(rest, rest_len);
    std::string text(rest, tl), wild;
    if (tl < rest_len)
        wild.assign(rest + tl + 1, strnlen(rest + tl + 1, rest_len - tl - 1));

    // Warm the tilde cache so that its program is not counted as a leak below.
    (void)tul__str_cmp_reg("", "~x");
    int64_t blocks = fuzz::blocks_in_use();

    tul_byte w = tul__str_cmp_w(text.c_str(), wild.c_str());
    FUZZ_ASSERT(w == 0 || w == 1);
    if (mode.english)
        FUZZ_ASSERT((w == 1) == model_cmp_w(text, wild));
    if (wild.find(';') == std::string::npos && wild.size() < 200 && text.size() < 200 &&
        !trimmed(wild).empty() && wild.find_first_not_of(';') != std::string::npos)
        FUZZ_ASSERT(tul__str_cmp_wl(text.c_str(), wild.c_str()) == w);
    tul_byte l = tul__str_cmp_wl(text.c_str(), wild.c_str());
    FUZZ_ASSERT(l == 0 || l == 1);

    tul_byte any = tul__str_cmp_reg(text.c_str(), wild.c_str());
    FUZZ_ASSERT(any == 0 || any == 1);
    if (!wild.empty() && wild[0] != '~' && wild != "*" && wild.find('*') != std::string::npos)
        FUZZ_ASSERT(any == w);
    if (!wild.empty() && wild[0] == '~') {
        // The cached answer is the fresh one, also after another pattern came between.
        tul_regexp *re = nullptr;
        tul_byte fresh = 0;
        if (tul__regexp_comp(wild.c_str() + 1, &re) == 0) {
            tul__regexp_exec(re, text.c_str(), &fresh);
            tul__mem_free(re, 1, "fuzz", __LINE__);
        }
        FUZZ_ASSERT(any == fresh);
        (void)tul__str_cmp_reg(text.c_str(), "~other");
        FUZZ_ASSERT(tul__str_cmp_reg(text.c_str(), wild.c_str()) == fresh);
        (void)tul__str_cmp_reg("", "~x");
    }
    tul_byte is = tul__str_is_wild(wild.c_str());
    FUZZ_ASSERT(is == (wild.empty() || wild[0] == '~' || wild.find('*') != std::string::npos ? 1 : 0) ||
                !mode.english);
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    fuzz::leave_mode();
    return 0;
}
