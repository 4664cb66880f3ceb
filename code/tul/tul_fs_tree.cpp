// Whole trees: copying (all of it, or by pattern), deleting, renaming across devices,
// creating directory chains and the overwrite policy.
//
// The walks look at each entry with lstat: a symbolic link is copied or removed as
// the link itself and never followed into the directory it names.  A child path that
// would pass 512 characters is refused rather than cut, since a cut path names a
// different file.  Deleting reads each directory once from start to end, so an entry
// that cannot be removed is met once, never looped on.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_cfg.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_unix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int fs_path_max = 512;
constexpr int wild_path_max = 499; // child paths of the pattern copy
constexpr int wild_text_size = 200; // pattern and path texts of the pattern test

// child = dir + "/" + name (dir's own trailing "/" is not doubled); false, with the
// length report, when the result would pass max characters.
bool join(char *child, size_t max, const char *dir, const char *name)
{
    size_t dl = strlen(dir);
    bool slash = dl > 0 && dir[dl - 1] == '/';
    size_t need = dl + (slash ? 0 : 1) + strlen(name);
    if (!TUL_CHECK_TEXT(need <= max, "((child)?(int)strlen(child):0) <= (sizeof(child_path)-1)"))
        return false;
    snprintf(child, max + 1, "%s%s%s", dir, slash ? "" : "/", name);
    return true;
}

bool dot_entry(const char *name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Recreates the link src at target (an entry other than a directory in the way goes).
int copy_link(const char *src, const char *target)
{
    char to[4096];
    ssize_t n = readlink(src, to, sizeof(to) - 1);
    if (!TUL_FS_SYSCHECK(n >= 0, "readlink", src))
        return 2007;
    to[n] = '\0';
    struct stat st;
    if (lstat(target, &st) == 0 && !S_ISDIR(st.st_mode))
        unlink(target);
    int status = symlink(to, target);
    if (!TUL_FS_SYSCHECK(status == 0, "symlink", target))
        return 2008;
    return 0;
}

// Copies one entry met by a walk, by its own kind (not what a link names).
int copy_entry(const char *src, const char *target)
{
    struct stat st;
    if (lstat(src, &st) != 0) {
        int result = -1;
        (void)TUL_FS_SYSCHECK(result != -1, "stat", src);
        return 2004;
    }
    if (S_ISLNK(st.st_mode)) {
        TUL_CALL(copy_link(src, target));
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        TUL_CALL(tul__fs_copy_dir(src, target));
        return 0;
    }
    // Devices, pipes and sockets have no bytes to copy (a pipe would block the walk).
    if (!S_ISREG(st.st_mode))
        return 0;
    TUL_CALL(tul__fs_copy_file(src, target));
    return 0;
}

// The pattern test of the pattern copy: the lowered path holds the "*"-separated
// pieces of the lowered, trimmed pattern in order, each whole; the first at the start
// unless the pattern begins with "*".  The end of the path is not tied to the last
// piece, so a pattern chooses whole subtrees.
bool wild_match(const char *path, const char *pattern)
{
    char my_wild[wild_text_size], my_text[wild_text_size];
    size_t wild_len = strlen(pattern);
    if (!TUL_CHECK(wild_len < sizeof(my_wild)))
        return false;
    size_t text_len = strlen(path);
    if (!TUL_CHECK(text_len < sizeof(my_text)))
        return false;
    memcpy(my_wild, pattern, wild_len + 1);
    tul__str_trim_white(my_wild);
    tul__str_lwr(my_wild);
    memcpy(my_text, path, text_len + 1);
    tul__str_lwr(my_text);
    const char *at = my_text;
    bool anchored = my_wild[0] != '*';
    char *save = nullptr;
    for (char *piece = strtok_r(my_wild, "*", &save); piece != nullptr; piece = strtok_r(nullptr, "*", &save)) {
        const char *found = strstr(at, piece);
        if (found == nullptr || (anchored && found != my_text))
            return false;
        anchored = false;
        at = found + strlen(piece);
    }
    return true;
}

// Mode 0 on a real directory: everything below it, then the directory.  Quiet skips
// the reports and goes on past failures (the silent deletions).
int delete_tree(const char *path, bool quiet)
{
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        if (!quiet)
            tul_fs_sys_fail("fHandle != ((HANDLE)(LONG_PTR)-1)", "opendir", path, TUL_SRC, __LINE__);
        return 2006;
    }
    int status = 0;
    char child[fs_path_max + 1];
    for (struct dirent *e = readdir(dir); e != nullptr && status == 0; e = readdir(dir)) {
        if (dot_entry(e->d_name))
            continue;
        if (!join(child, fs_path_max, path, e->d_name)) {
            status = 2001;
            break;
        }
        struct stat st;
        if (lstat(child, &st) == 0 && S_ISDIR(st.st_mode)) {
            int st_child = delete_tree(child, quiet);
            if (st_child != 0 && !quiet) {
                TUL_TRACE();
                status = st_child;
            }
            continue;
        }
        int rc = unlink(child);
        if (rc != 0 && !quiet) {
            tul_fs_path_report(child);
            status = 2012;
        }
    }
    closedir(dir);
    if (status != 0)
        return status;
    if (rmdir(path) != 0 && !quiet) {
        tul_fs_path_report(path);
        return 2013;
    }
    return 0;
}

// The last element of the path must name an entry ("" "." ".." do not).
bool last_element_ok(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return true;
    const char *last = slash + 1;
    return !(last[0] == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0);
}

// lstat with ENOENT as "nothing there" (0); 1 with st filled; -1 when it cannot be examined.
int examine(const char *path, struct stat *st)
{
    if (lstat(path, st) == 0)
        return 1;
    return (errno == ENOENT || errno == ENOTDIR) ? 0 : -1;
}

int deldir(const char *path, int mode, bool quiet)
{
    bool ok = last_element_ok(path);
    if (!TUL_CHECK(ok)) {
        tul_fs_path_report(path);
        return 2001;
    }
    if (mode != 0 && mode != 1) {
        TUL_REPORT(mode & 0);
        return 2001;
    }
    if (path[0] == '\0')
        return 0;
    struct stat st;
    int there = examine(path, &st);
    if (there == 0)
        return 0;
    if (there < 0) {
        if (quiet)
            return 0;
        int result = -1;
        (void)TUL_FS_SYSCHECK(result != -1, "stat", path);
        return 2004;
    }
    if (mode == 0) {
        if (S_ISDIR(st.st_mode)) {
            int status = delete_tree(path, quiet);
            if (status != 0 && !quiet)
                TUL_TRACE();
            return quiet ? 0 : status;
        }
        int rc = unlink(path);
        if (rc != 0 && !quiet) {
            tul_fs_path_report(path);
            return 2012;
        }
        return 0;
    }
    // Mode 1 empties the directory the path names, also through a link to it.
    int result = stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 2 : -2;
    if (!TUL_CHECK(result == 2))
        return -1;
    DIR *dir = opendir(path);
    if (!TUL_FS_SYSCHECK(dir != TUL_NULL, "opendir", path))
        return quiet ? 0 : 2006;
    int status = 0;
    char child[fs_path_max + 1];
    for (struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        if (dot_entry(e->d_name))
            continue;
        if (!join(child, fs_path_max, path, e->d_name)) {
            status = 2001;
            break;
        }
        struct stat cst;
        if (lstat(child, &cst) == 0 && S_ISDIR(cst.st_mode)) {
            status = delete_tree(child, quiet);
            if (!quiet)
                (void)TUL_CHECK(status == 0);
            status = 0;
            continue;
        }
        status = tul__unix_unlink(child);
        if (quiet) {
            status = 0;
            continue;
        }
        if (!TUL_FS_SYSCHECK(status == 0, "unlink", child)) {
            status = 2012;
            break;
        }
    }
    closedir(dir);
    return quiet ? 0 : status;
}

} // namespace

extern "C" {

TUL_API int tul__fs_copy_dir(const char *src, const char *target)
{
    TUL_GUARD(2001, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    int result = 0;
    TUL_CALL(tul__unix_path_is_dir(src, &result));
    if (!TUL_FS_SYSCHECK(result != -1, "stat", src))
        return 2004;
    if (result != 2) {
        TUL_CALL(tul__fs_copy_file(src, target));
        return 0;
    }
    char from[fs_path_max + 1], to[fs_path_max + 1];
    TUL_CALL(tul__unix_adjust_path(src, from, 0));
    TUL_CALL(tul__unix_adjust_path(target, to, 0));
    size_t fl = strlen(from), tl = strlen(to);
    // The target inside the source is skipped by its path without the "/".
    while (tl > 1 && to[tl - 1] == '/')
        to[--tl] = '\0';
    char inner[fs_path_max + 1];
    strcpy(inner, to);
    if (!TUL_CHECK(fl < fs_path_max && tl < fs_path_max))
        return 2001;
    if (from[fl - 1] != '/')
        strcat(from, "/");
    strcat(to, "/");
    TUL_CALL(tul__fs_create_dir(to, 0775, 0, nullptr));

    DIR *dir = opendir(from);
    if (!TUL_FS_SYSCHECK(dir != TUL_NULL, "opendir", from))
        return 2006;
    int status = 0;
    char cs[fs_path_max + 1], ct[fs_path_max + 1];
    size_t il = strlen(inner);
    for (struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        if (dot_entry(e->d_name))
            continue;
        if (!join(cs, fs_path_max, from, e->d_name) || !join(ct, fs_path_max, to, e->d_name)) {
            status = 2001;
            break;
        }
        if (strncmp(cs, inner, il) == 0 && (cs[il] == '\0' || cs[il] == '/'))
            continue;
        status = copy_entry(cs, ct);
        if (status != 0) {
            TUL_TRACE();
            break;
        }
    }
    closedir(dir);
    return status;
}

TUL_API int tul__fs_copy_wild(const char *src, const char *target, const char *pattern, int *count_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(src) && TUL_PTR_OK(target) && TUL_PTR_OK(pattern));
    if (!wild_match(src, pattern))
        return 0;
    struct stat st;
    int there = examine(src, &st);
    if (there <= 0) {
        int result = -1;
        (void)TUL_FS_SYSCHECK(result != -1, "stat", src);
        return 2004;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        if (S_ISLNK(st.st_mode)) {
            TUL_CALL(copy_link(src, target));
        } else if (S_ISREG(st.st_mode)) {
            TUL_CALL(tul__fs_copy_file(src, target));
        } else {
            return 0;
        }
        if (TUL_PTR_OK(count_p))
            (*count_p)++;
        return 0;
    }
    int rc = mkdir(target, 0775);
    if (rc != 0 && errno == EEXIST && tul__unix_file_type(target) == 2)
        rc = 0;
    if (rc != 0) {
        TUL_SYSFAIL("mkdir");
        tul_fs_path_report(target);
        return 2005;
    }
    DIR *dir = opendir(src);
    if (!TUL_FS_SYSCHECK(dir != TUL_NULL, "opendir", src))
        return 2006;
    int status = 0;
    char cs[wild_path_max + 1], ct[wild_path_max + 1];
    for (struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        if (dot_entry(e->d_name))
            continue;
        if (!join(cs, wild_path_max, src, e->d_name) || !join(ct, wild_path_max, target, e->d_name)) {
            status = 2001;
            break;
        }
        status = tul__fs_copy_wild(cs, ct, pattern, count_p);
        if (status != 0) {
            TUL_TRACE();
            break;
        }
    }
    closedir(dir);
    return status;
}

TUL_API int tul__fs_deldir(const char *path, int mode)
{
    TUL_GUARD(2001, TUL_PTR_OK(path));
    return deldir(path, mode, false);
}

TUL_API int tul__fs_deldir_silent(const char *path, int mode)
{
    TUL_GUARD(2001, TUL_PTR_OK(path));
    int status = deldir(path, mode, true);
    return status == -1 ? 0 : status;
}

TUL_API int tul__fs_rename(const char *old_path, const char *new_path)
{
    TUL_GUARD(2001, TUL_PTR_OK(old_path) && TUL_PTR_OK(new_path));
    int rc = tul__unix_rename(old_path, new_path);
    if (rc == 0)
        return 0;
    if (rc > 0) {
        TUL_SYSFAIL("rename");
        tul__log_write("INTERNAL", "@$@#tul_fs@$@#GENERAL@$@#1167@$@#Error when renaming %s to %s", old_path,
                       new_path);
        return 2011;
    }
    int result = 0;
    TUL_CALL(tul__unix_path_is_dir(old_path, &result));
    // The source goes only after its copy is complete.
    if (result == -2) {
        TUL_CALL(tul__fs_copy_file(old_path, new_path));
        int status = tul__unix_unlink(old_path);
        if (!TUL_FS_SYSCHECK(status == 0, "unlink", old_path))
            return 2012;
        return 0;
    }
    if (result == 2) {
        TUL_CALL(tul__fs_copy_dir(old_path, new_path));
        TUL_CALL(tul__fs_deldir(old_path, 0));
        return 0;
    }
    TUL_SYSFAIL("rename");
    tul__log_write("INTERNAL", "@$@#tul_fs@$@#GENERAL@$@#1159@$@#Error when renaming %s to %s", old_path, new_path);
    return 2011;
}

TUL_API int tul__fs_create_dir(const char *path, uint16_t mode, tul_byte open_last, int *fd_p)
{
    TUL_GUARD(2001, TUL_PTR_OK(path));
    char norm[fs_path_max + 1];
    int status = tul__unix_adjust_path(path, norm, 0);
    if (status != 0) {
        TUL_REPORT(status == 0);
        return status;
    }
    char built[fs_path_max + 1] = "";
    const char *rest = norm;
    if (norm[0] == '/' && norm[1] == '/') {
        // "//server/": the server is never created.
        const char *end = strchr(norm + 2, '/');
        size_t n = end != nullptr ? (size_t)(end - norm + 1) : strlen(norm);
        memcpy(built, norm, n);
        built[n] = '\0';
        rest = norm + n;
    } else if (norm[0] == '/') {
        strcpy(built, "/");
        rest = norm + 1;
    }
    tul_byte user_mask = 0, found = 0;
    // Only a truth value is read: one of another type would not fit the byte.
    uint32_t type = 0;
    if (tul__cfg_exists("get_user_dir_mask", nullptr, &type) && type == TUL_CFG_BOOL)
        (void)tul__cfg_get("get_user_dir_mask", &user_mask, &found);
    // 0777 less the umask, as mkdir applies it: never forced world-writable.
    if (found && user_mask)
        mode = 0777;

    // The elements: pieces between slashes, empty ones dropped.
    const char *ptr = rest;
    while (*ptr == '/')
        ptr++;
    if (*ptr == '\0')
        ptr = nullptr;
    TUL_GUARD(2001, ptr != TUL_NULL);
    size_t pos = strlen(built);
    while (ptr != nullptr) {
        const char *slash = strchr(ptr, '/');
        size_t n = slash != nullptr ? (size_t)(slash - ptr) : strlen(ptr);
        const char *next = slash;
        while (next != nullptr && *next == '/')
            next++;
        if (next != nullptr && *next == '\0')
            next = nullptr;
        if (!TUL_CHECK_TEXT(pos + n <= fs_path_max - 1, "((built)?(int)strlen(built):0) <= (sizeof(built)-1)"))
            return 2001;
        memcpy(built + pos, ptr, n);
        pos += n;
        built[pos] = '\0';
        bool last = next == nullptr;
        if (last && open_last) {
            int fd = tul__unix_open_mode(built, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
            if (fd < 0) {
                TUL_SYSFAIL("open");
                tul_fs_path_report(built);
                return 2014;
            }
            if (TUL_PTR_OK(fd_p))
                *fd_p = fd;
            else
                tul__unix_close(fd);
            return 0;
        }
        struct stat st;
        if (lstat(built, &st) != 0 && tul__unix_mkdir(built, mode) != 0 &&
            !(errno == EEXIST && tul__unix_file_type(built) == 2)) {
            TUL_SYSFAIL("mkdir");
            tul_fs_path_report(built);
            return 2005;
        }
        if (!last) {
            built[pos++] = '/';
            built[pos] = '\0';
        }
        ptr = next;
    }
    if (TUL_PTR_OK(fd_p))
        *fd_p = -1;
    return 0;
}

TUL_API int tul__fs_create_dir2(const char *path, uint16_t mode, tul_byte open_last, int *fd_p,
                                tul_byte parent_only)
{
    if (!parent_only)
        return tul__fs_create_dir(path, mode, open_last, fd_p);
    TUL_GUARD(2001, TUL_PTR_OK(path));
    char parent[fs_path_max + 1];
    // A cut path names another directory: nothing is created for it.
    if (!TUL_CHECK_LEN(path, parent))
        return 0;
    strcpy(parent, path);
    char *cut = nullptr;
    for (char *p = parent; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            cut = p;
    if (cut == nullptr)
        return 0;
    cut[1] = '\0';
    if (strspn(parent, "/\\") == strlen(parent))
        return 0; // the root: nothing to create
    (void)tul__fs_create_dir(parent, 0777, 0, nullptr);
    return 0;
}

TUL_API int tul__fs_check_overwrite(const char *path, tul_byte allow)
{
    TUL_GUARD(2001, TUL_PTR_OK(path));
    struct stat st;
    if (examine(path, &st) <= 0)
        return 0;
    if (S_ISDIR(st.st_mode)) {
        if (!allow)
            return 2023;
        TUL_CALL(tul__fs_deldir(path, 0));
        return 0;
    }
    if (!allow)
        return 2024;
    int status = tul__unix_unlink(path);
    if (!TUL_FS_SYSCHECK(status == 0, "unlink", path))
        return 2012;
    return 0;
}

} // extern "C"
