/* File and directory operations, temporary names and tracked open streams. */
#ifndef TUL_FS_H
#define TUL_FS_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Copies a file's bytes to target (created or emptied, bits 0664).  0 or a tul_fs code. */
TUL_API int tul__fs_copy_file(const char *src, const char *target);
/* A stream opened for the caller at its source position (binary unless "t" is asked), or null. */
TUL_API FILE *tul__fs_fopen(const char *path, const char *mode, const char *file, int line);
/* Closes a stream opened by tul__fs_fopen.  0, or 2020 for a null stream. */
TUL_API int tul__fs_fclose(FILE *fp, const char *file, int line);
/* A name under which nothing exists yet in dir (null or empty: the temporary directory),
 * written into tempname_p (513 bytes).  The file is not created. */
TUL_API int tul__fs_tempname(const char *dir, const char *prefix, char *tempname_p);
/* The names in dir matching pattern, of a kind (0 all, 1 files, 2 directories, 3 files
 * not beginning with "."), sorted; free with tul__str_list_text_free. */
TUL_API int tul__fs_dir(const char *path, const char *name, char ***list, int *num_list, int kind);
/* Creates every missing directory of path with the permission bits; with open_last the
 * last element is created as a file and its descriptor given to fd_p. */
/* Directory searches and walks.  tul__fs_find: the first path at or below path whose
 * last element is name, written into npath (513 bytes); entries in name order,
 * symbolic links never entered.  2003 none, 2004 path missing, 2017 path not a
 * directory (and name not its last element).
 *
 * tul__fs_parse_dir_ml: the tree at path as a table of records in depth-first order,
 * each directory's files before its subdirectories; the caller frees the table with
 * tul__mem_free (also after a failure, when it holds what was collected).  limit >= 0
 * opens directories only at levels below it; -n opens them only while the table holds
 * at most n records.  One trailing slash of path is removed in place.  Symbolic links
 * are recorded (as non-directories) but never entered; a walk stops with 2001 before
 * its 16-bit ids would wrap.  tul__fs_parse_dir walks without a limit. */
typedef struct tul_parse_dir {
    char name[100];    /* last element of the entry's path (of the path given, for the root) */
    int16_t id;        /* the record's own index */
    int16_t level;     /* depth below the root (0) */
    int16_t parent_id; /* id of the directory holding the entry; -1 for the root */
    tul_byte is_dir;   /* 1 for a directory */
    int32_t size;      /* bytes; a walked directory: its own and all below it (saturated) */
    int64_t atime;     /* seconds */
    int64_t mtime;     /* seconds */
} tul_parse_dir;

TUL_API int tul__fs_find(const char *path, const char *name, char *npath);
TUL_API int tul__fs_parse_dir(char *path, tul_parse_dir **parse_dir_p, int *parse_dir_len_p);
TUL_API int tul__fs_parse_dir_ml(char *path, int limit, tul_parse_dir **parse_dir_p, int *parse_dir_len_p);
/* The path of record nf, its ancestors' names joined by "/" from the root's name down,
 * in a new tracked text *path_p (free with tul__mem_free).  unused is not read. */
TUL_API int tul__fs_parse_dir_get_path(const tul_parse_dir *parse_dir, int unused, int nf, char **path_p);
/* The last element of path as a walk's root record names it, into file_name (100 bytes). */
TUL_API int tul__fs_parse_dir_get_file_name(const char *path, char *file_name);

TUL_API int tul__fs_create_dir(const char *path, uint16_t mode, tul_byte open_last, int *fd_p);

TUL_END_DECLS

#endif
