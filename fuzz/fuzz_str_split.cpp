// Splitting texts into lists and joining them again.
//
// Input: a mode byte (language mode), a separator byte, two bytes sizing the
// static split list, then the delimiter set, a NUL, and the text.  Checked:
//  - the plain split is the full split without its empty items, and so is the
//    complete split where the delimiters are ASCII (an ASCII byte never sits
//    inside a multibyte character of the supported encodings);
//  - plain items are trimmed and, in English mode, hold no delimiter;
//  - the split into a small static list gives the complete split's items cut to
//    the list's text length, or fails when there are more items than entries;
//  - splitting at one separator and joining with it gives the text back;
//  - merging and adding to a list never holds an item twice (without case);
//  - every tracked block is given back.
#include "fuzz_common.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> as_vector(char **list, int num)
{
    std::vector<std::string> v;
    for (int i = 0; i < num; i++)
        v.emplace_back(list[i]);
    return v;
}

std::vector<std::string> non_empty(const std::vector<std::string> &v)
{
    std::vector<std::string> out;
    for (const std::string &s : v)
        if (!s.empty())
            out.push_back(s);
    return out;
}

bool is_ascii(const std::string &s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

bool trimmed(const std::string &s)
{
    return s.empty() || (s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t');
}

// No two items equal without case.
bool distinct_nc(char **list, int num)
{
    for (int i = 0; i < num; i++)
        for (int j = i + 1; j < num; j++)
            if (tul__str_cmp_nc(list[i], list[j]) == 0)
                return false;
    return true;
}

bool contains_nc(char **list, int num, const char *s)
{
    for (int i = 0; i < num; i++)
        if (tul__str_cmp_nc(list[i], s) == 0)
            return true;
    return false;
}

// Splits into a small static list (entries x text length from the input) and
// holds it against the complete split.
void check_static_list(const std::string &text, const std::string &delim, bool english,
                       const std::vector<std::string> &complete, int entries, int text_len)
{
    FUZZ_ASSERT(tul__str_list_complete_text_init(entries, text_len) == 0);
    char **list = nullptr;
    int num = -1;
    int st = tul__str_list_complete_text_noalloc(text.c_str(), delim.c_str(), &list, &num);
    if (text.size() * 2 >= 10000 || complete.size() > (size_t)entries) {
        // The text is too long for the scratch, or the items outnumber the entries.
        FUZZ_ASSERT(st == 1);
        return;
    }
    FUZZ_ASSERT(st == 0);
    FUZZ_ASSERT((size_t)num == complete.size());
    for (int i = 0; i < num; i++) {
        std::string got = list[i];
        const std::string &want = complete[(size_t)i];
        FUZZ_ASSERT(got.size() <= (size_t)text_len);
        if (english)
            FUZZ_ASSERT(got == want.substr(0, (size_t)text_len));
        else
            FUZZ_ASSERT(want.compare(0, got.size(), got) == 0);
    }
}

// Cuts a copy of text at every sep and joins the pieces with it again.
void check_round_trip(const std::string &text, char sep)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    char **list = nullptr;
    int num = -1;
    FUZZ_ASSERT(tul__str_str2list(copy.data(), sep, &list, &num) == 0);
    size_t seps = 0;
    for (char c : text)
        seps += c == sep;
    FUZZ_ASSERT((size_t)num == seps + 1);
    char *joined = nullptr;
    FUZZ_ASSERT(tul__str_list2str(list, num, sep, &joined) == 0);
    FUZZ_ASSERT(joined != nullptr && text == joined);
    tul__mem_free(joined, 1, __FILE__, __LINE__);
    // The items point into the caller's text: only the array is the list's.
    tul__mem_free(list, 1, __FILE__, __LINE__);
}

void check_merge(char **plain, int plain_num, char **full, int full_num)
{
    // A list built one item at a time keeps each text once.
    char **built = nullptr;
    int built_num = 0, built_alloc = 0;
    for (int i = 0; i < full_num; i++)
        FUZZ_ASSERT(tul__str_add_to_list(full[i], &built, &built_num, &built_alloc, 3) == 0);
    FUZZ_ASSERT(built_num <= built_alloc);
    FUZZ_ASSERT(distinct_nc(built, built_num));
    for (int i = 0; i < full_num; i++)
        FUZZ_ASSERT(contains_nc(built, built_num, full[i]));

    // Merging the plain items into that list adds none of them again.
    if (plain_num > 0) {
        int before = built_num;
        FUZZ_ASSERT(tul__str_lists_merge(&built, &built_num, plain, plain_num) == 0);
        FUZZ_ASSERT(built_num >= before);
        FUZZ_ASSERT(distinct_nc(built, built_num));
        for (int i = 0; i < plain_num; i++)
            FUZZ_ASSERT(contains_nc(built, built_num, plain[i]));
    }
    tul__str_list_text_free(built, built_num);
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
    if (size < 4)
        return 0;
    // The static list stays from one input to the next unless it is dropped first.
    tul__str_list_complete_text_init(0, 0);
    int64_t blocks = fuzz::blocks_in_use();

    const fuzz::lang_mode &mode = fuzz::enter_mode(data[0]);
    char sep = (char)data[1];
    int entries = 1 + data[2] % 16;
    int text_len = 1 + data[3] % 24;
    const char *rest = (const char *)data + 4;
    size_t rest_len = size - 4;
    size_t dl = strnlen(rest, rest_len);
    std::string delim(rest, dl), text;
    if (dl < rest_len)
        text.assign(rest + dl + 1, strnlen(rest + dl + 1, rest_len - dl - 1));

    char **plain = nullptr, **full = nullptr, **complete = nullptr;
    int plain_num = -1, full_num = -1, complete_num = -1;
    FUZZ_ASSERT(tul__str_list_text(text.c_str(), delim.c_str(), &plain, &plain_num) == 0);
    FUZZ_ASSERT(tul__str_list_text_full(text.c_str(), delim.c_str(), &full, &full_num) == 0);
    FUZZ_ASSERT(tul__str_list_complete_text(text.c_str(), delim.c_str(), &complete, &complete_num) == 0);
    std::vector<std::string> vp = as_vector(plain, plain_num), vf = as_vector(full, full_num),
                             vc = as_vector(complete, complete_num);

    FUZZ_ASSERT(non_empty(vp) == vp);
    FUZZ_ASSERT(non_empty(vf) == vp);
    if (mode.english || is_ascii(delim))
        FUZZ_ASSERT(non_empty(vc) == vp);
    for (const std::string &s : vp) {
        FUZZ_ASSERT(trimmed(s));
        if (mode.english)
            FUZZ_ASSERT(s.find_first_of(delim) == std::string::npos);
    }
    for (const std::string &s : vc)
        FUZZ_ASSERT(trimmed(s));

    check_static_list(text, delim, mode.english, vc, entries, text_len);
    if (sep != '\0')
        check_round_trip(text, sep);
    check_merge(plain, plain_num, full, full_num);

    tul__str_list_text_free(plain, plain_num);
    tul__str_list_text_free(full, full_num);
    tul__str_list_text_free(complete, complete_num);
    tul__str_list_complete_text_init(0, 0);
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    fuzz::leave_mode();
    return 0;
}
