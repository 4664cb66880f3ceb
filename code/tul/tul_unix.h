/* Operating-system services: programs and pipes, processes, environment, paths,
 * file status and descriptors, directory reading, clocks and timers, names. */
#ifndef TUL_UNIX_H
#define TUL_UNIX_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Calendar seconds and microseconds (the system time's milliseconds times 1000). */
typedef struct tul_unix_time {
    int32_t sec;
    int32_t usec;
} tul_unix_time;

/* Filled by tul__unix_run_as_pipe.  The caller reads the child's standard output and
 * error from fp_read, feeds its standard input through fp_write, closes both streams,
 * and then waits for the child (process holds its id on this system). */
typedef struct tul_unix_pipe {
    uint32_t pid;
    int32_t fd_read;   /* parent's end of the child's stdout/stderr pipe */
    int32_t fd_write;  /* parent's end of the child's stdin pipe */
    FILE *fp_read;
    FILE *fp_write;
    intptr_t process;  /* the child's process handle (owned by the caller) */
} tul_unix_pipe;

/* One entry handed out by tul__unix_readdir; valid until the next call. */
typedef struct tul_unix_dirent {
    int32_t d_pos;     /* position of the name in the stream's buffer */
    int32_t d_namlen;  /* the name's length in bytes */
    char d_name[261];
} tul_unix_dirent;

/* A directory stream of tul__unix_opendir (opaque). */
typedef struct tul_unix_dir tul_unix_dir;

/* System identity of tul__unix_uname. */
typedef struct tul_unix_utsname {
    char sysname[257];
    char nodename[257];
    char release[257];
    char version[257];
    char machine[257];
} tul_unix_utsname;

/* Programs and pipes.  An argument list is a null-terminated array whose first element
 * is the program's own name; it must hold at least two elements. */
TUL_API int tul__unix_execute(const char *command, int fdin, int fdout, const char *const *args, tul_byte wait);
TUL_API int tul__unix_execute1(const char *command, int fdin, int fdout, const char *const *args, tul_byte wait);
TUL_API int tul__unix_execute_app(const char *command, tul_byte wait);
TUL_API int tul__unix_run_as_pipe(const char *command, const char *const *args, tul_unix_pipe *pipe_p,
                                  int *success_p);
TUL_API void tul__unix_exit_process(void);
TUL_API void tul__unix_sleep(unsigned int seconds);

/* Processes. */
TUL_API int tul__unix_getpid(void);
TUL_API int tul__unix_get_parent_pid(void);
TUL_API int tul__unix_get_ppid_by_pid(int pid, int *ppid_p);
TUL_API int tul__unix_get_process_name_by_pid(int pid, char *name);
TUL_API int tul__unix_check_if_process_is_running(const char *name, tul_byte *running_p);
TUL_API int tul__unix_kill(int pid);

/* Environment. */
TUL_API const char *tul__unix_getenv(const char *name);
TUL_API int tul__unix_putenv(const char *env_name, const char *value);
TUL_API int tul__unix_unputenv(const char *env_name);

/* Paths (at most 512 characters; buffers of 513 bytes unless said otherwise). */
TUL_API int tul__unix_adjust_path(const char *in_path, char *out_path, int unused);
TUL_API const char *tul__unix_cmd_friendly(const char *path);
TUL_API int tul__unix_fix_path_slashes(char *path);
TUL_API int tul__unix_convert_backslash_to_slash(const char *in_path, char *out_path);
TUL_API int tul__unix_find_last_slash_pointer(const char *path, char **slash_p);
TUL_API int tul__unix_find_first_slash_pointer(const char *path, char **slash_p);
TUL_API int tul__unix_match_paths(const char *src_path, const char *dest_path, tul_byte *match_p);
TUL_API int tul__unix_fs_same(const char *src_path, const char *dest_path, tul_byte *same_p);
TUL_API const char *tul__unix_getcwd(void);
TUL_API int tul__unix_get_temppath(char *path);
TUL_API int tul__unix_get_csh_path(const char **path_p);
TUL_API int tul__unix_get_shell_path(const char *inst_dir, const char *shell_name, char *path);

/* File status and descriptors. */
TUL_API int tul__unix_access(const char *path, int mode);
TUL_API int tul__unix_check_read_access(const char *path);
TUL_API int tul__unix_check_write_access(const char *path);
TUL_API int tul__unix_check_stat(const char *path, int *result_p);
TUL_API int tul__unix_check_existance(const char *path, tul_byte *ex_p);
TUL_API int tul__unix_path_is_dir(const char *path, int *result_p);
TUL_API int tul__unix_file_type(const char *path);
TUL_API int tul__unix_file_info(const char *path, int *size_p, int *mode_p, int64_t *atime_p,
                                int64_t *mtime_p, int64_t *ctime_p);
TUL_API int tul__unix_open(const char *path, int flags);
TUL_API int tul__unix_open_mode(const char *path, int flags, int mode);
TUL_API int tul__unix_close(int fd);
TUL_API int tul__unix_read(int fd, void *buf, unsigned int count);
TUL_API int tul__unix_write(int fd, const void *buf, unsigned int count);
TUL_API long long tul__unix_lseek(int fd, long long offset, int whence);
TUL_API int tul__unix_dup2(int fd, int fd2);
TUL_API int tul__unix_chmod(const char *path, int mode);
TUL_API int tul__unix_unlink(const char *path);
TUL_API int tul__unix_chdir(const char *path);
TUL_API int tul__unix_mkdir(const char *path, int mode);
TUL_API int tul__unix_rename(const char *old_path, const char *new_path);
TUL_API int tul__unix_close_socket(uint64_t sock);

/* Directory reading: "." and ".." first, then the names in byte order. */
TUL_API tul_unix_dir *tul__unix_opendir(const char *path);
TUL_API tul_unix_dirent *tul__unix_readdir(tul_unix_dir *dir);
TUL_API int tul__unix_closedir(tul_unix_dir *dir);

/* Clocks and timers. */
TUL_API int tul__unix_get_time(tul_unix_time *t);
TUL_API int tul__unix_get_time_stamp(char *buf, int buf_sz);
TUL_API int tul__unix_start_time(void);
TUL_API int tul__unix_end_time(unsigned int *elapsed_p);
TUL_API int tul__unix_reset_time(int *depth_p);
TUL_API const char *tul__unix_get_system_time(void);
TUL_API const char *tul__unix_get_system_date(void);

/* Host, user and system names. */
TUL_API int tul__unix_get_hostname(char *name, int len);
TUL_API int tul__unix_full_name(const char *host, int limit, char *out);
TUL_API int tul__unix_get_username(const char **name_p);
TUL_API int tul__unix_uname(tul_unix_utsname *u);
TUL_API int tul__unix_get_os_name(const char **name_p);

TUL_END_DECLS

#endif
