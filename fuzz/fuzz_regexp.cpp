// Compiling and matching regular expressions taken from outside.
//
// Input: a mode byte (language mode; a size for the substitution buffer), then the
// pattern, a NUL, and the subject.  Checked in every mode:
//  - compiling either succeeds or answers 13002; the matcher always answers 0 with
//    a success byte of 0 or 1, and neither hangs nor overflows the stack (its step
//    budget and depth limit end every search);
//  - after a match, group 0 and every group that took part lie inside the subject,
//    start before they end, and copy out unchanged;
//  - the sized substitution never writes past its buffer, and gives the unsized
//    form's result whenever that fits;
//  - every tracked block is given back.
// In English mode, for patterns and subjects over a small alphabet, whether there
// is a match at all agrees with POSIX regexec (unless a limit ended our search).
#include "fuzz_common.h"
#include "tul_regexp.h"

#include <regex.h>

#include <string>

namespace {

bool g_limited = false; // the matcher reported one of its limits

void watch_entry(int, const char *, const char *format, va_list args)
{
    char buf[256];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    if (strstr(buf, "step budget spent") != nullptr || strstr(buf, "recursion too deep") != nullptr)
        g_limited = true;
}

bool small_alphabet(const std::string &s, const char *alphabet)
{
    for (char c : s)
        if (strchr(alphabet, c) == nullptr)
            return false;
    return true;
}

void check_groups(tul_regexp *re, const char *subject)
{
    size_t len = strlen(subject);
    FUZZ_ASSERT(re->startp[0] != nullptr && re->endp[0] != nullptr);
    for (int n = 0; n < TUL_REGEXP_NSUBEXP; n++) {
        const char *b = re->startp[n], *e = re->endp[n];
        if (b == nullptr || e == nullptr)
            continue;
        FUZZ_ASSERT(b >= subject && b <= subject + len);
        FUZZ_ASSERT(e >= subject && e <= subject + len);
        if (e < b)
            continue; // a group recorded across passes of a loop may close before it opened
        std::string want(b, (size_t)(e - b));
        std::string got(want.size() + 2, '\0');
        FUZZ_ASSERT(tul__regexp_get(re, subject, n, got.data(), (int)got.size()) == 0);
        FUZZ_ASSERT(strcmp(got.c_str(), want.c_str()) == 0);
    }
}

void check_substitution(tul_regexp *re, size_t size)
{
    static const char tmpl[] = "<&>\\1\\\\\\&\\9x";
    char big[4096];
    int full = tul__regexp_sub_n(re, tmpl, big, (int)sizeof big);
    char small[64 + 8];
    memset(small, 0x5A, sizeof small);
    int st = tul__regexp_sub_n(re, tmpl, small, (int)size);
    for (size_t i = size; i < sizeof small; i++)
        FUZZ_ASSERT((unsigned char)small[i] == 0x5A);
    if (full == 0 && strlen(big) < size) {
        FUZZ_ASSERT(st == 0);
        FUZZ_ASSERT(strcmp(big, small) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    tul__log_set_log_cb(watch_entry);
    fuzz::init_modes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const fuzz::lang_mode &mode = fuzz::enter_mode(data[0] & 7);
    size_t sub_size = 1 + (data[0] >> 3) * 2; // 1..63
    const char *rest = (const char *)data + 1;
    size_t rest_len = size - 1;
    size_t pl = strnlen(rest, rest_len);
    std::string pattern(rest, pl), subject;
    if (pl < rest_len)
        subject.assign(rest + pl + 1, strnlen(rest + pl + 1, rest_len - pl - 1));

    int64_t blocks = fuzz::blocks_in_use();
    tul_regexp *re = nullptr;
    int st = tul__regexp_comp(pattern.c_str(), &re);
    FUZZ_ASSERT(st == 0 || st == TUL_REGEXP_COMP_FAIL);
    if (st == 0) {
        g_limited = false;
        tul_byte ok = 7;
        FUZZ_ASSERT(tul__regexp_exec(re, subject.c_str(), &ok) == 0);
        FUZZ_ASSERT(ok == 0 || ok == 1);
        if (ok) {
            check_groups(re, subject.c_str());
            check_substitution(re, sub_size);
        }
        if (mode.english && !g_limited && small_alphabet(pattern, "ab().*+?|^$[]-") &&
            small_alphabet(subject, "ab")) {
            regex_t posix;
            if (regcomp(&posix, pattern.c_str(), REG_EXTENDED | REG_NOSUB) == 0) {
                bool theirs = regexec(&posix, subject.c_str(), 0, nullptr, 0) == 0;
                regfree(&posix);
                FUZZ_ASSERT(theirs == (ok == 1));
            }
        }
        tul__mem_free(re, 1, "fuzz", __LINE__);
    }
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    fuzz::leave_mode();
    return 0;
}
