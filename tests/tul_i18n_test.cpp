// Multibyte text primitives: both faces of every operation, in real locales.
#include "tul_i18n.h"
#include "tul_i18n_int.h"
#include "tul_log.h"
#include "tul_str.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::reports;

namespace {

// An exactly sized heap copy, so a read past its NUL is caught by the sanitizer.
struct HeapText {
    explicit HeapText(const char *s) : p(static_cast<char *>(std::malloc(std::strlen(s) + 1)))
    {
        std::memcpy(p, s, std::strlen(s) + 1);
    }
    ~HeapText() { std::free(p); }
    char *p;
};

// Comparison results are reduced to -1, 0 or 1, because strcoll and its relatives promise only the
// sign of what they return.
int sgn(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

} // namespace

// The first expectation holds only while nothing in this process has run the start-up decision and
// left the flag set. The later steps build on each other: the locale alone leaves the answer at
// English, and the same call gives 0 once a language has been set.
TEST(I18nInit, EnglishFlagFollowsTheLanguageDecision)
{
    // Zero until start-up runs.
    EXPECT_EQ(tul__i18n_english(), 0);
    EXPECT_EQ(tul__i18n_init(), 1); // the default locale: one byte per character
    EXPECT_EQ(tul__i18n_english(), 1);
    TUL_USE_LOCALE("ja_JP.SJIS");
    EXPECT_EQ(tul__i18n_init(), 1); // no language chosen: English even in Shift_JIS
    tul_nls_set_lang_enc(1, 2);
    EXPECT_EQ(tul__i18n_init(), 0);
    EXPECT_EQ(tul__i18n_english(), 0);
}

// With the flag clear but the default locale active, every operation works on bytes.
TEST(I18nDefaultLocale, EveryOperationIsBytewise)
{
    // This stops the test if the flag is set, since the checks below would then exercise the
    // English face and not the multibyte one in a one-byte locale.
    ASSERT_EQ(tul__i18n_english(), 0);
    // In Shift_JIS the bytes 82 A0 form one character, so a count of 5 and a length of 1 at s + 2
    // show that the locale, not the byte values, decides.
    const char *s = "a\xe9\x82\xa0z";
    EXPECT_EQ(tul__i18n_mbLen(s + 1), 1);
    EXPECT_EQ(tul__i18n_mbLen(s + 2), 1);
    EXPECT_EQ(tul__i18n_mbStrLenChars(s), 5);
    EXPECT_EQ(tul__i18n_mbNcharNext(s, 3), s + 3);
    EXPECT_EQ(tul__i18n_mbCharPrev(s, s + 4), s + 3);
    EXPECT_FALSE(tul__i18n_mbStringHasMbChars(s));
    // The filler shows where writing stops: three bytes are copied and the fourth is still X, so
    // no NUL was added.
    char out[8] = "XXXXXXX";
    tul__i18n_mbStrNcpyChars(out, s, 3);
    EXPECT_EQ(std::string(out, 4), std::string("a\xe9\x82X"));
    // E9 must rank above 41 here, which a comparison of signed bytes would reverse.
    EXPECT_EQ(sgn(tul__i18n_mbStrNcmpChars("ab\xe9", "ab\x41", 3)), 1);
    // The second byte of SJ_HYO is a back slash (95 5C). A byte-wise search therefore finds it at
    // offset 1, while the Shift_JIS search test expects no match in the same text.
    const char *h = SJ_HYO;
    EXPECT_EQ(tul__i18n_mbStrchr(h, '\\'), h + 1);
}

TEST(I18nWalk, CharacterLengthsInShiftJis)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    // The length used for walking is at least 1 in each of these cases, so a loop that adds it
    // moves on even at broken text. 82 followed by 20 is not a valid pair, and the lead byte then
    // counts as a character of its own.
    struct Case {
        const char *text;
        int len;
    } cases[] = {
        {SJ_A, 2}, {"a", 1}, {"", 1}, {"\x82", 1} /* lead byte before the NUL */, {"\x82\x20", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tul__i18n_mbLen(c.text), c.len) << c.text;
        EXPECT_EQ(tul__i18n_len(c.text), c.len) << c.text;
    }
    // The raw form keeps apart what the walking length folds into 1: 0 at the end of the text and
    // -1 for an invalid sequence.
    EXPECT_EQ(tul__i18n_len_raw(""), 0);
    EXPECT_EQ(tul__i18n_len_raw("\x82\x20"), -1);
    EXPECT_EQ(tul__i18n_len_raw(SJ_A), 2);
}

TEST(I18nWalk, NextPreviousAndCount)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    // The characters start at offsets 0, 2, 4 and 5, and the text is 7 bytes long. Three steps
    // from the start thus cover 2 + 2 + 1 = 5 bytes.
    const char *s = SJ_ASIA SJ_ASIA "a" SJ_A;
    EXPECT_EQ(tul__i18n_mbNcharNext(s, 2), s + 4);
    EXPECT_EQ(tul__i18n_mbNcharNext(s, 3), s + 5);
    EXPECT_EQ(tul__i18n_mbNcharNext(s, 0), s);
    EXPECT_EQ(tul__i18n_mbNcharNext(s, -2), s);
    EXPECT_EQ(tul__i18n_mbNext(s), s + 2);
    // The second byte 9F could start a character; only a walk from the start knows it doesn't.
    EXPECT_EQ(tul__i18n_mbCharPrev(s, s + 4), s + 2);
    EXPECT_EQ(tul__i18n_mbCharPrev(s, s + 2), s);
    EXPECT_EQ(tul__i18n_mbCharPrev(s, s + 5), s + 4);
    // At the start there is no previous character and the result is one before the text. It is a
    // value to compare with the start, not one to read through.
    EXPECT_EQ(tul__i18n_mbCharPrev(s, s), s - 1);
    EXPECT_EQ(tul__i18n_mbStrLenChars(s), 4);
    EXPECT_EQ(tul__i18n_mbStrLenChars(""), 0);
    EXPECT_EQ(tul__i18n_mbStrLenChars(nullptr), 0);
    EXPECT_TRUE(tul__i18n_mbStringHasMbChars("ab" SJ_A));
    // A lead byte cut off by the NUL is not a multibyte character, so a text with only such a byte
    // counts as having none.
    EXPECT_FALSE(tul__i18n_mbStringHasMbChars("ab\x82"));
    EXPECT_FALSE(tul__i18n_mbStringHasMbChars(""));
}

TEST(I18nCopy, CharacterCountedCopyAndAppend)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    char out[16];
    // The source ends within n characters: its NUL is copied too.
    std::memset(out, 'X', sizeof out);
    // Two characters take four bytes, the NUL goes into the fifth, and the sixth must still hold
    // the filler.
    tul__i18n_mbStrNcpyChars(out, SJ_A SJ_I, 2);
    EXPECT_EQ(std::string(out, 6), std::string(SJ_A SJ_I "\0X", 6));
    std::memset(out, 'X', sizeof out);
    tul__i18n_mbStrNcpyChars(out, SJ_A SJ_I SJ_U, 2);
    EXPECT_EQ(std::string(out, 5), std::string(SJ_A SJ_I "X")); // no NUL, as with strncpy
    char same[] = "abc";
    // With source and target the same, the text must come back unchanged, and a count smaller than
    // its length must not cut it.
    EXPECT_EQ(tul__i18n_mbStrNcpyChars(same, same, 2), same);
    EXPECT_STREQ(same, "abc");

    char cat[16] = "x";
    // The count limits the characters taken from the source, not the size of the result. Unlike
    // the counted copy, the append ends the text with a NUL even when the source goes on.
    tul__i18n_mbStrNcatChars(cat, SJ_A "b" SJ_U, 2);
    EXPECT_STREQ(cat, "x" SJ_A "b");
    tul__i18n_mbStrNcatChars(cat, "yz", 5);
    EXPECT_STREQ(cat, "x" SJ_A "byz");
}

TEST(I18nCompare, ByCharacters)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    // The count is in characters, so n = 2 covers four bytes of the first pair and stops before
    // the third characters, which differ. With n = 0 nothing is compared and the result is 0.
    struct Case {
        const char *a, *b;
        int n, sign;
    } cases[] = {
        {SJ_A SJ_I SJ_U, SJ_A SJ_I SJ_E, 2, 0},
        {SJ_A SJ_I SJ_U, SJ_A SJ_I SJ_E, 3, -1},
        {SJ_A, SJ_A SJ_I, 2, -1}, // the empty scratch of the ended text decides
        {SJ_A SJ_I, SJ_A, 2, 1},
        {SJ_A, SJ_A, 5, 0},       // both ended before n
        {"abc", "abd", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sgn(tul__i18n_mbStrNcmpChars(c.a, c.b, c.n)), c.sign) << c.n;
}

// Four-byte EUC-TW characters that differ only in their last byte are different.
TEST(I18nCompare, FourByteCharactersAreComparedWhole)
{
    TUL_USE_LOCALE("zh_TW.eucTW");
    const char *a = "\x8e\xa2\xa1\xa1", *b = "\x8e\xa2\xa1\xa2";
    // Without this check the comparisons below could pass in a locale that splits the four bytes
    // into smaller characters, and would say nothing about whole ones.
    ASSERT_EQ(tul__i18n_mbLen(a), 4);
    EXPECT_NE(tul__i18n_mbStrNcmpChars(a, b, 1), 0);
    EXPECT_NE(tul__i18n_mbStrncmp(a, b, 4), 0);
    EXPECT_NE(tul__i18n_mbStrncasecmp(a, b, 4), 0);
}

// Under this locale's collation HIRAGANA A and "q" both weigh nothing, so a two-byte
// and a one-byte character compare equal and the walks would move apart.
TEST(I18nCompare, WalkNeverPassesTheShorterTextsNul)
{
    TUL_USE_LOCALE("tul_sjis_ignore");
    // The rest depends on this tie. If the two characters weighed differently, the walks would end
    // at the first pair and never get out of step.
    ASSERT_EQ(strcoll(SJ_A, "q"), 0);
    // The block holds just "q" and its NUL. After the tied first pair the other text has moved 2
    // bytes and this one 1, so moving both by 2 would step past the NUL and out of the block.
    HeapText b("q");
    EXPECT_NE(tul__i18n_mbStrNcmpChars(SJ_A "z", b.p, 3), 0);
    EXPECT_NE(tul__i18n_mbStrncmp(SJ_A "z", b.p, 3), 0);
    EXPECT_NE(tul__i18n_mbStrncasecmp(SJ_A "z", b.p, 3), 0);
    // Both texts end right after the tied pair, so they are equal although the count of 3 is not
    // used up.
    EXPECT_EQ(tul__i18n_mbStrNcmpChars(SJ_A, b.p, 3), 0);
}

TEST(I18nCompare, WithinAByteBudget)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    // The budget is in bytes. With n = 2, "a" uses one byte and SJ_A would need two more, so it is
    // not collated: only the character lengths are compared, and the text with the longer one
    // ranks lower. With n = 3 the same character fits (1 + 2 = 3) and collation decides. A text
    // that ends early is settled by the bytes at that point, where a signed 82 is negative and so
    // below the NUL.
    struct Case {
        const char *a, *b;
        int n, sign;
    } cases[] = {
        {"a" SJ_A, "ab", 2, -1},       // a's character crosses the budget and is longer
        {"ab", "a" SJ_A, 2, 1},        // b's is longer
        {"a" SJ_A, "a" SJ_I, 2, 0},    // same lengths across the budget: not collated
        {"a" SJ_A, "a" SJ_I, 3, -1},
        {"abc", "abd", 2, 0},
        {"ab", "a", 5, 1},             // b ended: bytes compared as signed values
        {"a", "a" SJ_A, 5, 1},         // 0 is greater than the signed lead byte 82
        {"a", "a", 5, 0},
        {"a", "b", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sgn(tul__i18n_mbStrncmp(c.a, c.b, c.n)), c.sign) << c.a << " " << c.b << " " << c.n;
    }
    // The budget of 5 is three letters plus one two-byte character, so both texts are compared to
    // their ends.
    EXPECT_EQ(tul__i18n_mbStrncasecmp("ABc" SJ_A, "abC" SJ_A, 5), 0);
    // The second bytes are 41 and 61, the codes of "A" and "a". Folding case byte by byte would
    // make these two different characters equal.
    EXPECT_NE(tul__i18n_mbStrncasecmp("\x83\x41", "\x83\x61", 2), 0); // second bytes stay as they are
}

TEST(I18nCompare, WholeTextsCollateAndNullCountsAsEmpty)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    EXPECT_EQ(tul__i18n_mbStrcmp(nullptr, ""), 0);
    EXPECT_LT(tul__i18n_mbStrcmp(nullptr, "a"), 0);
    EXPECT_EQ(sgn(tul__i18n_mbStrcmp(SJ_A, SJ_I)), sgn(strcoll(SJ_A, SJ_I)));
    tul__i18n_set_english(1);
    // E9 is 233 as an unsigned byte and 61 is 97, so the result is positive; as signed values the
    // order would turn round. The English face is held to exactly 1 and -1 here, not only to the
    // sign.
    EXPECT_EQ(tul__i18n_mbStrcmp("\xe9", "a"), 1); // unsigned bytes
    EXPECT_EQ(tul__i18n_mbStrcmp("ab", "abc"), -1);
    EXPECT_EQ(tul__i18n_mbStrcmp("abc", "abc"), 0);
}

TEST(I18nCopy, ByteBudgetCopyAndAppendKeepCharactersWhole)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    char out[16];
    std::memset(out, 'X', sizeof out);
    // "a" leaves one byte of the budget and SJ_A needs two, so the copy stops before it and writes
    // a NUL in the byte left over. Unlike strncpy, it does not pad the rest.
    tul__i18n_mbStrncpy(out, "a" SJ_A "b", 2);
    EXPECT_EQ(std::string(out, 4), std::string("a\0XX", 4)); // rest of the buffer untouched
    std::memset(out, 'X', sizeof out);
    tul__i18n_mbStrncpy(out, "a" SJ_A "b", 3);
    EXPECT_EQ(std::string(out, 4), std::string("a" SJ_A "X")); // full budget, source goes on
    std::memset(out, 'X', sizeof out);
    // The text fills the budget of 3 exactly and the NUL goes into the fourth byte, one beyond the
    // budget. A target therefore needs room for n + 1 bytes.
    tul__i18n_mbStrncpy(out, "a" SJ_A, 3);
    EXPECT_EQ(std::string(out, 5), std::string("a" SJ_A "\0X", 5)); // source ended: NUL
    std::memset(out, 'X', sizeof out);
    tul__i18n_mbStrncpy(out, "a" SJ_A, 0);
    EXPECT_EQ(out[0], 'X');

    char cat[16] = "z";
    // A budget of one byte cannot hold the first character, so nothing is appended. "b" further on
    // is not taken in its place, although it would fit.
    tul__i18n_mbStrncat(cat, SJ_A "b", 1);
    EXPECT_STREQ(cat, "z");
    // SJ_A and "b" use 3 of the 4 bytes; SJ_I would bring the total to 5 and is left out whole.
    tul__i18n_mbStrncat(cat, SJ_A "b" SJ_I, 4);
    EXPECT_STREQ(cat, "z" SJ_A "b");
}

TEST(I18nSearch, BytesInsideCharactersNeverMatch)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    // The bytes are 95 5C, "a", 5C, 95 5C. A back slash code stands at offsets 1, 3 and 5, but
    // only the one at 3 is a character, so the searches from both ends must agree on it.
    const char *s = SJ_HYO "a\\" SJ_HYO;
    EXPECT_EQ(tul__i18n_mbStrchr(SJ_HYO, '\\'), nullptr);
    EXPECT_EQ(tul__i18n_mbStrchr(s, '\\'), s + 3);
    EXPECT_EQ(tul__i18n_mbStrrchr(s, '\\'), s + 3);
    EXPECT_EQ(tul__i18n_mbStrchr(s, 0), s + 6);
    EXPECT_EQ(tul__i18n_mbStrrchr(s, 0), s + 6);
    const char *empty = "";
    EXPECT_EQ(tul__i18n_mbStrchr(empty, 'a'), nullptr);
    EXPECT_EQ(tul__i18n_mbStrchr(empty, 0), empty);

    // A pattern that matches only across a character boundary is not found.
    const char *t = SJ_ASIA SJ_ASIA "x";
    // The text is 88 9F 88 9F "x", so these two bytes do occur at offset 1, but they belong to two
    // different characters.
    EXPECT_EQ(tul__i18n_mbStrstr(t, "\x9f\x88"), nullptr);
    EXPECT_EQ(tul__i18n_mbStrstr(t, SJ_ASIA "x"), t + 2);
    EXPECT_EQ(tul__i18n_mbStrstr(t, ""), t);
    // An empty text gives null even for an empty pattern, which differs from the standard strstr.
    // In a text that is not empty, the empty pattern matches at the start.
    EXPECT_EQ(tul__i18n_mbStrstr(empty, ""), nullptr);
    EXPECT_EQ(tul__i18n_mbStrstr(empty, "a"), nullptr);
}

TEST(I18nSearch, SpansCountWholeCharacters)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    const char *s = SJ_HYO "\\a";
    // Characters are matched whole but the result is in bytes: one two-byte character before the
    // back slash gives 2, not 1. The result can thus be added to the text pointer, as the strpbrk
    // check on s + 2 shows.
    EXPECT_EQ(tul__i18n_mbStrcspn(s, "\\"), 2);
    EXPECT_EQ(tul__i18n_mbStrpbrk(s, "\\"), s + 2);
    EXPECT_EQ(tul__i18n_mbStrpbrk(s, "z"), nullptr);
    EXPECT_EQ(tul__i18n_mbStrspn(s, SJ_HYO), 2);
    // The span takes SJ_HYO (2 bytes) and the back slash (1 byte), then stops at "a". The order of
    // characters in the set does not matter.
    EXPECT_EQ(tul__i18n_mbStrspn(s, "\\" SJ_HYO), 3);
    EXPECT_EQ(tul__i18n_mbStrspn(s, "\\"), 0);
    EXPECT_EQ(tul__i18n_mbStrspn(s, ""), 0);
    EXPECT_EQ(tul__i18n_mbStrcspn(s, ""), 4);
}

TEST(I18nTokenizer, SplitsAtRunsOfDelimiters)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    char text[] = "a,,b";
    EXPECT_STREQ(tul__i18n_mbStrtok(text, ","), "a");
    EXPECT_STREQ(tul__i18n_mbStrtok(nullptr, ","), "b");
    // Once the text is used up, further calls keep returning null, so asking again after the end
    // is allowed.
    EXPECT_EQ(tul__i18n_mbStrtok(nullptr, ","), nullptr);
    EXPECT_EQ(tul__i18n_mbStrtok(nullptr, ","), nullptr);

    // A back slash inside a character is no delimiter.
    char sj[] = SJ_HYO "\\x,,y\\";
    EXPECT_STREQ(tul__i18n_mbStrtok(sj, "\\,"), SJ_HYO);
    EXPECT_STREQ(tul__i18n_mbStrtok(nullptr, "\\,"), "x");
    // The back slash after "y" ends the token, and no empty token follows it.
    EXPECT_STREQ(tul__i18n_mbStrtok(nullptr, "\\,"), "y");
    EXPECT_EQ(tul__i18n_mbStrtok(nullptr, "\\,"), nullptr);
    char none[] = ",,";
    EXPECT_EQ(tul__i18n_mbStrtok(none, ","), nullptr);
}

// A two-byte delimiter is passed over whole: the next token starts after its
// second byte, not on it.
TEST(I18nTokenizer, TwoByteDelimitersArePassedWhole)
{
    // Stopping on the second byte would show up differently in each encoding. In Shift_JIS it is
    // 40, an "@" that would lead the next token. In EUC-JP it is A1, itself a lead byte, which
    // could pair with the first byte of a following letter and shift the walk.
    struct Case {
        const char *locale, *space, *kana; // the full-width space and a two-byte letter
    } cases[] = {
        {"ja_JP.SJIS", "\x81\x40", SJ_A},
        {"ja_JP.eucJP", "\xa1\xa1", "\xa4\xa2"},
    };
    for (const Case &c : cases) {
        TUL_USE_LOCALE(c.locale);
        const std::string sp = c.space, kana = c.kana;
        // The text mixes single delimiters, a doubled one, a run of one-byte and two-byte
        // delimiters, and one at the end. Each run must count as one boundary, which leaves four
        // tokens.
        std::string text = "ab" + sp + "cd" + sp + sp + kana + "," + sp + "ef" + sp;
        std::string delim = sp + ",";
        std::vector<std::string> got;
        for (char *t = tul__i18n_mbStrtok(text.data(), delim.c_str()); t != nullptr;
             t = tul__i18n_mbStrtok(nullptr, delim.c_str()))
            got.push_back(t);
        EXPECT_EQ(got, (std::vector<std::string>{"ab", "cd", kana, "ef"})) << c.locale;

        std::string again = kana + sp + "x";
        // The caller owns the position. It starts out null, is filled by the call that passes the
        // text, and must be the same object in the calls that pass null.
        tul_i18n_tok st = {nullptr, nullptr};
        EXPECT_EQ(tul__i18n_mbStrtok_r(again.data(), sp.c_str(), &st), kana) << c.locale;
        EXPECT_STREQ(tul__i18n_mbStrtok_r(nullptr, sp.c_str(), &st), "x") << c.locale;
        EXPECT_EQ(tul__i18n_mbStrtok_r(nullptr, sp.c_str(), &st), nullptr) << c.locale;
    }
}

// Two tokenizations with their own positions interleave, and neither moves the other's.
TEST(I18nTokenizer, ReentrantFormKeepsItsOwnPosition)
{
    // Both faces are checked in the same locale. The plain form keeps one position between calls,
    // so the reentrant calls placed between its own would break "b" and "c" if they touched it.
    for (int english = 0; english <= 1; english++) {
        TUL_USE_LOCALE("ja_JP.SJIS");
        tul__i18n_set_english((tul_byte)english);
        char one[] = "a b c", two[] = "x;y";
        tul_i18n_tok t2 = {nullptr, nullptr};
        EXPECT_STREQ(tul__i18n_mbStrtok(one, " "), "a");
        EXPECT_STREQ(tul__i18n_mbStrtok_r(two, ";", &t2), "x");
        EXPECT_STREQ(tul__i18n_mbStrtok(nullptr, " "), "b");
        EXPECT_STREQ(tul__i18n_mbStrtok_r(nullptr, ";", &t2), "y");
        EXPECT_STREQ(tul__i18n_mbStrtok(nullptr, " "), "c");
        EXPECT_EQ(tul__i18n_mbStrtok_r(nullptr, ";", &t2), nullptr);
    }
}

TEST(I18nClasses, MultibyteCharactersAreLettersButNotDigitsOrCase)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    const char *mb = "\x82\x60"; // full-width A
    EXPECT_TRUE(tul__i18n_mbIsalpha(mb));
    EXPECT_TRUE(tul__i18n_mbIsalnum(mb));
    EXPECT_FALSE(tul__i18n_mbIsdigit("\x82\x4f")); // full-width 0
    // The character looks like a capital letter, yet the case tests answer no for multibyte
    // characters, as the digit test does for a full-width 0.
    EXPECT_FALSE(tul__i18n_mbIsupper(mb));
    EXPECT_FALSE(tul__i18n_mbIslower("\x82\x81"));
    EXPECT_FALSE(tul__i18n_mbIscntrl(mb));
    EXPECT_TRUE(tul__i18n_mbIsprint(mb));
    EXPECT_TRUE(tul__i18n_mbIsgraph(mb));
    // A lone lead byte: the raw length is -1, so the byte's own test answers.
    EXPECT_FALSE(tul__i18n_mbIsprint("\x82"));
    EXPECT_FALSE(tul__i18n_mbIsgraph("\x82"));
}

TEST(I18nClasses, SingleBytesUseTheStandardTests)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    struct Case {
        const char *c;
        bool alpha, digit, upper, lower, cntrl, print, graph;
    } cases[] = {
        {"A", true, false, true, false, false, true, true},
        {"z", true, false, false, true, false, true, true},
        {"7", false, true, false, false, false, true, true},
        {" ", false, false, false, false, false, true, false},
        {"\t", false, false, false, false, true, false, false},
    };
    // The results are cast to bool because tests of this kind promise only a nonzero value for
    // yes, not 1.
    for (const Case &c : cases) {
        EXPECT_EQ((bool)tul__i18n_mbIsalpha(c.c), c.alpha) << c.c;
        EXPECT_EQ((bool)tul__i18n_mbIsdigit(c.c), c.digit) << c.c;
        EXPECT_EQ((bool)tul__i18n_mbIsalnum(c.c), c.alpha || c.digit) << c.c;
        EXPECT_EQ((bool)tul__i18n_mbIsupper(c.c), c.upper) << c.c;
        EXPECT_EQ((bool)tul__i18n_mbIslower(c.c), c.lower) << c.c;
        EXPECT_EQ((bool)tul__i18n_mbIscntrl(c.c), c.cntrl) << c.c;
        EXPECT_EQ((bool)tul__i18n_mbIsprint(c.c), c.print) << c.c;
        EXPECT_EQ((bool)tul__i18n_mbIsgraph(c.c), c.graph) << c.c;
    }
}

TEST(I18nCase, OneByteCharactersChangeLongerOnesAreCopied)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    // The filler shows how many bytes each call writes: one for "Q", two for a two-byte character,
    // and no NUL after either.
    char out[4] = "XXX";
    tul__i18n_mbToLower(out, "Q");
    EXPECT_EQ(std::string(out), "qXX");
    std::strcpy(out, "XXX");
    tul__i18n_mbToLower(out, "\x83\x41"); // second byte 'A' stays
    EXPECT_EQ(std::string(out), "\x83\x41X");
    tul__i18n_mbToUpper(out, "q");
    EXPECT_EQ(out[0], 'Q');
    tul__i18n_set_english(1);
    std::strcpy(out, "XXX");
    tul__i18n_mbToLower(out, "\x83\x41");
    EXPECT_EQ(std::string(out), "\x83XX"); // one byte written
}

// The English face is the byte-wise standard function even in a multibyte locale.
TEST(I18nEnglishFace, CounterpartsAreTheStandardFunctions)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__i18n_set_english(1);
    // The bytes are 95 5C "a" and each counts as a character here, so the searches and spans below
    // stop at offset 1, inside what the multibyte face treats as one character.
    const char *s = SJ_HYO "a";
    EXPECT_EQ(tul__i18n_mbLen(s), 1);
    EXPECT_EQ(tul__i18n_mbNext(s), s + 1);
    EXPECT_EQ(tul__i18n_mbNcharNext(s, 2), s + 2);
    EXPECT_EQ(tul__i18n_mbCharPrev(s, s + 2), s + 1);
    EXPECT_EQ(tul__i18n_mbStrLenChars(s), 3);
    EXPECT_FALSE(tul__i18n_mbStringHasMbChars(s));
    EXPECT_EQ(tul__i18n_mbStrchr(s, '\\'), s + 1);
    EXPECT_EQ(tul__i18n_mbStrrchr(s, '\\'), s + 1);
    EXPECT_EQ(tul__i18n_mbStrstr(s, "\\a"), s + 1);
    EXPECT_EQ(tul__i18n_mbStrcspn(s, "\\"), 1);
    EXPECT_EQ(tul__i18n_mbStrspn(s, "\x95"), 1);
    EXPECT_EQ(tul__i18n_mbStrpbrk(s, "\\"), s + 1);
    EXPECT_TRUE(tul__i18n_mbStrncmp("ab", "ac", 1) == 0);
    EXPECT_EQ(tul__i18n_mbStrncasecmp("AB", "ab", 2), 0);
    EXPECT_FALSE(tul__i18n_mbIsalpha("\x82\x60"));
    EXPECT_FALSE(tul__i18n_mbIsprint("\x82\x60"));
    char out[8];
    std::memset(out, 'X', sizeof out);
    tul__i18n_mbStrncpy(out, "ab", 4);
    EXPECT_EQ(std::string(out, 5), std::string("ab\0\0X", 5)); // standard strncpy pads
    char tok[] = SJ_HYO "x";
    // The token is the lone lead byte 95, because the split falls on the second byte of the
    // character.
    EXPECT_STREQ(tul__i18n_mbStrtok(tok, "\\"), "\x95");
}

TEST(I18nGuards, RefusedPointersAreReportedAndGiveTheFallback)
{
    LogFile log;
    Capture cap;
    char buf[4] = "ab";
    // The guard accepts only addresses above 1000, so this is the highest value it refuses.
    const char *bad = (const char *)1000;
    EXPECT_EQ(tul__i18n_mbLen(bad), 0);
    EXPECT_EQ(tul__i18n_mbNcharNext(bad, 2), bad);
    // One refused pointer of the two is enough, since both are tested in one condition; this also
    // means a single report per call.
    EXPECT_EQ(tul__i18n_mbCharPrev(buf, bad), bad);
    EXPECT_EQ(tul__i18n_mbStrLenChars(bad), 0);
    EXPECT_EQ(tul__i18n_mbStrNcpyChars(buf, bad, 1), buf);
    EXPECT_EQ(tul__i18n_mbStrNcatChars(buf, bad, 1), buf);
    EXPECT_EQ(tul__i18n_mbStrNcmpChars(bad, "a", 1), 1);
    EXPECT_EQ(tul__i18n_mbStringHasMbChars(bad), 0);
    EXPECT_EQ(tul__i18n_mbNext(bad), bad);
    cap.stop();
    // The refused copy and append return the target but must leave its text as it was.
    EXPECT_STREQ(buf, "ab");
    // The nine refused calls give nine reports in call order, each quoting the condition with its
    // parameter names. Renaming a parameter or rewording a guard changes this text.
    EXPECT_EQ(reports(log), "(((ullong)(s) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(s) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(pStart) > 1000) && ((ullong)(pc) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(s) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(sTarget) > 1000) && ((ullong)(sSource) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(sTarget) > 1000) && ((ullong)(sSource) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(sString1) > 1000) && ((ullong)(sString2) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(s) > 1000)) at code/tul/tul_i18n N\n"
                            "(((ullong)(s) > 1000)) at code/tul/tul_i18n N\n");
}
