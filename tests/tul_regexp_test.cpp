// Regular expressions: compiling (program layout, every refusal with its text),
// matching (groups, anchors, shortcuts, the matcher's limits) in English and in a
// multibyte language, substitution, group copy, the helpers, and tul grep.
#include "tul_regexp.h"
#include "tul_mem.h"
#include "tul_str.h"
#include "tul_i18n_int.h"
#include "tul_nls_int.h"
#include "tul_test_locale.h"
#include "tul_test_tool.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

using tul_test::LogFile;
using tul_test::reports;
using tul_test::TempDir;
using tul_test::ToolRun;
using tul_test::run_tool;

namespace {

// A compiled expression freed at the end.
struct Re {
    tul_regexp *p = nullptr;
    int status = -1;
    explicit Re(const char *pattern) { status = tul__regexp_comp(pattern, &p); }
    ~Re()
    {
        if (p != nullptr)
            tul__mem_free(p, 1, "test", __LINE__);
    }
    bool match(const char *s)
    {
        tul_byte ok = 7;
        EXPECT_EQ(tul__regexp_exec(p, s, &ok), 0);
        EXPECT_TRUE(ok == 0 || ok == 1);
        return ok == 1;
    }
    std::string group(int n)
    {
        if (p->startp[n] == nullptr)
            return "<none>";
        return std::string(p->startp[n], (size_t)(p->endp[n] - p->startp[n]));
    }
};

const char *const kNoGroup = "<none>";

} // namespace

TEST(Regexp, MatchesWithGroups)
{
    struct Case {
        const char *pattern, *subject;
        bool match;
        const char *g0, *g1;
    } cases[] = {
        {"a(b|c)d", "xacd", true, "acd", "c"},
        {"^ab", "cab", false, nullptr, nullptr},
        {"^ab", "abc", true, "ab", kNoGroup},
        {"ab$", "cab", true, "ab", kNoGroup},
        {"ab$", "cab\n", false, nullptr, nullptr},
        {"ab*", "a", true, "a", kNoGroup},
        {"ab+", "a", false, nullptr, nullptr},
        {"ab+", "xabbbc", true, "abbb", kNoGroup},
        {"(ab)*c", "ababc", true, "ababc", "ab"}, // a repeated group keeps its last pass
        {"(ab)+c", "xababc", true, "ababc", "ab"},
        {"(a|b)?c", "c", true, "c", kNoGroup},   // the group took no part
        {"[]a]", "]", true, "]", kNoGroup},
        {"[a-]", "-", true, "-", kNoGroup},
        {"[^a-c]+", "abcxyzb", true, "xyz", kNoGroup},
        {"x[0-9]*y", "ax123yb", true, "x123y", kNoGroup},
        {"a.c", "abc", true, "abc", kNoGroup},
        {"a.c", "ac", false, nullptr, nullptr},
        {"a\\.c", "abc", false, nullptr, nullptr},
        {"a\\.c", "a.c", true, "a.c", kNoGroup},
        {"ab|cd", "xcd", true, "cd", kNoGroup},
        {"a|", "b", true, "", kNoGroup}, // an empty branch matches the empty text
        {"abc?", "ab", true, "ab", kNoGroup}, // "?" takes only the run's last character
        {"abc*d", "abd", true, "abd", kNoGroup},
        {"a*(b|cd)", "b", true, "b", "b"},     // a literal of one alternative is no must text
        {"x*(b|cd)y", "cdy", true, "cdy", "cd"},
        {".*foo", "xxfoo", true, "xxfoo", kNoGroup},
        {".*foo", "xxfo", false, nullptr, nullptr},
        {"a.*b", "aXbYb", true, "aXbYb", kNoGroup}, // greedy
        {"$", "abc", true, "", kNoGroup},           // the terminating NUL is tried too
        {"[\x80-\xff]+", "ab\xe9\xff" "c", true, "\xe9\xff", kNoGroup}, // a range above 0x7F
        {"[\x01-\xff]", "z", true, "z", kNoGroup},  // a range to 0xFF ends
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
        Re re(c.pattern);
        ASSERT_EQ(re.status, 0);
        ASSERT_EQ(re.match(c.subject), c.match);
        if (!c.match)
            continue;
        EXPECT_EQ(re.group(0), c.g0);
        EXPECT_EQ(re.group(1), c.g1);
    }
}

TEST(Regexp, NineGroupsAndTheTenthRefused)
{
    LogFile log;
    Re nine("(a)(b)(c)(d)(e)(f)(g)(h)(i)");
    ASSERT_EQ(nine.status, 0);
    ASSERT_TRUE(nine.match("xabcdefghi"));
    for (int n = 1; n <= 9; n++)
        EXPECT_EQ(nine.group(n), std::string(1, (char)('a' + n - 1)));
    Re ten("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)");
    EXPECT_EQ(ten.status, TUL_REGEXP_COMP_FAIL);
    EXPECT_EQ(reports(log), "tul_regexp: too many ()\n");
}

TEST(Regexp, RefusedPatternsGiveTheirMessages)
{
    std::string too_big;
    for (int i = 0; i < 1092; i++)
        too_big += "[a-z]"; // 30 program bytes each: with magic, branch and end 32767
    struct Case {
        std::string pattern;
        const char *message;
    } cases[] = {
        {"x**", "nested *?+"},
        {"a+?", "nested *?+"},
        {"*x", "?+* follows nothing"},
        {"a|*", "?+* follows nothing"},
        {"(x", "unmatched ()"},
        {"x)", "unmatched ()"},
        {"[z-a]", "invalid [] range"},
        {"[ab", "unmatched []"},
        {"ab\\", "trailing \\"},
        {"(a*)*", "*+ operand could be empty"},
        {"(a|)+", "*+ operand could be empty"},
        {too_big, "regexp too big"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 20));
        LogFile log;
        tul_regexp *re = (tul_regexp *)0x1234;
        EXPECT_EQ(tul__regexp_comp(c.pattern.c_str(), &re), TUL_REGEXP_COMP_FAIL);
        EXPECT_EQ(re, (tul_regexp *)0x1234);
        EXPECT_EQ(reports(log), std::string("tul_regexp: ") + c.message + "\n");
    }
    // One bracket fewer (32737 bytes) compiles.
    std::string below;
    for (int i = 0; i < 1091; i++)
        below += "[a-z]";
    Re ok(below.c_str());
    EXPECT_EQ(ok.status, 0);
}

TEST(Regexp, GuardsReportTheirConditions)
{
    LogFile log;
    tul_regexp *re = nullptr;
    EXPECT_EQ(tul__regexp_comp(nullptr, &re), TUL_REGEXP_FAIL);
    EXPECT_EQ(tul__regexp_comp("a", nullptr), TUL_REGEXP_FAIL);
    Re a("a");
    EXPECT_EQ(tul__regexp_exec(a.p, "a", nullptr), TUL_REGEXP_FAIL);
    EXPECT_EQ(reports(log), "(((ullong)(exp) > 1000) && ((ullong)(re_p) > 1000)) at code/tul/tul_regexp N\n"
                            "(((ullong)(exp) > 1000) && ((ullong)(re_p) > 1000)) at code/tul/tul_regexp N\n"
                            "(((ullong)(success_p) > 1000)) at code/tul/tul_regexp N\n");
}

// The node program: magic byte, then op, two-byte next offset, operand.
TEST(Regexp, ProgramLayout)
{
    Re ab("ab");
    ASSERT_EQ(ab.status, 0);
    const unsigned char want_ab[] = {156, 6, 0, 9, 8, 0, 6, 'a', 'b', 0, 0, 0, 0};
    EXPECT_EQ(memcmp(ab.p->program, want_ab, sizeof want_ab), 0);
    EXPECT_EQ(ab.p->first_char, 'a');
    EXPECT_EQ(ab.p->anchored, 0);
    EXPECT_EQ(ab.p->must, nullptr);

    Re group("(x)");
    const unsigned char want_group[] = {156, 6, 0, 17, 21, 0, 3, 6, 0, 8, 8, 0, 5, 'x', 0, 31, 0, 3, 0, 0, 0};
    EXPECT_EQ(memcmp(group.p->program, want_group, sizeof want_group), 0);

    Re anchored("^ab");
    EXPECT_EQ(anchored.p->anchored, 1);
    EXPECT_EQ(anchored.p->first_char, 0);
    // A loose start: the longest literal of the branch's own chain, the last of equal length.
    Re loose(".*ab[0-9]cd");
    ASSERT_NE(loose.p->must, nullptr);
    EXPECT_EQ(std::string(loose.p->must, (size_t)loose.p->must_len), "cd");
    EXPECT_EQ(loose.p->must_len, 2);
    Re alt("a*(bbbb|c)d");
    ASSERT_NE(alt.p->must, nullptr);
    EXPECT_STREQ(alt.p->must, "d");
    Re two_branches("ab|cd");
    EXPECT_EQ(two_branches.p->first_char, 0);
    EXPECT_EQ(two_branches.p->must, nullptr);
}

TEST(Regexp, MatchErrorsCountAsNoMatch)
{
    LogFile log;
    Re a("a");
    tul_byte ok = 1;
    EXPECT_EQ(tul__regexp_exec(nullptr, "a", &ok), 0);
    EXPECT_EQ(ok, 0);
    ok = 1;
    EXPECT_EQ(tul__regexp_exec(a.p, nullptr, &ok), 0);
    EXPECT_EQ(ok, 0);
    a.p->program[0] = 0;
    ok = 1;
    EXPECT_EQ(tul__regexp_exec(a.p, "a", &ok), 0);
    EXPECT_EQ(ok, 0);
    a.p->program[0] = (char)156;
    a.p->program[4] = 99; // an opcode outside the table
    ok = 1;
    EXPECT_EQ(tul__regexp_exec(a.p, "a", &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(reports(log), "tul_regexp: NULL parameter\n"
                            "tul_regexp: NULL parameter\n"
                            "tul_regexp: corrupted program\n"
                            "tul_regexp: memory corruption\n");
}

// No pattern can hang the caller or overflow its stack: past the step budget or
// the depth limit the answer is "no match", reported once.
TEST(Regexp, LimitsEndPathologicalSearches)
{
    {
        LogFile log;
        Re exp("(a|aa)*c");
        std::string subject(60, 'a');
        subject += "bc";
        EXPECT_FALSE(exp.match(subject.c_str()));
        EXPECT_EQ(reports(log), "tul_regexp: step budget spent\n");
    }
    {
        LogFile log;
        Re deep("(x)*y");
        std::string subject(40000, 'x');
        subject += "y";
        EXPECT_FALSE(deep.match(subject.c_str()));
        EXPECT_EQ(reports(log), "tul_regexp: recursion too deep\n");
        // A shorter run is within the limit.
        EXPECT_TRUE(deep.match("xxxxy"));
        EXPECT_EQ(deep.group(1), "x");
    }
    {
        // Linear work on a long subject stays within the budget.
        LogFile log;
        std::string big(1 << 20, 'q');
        big += "needle";
        Re loose(".*needle");
        EXPECT_TRUE(loose.match(big.c_str()));
        Re scan("[0-9]+n");
        EXPECT_FALSE(scan.match(big.c_str()));
        big[1000] = '7';
        big[1001] = 'n';
        EXPECT_TRUE(scan.match(big.c_str()));
        EXPECT_EQ(reports(log), "");
    }
}

TEST(Regexp, Substitution)
{
    Re re("a(b|c)d");
    ASSERT_TRUE(re.match("xacd"));
    char dest[64];
    EXPECT_EQ(tul__regexp_sub(re.p, "[&][\\1]", dest), 0);
    EXPECT_STREQ(dest, "[acd][c]");
    EXPECT_EQ(tul__regexp_sub(re.p, "\\\\&\\&-\\2-\\x", dest), 0); // \2 took no part
    EXPECT_STREQ(dest, "\\acd&--\\x");

    // The sized form stops at the buffer's end and leaves the bytes after it alone.
    char small[8];
    memset(small, '#', sizeof small);
    {
        LogFile log;
        EXPECT_EQ(tul__regexp_sub_n(re.p, "<&&&>", small, 6), TUL_REGEXP_FAIL);
        EXPECT_EQ(small[6], '#');
        EXPECT_EQ(small[7], '#');
        EXPECT_EQ(std::string(small), "<acd");
        EXPECT_EQ(reports(log), "(used + len < limit) at code/tul/tul_regexp N\n");
    }
    EXPECT_EQ(tul__regexp_sub_n(re.p, "<&>", small, 6), 0);
    EXPECT_STREQ(small, "<acd>");
    EXPECT_EQ(tul__regexp_sub_n(re.p, "<&>x", small, 6), TUL_REGEXP_FAIL);

    LogFile log;
    EXPECT_EQ(tul__regexp_sub(re.p, nullptr, dest), TUL_REGEXP_FAIL);
    // An inserted part holding a NUL: the subject changed after the match.
    char subject[] = "xabd";
    ASSERT_TRUE(re.match(subject));
    subject[2] = '\0';
    EXPECT_EQ(tul__regexp_sub(re.p, "&", dest), TUL_REGEXP_BAD_MATCH);
    re.p->program[0] = 1;
    EXPECT_EQ(tul__regexp_sub(re.p, "&", dest), TUL_REGEXP_DAMAGED);
    re.p->program[0] = (char)156;
    EXPECT_EQ(reports(log), "tul_regexp: NULL parm to regsub\n"
                            "tul_regexp: damaged match string\n"
                            "tul_regexp: damaged regexp fed to regsub\n");
}

TEST(Regexp, GroupCopy)
{
    Re re("x(abcde)(q)?");
    const char *subject = "-xabcde-";
    ASSERT_TRUE(re.match(subject));
    char dest[16];
    {
        LogFile log;
        EXPECT_EQ(tul__regexp_get(re.p, subject, 1, dest, 6), TUL_REGEXP_FAIL);
        EXPECT_EQ(tul__regexp_get(re.p, subject, 10, dest, 16), TUL_REGEXP_FAIL);
        EXPECT_EQ(tul__regexp_get(re.p, subject, -1, dest, 16), TUL_REGEXP_FAIL);
        std::string r = reports(log);
        EXPECT_EQ(r.substr(0, r.find('\n') + 1),
                  "(prog->endp[num_subexp] - prog->startp[num_subexp] < dest_size-1) at code/tul/tul_regexp N\n");
    }
    EXPECT_EQ(tul__regexp_get(re.p, subject, 1, dest, 7), 0);
    EXPECT_STREQ(dest, "abcde");
    EXPECT_EQ(tul__regexp_get(re.p, subject, 0, dest, 16), 0);
    EXPECT_STREQ(dest, "xabcde");
    strcpy(dest, "junk");
    EXPECT_EQ(tul__regexp_get(re.p, subject, 2, dest, 16), 0); // took no part
    EXPECT_STREQ(dest, "");
}

TEST(Regexp, SpecialCharactersProtectAndParenthesize)
{
    std::string special;
    for (int c = 1; c < 256; c++) {
        tul_byte yes = 7;
        ASSERT_EQ(tul__regexp_special_char((char)c, &yes), 0);
        if (yes)
            special += (char)c;
    }
    EXPECT_EQ(special, "$()*+.?[\\]^|");

    char text[32] = "a.b*c";
    EXPECT_EQ(tul__regexp_protect_str(text), 0);
    EXPECT_STREQ(text, "a\\.b\\*c");
    Re re(text);
    EXPECT_TRUE(re.match("a.b*c"));
    EXPECT_FALSE(re.match("axbbc"));
    char all[64] = "$()*+.?[]\\^|";
    EXPECT_EQ(tul__regexp_protect_str(all), 0);
    Re itself(all);
    ASSERT_EQ(itself.status, 0);
    EXPECT_TRUE(itself.match("$()*+.?[]\\^|"));
    char empty[4] = "";
    EXPECT_EQ(tul__regexp_protect_str(empty), 0);
    EXPECT_STREQ(empty, "");

    char alt[16] = "ab|cd";
    EXPECT_EQ(tul__regexp_parenthesize(alt), 0);
    EXPECT_STREQ(alt, "(ab|cd)");
}

TEST(Regexp, FileSearchMatchesUpperCasedLines)
{
    TempDir dir;
    std::string path = dir.file("log.txt");
    ASSERT_TRUE(tul_test::write_file(path, "ok 1\nerror 12\nok 2\n"));
    Re upper("ERROR");
    Re lower("error");
    Re line_end("12$"); // the line feed stays in the line
    tul_byte found = 7;
    EXPECT_EQ(tul__regexp_find_regexp_in_file(upper.p, path.c_str(), &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(tul__regexp_find_regexp_in_file(lower.p, path.c_str(), &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(tul__regexp_find_regexp_in_file(line_end.p, path.c_str(), &found), 0);
    EXPECT_EQ(found, 0);

    // A line longer than 299 bytes arrives in pieces.
    std::string long_line(299, 'x');
    ASSERT_TRUE(tul_test::write_file(path, long_line + "TAIL\n"));
    Re tail("^TAIL");
    EXPECT_EQ(tul__regexp_find_regexp_in_file(tail.p, path.c_str(), &found), 0);
    EXPECT_EQ(found, 1);

    LogFile log;
    EXPECT_EQ(tul__regexp_find_regexp_in_file(upper.p, dir.file("missing").c_str(), &found), TUL_REGEXP_FAIL);
    EXPECT_NE(reports(log).find("(fp != ((void *)0)) at code/tul/tul_regexp N\n"), std::string::npos)
        << reports(log);
}

// In a multibyte language the engine steps by whole characters: a trail byte is
// never taken for a character of its own.
TEST(Regexp, MultibyteStepsByCharacters)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul_nls_set_lang_enc(1, 2);   // Japanese in Shift_JIS, as the catalogues' start-up would set it
    tul__str_set_lang(0);
    tul__i18n_set_english(0);
    struct Case {
        const char *pattern, *subject;
        bool match;
        const char *g0;
    } cases[] = {
        {"^.$", SJ_A, true, SJ_A},
        {"^..$", SJ_A, false, nullptr},
        {"A", SJ_KATA_A, false, nullptr},          // 'A' is the trail byte there
        {"A", SJ_KATA_A "A", true, "A"},
        {"\\\\", SJ_HYO, false, nullptr},           // nor is the back slash in HYO
        {SJ_HYO "+x", SJ_HYO SJ_HYO "x", true, SJ_HYO SJ_HYO "x"}, // "+" takes the whole character
        {"a" SJ_I "?b", "ab", true, "ab"},
        {"^" SJ_A "*" SJ_A SJ_I "$", SJ_A SJ_A SJ_A SJ_I, true, SJ_A SJ_A SJ_A SJ_I}, // giving back by characters
        {"x.*" SJ_U, "x" SJ_A SJ_U "y", true, "x" SJ_A SJ_U},
        {"[^a]" SJ_I, SJ_A SJ_I, true, SJ_A SJ_I},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        Re re(c.pattern);
        ASSERT_EQ(re.status, 0);
        ASSERT_EQ(re.match(c.subject), c.match);
        if (c.match)
            EXPECT_EQ(re.group(0), c.g0);
    }
    char text[16] = SJ_HYO ".";
    EXPECT_EQ(tul__regexp_protect_str(text), 0);
    EXPECT_STREQ(text, SJ_HYO "\\.");
    Re sub("(" SJ_A ")x");
    ASSERT_TRUE(sub.match(SJ_I SJ_A "x"));
    char dest[16];
    EXPECT_EQ(tul__regexp_sub(sub.p, "\\1" SJ_HYO "&", dest), 0);
    EXPECT_STREQ(dest, SJ_A SJ_HYO SJ_A "x");
}

// EUC-JP: both bytes of a character lie above 0x7F; "?" after a run takes its whole
// last character, and a bracket expression tests a character's first byte.
TEST(Regexp, MultibyteEucJp)
{
    TUL_USE_LOCALE("ja_JP.eucJP");
    tul_nls_set_lang_enc(1, 1); // Japanese in EUC-JP, as the catalogues' start-up would set it
    tul__str_set_lang(0);
    tul__i18n_set_english(0);
    const char *a = "\xa4\xa2", *i = "\xa4\xa4"; // hiragana a, i
    Re one("^.$");
    EXPECT_TRUE(one.match(a));
    Re opt(("x" + std::string(a) + "?y").c_str());
    EXPECT_TRUE(opt.match("xy"));
    EXPECT_TRUE(opt.match(("x" + std::string(a) + "y").c_str()));
    EXPECT_FALSE(opt.match("x\xa4y")); // half a character is not the character
    Re first_byte("^[\xa4]+$");
    const std::string both = std::string(a) + i;
    EXPECT_TRUE(first_byte.match(both.c_str()));
    EXPECT_EQ(first_byte.group(0), both);
}

// The same patterns in English mode: every byte is a character.
TEST(Regexp, EnglishStepsByBytes)
{
    Re dot("^.$");
    EXPECT_FALSE(dot.match(SJ_A));
    Re two("^..$");
    EXPECT_TRUE(two.match(SJ_A));
    Re a("A");
    EXPECT_TRUE(a.match(SJ_KATA_A));
}

// ---- tul grep ------------------------------------------------------------------------


TEST(RegexpTool, GrepPrintsMatchingLines)
{
    if (!tul_test::tool_built())
        GTEST_SKIP() << "the tool is not built";
    TempDir dir;
    std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    ASSERT_TRUE(tul_test::write_file(a, "net R1\nError 12\nnet R22\n"));
    ASSERT_TRUE(tul_test::write_file(b, "R3\nR4 net"));
    std::string c = dir.file("c.txt");
    ASSERT_TRUE(tul_test::write_file(c, "ac\n" + std::string(40, 'a') + "b\n"));
    struct Case {
        std::string args;
        int status;
        std::string out, err;
    } cases[] = {
        {"grep 'R[0-9]+$' '" + a + "' '" + b + "'", 0,
         a + ":1:net R1\n" + a + ":3:net R22\n" + b + ":1:R3\n", ""},
        {"grep -i 'error' '" + a + "'", 0, a + ":2:Error 12\n", ""},
        {"grep 'error' '" + a + "'", 1, "", ""},
        {"grep '^net' '" + b + "'", 1, "", ""},
        {"grep 'x**' '" + a + "'", 2, "", "tul grep: bad pattern 'x**': nested *?+; try 'tul grep --help'\n"},
        {"grep '(a' '" + a + "'", 2, "", "tul grep: bad pattern '(a': unmatched (); try 'tul grep --help'\n"},
        {"grep 'net' '" + dir.file("none") + "'", 1, "",
         "tul grep: cannot open " + dir.file("none") + ": No such file or directory\n"},
        // A line the matcher's budget gave up on is said, and the command fails.
        {"grep '^(a|aa)*c$' '" + c + "'", 1, c + ":1:ac\n",
         "tul grep: " + c + ":2: the search gave up (step budget spent)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    ToolRun usage = run_tool("grep onlypattern");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "tul grep: missing FILE; try 'tul grep --help'\n");
    ToolRun help = run_tool("grep --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tul grep [-i] PATTERN FILE...\n", 0), 0u);
}

// ---- Out of memory ---------------------------------------------------------------------

#include "tul_fault.h"

namespace {

using tul_test::Fx;

void free_prog(Fx &c)
{
    if (c.p != nullptr)
        tul__mem_free(c.p, 1, "test", __LINE__);
    c.p = nullptr;
}

} // namespace

// The file search makes no tracked heap request of its own (the opener's table
// holds its first streams without one): it has no row.
TUL_OOM_OPS(regexp,
    {"comp", nullptr,
     [](Fx &c) {
         tul_regexp *re = nullptr;
         int st = tul__regexp_comp("x(b|cd)*y", &re);
         c.p = re;
         tul_byte ok = 0;
         if (st == 0)
             tul__regexp_exec(re, "axcdby", &ok);
         return TUL_WHOLE(st, ok == 1);
     },
     free_prog},
    {"protect_str", nullptr,
     [](Fx &c) {
         strcpy(c.buf, "a.b*c[d]");
         return TUL_WHOLE(tul__regexp_protect_str(c.buf), strcmp(c.buf, "a\\.b\\*c\\[d\\]") == 0);
     },
     nullptr},
    {"parenthesize", nullptr,
     [](Fx &c) {
         strcpy(c.buf, "ab|cd");
         int st = tul__regexp_parenthesize(c.buf);
         return TUL_WHOLE(st, strcmp(c.buf, "(ab|cd)") == 0);
     },
     nullptr},
);
