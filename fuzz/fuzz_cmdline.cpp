// Command-line splitting by the Windows rules (no process is started).
//
// Input: two bytes choose a buffer size and a word limit for a second, tight
// call; the rest is the command line.  Checked for every line:
//  - with strlen+1 bytes and enough word slots the split always succeeds;
//  - the words lie in order inside the buffer, the null entry follows them;
//  - a word starts at each run of non-blanks at most, and without a double quote
//    the words are exactly those runs (back slashes alone are literal);
//  - quoting the words again and splitting that gives the same words;
//  - the tight call succeeds exactly when its buffer and slots hold the result,
//    and then gives the same words.
#include "fuzz_common.h"
#include "plat_proc.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string &line, std::vector<char> &buf, std::vector<char *> &words,
                               int *count)
{
    buf.assign(line.size() + 1, '\x7f');
    // No word is shorter than one byte plus its separator, except "" (two bytes).
    words.assign(line.size() / 2 + 2, nullptr);
    int n = plat_split_command_line(line.c_str(), buf.data(), buf.size(), words.data(), (int)words.size());
    *count = n;
    std::vector<std::string> out;
    if (n < 0)
        return out;
    FUZZ_ASSERT(n < (int)words.size());
    FUZZ_ASSERT(words[n] == nullptr);
    const char *prev_end = buf.data();
    for (int i = 0; i < n; i++) {
        FUZZ_ASSERT(words[i] >= prev_end && words[i] < buf.data() + buf.size());
        size_t len = strnlen(words[i], (size_t)(buf.data() + buf.size() - words[i]));
        FUZZ_ASSERT(words[i] + len < buf.data() + buf.size());
        prev_end = words[i] + len + 1;
        out.emplace_back(words[i], len);
    }
    return out;
}

// Runs of bytes other than blank and tab.
std::vector<std::string> blank_runs(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            i++;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Quotes one word so that the splitting rules give it back: inside quotes, n back
// slashes before a quote become 2n+1 and a literal quote, n back slashes at the
// end become 2n (the closing quote follows).
std::string quote(const std::string &w)
{
    std::string q = "\"";
    size_t slashes = 0;
    for (char c : w) {
        if (c == '\\') {
            slashes++;
            continue;
        }
        if (c == '"') {
            q.append(2 * slashes + 1, '\\');
            q += '"';
        } else {
            q.append(slashes, '\\');
            q += c;
        }
        slashes = 0;
    }
    q.append(2 * slashes, '\\');
    q += '"';
    return q;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t tight_buf = data[0], tight_words = data[1];
    // The line ends at the first NUL, as a C text does.
    std::string line((const char *)data + 2, strnlen((const char *)data + 2, size - 2));

    std::vector<char> buf;
    std::vector<char *> words;
    int n = 0;
    std::vector<std::string> got = split(line, buf, words, &n);
    FUZZ_ASSERT(n >= 0);
    FUZZ_ASSERT(got.size() == (size_t)n);

    std::vector<std::string> runs = blank_runs(line);
    FUZZ_ASSERT(got.size() <= runs.size());
    size_t needed = 0;
    for (const std::string &w : got) {
        needed += w.size() + 1;
        if (w.find_first_of(" \t") != std::string::npos)
            FUZZ_ASSERT(line.find('"') != std::string::npos);
    }
    FUZZ_ASSERT(needed <= line.size() + 1);
    if (line.find('"') == std::string::npos)
        FUZZ_ASSERT(got == runs);

    std::string again;
    for (const std::string &w : got) {
        if (!again.empty())
            again += ' ';
        again += quote(w);
    }
    std::vector<char> buf2;
    std::vector<char *> words2;
    int n2 = 0;
    FUZZ_ASSERT(split(again, buf2, words2, &n2) == got);

    // A tight buffer and word array: fails exactly when the result does not fit.
    size_t small_size = tight_buf % (line.size() + 2);
    int small_words = tight_words % (n + 3);
    std::vector<char> small(small_size + 1, '\x7f');
    std::vector<char *> small_w((size_t)small_words + 1, nullptr);
    int ns = plat_split_command_line(line.c_str(), small.data(), small_size, small_w.data(), small_words);
    bool fits = small_size >= needed && small_words >= n + 1;
    FUZZ_ASSERT((ns >= 0) == fits);
    // Nothing is written past the given sizes.
    FUZZ_ASSERT(small[small_size] == '\x7f');
    FUZZ_ASSERT(small_w[(size_t)small_words] == nullptr);
    if (ns >= 0) {
        FUZZ_ASSERT(ns == n);
        for (int i = 0; i < ns; i++)
            FUZZ_ASSERT(got[(size_t)i] == small_w[(size_t)i]);
        FUZZ_ASSERT(small_w[(size_t)ns] == nullptr);
    }
    return 0;
}
