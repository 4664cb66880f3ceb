// Directory reading and the tree walk behind tul__fs_parse_dir.
//
// A walk turns a tree into a flat table of records in depth-first order, each
// directory's files before its subdirectories, every parent with a lower id than
// its children.  Entries are examined with lstat: a symbolic link is recorded as
// what it is (not a directory) and never entered, so no link can make a walk
// recurse without end.  A directory's names are read once, sorted by name, and
// handled in two rounds (files, then directories); each entry is examined once,
// a subdirectory once more when its turn comes.
//
// Ids are 16-bit: a walk stops with 2001 before the 32769th record and keeps the
// partial table.  Sizes are summed in 64 bits and stored saturated at the largest
// 32-bit value.
#define TUL_SRC "code/tul/tul_unix"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_unix_walk_int.h"
#include "plat_dir.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxRecords = 32768; // ids are 16-bit signed
constexpr int kPathMax = 1000;     // an entry's path: 999 characters at most

int by_name(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

int32_t saturated(int64_t size)
{
    if (size > INT32_MAX)
        return INT32_MAX;
    return size < 0 ? 0 : (int32_t)size;
}

struct Walk {
    tul_parse_dir **table;
    int *count;
    int cap;          // records allocated
    int depth_limit;  // a directory is opened only at a level below this
    int record_limit; // ... and while the table holds at most this many records
    int limit;        // as the caller gave it (debug lines)
    bool debug;
    char path[kPathMax]; // the path of the entry being walked, extended and cut back
};

int walk_step(Walk &w, size_t plen, int level, int id, int parent, const struct stat *st);

// Examines the child name of the directory at w.path (plen bytes): 0 with *st and
// the child's path in w.path (its length in *clen), 1 to skip the entry, or a code.
int examine_child(Walk &w, int dfd, size_t plen, const char *name, struct stat *st, size_t *clen)
{
    size_t nlen = strlen(name);
    if (!TUL_CHECK(plen + 1 + nlen < sizeof(w.path))) {
        w.path[plen] = '\0';
        return TUL_FS_FAIL; // a cut path would name another entry
    }
    w.path[plen] = '/';
    memcpy(w.path + plen + 1, name, nlen + 1);
    *clen = plen + 1 + nlen;
    // Relative to the directory when it could be opened: the system then does not
    // walk the whole path again for every entry.
    int result = dfd >= 0 ? fstatat(dfd, name, st, AT_SYMLINK_NOFOLLOW) : lstat(w.path, st);
    if (result == -1) {
        // A name the system cannot represent is shown with "?" and cannot be found.
        if (strchr(name, '?') != nullptr)
            return 1;
        (void)TUL_CHECK(result != -1);
        TUL_SYSFAIL("stat");
        tul__log_write("INTERNAL", "@$@#tul_unix@$@#GENERAL@$@#2413@$@#file/dir causing error : %s", w.path);
        return TUL_UNIX_WALK_FAIL;
    }
    return 0;
}

// Walks the children of the directory at w.path; adds their sizes to *total.
int walk_children(Walk &w, size_t plen, int level, int id, int64_t *total)
{
    tul_unix_names names;
    int err = 0;
    int r = tul_unix_read_names(w.path, &names, &err);
    if (r == TUL_UNIX_NAMES_NO_MEMORY)
        return TUL_FS_ALLOC_FAIL;
    if (r != TUL_UNIX_NAMES_OK) {
        TUL_REPORT_TEXT("dir != ((void *)0)");
        errno = err;
        TUL_SYSFAIL("opendir");
        tul__log_write("INTERNAL", "@$@#tul_unix@$@#GENERAL@$@#2383@$@#file/dir causing error : %s", w.path);
        return TUL_FS_FAIL;
    }
    int dfd = open(w.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int status = 0;
    // Round 0 walks the entries that are not directories and gathers the directories
    // at the front of the name list (in their order); round 1 walks those.
    int ndirs = 0;
    for (int round = 0; round < 2 && status == 0; round++) {
        int n = round == 0 ? names.count : ndirs;
        for (int i = 0; i < n; i++) {
            struct stat st;
            size_t clen = 0;
            status = examine_child(w, dfd, plen, names.names[i], &st, &clen);
            if (status == 1) {
                status = 0;
                continue;
            }
            if (status != 0)
                break;
            if (round == 0 && S_ISDIR(st.st_mode)) {
                names.names[ndirs++] = names.names[i];
                continue;
            }
            if (round == 1 && !S_ISDIR(st.st_mode))
                continue; // replaced by a file meanwhile: its round is over
            int child = *w.count;
            status = walk_step(w, clen, level + 1, child, id, &st);
            if (status != 0) {
                TUL_TRACE();
                break;
            }
            *total += (*w.table)[child].size;
            if (w.debug)
                tul__log_write_severity(2, "2: Add from %d - %s (%d) - Now %d", child, (*w.table)[child].name,
                                        (*w.table)[child].size, saturated(*total));
        }
    }
    w.path[plen] = '\0';
    if (dfd >= 0)
        close(dfd);
    tul_unix_names_free(&names);
    return status;
}

// One record for the entry at w.path (plen bytes), examined as *st.
int walk_step(Walk &w, size_t plen, int level, int id, int parent, const struct stat *st)
{
    bool is_dir = S_ISDIR(st->st_mode);
    if (w.debug)
        tul__log_write_severity(0, "tul__unix_do_parse_dir %s id=%d parent_id=%d result=%d", w.path, id, parent,
                                is_dir ? 2 : -2);
    TUL_GUARD(TUL_FS_FAIL, id < kMaxRecords);
    if (*w.count >= w.cap) {
        int grow = w.cap * 2 > 200 ? w.cap * 2 : 200;
        void *_new_buf = TUL_REALLOC(*w.table, (int64_t)(w.cap + grow) * (int64_t)sizeof(tul_parse_dir));
        TUL_GUARD(TUL_FS_ALLOC_FAIL, TUL_PTR_OK(_new_buf));
        *w.table = (tul_parse_dir *)_new_buf;
        w.cap += grow;
    }
    TUL_GUARD(TUL_FS_FAIL, id == *w.count);
    tul_parse_dir *parse_dir = *w.table;
    memset(&parse_dir[id], 0, sizeof parse_dir[id]);
    parse_dir[id].id = (int16_t)id;
    parse_dir[id].level = (int16_t)(level > INT16_MAX ? INT16_MAX : level);
    parse_dir[id].parent_id = (int16_t)parent;
    const char *leaf = tul_unix_leaf(w.path);
    TUL_COPY_FIELD(parse_dir[id].name, leaf);
    parse_dir[id].is_dir = is_dir ? 1 : 0;
    // Every record gets its own size and times; an opened directory's size becomes
    // the total below once its entries are walked.
    parse_dir[id].size = saturated((int64_t)st->st_size);
    parse_dir[id].atime = (int64_t)st->st_atime;
    parse_dir[id].mtime = (int64_t)st->st_mtime;
    if (w.debug)
        tul__log_write_severity(0, "1: (%s %d) %s - %d level=%d(%d)", is_dir ? "directory" : "file", id,
                                parse_dir[id].name, parse_dir[id].size, level,
                                w.limit);
    (*w.count)++;
    if (!is_dir || *w.count > w.record_limit || level >= w.depth_limit)
        return 0;

    int64_t total = (int64_t)st->st_size;
    int status = walk_children(w, plen, level, id, &total);
    if (status != 0) {
        TUL_TRACE();
        return status;
    }
    parse_dir = *w.table; // the table may have moved meanwhile
    parse_dir[id].size = saturated(total);
    if (w.debug)
        tul__log_write_severity(2, "3: (dir %d) %s - %d", id, parse_dir[id].name, parse_dir[id].size);
    return 0;
}

} // namespace

int tul_unix_read_names(const char *path, tul_unix_names *out, int *err)
{
    out->buf = nullptr;
    out->names = nullptr;
    out->count = 0;
    plat_dir *d = plat_dir_open(path, err);
    if (d == nullptr)
        return TUL_UNIX_NAMES_NO_DIR;
    size_t used = 0, size = 0;
    int count = 0;
    bool ok = true;
    for (const char *name; (name = plat_dir_next(d)) != nullptr;) {
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        size_t l = strlen(name) + 1;
        if (used + l > size) {
            size_t want = size == 0 ? 4096 : size * 2;
            while (want < used + l)
                want *= 2;
            char *grown = (char *)TUL_REALLOC(out->buf, want);
            if (grown == nullptr) {
                ok = false;
                break;
            }
            out->buf = grown;
            size = want;
        }
        memcpy(out->buf + used, name, l);
        used += l;
        count++;
    }
    plat_dir_close(d);
    if (ok && count > 0) {
        out->names = (char **)TUL_MALLOC((int64_t)count * (int64_t)sizeof(char *));
        ok = out->names != nullptr;
    }
    if (!ok) {
        tul_unix_names_free(out);
        return TUL_UNIX_NAMES_NO_MEMORY;
    }
    char *p = out->buf;
    for (int i = 0; i < count; i++, p += strlen(p) + 1)
        out->names[i] = p;
    out->count = count;
    if (count > 1)
        qsort(out->names, (size_t)count, sizeof(char *), by_name);
    return TUL_UNIX_NAMES_OK;
}

void tul_unix_names_free(tul_unix_names *n)
{
    if (n->names != nullptr)
        TUL_FREE(n->names);
    if (n->buf != nullptr)
        TUL_FREE(n->buf);
    n->names = nullptr;
    n->buf = nullptr;
    n->count = 0;
}

int tul_unix_walk_tree(const char *path, int limit, tul_parse_dir **parse_dir_p, int *parse_dir_len_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(parse_dir_p) && TUL_PTR_OK(parse_dir_len_p));
    Walk w;
    w.table = parse_dir_p;
    w.count = parse_dir_len_p;
    w.cap = 0;
    w.limit = limit;
    w.depth_limit = limit >= 0 ? limit : INT_MAX;
    w.record_limit = limit >= 0 ? INT_MAX : (limit == INT_MIN ? INT_MAX : -limit);
    w.debug = tul__log_print_debug("fs_parse_dir") != 0;
    size_t plen = strlen(path);
    TUL_GUARD(TUL_FS_FAIL, plen < sizeof(w.path));
    memcpy(w.path, path, plen + 1);
    // The root is taken as the caller names it, a link included.
    struct stat st;
    int result = stat(w.path, &st);
    if (!TUL_CHECK(result != -1))
        return TUL_FS_STAT_FAIL;
    int status = walk_step(w, plen, 0, 0, -1, &st);
    if (status != 0)
        TUL_TRACE();
    return status;
}
