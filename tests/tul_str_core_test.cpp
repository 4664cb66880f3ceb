// Core string operations: language mode, bounded copies, the growing
// concatenation, duplication, trimming, line ends and case.
#include "tul_mem.h"
#include "tul_str.h"
#include "tul_str_int.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"
#include "plat_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::reports;

// Checks the string library's basic operations against fixed texts: the language flag, bounded and
// growing copies, duplication, trimming, line ends and case. The flag is process-wide state that
// switches the wrappers between byte steps and character steps, so the tests on Shift_JIS
// characters set a locale first and then clear the flag. The copy tests prefill buffers to show
// stray writes, and the growth tests follow the text pointer and its size together through a chain
// of calls. Heap failures are armed just before the call under test and switched off right after
// it.
TEST(StrMode, SetLangAndSetEngReturnThePreviousFlag)
{
    // Each call returns the flag as it stood before and stores the new one, so the expected values
    // form a chain: 1 then 0, 0 then 1, 1 then 1.
    EXPECT_EQ(tul__str_set_lang(0), 1); // English on a fresh library
    EXPECT_EQ(tul_str_state.english, 0);
    EXPECT_EQ(tul__str_set_eng(), 0);
    EXPECT_EQ(tul__str_set_eng(), 1);
    // The effect of this call shows only in the next line, where the previous flag has to come
    // back as 0.
    tul__str_set_english(0);
    EXPECT_EQ(tul__str_set_lang(1), 0);
}

// Language mode switches every wrapper between the byte-wise function and the
// character-walking one.
TEST(StrMode, WrappersFollowTheMode)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    // One two-byte character, 95 5C, whose second byte equals an ASCII backslash, then 'a'. The
    // literal is split because 'a' is a hex digit and would otherwise be read into the escape.
    const char *s = "\x95\x5c" "a";
    EXPECT_EQ(tul__str_strchr(s, '\\'), s + 1);
    tul__str_set_lang(0);
    EXPECT_EQ(tul__str_strchr(s, '\\'), nullptr);
    EXPECT_EQ(tul__str_strrchr(s, '\\'), nullptr);
    EXPECT_EQ(tul__str_strpbrk(s, "\\"), nullptr);
    // No whole character is a backslash, so the span runs over all 3 bytes; English mode stops at
    // byte 1 below.
    EXPECT_EQ(tul__str_strcspn(s, "\\"), 3);
    EXPECT_EQ(tul__str_strspn(s, "\x95"), 0);
    EXPECT_EQ(tul__str_strstr(s, "\\a"), nullptr);
    EXPECT_EQ(tul__str_strstr_not_multibyte(s, "\\a"), s + 1);
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // After 'a' one byte of the limit is left and SJ_A needs two, so a NUL takes its place. Byte 2
    // keeps its X because the limit covers only bytes 0 and 1.
    tul__str_strncpy(buf, "a" SJ_A, 2);
    EXPECT_EQ(std::string(buf, 3), std::string("a\0X", 3));
    std::strcpy(buf, "z");
    // A limit of 1 cannot hold the two-byte SJ_A, and 'b' behind it must not slip in instead.
    tul__str_strncat(buf, SJ_A "b", 1);
    EXPECT_STREQ(buf, "z");
    EXPECT_EQ(tul__str_strncmp("a" SJ_A, "ab", 2), -1);
    EXPECT_TRUE(tul__str_isalpha(SJ_A));
    tul__str_set_eng();
    EXPECT_EQ(tul__str_strchr(s, '\\'), s + 1);
    EXPECT_EQ(tul__str_strcspn(s, "\\"), 1);
    // Byte-wise, the high first byte of SJ_A ranks above 'b' as an unsigned value, so the sign is
    // the opposite of the multibyte answer.
    EXPECT_GT(tul__str_strncmp("a" SJ_A, "ab", 2), 0);
}

// The second byte settles most cases: 82 7F fails because 7F is a gap in the Shift_JIS second-byte
// range, E0 40 passes at that range's lowest value, and 8F 30 41 fails because 30 lies below it.
TEST(StrMode, IsMultibyteLooksAtTheFirstHighByteOnly)
{
    struct Case {
        const char *text;
        bool mb;
    } cases[] = {
        {nullptr, false},
        {"plain ascii ~", false},
        {"\x7f\xa1\xa1", false},             // 7F decides and starts nothing
        {"ab\xa4\xa2", true},                // EUC-JP pair
        {"\x8e\xb1", true},                  // EUC-JP half-width katakana
        {"\x8f\xa1\xa1", true},              // EUC-JP three bytes
        {"\x8f\xa1\x41", true},             // no EUC-JP triple, but a Shift_JIS pair
        {"\x8f\x30\x41", false},
        {"x\x82\xa0", true},                 // Shift_JIS
        {"\xe0\x40", true},
        {"\x82\x7f", false},
        {"\xb1\x41", false},                 // single-byte katakana, then ASCII
        {"\xa1\x41 \xa4\xa2", false},        // a later valid pair is not looked at
    };
    for (const Case &c : cases)
        EXPECT_EQ((bool)tul__str_is_multibyte(c.text), c.mb) << (c.text ? c.text : "(null)");
}

// The limit counts text bytes without the NUL, so a buffer needs n + 1 bytes: "abcdefg" with 5
// writes five letters and a NUL.
TEST(StrCopy, NcpyAlwaysEndsTheCopy)
{
    struct Case {
        const char *src;
        int n;
        const char *want;
    } cases[] = {{"abcdefg", 5, "abcde"}, {"abc", 5, "abc"}, {"abc", 0, ""}, {"", 3, ""}};
    for (const Case &c : cases) {
        char buf[16];
        std::memset(buf, 'X', sizeof buf);
        tul__str_ncpy(buf, c.src, c.n);
        EXPECT_STREQ(buf, c.want);
        // For "abc" with a limit of 5 the NUL is at index 3 and index 4 must still hold X; strncpy
        // would have padded it.
        EXPECT_EQ(buf[std::strlen(c.want) + 1], 'X'); // nothing written after the NUL
    }
}

TEST(StrCopy, NcpyNeverSplitsACharacter)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    char buf[16];
    // Four letters leave one byte of the limit, too little for SJ_A, so the copy stops at 4; the
    // limit of 6 below fits it exactly.
    tul__str_ncpy(buf, "abcd" SJ_A "e", 5);
    EXPECT_STREQ(buf, "abcd");
    tul__str_ncpy(buf, "abcd" SJ_A "e", 6);
    EXPECT_STREQ(buf, "abcd" SJ_A);
}

// The limit is the length of the whole result, not the number of bytes to add as with strncat:
// "abc" plus "de" just fits 5.
TEST(StrCopy, NcatAppendsWithinTheLimit)
{
    char buf[16] = "abc";
    LogFile log;
    Capture cap;
    tul__str_ncat(buf, "de", 5);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(reports(log), "");
    tul__str_ncat(buf, nullptr, 5);
    EXPECT_STREQ(buf, "abcde");

    // Too long: reported, and cut at the limit.
    char cut[16] = "abc";
    // Three bytes are in use and 3 remain of 6, so "def" goes in and "gh" is dropped.
    tul__str_ncat(cut, "defgh", 6);
    EXPECT_STREQ(cut, "abcdef");
    // A destination already past the limit gets nothing and is ended at the limit.
    char longer[16] = "abcdefghij";
    // Here n - len is 4 - 10 = -6, so the length check fails for any source, and the old text
    // itself is shortened.
    tul__str_ncat(longer, "xy", 4);
    EXPECT_STREQ(longer, "abcd");
    cap.stop();
    EXPECT_EQ(reports(log), "(((s2)?(int)strlen(s2):0) <= n-len) at code/tul/tul_str N\n"
                            "(((s2)?(int)strlen(s2):0) <= n-len) at code/tul/tul_str N\n");
}

TEST(StrCopy, NcatCutKeepsCharactersWhole)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    Capture cap;
    char buf[16] = "ab";
    // The limit leaves 2 bytes: 'c' takes one and SJ_A does not fit in the other, so the result
    // ends at 3, below the limit.
    tul__str_ncat(buf, "c" SJ_A, 4);
    EXPECT_STREQ(buf, "abc");
}

// Growth happens when the new length reaches the size, which keeps a byte for the NUL. The new
// size is the new length plus the larger of the source length and twice the old size: 3 + max(3,
// 0) = 6 for the first call. The return value is the new text length.
TEST(StrCat, GrowsByTheRule)
{
    char *text = nullptr;
    int size = 0;
    EXPECT_EQ(tul__str_cat(&text, "abc", &size), 3);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(tul__str_cat(&text, "de", &size), 5); // 5 < 6: no growth
    EXPECT_EQ(size, 6);
    EXPECT_EQ(tul__str_cat(&text, "xyz", &size), 8); // 8 + max(3, 12)
    EXPECT_EQ(size, 20);
    EXPECT_STREQ(text, "abcdexyz");
    EXPECT_EQ(tul__str_cat(&text, "", &size), 8);
    EXPECT_EQ(tul__str_cat(&text, nullptr, &size), 8);
    EXPECT_EQ(size, 20);
    std::string big(30, 'q'); // 38 >= 20: 38 + max(30, 40)
    EXPECT_EQ(tul__str_cat(&text, big.c_str(), &size), 38);
    EXPECT_EQ(size, 78);
    tul__mem_free(text, 1, "tests/tul_str_core_test", __LINE__);

    // Appending nothing to a null text allocates nothing, so there is no block to free here.
    char *empty = nullptr;
    int zero = 0;
    EXPECT_EQ(tul__str_cat(&empty, "", &zero), 0);
    EXPECT_EQ(empty, nullptr);
}

// The doubled old size counts for at most 1000000 in the growth rule. Without that cap the second
// call would reach 1999999 + 3999996 = 5999995 instead of 2999999.
TEST(StrCat, DoublingIsCappedAtAMillion)
{
    char *text = nullptr;
    int size = 0;
    std::string chunk(999999, 'a');
    EXPECT_EQ(tul__str_cat(&text, chunk.c_str(), &size), 999999);
    EXPECT_EQ(size, 1999998);
    std::string more(1000000, 'b'); // 1999999 >= 1999998: + max(1000000, min(3999996, 1000000))
    EXPECT_EQ(tul__str_cat(&text, more.c_str(), &size), 1999999);
    EXPECT_EQ(size, 2999999);
    tul__mem_free(text, 1, "tests/tul_str_core_test", __LINE__);
}

TEST(StrCat, AllocationFailureLeavesTextAndSize)
{
    char *text = nullptr;
    int size = 0;
    ASSERT_EQ(tul__str_cat(&text, "abc", &size), 3);
    char *before = text;
    LogFile log;
    Capture cap;
    plat_heap_fail_nth(1);
    // The joined length of 10 exceeds the size of 6, so this call has to allocate and meets the
    // armed failure.
    EXPECT_EQ(tul__str_cat(&text, "defghij", &size), TUL_STR_ALLOC_FAIL);
    plat_heap_fail_nth(0);
    cap.stop();
    // The old block must be neither moved nor released, as the caller still owns it and frees it
    // below.
    EXPECT_EQ(text, before);
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(text, "abc");
    EXPECT_NE(reports(log).find("(grown != ((void *)0)) at code/tul/tul_str N\n"), std::string::npos)
        << reports(log);
    tul__mem_free(text, 1, "tests/tul_str_core_test", __LINE__);
}

// A source of more than 2 GB (one 2 MB block of memory mapped over and over) would
// wrap a 32-bit size: the call answers 2 and touches nothing.
TEST(StrCat, SizesPastTheIntLimitAreRefused)
{
    // 1025 blocks of 2097152 bytes make 2149580800, which is above the int limit of 2147483647
    // before "abc" is even added.
    const size_t block = 2u << 20, count = 1025;
    int fd = memfd_create("tul_str_cat", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)block), 0);
    char *fill = (char *)mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(fill, MAP_FAILED);
    std::memset(fill, 'a', block);
    // The letters stay in the memory file after this unmapping; the descriptor keeps it alive for
    // the mappings below.
    munmap(fill, block);
    // Reserving the whole range first gives the MAP_FIXED calls addresses that belong to this
    // test, so they replace no other mapping.
    char *area = (char *)mmap(nullptr, block * count + 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    for (size_t i = 0; i < count; i++)
        ASSERT_NE(mmap(area + i * block, block, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    // The NUL needs a private page of its own: written into the shared block, it would appear in
    // every repetition and end the text within the first one.
    char *tail = (char *)mmap(area + count * block, 4096, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    ASSERT_NE(tail, MAP_FAILED);
    tail[0] = '\0'; // the source is count * 2 MB bytes long

    char *text = nullptr;
    int size = 0;
    ASSERT_EQ(tul__str_cat(&text, "abc", &size), 3);
    LogFile log;
    Capture cap;
    EXPECT_EQ(tul__str_cat(&text, area, &size), TUL_STR_ALLOC_FAIL);
    cap.stop();
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(size, 6);
    EXPECT_EQ(reports(log), "(new_size <= 2147483647) at code/tul/tul_str N\n");
    tul__mem_free(text, 1, "tests/tul_str_core_test", __LINE__);
    // One call removes the reservation with all the fixed mappings laid over it.
    munmap(area, block * count + 4096);
    close(fd);
}

TEST(StrDup, CopiesThroughTheTrackedAllocator)
{
    EXPECT_EQ(tul__str_dup_fn(nullptr, "tests/x", 1), nullptr);
    const char *src = "hello";
    tul_mem_info before, during, after;
    ASSERT_EQ(tul__mem_get_info(&before), 0);
    char *copy = tul__str_dup_fn(src, "tests/x", 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src);
    EXPECT_STREQ(copy, "hello");
    ASSERT_EQ(tul__mem_get_info(&during), 0);
    // The count follows live blocks: one more after the copy, and back to the old value once it is
    // freed.
    EXPECT_EQ(during.alloc_num, before.alloc_num + 1); // a tracked block
    tul__mem_free(copy, 1, "tests/x", 2);
    ASSERT_EQ(tul__mem_get_info(&after), 0);
    EXPECT_EQ(after.alloc_num, before.alloc_num);

    Capture cap;
    plat_heap_fail_nth(1);
    EXPECT_EQ(tul__str_dup_fn(src, "tests/x", 3), nullptr);
    plat_heap_fail_nth(0);
}

// Each function edits the text in place and returns its new length, so the table checks both
// against one expected string.
TEST(StrTrim, TrimmingFamily)
{
    struct Case {
        int (*fn)(char *);
        const char *in, *out;
    } cases[] = {
        {tul__str_trim, " \t a b \t", "a b"},
        {tul__str_trim, "\na\n", "\na\n"}, // only blanks and tabs
        {tul__str_trim, "   ", ""},
        {tul__str_trim_white, "\r\n\t a b\v\f ", "a b"},
        {tul__str_trim_white, "\xa0x\x85", "\xa0x\x85"}, // high bytes are never white
        {tul__str_strip_white, " a b\tc ", "abc"},
        {tul__str_strip_white, "\n", ""},
        {tul__str_trim_mid, "  a   b  ", "a b"},
        {tul__str_trim_mid, "a\t\tb", "a\t\tb"}, // blanks only
        {tul__str_trim_mid, "a b  c", "a b c"},
        {tul__str_trim_mid, "    ", ""},
    };
    for (const Case &c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_EQ(c.fn(buf), (int)std::strlen(c.out)) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    for (int (*fn)(char *) : {tul__str_trim, tul__str_trim_white, tul__str_strip_white, tul__str_trim_mid}) {
        // With a single byte, a backward scan starting at length - 1 would already lie before the
        // array.
        char empty[1] = "";
        EXPECT_EQ(fn(nullptr), 0);
        EXPECT_EQ(fn(empty), 0);
    }
}

TEST(StrTrim, WhiteSpaceByMode)
{
    EXPECT_TRUE(tul__str_contains_spaces("a\tb"));
    EXPECT_FALSE(tul__str_contains_spaces("ab"));
    EXPECT_FALSE(tul__str_contains_spaces(""));
    EXPECT_FALSE(tul__str_contains_spaces(nullptr));
    EXPECT_FALSE(tul__str_isspace((char)0x85));
    EXPECT_FALSE(tul__str_isspace(0));
    EXPECT_TRUE(tul__str_isspace('\v'));
    tul__str_set_lang(0);
    // The range covers a byte passed signed as well as unsigned: 0x85 may arrive as -123 or as
    // 133, and neither is white.
    for (int c = -128; c < 256; c++)
        EXPECT_EQ((bool)tul__str_isspace(c), c == ' ' || (c >= 9 && c <= 13)) << c;
}

// Both functions work in place and return their argument. The literals are split because 'a' and
// 'b' are hex digits and would join the escape before them.
TEST(StrTrim, NonBreakingSpaces)
{
    char a[] = "\xa0" "a\xa0\xa0" "b\xa0";
    EXPECT_EQ(tul__str_remove_nbsp(a), a);
    EXPECT_STREQ(a, "ab");
    char b[] = "\xa0" "a\xa0" "b";
    EXPECT_EQ(tul__str_replace_nbsp(b), b);
    EXPECT_STREQ(b, " a b");
    EXPECT_EQ(tul__str_remove_nbsp(nullptr), nullptr);
    EXPECT_EQ(tul__str_replace_nbsp(nullptr), nullptr);
}

TEST(StrTrim, LineEnds)
{
    struct Case {
        char *(*fn)(char *);
        const char *in, *out;
    } cases[] = {
        {tul__str_rmnl, "\r\n", ""},
        {tul__str_rmnl, "ab\r\r\n", "ab"},
        {tul__str_rmnl, "ab\r", "ab\r"}, // no line feed: nothing goes
        {tul__str_rmnl, "a\n\n", "a\n"},
        {tul__str_rmnl_nl_only, "ab\r\n", "ab\r"},
        {tul__str_rmnl_nl_only, "ab", "ab"},
    };
    for (const Case &c : cases) {
        char buf[16];
        std::strcpy(buf, c.in);
        EXPECT_EQ(c.fn(buf), buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(tul__str_rmnl(nullptr), nullptr);

    // Unlike the functions above, this one drops carriage returns with no line feed behind them,
    // keeps the feed, and returns the new length.
    struct CrCase {
        const char *in, *out;
    } cr[] = {{"x\r\r\n", "x\n"}, {"ab\r", "ab"}, {"ab\n", "ab\n"}, {"\r\r", ""}, {"", ""}};
    for (const CrCase &c : cr) {
        char buf[16];
        std::strcpy(buf, c.in);
        EXPECT_EQ(tul__str_rmcr(buf), (int)std::strlen(c.out));
        EXPECT_STREQ(buf, c.out);
    }
    EXPECT_EQ(tul__str_rmcr(nullptr), 0);
}

TEST(StrCase, EnglishModeChangesAsciiBytesOnly)
{
    char s[] = "aBc\xe9Z1";
    EXPECT_EQ(tul__str_upr(s), s);
    EXPECT_STREQ(s, "ABC\xe9Z1");
    EXPECT_STREQ(tul__str_lwr(s), "abc\xe9z1");
    char c = 'X';
    // The destination is a single char, so the call may store one byte and no NUL.
    tul__str_tolower(&c, "Q");
    EXPECT_EQ(c, 'q');
    tul__str_toupper(&c, "\xe9");
    EXPECT_EQ(c, '\xe9');
    EXPECT_EQ(tul__str_tolower2('A'), 'a');
    EXPECT_EQ(tul__str_toupper2('a'), 'A');
    EXPECT_EQ(tul__str_toupper2(-1), -1);
    char out[16];
    std::memset(out, 'X', sizeof out);
    tul__str_cpy_lc(out, "MiXeD");
    EXPECT_STREQ(out, "mixed");
    // A refused pointer comes back as it is, without a report.
    LogFile log;
    EXPECT_EQ(tul__str_upr((char *)1000), (char *)1000);
    EXPECT_EQ(tul__str_lwr(nullptr), nullptr);
    EXPECT_EQ(reports(log), "");
}

// In a multibyte language the second byte of a character is never case-converted
// (Shift_JIS katakana A is 83 41: its second byte is an ASCII 'A').
TEST(StrCase, MultibyteModeKeepsCharactersWhole)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    char english[] = "A" SJ_KATA_A;
    // English mode lowers 41 to 61 inside the katakana, which turns it into another character; the
    // same text must keep 83 41 once the flag is cleared.
    EXPECT_STREQ(tul__str_lwr(english), "a\x83\x61");
    tul__str_set_lang(0);
    char s[] = "A" SJ_KATA_A "B";
    EXPECT_STREQ(tul__str_lwr(s), "a" SJ_KATA_A "b");
    // The second byte 61 is an ASCII 'a', the trap for raising case as 41 is for lowering it.
    char u[] = "a\x83\x61" "b";
    EXPECT_STREQ(tul__str_upr(u), "A\x83\x61" "B");
    char out[16];
    tul__str_cpy_lc(out, "X" SJ_KATA_A "Y");
    EXPECT_STREQ(out, "x" SJ_KATA_A "y");
}
