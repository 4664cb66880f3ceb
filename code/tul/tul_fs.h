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

/* ---- Protected files, binary files and the gzip step ------------------------------ */

/* Writes data as a protected file: an encrypted buffer under param_set | method_bits,
 * its plaintext compressed first when compress is non-zero (compress is then OR-ed into
 * the method word).  With gzip set the file is put through the gzip program and only
 * file_name + ".gz" remains.  The file is replaced whole: a failure leaves the old one. */
TUL_API int tul__fs_write_protected_file(unsigned param_set, unsigned compress, unsigned method_bits,
                                         const void *data, int length, const char *file_name, int gzip);
/* Reads a protected file (or its ".gz" file) into a tracked buffer with a NUL after the
 * data, freed by the caller.  Always 0; *success_p is 1 when the file was found and read. */
TUL_API int tul__fs_read_protected_file(unsigned param_set, unsigned method_a, unsigned method_b,
                                        const char *file_name, char **buffer_p, unsigned *length_p,
                                        tul_byte *success_p);
/* The same, refusing a file written under another parameter set (2022, flag 0). */
TUL_API int tul__fs_read_and_check_protected_file(unsigned param_set, unsigned method_a, unsigned method_b,
                                                  const char *file_name, char **buffer_p, unsigned *length_p,
                                                  tul_byte *success_p);
/* Writes a binary file; with z_flag under the name's "z" variant (a.txt -> a.txtz), and
 * the other variant, when it is a plain file, is removed. */
TUL_API int tul__fs_write_binary_buffer(const char *file_name, const void *out_str, int length, tul_byte z_flag);
/* Reads a binary file, or its "z" variant when it is missing, into a zero-filled tracked
 * buffer of its size plus 10. */
TUL_API int tul__fs_read_binary_file(const char *file_name, int unused, char **inp_str, int *inp_str_len);
/* Sets the outside programs' paths from name/value pairs: args holds 2 * num_args texts
 * ("Tul_fsNgzipFilePath", "/usr/bin/gzip", ...). */
TUL_API int tul__fs_set_vars(const char *const *args, int num_args);
/* Compresses src into target with the gzip program (no shell); *done_p is 1 and src is
 * removed when gzip succeeded, else src stays and *done_p is 0 (status 0). */
TUL_API int tul__fs_gzip_file(const char *src, const char *target, tul_byte *done_p);
/* Decompresses src into target with the gunzip program; an exit code but 0 or 2 is 2015. */
TUL_API int tul__fs_gunzip_file(const char *src, const char *target);

TUL_END_DECLS

#endif
