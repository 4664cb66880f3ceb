// Tokens, quotes and substitution: the tokenizer's quote rules and last token,
// the group parser, keywords, quoted texts, brackets, insertion and replacement.
#include "tul_mem.h"
#include "tul_str.h"
#include "tul_test_alloc.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using tul_test::LogFile;
using tul_test::reports;

namespace {

// Every token of text (with delim) until the tokenizer repeats its last one.
std::vector<std::string> tokens(std::string text, char delim)
{
    std::vector<std::string> out;
    // The tokenizer cuts the text and deletes quotes in place, and later calls go on in the same
    // storage. It therefore gets a writable, NUL-terminated copy that lives until the loop ends.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char *t = tul__str_tok(buf.data(), delim);
    while (t != nullptr) {
        out.push_back(t);
        // At the end the tokenizer gives its last token again instead of null. Equal texts alone
        // could be two real tokens, so the address must repeat as well. For "a,,b" the list
        // becomes "a", "", "b", "b": the repeat is already stored when the loop stops.
        if (out.size() >= 2 && out[out.size() - 1] == out[out.size() - 2] &&
            t == tul__str_tok(nullptr, delim))
            break;
        t = tul__str_tok(nullptr, delim);
    }
    return out;
}

std::string take(char *p)
{
    // The text is copied before its block is freed, so callers can compare the result without
    // owning anything. Null is shown as "(null)" and not freed.
    std::string s = p != nullptr ? p : "(null)";
    if (p != nullptr)
        tul__mem_free(p, 1, __FILE__, __LINE__);
    return s;
}

} // namespace

TEST(StrTok, QuotesGroupAndAreDeleted)
{
    // Expected lists end with the last token twice, because tokens() also stores the repeat that
    // marks the end.
    EXPECT_EQ(tokens("a,\"b,c\",d", ','), (std::vector<std::string>{"a", "b,c", "d", "d"}));
    // An empty pair of quotes vanishes without splitting the word.
    EXPECT_EQ(tokens("it''s", ' '), (std::vector<std::string>{"its", "its"}));
    // Inside single quotes a double quote is ordinary text and stays in the token.
    EXPECT_EQ(tokens("x 'a \"b' c", ' '), (std::vector<std::string>{"x", "a \"b", "c", "c"}));
    EXPECT_EQ(tokens("", ','), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(tokens("a,,b", ','), (std::vector<std::string>{"a", "", "b", "b"}));

    // The text after a token whose quotes were deleted stays whole and contiguous.
    char buf[] = "\"p q\" r s";
    EXPECT_STREQ(tul__str_tok(buf, ' '), "p q");
    // Deleting the two quotes moves the rest two bytes to the left: "p q" takes offsets 0 to 2,
    // its NUL offset 3, and "r s" starts at 4 instead of 6.
    EXPECT_STREQ(buf + 4, "r s");
    EXPECT_STREQ(tul__str_tok(nullptr, ' '), "r");
    EXPECT_STREQ(tul__str_tok(nullptr, ' '), "s");
}

TEST(StrTok, NoTextAndNoCursorGivesNull)
{
    EXPECT_EQ(tul__str_tok(nullptr, ','), nullptr);
}

TEST(StrGroup, ParsesSuccessiveGroups)
{
    const char *text = "  (width = 10) (note = \"a (b\")  ";
    // The parser moves this pointer past each group it reads, so successive calls walk through the
    // text.
    const char *cur = text;
    // The arrays hold 32 bytes but 31 is passed, which leaves room for the terminating NUL.
    char name[32] = "N", value[32] = "V";
    EXPECT_EQ(tul__str_parse_group(&cur, name, 31, value, 31), 0);
    EXPECT_STREQ(name, "width");
    EXPECT_STREQ(value, "10");
    EXPECT_EQ(tul__str_parse_group(&cur, name, 31, value, 31), 0);
    EXPECT_STREQ(name, "note");
    // Quotes stay in the value, and a bracket between them does not count towards the nesting.
    EXPECT_STREQ(value, "\"a (b\"");
    // With only blanks left the status is still 0. A caller that loops over groups has to notice
    // the end by the unmoved pointer, since name and value keep their old contents too.
    const char *before = cur;
    EXPECT_EQ(tul__str_parse_group(&cur, name, 31, value, 31), 0);
    EXPECT_EQ(cur, before);
    EXPECT_STREQ(name, "note");

    struct Case {
        const char *text;
        int status;
        const char *name, *value;
        bool at_end;
    } cases[] = {
        {"(note = x )", 0, "note", "x ", true},
        {"(x 5)", 0, "x 5)", "V", true},      // no "=": value untouched, cursor at the end
        {"x", 1, "N", "V", false},
        {"(a=b", 1, "a", "b", false},         // the value stops at the end of the text
        {"(a=f(b))", 0, "a", "f(b)", true},   // balanced brackets stay in the value
        {"(a=\")\")", 0, "a", "\")\"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const char *p = c.text;
        // Known contents before each call make an untouched result visible: "(x 5)" overwrites the
        // name but must leave "V" as the value.
        std::strcpy(name, "N");
        std::strcpy(value, "V");
        EXPECT_EQ(tul__str_parse_group(&p, name, 31, value, 31), c.status);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(value, c.value);
        // Status 1 leaves the pointer at the start of the text, even when name and value were
        // already filled, as for "(a=b".
        EXPECT_EQ(p, c.at_end ? c.text + std::strlen(c.text) : c.text);
    }
}

TEST(StrGroup, OtherBracketsNestInTheValue)
{
    const char *p = "(k = [a]b )";
    char name[8], value[8];
    // The two bracket strings pair up by position, '(' with ')' and '[' with ']'. The blank before
    // the closing bracket stays in the value.
    EXPECT_EQ(tul__str_parse_group_paren(&p, "([", ")]", name, 7, value, 7), 0);
    EXPECT_STREQ(value, "[a]b ");
}

TEST(StrKeyword, WholeWordsAndPrefixes)
{
    // The answer is an index into this list, which ends with null. "add" stands before "addr" on
    // purpose, since it is also a prefix of it.
    const char *keys[] = {"add", "addr", nullptr};
    const char *rest = nullptr;
    const char *text = "addr 5";
    // With 1 a keyword must be a whole word: "add" is followed by 'r' and passed over, so "addr"
    // at index 1 wins. The rest starts after the blank.
    EXPECT_EQ(tul__str_find_keyword(keys, text, 1, &rest), 1);
    EXPECT_STREQ(rest, "5");
    // With 0 a prefix is enough and the first entry that fits wins, so "add" leaves "r 5".
    EXPECT_EQ(tul__str_find_keyword(keys, text, 0, &rest), 0);
    EXPECT_STREQ(rest, "r 5");
    EXPECT_EQ(tul__str_find_keyword(keys, "ADDR", 1, &rest), 1);
    EXPECT_STREQ(rest, "");   // never beyond the end
    // Case is ignored with 1 but counts with 3, so the upper-case text matches nothing.
    EXPECT_EQ(tul__str_find_keyword(keys, "ADDR", 3, &rest), -1);
    EXPECT_EQ(rest, std::string("ADDR"));
    EXPECT_EQ(tul__str_find_keyword(keys, "xyz", 0, &rest), -1);
    EXPECT_STREQ(rest, "xyz");   // the text itself when nothing matched
    EXPECT_EQ(tul__str_find_keyword(nullptr, "xyz", 1, &rest), -1);
    EXPECT_STREQ(rest, "xyz");
    const char *empty_first[] = {"", "add", nullptr};
    // An empty entry ends the search like null does, so "add" behind it is not found. The last
    // argument may be null when the rest is not wanted.
    EXPECT_EQ(tul__str_find_keyword(empty_first, "add", 0, nullptr), -1);
}

TEST(StrQuote, QuotedReaderAndWriters)
{
    char out[8];
    const char *next = nullptr;
    const char *text = "''abc'de";
    // The run of quotes at the start is skipped as a whole, the next quote ends the text, and the
    // rest begins right after it.
    EXPECT_EQ(tul__str_get_string_quote(text, out, 7, &next), 0);
    EXPECT_STREQ(out, "abc");
    EXPECT_STREQ(next, "de");
    // "abc" does not fit into a limit of 2, which gives status 3.
    EXPECT_EQ(tul__str_get_string_quote(text, out, 2, &next), 3);
    EXPECT_EQ(tul__str_get_string_quote("'''", out, 7, &next), 0);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(next, "");

    char q[] = "a \"b c\" d";
    EXPECT_EQ(tul__str_process_quote(q, '"', ' ', 'X', '\\'), 0);
    // Each quote became a blank and the blank between them became X. Every change is one byte for
    // one, so the text keeps its 9 bytes and can be changed in place.
    EXPECT_STREQ(q, "a  bXc  d");

    char dst[32];
    // No size is passed, so the target must be large enough: 8 bytes of text, 2 outer quotes, a
    // back slash for each of the 2 inner quotes and the NUL make 13.
    tul__str_add_quotes("say \"hi\"", dst);
    EXPECT_STREQ(dst, "\"say \\\"hi\\\"\"");
}

TEST(StrBraces, RemovesTheGivenPair)
{
    // A null pair stands for double quotes and an empty pair removes nothing. Either half is
    // removed even when the other is absent, as in "{abc" and "abc}".
    struct Case {
        const char *text, *pair, *expect;
    } cases[] = {
        {"\"abc\"", nullptr, "abc"}, {"{abc", "{}", "abc"}, {"\"", nullptr, ""},
        {"abc}", "{}", "abc"},       {"abc", "", "abc"},    {"", "{}", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char *out = (char *)"unset";
        EXPECT_EQ(tul__str_remove_braces(c.text, &out, c.pair), 0);
        EXPECT_EQ(take(out), c.expect);
    }
    char *out = (char *)"unset";
    // A null text is no error: the status is 0 and the result is set to null.
    EXPECT_EQ(tul__str_remove_braces(nullptr, &out, nullptr), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(StrSubst, CharactersLineFeedsInsertion)
{
    char s[] = "a-b-c";
    EXPECT_EQ(tul__str_subst(s, '-', '+'), s);
    EXPECT_STREQ(s, "a+b+c");

    char *out = nullptr;
    // The line feed becomes two characters, a back slash and an n. The text grows, so the result
    // is a new block that the caller frees.
    EXPECT_EQ(tul__str_subst_nl("a\nb", &out), 0);
    EXPECT_EQ(take(out), "a\\nb");

    LogFile log;
    struct Case {
        int index;
        int status;
        const char *expect;
    } cases[] = {{2, 0, "abXYcdef"}, {6, 0, "abcdefXY"}, {0, 0, "XYabcdef"}, {7, 1, "(null)"}};
    // Index 6 equals the length and appends; 7 lies beyond it and is refused with status 1 and the
    // single report expected below.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        out = (char *)"unset";
        EXPECT_EQ(tul__str_insert("abcdef", c.index, "XY", &out), c.status);
        // Only a successful call has stored a block that can be freed; the literal "unset" must
        // not reach take().
        if (c.status == 0)
            EXPECT_EQ(take(out), c.expect);
    }
    EXPECT_EQ(reports(log), "(index <= ((source)?(int)strlen(source):0)) at code/tul/tul_str N\n");
}

TEST(StrSubst, SubstitutionStepsByCharacters)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul__str_set_lang(0);
    char s[] = SJ_HYO "\\";
    tul__str_subst(s, '\\', '/');
    EXPECT_STREQ(s, SJ_HYO "/");   // the second byte of the character stays
}

TEST(StrReplace, ReplacesEveryOccurrence)
{
    // The replacement "+-+" contains the search text, so the search must go on behind what was
    // inserted or it would never end. Matches are taken from the left without overlap: "aaa" gives
    // "b" for the first two letters and keeps the third.
    struct Case {
        const char *src, *s1, *s2, *expect;
    } cases[] = {
        {"a-b-c", "-", "+-+", "a+-+b+-+c"},
        {"", "-", "x", ""},
        {"abc", "", "x", "abc"},           // an empty search text: a plain copy
        {"aaa", "aa", "b", "ba"},
        {"%s%d%n", "%d", "%x", "%s%x%n"},  // the source never passes through a format
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        char *out = (char *)"unset";
        EXPECT_EQ(tul__str_replace_subst(c.src, c.s1, c.s2, &out), 0);
        EXPECT_EQ(take(out), c.expect);
    }
    // Longer than the 20,000-byte format scratch.
    std::string big(50000, 'x');
    big += "-";
    char *out = nullptr;
    EXPECT_EQ(tul__str_replace_subst(big.c_str(), "-", "++", &out), 0);
    EXPECT_EQ(take(out), std::string(50000, 'x') + "++");
}

class StrReplaceAlloc : public tul_test::CountedAlloc {};

// A refused copy of the result is a failure, never an empty success.
TEST_F(StrReplaceAlloc, RefusedResultCopyIsAFailure)
{
    char *out = nullptr;
    // This first call creates a buffer that is kept between calls. Without it, the refusal below
    // would strike that buffer and not the copy of the result.
    ASSERT_EQ(tul__str_replace_subst("abc", "b", "x", &out), 0);   // the buffer exists now
    ::take(out);
    tul_test::fail_after = 0;
    out = (char *)"unset";
    EXPECT_EQ(tul__str_replace_subst("abc", "b", "x", &out), 2);
    EXPECT_EQ(out, nullptr);
    // Ends the refusals, so that later allocations succeed again.
    tul_test::fail_after = -1;
}

// A refused block for a new text: the report names the result, the answer is 2,
// and the result address holds null (insertion, brackets) or stays as it was
// (line feeds).
TEST_F(StrReplaceAlloc, RefusedNewTextsAreReported)
{
    // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
    // run three functions with different arguments.
    struct Case {
        const char *name;
        int (*call)(char **);
        const char *report;
        bool cleared;
    } cases[] = {
        {"remove_braces", [](char **o) { return tul__str_remove_braces("{a}", o, "{}"); },
         "(*new_str) != ((void *)0)", true},
        {"subst_nl", [](char **o) { return tul__str_subst_nl("a\nb", o); },
         "(new_str) != ((void *)0)", false},
        {"insert", [](char **o) { return tul__str_insert("ab", 1, "x", o); },
         "(updated) != ((void *)0)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This is the fixture's inherited take(), which hides the file's function of that name;
        // the test above therefore writes ::take for the latter.
        take();
        char unset[] = "unset";
        char *out = unset;
        tul_test::fail_after = 0;
        EXPECT_EQ(c.call(&out), 2);
        tul_test::fail_after = -1;
        // Addresses are compared, not texts: the result is either null or still points to the
        // local array.
        EXPECT_EQ(out, c.cleared ? nullptr : unset);
        std::vector<std::string> r = take();
        // The report is looked for among all those taken, so further reports from the same call do
        // no harm.
        EXPECT_NE(std::find(r.begin(), r.end(), c.report), r.end()) << ::testing::PrintToString(r);
    }
}

TEST(StrSkip, SkipSpaces)
{
    LogFile log;
    const char *pos = nullptr;
    // A tab counts as a space here.
    EXPECT_EQ(tul__str_skip_spaces(" \t x", &pos), 0);
    EXPECT_STREQ(pos, "x");
    EXPECT_EQ(tul__str_skip_spaces(nullptr, &pos), 3);
    EXPECT_EQ(reports(log), "(((ullong)(str) > 1000)) at code/tul/tul_str N\n");
}

// ---- fault injection ---------------------------------------------------------------

#include "tul_fault.h"

using tul_test::Fx;

TUL_OOM_OPS(str_tok,
    {"remove_braces", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_remove_braces("{abc}", &c.text, "{}"), std::string(c.text) == "abc"); },
     tul_test::free_text},
    {"subst_nl", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_subst_nl("a\nb", &c.text), std::string(c.text) == "a\\nb"); },
     tul_test::free_text},
    {"insert", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_insert("abef", 2, "cd", &c.text), std::string(c.text) == "abcdef"); },
     tul_test::free_text},
    {"replace_subst", nullptr,
     [](Fx &c) {
         // The null test comes first because building a std::string from null is undefined.
         return TUL_WHOLE(tul__str_replace_subst("a-b-c", "-", "+-+", &c.text),
                          c.text != nullptr && std::string(c.text) == "a+-+b+-+c");
     },
     tul_test::free_text},
    {"date_month_word", nullptr,
     [](Fx &c) {
         int64_t t = 0;
         // A month that is not one: the answer is 1 whether or not the error text could be kept.
         int st = tul__str_date2time_t("05 Mxr 2024", 3, &t);
         // Status 1 is the expected answer for "Mxr", so it is turned into 0, the value for
         // success; other statuses pass through unchanged.
         return st == 1 ? 0 : st;
     },
     nullptr},
);
