// String comparison: exact, without case, natural order, and their guards.
#include "tul_str.h"
#include "tul_str_int.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <vector>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::reports;

namespace {

int sgn(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }
const char *bad = (const char *)1000;

} // namespace

TEST(StrCmp, ExactComparison)
{
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {
        {"abc", "abd", -1}, {"abd", "abc", 1}, {"abc", "abc", 0}, {"ab", "abc", -1},
        {"\xe9", "a", 1}, // unsigned bytes
        // Refused pointers count as empty, without a report.
        {nullptr, nullptr, 0}, {nullptr, "", 0}, {"", bad, 0}, {nullptr, "a", -1}, {"a", bad, 1},
    };
    LogFile log;
    for (const Case &c : cases)
        EXPECT_EQ(tul__str_strcmp(c.a, c.b), c.want) << (c.a ? "" : "null a");
    EXPECT_EQ(reports(log), "");

    EXPECT_EQ(tul__str_cmp_not_multibyte("\xe9", "a"), -1); // signed: high bytes before ASCII
    EXPECT_EQ(tul__str_cmp_not_multibyte("abc", "abd"), -1);
    EXPECT_EQ(tul__str_cmp_not_multibyte(nullptr, ""), 0);
    EXPECT_EQ(tul__str_cmp_not_multibyte("a", nullptr), 1);
    EXPECT_EQ(tul__str_cmp_not_multibyte("abc", "abc"), 0);
}

TEST(StrCmp, MultibyteModeCollates)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    EXPECT_EQ(sgn(tul__str_strcmp(SJ_A, SJ_I)), sgn(strcoll(SJ_A, SJ_I)));
    EXPECT_EQ(tul__str_strcmp(SJ_A, SJ_A), 0);
    EXPECT_EQ(tul__str_strcmp(nullptr, SJ_A), -1);
}

TEST(StrCmp, WithoutCaseEnglish)
{
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {
        {"abc", "ABD", -1}, {"ABC", "abc", 0}, {"abc", "ab", 1},
        {nullptr, "", 0}, {"", "a", -1}, {"a", nullptr, 1},
        {"\xe9", "a", -1}, // high bytes stay and are signed
        {"[", "a", -1},    // '[' (0x5B) is below 'a' once 'A'..'Z' are lowered
    };
    for (const Case &c : cases)
        EXPECT_EQ(tul__str_cmp_nc(c.a, c.b), c.want);
    const char *texts[] = {"b", "C", "a"};
    qsort(texts, 3, sizeof texts[0], tul__str_qsort_nc);
    EXPECT_STREQ(texts[0], "a");
    EXPECT_STREQ(texts[2], "C");
    qsort(texts, 3, sizeof texts[0], tul__str_qsort);
    EXPECT_STREQ(texts[0], "C");
}

TEST(StrCmp, WithoutCaseMultibyteComparesWholeCharacters)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    EXPECT_EQ(tul__str_cmp_nc(SJ_KATA_A, "\x83\x61"), 0); // English: the second bytes are lowered
    tul__str_set_lang(0);
    EXPECT_NE(tul__str_cmp_nc(SJ_KATA_A, "\x83\x61"), 0);
    EXPECT_EQ(tul__str_cmp_nc("AB" SJ_A "c", "ab" SJ_A "C"), 0);
    EXPECT_LT(tul__str_cmp_nc("ab", "ab" SJ_A), 0);
    EXPECT_EQ(tul__str_ncmp_nc("AB" SJ_A "x", "ab" SJ_A "y", 4), 0);
    EXPECT_NE(tul__str_ncmp_nc("AB" SJ_A "x", "ab" SJ_A "y", 5), 0);
    EXPECT_NE(tul__str_ncmp_nc(SJ_KATA_A, "\x83\x61", 2), 0);
    EXPECT_EQ(tul__str_strncasecmp("Ab" SJ_A, "aB" SJ_A, 4), 0);
}

TEST(StrCmp, BoundedWithoutCase)
{
    struct Case {
        const char *a, *b;
        int n, want;
    } cases[] = {
        {"abcX", "ABCy", 3, 0}, {"abcX", "ABCy", 4, -1}, {"ab", "AB", 10, 0},
        {"ab", "abc", 3, -1}, {"x", "y", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tul__str_ncmp_nc(c.a, c.b, c.n), c.want) << c.a << " " << c.b << " " << c.n;
        EXPECT_EQ(tul__str_strncasecmp(c.a, c.b, c.n), c.want);
    }
}

// Under this locale's collation a two-byte and a one-byte character compare equal;
// the shorter side must not be walked past its NUL.
TEST(StrCmp, WalksStopAtTheShorterTextsNul)
{
    TUL_USE_LOCALE("tul_sjis_ignore");
    tul__str_set_lang(0);
    char *q = static_cast<char *>(std::malloc(2));
    std::memcpy(q, "q", 2);
    EXPECT_NE(tul__str_ncmp_nc(SJ_A "z", q, 3), 0);
    const char *t = SJ_A "zq";
    EXPECT_EQ(tul__str_str_nc(t, q), t); // hiragana A weighs as "q" does: a match at the start
    std::free(q);
}

TEST(StrCmp, GuardsReportAndAnswer)
{
    LogFile log;
    Capture cap;
    EXPECT_EQ(tul__str_ncmp_nc(bad, "a", 1), -1);
    EXPECT_EQ(tul__str_ncmp_nc("a", nullptr, 1), 1);
    EXPECT_EQ(tul__str_ncmp_nc(nullptr, bad, 1), 0);
    EXPECT_TRUE(tul__str_eq(nullptr, nullptr));
    EXPECT_FALSE(tul__str_eq("a", nullptr));
    EXPECT_TRUE(tul__str_eq_nc_not_multibyte(bad, nullptr));
    EXPECT_FALSE(tul__str_eq_nc_not_multibyte(nullptr, "a"));
    cap.stop();
    const std::string r = "(((ullong)(a) > 1000) && ((ullong)(b) > 1000)) at code/tul/tul_str N\n";
    EXPECT_EQ(reports(log), r + r + r + r + r + r + r);

    EXPECT_TRUE(tul__str_eq("abc", "abc"));
    EXPECT_FALSE(tul__str_eq("abc", "ABC"));
    EXPECT_TRUE(tul__str_eq_nc_not_multibyte("abc", "ABC"));
    EXPECT_FALSE(tul__str_eq_nc_not_multibyte("abc", "ABCD"));
}

TEST(StrNatural, NumbersCompareByValue)
{
    struct Case {
        const char *a, *b;
        int natural, numbers_last;
    } cases[] = {
        {"item10", "item9", 1, 1},
        {"item9", "item10", -1, -1},
        {"a01", "a1", 0, 0},
        {"a007b", "a7b", 0, 0},
        {"abc0", "abc", 0, 0},
        {"1abc", "abc", -1, 1},   // a digit against a letter
        {"abc1", "abc", 1, 1},
        {"abc", "abc1", -1, -1},
        {"x1y", "x1z", -1, -1},
        {"x10y2", "x10y10", -1, -1},
        {"a1", "a", 1, 1},
        {"_1", "a", -1, -1},      // both runs non-empty: unchanged
        {"1", "_", -1, 1},
        {"", "a", -1, -1},
        {nullptr, nullptr, 0, 0},
        {"abc", "abd", -1, -1},
        {"9", "10", -1, -1},
        {"\xe9", "a", 1, 1},
        {"10", " a", 1, 1},       // numbers last: a digit after a byte below "0" too
        {" a", "10", -1, -1},
        {"x5", "x!", 1, 1},
        {"x!", "x5", -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sgn(tul__str_numeric_compare(c.a, c.b)), c.natural) << c.a << " | " << c.b;
        EXPECT_EQ(sgn(tul__str_numeric_compare_numbers_last(c.a, c.b)), c.numbers_last) << c.a << " | " << c.b;
    }
}

// Values past the precision of a double compare equal, as the digit values are doubles.
// Digit runs compare exactly by value at any length: leading zeros do not count,
// then the longer run is the larger, then the digits decide.
TEST(StrNatural, LongNumbersCompareByExactValue)
{
    struct Case {
        const char *a, *b;
        int expect;
    } cases[] = {
        {"log_1700000000123456789", "log_1700000000123456700", 1},
        {"99999999999999999999", "100000000000000000000", -1},
        {"n12345678901234567890", "n12345678901234567891", -1},
        {"n12345678901234567890x", "n12345678901234567891y", -1},
        {"n00000000000000000000000012", "n12", 0},
        {"n00000000000000000000000012b", "n12a", 1},
        {"v1234567890123456789012345.2", "v1234567890123456789012345.10", -1},
        {"a000000000000000000000", "a", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sgn(tul__str_numeric_compare(c.a, c.b)), c.expect) << c.a << " | " << c.b;
        EXPECT_EQ(sgn(tul__str_numeric_compare(c.b, c.a)), -c.expect) << c.b << " | " << c.a;
        EXPECT_EQ(sgn(tul__str_numeric_compare_numbers_last(c.a, c.b)), c.expect) << c.a << " | " << c.b;
    }
}

TEST(StrNatural, SortsAListOfFileNames)
{
    std::vector<const char *> names = {"file10.txt", "file2.txt", "File1.txt", "file1.txt", "file02b.txt"};
    std::sort(names.begin(), names.end(),
              [](const char *a, const char *b) { return tul__str_numeric_compare(a, b) < 0; });
    std::vector<std::string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::vector<std::string>{"File1.txt", "file1.txt", "file2.txt", "file02b.txt", "file10.txt"}));
}

// The English case-blind compare lowers ASCII with the thread's current locale, also
// after the locale changes under it and in a thread with a locale of its own.
TEST(StrCmp, WithoutCaseFollowsTheLocalesLowering)
{
    const std::string tail(40, 'x'); // long enough for the block-wise path
    const std::string big = tail + "I", small = tail + "i";
    EXPECT_EQ(tul__str_cmp_nc(big.c_str(), small.c_str()), 0);
    if (!tul_test::use_locale("tr_TR.ISO-8859-9"))
        GTEST_SKIP() << "locale tr_TR.ISO-8859-9 not available under " << tul_test::locale_dir();
    ASSERT_EQ(tolower('I'), 0xFD); // dotless i
    // 0xFD stays a high byte, signed below 'i'.
    EXPECT_EQ(tul__str_cmp_nc(big.c_str(), small.c_str()), -1);
    EXPECT_EQ(tul__str_cmp_nc("I", "i"), -1);
    EXPECT_EQ(tul__str_ncmp_nc("I", "i", 1), -1);
    EXPECT_EQ(tul__str_cmp_nc("ABC", "abc"), 0);

    locale_t turkish = duplocale(uselocale((locale_t)0));
    ASSERT_NE(turkish, (locale_t)0);
    setlocale(LC_ALL, "C");
    EXPECT_EQ(tul__str_cmp_nc(big.c_str(), small.c_str()), 0);
    int in_thread = 9;
    std::thread([&] {
        uselocale(turkish);
        in_thread = tul__str_cmp_nc(big.c_str(), small.c_str());
        uselocale(LC_GLOBAL_LOCALE);
    }).join();
    EXPECT_EQ(in_thread, -1);
    EXPECT_EQ(tul__str_cmp_nc(big.c_str(), small.c_str()), 0);
    freelocale(turkish);
}

// The tool's sort uses these comparisons: its orders on a small fixture, run on the
// built tool when there is one.
TEST(StrSortTool, SortsLinesInTheLibrarysOrders)
{
    const std::string tool = std::string(TUL_BINARY_DIR) + "/tul";
    if (!std::filesystem::exists(tool))
        GTEST_SKIP() << "the tool is not built (" << tool << ")";
    tul_test::TempDir t;
    auto run = [&](const std::string &args, const std::string &input) {
        const std::string in = t.file("in.txt");
        tul_test::write_file(in, input);
        std::string out;
        FILE *p = popen(("LC_ALL=C '" + tool + "' sort " + args + " '" + in + "' 2>&1").c_str(), "r");
        if (p == nullptr)
            return std::string("<popen failed>");
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        int st = pclose(p);
        return out + "exit " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    };
    struct Case {
        const char *args, *input, *want;
    } cases[] = {
        {"", "b\nB\na\n", "B\na\nb\nexit 0"},
        {"--nocase", "b\nB\na", "a\nb\nB\nexit 0"}, // equal lines keep their order; a last line gets its end
        {"--natural", "item10\nitem9\nitem09b\n", "item9\nitem09b\nitem10\nexit 0"},
        {"--numbers-last", "abc1\n1abc\nabc\n", "abc\nabc1\n1abc\nexit 0"},
        {"--natural --nocase", "B2\na10\nA2\n", "A2\na10\nB2\nexit 0"},
        {"--natural --numbers-last", "x\n",
         "tul sort: --natural and --numbers-last exclude each other; try 'tul sort --help'\nexit 2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.args, c.input), c.want) << "tul sort " << c.args;
    EXPECT_EQ(run("'" + t.file("missing") + "'", "z\n"),
              "tul sort: cannot open " + t.file("missing") + ": No such file or directory\nexit 1");
}

namespace {
// The English case-blind order byte by byte: ASCII letters lowered, bytes taken as signed.
int reference_cmp_nc(const char *a, const char *b)
{
    for (;; a++, b++) {
        signed char la = (signed char)((*a >= 'A' && *a <= 'Z') ? *a + 0x20 : *a);
        signed char lb = (signed char)((*b >= 'A' && *b <= 'Z') ? *b + 0x20 : *b);
        if (la != lb)
            return la < lb ? -1 : 1;
        if (la == 0)
            return 0;
    }
}

// Two pages, the second one unreadable: a text placed to end at the first page's
// end shows any read past it as a crash.
struct GuardedPage {
    char *base = nullptr;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    GuardedPage()
    {
        void *p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : (char *)p;
        if (base != nullptr)
            mprotect(base + page, page, PROT_NONE);
    }
    ~GuardedPage()
    {
        if (base != nullptr)
            munmap(base, 2 * page);
    }
    // The text with its NUL as the page's last byte.
    const char *place(const std::string &text)
    {
        char *p = base + page - text.size() - 1;
        memcpy(p, text.c_str(), text.size() + 1);
        return p;
    }
};
} // namespace

// The block-wise case-blind compare reads nothing past either text: texts of every
// length up to 100 that end at an unreadable page, at every offset against each
// other (in step and not), give the byte-wise order.
TEST(StrCmp, WithoutCaseReadsOnlyTheTexts)
{
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    tul__str_set_eng();
    GuardedPage pa, pb;
    ASSERT_NE(pa.base, nullptr);
    ASSERT_NE(pb.base, nullptr);
    std::string long_a, long_b;
    for (int i = 0; i < 100; i++) {
        long_a += (char)('A' + i % 26);
        long_b += (char)('a' + i % 26);
    }
    long_b[70] = '\xe9'; // a high byte, signed below the letters
    for (size_t la = 0; la <= 100; la++) {
        for (size_t lb : {la, la + 1, la > 0 ? la - 1 : 0, la + 16, la > 16 ? la - 16 : 0, la + 17,
                          la > 33 ? la - 33 : 0, (size_t)64}) {
            if (lb > 100)
                continue;
            std::string ta = long_a.substr(0, la), tb = long_b.substr(0, lb);
            const char *a = pa.place(ta), *b = pb.place(tb);
            ASSERT_EQ(sgn(tul__str_cmp_nc(a, b)), ta.empty() || tb.empty()
                                                      ? (ta.empty() && tb.empty() ? 0 : (ta.empty() ? -1 : 1))
                                                      : reference_cmp_nc(a, b))
                << la << " against " << lb;
        }
    }
    // Equal texts of every length at the same page offset (compared in step).
    for (size_t n = 1; n <= 100; n++) {
        const char *a = pa.place(long_a.substr(0, n)), *b = pb.place(long_b.substr(0, n));
        EXPECT_EQ(tul__str_cmp_nc(a, b), n > 70 ? 1 : 0) << n;
    }
}

// The same for texts that end where their heap blocks end, at every pair of
// offsets within 32-byte blocks: under memcheck or the address sanitizer any read
// past a block shows, natively the order is checked.
TEST(StrCmp, WithoutCaseReadsOnlyTheHeapBlocks)
{
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    tul__str_set_eng();
    const std::string upper = "DESIGN/CENTRE/LAYER_12_TOP.GERBER-AND-A-LONGER-TAIL-OF-LETTERS-70";
    std::string lower = upper;
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    // A text at offset `at` of a block of exactly at + size + 1 bytes.
    auto placed = [](const std::string &text, size_t at) {
        char *block = (char *)malloc(at + text.size() + 1);
        memcpy(block + at, text.c_str(), text.size() + 1);
        return block;
    };
    for (size_t la : {1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65}) {
        for (size_t lb : {la, la + 1, la - 1, la + 17}) {
            if (lb == 0 || lb > upper.size())
                continue;
            std::string ta = upper.substr(0, la), tb = lower.substr(0, lb);
            if (la == lb && la > 20)
                tb[la / 2] = '\xe9';  // a high byte in the middle
            int want = reference_cmp_nc(ta.c_str(), tb.c_str());
            for (size_t oa = 0; oa < 32; oa++) {
                char *ba = placed(ta, oa);
                for (size_t ob = 0; ob < 32; ob++) {
                    char *bb = placed(tb, ob);
                    int got = sgn(tul__str_cmp_nc(ba + oa, bb + ob));
                    free(bb);
                    ASSERT_EQ(got, want) << la << " at " << oa << " against " << lb << " at " << ob;
                }
                free(ba);
            }
        }
    }
}
