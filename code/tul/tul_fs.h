/* File and directory operations, temporary names and tracked open streams.
 *
 * Paths use forward slashes and hold at most 512 characters; path buffers the module
 * fills hold TUL_FS_PATH_SIZE bytes.  Results are status codes of the file module's
 * range (tul_status.h) unless a line says otherwise.  The temporary-name state and
 * the open-stream table are process-wide and unlocked: use them from one thread at a
 * time. */
#ifndef TUL_FS_H
#define TUL_FS_H

#include "tul_base.h"

TUL_BEGIN_DECLS

#define TUL_FS_PATH_SIZE 513   /* 512 characters and the NUL */
#define TUL_FS_ENTRY_FILE_SIZE 128 /* the "file" text of an open-stream entry */
#define TUL_FS_ENTRY_MODE_SIZE 5   /* the mode of an open-stream entry */

/* ---- Examining files ---- */

/* The size in bytes, or -1 when the path cannot be examined (or is past the 32-bit limit). */
TUL_API int tul__fs_file_size(const char *path);
/* 0 nothing there, 1 a file, 2 a directory. */
TUL_API int tul__fs_file_type(const char *path);
/* *same_p: 1 when the two texts name the same file. */
TUL_API int tul__fs_same(const char *path1, const char *path2, tul_byte *same_p);
/* *flag_p: 1 when the path holds a "/" or a back slash. */
TUL_API int tul__fs_is_file_path(const char *path, tul_byte *flag_p);
/* 1 for a valid file name (visible characters only, shorter than 256 bytes), 0 if not,
 * 2001 for a failed guard. */
TUL_API int tul__fs_val_filename(const char *name);
/* 0 when a non-empty file is at path, else 1.  When only the name with its last
 * character lowered exists, path (at least its length + 1 bytes) is changed to it. */
TUL_API int tul__fs_access_lwr_modify(char *path);
/* The current directory (a module buffer). */
TUL_API const char *tul__fs_getcwd(void);
/* Remembers the current directory ("/c=/dir" read as "c:/dir") as the init path. */
TUL_API int tul__fs_set_init_path(void);
/* Copies the init path into path (TUL_FS_PATH_SIZE bytes). */
TUL_API int tul__fs_get_init_path(char *path);

/* ---- Whole files ---- */

/* The whole file in a tracked block of exactly its size (no NUL after it), released by
 * the caller with tul__mem_free; an empty file gives a null buffer and length 0.
 * len_p may be null. */
TUL_API int tul__fs_file_read(const char *path, char **buf_p, int *len_p);
/* Replaces the file by exactly the buffer (a new file gets the bits 0664).  The old
 * content stays intact when the write fails part-way. */
TUL_API int tul__fs_file_write(const char *path, const void *buf, int len);
/* Copies a file's bytes to target (created with 0664, or replaced keeping its mode).
 * The same file under any two names is left alone.  Times are not copied. */
TUL_API int tul__fs_copy_file(const char *src, const char *target);
/* 1 when both files can be opened and hold the same bytes, else 0 (not a status). */
TUL_API int tul__fs_comp_files(const char *path1, const char *path2);

/* ---- Trees ---- */

/* Copies a file or a whole tree; a target inside the source is not copied into itself.
 * Symbolic links are copied as links. */
TUL_API int tul__fs_copy_dir(const char *src, const char *target);
/* Copies the files of a tree whose paths match the pattern ("*" pieces, case-blind),
 * adding the number copied to *count_p (may be null). */
TUL_API int tul__fs_copy_wild(const char *src, const char *target, const char *pattern, int *count_p);
/* Mode 0 deletes the path itself, mode 1 what is inside the directory (-1: not a
 * directory).  A missing or empty path succeeds.  Links are removed, never followed. */
TUL_API int tul__fs_deldir(const char *path, int mode);
/* As tul__fs_deldir, ignoring failures of the deletion itself. */
TUL_API int tul__fs_deldir_silent(const char *path, int mode);
/* Renames, or copies and then deletes the source when a rename is impossible. */
TUL_API int tul__fs_rename(const char *old_path, const char *new_path);
/* Creates every missing directory of path with the permission bits; with open_last the
 * last element is created as a file and its descriptor given to fd_p (the caller closes
 * it), otherwise *fd_p (may be null) becomes -1. */
TUL_API int tul__fs_create_dir(const char *path, uint16_t mode, tul_byte open_last, int *fd_p);
/* With parent_only, creates the chain of the path's parent (bits 0777) and returns 0;
 * otherwise tul__fs_create_dir. */
TUL_API int tul__fs_create_dir2(const char *path, uint16_t mode, tul_byte open_last, int *fd_p,
                                tul_byte parent_only);
/* Clears the way for a new file or directory at path: nothing there 0; a file 2024 or,
 * with allow, deleted; a directory 2023 or, with allow, deleted as a tree. */
TUL_API int tul__fs_check_overwrite(const char *path, tul_byte allow);

/* The names in dir matching pattern, of a kind (0 all, 1 files, 2 directories, 3 files
 * not beginning with "."), sorted; free with tul__str_list_text_free. */
TUL_API int tul__fs_dir(const char *path, const char *name, char ***list, int *num_list, int kind);

/* ---- Temporary names ---- */

/* A name under which nothing exists yet in dir (null or empty: the temporary directory),
 * "dir/[prefix-]corvane<hex counter>.<host>.<pid>", written into tempname_p
 * (TUL_FS_PATH_SIZE bytes).  The file is not created. */
TUL_API int tul__fs_tempname(const char *dir, const char *prefix, char *tempname_p);
/* Deletes this process's own temporary files and trees in dir, stopping at the first
 * failure; with force, failures are warnings and the walk goes on. */
TUL_API int tul__fs_temp_delete(const char *dir);
TUL_API int tul__fs_temp_delete_force(const char *dir, tul_byte force);
/* The same, deleting quietly. */
TUL_API int tul__fs_temp_delete_silent(const char *dir);
/* As tul__fs_temp_delete_silent, sparing the entry whose "dir/name" equals keep. */
TUL_API int tul__fs_temp_delete_all_but_one_silent(const char *dir, const char *keep);

/* ---- Tracked open streams ---- */

/* A stream opened at the caller's source position (binary unless "t" is asked) and
 * entered in the open-stream table, or null. */
TUL_API FILE *tul__fs_fopen(const char *path, const char *mode, const char *file, int line);
/* Closes a tracked stream: 2020 for null, 2016 (stream left open) when not tracked. */
TUL_API int tul__fs_fclose(FILE *fp, const char *file, int line);
/* Writes the entry with that index, or all of them for -1, to the log. */
TUL_API void tul__fs_list_opened(int index);
/* Replaces the entry's path and file texts (null gives the empty text). */
TUL_API int tul__fs_update_entry(FILE *fp, const char *path, const char *file);
/* Copies the entry's texts: path TUL_FS_PATH_SIZE, file TUL_FS_ENTRY_FILE_SIZE, mode
 * TUL_FS_ENTRY_MODE_SIZE bytes; each output may be null. */
TUL_API int tul__fs_get_entry(FILE *fp, char *path, char *file, char *mode);
/* Reads the next line, with its line feed, into *line_p (a tracked block of *len_p
 * bytes, allocated when null, grown by 256 bytes as a line needs).  At the end of the
 * stream the buffer holds "".  The caller releases the buffer with tul__mem_free. */
TUL_API int tul__fs_read_line(FILE *fp, char **line_p, int *len_p);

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
/* Compresses src into target with the compress program.  With done_p, *done_p tells
 * whether it succeeded (0 without running when "iol_compress_lyrx_files" is registered
 * and false); without it src is removed when the program succeeded. */
TUL_API int tul__fs_compress_file(const char *src, const char *target, tul_byte *done_p);
/* Decompresses src into target with "uncompress -cd"; a non-zero exit code is 2015. */
TUL_API int tul__fs_uncompress_file(const char *src, const char *target);
/* The same as tul__fs_uncompress_file. */
TUL_API int tul__fs_expand_file(const char *src, const char *target);
/* *flag_p: the truth value "iol_zip_unzip_by_script", 0 when it is not registered. */
TUL_API int tul__fs_should_compress_with_script(tul_byte *flag_p);
/* Runs the zip export script with src and target.  A failure is reported, the status
 * stays 0: *done_p (may be null) tells whether the script ran and succeeded, under the
 * rule of tul__fs_compress_file; without done_p src is removed after success. */
TUL_API int tul__fs_compress_file_by_script(const char *src, const char *target, tul_byte *done_p);
/* Runs the zip import script with src and target; a failure is reported, status 0. */
TUL_API int tul__fs_uncompress_file_by_script(const char *src, const char *target);
/* Archives with the outside programs; src and target (513-byte buffers) are normalised
 * in place.  tar_opt: 0 pack src into the tar archive target (7z, then tar), 1 unpack
 * the tar archive src into the directory target (7z, then tar), 2 pack into a zip
 * archive (7z, then zip), 3 unpack a zip archive (unzip, then tar), 4 and 5 zip export
 * and import by script.  tar_mode (packing): 0 packs src's last element from its
 * directory, 1 the contents of src.  After 1 to 5 the target is opened to everyone. */
TUL_API int tul__fs_tar(char *src, char *target, unsigned tar_mode, unsigned tar_opt);
/* *exist: 1 when the zip program's path names an existing file. */
TUL_API int tul__fs_zip_exists(int *exist);
/* Packs src into the zip archive (by script when "iol_zip_unzip_by_script" is true). */
TUL_API int tul__fs_create_zip(const char *src, const char *archive);
/* Creates the target directory chain and unpacks the zip archive into it. */
TUL_API int tul__fs_extract_zip(const char *archive, const char *target);

/* ---- File summaries and dumps ----------------------------------------------------- */

/* *checksum_p: the sum of the file's bytes, each taken as a signed 8-bit value, wrapping
 * at 32 bits (set on success only). */
TUL_API int tul__fs_file_checksum(const char *path, unsigned int *checksum_p);
/* The oldest and newest time of a kind (0 access, 1 modification, 2 change) of path and,
 * for a directory, of everything below it, as the low 32 bits of the seconds.  The
 * oldest starts at the current time, the newest at 0.  Each output may be null; both
 * are stored on success.  Symbolic links count with their target's time and are never
 * entered. */
TUL_API int tul__fs_dir_time(const char *path, int time_kind, int *oldest_p, int *newest_p);
/* *datesum_p: the low 32 bits of the modification times of the directory's entries
 * (not of their contents), added as wrapping 32-bit numbers; 0 for a path that is not
 * a directory. */
TUL_API int tul__fs_get_dir_datesum(const char *path, unsigned int *datesum_p);
/* *is_ascii: 1 when no byte of 128 or above is in the 5000-byte samples taken every
 * 25000 bytes (an empty file is plain text).  2020 for a path that is not a regular file. */
TUL_API int tul__fs_is_ascii_file(const char *path, tul_byte *is_ascii);
/* A printable hexadecimal dump of the lines of bytes_per_line bytes (negative or past 16:
 * 16, 0: 1) that end after first_offset and start no later than last_offset (negative:
 * no limit): "%7d  " offset, "%02X " cells with one more blank after each half line,
 * the characters, a line feed, and an empty line after every 8th line.  *fbuf_p is a
 * tracked text freed by the caller with tul__mem_free; *max_line_length_p the longest
 * line with its line feeds. */
TUL_API int tul__fs_binary_dump(const char *path, int first_offset, int last_offset, int bytes_per_line,
                                char **fbuf_p, int *max_line_length_p);
/* *encoded_file_p: the Base64 text of the whole file (an empty file: the empty text), a
 * tracked text freed by the caller with tul__mem_free. */
TUL_API int tul__fs_encode64(const char *path, char **encoded_file_p);

TUL_END_DECLS

#endif
