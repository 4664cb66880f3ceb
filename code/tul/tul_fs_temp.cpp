// Temporary names, deletion of the process's own temporaries, the tracked open-stream
// table and the line reader.
//
// A temporary name is "dir/[prefix-]corvane<hex counter>.<host>.<pid>", so a process
// finds its own temporaries again by the wildcard "*.<host>.<pid>" (case-blind).  A
// name counts as taken when lstat finds anything there, a dangling link included.
// Deleting own temporaries touches only entries this user owns and removes links as
// links.
//
// Every stream the library opens goes through tul__fs_fopen / tul__fs_fclose, which
// keep the table below with the source position of each opener, so leaks can be
// listed.  Neither the temporary-name state nor the table is locked.
//
//   fopen_buf.open: [ entry 0 | entry 1 | free | entry 3 | .......... unused ...... ]
//                   ^ reused lowest first    count = 4 ^           alloc ^
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_kelto.h"
#include "tul_unix.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int fs_path_max = 512;
constexpr int host_max = 512;
constexpr int open_first = 4;       // entries of the first table
constexpr int open_limit = 10000;   // the table never grows to this many entries
constexpr int line_step = 256;      // line buffers start with and grow by this

struct open_entry {
    FILE *fp;                 // null: a free entry
    const char *file;         // the opener's own constant text, not copied
    int line;
    char mode[TUL_FS_ENTRY_MODE_SIZE];
    char path[fs_path_max + 1];
    char file_text[TUL_FS_ENTRY_FILE_SIZE]; // set by tul__fs_update_entry
};

// The module's temporary-name state and its open-stream table.
struct {
    unsigned counter = 100000;  // raised before every name tried
    int pid = -1;               // cached with the first name
    char host[host_max + 1];    // the repaired host name, empty until the first name
    struct {
        open_entry *open;       // first, then a tracked block once more are open; never released
        int count;              // the index past the last entry in use
        int alloc;              // entries allocated
    } fopen_buf;
    open_entry first[open_first]; // the first entries, in the module itself
} fs_temp_state;

// Whether the directory entry name is one of this process's own temporaries.
// The repaired host name holds no "*", so the pattern's only wildcard is its front.
bool own_temporary(const char *name)
{
    char pattern[host_max + 32];
    snprintf(pattern, sizeof(pattern), "*.%s.%d", fs_temp_state.host, tul__unix_getpid());
    return tul__str_cmp_w(name, pattern) != 0;
}

bool owned_by_me(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && st.st_uid == geteuid();
}

// The shared walk of the deletions.  keep (or null) is spared; silent deletes quietly.
int temp_walk(const char *dir_path, bool force, bool silent, const char *keep)
{
    char **list = nullptr;
    int num = 0;
    TUL_CALL(tul__fs_dir(dir_path, "*", &list, &num, 0));
    int status = 0;
    char path[fs_path_max + 1];
    for (int i = 0; i < num && status == 0; i++) {
        if (!own_temporary(list[i]))
            continue;
        int n = snprintf(path, sizeof(path), "%s/%s", dir_path, list[i]);
        if (!TUL_CHECK_TEXT(n <= fs_path_max, "((path)?(int)strlen(path):0) <= (sizeof(path)-1)")) {
            if (silent || force)
                continue;
            status = 2001;
            break;
        }
        if (keep != nullptr && strcmp(path, keep) == 0)
            continue;
        if (!owned_by_me(path))
            continue;
        if (silent) {
            status = tul__fs_deldir_silent(path, 0);
            if (status != 0)
                TUL_TRACE();
            continue;
        }
        int st = tul__fs_deldir(path, 0);
        if (st == 0)
            continue;
        if (force) {
            tul__log_write("WARNING", "@$@#tul_fs@$@#GENERAL@$@#3479@$@#unable to delete - %s,file in use", path);
            continue;
        }
        tul__log_write("ERROR", "@$@#tul_fs@$@#GENERAL@$@#3484@$@#unable to delete - %s", path);
        status = st;
    }
    tul__str_list_text_free(list, num);
    return status;
}

open_entry *find_entry(FILE *fp)
{
    for (int i = 0; i < fs_temp_state.fopen_buf.count; i++)
        if (fs_temp_state.fopen_buf.open[i].fp == fp)
            return &fs_temp_state.fopen_buf.open[i];
    return nullptr;
}

void list_entry(int i)
{
    const open_entry &e = fs_temp_state.fopen_buf.open[i];
    tul__log_write_severity(2, "%2d file %-50s opened for %-2s (from %-25s line %5d)", i, e.path, e.mode,
                            e.file != nullptr ? e.file : "", e.line);
}

// A free slot of the table, growing it as its rules allow: the index, or -1 with
// the status in *status_p.
int take_entry(int *status_p)
{
    auto &table = fs_temp_state.fopen_buf;
    // The first entries live in the module itself, so that opening a stream while
    // few are open never fails for want of memory (the table is never released).
    if (table.open == nullptr) {
        table.open = fs_temp_state.first;
        table.alloc = open_first;
    }
    for (int i = 0; i < table.count; i++)
        if (table.open[i].fp == nullptr)
            return i;
    if (table.count == table.alloc) {
        int grow = table.alloc * 2 > 30 ? table.alloc * 2 : 30;
        if (grow > 1000000)
            grow = 1000000;
        int new_alloc = table.alloc + grow;
        // With this growth the table stops at 8262 entries.
        if (!TUL_CHECK_TEXT(new_alloc < open_limit, "fopen_buf.alloc < 10000")) {
            *status_p = 2001;
            return -1;
        }
        int64_t bytes = (int64_t)new_alloc * (int64_t)sizeof(open_entry);
        bool first = table.open == fs_temp_state.first;
        void *_new_buf = first ? TUL_MALLOC(bytes) : TUL_REALLOC(table.open, bytes);
        if (!TUL_CHECK(TUL_PTR_OK(_new_buf))) {
            *status_p = 2019;
            return -1;
        }
        if (first)
            memcpy(_new_buf, fs_temp_state.first, sizeof(fs_temp_state.first));
        table.open = (open_entry *)_new_buf;
        memset(table.open + table.alloc, 0, (size_t)grow * sizeof(open_entry));
        table.alloc = new_alloc;
    }
    return table.count++;
}

} // namespace

extern "C" {

int tul_fs_open_count(void) { return fs_temp_state.fopen_buf.count; }

// ---- temporary names --------------------------------------------------------------

TUL_API int tul__fs_tempname(const char *dir, const char *prefix, char *tempname_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(tempname_p));
    if (dir == nullptr || dir[0] == '\0')
        dir = tul__kelto_get_tmp();
    if (dir == nullptr || tul__unix_access(dir, 6) != 0) {
        tul__log_write("INTERNAL", "@$@#tul_fs@$@#GENERAL@$@#3341@$@#Directory %s does not exist",
                       dir != nullptr ? dir : "");
        return 2010;
    }
    if (fs_temp_state.pid < 0) {
        char host[host_max + 1];
        TUL_CALL(tul__unix_get_hostname(host, (int)sizeof(host)));
        TUL_CALL(tul__kelto_make_name_valid(host, '-'));
        strcpy(fs_temp_state.host, host);
        fs_temp_state.pid = tul__unix_getpid();
    }
    char name[fs_path_max + 2];
    struct stat st;
    do {
        fs_temp_state.counter++;
        unsigned counter = fs_temp_state.counter;
        const char *host = fs_temp_state.host;
        int pid = fs_temp_state.pid, n;
        if (prefix != nullptr && prefix[0] != '\0')
            n = snprintf(name, sizeof(name), "%s/%s-corvane%x.%s.%d", dir, prefix, counter, host, pid);
        else
            n = snprintf(name, sizeof(name), "%s/corvane%x.%s.%d", dir, counter, host, pid);
        // A cut name is another file: refused rather than handed out.
        if (!TUL_CHECK_TEXT(n <= fs_path_max, "((tempname)?(int)strlen(tempname):0) <= (sizeof(tempname)-1)"))
            return 2001;
    } while (lstat(name, &st) == 0);
    int status = tul__unix_adjust_path(name, tempname_p, 0);
    if (status != 0) {
        TUL_REPORT(status == 0);
        strcpy(tempname_p, name);
    }
    return 0;
}

TUL_API int tul__fs_temp_delete(const char *dir_path) { return tul__fs_temp_delete_force(dir_path, 0); }

TUL_API int tul__fs_temp_delete_force(const char *dir_path, tul_byte force)
{
    TUL_GUARD(2001, TUL_PTR_OK(dir_path));
    TUL_CALL(temp_walk(dir_path, force != 0, false, nullptr));
    return 0;
}

TUL_API int tul__fs_temp_delete_silent(const char *dir_path)
{
    TUL_GUARD(2001, TUL_PTR_OK(dir_path));
    TUL_CALL(temp_walk(dir_path, false, true, nullptr));
    return 0;
}

TUL_API int tul__fs_temp_delete_all_but_one_silent(const char *dir_path, const char *keep)
{
    TUL_GUARD(2001, TUL_PTR_OK(dir_path) && TUL_PTR_OK(keep));
    TUL_CALL(temp_walk(dir_path, false, true, keep));
    return 0;
}

// ---- tracked streams --------------------------------------------------------------

TUL_API FILE *tul__fs_fopen(const char *path, const char *mode, const char *file, int line)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(mode));
    char my_mode[TUL_FS_ENTRY_MODE_SIZE];
    snprintf(my_mode, sizeof(my_mode), "%.4s", mode);
    // Streams are binary unless text is asked for.
    if (strchr(my_mode, 'b') == nullptr && strchr(my_mode, 't') == nullptr && strlen(my_mode) < 4)
        strcat(my_mode, "b");
    FILE *fp = nullptr;
    if (path != nullptr && path[0] != '\0') {
        // "e": the descriptor is not inherited by the programs the process starts.
        char open_mode[TUL_FS_ENTRY_MODE_SIZE + 2];
        snprintf(open_mode, sizeof(open_mode), "%se", my_mode);
        fp = fopen(path, open_mode);
    }
    if (fp != nullptr) {
        int status = 0;
        int i = take_entry(&status);
        if (i < 0) {
            fclose(fp);
            fp = nullptr;
        } else {
            open_entry &e = fs_temp_state.fopen_buf.open[i];
            e.fp = fp;
            e.file = file;
            e.line = line;
            strcpy(e.mode, my_mode);
            TUL_COPY_FIELD(e.path, path);
            e.file_text[0] = '\0';
            if (tul__log_print_debug("tul_fs"))
                list_entry(i);
        }
    }
    if (fp == nullptr) {
        tul_fs_path_report(path != nullptr && path[0] != '\0' ? path : "(empty path)");
        TUL_SYSFAIL("fopen");
    }
    return fp;
}

TUL_API int tul__fs_fclose(FILE *fp, const char *file, int line)
{
    open_entry *e = fp != nullptr ? find_entry(fp) : nullptr;
    if (e == nullptr) {
        tul__log_write("MEMORY", "@$@#tul_fs@$@#GENERAL@$@#3063@$@#tul__fs_fclose/ error at file %s - line %d\n",
                       file != nullptr ? file : "", line);
        TUL_TRACE();
        return fp == nullptr ? 2020 : 2016;
    }
    e->fp = nullptr;
    auto &table = fs_temp_state.fopen_buf;
    while (table.count > 0 && table.open[table.count - 1].fp == nullptr)
        table.count--;
    // A failed close of a written stream lost data: not reported as success.
    int rc = fclose(fp);
    if (!TUL_CHECK(rc == 0)) {
        TUL_SYSFAIL("fclose");
        return 2010;
    }
    return 0;
}

TUL_API void tul__fs_list_opened(int index)
{
    for (int i = 0; i < fs_temp_state.fopen_buf.count; i++)
        if (fs_temp_state.fopen_buf.open[i].fp != nullptr && (index == -1 || index == i))
            list_entry(i);
}

TUL_API int tul__fs_update_entry(FILE *fp, const char *path, const char *file)
{
    if (fp == nullptr)
        return 2020;
    open_entry *e = find_entry(fp);
    if (e == nullptr)
        return 2016;
    TUL_COPY_FIELD(e->path, path);
    TUL_COPY_FIELD(e->file_text, file);
    return 0;
}

TUL_API int tul__fs_get_entry(FILE *fp, char *path, char *file, char *mode)
{
    if (fp == nullptr)
        return 2020;
    open_entry *e = find_entry(fp);
    if (e == nullptr)
        return 2016;
    if (path != nullptr)
        strcpy(path, e->path);
    if (file != nullptr)
        strcpy(file, e->file_text);
    if (mode != nullptr)
        strcpy(mode, e->mode);
    return 0;
}

// ---- lines ------------------------------------------------------------------------

TUL_API int tul__fs_read_line(FILE *fp, char **line_p, int *len_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(fp) && TUL_PTR_OK(line_p) && TUL_PTR_OK(len_p));
    if (*line_p == nullptr) {
        *line_p = (char *)TUL_CALLOC(line_step, 1);
        TUL_GUARD(2019, (*line_p) != TUL_NULL);
        *len_p = line_step;
    } else {
        TUL_GUARD(2001, TUL_PTR_OK(*line_p) && *len_p > 0);
    }
    char *buf = *line_p;
    int size = *len_p;
    int used = 0; // bytes of the line in buf
    buf[0] = '\0';
    for (;;) {
        if (fgets(buf + used, size - used, fp) == nullptr)
            break; // the end (or a failed read) completes the line
        // fgets stops after a line feed or when full; a NUL inside the line ends the text.
        int got = (int)strlen(buf + used);
        used += got;
        if ((used > 0 && buf[used - 1] == '\n') || used < size - 1)
            break;
        // Full without a line feed: grow and read on over the terminating NUL.
        int64_t grown = (int64_t)size + line_step;
        if (!TUL_CHECK(grown <= INT_MAX))
            break;
        void *_new_buf = TUL_REALLOC(buf, grown);
        TUL_GUARD(2019, TUL_PTR_OK(_new_buf));
        buf = (char *)_new_buf;
        size = (int)grown;
        *line_p = buf;
        *len_p = size;
    }
    return 0;
}

} // extern "C"
