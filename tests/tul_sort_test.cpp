// Handle tables: hash tables, index tables with the tolerance search, text
// tables, index lists and the compression of sorted arrays.
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_sort.h"

#include "tul_test_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using tul_test::fail_after;
using tul_test::live_blocks;

namespace {

// Reports must come from this module, whose resizes are recorded.
class Sort : public tul_test::CountedAlloc {
protected:
    Sort() : CountedAlloc("code/tul/tul_sort") {}
};

using Strings = std::vector<std::string>;

std::vector<int> values(const tul_sort_ind_list &l) { return std::vector<int>(l.ind, l.ind + l.num); }

} // namespace

/* ---------------------------------------------------------------- handles */

// Handles count from each kind's base, freed slots are taken lowest first, and
// the slot arrays grow past their first capacity (20, 20 and 5 slots).
TEST_F(Sort, HandlesAreNumberedPerKindAndReused)
{
    std::vector<int> h(25), ix(25), t(7);
    for (int i = 0; i < 25; i++) {
        ASSERT_EQ(tul__sort_hcreate(1, 0, &h[i]), 0);
        ASSERT_EQ(tul__sort_icreate(0, &ix[i]), 0);
        EXPECT_EQ(h[i], 20000 + i);
        EXPECT_EQ(ix[i], 25000 + i);
    }
    for (int i = 0; i < 7; i++) {
        ASSERT_EQ(tul__sort_tcreate(&t[i], "t", 1, 0), 0);
        EXPECT_EQ(t[i], 30000 + i);
    }
    EXPECT_EQ(tul__sort_hdestroy(20003), 0);
    EXPECT_EQ(tul__sort_hdestroy(20001), 0);
    EXPECT_EQ(tul__sort_idestroy(25024), 0);
    EXPECT_EQ(tul__sort_tdestroy(30000), 0);
    int a, b, c, d, e;
    EXPECT_EQ(tul__sort_hcreate(4, 0, &a), 0);
    EXPECT_EQ(tul__sort_hcreate(4, 0, &b), 0);
    EXPECT_EQ(tul__sort_hcreate(4, 0, &c), 0);
    EXPECT_EQ(tul__sort_icreate(2, &d), 0);
    EXPECT_EQ(tul__sort_tcreate(&e, nullptr, 3, 1), 0);
    EXPECT_EQ(a, 20001);
    EXPECT_EQ(b, 20003);
    EXPECT_EQ(c, 20025);
    EXPECT_EQ(d, 25024);
    EXPECT_EQ(e, 30000);
    EXPECT_TRUE(take().empty());
}

// Every operation checks its handle with the range test of its kind and the
// busy flag; a destroyed table is refused until its slot is taken again.
TEST_F(Sort, BadHandlesAreReportedWithTheRangeOrBusyCondition)
{
    int hd, id, td;
    ASSERT_EQ(tul__sort_hcreate(1, 0, &hd), 0);
    ASSERT_EQ(tul__sort_icreate(0, &id), 0);
    ASSERT_EQ(tul__sort_tcreate(&td, "x", 1, 0), 0);
    ASSERT_EQ(tul__sort_hdestroy(hd), 0);
    ASSERT_EQ(tul__sort_idestroy(id), 0);
    ASSERT_EQ(tul__sort_tdestroy(td), 0);
    take();

    const std::string hrange = "((((hd) - 20000)) >= 0 && (((hd) - 20000)) < (hash_table_num))";
    const std::string irange = "((((id) - 25000)) >= 0 && (((id) - 25000)) < (index_table_num))";
    const std::string trange = "((((td) - 30000)) >= 0 && (((td) - 30000)) < (text_table_num))";
    tul_byte found = 9;
    int v = 0;
    tul_sort_ind_list list;
    ASSERT_EQ(tul__sort_ind_list_construct(&list, 0, 1), 0);
    struct Case {
        int status;
        std::string cond;
    };
    std::vector<Case> got = {
        {tul__sort_hadd(19999, 1, 1, 1, &found, nullptr), hrange},
        {tul__sort_hadd(20001, 1, 1, 1, &found, nullptr), hrange},
        {tul__sort_hadd(20000, 1, 1, 1, &found, nullptr), "htable->busy"},
        {tul__sort_hdel(20000, 1, &found), "htable->busy"},
        {tul__sort_hclear(0), hrange},
        {tul__sort_iadd(25001, 1, 1), irange},
        {tul__sort_isort(25000), "itable->busy"},
        {tul__sort_ifind(24999, 1, 0, 0, &list), irange},
        {tul__sort_tadd(30001, "a", 1), trange},
        {tul__sort_tfind(30000, "a", &v, &found), "ttable->busy"},
        {tul__sort_tdelete(-5, "a", &found), trange},
    };
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].status, TUL_SORT_FAIL);
    }
    Strings r = take();
    ASSERT_EQ(r.size(), got.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(r[i], got[i].cond);
    EXPECT_EQ(found, 9);

    // The iteration checks handle and text address in one condition.
    const char *text = "untouched";
    int cursor = 0;
    EXPECT_EQ(tul__sort_tnext(30001, &cursor, &text, &v), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_tnext(30000, &cursor, nullptr, &v), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{trange + " && ((ullong)(text) > 1000)", trange + " && ((ullong)(text) > 1000)"}));
    tul__sort_ind_list_destruct(&list);
}

TEST_F(Sort, CreateArgumentsAreChecked)
{
    int h = 0;
    EXPECT_EQ(tul__sort_hcreate(0, 0, &h), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_hcreate(5, 0, (int *)1000), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_icreate(5, nullptr), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_tcreate(nullptr, "n", 5, 0), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_tcreate(&h, "n", 0, 0), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"nhe > 0 && ((ullong)(hd_p) > 1000)", "nhe > 0 && ((ullong)(hd_p) > 1000)",
                               "((ullong)(id_p) > 1000)", "td_p != ((void *)0) && num_pointers > 0",
                               "td_p != ((void *)0) && num_pointers > 0"}));
    EXPECT_EQ(h, 0);

    // A name of 100 bytes is reported and kept cut; the table works.
    std::string name(100, 'n');
    EXPECT_EQ(tul__sort_tcreate(&h, name.c_str(), 5, 0), 0);
    EXPECT_EQ(take(), (Strings{"((name)?(int)strlen(name):0) <= (sizeof(ttable->name)-1)"}));
    EXPECT_EQ(tul__sort_tadd(h, "a", 1), 0);
}

// Slot allocation failures give TUL_SORT_ALLOC_FAIL and leave no table and no block behind.
TEST_F(Sort, CreateAllocationFailures)
{
    int h = 0;
    fail_after = 1; // the slot array succeeds, the buckets fail
    EXPECT_EQ(tul__sort_hcreate(8, 0, &h), TUL_SORT_ALLOC_FAIL);
    fail_after = 1; // the slot array is there now; buckets succeed, entries fail
    EXPECT_EQ(tul__sort_hcreate(8, 4, &h), TUL_SORT_ALLOC_FAIL);
    fail_after = 0;
    EXPECT_EQ(tul__sort_icreate(4, &h), TUL_SORT_ALLOC_FAIL); // the slot array
    fail_after = 1;
    EXPECT_EQ(tul__sort_icreate(4, &h), TUL_SORT_ALLOC_FAIL); // the pairs
    fail_after = -1;
    Strings r = take();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], "((ullong)(htable->he) > 1000)");
    EXPECT_EQ(r[1], "((ullong)(htable->e) > 1000)");
    EXPECT_EQ(r[2], "((ullong)(_new_buf) > 1000)");
    EXPECT_EQ(r[3], "((ullong)(itable->e) > 1000)");
    EXPECT_EQ(h, 0);
    ASSERT_EQ(tul__sort_hcreate(8, 0, &h), 0);
    EXPECT_EQ(h, 20000); // the failed creates left their slot free
}

/* ------------------------------------------------------------- hash tables */

TEST_F(Sort, HashAddFindsBeforeAdding)
{
    int hd;
    ASSERT_EQ(tul__sort_hcreate(3, 0, &hd), 0);
    tul_byte found = 9;
    int v = -1;
    EXPECT_EQ(tul__sort_hadd(hd, 7, 70, 1, &found, &v), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(tul__sort_hadd(hd, 7, 71, 1, &found, &v), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(v, 70); // the stored value is not replaced
    EXPECT_EQ(tul__sort_hadd(hd, 8, 80, 0, &found, &v), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(tul__sort_hadd(hd, 8, 0, 0, &found, nullptr), 0);
    EXPECT_EQ(found, 0); // add 0 added nothing
    // Keys of the high half hash as unsigned.
    EXPECT_EQ(tul__sort_hadd(hd, 0xFFFFFFFFu, 5, 1, &found, nullptr), 0);
    EXPECT_EQ(tul__sort_hadd(hd, 0xFFFFFFFFu, 0, 0, &found, &v), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(tul__sort_hadd(hd, 7, 0, 0, nullptr, nullptr), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"((ullong)(found) > 1000)"}));

    // A failed first growth of the entries adds nothing and leaves the flag alone.
    int empty;
    ASSERT_EQ(tul__sort_hcreate(3, 0, &empty), 0);
    found = 9;
    fail_after = 0;
    EXPECT_EQ(tul__sort_hadd(empty, 8, 80, 1, &found, nullptr), TUL_SORT_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(found, 9);
    EXPECT_EQ(take(), (Strings{"((ullong)(_new_buf) > 1000)"}));
    EXPECT_EQ(tul__sort_hadd(empty, 8, 0, 0, &found, nullptr), 0);
    EXPECT_EQ(found, 0);
}

// Many keys in few buckets, deleted from the heads, middles and ends of the
// chains, added again, and finally cleared.
TEST_F(Sort, HashChainsSurviveDeletionAndGrowth)
{
    int hd;
    ASSERT_EQ(tul__sort_hcreate(7, 0, &hd), 0);
    tul_byte found;
    const unsigned n = 3000; // the entry array grows several times
    for (unsigned k = 0; k < n; k++)
        ASSERT_EQ(tul__sort_hadd(hd, k * 7 + k % 7, (int)k, 1, &found, nullptr), 0);
    for (unsigned k = 0; k < n; k += 3) {
        ASSERT_EQ(tul__sort_hdel(hd, k * 7 + k % 7, &found), 0);
        ASSERT_EQ(found, 1);
    }
    ASSERT_EQ(tul__sort_hdel(hd, 0, &found), 0);
    EXPECT_EQ(found, 0); // already gone
    for (unsigned k = 0; k < n; k++) {
        int v = -1;
        ASSERT_EQ(tul__sort_hadd(hd, k * 7 + k % 7, -1, 0, &found, &v), 0);
        ASSERT_EQ(found, k % 3 != 0) << k;
        if (found)
            ASSERT_EQ(v, (int)k);
    }
    for (unsigned k = 0; k < n; k += 3)
        ASSERT_EQ(tul__sort_hadd(hd, k * 7 + k % 7, (int)k + 1, 1, &found, nullptr), 0);
    int v = 0;
    ASSERT_EQ(tul__sort_hadd(hd, 3 * 7 + 3, 0, 0, &found, &v), 0);
    EXPECT_EQ(v, 4);

    EXPECT_EQ(tul__sort_hclear(hd), 0);
    ASSERT_EQ(tul__sort_hadd(hd, 3 * 7 + 3, 0, 0, &found, &v), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(tul__sort_hadd(hd, 1, 11, 1, &found, nullptr), 0);
    ASSERT_EQ(tul__sort_hadd(hd, 1, 0, 0, &found, &v), 0);
    EXPECT_EQ(v, 11);
    EXPECT_TRUE(take().empty());
}

// Keys across the whole unsigned range land in a bucket of the table, whatever
// its bucket count, and are found by the lookup's own path.
TEST_F(Sort, HashKeysOfTheWholeRange)
{
    for (int nhe : {1, 2, 3, 65536, 1000003}) {
        SCOPED_TRACE(nhe);
        int hd;
        ASSERT_EQ(tul__sort_hcreate(nhe, 0, &hd), 0);
        const unsigned keys[] = {0u, 1u, (unsigned)nhe - 1, (unsigned)nhe, (unsigned)nhe + 1, 0x80000000u,
                                 0xfffffffeu, 0xffffffffu, 2654435761u};
        tul_byte found;
        int i = 0;
        for (unsigned k : keys)
            ASSERT_EQ(tul__sort_hadd(hd, k, i++, 1, &found, nullptr), 0);
        i = 0;
        for (unsigned k : keys) {
            int v = -1;
            ASSERT_EQ(tul__sort_hadd(hd, k, 0, 0, &found, &v), 0);
            EXPECT_EQ(found, 1) << k;
            // keys that repeat (nhe - 1 == 0 ...) keep their first value
            EXPECT_EQ(v, (int)(std::find(std::begin(keys), std::end(keys), k) - std::begin(keys))) << k;
            i++;
        }
        EXPECT_EQ(tul__sort_hdestroy(hd), 0);
    }
    EXPECT_TRUE(take().empty());
}

// A deleted entry is reused: with room for one entry, delete and re-add need
// no new block once the free list exists.
TEST_F(Sort, HashDeletedEntryIsReused)
{
    int hd;
    ASSERT_EQ(tul__sort_hcreate(4, 1, &hd), 0);
    tul_byte found;
    ASSERT_EQ(tul__sort_hadd(hd, 7, 70, 1, &found, nullptr), 0);
    ASSERT_EQ(tul__sort_hdel(hd, 7, &found), 0);
    ASSERT_EQ(found, 1);
    fail_after = 0; // any allocation now would fail
    EXPECT_EQ(tul__sort_hadd(hd, 9, 90, 1, &found, nullptr), 0);
    fail_after = -1;
    int v;
    EXPECT_EQ(tul__sort_hadd(hd, 9, 0, 0, &found, &v), 0);
    EXPECT_EQ(v, 90);
    EXPECT_EQ(tul__sort_hadd(hd, 7, 0, 0, &found, &v), 0);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(take().empty());
}

// The free list grows before the entry is unlinked: when it cannot, the key
// stays in the table and a later delete succeeds.
TEST_F(Sort, HashDeleteWithFailedFreeListGrowthKeepsTheEntry)
{
    int hd;
    ASSERT_EQ(tul__sort_hcreate(4, 0, &hd), 0);
    tul_byte found;
    ASSERT_EQ(tul__sort_hadd(hd, 5, 50, 1, &found, nullptr), 0);
    ASSERT_EQ(tul__sort_hadd(hd, 9, 90, 1, &found, nullptr), 0); // same bucket, after 5
    long before = live_blocks;
    found = 9;
    fail_after = 0;
    EXPECT_EQ(tul__sort_hdel(hd, 5, &found), TUL_SORT_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(found, 9); // a failed call leaves its output alone
    EXPECT_EQ(take(), (Strings{"((ullong)(_new_buf) > 1000)"}));
    EXPECT_EQ(live_blocks, before);
    int v = 0;
    ASSERT_EQ(tul__sort_hadd(hd, 5, 0, 0, &found, &v), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(v, 50);
    ASSERT_EQ(tul__sort_hadd(hd, 9, 0, 0, &found, &v), 0);
    EXPECT_EQ(v, 90);
    EXPECT_EQ(tul__sort_hdel(hd, 5, &found), 0);
    EXPECT_EQ(found, 1);
}

TEST_F(Sort, HashDestroy2ZeroesTheVariable)
{
    int hd;
    ASSERT_EQ(tul__sort_hcreate(4, 0, &hd), 0); // the slot array exists from here on
    ASSERT_EQ(tul__sort_hdestroy(hd), 0);
    long before = live_blocks;
    ASSERT_EQ(tul__sort_hcreate(4, 0, &hd), 0);
    int var = hd;
    EXPECT_EQ(tul__sort_hdestroy2(&var), 0);
    EXPECT_EQ(var, 0);
    EXPECT_EQ(tul__sort_hdestroy2(&var), 0); // 0 is not a hash handle: ignored
    int other = 30000;
    EXPECT_EQ(tul__sort_hdestroy2(&other), 0); // nor is a text handle
    EXPECT_EQ(other, 0);
    tul_byte found;
    EXPECT_EQ(tul__sort_hadd(hd, 1, 1, 1, &found, nullptr), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"htable->busy"}));
    // A slot number in range but no longer busy is passed to the destroy, which refuses it.
    var = hd;
    EXPECT_EQ(tul__sort_hdestroy2(&var), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"htable->busy"}));
    EXPECT_EQ(live_blocks, before);
}

// Entry arrays grow by twice their size, at least 100 hash entries (12 bytes
// each), 1000 free-list slots and 10 text entries (20 bytes each).
TEST_F(Sort, GrowthSteps)
{
    int hd, td;
    tul_byte found;
    ASSERT_EQ(tul__sort_hcreate(1, 0, &hd), 0);
    ASSERT_EQ(tul__sort_tcreate(&td, "g", 1, 1), 0);
    tul_test::resizes.clear();
    for (unsigned k = 0; k < 301; k++)
        ASSERT_EQ(tul__sort_hadd(hd, k, 0, 1, &found, nullptr), 0);
    EXPECT_EQ(tul_test::resizes, (std::vector<int64_t>{100 * 12, 300 * 12, 900 * 12}));
    tul_test::resizes.clear();
    ASSERT_EQ(tul__sort_hdel(hd, 5, &found), 0);
    EXPECT_EQ(tul_test::resizes, (std::vector<int64_t>{1000 * 4}));
    tul_test::resizes.clear();
    for (int i = 0; i < 31; i++)
        ASSERT_EQ(tul__sort_tadd(td, std::to_string(i).c_str(), i), 0);
    EXPECT_EQ(tul_test::resizes, (std::vector<int64_t>{10 * 20, 30 * 20, 90 * 20}));
}

/* ------------------------------------------------------------ index tables */

namespace {
struct FindCase {
    const char *what;
    std::vector<int> keys; // value of a pair = its position in this list
    int key, tolerance;
    std::vector<int> expect;
};
} // namespace

// Every pair within the tolerance is found: first the hit and its run or the
// neighbours where the bisection stopped, then the rest outward.
TEST_F(Sort, ToleranceSearch)
{
    const std::vector<FindCase> cases = {
        {"hit, both sides", {10, 20, 30}, 20, 10, {1, 0, 2}},
        {"no pair within", {10, 20, 30}, 25, 4, {}},
        {"stops on low == high", {10, 20, 30}, 12, 10, {0, 1}},
        {"single pair", {5}, 5, 0, {0}},
        {"single pair out", {5}, 7, 1, {}},
        {"low above high, then outward", {0, 10, 20, 30, 40}, 21, 15, {2, 3, 1}},
        {"outward below the stop", {0, 10, 20, 30, 40, 50, 60}, 31, 25, {4, 5, 3, 2, 1}},
        {"outward above the stop", {0, 10, 20, 30, 40, 50, 60}, 29, 25, {2, 3, 1, 4, 5}},
        {"duplicates beside the stop", {5, 5, 5, 5}, 6, 1, {3, 2, 1, 0}},
        {"duplicates of a hit", {1, 4, 4, 4, 4, 9}, 4, 0, {2, 1, 3, 4}},
        {"below all", {10, 20, 30}, -100, 200, {0, 1, 2}},
        {"far apart keys", {INT_MIN, -1, 0, INT_MAX}, 0, INT_MAX, {2, 1, 3}},
        {"negative tolerance", {1, 2, 3}, 2, -1, {}},
    };
    for (const FindCase &c : cases) {
        SCOPED_TRACE(c.what);
        int id;
        ASSERT_EQ(tul__sort_icreate(0, &id), 0);
        // Add in reverse so that sorting matters.
        for (int i = (int)c.keys.size() - 1; i >= 0; i--)
            ASSERT_EQ(tul__sort_iadd(id, c.keys[i], i), 0);
        ASSERT_EQ(tul__sort_isort(id), 0);
        tul_sort_ind_list list;
        ASSERT_EQ(tul__sort_ind_list_construct(&list, 0, 2), 0);
        ASSERT_EQ(tul__sort_ifind(id, c.key, 0, c.tolerance, &list), 0);
        std::vector<int> got = values(list);
        if (std::string(c.what).rfind("duplicates", 0) == 0) {
            // Equal keys may come in any order; compare as sets.
            std::sort(got.begin(), got.end());
            std::vector<int> e = c.expect;
            std::sort(e.begin(), e.end());
            EXPECT_EQ(got, e);
        } else {
            EXPECT_EQ(got, c.expect);
        }
        tul__sort_ind_list_destruct(&list);
        tul__sort_idestroy(id);
    }
    EXPECT_TRUE(take().empty());
}

// Keys of every size sort in order: the comparison does not subtract.
TEST_F(Sort, IndexSortOrdersFarApartKeys)
{
    int id;
    ASSERT_EQ(tul__sort_icreate(2, &id), 0);
    const int keys[] = {INT_MAX, INT_MIN, 0, -2000000000, 2000000000, -1};
    for (int i = 0; i < 6; i++)
        ASSERT_EQ(tul__sort_iadd(id, keys[i], keys[i]), 0);
    ASSERT_EQ(tul__sort_isort(id), 0);
    tul_sort_ind_list list;
    ASSERT_EQ(tul__sort_ind_list_construct(&list, 1, 1), 0);
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(tul__sort_ifind(id, keys[i], 0, 0, &list), 0);
        EXPECT_EQ(values(list), (std::vector<int>{keys[i]}));
    }
    tul__sort_ind_list_destruct(&list);
}

TEST_F(Sort, IndexStateChecks)
{
    int id;
    ASSERT_EQ(tul__sort_icreate(0, &id), 0);
    tul_sort_ind_list list;
    ASSERT_EQ(tul__sort_ind_list_construct(&list, 0, 1), 0);
    EXPECT_EQ(tul__sort_ifind(id, 1, 0, 0, &list), TUL_SORT_FAIL); // not sorted
    EXPECT_EQ(tul__sort_isort(id), 0);
    EXPECT_EQ(tul__sort_isort(id), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"itable->sorted", "!itable->sorted"}));

    // An empty sorted table finds nothing; a bad list is refused through the clear.
    list.num = 3;
    EXPECT_EQ(tul__sort_ifind(id, 1, 0, 0, &list), 0);
    EXPECT_EQ(list.num, 0);
    tul_sort_ind_list bad{};
    EXPECT_EQ(tul__sort_ifind(id, 1, 0, 0, &bad), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"ind_list != ((void *)0) && ind_list->magic == 12121212"}));

    // Adds to a sorted table keep it sorted.
    ASSERT_EQ(tul__sort_iadd(id, 30, 3), 0);
    ASSERT_EQ(tul__sort_iadd(id, 10, 1), 0);
    ASSERT_EQ(tul__sort_iadd(id, 20, 2), 0);
    ASSERT_EQ(tul__sort_ifind(id, 20, 0, 10, &list), 0);
    EXPECT_EQ(values(list), (std::vector<int>{2, 1, 3}));
    // A search with keep set starts the count over as well.
    ASSERT_EQ(tul__sort_ifind(id, 30, 1, 0, &list), 0);
    EXPECT_EQ(values(list), (std::vector<int>{3}));
    tul__sort_ind_list_destruct(&list);

    int var = id;
    EXPECT_EQ(tul__sort_idestroy2(&var), 0);
    EXPECT_EQ(var, 0);
    EXPECT_EQ(tul__sort_iadd(id, 1, 1), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"itable->busy"}));
}

/* ------------------------------------------------------------- text tables */

TEST_F(Sort, TextTableIgnoringCase)
{
    int td;
    ASSERT_EQ(tul__sort_tcreate(&td, "nets", 3, 0), 0);
    ASSERT_EQ(tul__sort_tadd(td, "Net", 1), 0);
    ASSERT_EQ(tul__sort_tadd(td, "GND", 2), 0);
    ASSERT_EQ(tul__sort_tadd(td, "nEt", 3), 0); // same text: the value is replaced
    int v = -1;
    tul_byte found = 0;
    ASSERT_EQ(tul__sort_tfind(td, "NET", &v, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(tul__sort_tfind(td, "vcc", &v, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(v, 0);

    int cursor = 0;
    const char *text;
    std::vector<std::pair<std::string, int>> seen;
    while (true) {
        ASSERT_EQ(tul__sort_tnext(td, &cursor, &text, &v), 0);
        if (cursor == -1)
            break;
        seen.emplace_back(text, v);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"net", 3}, {"gnd", 2}}));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(Sort, TextTableCaseSensitive)
{
    int td;
    ASSERT_EQ(tul__sort_tcreate(&td, "exact", 1, 1), 0);
    ASSERT_EQ(tul__sort_tadd(td, "Net", 1), 0);
    ASSERT_EQ(tul__sort_tadd(td, "NET", 2), 0);
    int v;
    tul_byte found;
    for (auto [text, expect] : std::vector<std::pair<const char *, int>>{{"Net", 1}, {"NET", 2}, {"net", 0}}) {
        ASSERT_EQ(tul__sort_tfind(td, text, &v, &found), 0);
        EXPECT_EQ(found, expect != 0) << text;
        EXPECT_EQ(v, expect) << text;
    }
    int cursor = 0;
    const char *text;
    ASSERT_EQ(tul__sort_tnext(td, &cursor, &text, &v), 0);
    EXPECT_STREQ(text, "Net");
    EXPECT_EQ(cursor, 1);
}

// Deletion only marks: the iteration skips the entry, a find misses it, and a
// new add makes a new entry at the end of the order.
TEST_F(Sort, TextDeletionMarksAndIterationOrder)
{
    int td;
    ASSERT_EQ(tul__sort_tcreate(&td, "d", 2, 0), 0);
    const char *names[] = {"a", "B", "c", "d"};
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(tul__sort_tadd(td, names[i], i), 0);
    tul_byte found = 0;
    ASSERT_EQ(tul__sort_tdelete(td, "b", &found), 0);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(tul__sort_tdelete(td, "a", &found), 0);
    ASSERT_EQ(tul__sort_tdelete(td, "b", &found), 0);
    EXPECT_EQ(found, 0);
    int v;
    ASSERT_EQ(tul__sort_tfind(td, "B", &v, &found), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(tul__sort_tadd(td, "b", 9), 0);

    auto walk = [&] {
        std::vector<std::pair<std::string, int>> seen;
        int cursor = 0;
        const char *text;
        while (tul__sort_tnext(td, &cursor, &text, &v) == 0 && cursor != -1)
            seen.emplace_back(text, v);
        return seen;
    };
    EXPECT_EQ(walk(), (std::vector<std::pair<std::string, int>>{{"c", 2}, {"d", 3}, {"b", 9}}));
    ASSERT_EQ(tul__sort_tdelete(td, "b", &found), 0);
    EXPECT_EQ(walk(), (std::vector<std::pair<std::string, int>>{{"c", 2}, {"d", 3}}));
    EXPECT_TRUE(take().empty());
}

// Many texts in one bucket, with bytes from 0x80 up, through several growths of
// the entries and the string pool; the table's blocks all go back on destroy.
TEST_F(Sort, TextTableGrowsAndFreesEverything)
{
    long before = live_blocks;
    int td;
    ASSERT_EQ(tul__sort_tcreate(&td, "big", 1, 0), 0);
    const int n = 2000;
    for (int i = 0; i < n; i++) {
        std::string s = "Name\xE9_" + std::to_string(i);
        ASSERT_EQ(tul__sort_tadd(td, s.c_str(), i), 0);
    }
    for (int i = 0; i < n; i++) {
        std::string s = "NAME\xE9_" + std::to_string(i);
        int v = -1;
        tul_byte found = 0;
        ASSERT_EQ(tul__sort_tfind(td, s.c_str(), &v, &found), 0);
        ASSERT_EQ(found, 1) << i;
        ASSERT_EQ(v, i);
    }
    int cursor = 0, v;
    const char *text;
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(tul__sort_tnext(td, &cursor, &text, &v), 0);
        ASSERT_EQ(std::string(text), "name\xE9_" + std::to_string(i));
    }
    int var = td;
    EXPECT_EQ(tul__sort_tdestroy2(&var), 0);
    EXPECT_EQ(var, 0);
    EXPECT_EQ(live_blocks, before + 1); // the slot array only
    EXPECT_TRUE(take().empty());
}

TEST_F(Sort, TextArgumentsAreChecked)
{
    int td;
    ASSERT_EQ(tul__sort_tcreate(&td, "a", 2, 0), 0);
    int v;
    tul_byte found;
    int cursor = 0;
    EXPECT_EQ(tul__sort_tadd(td, (const char *)1000, 1), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_tfind(td, nullptr, &v, &found), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_tdelete(td, nullptr, &found), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings(3, "((ullong)(text) > 1000)")));
    // An allocation failure of the lower-case scratch, the entries or the pool is TUL_SORT_ALLOC_FAIL.
    fail_after = 0;
    EXPECT_EQ(tul__sort_tadd(td, "x", 1), TUL_SORT_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(take(), (Strings{"((ullong)(_new_buf) > 1000)"}));
    const char *text = "";
    EXPECT_EQ(tul__sort_tnext(td, &cursor, &text, &v), 0);
    EXPECT_EQ(cursor, -1); // nothing was added
}

/* ------------------------------------------------------------- index lists */

TEST_F(Sort, IndexListGrowthDeletionAndDuplicate)
{
    tul_sort_ind_list l;
    ASSERT_EQ(tul__sort_ind_list_construct(&l, 0, 3), 0);
    EXPECT_EQ(l.magic, 12121212);
    EXPECT_EQ(l.ind, nullptr);
    ASSERT_EQ(tul__sort_ind_list_add(&l, 1), 0);
    EXPECT_EQ(l.alloc, 3); // 0 + the larger of the step 3 and twice 0
    for (int v : {2, 3, 2})
        ASSERT_EQ(tul__sort_ind_list_add(&l, v), 0);
    EXPECT_EQ(l.alloc, 9); // 3 + the larger of 3 and twice 3
    ASSERT_EQ(tul__sort_ind_list_del(&l, 2), 0);
    EXPECT_EQ(values(l), (std::vector<int>{1, 3}));

    tul_sort_ind_list d;
    ASSERT_EQ(tul__sort_ind_list_dup(&l, &d), 0);
    EXPECT_EQ(values(d), (std::vector<int>{1, 3}));
    EXPECT_EQ(d.alloc, 9);
    EXPECT_EQ(d.add_alloc, 3);
    EXPECT_NE(d.ind, l.ind);

    ASSERT_EQ(tul__sort_ind_list_clear(&d), 0);
    EXPECT_EQ(d.num, 0);
    ASSERT_EQ(tul__sort_ind_list_destruct(&d), 0);
    EXPECT_EQ(d.magic, 0);
    EXPECT_EQ(d.ind, nullptr);
    // A destructed list is refused until constructed again; destruct itself accepts it.
    EXPECT_EQ(tul__sort_ind_list_add(&d, 1), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_ind_list_dup(&d, &l), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_ind_list_destruct(&d), 0);
    EXPECT_EQ(tul__sort_ind_list_destruct(nullptr), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_ind_list_construct(&d, 4, 0), TUL_SORT_FAIL);
    EXPECT_EQ(tul__sort_ind_list_del(nullptr, 1), TUL_SORT_FAIL);
    EXPECT_EQ(take(), (Strings{"ind_list != ((void *)0) && ind_list->magic == 12121212", "src_list->magic == 12121212",
                               "ind_list != ((void *)0)", "ind_list != ((void *)0) && add_alloc > 0",
                               "ind_list != ((void *)0) && ind_list->magic == 12121212"}));
    tul__sort_ind_list_destruct(&l);
}

// A failed construction leaves no field undefined: the list reads as never
// constructed, and destructing it frees nothing.  The heap failure is the one
// allocation failure that answers TUL_SORT_FAIL.
TEST_F(Sort, FailedIndexListConstructLeavesAClearedList)
{
    struct Case {
        const char *what;
        long fail;     // allocations before the heap refuses (-1: never)
        int add_alloc;
        const char *cond;
        int expect_add_alloc;
    };
    const Case cases[] = {
        {"heap refuses", 0, 1, "((ullong)(ind_list->ind) > 1000)", 1},
        {"bad step", -1, 0, "ind_list != ((void *)0) && add_alloc > 0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tul_sort_ind_list l;
        memset(&l, 0xa5, sizeof l); // what an uninitialised record may hold
        fail_after = c.fail;
        EXPECT_EQ(tul__sort_ind_list_construct(&l, 4, c.add_alloc), TUL_SORT_FAIL);
        fail_after = -1;
        EXPECT_EQ(take(), (Strings{c.cond}));
        EXPECT_EQ(l.magic, 0);
        EXPECT_EQ(l.ind, nullptr);
        EXPECT_EQ(l.num, 0);
        EXPECT_EQ(l.alloc, 0);
        EXPECT_EQ(l.add_alloc, c.expect_add_alloc);
        long live = live_blocks;
        EXPECT_EQ(tul__sort_ind_list_destruct(&l), 0);
        EXPECT_EQ(live_blocks, live);
    }
}

/* ------------------------------------------------------- array compression */

namespace {
struct Item {
    char key;
    int tag;
};
tul_byte same_key(const void *a, const void *b) { return ((const Item *)a)->key == ((const Item *)b)->key; }
} // namespace

// Of each run of equal elements the last remains, in the place of the first.
TEST_F(Sort, CompressSortedList)
{
    struct Case {
        std::string keys;
        std::vector<int> expect_tags;
    };
    const std::vector<Case> cases = {
        {"AAAB", {2, 3}},
        {"ABBCCCD", {0, 2, 5, 6}},
        {"AAAA", {3}},
        {"ABC", {0, 1, 2}},
        {"A", {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<Item> items;
        for (size_t i = 0; i < c.keys.size(); i++)
            items.push_back({c.keys[i], (int)i});
        int n = -1;
        ASSERT_EQ(tul__sort_compress_sorted_list(items.data(), (int)items.size(), sizeof(Item), same_key, &n), 0);
        std::vector<int> tags;
        for (int i = 0; i < n; i++)
            tags.push_back(items[i].tag);
        EXPECT_EQ(tags, c.expect_tags);
    }
}
