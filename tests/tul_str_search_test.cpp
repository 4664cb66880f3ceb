// Searching, the tokenizer wrapper and the character classes of the string module.
#include "tul_str.h"
#include "tul_str_int.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::reports;

namespace {

// The expected reports show the guards testing for an address above 1000, so 1000 is the largest
// value they refuse. It is not null, so it shows that the guard does more than a null check.
const char *bad = (const char *)1000;

} // namespace

TEST(StrSearch, FindFirstAndLast)
{
    const char *ab = "ab", *empty = "";
    // An empty text gives null here even for an empty search text, where strstr would give the
    // text itself. The reverse search differs: it answers an empty text with its address.
    EXPECT_EQ(tul__str_str(empty, empty), nullptr);
    EXPECT_EQ(tul__str_str(empty, "a"), nullptr);
    EXPECT_EQ(tul__str_str(ab, ""), ab);
    const char *s = "xabyab";
    // "ab" stands at offsets 1 and 4 of "xabyab". The forward search must give s + 1 and the
    // reverse one s + 4, and comparing addresses instead of texts tells the two apart.
    EXPECT_EQ(tul__str_str(s, "ab"), s + 1);
    EXPECT_EQ(tul__str_str(s, "abc"), nullptr);
    EXPECT_EQ(tul__str_rstr(s, "ab"), s + 4);
    EXPECT_EQ(tul__str_rstr(s, "x"), s);
    EXPECT_EQ(tul__str_rstr(s, "q"), nullptr);
    // Searched from the back, an empty search text matches at the terminating NUL, here ab + 2. In
    // an empty text that place is also the start.
    EXPECT_EQ(tul__str_rstr(ab, ""), ab + 2);
    EXPECT_EQ(tul__str_rstr(empty, ""), empty);
}

TEST(StrSearch, WithoutCase)
{
    const char *hello = "hello";
    // The strstr_nc form takes the search text first and the text second, the reverse of str_nc
    // below. Swapped arguments still compile, since both are plain texts.
    EXPECT_EQ(tul__str_strstr_nc("LO", hello), hello + 3);
    EXPECT_EQ(tul__str_strstr_nc("", hello), hello);
    EXPECT_EQ(tul__str_strstr_nc("x", hello), nullptr);
    EXPECT_EQ(tul__str_strstr_nc("", ""), nullptr);
    const char *s = "Hello World";
    EXPECT_EQ(tul__str_str_nc(s, "WORLD"), s + 6);
    EXPECT_EQ(tul__str_str_nc(s, "worlds"), nullptr);
    EXPECT_EQ(tul__str_str_nc(s, ""), s);
    EXPECT_EQ(tul__str_str_nc("", ""), nullptr);
}

// In a multibyte language a match never begins or ends inside a character.
TEST(StrSearch, WithoutCaseMultibyte)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    const char *s = SJ_KATA_A "a";
    EXPECT_EQ(tul__str_str_nc(s, "aa"), s + 1); // English: the second byte 'A' matches
    EXPECT_EQ(tul__str_strstr_nc("AA", s), s + 1);
    // Setting the locale alone did not change the mode: the calls above still matched single
    // bytes. From here the two-byte character is one step, so "A" is first found at offset 2.
    tul__str_set_lang(0);
    EXPECT_EQ(tul__str_str_nc(s, "aa"), nullptr);
    EXPECT_EQ(tul__str_str_nc(s, "A"), s + 2);
    EXPECT_EQ(tul__str_str_nc(s, SJ_KATA_A "A"), s);
}

TEST(StrSearch, CharacterWithinAByteCount)
{
    const char *s = "abcabc";
    EXPECT_EQ(tul__str_nchr(s, 6, 'c'), s + 2);
    // The count limits the bytes looked at: with 2 only 'a' and 'b' are seen, and the 'c' at
    // offset 2 is out of reach.
    EXPECT_EQ(tul__str_nchr(s, 2, 'c'), nullptr);
    EXPECT_EQ(tul__str_nchr(s, 0, 'a'), nullptr);
    EXPECT_EQ(tul__str_nchr(s, 100, 'q'), nullptr); // stops at the NUL
    // The NUL can itself be searched for, as with strchr, as long as the count reaches it.
    EXPECT_EQ(tul__str_nchr(s, 100, '\0'), s + 6);
}

TEST(StrSearch, CharacterWithinAByteCountMultibyte)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    const char *s = SJ_HYO "\\";
    // The second byte of SJ_HYO has the value of a back slash, so a search by bytes stops at
    // offset 1, inside the character.
    EXPECT_EQ(tul__str_nchr(s, 3, '\\'), s + 1);
    tul__str_set_lang(0);
    EXPECT_EQ(tul__str_nchr(s, 3, '\\'), s + 2);
    // Two bytes cover just the one character, so the real back slash at offset 2 lies beyond the
    // count.
    EXPECT_EQ(tul__str_nchr(s, 2, '\\'), nullptr);
    // A byte equal to the lead byte does match, and the answer is the start of the character.
    EXPECT_EQ(tul__str_nchr(s, 3, '\x95'), s);
}

TEST(StrSearch, GuardsReportAndGiveNull)
{
    LogFile log;
    Capture cap;
    EXPECT_EQ(tul__str_str(bad, "a"), nullptr);
    EXPECT_EQ(tul__str_str_nc("a", nullptr), nullptr);
    EXPECT_EQ(tul__str_rstr(nullptr, "a"), nullptr);
    EXPECT_EQ(tul__str_nchr(nullptr, 3, 'a'), nullptr);
    // A negative count fails the same condition as a null text, so both calls leave the same
    // report.
    EXPECT_EQ(tul__str_nchr("abc", -1, 'a'), nullptr);
    // A writable array, because a tokenizer puts NULs into its text. Finding it unchanged
    // afterwards shows that the bad delimiter was refused before anything was written.
    char text[] = "a b";
    EXPECT_EQ(tul__str_strtok(text, bad), nullptr);
    cap.stop();
    EXPECT_STREQ(text, "a b");
    const std::string ss = "(((ullong)(s1) > 1000) && ((ullong)(s2) > 1000)) at code/tul/tul_str N\n";
    const std::string nchr = "(((ullong)(s) > 1000) && len >= 0) at code/tul/tul_str N\n";
    // The whole log is compared, so number and order count: three reports from the two-text
    // searches, two from the character search and one from the tokenizer.
    EXPECT_EQ(reports(log), ss + ss + ss + nchr + nchr + "(((ullong)(delim) > 1000)) at code/tul/tul_str N\n");
}

TEST(StrTokens, StandardTokenizerInEnglishMode)
{
    // As with strtok, a run of delimiters counts as one, so no empty token comes between "a" and
    // "b". tul__str_tok treats the same text differently and does give an empty token.
    char text[] = "a,,b";
    EXPECT_STREQ(tul__str_strtok(text, ","), "a");
    EXPECT_STREQ(tul__str_strtok(nullptr, ","), "b");
    EXPECT_EQ(tul__str_strtok(nullptr, ","), nullptr);
}

TEST(StrTokens, MultibyteTokenizerSkipsSecondBytes)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    // Two back slash bytes follow each other here: the second half of the character and a real
    // one. Only the real one may cut the text, which leaves the character whole.
    char text[] = SJ_HYO "\\x";
    EXPECT_STREQ(tul__str_strtok(text, "\\"), SJ_HYO);
    EXPECT_STREQ(tul__str_strtok(nullptr, "\\"), "x");
    EXPECT_EQ(tul__str_strtok(nullptr, "\\"), nullptr);
    EXPECT_EQ(tul__str_strtok(nullptr, "\\"), nullptr);
}

// The library's own tokenizing never moves the position of the caller's strtok.
TEST(StrTokens, ReentrantFormLeavesTheCallersPosition)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    for (tul_byte english : {(tul_byte)1, (tul_byte)0}) {
        tul__str_set_lang(english);
        // Both texts are made anew in each round because tokenizing writes into them.
        char mine[] = "1 2 3", lib[] = "x;y";
        // The walk through lib keeps its place in this structure, so the calls that pass null for
        // the text must be given the same one again.
        tul_i18n_tok state = {nullptr, nullptr};
        EXPECT_STREQ(tul__str_strtok(mine, " "), "1");
        EXPECT_STREQ(tul__str_strtok_r(lib, ";", &state), "x");
        EXPECT_STREQ(tul__str_strtok(nullptr, " "), "2");
        EXPECT_STREQ(tul__str_strtok_r(nullptr, ";", &state), "y");
        EXPECT_EQ(tul__str_strtok_r(nullptr, ";", &state), nullptr);
        EXPECT_STREQ(tul__str_strtok(nullptr, " "), "3");
    }
}

TEST(StrClasses, EnglishModeUsesTheStandardTests)
{
    EXPECT_TRUE(tul__str_isalpha("a"));
    EXPECT_FALSE(tul__str_isalpha("1"));
    EXPECT_TRUE(tul__str_isalnum("1"));
    EXPECT_TRUE(tul__str_iscntrl("\x01"));
    EXPECT_TRUE(tul__str_isprint(" "));
    EXPECT_FALSE(tul__str_isgraph(" "));
    EXPECT_TRUE(tul__str_isupper("Q"));
    EXPECT_TRUE(tul__str_islower("q"));
    EXPECT_FALSE(tul__str_isalpha("\x82\xa0")); // the byte alone, in the default locale
    EXPECT_TRUE(tul__str_isdigit('7'));
    // '7' + 256 is 311, whose low byte is 55, the code of '7'. Multibyte mode does not reduce the
    // value this way and refuses '5' + 256.
    EXPECT_TRUE(tul__str_isdigit('7' + 256)); // the low byte counts
    EXPECT_FALSE(tul__str_isdigit('a'));
    EXPECT_FALSE(tul__str_iskanjispace("\x81\x40"));
    // -1 means "no digit", because 0 is a valid answer for a full-width zero.
    EXPECT_EQ(tul__str_iskanjidigit("\x82\x51"), -1);
}

TEST(StrClasses, MultibyteModeUsesTheCounterparts)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    EXPECT_TRUE(tul__str_isalpha(SJ_A));
    EXPECT_TRUE(tul__str_isalnum(SJ_A));
    // These are the full-width forms of A and a; neither counts as upper or lower case.
    EXPECT_FALSE(tul__str_isupper("\x82\x60"));
    EXPECT_FALSE(tul__str_islower("\x82\x81"));
    EXPECT_FALSE(tul__str_iscntrl(SJ_A));
    EXPECT_TRUE(tul__str_isprint(SJ_A));
    EXPECT_TRUE(tul__str_isgraph(SJ_A));
    EXPECT_TRUE(tul__str_isdigit('5'));
    EXPECT_FALSE(tul__str_isdigit('5' + 256));
}

// Full-width space and digit 2 in each encoding, tried under every encoding.
TEST(StrClasses, FullWidthSpaceAndDigitPerEncoding)
{
    const char *euc_space = "\xa1\xa1", *sjis_space = "\x81\x40", *big5_space = "\xa1\x40";
    const char *euc_two = "\xa3\xb2", *sjis_two = "\x82\x51", *big5_two = "\xa2\xb1";
    struct Case {
        const char *locale;
        const char *space, *two; // this encoding's forms (null: none)
    } cases[] = {
        {"ja_JP.eucJP", euc_space, euc_two},   {"ja_JP.SJIS", sjis_space, sjis_two},
        {"ko_KR.eucKR", euc_space, euc_two},   {"zh_CN.GB2312", euc_space, euc_two},
        {"zh_TW.BIG5", big5_space, big5_two},  {"zh_TW.eucTW", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        TUL_USE_LOCALE(c.locale);
        // Needed in every round, since the end of the previous one switched back to English.
        tul__str_set_lang(0);
        // The table holds these same pointers, so comparing addresses is enough to tell whether
        // the form belongs to the current encoding. The row with null accepts none of them.
        for (const char *sp : {euc_space, sjis_space, big5_space})
            EXPECT_EQ((bool)tul__str_iskanjispace(sp), sp == c.space) << c.locale;
        for (const char *two : {euc_two, sjis_two, big5_two})
            EXPECT_EQ(tul__str_iskanjidigit(two), two == c.two ? 2 : -1) << c.locale;
        EXPECT_FALSE(tul__str_iskanjispace(""));
        EXPECT_EQ(tul__str_iskanjidigit(""), -1);
        tul__str_set_eng();
        // In English mode even the encoding's own form is refused. The row without forms borrows
        // the EUC bytes, so no null is passed.
        EXPECT_FALSE(tul__str_iskanjispace(c.space ? c.space : euc_space));
        EXPECT_EQ(tul__str_iskanjidigit(c.two ? c.two : euc_two), -1);
    }
}

TEST(StrClasses, FullWidthDigitRanges)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    // The digits run from 0x824F to 0x8258, and 0x58 - 0x4F = 9. The codes on either side of the
    // range must give -1.
    EXPECT_EQ(tul__str_iskanjidigit("\x82\x4f"), 0);
    EXPECT_EQ(tul__str_iskanjidigit("\x82\x58"), 9);
    EXPECT_EQ(tul__str_iskanjidigit("\x82\x59"), -1);
    EXPECT_EQ(tul__str_iskanjidigit("\x82\x4e"), -1);
    TUL_USE_LOCALE("zh_TW.BIG5");
    // In Big5 the range is 0xA2AF to 0xA2B8, again ten codes.
    EXPECT_EQ(tul__str_iskanjidigit("\xa2\xaf"), 0);
    EXPECT_EQ(tul__str_iskanjidigit("\xa2\xb8"), 9);
    EXPECT_EQ(tul__str_iskanjidigit("\xa2\xb9"), -1);
}
