// Wildcard matching: star patterns, pattern lists, patterns of any kind with the
// cached regular expression, and the wildcard test, in English and multibyte mode.
#include "tul_str.h"
#include "tul_i18n_int.h"
#include "tul_mem.h"
#include "tul_nls_int.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tul_test::LogFile;
using tul_test::reports;

namespace {

int64_t blocks_in_use()
{
    tul_mem_info info;
    memset(&info, 0, sizeof info);
    tul__mem_get_info(&info);
    return info.alloc_num;
}

} // namespace

TEST(StrWild, StarPatterns)
{
    struct Case {
        const char *text, *pattern;
        bool match;
    } cases[] = {
        {"Board.TXT", "*.txt", true},
        {"board.txt", "BOARD*", true},
        {"board", "oard*", false},   // the first piece must start the text
        {"abcbc", "a*bc", true},
        {"abcd", "a*bc", false},     // the last piece must end it
        {"abcabc", "a*c", true},     // looked for up to its last occurrence
        {"aaa", "*aa", true},        // occurrences may overlap
        {"abab", "*ab*ab", true},
        {"aba", "*ab*ab", false},
        {"ab", " a*b ", true},       // pattern blanks are trimmed
        {" ab ", "ab", true},        // without stars both sides are trimmed
        {"ab ", "a*b", false},       // with stars the text is not
        {"axxb", "a**b", true},      // a run of stars is one star
        {"", "*", true},
        {"", "***", true},
        {"anything", "**", true},
        {"", "", true},
        {"x", "", false},
        {"report-2024.pdf", "*2024*", true},
        {"report-2024.pdf", "*2025*", false},
    };
    LogFile log;
    for (const Case &c : cases)
        EXPECT_EQ(tul__str_cmp_w(c.text, c.pattern), c.match ? 1 : 0) << "'" << c.text << "' '" << c.pattern << "'";
    EXPECT_EQ(reports(log), "");
}

TEST(StrWild, LengthLimits)
{
    LogFile log;
    std::string text8191(8191, 'a'), text8192(8192, 'a');
    EXPECT_EQ(tul__str_cmp_w(text8191.c_str(), "a*"), 1);
    EXPECT_EQ(reports(log), "");
    EXPECT_EQ(tul__str_cmp_w(text8192.c_str(), "a*"), 0);
    EXPECT_EQ(tul__str_cmp_w("a", text8192.c_str()), 0);
    std::string list199 = "x;" + std::string(197, '*'), list200 = list199 + "*";
    std::string text199(199, 'b'), text200(200, 'b');
    EXPECT_EQ(tul__str_cmp_wl(text199.c_str(), list199.c_str()), 1);
    EXPECT_EQ(tul__str_cmp_wl("b", list200.c_str()), 0);
    EXPECT_EQ(tul__str_cmp_wl(text200.c_str(), "*"), 0);
    EXPECT_EQ(tul__str_cmp_w(nullptr, "a"), 0);
    EXPECT_EQ(reports(log), "(text_len < sizeof(my_text)) at code/tul/tul_str N\n"
                            "(wild_len < sizeof(my_wild)) at code/tul/tul_str N\n"
                            "(list_len < sizeof(my_list)) at code/tul/tul_str N\n"
                            "(text_len < sizeof(my_text)) at code/tul/tul_str N\n"
                            "(((ullong)(text) > 1000) && ((ullong)(wild) > 1000)) at code/tul/tul_str N\n");
}

TEST(StrWild, PatternLists)
{
    struct Case {
        const char *text, *list;
        bool match;
    } cases[] = {
        {"x.pdf", "*.txt;*.pdf", true},
        {"x.doc", "*.txt;*.pdf", false},
        {"X.TXT", "*.txt;*.pdf", true},
        {"anything", "", true},      // no item: everything matches
        {"anything", ";;", true},
        {"", ";;", true},
        {"b", ";;b", true},          // leading separators are skipped
        {"b", "a;;b", true},
        {"", "a;;b", true},          // the empty item matches an empty text
        {"  ", "a;;b", true},        // ... and a blank one
        {"c", "a;;b", false},
        {"", "a;", false},           // a trailing separator opens no item
    };
    for (const Case &c : cases)
        EXPECT_EQ(tul__str_cmp_wl(c.text, c.list), c.match ? 1 : 0) << "'" << c.text << "' '" << c.list << "'";
}

// The caller's own strtok walk goes on undisturbed.
TEST(StrWild, CallersTokenizerKeepsItsPlace)
{
    char words[] = "one,two,three";
    ASSERT_STREQ(strtok(words, ","), "one");
    EXPECT_EQ(tul__str_cmp_w("a.b", "*.b*"), 1);
    EXPECT_EQ(tul__str_cmp_wl("a.b", "x;*.b"), 1);
    EXPECT_STREQ(strtok(nullptr, ","), "two");
}

TEST(StrWild, PatternsOfAnyKind)
{
    struct Case {
        const char *text, *pattern;
        bool match;
    } cases[] = {
        {"abc", "~^a.c$", true},
        {"ABC", "~^a.c$", false}, // no case folding for regular expressions
        {"ABC", "abc", true},
        {"ABC", "a*", true},
        {" abc", "abc", false},   // a plain text is compared whole
        {"anything", nullptr, true},
        {"anything", "", true},
        {"anything", "*", true},
        {"x12", "~[0-9]+$", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tul__str_cmp_reg(c.text, c.pattern), c.match ? 1 : 0)
            << "'" << c.text << "' '" << (c.pattern ? c.pattern : "(null)") << "'";
}

// A pattern that does not compile gives false on every call, compiled (and
// reported) once while it stays in the cache.
TEST(StrWild, FailedRegularExpressionStaysCached)
{
    LogFile log;
    EXPECT_EQ(tul__str_cmp_reg("a", "~a**"), 0);
    EXPECT_EQ(tul__str_cmp_reg("a", "~a**"), 0);
    EXPECT_EQ(reports(log), "tul_regexp: nested *?+\n");
    EXPECT_EQ(tul__str_cmp_reg("a", "~a"), 1);
}

// A pattern too long for the cache leaves it empty: a later pattern never runs
// another pattern's program, and the long pattern's program is not kept twice.
TEST(StrWild, LongPatternNeverLeavesAStaleCache)
{
    std::string long_pattern = "~^" + std::string(80, 'z') + "$";
    std::string long_text(80, 'z');
    EXPECT_EQ(tul__str_cmp_reg("a", "~^a$"), 1);
    EXPECT_EQ(tul__str_cmp_reg(long_text.c_str(), long_pattern.c_str()), 1);
    EXPECT_EQ(tul__str_cmp_reg("a", "~^a$"), 1);
    EXPECT_EQ(tul__str_cmp_reg("a", long_pattern.c_str()), 0);
    EXPECT_EQ(tul__str_cmp_reg("a", "~^a$"), 1);
    int64_t before = blocks_in_use();
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(tul__str_cmp_reg(long_text.c_str(), long_pattern.c_str()), 1);
    EXPECT_LE(blocks_in_use(), before + 1);
}

TEST(StrWild, IsWild)
{
    EXPECT_EQ(tul__str_is_wild("abc"), 0);
    EXPECT_EQ(tul__str_is_wild("a~bc"), 0);
    EXPECT_EQ(tul__str_is_wild("~abc"), 1);
    EXPECT_EQ(tul__str_is_wild("a*"), 1);
    EXPECT_EQ(tul__str_is_wild(""), 1);
    EXPECT_EQ(tul__str_is_wild(nullptr), 1);
}

// Lowering follows the locale, also after it changed: Turkish lowers 'I' to a
// dotless i (0xFD), which is no 'i'.
TEST(StrWild, LoweringFollowsTheLocale)
{
    EXPECT_EQ(tul__str_cmp_w("FILE.TXT", "file*"), 1);
    if (!tul_test::use_locale("tr_TR.ISO-8859-9"))
        GTEST_SKIP() << "locale tr_TR.ISO-8859-9 not available under " << tul_test::locale_dir();
    EXPECT_EQ(tul__str_cmp_w("FILE.TXT", "file*"), 0);
    EXPECT_EQ(tul__str_cmp_w("FILE.TXT", "f\xfdle*"), 1);
    EXPECT_EQ(tul__str_cmp_w("x.TXT", "*.txt"), 1);
}

// In a multibyte language a trail byte is no character: it is neither lowered nor
// found by a piece.
TEST(StrWild, MultibyteComparesWholeCharacters)
{
    EXPECT_EQ(tul__str_cmp_w(SJ_KATA_A, "*a"), 1); // English: 0x41 is 'A'
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul_nls_set_lang_enc(1, 2);   // Japanese in Shift_JIS, as the catalogues' start-up would set it
    tul__str_set_lang(0);
    tul__i18n_set_english(0);
    EXPECT_EQ(tul__str_cmp_w(SJ_KATA_A, "*a"), 0);
    EXPECT_EQ(tul__str_cmp_w(SJ_A "X" SJ_I ".TXT", SJ_A "*.txt"), 1);
    EXPECT_EQ(tul__str_cmp_w(SJ_A SJ_A SJ_A, "*" SJ_A SJ_A), 1);
    EXPECT_EQ(tul__str_cmp_w(SJ_HYO "x", "*\\x"), 0); // HYO's second byte is no back slash
    EXPECT_EQ(tul__str_cmp_wl(SJ_U ".pdf", "*.txt;" SJ_U "*"), 1);
    EXPECT_EQ(tul__str_cmp_reg(SJ_A "b", "~^.b$"), 1);
}

// ---- Out of memory ---------------------------------------------------------------------

#include "tul_fault.h"

// A tilde pattern compiles into the cache; when memory ran out it is tried again
// at the next call instead of staying refused.
TUL_OOM_OPS(str_wild,
    {"cmp_reg_tilde", nullptr,
     [](tul_test::Fx &) { return tul__str_cmp_reg("abc", "~^a(b|x)c$") == 1 ? 0 : 1; }, nullptr},
    {"cmp_reg_long_tilde", nullptr,
     [](tul_test::Fx &) {
         std::string p = "~^" + std::string(70, 'q') + "(b|x)$";
         std::string t = std::string(70, 'q') + "b";
         return tul__str_cmp_reg(t.c_str(), p.c_str()) == 1 ? 0 : 1;
     },
     nullptr},
);
