// Name maps.
//
// A map is a record with its pairs in one growing array and two text tables
// beside it:
//
//   entries: [ old 0 | new 0 ] [ old 1 | new 1 ] ... [ old count-1 | new count-1 ] ..free..
//   orig_td: old name -> entry index        new_td: new name -> entry index
//
// Both tables ignore case, and a text added twice keeps the index of its last
// pair, so a map read with reset (every line kept) finds the last pair of an old
// name.  The tables are rebuilt from the array whenever the array changes other
// than by an append (a clean, a replaced new name), so they never lead to a pair
// that no longer holds the name.
//
// Files are read 998 bytes at a time (a longer line reads as several) and written
// through a temporary beside the target, flushed and renamed over it, so a failed
// write leaves the old map file.
#define TUL_SRC "code/tul/tul_map"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_hold_int.h"
#include "tul_map.h"
#include "tul_map_int.h"
#include "tul_nls.h"
#include "tul_sort.h"
#include "tul_str.h"
#include "tul_str_list.h"

#include <limits.h>
#include <stdio.h>

namespace {

constexpr int table_buckets = 2048;
constexpr int line_chunk = 998;          // bytes of a line read at a time
constexpr size_t write_flush = 1 << 16;  // bytes gathered before a write

const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

void destroy_tables(tul_map *map)
{
    if (map->orig_td > 0)
        (void)tul__sort_tdestroy(map->orig_td);
    if (map->new_td > 0)
        (void)tul__sort_tdestroy(map->new_td);
    map->orig_td = -1;
    map->new_td = -1;
}

// Both tables, empty, under the map's name and "<name>_opp".
int create_tables(tul_map *map)
{
    char opp[sizeof(map->name) + 4];
    snprintf(opp, sizeof(opp), "%s_opp", map->name);
    int status = tul__sort_tcreate(&map->orig_td, map->name, table_buckets, 0);
    if (status == 0)
        status = tul__sort_tcreate(&map->new_td, opp, table_buckets, 0);
    if (status != 0) {
        TUL_TRACE();
        destroy_tables(map);
    }
    return status;
}

// Builds the tables from the pairs unless they exist; rebuild destroys them first.
int build_tables(tul_map *map, bool rebuild)
{
    if (rebuild && map->orig_td > 0)
        destroy_tables(map);
    if (map->orig_td > 0)
        return 0;
    if (map->new_td > 0)
        destroy_tables(map);
    TUL_CALL(create_tables(map));
    for (int i = 0; i < map->count; i++) {
        int status = tul__sort_tadd(map->orig_td, or_empty(map->entries[i].orig_value), i);
        if (status == 0)
            status = tul__sort_tadd(map->new_td, or_empty(map->entries[i].new_value), i);
        if (status != 0) {
            TUL_TRACE();
            destroy_tables(map);
            return status;
        }
    }
    return 0;
}

// Room for one more pair: the array grows by the larger of count + 2000 and twice count.
int grow_entries(tul_map *map)
{
    if (map->count < map->alloc)
        return 0;
    int64_t step = (int64_t)map->count + 2000;
    if (step < 2 * (int64_t)map->count)
        step = 2 * (int64_t)map->count;
    int64_t alloc = (int64_t)map->count + step;
    if (alloc > INT_MAX / (int64_t)sizeof(tul_map_entry))
        alloc = INT_MAX / (int64_t)sizeof(tul_map_entry);
    TUL_GUARD(TUL_MAP_ALLOC_FAIL, alloc > map->count);
    void *_new_buf = TUL_REALLOC(map->entries, alloc * (int64_t)sizeof(tul_map_entry));
    TUL_GUARD(TUL_MAP_ALLOC_FAIL, TUL_PTR_OK(_new_buf));
    map->entries = (tul_map_entry *)_new_buf;
    map->alloc = (int)alloc;
    return 0;
}

// Stores copies of both names as the pair after the last; the count is not raised.
int store_pair(tul_map *map, const char *orig_name, const char *new_name)
{
    TUL_CALL(grow_entries(map));
    tul_map_entry *entry = &map->entries[map->count];
    entry->orig_value = tul__str_dup_fn(or_empty(orig_name), TUL_SRC, __LINE__);
    entry->new_value = nullptr;
    TUL_GUARD(TUL_STR_ALLOC_FAIL, (entry->orig_value) != TUL_NULL);
    entry->new_value = tul__str_dup_fn(or_empty(new_name), TUL_SRC, __LINE__);
    if (!TUL_CHECK((entry->new_value) != TUL_NULL)) {
        TUL_FREE(entry->orig_value);
        entry->orig_value = nullptr;
        return TUL_STR_ALLOC_FAIL;
    }
    return 0;
}

void drop_pair(tul_map_entry *entry)
{
    if (entry->orig_value != nullptr)
        TUL_FREE(entry->orig_value);
    if (entry->new_value != nullptr)
        TUL_FREE(entry->new_value);
    entry->orig_value = entry->new_value = nullptr;
}

// The entry a table leads to from text, or -1.
int find_entry(const tul_map *map, int td, const char *text)
{
    int value = -1;
    tul_byte found = 0;
    if (tul__sort_tfind(td, text, &value, &found) != 0) {
        TUL_TRACE();
        return -1;
    }
    return found && value >= 0 && value < map->count ? value : -1;
}

// One file line, its end removed, into the map (or skipped).  line_no counts the
// pairs accepted so far.
int read_line(const char *path, tul_map *map, char *line, tul_byte reset, int *line_no)
{
    tul__str_rmnl(line);
    if (line[0] == '\0' || line[0] == '#')
        return 0;
    char **values = nullptr;
    int num = 0;
    TUL_CALL(tul__str_list_complete_text(line, "|\t", &values, &num));
    int status = 0;
    if (num != 2) {
        tul__log_write("ERROR",
                       "@$@#tul_map@$@#GENERAL@$@#231@$@#In file %s, line %d does not contain exactly 2 "
                       "values(separated by | or tab)",
                       path, *line_no);
        status = TUL_MAP_BAD_LINE;
    } else if (reset) {
        status = store_pair(map, values[0], values[1]);
        if (status == 0)
            map->count++;
        else
            TUL_TRACE();
    } else {
        status = tul__map_add_name(map, values[0], values[1], nullptr);
        if (status != 0)
            TUL_TRACE();
    }
    tul__str_list_text_free(values, num);
    if (status == 0)
        (*line_no)++;
    return status;
}

int read_lines(const char *path, FILE *fp, tul_map *map, tul_byte reset)
{
    char chunk[line_chunk + 1];
    bool convert = !tul__nls_native_encoding();
    int line_no = 0;
    while (fgets(chunk, sizeof(chunk), fp) != nullptr) {
        int status;
        if (convert) {
            char *native = nullptr;
            status = tul__nls_global2native(chunk, &native);
            held_block hold(native);
            if (status == 0)
                status = read_line(path, map, native, reset, &line_no);
        } else {
            status = read_line(path, map, chunk, reset, &line_no);
        }
        if (status != 0) {
            TUL_TRACE();
            return status;
        }
    }
    return 0;
}

// The key that tells a pair already listed: the parts asked for, the old name behind
// its length so that no two pairs share a key.
bool listed_key(held_text *key, const tul_map_entry &e, bool do_names, bool do_values)
{
    key->len = 0;
    char len[24];
    snprintf(len, sizeof(len), "%zu:", strlen(or_empty(e.orig_value)));
    return key->append(do_names ? len : "-:") && (!do_names || key->append(or_empty(e.orig_value))) &&
           (!do_values || key->append(or_empty(e.new_value)));
}

// The lists being gathered by a substring search.
struct similar {
    bool do_names, do_values;
    char **names = nullptr, **values = nullptr;
    int num = 0, alloc = 0;
    int seen_td = 0;        // case-sensitive table of the keys of the pairs taken
    held_text key;

    ~similar()
    {
        if (seen_td > 0)
            (void)tul__sort_tdestroy(seen_td);
        if (names != nullptr)
            (void)tul__str_list_text_free(names, num);
        if (values != nullptr)
            (void)tul__str_list_text_free(values, num);
    }

    int grow()
    {
        if (num < alloc)
            return 0;
        int64_t step = 2 * (int64_t)alloc;
        step = step < 100 ? 100 : (step > 1000000 ? 1000000 : step);
        int64_t size = (int64_t)alloc + step;
        TUL_GUARD(TUL_MAP_ALLOC_FAIL, size <= INT_MAX / (int64_t)sizeof(char *));
        if (do_names)
            TUL_CALL(grow_list(&names, size));
        if (do_values)
            TUL_CALL(grow_list(&values, size));
        alloc = (int)size;
        return 0;
    }

    static int grow_list(char ***list, int64_t size)
    {
        void *_new_buf = TUL_REALLOC(*list, size * (int64_t)sizeof(char *));
        TUL_GUARD(TUL_MAP_ALLOC_FAIL, TUL_PTR_OK(_new_buf));
        *list = (char **)_new_buf;
        return 0;
    }

    int take(const tul_map_entry &e)
    {
        if (seen_td <= 0)
            TUL_CALL(tul__sort_tcreate(&seen_td, "map_similar", table_buckets, 1));
        TUL_GUARD(TUL_MAP_ALLOC_FAIL, listed_key(&key, e, do_names, do_values));
        tul_byte found = 0;
        int index = 0;
        TUL_CALL(tul__sort_tfind(seen_td, key.c_str(), &index, &found));
        if (found)
            return 0;
        TUL_CALL(grow());
        char *name = nullptr, *value = nullptr;
        if (do_names) {
            value = tul__str_dup_fn(or_empty(e.orig_value), TUL_SRC, __LINE__);
            TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(value));
            name = value;
        }
        if (do_values) {
            value = tul__str_dup_fn(or_empty(e.new_value), TUL_SRC, __LINE__);
            if (!TUL_CHECK(TUL_PTR_OK(value))) {
                if (name != nullptr)
                    TUL_FREE(name);
                return TUL_MAP_FAIL;
            }
        }
        int status = tul__sort_tadd(seen_td, key.c_str(), num);
        if (status != 0) {
            TUL_TRACE();
            if (name != nullptr)
                TUL_FREE(name);
            if (do_values)
                TUL_FREE(value);
            return status;
        }
        if (do_names)
            names[num] = name;
        if (do_values)
            values[num] = value;
        num++;
        return 0;
    }
};

bool contains(const char *name, const char *text) { return tul__str_str_nc(or_empty(name), text) != nullptr; }

} // namespace

int tul_map_find_name(tul_map *map, const char *new_name, const char **orig_name)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(map) && TUL_PTR_OK(new_name));
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(orig_name));
    *orig_name = nullptr;
    if (map->orig_td <= 0)
        TUL_CALL(build_tables(map, false));
    int ne = find_entry(map, map->new_td, new_name);
    if (ne >= 0)
        *orig_name = map->entries[ne].orig_value;
    return 0;
}

extern "C" {

TUL_API int tul__map_create_map(const char *name, tul_map **map_p)
{
    TUL_GUARD(TUL_MAP_ALLOC_FAIL, TUL_PTR_OK(name) && TUL_PTR_OK(map_p));
    tul_map *map = (tul_map *)TUL_CALLOC(1, sizeof(tul_map));
    TUL_GUARD(TUL_MAP_ALLOC_FAIL, TUL_PTR_OK(map));
    TUL_COPY_FIELD(map->name, name);
    int status = build_tables(map, false);
    if (status != 0) {
        TUL_TRACE();
        TUL_FREE(map);
        return status;
    }
    *map_p = map;
    return 0;
}

TUL_API int tul__map_read_map(const char *name, const char *path, tul_map **map_p, tul_byte reset)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(name) && TUL_PTR_OK(path) && TUL_PTR_OK(map_p));
    tul_map *map = *map_p;
    bool made = map == nullptr;
    if (made) {
        map = (tul_map *)TUL_CALLOC(1, sizeof(tul_map));
        TUL_GUARD(TUL_MAP_ALLOC_FAIL, TUL_PTR_OK(map));
        // The tables that adding pairs makes carry the map's name from the start.
        TUL_COPY_FIELD(map->name, name);
    } else if (reset) {
        TUL_CALL(tul__map_free_map(map));
    }
    // A map made here goes back whole on a failure: the caller never saw it.
    auto fail = [&](int status) {
        (void)tul__map_free_map(map);
        if (made)
            TUL_FREE(map);
        return status;
    };
    FILE *fp = tul__fs_fopen(path, "r", TUL_SRC, __LINE__);
    if (fp == nullptr) {
        tul__log_write("ERROR", "@$@#tul_map@$@#GENERAL@$@#205@$@#unable to open file - %s", path);
        TUL_REPORT_TEXT("fp != ((void *)0)");
        // The caller's pairs stay: nothing of the file was taken.
        if (made)
            TUL_FREE(map);
        return TUL_MAP_FAIL;
    }
    int status = read_lines(path, fp, map, reset);
    tul__fs_fclose(fp, TUL_SRC, __LINE__);
    if (status != 0) {
        TUL_TRACE();
        return fail(status);
    }
    if (!made)
        TUL_COPY_FIELD(map->name, name);
    if (reset) {
        status = build_tables(map, true);
        if (status != 0) {
            TUL_TRACE();
            return fail(status);
        }
    }
    *map_p = map;
    return 0;
}

TUL_API int tul__map_write_map(const char *path, tul_map *map)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(map));
    tul_fs_replace r;
    if (!TUL_PTR_OK(path) || tul_fs_replace_open(&r, path) != 0) {
        tul__log_write("ERROR", "@$@#tul_map@$@#GENERAL@$@#306@$@#unable to open file - %s", or_empty(path));
        TUL_REPORT_TEXT("fp != ((void *)0)");
        return TUL_MAP_FAIL;
    }
    bool convert = !tul__nls_native_encoding();
    held_text out;
    for (int i = 0; i < map->count; i++) {
        const tul_map_entry &e = map->entries[i];
        size_t start = out.len;
        if (!out.append(or_empty(e.orig_value)) || !out.append("|") || !out.append(or_empty(e.new_value)) ||
            !out.append("\n")) {
            TUL_REPORT(0);
            tul_fs_replace_abort(&r);
            return TUL_MAP_ALLOC_FAIL;
        }
        if (convert) {
            char *global = nullptr;
            int status = tul__nls_native2global(out.c_str() + start, &global);
            held_block hold(global);
            out.len = start;
            if (status != 0 || !out.append(global)) {
                TUL_REPORT(0);
                tul_fs_replace_abort(&r);
                return TUL_MAP_ALLOC_FAIL;
            }
        }
        if (out.len >= write_flush) {
            TUL_CALL_RET(TUL_MAP_FAIL, tul_fs_replace_write(&r, out.c_str(), out.len));
            out.len = 0;
        }
    }
    if (out.len > 0)
        TUL_CALL_RET(TUL_MAP_FAIL, tul_fs_replace_write(&r, out.c_str(), out.len));
    TUL_CALL_RET(TUL_MAP_FAIL, tul_fs_replace_commit(&r));
    return 0;
}

TUL_API int tul__map_free_map(tul_map *map)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(map));
    for (int i = 0; i < map->count; i++)
        drop_pair(&map->entries[i]);
    if (map->entries != nullptr)
        TUL_FREE(map->entries);
    map->entries = nullptr;
    map->count = 0;
    map->alloc = 0;
    destroy_tables(map);
    return 0;
}

TUL_API int tul__map_add_name(tul_map *map, const char *orig_name, const char *new_name, tul_map_conflict_fn cb)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(map));
    // Missing tables are made from the pairs there are (none on a fresh map), so
    // that a map whose rebuild failed still finds its old names.
    if (map->orig_td <= 0)
        TUL_CALL(build_tables(map, false));
    const char *orig = or_empty(orig_name);
    int ne = find_entry(map, map->orig_td, orig);
    if (ne < 0) {
        TUL_CALL(store_pair(map, orig, new_name));
        int status = tul__sort_tadd(map->orig_td, orig, map->count);
        if (status == 0) {
            status = tul__sort_tadd(map->new_td, or_empty(new_name), map->count);
            if (status != 0) {
                tul_byte found = 0;
                (void)tul__sort_tdelete(map->orig_td, orig, &found);
            }
        }
        if (status != 0) {
            TUL_TRACE();
            drop_pair(&map->entries[map->count]);
            return status;
        }
        map->count++;
        return 0;
    }
    if (tul__str_strcmp(or_empty(map->entries[ne].new_value), or_empty(new_name)) == 0 || cb == nullptr)
        return 0;
    tul_byte replace = 0;
    (void)cb(map->entries[ne].new_value, or_empty(new_name), map->entries[ne].orig_value, &replace);
    if (!replace)
        return 0;
    char *stored = map->entries[ne].new_value;
    map->entries[ne].new_value = tul__str_dup_fn(or_empty(new_name), TUL_SRC, __LINE__);
    if (!TUL_CHECK((map->entries[ne].new_value) != TUL_NULL)) {
        map->entries[ne].new_value = stored;
        return TUL_STR_ALLOC_FAIL;
    }
    TUL_FREE(stored);
    // The new-name index follows the replacement, or the old new name would still
    // lead to this pair.
    TUL_CALL(build_tables(map, true));
    return 0;
}

TUL_API int tul__map_find_value(tul_map *map, const char *orig_name, const char **new_name)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(map) && TUL_PTR_OK(orig_name));
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(new_name));
    *new_name = nullptr;
    if (map->orig_td <= 0)
        TUL_CALL(build_tables(map, false));
    int ne = find_entry(map, map->orig_td, orig_name);
    if (ne >= 0)
        *new_name = map->entries[ne].new_value;
    return 0;
}

TUL_API int tul__map_find_similar_values(tul_map *map, int mode, const char *text1, const char *text2,
                                         const char *text3, char ***names_p, char ***values_p,
                                         int *names_num_p)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(map) && TUL_PTR_OK(names_num_p));
    bool do_names = names_p != nullptr, do_values = values_p != nullptr;
    if (do_names)
        *names_p = nullptr;
    if (do_values)
        *values_p = nullptr;
    *names_num_p = 0;
    TUL_GUARD(TUL_MAP_FAIL, do_names || do_values);
    bool has1 = TUL_NONEMPTY(text1), has2 = TUL_NONEMPTY(text2), has3 = TUL_NONEMPTY(text3);
    if (mode != 1 && !has2 && !has3)
        return 0;
    similar found;
    found.do_names = do_names;
    found.do_values = do_values;
    bool new_had_text1 = false;
    if (mode == 1 || has1) {
        for (int i = 0; i < map->count; i++) {
            const tul_map_entry &e = map->entries[i];
            bool in_new = has1 && contains(e.new_value, text1);
            if (mode == 0 && !in_new && !contains(e.orig_value, text1))
                continue;
            new_had_text1 = new_had_text1 || in_new;
            TUL_CALL(found.take(e));
        }
    }
    if (mode != 1 && !new_had_text1 && (has2 || has3)) {
        for (int i = 0; i < map->count; i++) {
            const tul_map_entry &e = map->entries[i];
            if (mode == 0 && has2 && !contains(e.new_value, text2) && !contains(e.orig_value, text2) &&
                !(has3 && (tul__str_strcmp(or_empty(e.new_value), text3) == 0 ||
                           tul__str_strcmp(or_empty(e.orig_value), text3) == 0)))
                continue;
            TUL_CALL(found.take(e));
        }
    }
    if (do_names)
        *names_p = found.names;
    if (do_values)
        *values_p = found.values;
    *names_num_p = found.num;
    found.names = found.values = nullptr;
    return 0;
}

TUL_API int tul__map_clean_map(tul_map **map_p, char **list, int num)
{
    TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(map_p));
    if (num > 0)
        TUL_GUARD(TUL_MAP_FAIL, TUL_PTR_OK(list));
    tul_map *map = *map_p;
    if (map == nullptr)
        return 0;
    // One pass: kept pairs move down over the removed ones, in order.
    int kept = 0;
    for (int i = 0; i < map->count; i++) {
        bool keep = false;
        for (int k = 0; k < num && !keep; k++)
            keep = tul__str_eq(map->entries[i].new_value, list[k]) != 0;
        if (keep)
            map->entries[kept++] = map->entries[i];
        else
            drop_pair(&map->entries[i]);
    }
    bool removed = kept != map->count;
    map->count = kept;
    if (removed)
        TUL_CALL(build_tables(map, true));
    return 0;
}

} // extern "C"
