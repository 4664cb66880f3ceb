// Text lists, growing text buffers and string pools.
//
// A text list is a caller-held array of text pointers and a count; the lists
// built here own their texts.  A growing text buffer is one record with a heap
// text that either collects formatted output or, as a string pool, stores texts
// one after another and hands out their offsets:
//
//     line: | \0 | n e t \0 | g n d \0 | ...        offset 0 is the empty text
//             0    1          5
//
// Offsets survive the pool's growth; pointers into `line` do not.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_str_list.h"
#include "tul_sort.h"
#include "tul_i18n.h"
#include "tul_str_int.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// Caps only the doubling part of a growth step, never the total: 1,000,000 pointers in a list,
// 1,000,000 bytes in a text buffer. Past that point growth becomes roughly linear.
constexpr int k_growth_cap = 1000000;
constexpr int k_scratch_size = 20000;

// The list topic's state.
struct {
    // The static split list of tul__str_list_complete_text_noalloc.
    char **global_str_list;
    // Zero together with a null list means "not set up", and the next split without allocation
    // builds the default list. A negative count is kept as it is and blocks that default.
    int global_num_str_list;
    // Longest text a slot takes, not counting the NUL; each slot is allocated one byte larger.
    int global_len_str_list;
    // Format scratch: pieces up to 20000 bytes, and a heap scratch for pieces
    // whose caller declares a larger maximum (it only grows).
    char scratch[k_scratch_size];
    char *heap_scratch;
    int heap_scratch_size;
} str_list_state;


char *dup_text(const char *s) { return tul__str_dup_fn(s, TUL_SRC, __LINE__); }

// Grows a pointer array of a list by the larger of min_step and twice its size
// (the doubling capped at 1,000,000).  The old array stays valid on failure.
int grow_list(char ***arr, int *alloc, int cur, int min_step)
{
    // From an empty list with min_step 10 the capacities run 10, 30, 90: at 10 the step is max(10,
    // 20), at 30 it is max(10, 60). The sums are 64-bit so that they cannot wrap before the
    // INT_MAX limit applies.
    int64_t twice = std::min<int64_t>(2 * (int64_t)*alloc, k_growth_cap);
    int64_t n = std::min<int64_t>((int64_t)cur + std::max<int64_t>(min_step, twice), INT_MAX);
    // No room gained counts as a failed allocation. That happens when cur is already INT_MAX, and
    // also when both alloc and min_step are 0.
    void *_new_buf = n > cur ? TUL_REALLOC(*arr, n * (int64_t)sizeof(char *)) : TUL_NULL;
    if (!TUL_CHECK(TUL_PTR_OK(_new_buf)))
        return TUL_STR_ALLOC_FAIL;
    *arr = (char **)_new_buf;
    *alloc = (int)n;
    return 0;
}

// Releases the items and then the array. n must count filled slots only, because slots past the
// count of a grown list have not been set by the code here.
void free_items(char **l, int n)
{
    if (l == nullptr)
        return;
    for (int i = 0; i < n; i++)
        if (l[i] != nullptr)
            TUL_FREE(l[i]);
    TUL_FREE(l);
}

// strchr also finds the NUL that ends delim, so without the first test the end of a text would
// pass as a delimiter.
bool is_delim(char c, const char *delim) { return c != '\0' && strchr(delim, c) != nullptr; }

// Splits with the tokenizer: delimiter runs separate like one, items are
// trimmed of blanks and tabs, empty ones kept only when asked.
int split_alloc(const char *str, const char *delim, char ***list, int *num_list, bool keep_empty)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str) && TUL_PTR_OK(list) && TUL_PTR_OK(num_list));
    *list = nullptr;
    *num_list = 0;
    // The tokenizer cuts the text it walks, so it works on a copy and str stays unchanged. The
    // tokens point into this copy, which is why each item is duplicated below.
    char *temp_str = dup_text(str);
    if (!TUL_CHECK((temp_str) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    char **l = nullptr;
    int num_l = 0, alloc_l = 0;
    // The splits keep their own tokenizer position: a caller's strtok loop, or
    // another thread splitting at the same time, is never disturbed.
    tul_i18n_tok tok = {};
    for (char *p = tul__str_strtok_r(temp_str, delim, &tok); p != nullptr;
         p = tul__str_strtok_r(nullptr, delim, &tok)) {
        // Trimming comes before the empty test, so an item made only of blanks counts as empty:
        // "a, ,b" gives two items, or three with keep_empty.
        tul__str_trim(p);
        if (!keep_empty && p[0] == '\0')
            continue;
        if (num_l >= alloc_l && grow_list(&l, &alloc_l, num_l, 10) != 0) {
            // num_l counts finished copies only, so the clean-up never touches the slot being
            // filled. The caller's list is still null and its count 0.
            free_items(l, num_l);
            TUL_FREE(temp_str);
            return TUL_STR_ALLOC_FAIL;
        }
        l[num_l] = dup_text(p);
        if (!TUL_CHECK(TUL_PTR_OK(l[num_l]))) {
            free_items(l, num_l);
            TUL_FREE(temp_str);
            return TUL_STR_BAD_ARG;
        }
        num_l++;
    }
    TUL_FREE(temp_str);
    *list = l;
    *num_list = num_l;
    return 0;
}

// Writes str into out with a blank before every delimiter that stands first or
// follows another delimiter, so the tokenizer sees an (empty) item there.
// out holds at least twice the length plus one bytes.
void mark_empty_items(const char *str, const char *delim, char *out)
{
    // "a,,b" becomes "a, ,b" and ",a" becomes " ,a"; the splitter later trims the blank to an
    // empty item. Nothing is added after a last delimiter, so "a," stays as it is. The worst case
    // is a text of delimiters only, where every byte becomes two.
    char *o = out;
    for (const char *p = str; *p; p++) {
        if (is_delim(*p, delim) && (p == str || is_delim(p[-1], delim)))
            *o++ = ' ';
        *o++ = *p;
    }
    *o = '\0';
}

// Replaces the static split list; num_str 0 or a failure leaves none.
int static_list_setup(int num_str, int max_str_len)
{
    auto &global_str_list = str_list_state.global_str_list;
    if (global_str_list != nullptr)
        free_items(global_str_list, str_list_state.global_num_str_list);
    global_str_list = nullptr;
    // Set before the new list is built, so any failure below leaves a null list with count 0, and
    // the next split without allocation tries the default set-up.
    str_list_state.global_num_str_list = num_str < 0 ? num_str : 0;
    str_list_state.global_len_str_list = 0;
    if (num_str < 1)
        return 0;
    TUL_GUARD(TUL_STR_BAD_ARG, max_str_len > 0);
    global_str_list = (char **)TUL_CALLOC(num_str, sizeof(char *));
    if (!TUL_CHECK((global_str_list) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    for (int i = 0; i < num_str; i++) {
        global_str_list[i] = (char *)TUL_CALLOC((int64_t)max_str_len + 1, 1);
        if (!TUL_CHECK((global_str_list[i]) != TUL_NULL)) {
            // Slot i itself failed, so exactly the i slots before it are released along with the
            // array.
            free_items(global_str_list, i);
            global_str_list = nullptr;
            return TUL_STR_ALLOC_FAIL;
        }
    }
    // The two sizes are published only once every slot exists; the splitter relies on them as the
    // bounds of the list.
    str_list_state.global_num_str_list = num_str;
    str_list_state.global_len_str_list = max_str_len;
    return 0;
}

// Formats into buf when the piece fits, else into an exact heap buffer in *heap
// (the caller frees it).  *out receives the piece; the result is its length or -1.
int format_piece(char *buf, int size, char **heap, const char **out, const char *format, va_list args)
{
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy.
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(buf, (size_t)size, format, args);
    // n leaves out the NUL, so it must be strictly below size: with 20000 bytes a piece of 19999
    // fits and one of 20000 goes to the heap.
    if (n >= 0 && n < size) {
        va_end(again);
        *out = buf;
        return n;
    }
    if (n < 0) {
        va_end(again);
        return -1;
    }
    *heap = (char *)TUL_MALLOC((int64_t)n + 1);
    if (!TUL_CHECK((*heap) != TUL_NULL)) {
        va_end(again);
        // Kept apart from -1 so that the caller can tell a failed allocation from a format error.
        return -2;
    }
    n = vsnprintf(*heap, (size_t)n + 1, format, again);
    va_end(again);
    *out = *heap;
    return n;
}

// Appends one formatted piece; max_len above 20000 uses the heap scratch.
int add_vsprintf(tul_str_sprintf *str_sprintf, int max_len, const char *format, va_list args)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str_sprintf) && str_sprintf->len <= str_sprintf->alloc);
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(format));
    char *buf = str_list_state.scratch;
    int size = k_scratch_size;
    // max_len only selects the scratch and is no limit: a piece longer than declared still gets
    // its exact heap buffer from format_piece.
    if (max_len > k_scratch_size) {
        int old = str_list_state.heap_scratch_size;
        // Equality also grows the scratch, since max_len bytes of text need one more for the NUL.
        if (max_len >= old) {
            // With max_len 30000 and no scratch yet, twice is 60000 and n is 90000, so a later
            // call declaring 40000 reuses the block.
            int64_t twice = std::min<int64_t>(std::max<int64_t>(2 * (int64_t)max_len, 2 * (int64_t)old), k_growth_cap);
            int64_t n = std::min<int64_t>((int64_t)max_len + twice, INT_MAX);
            // The old content is not needed, so the block is freed and allocated anew instead of
            // being copied by a realloc. The size goes to 0 first, so that after a failed
            // allocation the next call starts over.
            if (str_list_state.heap_scratch != nullptr)
                TUL_FREE(str_list_state.heap_scratch);
            str_list_state.heap_scratch_size = 0;
            str_list_state.heap_scratch = (char *)TUL_MALLOC(n);
            if (!TUL_CHECK_TEXT(str_list_state.heap_scratch != TUL_NULL, "(heap_scratch) != ((void *)0)"))
                return TUL_STR_ALLOC_FAIL;
            str_list_state.heap_scratch_size = (int)n;
        }
        buf = str_list_state.heap_scratch;
        size = str_list_state.heap_scratch_size;
    }
    char *heap = nullptr;
    const char *piece = nullptr;
    int plen = format_piece(buf, size, &heap, &piece, format, args);
    if (plen == -2)
        return TUL_STR_ALLOC_FAIL;
    if (!TUL_CHECK(plen >= 0))
        return TUL_STR_BAD_ARG;

    // Room needed for the old text, the new piece and one NUL, in 64 bits so that the INT_MAX test
    // sees the true sum.
    int64_t sum = (int64_t)str_sprintf->len + 1 + plen;
    if (sum >= INT_MAX) {
        TUL_REPORT(sum < INT_MAX);
        if (heap != nullptr)
            TUL_FREE(heap);
        return TUL_STR_BAD_ARG;
    }
    if (sum >= str_sprintf->alloc) {
        int64_t twice = std::min<int64_t>(2 * (int64_t)str_sprintf->alloc, k_growth_cap);
        // Adding "hello" to a fresh record gives sum 6, a step of max(10006, 0) and a block of
        // 10012 bytes. The large first step keeps many short pieces from reallocating each time.
        int64_t n = std::min<int64_t>(sum + std::max<int64_t>(sum + 10000, twice), INT_MAX);
        void *_new_buf = TUL_REALLOC(str_sprintf->line, n);
        if (!TUL_CHECK(TUL_PTR_OK(_new_buf))) {
            if (heap != nullptr)
                TUL_FREE(heap);
            // A failed growth empties the whole record, including the text collected earlier; the
            // caller finds a zeroed record, not a shortened text.
            tul__str_free_sprintf(str_sprintf);
            return TUL_STR_ALLOC_FAIL;
        }
        str_sprintf->line = (char *)_new_buf;
        str_sprintf->alloc = (int)n;
    }
    // The NUL is copied too, but len does not count it, so the next piece overwrites it and line
    // is a complete text after every call. In a string pool len does include the last NUL.
    memcpy(str_sprintf->line + str_sprintf->len, piece, (size_t)plen + 1);
    str_sprintf->len += plen;
    if (heap != nullptr)
        TUL_FREE(heap);
    return 0;
}

} // namespace

extern "C" {

/* ------------------------------------------------------ splitting and joining */

TUL_API int tul__str_list_text(const char *str, const char *delim, char ***list, int *num_list)
{
    return split_alloc(str, delim, list, num_list, false);
}

// Keeps items that hold only blanks, but delimiter runs still act as one: "a, ,b" gives three
// items while "a,,b" gives two. tul__str_list_complete_text gives three for both.
TUL_API int tul__str_list_text_full(const char *str, const char *delim, char ***list, int *num_list)
{
    return split_alloc(str, delim, list, num_list, true);
}

TUL_API int tul__str_list_complete_text(const char *str, const char *delim, char ***list, int *num_list)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list) && TUL_PTR_OK(num_list));
    *list = nullptr;
    *num_list = 0;
    if (str == nullptr)
        return 0;
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str) && TUL_PTR_OK(delim));
    if (str[0] == '\0')
        return 0;
    // Each byte may gain one blank, plus the NUL: the bound mark_empty_items asks for.
    int64_t need = 2 * (int64_t)strlen(str) + 1;
    TUL_GUARD(TUL_STR_BAD_ARG, need <= INT_MAX);
    char *temp_str = (char *)TUL_CALLOC(need, 1);
    if (!TUL_CHECK((temp_str) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    mark_empty_items(str, delim, temp_str);
    int st = split_alloc(temp_str, delim, list, num_list, true);
    TUL_FREE(temp_str);
    if (st != 0)
        TUL_TRACE();
    return st;
}

// Splits like tul__str_list_complete_text but into the module's static list. The caller must not
// free the result, the next call overwrites it, and tul__str_list_complete_text_init releases it.
// Only the first *num_list slots belong to this split; later ones may hold older texts.
TUL_API int tul__str_list_complete_text_noalloc(const char *str, const char *delim, char ***list, int *num_list)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list) && TUL_PTR_OK(num_list));
    *list = nullptr;
    *num_list = 0;
    if (str == nullptr)
        return 0;
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str) && TUL_PTR_OK(delim));
    if (str[0] == '\0')
        return 0;
    // Takes texts of up to 4999 bytes: marked in full they need 2 * 4999 + 1 = 9999 bytes.
    char temp_str2[10000];
    size_t len = strlen(str);
    // Twice the length must stay below the buffer; halving the buffer cannot wrap.
    if (!(len < sizeof(temp_str2) / 2)) {
        TUL_REPORT_TEXT("len*2 < sizeof(temp_str2)");
        return TUL_STR_BAD_ARG;
    }
    mark_empty_items(str, delim, temp_str2);

    if (str_list_state.global_str_list == nullptr && str_list_state.global_num_str_list == 0)
        TUL_CALL(static_list_setup(50, 1400));

    int num_l = 0;
    tul_i18n_tok tok = {};
    for (char *p = tul__str_strtok_r(temp_str2, delim, &tok); p != nullptr;
         p = tul__str_strtok_r(nullptr, delim, &tok)) {
        tul__str_trim(p);
        // One item too many ends the split with an error, and the caller keeps the null list and
        // zero count set at the start. After a negative set-up even the first item ends here.
        TUL_GUARD_TEXT(TUL_STR_BAD_ARG, num_l < str_list_state.global_num_str_list,
                       "num_l < global_num_str_list");
        (void)TUL_CHECK_TEXT(TUL_LEN(p) <= str_list_state.global_len_str_list,
                             "((p)?(int)strlen(p):0) <= (global_len_str_list)");
        tul__str_ncpy(str_list_state.global_str_list[num_l], p, str_list_state.global_len_str_list);
        num_l++;
    }
    *list = str_list_state.global_str_list;
    *num_list = num_l;
    return 0;
}

// Frees the list that earlier splits handed out, so their results must no longer be in use. A
// num_str of 0 brings the default of 50 items of 1400 bytes back at the next split; a negative one
// makes every split that finds an item fail.
TUL_API int tul__str_list_complete_text_init(int num_str, int max_str_len)
{
    return static_list_setup(num_str, max_str_len);
}

// Cuts str in place: the items point into it and live only as long as it does. The caller frees
// the array alone; tul__str_list_text_free would wrongly free each item as well.
TUL_API int tul__str_str2list(char *str, char sep, char ***list, int *num_list)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list) && TUL_PTR_OK(num_list));
    *list = nullptr;
    *num_list = 0;
    if (!TUL_CHECK(TUL_PTR_OK(str)))
        return 0;
    char **l = nullptr;
    int num_l = 0, alloc_l = 0;
    char *start = str;
    // The item is stored before the end test, so there is always one item more than separators:
    // "a;;b" gives "a", "" and "b", "a;" gives "a" and "", and an empty text gives one empty item.
    for (char *p = str;; p++) {
        bool end = *p == '\0';
        if (!end && *p != sep)
            continue;
        if (num_l >= alloc_l && grow_list(&l, &alloc_l, num_l, 10) != 0) {
            if (l != nullptr)
                TUL_FREE(l);
            return TUL_STR_ALLOC_FAIL;
        }
        l[num_l++] = start;
        if (end)
            break;
        *p = '\0';
        start = p + 1;
    }
    *list = l;
    *num_list = num_l;
    return 0;
}

TUL_API int tul__str_list2str(char **list, int num, char sep, char **str_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str_p));
    *str_p = nullptr;
    if (num < 1)
        return 0;
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list));
    int64_t total = 0;
    for (int i = 0; i < num; i++) {
        TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list[i]));
        // The extra byte is the separator after an item or, for the last one, the final NUL: "a"
        // and "b" with ';' need 4 bytes for "a;b". With sep NUL the items are joined directly and
        // some bytes stay spare.
        total += (int64_t)strlen(list[i]) + 1;
    }
    TUL_GUARD(TUL_STR_BAD_ARG, total <= INT_MAX);
    char *str = (char *)TUL_CALLOC(total, 1);
    if (!TUL_CHECK((str) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    char *o = str;
    for (int i = 0; i < num; i++) {
        size_t n = strlen(list[i]);
        memcpy(o, list[i], n);
        o += n;
        if (sep != '\0' && i + 1 < num)
            *o++ = sep;
    }
    *o = '\0';
    *str_p = str;
    return 0;
}

// Builds the merged list from fresh copies and swaps it in only at the end, so a failure leaves
// *list1 and *len1 as they were. Items of list1 keep their order and their duplicates; null items
// become empty texts.
TUL_API int tul__str_lists_merge(char ***list1, int *len1, char **list2, int len2)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list1) && TUL_PTR_OK(list2) && TUL_PTR_OK(len1) && *len1 >= 0 && len2 >= 0);
    if (len2 == 0)
        return 0;
    const int n1 = *len1;
    char **old = *list1;
    char **new_merged_list = (char **)TUL_CALLOC((int64_t)n1 + len2, sizeof(char *));
    if (!TUL_CHECK(new_merged_list != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    int i = 0;
    for (; i < n1; i++) {
        new_merged_list[i] = dup_text(old[i] != nullptr ? old[i] : "");
        if (!TUL_CHECK(new_merged_list[i] != TUL_NULL)) {
            free_items(new_merged_list, i); // the copies made so far go too
            return TUL_STR_ALLOC_FAIL;
        }
    }
    for (int j = 0; j < len2; j++) {
        bool present = false;
        // The search runs to i, not n1, so it also covers items just added, and a text that occurs
        // twice in list2 is added once.
        for (int k = 0; k < i && !present; k++)
            present = tul__str_cmp_nc(new_merged_list[k], list2[j]) == 0;
        if (present)
            continue;
        new_merged_list[i] = dup_text(list2[j] != nullptr ? list2[j] : "");
        if (!TUL_CHECK(new_merged_list[i] != TUL_NULL)) {
            free_items(new_merged_list, i);
            return TUL_STR_ALLOC_FAIL;
        }
        i++;
    }
    // Nothing new was found: the copies go and the caller keeps its old array, so pointers into it
    // remain valid.
    if (i == n1) {
        free_items(new_merged_list, i);
        return 0;
    }
    // From here pointers into the old list are dead. Its array and texts must be heap blocks that
    // the list owns.
    free_items(old, n1);
    *list1 = new_merged_list;
    *len1 = i;
    return 0;
}

TUL_API int tul__str_add_to_list(const char *str, char ***list, int *list_sz_p, int *alloc_sz_p, int add_sz)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list_sz_p) && TUL_PTR_OK(alloc_sz_p));
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(list));
    char **l = *list;
    int n = *list_sz_p, alloc = *alloc_sz_p;
    if (l != nullptr)
        for (int i = 0; i < n; i++)
            if (tul__str_cmp_nc(l[i], str) == 0)
                return 0;
    if (l == nullptr && alloc != 0)
        alloc = 0; // nothing is allocated behind a null list
    // add_sz is the least growth; a list that is already large grows by twice its capacity
    // instead.
    if (n >= alloc && grow_list(&l, &alloc, n, add_sz) != 0)
        return TUL_STR_ALLOC_FAIL;
    // The grown array is the caller's from here on, even if the copy fails.
    *list = l;
    *alloc_sz_p = alloc;
    char *new_str = dup_text(str);
    if (!TUL_CHECK((new_str) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    // The count rises only after the copy succeeded, so a failed copy leaves a larger array with
    // the same items.
    l[n] = new_str;
    *list_sz_p = n + 1;
    return 0;
}

TUL_API int tul__str_list_text_free(char **list, int num)
{
    if (list == nullptr)
        return 0;
    free_items(list, num < 1 ? 0 : num);
    return 0;
}

// Reads at most max_int numbers and ignores the rest. On a bad item *num_int stays 0, although
// int_array may already hold the numbers read before it.
TUL_API int tul__str_list_int(const char *str, int max_int, int *int_array, int *num_int)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(num_int));
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(int_array));
    *num_int = 0;
    if (!TUL_PTR_OK(str) || str[0] == '\0' || max_int <= 0)
        return 0;
    char *temp_str = dup_text(str);
    if (!TUL_CHECK((temp_str) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    int n = 0;
    char *pos = nullptr;
    // Runs of delimiters count as one, and the point is among them: "1.5" gives 1 and 5.
    for (char *p = strtok_r(temp_str, " ;,:.", &pos); p != nullptr && n < max_int;
         p = strtok_r(nullptr, " ;,:.", &pos)) {
        // Only the start of an item must be a number: "12ab" is read as 12, while "ab" ends the
        // call with an error.
        if (sscanf(p, "%d", &int_array[n]) != 1) {
            TUL_FREE(temp_str);
            return TUL_STR_BAD_ARG;
        }
        n++;
    }
    TUL_FREE(temp_str);
    *num_int = n;
    return 0;
}

/* ---------------------------------------------------------------------- lines */

TUL_API void tul__str_break_long(char *str, int lmax)
{
    // The text is changed in place and each forced hyphen adds two bytes, so str needs spare room
    // behind its NUL.
    TUL_GUARD_VOID(lmax > 0);
    if (!TUL_PTR_OK(str))
        return;
    int count = 0;
    char *blank = nullptr;
    char *p = str;
    while (*p != '\0') {
        if (*p == '\n') {
            count = 0;
            blank = nullptr;
            p++;
            continue;
        }
        // Noted before counting, so a blank just past the limit still serves as the break: with
        // lmax 5 "hello world" becomes "hello" and "world".
        if (*p == ' ')
            blank = p;
        // The limit counts characters, not bytes. A length below 1 is taken as 1 so that the walk
        // always moves on.
        int clen = tul__i18n_mbLen(p);
        if (clen < 1)
            clen = 1;
        if (++count <= lmax) {
            p += clen;
            continue;
        }
        if (blank != nullptr) {
            *blank = '\n';
            // Scanning resumes right after the new line break, so the part of the word already
            // passed is counted again for its new line.
            p = blank + 1;
        } else {
            // No blank on this line: "abcdef" with lmax 3 becomes "abc-" and "def", the hyphen
            // standing beyond the limit. The move includes the NUL, and the character at p is
            // counted in the next round.
            memmove(p + 2, p, strlen(p) + 1);
            p[0] = '-';
            p[1] = '\n';
            p += 2;
        }
        count = 0;
        blank = nullptr;
    }
}

TUL_API int tul__str_get_line_from_string(const char *str, char *line, int max_line_len, const char **next_line)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str) && TUL_PTR_OK(line) && TUL_PTR_OK(next_line));
    *next_line = nullptr;
    int i = 0;
    for (;; i++) {
        // Leaves room for the NUL: with max_line_len 4 a line of three bytes fits and one of four
        // is refused.
        TUL_GUARD(TUL_STR_BAD_ARG, i < max_line_len);
        if (str[i] == '\0' || str[i] == '\n')
            break;
        line[i] = str[i];
    }
    line[i] = '\0';
    // A line break at the very end starts no further line, so a caller looping until *next_line is
    // null gets no empty last line.
    if (str[i] == '\n' && str[i + 1] != '\0')
        *next_line = str + i + 1;
    return 0;
}

/* ------------------------------------------------------- growing text buffers */

TUL_API int tul__str_init_sprintf(tul_str_sprintf *str_sprintf)
{
    // For a fresh record only: the old pointers are overwritten, not freed. It also clears
    // dedup_max, so a pool's search length has to be set afterwards.
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str_sprintf));
    memset(str_sprintf, 0, sizeof(*str_sprintf));
    return 0;
}

TUL_API int tul__str_reinit_sprintf(tul_str_sprintf *str_sprintf)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str_sprintf));
    if (str_sprintf->line == nullptr)
        return tul__str_init_sprintf(str_sprintf);
    // The block and its capacity are kept for reuse. For a string pool, length 0 makes the next
    // tul__str_add_str start it afresh.
    str_sprintf->len = 0;
    str_sprintf->line[0] = '\0';
    return 0;
}

TUL_API int tul__str_add_sprintf(tul_str_sprintf *str_sprintf, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int st = add_vsprintf(str_sprintf, 0, format, args);
    va_end(args);
    return st;
}

TUL_API int tul__str_add_sprintf_dynamic(tul_str_sprintf *str_sprintf, int max_len, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int st = add_vsprintf(str_sprintf, max_len, format, args);
    va_end(args);
    return st;
}

TUL_API void tul__str_free_sprintf(tul_str_sprintf *str_sprintf)
{
    if (!TUL_PTR_OK(str_sprintf))
        return;
    if (str_sprintf->line != nullptr)
        TUL_FREE(str_sprintf->line);
    if (str_sprintf->td != 0)
        (void)tul__sort_tdestroy2(&str_sprintf->td);
    // The zeroed record can be freed again or reused, but a pool's dedup_max is lost and must be
    // set again.
    memset(str_sprintf, 0, sizeof(*str_sprintf));
}

// Returns the length, or -1 when the text does not fit: with buf_size 4 "abc" gives 3, while
// "abcd" gives -1 and an empty buf. The whole text is formatted elsewhere first, so an argument
// may point into buf.
TUL_API int tul__str_sprintf_s(char *buf, int buf_size, const char *format, ...)
{
    if (!TUL_PTR_OK(buf))
        return -1;
    tul_str_sprintf tmp;
    memset(&tmp, 0, sizeof(tmp));
    va_list args;
    va_start(args, format);
    int st = add_vsprintf(&tmp, 0, format, args);
    va_end(args);
    int result = -1;
    if (st == 0) {
        if (tmp.len < buf_size) {
            memcpy(buf, tmp.line, (size_t)tmp.len + 1);
            result = tmp.len;
        } else if (buf_size > 0) {
            buf[0] = '\0';
        }
    }
    tul__str_free_sprintf(&tmp);
    return result;
}

TUL_API int tul__str_add_str(tul_str_sprintf *strings, const char *str, int *str_ix)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(strings) && TUL_PTR_OK(str_ix));
    if (strings->len == 0) {
        // A pool emptied by tul__str_reinit_sprintf still holds its text and its
        // table (and its search length was raised already): it starts again from them.
        bool raised = strings->td != 0;
        if (strings->line != nullptr)
            TUL_FREE(strings->line);
        if (strings->td != 0)
            (void)tul__sort_tdestroy2(&strings->td);
        strings->line = (char *)TUL_CALLOC(1000, 1);
        if (!TUL_CHECK((strings->line) != TUL_NULL))
            return TUL_STR_ALLOC_FAIL;
        // The zeroed first byte is the empty text, so offset 0 is taken and a started pool never
        // has length 0, the mark of one not yet started.
        strings->len = 1;
        strings->alloc = 1000;
        if (strings->dedup_max > 0) {
            // Raised by one so that "shorter than" means the caller's "at most".
            if (!raised)
                strings->dedup_max++;
            TUL_CALL(tul__sort_tcreate(&strings->td, "Strings", 1000, 1));
        }
    }
    // Tested after the set-up, so even a pool given only empty texts has a line in which offset 0
    // is valid.
    if (str == nullptr || str[0] == '\0') {
        *str_ix = 0;
        return 0;
    }
    size_t slen = strlen(str);
    // A caller's dedup_max of 20 is held as 21, so texts of up to 20 bytes are searched for and
    // entered in the table. Longer ones skip both steps, and each repeat gets its own copy and
    // offset.
    bool dedup = strings->td != 0 && slen < (size_t)strings->dedup_max;
    if (dedup) {
        int value = 0;
        tul_byte found = 0;
        TUL_CALL(tul__sort_tfind(strings->td, str, &value, &found));
        if (found) {
            *str_ix = value;
            return 0;
        }
    }
    // The new length including this text's NUL. In a new pool "net" goes to offset 1 and makes the
    // length 5, so "gnd" follows at offset 5.
    int64_t sum = (int64_t)strings->len + (int64_t)slen + 1;
    TUL_GUARD(TUL_STR_BAD_ARG, sum < INT_MAX);
    if (sum >= strings->alloc) {
        int64_t twice = std::min<int64_t>(2 * (int64_t)strings->alloc, k_growth_cap);
        // At length 996 a text of 10 bytes gives sum 1007, a step of max(1000, 2000) and a block
        // of 3007 bytes.
        int64_t step = std::max<int64_t>(std::max<int64_t>((int64_t)slen + 1, 1000), twice);
        int64_t n = std::min<int64_t>(sum + step, INT_MAX);
        void *_new_buf = TUL_REALLOC(strings->line, n);
        // Unlike a failed growth in add_vsprintf, this leaves the pool and the offsets handed out
        // intact.
        if (!TUL_CHECK(TUL_PTR_OK(_new_buf)))
            return TUL_STR_ALLOC_FAIL;
        strings->line = (char *)_new_buf;
        strings->alloc = (int)n;
    }
    int offset = strings->len;
    memcpy(strings->line + offset, str, slen + 1);
    strings->len = (int)sum;
    // The table stores the offset, not an address, because line may move at the next growth.
    if (dedup)
        TUL_CALL(tul__sort_tadd(strings->td, str, offset));
    *str_ix = offset;
    return 0;
}

} // extern "C"
