// Directory listing used by the installation layout and the catalogues.
//
// STAND-IN until the directory walks land: the pattern is matched with fnmatch
// (not yet the library's own wildcard).  Codes follow the file module's range.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_str_list.h"
#include "tul_unix.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>

namespace {

// qsort hands over pointers to the array's slots, hence the double indirection; strcmp orders by
// byte, so "B" sorts before "a".
int by_name(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

// Kinds 1 and 3 accept type 1, kind 2 accepts type 2, and any other kind accepts every entry
// without a type lookup.
bool kind_ok(const char *dir, const char *name, int kind)
{
    if (kind == 3 && name[0] == '.')
        return false;
    if (kind != 1 && kind != 2 && kind != 3)
        return true;
    char full[1100];
    snprintf(full, sizeof(full), "%s/%s", dir, name);
    int type = tul__unix_file_type(full);
    if (type == 0)
        return true; // vanished meanwhile: listed whatever the kind
    return kind == 2 ? type == 2 : type == 1;
}

} // namespace

extern "C" {

TUL_API int tul__fs_dir(const char *path, const char *name, char ***list, int *num_list, int kind)
{
    TUL_GUARD(2001, path != TUL_NULL && name != TUL_NULL && list != TUL_NULL && num_list != TUL_NULL);
    int len = (int)strlen(path);
    TUL_GUARD(2001, len < 512);
    *list = nullptr;
    *num_list = 0;
    tul_unix_dir *d = tul__unix_opendir(path);
    if (d == nullptr)
        return 2006;
    char **l = nullptr;
    int n = 0, cap = 0;
    int status = 0;
    for (tul_unix_dirent *e = tul__unix_readdir(d); e != nullptr; e = tul__unix_readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        // With flags 0 a "*" also matches names that begin with a dot; only kind 3 drops those.
        // The name is tested first, so the type is looked up for matches alone.
        if (fnmatch(name, e->d_name, 0) != 0 || !kind_ok(path, e->d_name, kind))
            continue;
        if (n == cap) {
            // The capacity goes 0, 50, 150, 450: the growth is added to cap, so from 50 on it
            // triples.
            int grow = cap * 2 > 50 ? cap * 2 : 50;
            // The result goes to nl first, so on failure l still holds the names that the cleanup
            // must free.
            char **nl = (char **)TUL_REALLOC(l, (int64_t)(cap + grow) * (int64_t)sizeof(char *));
            if (nl == nullptr) {
                status = 2019;
                break;
            }
            l = nl;
            cap += grow;
        }
        size_t nlen = strlen(e->d_name);
        l[n] = (char *)TUL_MALLOC(nlen + 1);
        if (l[n] == nullptr) {
            status = 2019;
            break;
        }
        memcpy(l[n], e->d_name, nlen + 1);
        n++;
    }
    tul__unix_closedir(d);
    if (status != 0) {
        // n counts only completed names, so a slot whose allocation failed is left out.
        tul__str_list_text_free(l, n);
        return status;
    }
    // No match is a success: the caller gets a null list and a count of 0.
    if (n > 1)
        qsort(l, (size_t)n, sizeof(char *), by_name);
    *list = l;
    *num_list = n;
    return 0;
}


}
