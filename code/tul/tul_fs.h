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
TUL_API int tul__fs_create_dir(const char *path, uint16_t mode, tul_byte open_last, int *fd_p);

TUL_END_DECLS

#endif
