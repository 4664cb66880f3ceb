// Handle tables: hash tables, index tables, text tables, index lists.
//
// Each kind of table lives in one module-wide pool of slots (handle_pool); a
// handle is the slot number plus the kind's base, so callers hold plain ints and
// a stale or foreign handle is caught by a range check instead of a wild pointer:
//
//     hash.slots[hd - 20000]   index.slots[id - 25000]   text.slots[td - 30000]
//
// Slots are reused lowest first once destroyed; the slot counts never shrink.
//
// A hash table chains its entries through indexes into one entry array:
//
//     he[key % num_he] -> e[i] -> e[e[i].next] -> ... -> -1
//
// Deleted entries go on a free list and are reused last-in first-out.  Text
// tables chain the same way on a text hash, keep their texts in a string pool
// (offsets, not pointers, so the pool may move) and only mark deletions, so
// iteration in insertion order is a plain walk of the entry array.
#define TUL_SRC "code/tul/tul_sort"
#include "tul_frame.h"
#include "tul_sort.h"
#include "tul_str_list.h"
#include "tul_str_int.h"
#include "plat_ctype.h"

#include <ctype.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace {

constexpr int k_growth_cap = 1000000;

struct hash_entry {
    uint32_t key;
    int value;
    int next;
};

struct hash_table {
    tul_byte busy;
    int num_he;
    int *he;
    int num_e;
    int alloc_e;
    hash_entry *e;
    int *free;
    int num_free;
    int alloc_free;
};

struct index_pair {
    int key;
    int value;
};

struct index_table {
    tul_byte busy;
    tul_byte sorted;
    int num;
    int alloc;
    index_pair *e;
};

struct text_entry {
    int hash;
    int str_ix;
    int value;
    int next;
    int deleted;
};

struct text_table {
    tul_byte busy;
    tul_byte case_sensitive;
    text_entry *e;
    int num_e;
    int alloc_e;
    tul_str_sprintf strings;
    int *he;
    char name[100];
    int num_pointers;
};

// Growth of every array of the module: cur plus the larger of min_step and
// twice the old allocation, the doubling capped at 1,000,000.  Texts of the
// failure reports stay those of the growth itself.
int64_t grown_size(int cur, int alloc, int min_step)
{
    int64_t twice = std::min<int64_t>(2 * (int64_t)alloc, k_growth_cap);
    int64_t n = (int64_t)cur + std::max<int64_t>(min_step, twice);
    return std::min<int64_t>(n, INT_MAX);
}

// Grows *arr to hold more elements; on failure the old array stays as it was.
template <class T>
int grow_array(T **arr, int *alloc, int cur, int min_step)
{
    int64_t n = grown_size(cur, *alloc, min_step);
    void *_new_buf = n > cur ? TUL_REALLOC(*arr, n * (int64_t)sizeof(T)) : TUL_NULL;
    if (!TUL_CHECK(TUL_PTR_OK(_new_buf)))
        return TUL_SORT_ALLOC_FAIL;
    *arr = (T *)_new_buf;
    *alloc = (int)n;
    return 0;
}

// The bucket: the key modulo the bucket count, both unsigned.
inline uint32_t bucket_of(const hash_table *htable, uint32_t key)
{
    return key % (uint32_t)htable->num_he;
}

// What differs between the three table kinds: the handle base, the least growth
// of the slot array, and the texts their handle checks have always reported.
struct hash_kind {
    static constexpr int base = 20000;
    static constexpr int min_step = 20;
    static constexpr const char *range_text = "((((hd) - 20000)) >= 0 && (((hd) - 20000)) < (hash_table_num))";
    static constexpr const char *busy_text = "htable->busy";
};
struct index_kind {
    static constexpr int base = 25000;
    static constexpr int min_step = 20;
    static constexpr const char *range_text = "((((id) - 25000)) >= 0 && (((id) - 25000)) < (index_table_num))";
    static constexpr const char *busy_text = "itable->busy";
};
struct text_kind {
    static constexpr int base = 30000;
    static constexpr int min_step = 5;
    static constexpr const char *range_text = "((((td) - 30000)) >= 0 && (((td) - 30000)) < (text_table_num))";
    static constexpr const char *busy_text = "ttable->busy";
};

// The slots of one table kind.  A handle is a slot number plus the kind's base;
// slots are taken lowest free first and the count never shrinks.
template <class T, class Kind>
struct handle_pool {
    T *slots;  // the tables, busy or cleared
    int num;   // slots in use or used before (the handle range)
    int alloc; // slots allocated

    bool in_range(int handle) const { return TUL_IDX_OK(handle - Kind::base, num); }

    // Takes the first free slot, or appends one; the record comes back zeroed.
    int take(T **table, int *handle)
    {
        int slot = 0;
        while (slot < num && slots[slot].busy)
            slot++;
        if (slot == num) {
            if (num >= alloc) {
                int st = grow_array(&slots, &alloc, num, Kind::min_step);
                if (st != 0)
                    return st; // reported there; the caller writes the traceback
            }
            num++;
        }
        memset((void *)&slots[slot], 0, sizeof(T));
        *table = &slots[slot];
        *handle = slot + Kind::base;
        return 0;
    }

    // The table of a handle that is in range: 0, or 12001 after its report
    // when the slot is not busy.
    int busy(int handle, T **table)
    {
        T *t = &slots[handle - Kind::base];
        if (!TUL_CHECK_TEXT(t->busy, Kind::busy_text))
            return TUL_SORT_FAIL;
        *table = t;
        return 0;
    }

    // The busy table of a handle: 0, or 12001 after its report.
    int get(int handle, T **table)
    {
        if (!TUL_CHECK_TEXT(in_range(handle), Kind::range_text))
            return TUL_SORT_FAIL;
        return busy(handle, table);
    }

    void clear(T *t) { memset((void *)t, 0, sizeof(T)); }

    // Reads a handle variable and zeroes it; a handle in range is destroyed,
    // any other value ignored.
    int destroy_var(int *handle_p, int (*destroy)(int))
    {
        int handle = *handle_p;
        *handle_p = 0;
        return in_range(handle) ? destroy(handle) : 0;
    }
};

struct {
    handle_pool<hash_table, hash_kind> hash;    // hash tables, handles from 20000
    handle_pool<index_table, index_kind> index; // index tables, handles from 25000
    handle_pool<text_table, text_kind> text;    // text tables, handles from 30000
    char *lc_text;     // scratch for lower-casing the probes of tables that ignore case
    int lc_text_alloc; // its size in bytes
} sort_state;

// The text hash: times 8 plus each byte, ASCII lowered, high bytes negative.
inline int text_hash(const char *s)
{
    uint32_t h = 0;
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        uint32_t c = *p < 0x80 ? (uint32_t)tolower(*p) : (uint32_t)((int)*p - 256);
        h = h * 8u + c;
    }
    return (int)h;
}

// Copies src lower-cased (bytes below 0x80 through the standard tolower, others
// unchanged) and returns the hash of the copy.
inline int lower_and_hash(const char *src, char *dst)
{
    const int32_t *lower = plat_tolower_table(); // the table tolower reads, looked up once
    uint32_t h = 0;
    const unsigned char *s = (const unsigned char *)src;
    unsigned char *d = (unsigned char *)dst;
    for (; *s; s++, d++) {
        uint32_t c = *s;
        if (c < 0x80)
            c = (lower != nullptr ? (uint32_t)lower[c] : (uint32_t)tolower((int)c)) & 0xffu;
        *d = (unsigned char)c;
        h = h * 8u + (c < 0x80 ? c : (uint32_t)((int)c - 256));
    }
    *d = '\0';
    return (int)h;
}

inline int text_bucket(int hash, int num_pointers)
{
    return (int)(((uint32_t)hash & 0x7fffffffu) % (uint32_t)num_pointers);
}

// Finds the live entry of a text.  *probe receives the text as stored (the
// lower-cased scratch copy in a table that ignores case), *ix the entry or -1.
int tlookup(text_table *ttable, const char *text, const char **probe, int *hash, int *ix)
{
    *ix = -1;
    const char *p = text;
    if (!ttable->case_sensitive) {
        size_t n = strlen(text);
        if (n + 1 > (size_t)sort_state.lc_text_alloc) {
            if (n + 1 > (size_t)INT_MAX)
                TUL_FAIL(TUL_SORT_FAIL);
            void *_new_buf = TUL_MALLOC(n + 1);
            if (!TUL_CHECK(TUL_PTR_OK(_new_buf)))
                return TUL_SORT_ALLOC_FAIL;
            if (sort_state.lc_text != nullptr)
                TUL_FREE(sort_state.lc_text);
            sort_state.lc_text = (char *)_new_buf;
            sort_state.lc_text_alloc = (int)(n + 1);
        }
        p = sort_state.lc_text;
        if (tul_str_state.english) {
            // What tul__str_lwr does in English mode, fused with the hash.
            *hash = lower_and_hash(text, sort_state.lc_text);
        } else {
            memcpy(sort_state.lc_text, text, n + 1);
            tul__str_lwr(sort_state.lc_text);
            *hash = text_hash(p);
        }
    } else {
        *hash = text_hash(p);
    }
    *probe = p;
    int ne = ttable->he[text_bucket(*hash, ttable->num_pointers)];
    while (ne != -1) {
        if (!(ne >= 0 && ne < ttable->num_e)) {
            TUL_REPORT_TEXT("ne < ttable->num_entries"); // the chain index beyond the entries
            return TUL_SORT_FAIL;
        }
        const text_entry &en = ttable->e[ne];
        if (!en.deleted && en.hash == *hash && strcmp(ttable->strings.line + en.str_ix, p) == 0) {
            *ix = ne;
            return 0;
        }
        ne = en.next;
    }
    return 0;
}

inline bool within(int a, int key, int tolerance)
{
    int64_t d = (int64_t)a - (int64_t)key;
    if (d < 0)
        d = -d;
    return d <= (int64_t)tolerance;
}

// The body of tul__sort_ind_list_clear, inlined into the tolerance search.
inline int ind_list_empty(tul_sort_ind_list *ind_list)
{
    TUL_GUARD(TUL_SORT_FAIL, ind_list != TUL_NULL && ind_list->magic == 12121212);
    ind_list->num = 0;
    return 0;
}

// The append of tul__sort_ind_list_add, inlined into the tolerance search.
inline int ind_list_append(tul_sort_ind_list *ind_list, int value)
{
    TUL_GUARD(TUL_SORT_FAIL, ind_list != TUL_NULL && ind_list->magic == 12121212);
    if (ind_list->num >= ind_list->alloc)
        TUL_CALL(grow_array(&ind_list->ind, &ind_list->alloc, ind_list->num, ind_list->add_alloc));
    ind_list->ind[ind_list->num++] = value;
    return 0;
}

// The bisection of tul__sort_ifind.  On return *middle is the hit (true) or
// low and high are where the search stopped.  With fetch, the middles of the
// next two steps are fetched ahead (all four of the step after next; the two
// of the next step were fetched the step before): on a large table each step
// is a cache miss, and the direction is a coin toss.  The half is chosen
// without a branch (conditional moves), so a search pays for one misprediction,
// not one per step.
template <bool fetch>
inline bool bisect(const index_pair *e, int key, int *low_p, int *high_p, int *middle_p)
{
    int low = *low_p, high = *high_p, middle = 0;
    bool hit = false;
    if (fetch && low < high) {
        const unsigned m = ((unsigned)low + (unsigned)high) >> 1;
        __builtin_prefetch(&e[m > (unsigned)low ? ((unsigned)low + m - 1u) >> 1 : (unsigned)low]);
        __builtin_prefetch(&e[m < (unsigned)high ? (m + 1u + (unsigned)high) >> 1 : (unsigned)high]);
    }
    while (low < high) {
        // Both are >= 0 here; the sums are taken unsigned so that they cannot overflow.
        middle = (int)(((unsigned)low + (unsigned)high) >> 1);
        if (fetch) {
            const unsigned l = (unsigned)low, h = (unsigned)high, m = (unsigned)middle;
            const unsigned ml = m > l ? (l + m - 1u) >> 1 : l, mr = m < h ? (m + 1u + h) >> 1 : h;
            __builtin_prefetch(&e[ml > l ? (l + ml - 1u) >> 1 : l]);
            __builtin_prefetch(&e[ml < m ? (ml + m) >> 1 : ml]);
            __builtin_prefetch(&e[mr > m ? (m + mr) >> 1 : mr]);
            __builtin_prefetch(&e[mr < h ? (mr + 1u + h) >> 1 : h]);
        }
        const int k = e[middle].key;
        if (__builtin_expect(k == key, 0)) {
            hit = true;
            break;
        }
        const bool below = key < k;
        high = below ? middle - 1 : high;
        low = below ? low : middle + 1;
    }
    *low_p = low;
    *high_p = high;
    *middle_p = middle;
    return hit;
}

// Tables below this many pairs stay in the caches: fetching ahead only costs.
constexpr int k_fetch_pairs = 16384;

} // namespace

extern "C" {

/* ---------------------------------------------------------------- hash tables */

TUL_API int tul__sort_hcreate(int nhe, int num_e, int *hd_p)
{
    TUL_GUARD(TUL_SORT_FAIL, nhe > 0 && TUL_PTR_OK(hd_p));
    hash_table *htable;
    int hd;
    TUL_CALL(sort_state.hash.take(&htable, &hd));
    htable->he = (int *)TUL_MALLOC((int64_t)nhe * (int64_t)sizeof(int));
    if (!TUL_CHECK(TUL_PTR_OK(htable->he))) {
        sort_state.hash.clear(htable);
        return TUL_SORT_ALLOC_FAIL;
    }
    memset(htable->he, 0xff, (size_t)nhe * sizeof(int));
    htable->num_he = nhe;
    if (num_e > 0) {
        htable->e = (hash_entry *)TUL_MALLOC((int64_t)num_e * (int64_t)sizeof(hash_entry));
        if (!TUL_CHECK(TUL_PTR_OK(htable->e))) {
            TUL_FREE(htable->he);
            sort_state.hash.clear(htable);
            return TUL_SORT_ALLOC_FAIL;
        }
        htable->alloc_e = num_e;
    }
    htable->busy = 1;
    *hd_p = hd;
    return 0;
}

TUL_API int tul__sort_hclear(int hd)
{
    hash_table *htable;
    if (int st = sort_state.hash.get(hd, &htable))
        return st;
    memset(htable->he, 0xff, (size_t)htable->num_he * sizeof(int));
    htable->num_e = 0;
    htable->num_free = 0;
    return 0;
}

TUL_API int tul__sort_hdestroy(int hd)
{
    hash_table *htable;
    if (int st = sort_state.hash.get(hd, &htable))
        return st;
    if (htable->he != nullptr)
        TUL_FREE(htable->he);
    if (htable->e != nullptr)
        TUL_FREE(htable->e);
    if (htable->free != nullptr)
        TUL_FREE(htable->free);
    sort_state.hash.clear(htable);
    return 0;
}

TUL_API int tul__sort_hdestroy2(int *hd_p)
{
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(hd_p));
    return sort_state.hash.destroy_var(hd_p, tul__sort_hdestroy);
}

// Every case of tul__sort_hadd, with its checks and reports.
static __attribute__((noinline)) int hadd_general(int hd, unsigned int key, int value, int add, tul_byte *found,
                                                  int *value_p)
{
    hash_table *htable;
    if (int st = sort_state.hash.get(hd, &htable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(found));

    uint32_t bucket = bucket_of(htable, key);
    int next = htable->he[bucket];
    int last = -1;
    while (next != -1) {
        if (!TUL_CHECK(TUL_IDX_OK(next, htable->num_e)))
            return TUL_SORT_FAIL;
        const hash_entry *en = &htable->e[next];
        if (en->key == key) {
            *found = 1;
            if (value_p != nullptr)
                *value_p = en->value;
            return 0;
        }
        last = next;
        next = en->next;
    }
    if (add != 1) {
        *found = 0;
        return 0;
    }

    int ix;
    if (htable->num_free > 0) {
        ix = htable->free[htable->num_free - 1];
        const hash_entry *entry = &htable->e[ix];
        TUL_GUARD(TUL_SORT_FAIL, entry->key == 0 && entry->value == 0 && entry->next == -1);
        htable->num_free--;
    } else {
        if (htable->num_e >= htable->alloc_e)
            TUL_CALL(grow_array(&htable->e, &htable->alloc_e, htable->num_e, 100));
        ix = htable->num_e++;
    }
    hash_entry *entry = &htable->e[ix];
    entry->key = key;
    entry->value = value;
    entry->next = -1;
    if (last == -1)
        htable->he[bucket] = ix;
    else
        htable->e[last].next = ix;
    *found = 0;
    return 0;
}

// A lookup is the common call: a sound table, a sound chain, nothing to add.
// That case is answered here without a call or a saved register; every other
// case (and every failed check, with its report) goes the general way.
TUL_API int tul__sort_hadd(int hd, unsigned int key, int value, int add, tul_byte *found, int *value_p)
{
    auto &pool = sort_state.hash;
    if (__builtin_expect(pool.in_range(hd) && TUL_PTR_OK(found), 1)) {
        const hash_table *htable = &pool.slots[hd - hash_kind::base];
        if (__builtin_expect(htable->busy, 1)) {
            int next = htable->he[bucket_of(htable, key)];
            while ((unsigned)next < (unsigned)htable->num_e) {
                const hash_entry *en = &htable->e[next];
                if (en->key == key) {
                    *found = 1;
                    if (value_p != nullptr)
                        *value_p = en->value;
                    return 0;
                }
                next = en->next;
            }
            if (next == -1 && add != 1) {
                *found = 0;
                return 0;
            }
        }
    }
    return hadd_general(hd, key, value, add, found, value_p);
}

TUL_API int tul__sort_hdel(int hd, unsigned int key, tul_byte *found)
{
    hash_table *htable;
    if (int st = sort_state.hash.get(hd, &htable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(found));

    uint32_t bucket = bucket_of(htable, key);
    int next = htable->he[bucket];
    int prev = -1;
    while (next != -1) {
        if (!TUL_CHECK(TUL_IDX_OK(next, htable->num_e)))
            return TUL_SORT_FAIL;
        hash_entry *en = &htable->e[next];
        if (en->key == key) {
            // Room on the free list first: a failed growth leaves the entry linked.
            if (htable->num_free >= htable->alloc_free)
                TUL_CALL(grow_array(&htable->free, &htable->alloc_free, htable->num_free, 1000));
            if (prev == -1)
                htable->he[bucket] = en->next;
            else
                htable->e[prev].next = en->next;
            htable->free[htable->num_free++] = next;
            en->key = 0;
            en->value = 0;
            en->next = -1;
            *found = 1;
            return 0;
        }
        prev = next;
        next = en->next;
    }
    *found = 0;
    return 0;
}

/* --------------------------------------------------------------- index tables */

TUL_API int tul__sort_icreate(int num, int *id_p)
{
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(id_p));
    index_table *itable;
    int id;
    TUL_CALL(sort_state.index.take(&itable, &id));
    if (num > 0) {
        itable->e = (index_pair *)TUL_MALLOC((int64_t)num * (int64_t)sizeof(index_pair));
        if (!TUL_CHECK(TUL_PTR_OK(itable->e))) {
            sort_state.index.clear(itable);
            return TUL_SORT_ALLOC_FAIL;
        }
        itable->alloc = num;
    }
    itable->busy = 1;
    *id_p = id;
    return 0;
}

TUL_API int tul__sort_idestroy(int id)
{
    index_table *itable;
    if (int st = sort_state.index.get(id, &itable))
        return st;
    if (itable->e != nullptr)
        TUL_FREE(itable->e);
    sort_state.index.clear(itable);
    return 0;
}

TUL_API int tul__sort_idestroy2(int *id_p)
{
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(id_p));
    return sort_state.index.destroy_var(id_p, tul__sort_idestroy);
}

// Keys are compared, never subtracted: a difference of far-apart keys overflows.
static void sort_pairs(index_table *itable)
{
    std::sort(itable->e, itable->e + itable->num,
              [](const index_pair &a, const index_pair &b) { return a.key < b.key; });
}

TUL_API int tul__sort_iadd(int id, int key, int value)
{
    index_table *itable;
    if (int st = sort_state.index.get(id, &itable))
        return st;
    if (itable->num >= itable->alloc)
        TUL_CALL(grow_array(&itable->e, &itable->alloc, itable->num, 100));
    itable->e[itable->num].key = key;
    itable->e[itable->num].value = value;
    itable->num++;
    if (itable->sorted)
        sort_pairs(itable);
    return 0;
}

TUL_API int tul__sort_isort(int id)
{
    index_table *itable;
    if (int st = sort_state.index.get(id, &itable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, !itable->sorted);
    sort_pairs(itable);
    itable->sorted = 1;
    return 0;
}

// Values of every pair whose key lies within the tolerance: first the hit and
// its run, or the one to three neighbours where the bisection stopped, then the
// pairs further out on either side while they stay within the tolerance.
TUL_API int tul__sort_ifind(int id, int key, int keep, int tolerance, tul_sort_ind_list *ind_list)
{
    index_table *itable;
    if (int st = sort_state.index.get(id, &itable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, itable->sorted);
    // The count starts over either way; keep only spares the list's check here
    // (an append checks it again).
    if (keep == 0)
        TUL_CALL(ind_list_empty(ind_list));
    else if (TUL_PTR_OK(ind_list))
        ind_list->num = 0;
    const int n = itable->num;
    if (n == 0)
        return 0;
    const index_pair *e = itable->e;

    // Appends to a sound list with room are done here; the others (growth, or a
    // list that fails its check, with the report) by ind_list_append.
    const bool list_ok = TUL_PTR_OK(ind_list) && ind_list->magic == 12121212;
    auto append = [&](int value) {
        if (__builtin_expect(list_ok && ind_list->num < ind_list->alloc, 1)) {
            ind_list->ind[ind_list->num++] = value;
            return 0;
        }
        return ind_list_append(ind_list, value);
    };

    int low = 0, high = n - 1, middle = 0;
    const bool hit = n >= k_fetch_pairs ? bisect<true>(e, key, &low, &high, &middle)
                                        : bisect<false>(e, key, &low, &high, &middle);

    int lo_seen, hi_seen; // the range of indexes already looked at
    if (hit) {
        int i = middle;
        for (; i >= 0 && within(e[i].key, key, tolerance); i--)
            TUL_CALL(append(e[i].value));
        int j = middle + 1;
        for (; j < n && within(e[j].key, key, tolerance); j++)
            TUL_CALL(append(e[j].value));
        return 0; // the walks stopped at the first key outside on both sides
    }
    if (low > high) {
        if (high >= 0 && within(e[high].key, key, tolerance))
            TUL_CALL(append(e[high].value));
        if (low < n && within(e[low].key, key, tolerance))
            TUL_CALL(append(e[low].value));
        lo_seen = high;
        hi_seen = low;
    } else {
        if (within(e[high].key, key, tolerance))
            TUL_CALL(append(e[high].value));
        if (high + 1 < n && within(e[high + 1].key, key, tolerance))
            TUL_CALL(append(e[high + 1].value));
        if (high > 0 && within(e[high - 1].key, key, tolerance))
            TUL_CALL(append(e[high - 1].value));
        lo_seen = high - 1;
        hi_seen = high + 1;
    }
    // Keys below lo_seen are smaller still and keys above hi_seen larger, so
    // each walk may stop at its first pair outside the tolerance.
    for (int i = lo_seen - 1; i >= 0 && within(e[i].key, key, tolerance); i--)
        TUL_CALL(append(e[i].value));
    for (int j = hi_seen + 1; j < n && within(e[j].key, key, tolerance); j++)
        TUL_CALL(append(e[j].value));
    return 0;
}

/* ---------------------------------------------------------------- text tables */

TUL_API int tul__sort_tcreate(int *td_p, const char *name, int num_pointers, tul_byte case_sensitive)
{
    TUL_GUARD(TUL_SORT_FAIL, td_p != TUL_NULL && num_pointers > 0);
    text_table *ttable;
    int td;
    TUL_CALL(sort_state.text.take(&ttable, &td));
    ttable->he = (int *)TUL_MALLOC((int64_t)num_pointers * (int64_t)sizeof(int));
    if (!TUL_CHECK(TUL_PTR_OK(ttable->he))) {
        sort_state.text.clear(ttable);
        return TUL_SORT_ALLOC_FAIL;
    }
    memset(ttable->he, 0xff, (size_t)num_pointers * sizeof(int));
    ttable->num_pointers = num_pointers;
    ttable->case_sensitive = case_sensitive;
    TUL_COPY_FIELD(ttable->name, name);
    ttable->busy = 1;
    *td_p = td;
    return 0;
}

TUL_API int tul__sort_tdestroy(int td)
{
    text_table *ttable;
    if (int st = sort_state.text.get(td, &ttable))
        return st;
    tul__str_free_sprintf(&ttable->strings);
    if (ttable->e != nullptr)
        TUL_FREE(ttable->e);
    if (ttable->he != nullptr)
        TUL_FREE(ttable->he);
    sort_state.text.clear(ttable);
    if (sort_state.lc_text != nullptr) {
        TUL_FREE(sort_state.lc_text);
        sort_state.lc_text = nullptr;
        sort_state.lc_text_alloc = 0;
    }
    return 0;
}

TUL_API int tul__sort_tdestroy2(int *td_p)
{
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(td_p));
    return sort_state.text.destroy_var(td_p, tul__sort_tdestroy);
}

TUL_API int tul__sort_tadd(int td, const char *text, int value)
{
    text_table *ttable;
    if (int st = sort_state.text.get(td, &ttable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(text));
    const char *probe;
    int hash, ix;
    TUL_CALL(tlookup(ttable, text, &probe, &hash, &ix));
    if (ix >= 0) {
        ttable->e[ix].value = value;
        return 0;
    }
    if (ttable->num_e >= ttable->alloc_e)
        TUL_CALL(grow_array(&ttable->e, &ttable->alloc_e, ttable->num_e, 10));
    int str_ix = 0;
    // The probe is already lower case in a table that ignores case, so the
    // stored copy needs no second pass.
    TUL_CALL(tul__str_add_str(&ttable->strings, probe, &str_ix));
    int bucket = text_bucket(hash, ttable->num_pointers);
    text_entry *en = &ttable->e[ttable->num_e];
    en->hash = hash;
    en->str_ix = str_ix;
    en->value = value;
    en->next = ttable->he[bucket];
    en->deleted = 0;
    ttable->he[bucket] = ttable->num_e++;
    return 0;
}

TUL_API int tul__sort_tfind(int td, const char *text, int *value, tul_byte *found)
{
    text_table *ttable;
    if (int st = sort_state.text.get(td, &ttable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(text));
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(value) && TUL_PTR_OK(found));
    const char *probe;
    int hash, ix;
    TUL_CALL(tlookup(ttable, text, &probe, &hash, &ix));
    if (ix >= 0) {
        *found = 1;
        *value = ttable->e[ix].value;
    } else {
        *found = 0;
        *value = 0;
    }
    return 0;
}

TUL_API int tul__sort_tdelete(int td, const char *text, tul_byte *found)
{
    text_table *ttable;
    if (int st = sort_state.text.get(td, &ttable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(text));
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(found));
    const char *probe;
    int hash, ix;
    TUL_CALL(tlookup(ttable, text, &probe, &hash, &ix));
    *found = ix >= 0;
    if (ix >= 0)
        ttable->e[ix].deleted = 1;
    return 0;
}

TUL_API int tul__sort_tnext(int td, int *cursor, const char **text, int *value)
{
    TUL_GUARD_TEXT(TUL_SORT_FAIL, sort_state.text.in_range(td) && TUL_PTR_OK(text),
                   "((((td) - 30000)) >= 0 && (((td) - 30000)) < (text_table_num)) && ((ullong)(text) > 1000)");
    text_table *ttable;
    if (int st = sort_state.text.busy(td, &ttable))
        return st;
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(cursor) && TUL_PTR_OK(value));
    int i = *cursor < 0 ? ttable->num_e : *cursor;
    while (i < ttable->num_e && ttable->e[i].deleted)
        i++;
    if (i >= ttable->num_e) {
        *cursor = -1;
        *text = nullptr;
        *value = 0;
        return 0;
    }
    *text = ttable->strings.line + ttable->e[i].str_ix;
    *value = ttable->e[i].value;
    *cursor = i + 1;
    return 0;
}

/* ---------------------------------------------------------------- index lists */

TUL_API int tul__sort_ind_list_construct(tul_sort_ind_list *ind_list, int alloc, int add_alloc)
{
    // Every field is defined before anything can fail, so that a list whose
    // construction failed reads as not constructed (magic 0) to a later destruct.
    if (ind_list != nullptr)
        memset(ind_list, 0, sizeof(*ind_list));
    TUL_GUARD(TUL_SORT_FAIL, ind_list != TUL_NULL && add_alloc > 0);
    ind_list->add_alloc = add_alloc;
    if (alloc > 0) {
        ind_list->ind = (int *)TUL_MALLOC((int64_t)alloc * (int64_t)sizeof(int));
        if (!TUL_CHECK(TUL_PTR_OK(ind_list->ind))) {
            ind_list->ind = nullptr;
            return TUL_SORT_FAIL;
        }
        ind_list->alloc = alloc;
    }
    ind_list->magic = 12121212;
    return 0;
}

TUL_API int tul__sort_ind_list_clear(tul_sort_ind_list *ind_list)
{
    return ind_list_empty(ind_list);
}

TUL_API int tul__sort_ind_list_add(tul_sort_ind_list *ind_list, int value)
{
    return ind_list_append(ind_list, value);
}

TUL_API int tul__sort_ind_list_del(tul_sort_ind_list *ind_list, int value)
{
    TUL_GUARD(TUL_SORT_FAIL, ind_list != TUL_NULL && ind_list->magic == 12121212);
    int k = 0;
    for (int i = 0; i < ind_list->num; i++)
        if (ind_list->ind[i] != value)
            ind_list->ind[k++] = ind_list->ind[i];
    ind_list->num = k;
    return 0;
}

TUL_API int tul__sort_ind_list_destruct(tul_sort_ind_list *ind_list)
{
    TUL_GUARD(TUL_SORT_FAIL, ind_list != TUL_NULL);
    if (ind_list->magic == 12121212 && ind_list->ind != nullptr)
        TUL_FREE(ind_list->ind);
    memset(ind_list, 0, sizeof(*ind_list));
    return 0;
}

TUL_API int tul__sort_ind_list_dup(const tul_sort_ind_list *src_list, tul_sort_ind_list *ind_list)
{
    TUL_GUARD(TUL_SORT_FAIL, src_list != TUL_NULL);
    TUL_GUARD(TUL_SORT_FAIL, src_list->magic == 12121212);
    TUL_CALL(tul__sort_ind_list_construct(ind_list, src_list->alloc, src_list->add_alloc));
    if (src_list->num > 0)
        memcpy(ind_list->ind, src_list->ind, (size_t)src_list->num * sizeof(int));
    ind_list->num = src_list->num;
    return 0;
}

/* ---------------------------------------------------------- array compression */

TUL_API int tul__sort_compress_sorted_list(void *base, int count, int size, tul_sort_eq_fn eq, int *new_count)
{
    TUL_GUARD(TUL_SORT_FAIL, TUL_PTR_OK(base) && TUL_PTR_OK(eq) && TUL_PTR_OK(new_count));
    char *b = (char *)base;
    for (int i = 0; i < count; i++) {
        int r = 0;
        while (i + r + 1 < count && eq(b + (int64_t)i * size, b + (int64_t)(i + r + 1) * size))
            r++;
        if (r > 0) {
            int moved = (count - (i + r)) * size;
            TUL_CALL(tul__mem_move(b + (int64_t)i * size, b + (int64_t)(i + r) * size, moved));
            count -= r;
        }
    }
    *new_count = count;
    return 0;
}

} // extern "C"
