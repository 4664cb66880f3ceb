/* Directory reading and the tree walk of the operating-system module, for the file
 * module's listings, searches and walks (private; never installed). */
#ifndef TUL_UNIX_WALK_INT_H
#define TUL_UNIX_WALK_INT_H

#include "tul_fs.h"

/* The names of one directory but "." and "..", sorted by byte value; both blocks
 * are tracked.  Release with tul_unix_names_free. */
typedef struct tul_unix_names {
    char *buf;    /* the names, each NUL-terminated */
    char **names; /* count pointers into buf */
    int count;
} tul_unix_names;

enum { TUL_UNIX_NAMES_OK = 0, TUL_UNIX_NAMES_NO_DIR = -1, TUL_UNIX_NAMES_NO_MEMORY = -2 };

/* TUL_UNIX_NAMES_OK, or NO_DIR with *err the system's error number when the
 * directory cannot be opened, or NO_MEMORY (*out is then empty). */
int tul_unix_read_names(const char *path, tul_unix_names *out, int *err);
void tul_unix_names_free(tul_unix_names *n);

/* The last element of a path: after its last "/" or back slash, or the whole path. */
inline const char *tul_unix_leaf(const char *path)
{
    const char *leaf = path;
    for (const char *p = path; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            leaf = p + 1;
    return leaf;
}

/* Walks the tree at path into *parse_dir_p / *parse_dir_len_p (both start empty;
 * after a failure they hold what was collected).  limit as tul__fs_parse_dir_ml. */
int tul_unix_walk_tree(const char *path, int limit, tul_parse_dir **parse_dir_p, int *parse_dir_len_p);

#endif
