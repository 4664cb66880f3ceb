// Directory listings, name searches, and the file module's face of the tree walk.
//
// Listings and searches take a directory's names sorted by name (not in the
// system's order), so "the first one found" is the same on every machine.  The
// entries of a search are examined with lstat: a symbolic link to a directory is
// a name like any other and is never entered.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_str_list.h"
#include "tul_unix.h"
#include "tul_unix_walk_int.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

constexpr int kListStep = 50;        // a listing grows by at least this many names
constexpr int kListMaxStep = 1000000; // ... and by at most this many at a time

// Whether the entry dir/name is of the kind asked for; an entry that has vanished
// meanwhile is listed whatever the kind.
bool kind_matches(const char *dir, const char *name, int kind)
{
    if (kind != 1 && kind != 2 && kind != 3)
        return true;
    char full[1024];
    snprintf(full, sizeof full, "%s/%s", dir, name);
    tul_byte exists = 0;
    if (tul__unix_check_existance(full, &exists) != 0 || !exists)
        return true;
    int type = tul__fs_file_type(full);
    return kind == 2 ? type == 2 : type == 1;
}

// The search below path (plen bytes in buf, 513 bytes), whose entry was examined
// as *st (null: not yet).
int find_below(char *buf, size_t plen, const char *name, char *npath, const struct stat *st)
{
    if (strcmp(tul_unix_leaf(buf), name) == 0) {
        memcpy(npath, buf, plen + 1);
        return 0;
    }
    if (!S_ISDIR(st->st_mode))
        return TUL_FS_NOT_DIR;
    tul_unix_names names;
    int err = 0;
    int r = tul_unix_read_names(buf, &names, &err);
    if (r == TUL_UNIX_NAMES_NO_MEMORY)
        return TUL_FS_ALLOC_FAIL;
    if (r != TUL_UNIX_NAMES_OK) {
        errno = err;
        tul_fs_sys_fail("dir != ((void *)0)", "opendir", buf, TUL_SRC, __LINE__);
        return TUL_FS_OPENDIR_FAIL;
    }
    int status = TUL_FS_NOT_FOUND;
    for (int i = 0; i < names.count && status != 0; i++) {
        size_t nlen = strlen(names.names[i]);
        if (!TUL_CHECK(plen + 1 + nlen <= 511))
            continue; // no cut path is searched
        buf[plen] = '/';
        memcpy(buf + plen + 1, names.names[i], nlen + 1);
        struct stat cst;
        if (lstat(buf, &cst) != 0)
            continue; // vanished meanwhile
        if (find_below(buf, plen + 1 + nlen, name, npath, &cst) == 0)
            status = 0;
    }
    buf[plen] = '\0';
    tul_unix_names_free(&names);
    return status;
}

} // namespace

extern "C" {

TUL_API int tul__fs_dir(const char *path, const char *name, char ***list, int *num_list, int kind)
{
    TUL_GUARD(TUL_FS_FAIL, path != TUL_NULL && name != TUL_NULL && list != TUL_NULL && num_list != TUL_NULL);
    int len = (int)strlen(path);
    TUL_GUARD(TUL_FS_FAIL, len < 512);
    *list = nullptr;
    *num_list = 0;
    tul_unix_names names;
    int err = 0;
    int r = tul_unix_read_names(path, &names, &err);
    if (r == TUL_UNIX_NAMES_NO_MEMORY)
        return TUL_FS_ALLOC_FAIL;
    if (r != TUL_UNIX_NAMES_OK) {
        errno = err;
        tul_fs_path_report(path);
        return TUL_FS_OPENDIR_FAIL;
    }
    char **l = nullptr;
    int n = 0, cap = 0;
    int status = 0;
    for (int i = 0; i < names.count; i++) {
        const char *entry = names.names[i];
        if (!tul__str_cmp_reg(entry, name))
            continue;
        if (kind == 3 && entry[0] == '.')
            continue;
        if (!kind_matches(path, entry, kind))
            continue;
        if (n == cap) {
            int grow = cap * 2 > kListStep ? cap * 2 : kListStep;
            if (grow > kListMaxStep)
                grow = kListMaxStep;
            void *_new_buf = TUL_REALLOC(l, (int64_t)(cap + grow) * (int64_t)sizeof(char *));
            if (!TUL_CHECK(TUL_PTR_OK(_new_buf))) {
                status = TUL_FS_ALLOC_FAIL;
                break;
            }
            l = (char **)_new_buf;
            cap += grow;
        }
        size_t elen = strlen(entry);
        l[n] = (char *)TUL_MALLOC(elen + 1);
        if (!TUL_CHECK(l[n] != TUL_NULL)) {
            status = TUL_FS_ALLOC_FAIL;
            break;
        }
        memcpy(l[n], entry, elen + 1);
        n++;
    }
    tul_unix_names_free(&names);
    if (status == 0 && n > 0 && n < cap) {
        void *shrunk = TUL_REALLOC(l, (int64_t)n * (int64_t)sizeof(char *));
        if (!TUL_CHECK(shrunk != TUL_NULL))
            status = TUL_FS_ALLOC_FAIL;
        else
            l = (char **)shrunk;
    }
    if (status != 0) {
        if (l != nullptr)
            tul__str_list_text_free(l, n);
        return status;
    }
    if (n > 1)
        qsort(l, (size_t)n, sizeof(char *), tul__str_qsort);
    *list = l;
    *num_list = n;
    return 0;
}

TUL_API int tul__fs_find(const char *path, const char *name, char *npath)
{
    TUL_GUARD(TUL_FS_FAIL, path != TUL_NULL && name != TUL_NULL && npath != TUL_NULL);
    char buf[513];
    size_t plen = strlen(path);
    TUL_GUARD(TUL_FS_FAIL, plen < sizeof(buf));
    memcpy(buf, path, plen + 1);
    // The starting point is taken as the caller names it, a link included.
    struct stat st;
    int result = stat(buf, &st);
    if (!TUL_CHECK(result != -1))
        return TUL_FS_STAT_FAIL;
    return find_below(buf, plen, name, npath, &st);
}

TUL_API int tul__fs_parse_dir_ml(char *path, int limit, tul_parse_dir **parse_dir_p, int *parse_dir_len_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(parse_dir_p) && TUL_PTR_OK(parse_dir_len_p));
    *parse_dir_p = nullptr;
    *parse_dir_len_p = 0;
    size_t len = strlen(path);
    if (len > 1 && (path[len - 1] == '/' || path[len - 1] == '\\'))
        path[len - 1] = '\0';
    TUL_CALL(tul_unix_walk_tree(path, limit, parse_dir_p, parse_dir_len_p));
    return 0;
}

TUL_API int tul__fs_parse_dir(char *path, tul_parse_dir **parse_dir_p, int *parse_dir_len_p)
{
    TUL_CALL(tul__fs_parse_dir_ml(path, INT_MAX, parse_dir_p, parse_dir_len_p));
    return 0;
}

TUL_API int tul__fs_parse_dir_get_path(const tul_parse_dir *parse_dir, int unused, int nf, char **path_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(parse_dir) && TUL_PTR_OK(path_p) && nf >= 0);
    int levels[512];
    int num_levels = 0;
    levels[num_levels++] = nf;
    while (parse_dir[nf].parent_id != -1) {
        int pnf = nf;
        for (int j = nf - 1; j >= 0; j--)
            if (parse_dir[j].id == parse_dir[nf].parent_id) {
                pnf = j;
                break;
            }
        TUL_GUARD(TUL_FS_FAIL, pnf < nf);
        TUL_GUARD(TUL_FS_FAIL, (size_t)num_levels < (sizeof(levels)/sizeof((levels)[0])));
        levels[num_levels++] = pnf;
        nf = pnf;
    }
    char path[512] = "";
    size_t used = 0;
    for (int i = num_levels - 1; i >= 0; i--) {
        const char *name = parse_dir[levels[i]].name;
        size_t l = strnlen(name, sizeof(parse_dir[0].name));
        size_t sep = i == num_levels - 1 ? 0 : 1;
        // A cut path would name another entry.
        TUL_GUARD(TUL_FS_FAIL, used + sep + l < sizeof(path));
        if (sep)
            path[used++] = '/';
        memcpy(path + used, name, l);
        used += l;
        path[used] = '\0';
    }
    *path_p = tul__str_dup_fn(path, TUL_SRC, __LINE__);
    if (!TUL_CHECK((*path_p) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    return 0;
}

TUL_API int tul__fs_parse_dir_get_file_name(const char *path, char *file_name)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path));
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(file_name));
    char copy[1000];
    TUL_GUARD(TUL_FS_FAIL, TUL_LEN(path) < (int)sizeof(copy));
    memcpy(copy, path, strlen(path) + 1);
    // The name is the root record's: the root is recorded but not opened, so the
    // answer does not hang on what lies below it.
    tul_parse_dir *table = nullptr;
    int count = 0;
    int status = tul__fs_parse_dir_ml(copy, 0, &table, &count);
    if (status == 0 && count > 0)
        tul__str_ncpy(file_name, table[0].name, 99);
    if (table != nullptr)
        TUL_FREE(table);
    if (status != 0)
        TUL_TRACE();
    return status;
}

}
