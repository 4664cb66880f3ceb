// Name maps: reading and writing map files, lookups in both directions, adding,
// cleaning, the substring search, and their failures.
#include "tul_fault.h"
#include "tul_map.h"
#include "tul_map_int.h"
#include "tul_mem.h"
#include "tul_nls_int.h"
#include "tul_sort.h"
#include "tul_str.h"
#include "tul_str_list.h"
#include "tul_test_locale.h"
#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using tul_test::Fx;
using tul_test::internal_entry;
using tul_test::IoKind;
using tul_test::LogRecord;
using tul_test::TempDir;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The conditions() and internal_entry() checks below use this name to pick out the log entries
// that belong to the map code.
const char *const src = "code/tul/tul_map";

// Copies the entries array in stored order without using the lookup tables, so comparisons also
// show order and duplicates that a lookup would hide.
Pairs pairs_of(const tul_map *map)
{
    Pairs out;
    for (int i = 0; i < map->count; i++)
        out.emplace_back(map->entries[i].orig_value, map->entries[i].new_value);
    return out;
}

// A map and its file in a directory of their own; the map goes back at the end.
class Map : public ::testing::Test {
protected:
    TempDir dir;
    // Null until a read or a create fills it. Later reads get the same pointer, so they work on
    // the existing record unless drop() ran first.
    tul_map *map = nullptr;
    std::string path = dir.file("names.map");

    void TearDown() override { drop(); }
    // tul__map_free_map releases the contents but not the record, so the record needs a free of
    // its own. It also fails on null, hence the check. Setting the pointer to null lets a test
    // call drop() early without TearDown freeing the map twice, and makes the next read create a
    // new record.
    void drop()
    {
        if (map != nullptr) {
            EXPECT_EQ(tul__map_free_map(map), 0);
            tul__mem_free(map, 1, __FILE__, __LINE__);
            map = nullptr;
        }
    }
    // Each call overwrites the same file, while the map stays from one call to the next. A second
    // read in a test therefore goes into the map of the first one, which is how the adding and
    // resetting cases are set up.
    int read(const std::string &text, tul_byte reset = 1)
    {
        EXPECT_TRUE(tul_test::write_file(path, text));
        return tul__map_read_map("names", path.c_str(), &map, reset);
    }
    // A name that is not found is no error: the status is 0 and the pointer is null. The text
    // "(null)" keeps that apart from a pair whose new name is empty, which gives "".
    std::string value(const char *orig)
    {
        const char *v = nullptr;
        EXPECT_EQ(tul__map_find_value(map, orig, &v), 0);
        return v != nullptr ? v : "(null)";
    }
    std::string name(const char *new_name)
    {
        const char *n = nullptr;
        EXPECT_EQ(tul_map_find_name(map, new_name, &n), 0);
        return n != nullptr ? n : "(null)";
    }
};

// Builds the whole log entry, so a change to the message text or its number in the map code has to
// be made here as well.
std::string bad_line(const std::string &path, int line)
{
    return "5||@$@#tul_map@$@#GENERAL@$@#231@$@#In file " + path + ", line " + std::to_string(line) +
           " does not contain exactly 2 values(separated by | or tab)";
}

} // namespace

TEST_F(Map, LinesReadAsPairs)
{
    // Sized for the last case: 996 letters, the separator and "b" make exactly 998 bytes. The cut
    // falls there, and "c|d" is read as the next line.
    const std::string a996(996, 'a');
    struct {
        const char *what;
        std::string text;
        Pairs pairs;
    } cases[] = {
        {"comments, empty lines, both separators", "a|b\n# c|d\n\ne\tf\n", {{"a", "b"}, {"e", "f"}}},
        {"empty old name", "|b\n", {{"", "b"}}},
        {"values trimmed", "a | b\n  c  |  d  \n", {{"a", "b"}, {"c", "d"}}},
        {"separator at the end adds none", "a|b|\n", {{"a", "b"}}},
        {"carriage returns and a last line without its end", "a|b\r\nc|d", {{"a", "b"}, {"c", "d"}}},
        {"empty file", "", {}},
        // 998 bytes are one line: the rest of a longer one is a line of its own.
        {"long line cut", a996 + "|bc|d\n", {{a996, "b"}, {"c", "d"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Lets each case start from a null pointer, so the read has to create the map and set its
        // name itself.
        drop();
        ASSERT_EQ(read(c.text), 0);
        EXPECT_EQ(pairs_of(map), c.pairs);
        EXPECT_STREQ(map->name, "names");
    }
}

TEST_F(Map, LineWithoutTwoValuesFailsTheRead)
{
    struct {
        const char *text;
        // The expected number counts from 0 and passes over comments and empty lines: in the third
        // case "a" is the fourth line of the file but has number 1, after "x|y" with 0.
        int line;
    } cases[] = {{"a|b|c\n", 0}, {"a\n", 0}, {"x|y\n# note\n\na\n", 1}, {"x|y\nz|w\na|b|c\n", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Both ways of reading must reject the line. No drop() is needed between the passes,
        // because a failed read that began with a null pointer leaves it null.
        for (tul_byte reset : {0, 1}) {
            // A fresh record for each read, since the comparison below expects exactly one entry.
            LogRecord log;
            EXPECT_EQ(read(c.text, reset), TUL_MAP_BAD_LINE);
            EXPECT_EQ(map, nullptr); // the map made for the read went back whole
            EXPECT_EQ(log.entries_from(5), (std::vector<std::string>{bad_line(path, c.line)}));
        }
    }
}

TEST_F(Map, FailedReadReleasesTheCallersPairsButKeepsTheRecord)
{
    ASSERT_EQ(read("a|b\n"), 0);
    // The read gets the address of map and could replace it; the saved pointer shows that the
    // caller's record is still the same one.
    tul_map *record = map;
    // The first line is good and the second fails. Neither the old pair a|b nor the new pair c|d
    // may remain, so the count is 0 afterwards.
    EXPECT_EQ(read("c|d\nbad\n", 0), TUL_MAP_BAD_LINE);
    EXPECT_EQ(map, record);
    EXPECT_EQ(map->count, 0);
    EXPECT_EQ(value("a"), "(null)");
}

TEST_F(Map, FileThatCannotBeOpened)
{
    LogRecord log;
    // The counts on either side of the failed read must agree, which shows that a map created
    // before the open failed was released again.
    tul_mem_info before = {};
    tul__mem_get_info(&before);
    EXPECT_EQ(tul__map_read_map("names", dir.file("none").c_str(), &map, 1), TUL_MAP_FAIL);
    EXPECT_EQ(map, nullptr);
    tul_mem_info after = {};
    tul__mem_get_info(&after);
    EXPECT_EQ(after.alloc_num, before.alloc_num);
    EXPECT_TRUE(log.has("5||@$@#tul_map@$@#GENERAL@$@#205@$@#unable to open file - " + dir.file("none")));
    // The log holds the condition as text after macro expansion, so NULL appears as ((void *)0)
    // and renaming the variable in the map code changes this entry.
    EXPECT_TRUE(log.has(internal_entry("fp != ((void *)0)", src)));
    // A map of the caller's keeps its pairs unless the read was to reset them.
    ASSERT_EQ(read("a|b\n"), 0);
    EXPECT_EQ(tul__map_read_map("names", dir.file("none").c_str(), &map, 0), TUL_MAP_FAIL);
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "b"}}));
    // The reset happens even though the open fails: the call reports failure and the old pairs are
    // gone all the same.
    EXPECT_EQ(tul__map_read_map("names", dir.file("none").c_str(), &map, 1), TUL_MAP_FAIL);
    EXPECT_EQ(map->count, 0);
}

// With reset, lines are stored without a check for a repeated old name, and a lookup finds the
// last: a|b and a|c both stay and "a" gives "c". Without reset, each line is added only if its old
// name is new, so a|b stays alone and "a" gives "b".
TEST_F(Map, ResetKeepsEveryPairAndFindsTheLast)
{
    ASSERT_EQ(read("a|b\na|c\n", 1), 0);
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "b"}, {"a", "c"}}));
    EXPECT_EQ(value("a"), "c");
    // Without this the second read would add to the two pairs already stored, and both would still
    // be there.
    drop();
    ASSERT_EQ(read("a|b\na|c\n", 0), 0);
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "b"}}));
    EXPECT_EQ(value("a"), "b");
}

TEST_F(Map, ReadIntoAMapAddsOrReplaces)
{
    ASSERT_EQ(read("a|b\n"), 0);
    tul_map *record = map;
    ASSERT_EQ(read("a|z\nc|d\n", 0), 0); // added: the pair a|b already there wins
    EXPECT_EQ(map, record);
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "b"}, {"c", "d"}}));
    ASSERT_EQ(read("e|f\n", 1), 0); // reset: only the file's pairs
    EXPECT_EQ(map, record);
    EXPECT_EQ(pairs_of(map), (Pairs{{"e", "f"}}));
    // The lookup tables must be emptied along with the array, or "a" would still lead to an entry
    // that is no longer its own.
    EXPECT_EQ(value("a"), "(null)");
    EXPECT_EQ(value("E"), "f");
}

TEST_F(Map, LookupsIgnoreCaseInBothDirections)
{
    ASSERT_EQ(read("a|b\nLayer|Layer name\n"), 0);
    EXPECT_EQ(value("A"), "b");
    EXPECT_EQ(value("LAYER"), "Layer name");
    EXPECT_EQ(value("x"), "(null)");
    EXPECT_EQ(name("B"), "a");
    EXPECT_EQ(name("layer NAME"), "Layer");
    // "a" is stored, but only as an old name; the reverse lookup searches new names alone.
    EXPECT_EQ(name("a"), "(null)");
}

TEST_F(Map, GuardsOfTheLookups)
{
    ASSERT_EQ(tul__map_create_map("names", &map), 0);
    const char *out = "x";
    LogRecord log;
    EXPECT_EQ(tul__map_find_value(nullptr, "a", &out), TUL_MAP_FAIL);
    EXPECT_EQ(tul__map_find_value(map, "a", nullptr), TUL_MAP_FAIL);
    EXPECT_EQ(tul_map_find_name(map, nullptr, &out), TUL_MAP_FAIL);
    EXPECT_EQ(tul_map_find_name(map, "b", nullptr), TUL_MAP_FAIL);
    // One condition for each call, in call order. The map and the name searched for are checked
    // together, the output pointer separately. In the two functions orig_name and new_name swap
    // roles, so the same text stands for an input in one and an output in the other. A pointer
    // passes only if its value is above 1000, so small numbers fail just as null does.
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{
                                       "((ullong)(map) > 1000) && ((ullong)(orig_name) > 1000)",
                                       "((ullong)(new_name) > 1000)",
                                       "((ullong)(map) > 1000) && ((ullong)(new_name) > 1000)",
                                       "((ullong)(orig_name) > 1000)",
                                   }));
}

TEST_F(Map, CreateCutsTheNameAndGuardsAsAnAllocationFailure)
{
    LogRecord log;
    // The name has 27 characters and the record holds 18 and a terminator. The excess is logged as
    // a failed condition, yet the call succeeds with the name cut.
    ASSERT_EQ(tul__map_create_map("a_name_longer_than_eighteen", &map), 0);
    EXPECT_STREQ(map->name, "a_name_longer_than");
    EXPECT_EQ(map->count, 0);
    // A live table has a positive handle; -1 marks a table that does not exist.
    EXPECT_GT(map->orig_td, 0);
    EXPECT_GT(map->new_td, 0);
    tul_map *other = nullptr;
    // Bad arguments give the allocation status here, unlike the other map functions, which return
    // TUL_MAP_FAIL. Callers that tell the two apart depend on this.
    EXPECT_EQ(tul__map_create_map(nullptr, &other), TUL_MAP_ALLOC_FAIL);
    EXPECT_EQ(tul__map_create_map("x", nullptr), TUL_MAP_ALLOC_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{
                                       "((name)?(int)strlen(name):0) <= (sizeof(map->name)-1)",
                                       "((ullong)(name) > 1000) && ((ullong)(map_p) > 1000)",
                                       "((ullong)(name) > 1000) && ((ullong)(map_p) > 1000)",
                                   }));
}

TEST_F(Map, FreeMapDestroysTheTablesAndKeepsTheRecord)
{
    ASSERT_EQ(read("a|b\n"), 0);
    // Saved first because the free sets the field to -1. Only the old handle can show that the
    // table itself was destroyed and not just forgotten.
    int td = map->orig_td;
    ASSERT_EQ(tul__map_free_map(map), 0);
    EXPECT_EQ(map->count, 0);
    EXPECT_EQ(map->entries, nullptr);
    EXPECT_EQ(map->orig_td, -1);
    EXPECT_EQ(map->new_td, -1);
    int index = 0;
    tul_byte found = 0;
    EXPECT_NE(tul__sort_tfind(td, "a", &index, &found), 0); // the handle is gone
    // The emptied record takes pairs again, its tables made anew.
    EXPECT_EQ(tul__map_add_name(map, "c", "d", nullptr), 0);
    EXPECT_EQ(value("c"), "d");
    EXPECT_EQ(tul__map_free_map(nullptr), TUL_MAP_FAIL);
}

namespace {

// Carries what the callback was told out to the test, and the test's answer back in. It is a
// global because the callback has no argument for data of the caller's.
struct Offer {
    std::string stored, offered, orig;
    int calls = 0;
    tul_byte answer = 0;
};
Offer offer;

// Copies the strings, so the checks made after the call do not depend on how long the passed
// pointers last.
int conflict(const char *stored, const char *offered, const char *orig, tul_byte *replace)
{
    offer.stored = stored;
    offer.offered = offered;
    offer.orig = orig;
    offer.calls++;
    *replace = offer.answer;
    // Not zero on purpose: tul__map_add_name still returns 0, so the outcome rests on *replace and
    // not on this value.
    return 7;
}

} // namespace

TEST_F(Map, AddedPairClashingWithAStoredOne)
{
    ASSERT_EQ(read("a|b\n"), 0);
    // Without a callback, or with the same new name, nothing changes and nobody is asked.
    EXPECT_EQ(tul__map_add_name(map, "A", "c", nullptr), 0);
    EXPECT_EQ(tul__map_add_name(map, "a", "b", conflict), 0);
    EXPECT_EQ(offer.calls, 0);
    offer.answer = 0;
    EXPECT_EQ(tul__map_add_name(map, "A", "c", conflict), 0);
    EXPECT_EQ(offer.calls, 1);
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "b"}}));
    offer.answer = 1;
    EXPECT_EQ(tul__map_add_name(map, "A", "c", conflict), 0);
    // The pair was offered as "A", but the callback is given the stored spelling "a". A
    // replacement changes only the new name, so the pair becomes a|c and not A|c.
    EXPECT_EQ((std::vector<std::string>{offer.stored, offer.offered, offer.orig}),
              (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "c"}}));
    EXPECT_EQ(value("a"), "c");
    // The reverse lookup follows the replacement.
    EXPECT_EQ(name("c"), "a");
    EXPECT_EQ(name("b"), "(null)");
}

// Tables lost (a rebuild that failed) are made again from the pairs, not empty.
TEST_F(Map, AddingToAMapWithoutTablesStillSeesItsPairs)
{
    ASSERT_EQ(read("a|b\n"), 0);
    // Destroying the tables is not enough: the fields must become -1 as well, since that is what
    // tells the map code to build new ones.
    tul__sort_tdestroy(map->orig_td);
    tul__sort_tdestroy(map->new_td);
    map->orig_td = map->new_td = -1;
    // "A" matches the stored "a" only if the new tables were filled from the pairs. With empty
    // tables A|z would be stored as a second pair.
    EXPECT_EQ(tul__map_add_name(map, "A", "z", nullptr), 0);
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "b"}}));
    EXPECT_EQ(name("b"), "a");
}

TEST_F(Map, AddedPairsAreFoundAndGrowTheArrayInLargeSteps)
{
    ASSERT_EQ(tul__map_create_map("names", &map), 0);
    for (int i = 0; i < 2500; i++) {
        std::string o = "old" + std::to_string(i), n = "new" + std::to_string(i);
        ASSERT_EQ(tul__map_add_name(map, o.c_str(), n.c_str(), nullptr), 0);
        if (i == 0)
            EXPECT_EQ(map->alloc, 2000);
    }
    // The first pair already takes room for 2000. At 2500 pairs that has been outgrown, and the
    // room is then 6000, not 4000.
    EXPECT_EQ(map->alloc, 2000 + 2000 + 2000);
    EXPECT_EQ(map->count, 2500);
    // The lookups must still reach entries on both sides of the growth: number 2499 was added
    // after it and number 1234 before it.
    EXPECT_EQ(value("OLD2499"), "new2499");
    EXPECT_EQ(name("new1234"), "old1234");
    EXPECT_EQ(tul__map_add_name(map, nullptr, nullptr, nullptr), 0); // null names are empty
    // The result is "" and not "(null)", so the pair of two empty names was really stored and
    // found.
    EXPECT_EQ(value(""), "");
    LogRecord log;
    EXPECT_EQ(tul__map_add_name(nullptr, "a", "b", nullptr), TUL_MAP_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{"((ullong)(map) > 1000)"}));
}

TEST_F(Map, CleanKeepsThePairsOfTheListedNewNames)
{
    ASSERT_EQ(read("a|b\nx|y\nc|B\n"), 0);
    // The list holds char pointers that are not const, so a string literal cannot be used
    // directly.
    char b[] = "b";
    char *list[] = {b};
    ASSERT_EQ(tul__map_clean_map(&map, list, 1), 0);
    // tul__str_eq compares exactly: c|B goes.
    EXPECT_EQ(pairs_of(map), (Pairs{{"a", "b"}}));
    EXPECT_EQ(value("x"), "(null)");
    EXPECT_EQ(value("c"), "(null)");
    EXPECT_EQ(name("b"), "a");
    // A null list is accepted with a count of 0 and removes every pair. With a count of 1, as in
    // the last call below, it is refused.
    ASSERT_EQ(tul__map_clean_map(&map, nullptr, 0), 0);
    EXPECT_EQ(map->count, 0);
    EXPECT_EQ(value("a"), "(null)");

    tul_map *none = nullptr;
    // A null map behind a valid pointer is simply nothing to clean; only a null pointer to the map
    // is an error.
    EXPECT_EQ(tul__map_clean_map(&none, list, 1), 0);
    LogRecord log;
    EXPECT_EQ(tul__map_clean_map(nullptr, list, 1), TUL_MAP_FAIL);
    EXPECT_EQ(tul__map_clean_map(&map, nullptr, 1), TUL_MAP_FAIL);
    EXPECT_EQ(log.conditions(src),
              (std::vector<std::string>{"((ullong)(map_p) > 1000)", "((ullong)(list) > 1000)"}));
}

namespace {

// The two lists run in parallel when both are asked for: names[i] and values[i] come from the same
// pair.
struct Found {
    std::vector<std::string> names, values;
};

// The search's lists (either may be left out), freed.
Found similar(tul_map *map, int mode, const char *t1, const char *t2, const char *t3, bool names = true,
              bool values = true)
{
    char **n = nullptr, **v = nullptr;
    // One count serves both lists. It starts at -1 so that a value left unset is not taken for an
    // empty result.
    int num = -1;
    EXPECT_EQ(tul__map_find_similar_values(map, mode, t1, t2, t3, names ? &n : nullptr, values ? &v : nullptr,
                                           &num),
              0);
    Found f;
    for (int i = 0; i < num; i++) {
        if (names)
            f.names.push_back(n[i]);
        if (values)
            f.values.push_back(v[i]);
    }
    // The caller owns the lists and their strings, and the free needs the count. A list that was
    // not asked for stays null and is skipped.
    if (n != nullptr)
        tul__str_list_text_free(n, num);
    if (v != nullptr)
        tul__str_list_text_free(v, num);
    return f;
}

} // namespace

TEST_F(Map, SearchBySubstring)
{
    // The pair xab|q is there twice to show that a result lists it once, and "ZZ top" differs in
    // case from "zz" to show that texts 1 and 2 ignore case.
    ASSERT_EQ(read("xab|q\nr|zz\nxab|q\nk|ZZ top\n"), 0);
    using V = std::vector<std::string>;
    // The texts matter only in mode 0. With "AB" and "zz", xab|q matches by its old name alone, so
    // a second pass adds r|zz and k|ZZ top. With "q" and "zz", the new name "q" already holds text
    // 1, so r|zz is not added. Text 3 must equal a whole name: "ZZ" is neither "zz" nor "ZZ top".
    struct {
        const char *what;
        int mode;
        const char *t1, *t2, *t3;
        V names, values;
    } cases[] = {
        {"mode 1: every pair once", 1, nullptr, nullptr, nullptr, {"xab", "r", "k"}, {"q", "zz", "ZZ top"}},
        // xab|q by its old name; no new name holds ab, so the pairs holding zz join.
        {"second pass after a first without new names", 0, "AB", "zz", nullptr, {"xab", "r", "k"},
         {"q", "zz", "ZZ top"}},
        {"a new name held text 1: no second pass", 0, "q", "zz", nullptr, {"xab"}, {"q"}},
        {"text 3 equals a name", 0, "none", "none", "r", {"r"}, {"zz"}},
        {"text 3 compared exactly", 0, "none", "none", "ZZ", {}, {}},
        {"text 1 alone finds nothing", 0, "ab", nullptr, nullptr, {}, {}},
        {"text 3 without text 2 takes every pair", 0, "", "", "r", {"xab", "r", "k"}, {"q", "zz", "ZZ top"}},
        {"other modes take every pair", 2, "nowhere", "x", nullptr, {"xab", "r", "k"}, {"q", "zz", "ZZ top"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Found f = similar(map, c.mode, c.t1, c.t2, c.t3);
        EXPECT_EQ(f.names, c.names);
        EXPECT_EQ(f.values, c.values);
    }
}

// What counts as a repeat depends on the lists asked for. By new names alone, a|v and b|v give one
// "v"; by old names alone, a|v and a|w give one "a". With both lists all three pairs differ, so
// "a" appears twice.
TEST_F(Map, SearchListsEachAskedForPartOnce)
{
    ASSERT_EQ(read("a|v\nb|v\na|w\n"), 0);
    EXPECT_EQ(similar(map, 1, nullptr, nullptr, nullptr, false, true).values, (std::vector<std::string>{"v", "w"}));
    EXPECT_EQ(similar(map, 1, nullptr, nullptr, nullptr, true, false).names, (std::vector<std::string>{"a", "b"}));
    Found both = similar(map, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(both.names, (std::vector<std::string>{"a", "b", "a"}));
    // Names that would run together in one key stay apart.
    drop();
    // Simply joined, both pairs would read "abc" and the second would be dropped as a repeat.
    ASSERT_EQ(read("ab|c\na|bc\n"), 0);
    EXPECT_EQ(similar(map, 1, nullptr, nullptr, nullptr).names.size(), 2u);
}

TEST_F(Map, SearchGuards)
{
    ASSERT_EQ(read("a|b\n"), 0);
    char **n = (char **)1, **v = (char **)1;
    int num = -1;
    LogRecord log;
    EXPECT_EQ(tul__map_find_similar_values(map, 1, "a", "a", "a", nullptr, nullptr, &num), TUL_MAP_FAIL);
    // The count is set to 0 although the call fails, so a caller that loops over it does nothing.
    EXPECT_EQ(num, 0);
    EXPECT_EQ(tul__map_find_similar_values(nullptr, 1, "a", "a", "a", &n, &v, &num), TUL_MAP_FAIL);
    EXPECT_EQ(tul__map_find_similar_values(map, 1, "a", "a", "a", &n, &v, nullptr), TUL_MAP_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{
                                       "do_names || do_values",
                                       "((ullong)(map) > 1000) && ((ullong)(names_num_p) > 1000)",
                                       "((ullong)(map) > 1000) && ((ullong)(names_num_p) > 1000)",
                                   }));
}

TEST_F(Map, WrittenMapReadsBackToTheSamePairs)
{
    // The input mixes everything that writing evens out: the comment and the empty line disappear,
    // the spaces are trimmed and the tab becomes "|". The empty old name and the second "a"
    // survive, because the default read keeps every line.
    ASSERT_EQ(read("# head\na | b\n\nc\td\n|e\na|f\n"), 0);
    std::string out = dir.file("out.map");
    ASSERT_EQ(tul__map_write_map(out.c_str(), map), 0);
    EXPECT_EQ(tul_test::read_file(out), "a|b\nc|d\n|e\na|f\n");
    // Not the fixture's map, so TearDown does not release it; its contents and its record are
    // freed by hand below.
    tul_map *again = nullptr;
    ASSERT_EQ(tul__map_read_map("again", out.c_str(), &again, 1), 0);
    EXPECT_EQ(pairs_of(again), pairs_of(map));
    tul__map_free_map(again);
    tul__mem_free(again, 1, __FILE__, __LINE__);

    // An emptied map is still valid to write. It replaces the earlier content of the file with
    // nothing.
    ASSERT_EQ(tul__map_free_map(map), 0);
    ASSERT_EQ(tul__map_write_map(out.c_str(), map), 0);
    EXPECT_EQ(tul_test::read_file(out), "");
}

TEST_F(Map, WriteThatCannotOpenLeavesNothing)
{
    ASSERT_EQ(read("a|b\n"), 0);
    LogRecord log;
    EXPECT_EQ(tul__map_write_map(dir.file("no/such/dir").c_str(), map), TUL_MAP_FAIL);
    EXPECT_TRUE(log.has("5||@$@#tul_map@$@#GENERAL@$@#306@$@#unable to open file - " + dir.file("no/such/dir")));
    EXPECT_TRUE(log.has(internal_entry("fp != ((void *)0)", src)));
    EXPECT_EQ(tul__map_write_map(path.c_str(), nullptr), TUL_MAP_FAIL);
    // The null map was refused before the file was opened for writing, since the old content is
    // still there.
    EXPECT_EQ(tul_test::read_file(path), "a|b\n");
}

// Map files are kept in EUC-JP; on a Shift_JIS machine names are converted both ways.
TEST_F(Map, FilesAreConvertedWhenTheMachineEncodingDiffers)
{
    tul_nls_set_lang_enc(1, 2);
    // If the encodings agreed, nothing would be converted and the byte checks below would have no
    // meaning, so the test stops here.
    ASSERT_FALSE(tul__nls_native_encoding());
    ASSERT_EQ(read("\xa4\xa2|\xb0\xa1\n"), 0);
    EXPECT_EQ(pairs_of(map), (Pairs{{"\x82\xa0", "\x88\x9f"}}));
    std::string out = dir.file("out.map");
    ASSERT_EQ(tul__map_write_map(out.c_str(), map), 0);
    EXPECT_EQ(tul_test::read_file(out), "\xa4\xa2|\xb0\xa1\n");
}

// A Shift_JIS character whose second byte is "|" stays whole: the split walks characters.
TEST_F(Map, SeparatorByteInsideAShiftJisCharacter)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    tul_nls_set_lang_enc(1, 2);
    tul__str_set_lang(0);
    // The converted line is 83 7c 7c 83 7c, where 7c is the byte of "|". Splitting at the first
    // such byte would leave a lone 83 as the old name; the separator is the second one.
    ASSERT_EQ(read("\xa5\xdd|\xa5\xdd\n"), 0);
    EXPECT_EQ(pairs_of(map), (Pairs{{"\x83\x7c", "\x83\x7c"}}));
}

// ---- fault injection ----------------------------------------------------------

namespace {

// Old names are unique while new names repeat every seven lines, so old8 has new1 and old39 has
// new4 (39 % 7). The counts checked in the fault tests below follow from this text and change with
// it.
std::string fault_map_text()
{
    std::string text = "# names\n";
    for (int i = 0; i < 40; i++)
        text += "old" + std::to_string(i) + "|new" + std::to_string(i % 7) + "\n";
    return text;
}

void fault_file(Fx &c)
{
    c.target = c.dir + "/names.map";
    tul_test::write_file(c.target, fault_map_text());
}

// Leaves c.p untouched if the read fails; drop_map takes a null pointer as nothing to free.
void fault_map(Fx &c)
{
    fault_file(c);
    tul_map *map = nullptr;
    if (tul__map_read_map("names", c.target.c_str(), &map, 1) == 0)
        c.p = map;
}

// A map that differs from its file, so that a rewrite shows whether the old content stayed.
void changed_map(Fx &c)
{
    fault_map(c);
    if (c.p != nullptr)
        tul__map_add_name((tul_map *)c.p, "added", "pair", nullptr);
}

void drop_map(Fx &c)
{
    tul_map *map = (tul_map *)c.p;
    if (map != nullptr) {
        tul__map_free_map(map);
        tul__mem_free(map, 1, __FILE__, __LINE__);
    }
    c.p = nullptr;
}

// A null map, a failed lookup and a missing name all give false, so the result can be checked even
// when the call before it failed.
bool holds(tul_map *map, const char *orig, const char *expect)
{
    const char *v = nullptr;
    return map != nullptr && tul__map_find_value(map, orig, &v) == 0 && v != nullptr && strcmp(v, expect) == 0;
}

int read_into(Fx &c, tul_byte reset)
{
    tul_map *map = nullptr;
    int st = tul__map_read_map("names", c.target.c_str(), &map, reset);
    // Stored before the result is judged, so that drop_map can release whatever the read returned,
    // on success or failure.
    c.p = map;
    // The count is 40 with either reset value because no old name repeats. The upper-case lookup
    // also proves that the table was built.
    return TUL_WHOLE(st, map != nullptr && map->count == 40 && holds(map, "OLD39", "new4"));
}

} // namespace

// Each row has a name, a set-up, the operation and a clean-up. The operations hand TUL_WHOLE both
// the status and a check of the map, so a success that left the result incomplete can be told from
// a real one.
TUL_OOM_OPS(map_ops,
    {"create", nullptr,
     [](Fx &c) {
         tul_map *map = nullptr;
         int st = tul__map_create_map("names", &map);
         c.p = map;
         return TUL_WHOLE(st, map != nullptr && map->orig_td > 0 && map->new_td > 0);
     },
     drop_map},
    {"read_reset", fault_file, [](Fx &c) { return read_into(c, 1); }, drop_map},
    {"read_adding", fault_file, [](Fx &c) { return read_into(c, 0); }, drop_map},
    {"add_name", fault_map,
     [](Fx &c) {
         tul_map *map = (tul_map *)c.p;
         return TUL_WHOLE(tul__map_add_name(map, "fresh", "name", nullptr), holds(map, "fresh", "name"));
     },
     drop_map},
    {"add_name_replacing", fault_map,
     [](Fx &c) {
         tul_map *map = (tul_map *)c.p;
         auto yes = [](const char *, const char *, const char *, tul_byte *r) { *r = 1; return 0; };
         return TUL_WHOLE(tul__map_add_name(map, "old3", "other", yes), holds(map, "old3", "other"));
     },
     drop_map},
    {"find_value_building",
     [](Fx &c) {
         fault_map(c);
         tul_map *map = (tul_map *)c.p;
         // Removing the tables in the set-up moves their rebuilding into the lookup, so its
         // allocations belong to the operation under test.
         tul__sort_tdestroy(map->orig_td);
         tul__sort_tdestroy(map->new_td);
         map->orig_td = map->new_td = -1;
     },
     [](Fx &c) {
         const char *v = nullptr;
         return TUL_WHOLE(tul__map_find_value((tul_map *)c.p, "old5", &v), v != nullptr && strcmp(v, "new5") == 0);
     },
     drop_map},
    {"clean", fault_map,
     [](Fx &c) {
         tul_map *map = (tul_map *)c.p;
         char keep[] = "new1";
         char *list[] = {keep};
         // Six pairs have new1: old1, old8, old15, old22, old29 and old36.
         return TUL_WHOLE(tul__map_clean_map(&map, list, 1), map->count == 6 && holds(map, "old8", "new1"));
     },
     drop_map},
    {"find_similar", fault_map,
     [](Fx &c) {
         tul_map *map = (tul_map *)c.p;
         char **values = nullptr;
         // The names go to c.list for the clean-up to free, while the values are local and freed
         // here. Both use the same count.
         int st = tul__map_find_similar_values(map, 0, "old1", "x", nullptr, &c.list, &values, &c.n);
         if (values != nullptr)
             tul__str_list_text_free(values, c.n);
         // "old1" is part of old1 and of old10 to old19, which makes 11. No new name holds it, so
         // the second pass runs, but no name holds "x" and it adds nothing.
         return TUL_WHOLE(st, c.n == 11);
     },
     [](Fx &c) {
         tul_test::free_list(c);
         drop_map(c);
     }},
    {"write", fault_map,
     [](Fx &c) { return tul__map_write_map((c.dir + "/out.map").c_str(), (tul_map *)c.p); }, drop_map},
);

// The map is written over the file it was read from. The file has 40 pairs and the map 41, so the
// old and the new content cannot be confused.
TUL_IO_OPS(map_ops,
    {"write", IoKind::rewrite, changed_map,
     [](Fx &c) { return tul__map_write_map(c.target.c_str(), (tul_map *)c.p); }, drop_map, nullptr},
);
