// Text lists (splitting, joining, merging, adding), integer lists, line
// breaking and reading, growing text buffers and string pools.
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_sort.h"
#include "tul_str.h"
#include "tul_str_list.h"

#include "tul_test_alloc.h"
#include "tul_test_locale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using tul_test::fail_after;
using tul_test::live_blocks;

namespace {

using Strings = std::vector<std::string>;

// Runs the splits, joins, merges, line functions and text buffers on small inputs and compares
// three things: the result, the logged conditions and the number of live blocks. Tests set
// fail_after to n so that n allocations succeed and the next one fails, then put it back to -1.
// take() hands over the logged conditions and empties the log, so a message left untaken turns up
// in the next take(). Blocks that the library keeps for later calls appear as before + 1 or before
// + 51.
class StrList : public tul_test::CountedAlloc {};

// Copies the items, so the result stays usable after the list is freed or its static slots are
// filled again. A count of 0 reads nothing, which lets list be null; with a larger count each item
// must be a real string.
Strings as_strings(char **list, int n)
{
    Strings s;
    for (int i = 0; i < n; i++)
        s.push_back(list[i]);
    return s;
}

// The shape shared by the four delimiter splits: text, delimiters, address of the list, address of
// the count. It lets one table or loop run them against the same expectations.
typedef int (*split_fn)(const char *, const char *, char ***, int *);

} // namespace

/* ---------------------------------------------------------------- splitting */

TEST_F(StrList, Splits)
{
    struct Case {
        const char *name;
        split_fn fn;
        const char *text, *delim;
        Strings expect;
    };
    // The splits differ in what they do with empty items. For " a ,, b ," plain and full treat
    // ",," as one break and give a, b, while complete gives a, "", b. For "a, ,b" plain drops the
    // blank item and full keeps it as "". Complete adds no item after a final delimiter, so ",;"
    // gives two empty items, not three. Each character of delim is a delimiter by itself.
    const std::vector<Case> cases = {
        {"plain", tul__str_list_text, " a ,, b ,", ",", {"a", "b"}},
        {"full", tul__str_list_text_full, " a ,, b ,", ",", {"a", "b"}},
        {"complete", tul__str_list_complete_text, " a ,, b ,", ",", {"a", "", "b"}},
        {"plain, blank item dropped", tul__str_list_text, "a, ,b", ",", {"a", "b"}},
        {"full, blank item kept", tul__str_list_text_full, "a, ,b", ",", {"a", "", "b"}},
        {"complete, leading delimiter", tul__str_list_complete_text, ",a", ",", {"", "a"}},
        {"complete, only delimiters", tul__str_list_complete_text, ",;", ",;", {"", ""}},
        {"several delimiters, tabs trimmed", tul__str_list_text, "\tx|y;z\t", "|;", {"x", "y", "z"}},
        {"no delimiter in the text", tul__str_list_text, "  one  ", ",", {"one"}},
        {"only delimiters", tul__str_list_text, ",,,", ",", {}},
        {"no-alloc", tul__str_list_complete_text_noalloc, " a ,, b ,", ",", {"a", "", "b"}},
        {"no-alloc, leading delimiter", tul__str_list_complete_text_noalloc, ",a", ",", {"", "a"}},
    };
    // The sum at the end holds only if the static split list does not exist yet at this point.
    // Both no-alloc rows use that one list, so its blocks are counted once.
    long before = live_blocks;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with values no split would give, so a call that leaves one unwritten
        // shows up below.
        char **list = (char **)1;
        int n = -1;
        ASSERT_EQ(c.fn(c.text, c.delim, &list, &n), 0);
        EXPECT_EQ(as_strings(list, n), c.expect);
        if (n == 0)
            EXPECT_EQ(list, nullptr);
        // The allocating splits hand the array and its items to the caller. The no-alloc list
        // stays with the library and is used again by the next split, so it must not be freed
        // here.
        if (c.fn != tul__str_list_complete_text_noalloc)
            tul__str_list_text_free(list, n);
    }
    EXPECT_TRUE(take().empty());
    // Only the static split list stays: the array and its 50 slots.
    EXPECT_EQ(live_blocks, before + 51);
}

TEST_F(StrList, SplitGuardsAndEmptyTexts)
{
    char **list = (char **)1;
    int n = -1;
    // For the two complete forms a null or empty text is an empty list: status 0, null list, count
    // 0 and nothing logged. The plain and full forms refuse a null text, as checked below.
    for (split_fn fn : {tul__str_list_complete_text, tul__str_list_complete_text_noalloc}) {
        for (const char *text : {(const char *)nullptr, ""}) {
            list = (char **)1;
            n = -1;
            EXPECT_EQ(fn(text, ",", &list, &n), 0);
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(n, 0);
        }
    }
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(tul__str_list_text(nullptr, ",", &list, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_list_text_full("a", ",", nullptr, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings(2, "((ullong)(str) > 1000) && ((ullong)(list) > 1000) && ((ullong)(num_list) > 1000)")));
    // A small integer in place of the text is refused before it is read.
    for (split_fn fn : {tul__str_list_complete_text, tul__str_list_complete_text_noalloc}) {
        list = (char **)1;
        n = -1;
        // The guard asks for an address greater than 1000, so 1000 is the highest value still
        // refused. Each pass makes two refused calls, which gives the four equal log entries after
        // the loop.
        EXPECT_EQ(fn((const char *)1000, ",", &list, &n), 1);
        EXPECT_EQ(fn("a,b", nullptr, &list, &n), 1);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(take(), (Strings(4, "((ullong)(str) > 1000) && ((ullong)(delim) > 1000)")));
}

// Failures while splitting free what was built and give 2 (growth) or 1 (copy).
TEST_F(StrList, SplitAllocationFailuresFreeEverything)
{
    // Fifteen items, because the array starts with 10 slots and has to grow for the eleventh. The
    // comma at the end adds no item.
    std::string text;
    for (int i = 0; i < 15; i++)
        text += "item" + std::to_string(i) + ",";
    struct Case {
        long fail_after;
        int status;
        const char *cond;
    };
    // Allocations: the copy of the text, the array (10), 10 items, the grown array, ...
    const std::vector<Case> cases = {
        {0, TUL_STR_ALLOC_FAIL, "(temp_str) != ((void *)0)"},
        {1, TUL_STR_ALLOC_FAIL, "((ullong)(_new_buf) > 1000)"},
        {5, TUL_STR_BAD_ARG, "((ullong)(l[num_l]) > 1000)"},
        {12, TUL_STR_ALLOC_FAIL, "((ullong)(_new_buf) > 1000)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail_after);
        long before = live_blocks;
        char **list = (char **)1;
        int n = -1;
        fail_after = c.fail_after;
        EXPECT_EQ(tul__str_list_text(text.c_str(), ",", &list, &n), c.status);
        fail_after = -1;
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(n, 0);
        // Equal counts prove that the text copy, the array and the items built so far were
        // released, since the caller gets a null list and could not free them.
        EXPECT_EQ(live_blocks, before);
        EXPECT_EQ(take(), (Strings{c.cond}));
    }
}

// The static split list: 50 slots of 1400 bytes by default, or as set up.
TEST_F(StrList, NoAllocSplitLimits)
{
    // Joins the numbers 0 to n - 1 with commas, so items(3) is "0,1,2" and the text has exactly n
    // items.
    auto items = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += (i ? "," : "") + std::to_string(i);
        return s;
    };
    char **list;
    int n;
    // Fifty items fill the default slots exactly, the last at index 49. With 51 items the check
    // num_l < global_num_str_list fails at num_l 50, and the caller gets no list at all rather
    // than the first fifty.
    ASSERT_EQ(tul__str_list_complete_text_noalloc(items(50).c_str(), ",", &list, &n), 0);
    EXPECT_EQ(n, 50);
    EXPECT_STREQ(list[49], "49");
    char **first = list;
    ASSERT_EQ(tul__str_list_complete_text_noalloc("x", ",", &list, &n), 0);
    EXPECT_EQ(list, first); // the same static list every time
    EXPECT_EQ(tul__str_list_complete_text_noalloc(items(51).c_str(), ",", &list, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(take(), (Strings{"num_l < global_num_str_list"}));

    // Twice the length must stay below 10000 bytes.
    std::string t4999(4999, 'a'), t5000(5000, 'a');
    // 5000 * 2 is 10000, which is not below 10000; 4999 * 2 is 9998 and passes.
    EXPECT_EQ(tul__str_list_complete_text_noalloc(t5000.c_str(), ",", &list, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"len*2 < sizeof(temp_str2)"}));
    // 4999 bytes pass that test; the item is longer than a slot and is cut.
    ASSERT_EQ(tul__str_list_complete_text_noalloc(t4999.c_str(), ",", &list, &n), 0);
    // A cut item is logged but the status stays 0, so a caller who looks only at the status does
    // not learn that text was lost.
    EXPECT_EQ(strlen(list[0]), 1400u);
    EXPECT_EQ(take(), (Strings{"((p)?(int)strlen(p):0) <= (global_len_str_list)"}));

    // Own sizes; 0 slots brings back the default; negative slots refuse every split.
    ASSERT_EQ(tul__str_list_complete_text_init(2, 3), 0);
    // With 2 slots of 3 characters "abcd" is cut to "abc" and "e" fits. The split after it has
    // three items and is refused.
    ASSERT_EQ(tul__str_list_complete_text_noalloc("abcd,e", ",", &list, &n), 0);
    EXPECT_EQ(as_strings(list, n), (Strings{"abc", "e"}));
    EXPECT_EQ(tul__str_list_complete_text_noalloc("a,b,c", ",", &list, &n), TUL_STR_BAD_ARG);
    // Drops the messages of the cut and of the refused third item, so the take() further down
    // holds only what follows.
    take();
    ASSERT_EQ(tul__str_list_complete_text_init(0, 0), 0);
    ASSERT_EQ(tul__str_list_complete_text_noalloc(items(50).c_str(), ",", &list, &n), 0);
    // A negative count is accepted by the set-up, but no index is below it, so even the first item
    // is refused. The split is made twice to show that a refusal does not bring the default list
    // back, as a count of 0 does.
    ASSERT_EQ(tul__str_list_complete_text_init(-1, 10), 0);
    EXPECT_EQ(tul__str_list_complete_text_noalloc("a", ",", &list, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_list_complete_text_noalloc("a", ",", &list, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_list_complete_text_init(3, 0), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"num_l < global_num_str_list", "num_l < global_num_str_list", "max_str_len > 0"}));
    // The failed set-up left no list: the next split makes the default one.
    ASSERT_EQ(tul__str_list_complete_text_noalloc("p,q", ",", &list, &n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(StrList, StaticListSetupFailures)
{
    long before = live_blocks;
    // The set-up allocates the array and then one block per slot. 0 fails the array; 2 lets the
    // array and the first slot through and fails the second slot, so two blocks have to be given
    // back.
    fail_after = 0;
    EXPECT_EQ(tul__str_list_complete_text_init(3, 5), TUL_STR_ALLOC_FAIL);
    fail_after = 2;
    EXPECT_EQ(tul__str_list_complete_text_init(3, 5), TUL_STR_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(take(), (Strings{"(global_str_list) != ((void *)0)", "(global_str_list[i]) != ((void *)0)"}));
    EXPECT_EQ(live_blocks, before);
}

TEST_F(StrList, SplitInPlace)
{
    struct Case {
        const char *text;
        char sep;
        Strings expect;
    };
    // One separator character, no trimming and no dropping: k separators give k + 1 items, so ",,"
    // gives three empty ones and an empty text gives one.
    const std::vector<Case> cases = {
        {"a,b,", ',', {"a", "b", ""}},
        {"x", ',', {"x"}},
        {"", ',', {""}},
        {",,", ',', {"", "", ""}},
        {" a b ", ' ', {"", "a", "b", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The split writes its terminators into the text it is given, so it needs a writable copy.
        // The items are addresses inside buf and end with it.
        std::string buf = c.text;
        char **list;
        int n;
        ASSERT_EQ(tul__str_str2list(buf.data(), c.sep, &list, &n), 0);
        EXPECT_EQ(as_strings(list, n), c.expect);
        if (n > 0)
            EXPECT_EQ(list[0], buf.data()); // items point into the text
        tul__str_list_text_free(list, 0);     // only the array is ours
    }
    // Twelve items make the array grow past its first ten slots.
    std::string many = "0;1;2;3;4;5;6;7;8;9;10;11";
    char **list;
    int n;
    ASSERT_EQ(tul__str_str2list(many.data(), ';', &list, &n), 0);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(list[11], "11");
    tul__str_list_text_free(list, 0);
    list = (char **)1;
    // A null text gives status 0 and an empty list here but is still logged, unlike in the
    // complete splits, which say nothing. That is the first of the two messages taken below.
    EXPECT_EQ(tul__str_str2list(nullptr, ';', &list, &n), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(tul__str_str2list(many.data(), ';', &list, nullptr), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"((ullong)(str) > 1000)", "((ullong)(list) > 1000) && ((ullong)(num_list) > 1000)"}));
}

/* ------------------------------------------------------------------ joining */

TEST_F(StrList, Join)
{
    const char *abc[] = {"a", "b", "c"};
    char *s = (char *)1;
    // The separator goes between items and not after the last. A '\0' separator means none at all,
    // so the next join gives "abc" instead of ending after "a".
    ASSERT_EQ(tul__str_list2str((char **)abc, 3, ';', &s), 0);
    EXPECT_STREQ(s, "a;b;c");
    // The joined text is a block of its own that the caller frees with tul__mem_free; the items
    // still belong to the list.
    tul__mem_free(s, 1, "test", 0);
    ASSERT_EQ(tul__str_list2str((char **)abc, 3, '\0', &s), 0);
    EXPECT_STREQ(s, "abc");
    tul__mem_free(s, 1, "test", 0);
    const char *empties[] = {"", ""};
    ASSERT_EQ(tul__str_list2str((char **)empties, 2, '/', &s), 0);
    EXPECT_STREQ(s, "/");
    tul__mem_free(s, 1, "test", 0);
    s = (char *)1;
    // No items give a null text, not an empty one, and a null list is accepted as long as the
    // count is 0. With a count of 1 the same null list is refused below.
    ASSERT_EQ(tul__str_list2str(nullptr, 0, ';', &s), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(take().empty());

    const char *with_null[] = {"a", nullptr};
    EXPECT_EQ(tul__str_list2str((char **)with_null, 2, ';', &s), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_list2str(nullptr, 1, ';', &s), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_list2str((char **)abc, 3, ';', nullptr), TUL_STR_BAD_ARG);
    fail_after = 0;
    EXPECT_EQ(tul__str_list2str((char **)abc, 3, ';', &s), TUL_STR_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(take(), (Strings{"((ullong)(list[i]) > 1000)", "((ullong)(list) > 1000)", "((ullong)(str_p) > 1000)",
                               "(str) != ((void *)0)"}));
}

/* ------------------------------------------------------ merging and adding */

namespace {
// Builds a list as the library's own functions expect to free it: one block for the array and one
// for each item. The array has one slot more than there are items; that slot is not set, and a
// test that counts it in must fill it first.
char **make_list(const Strings &items)
{
    char **l = (char **)tul__mem_malloc((int64_t)(items.size() + 1) * sizeof(char *), 1, "test", 0);
    for (size_t i = 0; i < items.size(); i++) {
        l[i] = (char *)tul__mem_malloc((int64_t)items[i].size() + 1, 1, "test", 0);
        strcpy(l[i], items[i].c_str());
    }
    return l;
}
} // namespace

TEST_F(StrList, Merge)
{
    // List 1 must be on the heap, because a merge that adds something replaces the array. List 2
    // is only copied from, so string literals will do.
    char **l1 = make_list({"A", "b"});
    int n1 = 2;
    const char *l2[] = {"a", "Cu", "cu"};
    ASSERT_EQ(tul__str_lists_merge(&l1, &n1, (char **)l2, 3), 0);
    // Texts are compared without case and the first spelling wins: "a" equals "A" and is dropped,
    // "Cu" is new, and "cu" then equals the "Cu" just added.
    EXPECT_EQ(as_strings(l1, n1), (Strings{"A", "b", "Cu"}));

    // Nothing new: list 1 stays as it was, the same array.
    char **same = l1;
    const char *l3[] = {"B", "cU"};
    ASSERT_EQ(tul__str_lists_merge(&l1, &n1, (char **)l3, 2), 0);
    EXPECT_EQ(l1, same);
    EXPECT_EQ(n1, 3);
    ASSERT_EQ(tul__str_lists_merge(&l1, &n1, (char **)l3, 0), 0);
    EXPECT_EQ(l1, same);

    // An empty list 1 takes list 2 without its repeats.
    char **e = nullptr;
    int ne = 0;
    const char *l4[] = {"x", "X", "y"};
    ASSERT_EQ(tul__str_lists_merge(&e, &ne, (char **)l4, 3), 0);
    EXPECT_EQ(as_strings(e, ne), (Strings{"x", "y"}));
    tul__str_list_text_free(e, ne);

    // The bad length sits in its own variable, so n1 keeps the true count of 3 for the free at the
    // end.
    int bad = -1;
    EXPECT_EQ(tul__str_lists_merge(&l1, &bad, (char **)l3, 2), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"((ullong)(list1) > 1000) && ((ullong)(list2) > 1000) && ((ullong)(len1) > 1000) && "
                               "*len1 >= 0 && len2 >= 0"}));
    tul__str_list_text_free(l1, n1);
}

// A merge that fails part-way frees the copies it made and leaves list 1 alone.
TEST_F(StrList, MergeFailureFreesItsCopies)
{
    char **l1 = make_list({"a", "b", "c"});
    int n1 = 3;
    const char *l2[] = {"d", "e"};
    struct Case {
        long fail_after;
        const char *cond;
    };
    // The merged array is allocated first, then a copy of each of the five texts, those of list 1
    // included. 0 fails the array, 2 fails the second copy and 5 fails the last. Since list 1 is
    // copied and not moved, it can stay whole when a later copy fails.
    for (const Case &c : std::vector<Case>{{0, "new_merged_list != ((void *)0)"},
                                           {2, "new_merged_list[i] != ((void *)0)"},
                                           {5, "new_merged_list[i] != ((void *)0)"}}) {
        SCOPED_TRACE(c.fail_after);
        long before = live_blocks;
        char **keep = l1;
        fail_after = c.fail_after;
        EXPECT_EQ(tul__str_lists_merge(&l1, &n1, (char **)l2, 2), TUL_STR_ALLOC_FAIL);
        fail_after = -1;
        EXPECT_EQ(live_blocks, before);
        EXPECT_EQ(l1, keep);
        EXPECT_EQ(as_strings(l1, n1), (Strings{"a", "b", "c"}));
        EXPECT_EQ(take(), (Strings{c.cond}));
    }
    tul__str_list_text_free(l1, n1);
}

TEST_F(StrList, AddToList)
{
    char **list = nullptr;
    int n = 0, alloc = 0;
    // An empty list is a null array with both counts 0. The last argument is the growth step, and
    // the first text allocates that many slots.
    ASSERT_EQ(tul__str_add_to_list("x", &list, &n, &alloc, 4), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(alloc, 4);
    ASSERT_EQ(tul__str_add_to_list("X", &list, &n, &alloc, 4), 0);
    EXPECT_EQ(n, 1); // equal without case: nothing changes
    for (const char *s : {"a", "b", "c"})
        ASSERT_EQ(tul__str_add_to_list(s, &list, &n, &alloc, 4), 0);
    EXPECT_EQ(alloc, 4);
    // x, a, b and c fill the 4 slots, so the fifth text is the first to make the array grow again.
    ASSERT_EQ(tul__str_add_to_list("d", &list, &n, &alloc, 4), 0);
    EXPECT_EQ(alloc, 12); // 4 + the larger of 4 and twice 4
    EXPECT_EQ(as_strings(list, n), (Strings{"x", "a", "b", "c", "d"}));
    EXPECT_EQ(tul__str_add_to_list(nullptr, &list, &n, &alloc, 4), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_add_to_list("e", &list, nullptr, &alloc, 4), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"((ullong)(str) > 1000)", "((ullong)(list_sz_p) > 1000) && ((ullong)(alloc_sz_p) > 1000)"}));
    tul__str_list_text_free(list, n);
    EXPECT_EQ(tul__str_list_text_free(nullptr, 3), 0);
}

TEST_F(StrList, ListFreeReleasesItemsAndArray)
{
    long before = live_blocks;
    char **l = make_list({"a", "b"});
    // Fills the spare slot that make_list adds, so that a count of 3 stays inside the array.
    l[2] = nullptr;
    EXPECT_EQ(tul__str_list_text_free(l, 3), 0); // null items are skipped
    EXPECT_EQ(live_blocks, before);
    l = make_list({"a"});
    // Freeing with count 0 loses the way to the item, so its address is kept to release it by
    // hand.
    char *item = l[0];
    EXPECT_EQ(tul__str_list_text_free(l, 0), 0); // count below 1: the array only
    EXPECT_EQ(live_blocks, before + 1);
    tul__mem_free(item, 1, "test", 0);
}

/* ----------------------------------------------------------------- integers */

TEST_F(StrList, Integers)
{
    struct Case {
        const char *text;
        int max, status;
        std::vector<int> expect; // values read, count as the size
    };
    // Blank, comma, semicolon, colon and point all separate numbers, which is why "1.5" reads as 1
    // and 5. A sign belongs to its number. Any other token refuses the whole text, but only if it
    // is reached before the maximum.
    const std::vector<Case> cases = {
        {"3, 4;5", 2, 0, {3, 4}},
        {"3, 4;5", 5, 0, {3, 4, 5}},
        {"1.5", 5, 0, {1, 5}},
        {"-7:+8", 5, 0, {-7, 8}},
        {"3 x", 5, TUL_STR_BAD_ARG, {}},
        {"", 5, 0, {}},
        {"3", 0, 0, {}},
        {"3 4 x", 2, 0, {3, 4}}, // the maximum is reached before the bad token
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int arr[8] = {0};
        int n = -1;
        EXPECT_EQ(tul__str_list_int(c.text, c.max, arr, &n), c.status);
        // Building the range needs n to be 0 or more after failures too; a refused text sets it to
        // 0.
        EXPECT_EQ(std::vector<int>(arr, arr + n), c.expect);
    }
    int arr[2] = {0, 0}, n = -1;
    EXPECT_EQ(tul__str_list_int("4 y", 2, arr, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(n, 0);
    // Only the count tells what is valid: after a refusal it is 0 although the array has been
    // written.
    EXPECT_EQ(arr[0], 4); // values read so far stay in the array
    EXPECT_EQ(tul__str_list_int(nullptr, 2, arr, &n), 0);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(tul__str_list_int("1", 2, arr, nullptr), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_list_int("1", 2, nullptr, &n), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"((ullong)(num_int) > 1000)", "((ullong)(int_array) > 1000)"}));
}

/* -------------------------------------------------------------------- lines */

TEST_F(StrList, BreakLong)
{
    struct Case {
        const char *text;
        int max;
        const char *expect;
    };
    // A line is broken at its last blank, which is replaced and adds no length. A word longer than
    // the limit gets a hyphen and a line feed put in, and the hyphen comes on top of the limit:
    // with 4, "abcd-" has five characters.
    const std::vector<Case> cases = {
        {"abc defgh", 5, "abc\ndefgh"},
        {"abcdefgh", 5, "abcde-\nfgh"},
        {"abcde fgh", 5, "abcde\nfgh"}, // the blank that overflows becomes the break
        {"abcdefghijkl", 4, "abcd-\nefgh-\nijkl"},
        {"ab\nabcdef", 5, "ab\nabcde-\nf"}, // the count restarts at a line feed
        {"a b c d e f g", 3, "a b\nc d\ne f\ng"},
        {"short", 5, "short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The text is changed in place and can grow by two characters per broken word
        // ("abcdefghijkl" goes from 12 to 16), so the buffer needs room beyond the text.
        char buf[64];
        snprintf(buf, sizeof(buf), "%s", c.text);
        tul__str_break_long(buf, c.max);
        EXPECT_STREQ(buf, c.expect);
    }
    EXPECT_TRUE(take().empty());
    char buf[] = "abc";
    tul__str_break_long(buf, 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(take(), (Strings{"lmax > 0"}));
}

TEST_F(StrList, LineFromString)
{
    struct Case {
        const char *text;
        int size, status;
        const char *line, *next; // next: null for none
    };
    // A line ends at the line feed, which is dropped, while a carriage return before it stays.
    // next points into the text behind the line feed and is null when nothing follows. The size
    // includes the terminator, so "ab" fits in 3.
    const std::vector<Case> cases = {
        {"ab\ncd", 10, 0, "ab", "cd"},
        {"ab\n", 10, 0, "ab", nullptr},
        {"ab", 10, 0, "ab", nullptr},
        {"ab\r\ncd", 10, 0, "ab\r", "cd"},
        {"\n\nx", 10, 0, "", "\nx"},
        {"ab\ncd", 3, 0, "ab", "cd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char line[16];
        const char *next = "unset";
        ASSERT_EQ(tul__str_get_line_from_string(c.text, line, c.size, &next), c.status);
        EXPECT_STREQ(line, c.line);
        if (c.next == nullptr)
            EXPECT_EQ(next, nullptr);
        else
            EXPECT_STREQ(next, c.next);
    }
    EXPECT_TRUE(take().empty());
    char line[2];
    const char *next;
    // Two bytes hold "ab" but not its terminator, so the line is refused rather than cut.
    EXPECT_EQ(tul__str_get_line_from_string("ab\ncd", line, 2, &next), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"i < max_line_len"}));
}

/* ---------------------------------------------------- growing text buffers */

TEST_F(StrList, FormattedAppends)
{
    tul_str_sprintf b;
    // Fills the record with garbage first, so that a field which init leaves unset shows up.
    memset(&b, 0x55, sizeof(b));
    ASSERT_EQ(tul__str_init_sprintf(&b), 0);
    EXPECT_EQ(b.line, nullptr);
    EXPECT_EQ(b.len + b.alloc + b.td + b.dedup_max, 0);
    ASSERT_EQ(tul__str_add_sprintf(&b, "%s-%d", "abc", 42), 0);
    EXPECT_STREQ(b.line, "abc-42");
    EXPECT_EQ(b.len, 6);
    EXPECT_EQ(b.alloc, 7 + 10007); // the sum, plus the larger of the sum + 10000 and twice 0
    // 6 + 2 characters and the terminator need 9 bytes of the 10014, so the allocation stays as it
    // was.
    ASSERT_EQ(tul__str_add_sprintf(&b, "|%c", 'x'), 0);
    EXPECT_STREQ(b.line, "abc-42|x");
    EXPECT_EQ(b.alloc, 10014);

    // Reinit keeps the allocation.
    char *kept = b.line;
    ASSERT_EQ(tul__str_reinit_sprintf(&b), 0);
    EXPECT_EQ(b.line, kept);
    EXPECT_EQ(b.len, 0);
    EXPECT_STREQ(b.line, "");
    ASSERT_EQ(tul__str_add_sprintf(&b, "z"), 0);
    EXPECT_STREQ(b.line, "z");
    tul__str_free_sprintf(&b);
    EXPECT_EQ(b.line, nullptr);
    EXPECT_EQ(b.alloc, 0);
    tul__str_free_sprintf(nullptr);

    tul_str_sprintf fresh = {};
    ASSERT_EQ(tul__str_reinit_sprintf(&fresh), 0);
    EXPECT_EQ(fresh.line, nullptr);

    // A record whose len passed its alloc is refused.
    tul_str_sprintf broken = {0, 0, nullptr, 5, 2};
    EXPECT_EQ(tul__str_add_sprintf(&broken, "x"), TUL_STR_BAD_ARG);
    EXPECT_EQ(tul__str_init_sprintf(nullptr), TUL_STR_BAD_ARG);
    EXPECT_EQ(take(), (Strings{"((ullong)(str_sprintf) > 1000) && str_sprintf->len <= str_sprintf->alloc",
                               "((ullong)(str_sprintf) > 1000)"}));
}

// Pieces longer than the scratch in use are formatted again into a heap buffer
// of their size: nothing overflows and nothing is cut.
TEST_F(StrList, LongPiecesAreNotCut)
{
    long before = live_blocks;
    std::string big(30000, 'q'), huge(120000, 'h');
    tul_str_sprintf b = {};
    ASSERT_EQ(tul__str_add_sprintf(&b, "<%s>", big.c_str()), 0);
    EXPECT_EQ(std::string(b.line), "<" + big + ">");
    ASSERT_EQ(tul__str_add_sprintf_dynamic(&b, 25000, "%s", huge.c_str()), 0);
    // The first piece is 30000 characters and two brackets, so the second starts at offset 30002.
    EXPECT_EQ(b.len, 30002 + 120000);
    EXPECT_EQ(std::string(b.line + 30002), huge);
    ASSERT_EQ(tul__str_add_sprintf_dynamic(&b, 50000, "[%s]", "small"), 0);
    EXPECT_EQ(std::string(b.line + b.len - 7), "[small]");
    tul__str_free_sprintf(&b);
    EXPECT_EQ(live_blocks, before + 1); // the heap scratch stays for later calls

    char out[8];
    EXPECT_EQ(tul__str_sprintf_s(out, sizeof(out), "%s", big.c_str()), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(live_blocks, before + 1);
    EXPECT_TRUE(take().empty());
}

// A failed growth of the text frees the whole record.
TEST_F(StrList, FailedGrowthFreesTheRecord)
{
    long before = live_blocks;
    tul_str_sprintf b = {};
    ASSERT_EQ(tul__str_add_sprintf(&b, "abc"), 0);
    // The first text left an allocation of 4 + 10004 = 10008 bytes. Now 3 + 15000 + 1 = 15004 are
    // needed, so the growth is the first allocation of the call and the one that fails.
    std::string big(15000, 'x'); // fits the scratch; the text must grow
    fail_after = 0;
    EXPECT_EQ(tul__str_add_sprintf(&b, "%s", big.c_str()), TUL_STR_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(b.line, nullptr);
    EXPECT_EQ(b.len, 0);
    EXPECT_EQ(b.alloc, 0);
    EXPECT_EQ(live_blocks, before);
    EXPECT_EQ(take(), (Strings{"((ullong)(_new_buf) > 1000)"}));
}

TEST_F(StrList, BoundedFormatting)
{
    char out[4];
    strcpy(out, "zz");
    // The size includes the terminator, so "abcd" does not fit in 4. The result is then an empty
    // text and -1, not a shortened text; on success the length is returned.
    EXPECT_EQ(tul__str_sprintf_s(out, 4, "%s", "abcd"), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tul__str_sprintf_s(out, 4, "%s", "abc"), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(tul__str_sprintf_s(out, 4, "%d", 7), 1);
    EXPECT_STREQ(out, "7");
    EXPECT_EQ(tul__str_sprintf_s(nullptr, 4, "x"), -1);
    EXPECT_TRUE(take().empty()); // a bad destination is not reported
}

/* ------------------------------------------------------------ string pools */

TEST_F(StrList, StringPoolWithDedup)
{
    long before = live_blocks;
    tul_str_sprintf pool = {};
    pool.dedup_max = 10;
    int ix = -1;
    struct Step {
        const char *text;
        int offset;
    };
    // Offset 0 stands for null and empty texts, and stored texts start at 1. Each takes its length
    // plus a terminator: "net" at 1, "gnd" at 5, "NET" at 9, which ends the pool at 13. The second
    // "net" is found again, while "NET" is another text because case counts.
    for (const Step &s : std::vector<Step>{{"net", 1}, {"gnd", 5}, {"net", 1}, {"", 0}, {nullptr, 0}, {"NET", 9}}) {
        SCOPED_TRACE(s.text ? s.text : "(null)");
        ASSERT_EQ(tul__str_add_str(&pool, s.text, &ix), 0);
        EXPECT_EQ(ix, s.offset);
    }
    EXPECT_EQ(pool.len, 13);
    EXPECT_EQ(pool.alloc, 1000);
    EXPECT_EQ(pool.dedup_max, 11);
    EXPECT_EQ(pool.td, 30000); // a case-sensitive text table
    // Texts longer than the search length are stored again each time.
    const char *longer = "abcdefghijk"; // 11 bytes
    // Eleven characters are over the search length, so the text is stored at 13 and again 12 bytes
    // later at 25. The ten-character text is stored at 37, and the second call finds it there.
    ASSERT_EQ(tul__str_add_str(&pool, longer, &ix), 0);
    EXPECT_EQ(ix, 13);
    ASSERT_EQ(tul__str_add_str(&pool, longer, &ix), 0);
    EXPECT_EQ(ix, 25);
    ASSERT_EQ(tul__str_add_str(&pool, "abcdefghij", &ix), 0); // 10 bytes: searched
    ASSERT_EQ(tul__str_add_str(&pool, "abcdefghij", &ix), 0);
    EXPECT_EQ(ix, 37);

    tul__str_free_sprintf(&pool); // destroys the table too
    EXPECT_EQ(pool.td, 0);
    int td;
    // A new table gets the same handle, 30000, which shows that the pool's table was really given
    // up.
    ASSERT_EQ(tul__sort_tcreate(&td, "next", 1, 0), 0);
    EXPECT_EQ(td, 30000);
    tul__sort_tdestroy(td);
    EXPECT_EQ(live_blocks, before + 1); // the text-table slot array
    EXPECT_TRUE(take().empty());
}

// Offsets stay valid while the pool grows; the growth rule is the larger of the
// text's length + 1, 1000 and twice the allocation.
TEST_F(StrList, StringPoolGrowth)
{
    tul_str_sprintf pool = {};
    int ix;
    std::vector<std::pair<int, std::string>> stored;
    for (int i = 0; i < 300; i++) {
        std::string s = "text_" + std::to_string(i);
        ASSERT_EQ(tul__str_add_str(&pool, s.c_str(), &ix), 0);
        stored.emplace_back(ix, s);
    }
    // Texts are read through line plus offset after the last add, because a growing pool may move;
    // an address kept from an earlier add could point to freed memory.
    for (auto &[off, s] : stored)
        ASSERT_EQ(std::string(pool.line + off), s);
    EXPECT_EQ(pool.td, 0); // no search without dedup_max

    tul_str_sprintf p2 = {};
    ASSERT_EQ(tul__str_add_str(&p2, "a", &ix), 0);
    std::string big(1500, 'b');
    // "a" leaves the length at 3, so 3 + 1500 + 1 = 1504 bytes are needed. Twice the old 1000 is
    // the largest of the three growth values, which gives 3504.
    ASSERT_EQ(tul__str_add_str(&p2, big.c_str(), &ix), 0);
    EXPECT_EQ(ix, 3);
    EXPECT_EQ(p2.alloc, 1504 + 2000); // sum + twice 1000
    std::string bigger(5000, 'c');
    ASSERT_EQ(tul__str_add_str(&p2, bigger.c_str(), &ix), 0);
    EXPECT_EQ(p2.alloc, 6505 + 7008); // sum + twice 3504
    EXPECT_EQ(tul__str_add_str(&p2, "x", nullptr), TUL_STR_BAD_ARG);
    fail_after = 0;
    // 6505 + 8000 + 1 = 14506 bytes exceed the 13513 allocated, so this add must grow. Unlike a
    // failed formatted append, which frees the record, the failed add keeps the pool and its
    // earlier texts.
    EXPECT_EQ(tul__str_add_str(&p2, std::string(8000, 'd').c_str(), &ix), TUL_STR_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(std::string(p2.line + 3), big); // kept after a failed growth
    EXPECT_EQ(take(), (Strings{"((ullong)(strings) > 1000) && ((ullong)(str_ix) > 1000)", "((ullong)(_new_buf) > 1000)"}));
    tul__str_free_sprintf(&pool);
    tul__str_free_sprintf(&p2);
}

// A pool emptied by reinitialising starts again without leaving its old text or
// its search table behind, and still finds repeated texts.
TEST_F(StrList, ReinitialisedPoolReleasesWhatItHeld)
{
    long before = live_blocks;
    tul_str_sprintf pool = {};
    pool.dedup_max = 10;
    int ix = -1;
    ASSERT_EQ(tul__str_add_str(&pool, "net", &ix), 0);
    ASSERT_EQ(tul__str_add_str(&pool, "gnd", &ix), 0);
    ASSERT_EQ(tul__str_reinit_sprintf(&pool), 0);
    // Before the reinit "gnd" was at 5. Getting 1 shows that the old search table is no longer
    // consulted; the next add finds the new entry at 1. The search length stays 11 and is not
    // raised a second time.
    ASSERT_EQ(tul__str_add_str(&pool, "gnd", &ix), 0);
    EXPECT_EQ(ix, 1);
    ASSERT_EQ(tul__str_add_str(&pool, "gnd", &ix), 0);
    EXPECT_EQ(ix, 1);
    EXPECT_EQ(pool.dedup_max, 11);
    tul__str_free_sprintf(&pool);
    EXPECT_EQ(live_blocks, before + 1); // the text-table slot array, as after any pool
    EXPECT_TRUE(take().empty());
}

namespace {
struct SplitCase {
    const char *name;
    // Splits "p;q;r" and answers what it found, joined by '|'.
    std::string (*run)();
};

// Puts '|' between items, so an empty item stays visible as two bars in a row or a bar at an end.
std::string joined(char **list, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (i ? "|" : "") + std::string(list[i]);
    return s;
}

// The split and its ownership are template arguments, so each instance is a plain function without
// parameters and fits SplitCase::run. The items are joined before the list is freed, and a refused
// split returns "failed", which matches no expected text.
template <int (*Split)(const char *, const char *, char ***, int *), bool Owned>
std::string run_split()
{
    char **list = nullptr;
    int n = 0;
    if (Split("p;q;r", ";", &list, &n) != 0)
        return "failed";
    std::string s = joined(list, n);
    if (Owned)
        tul__str_list_text_free(list, n);
    return s;
}

std::string run_ints()
{
    int v[8], n = 0;
    if (tul__str_list_int("1;2;3", 8, v, &n) != 0)
        return "failed";
    std::string s;
    for (int i = 0; i < n; i++)
        s += (i ? "|" : "") + std::to_string(v[i]);
    return s;
}

const SplitCase split_cases[] = {
    {"text", run_split<tul__str_list_text, true>},
    {"full", run_split<tul__str_list_text_full, true>},
    {"complete", run_split<tul__str_list_complete_text, true>},
    {"complete, no alloc", run_split<tul__str_list_complete_text_noalloc, false>},
    {"integers", run_ints},
};
} // namespace

// A caller's own tokenizer loop (strtok in English mode, tul__str_strtok in
// multibyte mode) that calls a split for every token still sees all its tokens.
TEST_F(StrList, SplitsLeaveTheCallersTokenizerAlone)
{
    for (bool english : {true, false}) {
        if (!english)
            TUL_USE_LOCALE("ja_JP.SJIS");
        tul__str_set_lang(english);
        for (const SplitCase &c : split_cases) {
            SCOPED_TRACE(std::string(c.name) + (english ? ", English" : ", multibyte"));
            // The tokenizer writes into this text, so each case needs a fresh one.
            char text[] = "a b c";
            std::vector<std::string> tokens, inner;
            // strtok keeps its place in hidden state between calls. If a split inside the loop
            // used the same state, the next call with null would go on in the split's text, and
            // "b" and "c" would be missing from tokens.
            for (char *t = english ? strtok(text, " ") : tul__str_strtok(text, " "); t != nullptr;
                 t = english ? strtok(nullptr, " ") : tul__str_strtok(nullptr, " ")) {
                tokens.push_back(t);
                inner.push_back(c.run());
            }
            EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_EQ(inner.size(), tokens.size());
            for (const std::string &r : inner)
                EXPECT_EQ(r, c.name == std::string("integers") ? "1|2|3" : "p|q|r");
        }
    }
}

// Two threads splitting at once each get their own items (the allocating splits
// and the integer list; the no-alloc form hands back one shared list by design).
TEST(StrListThreads, TwoThreadsSplitAtOnce)
{
    // The threads only count wrong results; the check is made once, after both have ended.
    std::atomic<long> wrong{0};
    // Each thread has items of its own, such as "t0i3" and "t1i3", so text that crosses from one
    // thread to the other changes the joined result.
    auto work = [&wrong](int id) {
        std::string text, expect;
        for (int i = 0; i < 6; i++) {
            std::string item = "t" + std::to_string(id) + "i" + std::to_string(i);
            text += item + ",";
            expect += (i ? "|" : "") + item;
        }
        for (int round = 0; round < 5000; round++) {
            char **list = nullptr;
            int n = 0;
            split_fn fn = round % 2 ? tul__str_list_text : tul__str_list_complete_text;
            if (fn(text.c_str(), ",", &list, &n) != 0) {
                wrong++;
                continue;
            }
            std::string got = joined(list, n);
            tul__str_list_text_free(list, n);
            // An empty last item after the closing comma would add one more bar, and that is
            // accepted as well.
            if (got != expect && got != expect + "|")
                wrong++;
            int v[8], m = 0;
            // The two threads use different numbers and separators: thread 0 must read 7, 8, 9 and
            // thread 1 must read 4, 5, 6, so a mix-up shows in the first or last value.
            if (tul__str_list_int(id ? "4:5:6" : "7.8.9", 8, v, &m) != 0 || m != 3 || v[0] != (id ? 4 : 7) ||
                v[2] != (id ? 6 : 9))
                wrong++;
        }
    };
    std::thread t1(work, 0), t2(work, 1);
    // Both joins must come before the function ends, because work holds a reference to wrong.
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}
