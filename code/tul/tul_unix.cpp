// Operating-system services: the classic Unix-style calls the rest of the library
// and the applications use for programs, pipes, environment, paths, file status,
// directories, clocks and names.  The system itself is reached through code/plat.
#define TUL_SRC "code/tul/tul_unix"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_unix.h"
#include "tul_unix_int.h"
#include "tul_kelto.h"
#include "tul_nls.h"
#include "tul_str_int.h"

#include "plat_dir.h"
#include "plat_io.h"
#include "plat_proc.h"
#include "plat_sys.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int path_max = 512;   // characters of a path; buffers hold one more
constexpr int dir_path_max = 260;
constexpr int timer_depth = 30;
constexpr int cmd_buf_num = 5;
// The timer stack's bound as its reports have always read.
constexpr const char *timer_full_text = "cur_tp < (sizeof(tp_start)/sizeof((tp_start)[0]))";

// The services' state: the timer stack, the rotating path buffers and the
// names fetched once.
struct {
    tul_unix_time tp_start[timer_depth];  // start times of the open timers
    int cur_tp = 0;                        // timers open (the stack's depth)
    int calibration = -1;           // cost of a start/end pair; -1 until measured
    char cmd_buf[cmd_buf_num][path_max + 1];
    int cmd_next = 0;               // the next of the cmd_buf buffers
    char hostname[path_max + 1];
    int hostname_len = -1;          // -1 until fetched
    char os_name[257];
    bool os_name_known = false;
    char csh_path[path_max + 1];
    bool csh_known = false;
    char user_name[100];
    char cwd[path_max + 1];
    char time_text[200];
    char date_text[200];
} unix_state;


// Reports a failed system call whose error number comes back as a value.
#define UNIX_SYSFAIL_ERR(call, err) do { errno = (err); TUL_SYSFAIL(call); } while (0)

// ---- Command lines -----------------------------------------------------------------

// The words a child is started with: the command split by the Windows rules, then,
// with an argument list, element 1 as it is and elements 2.. as one word, each behind
// a blank (what 'cmd e1 " e2 e3"' would have given).
struct child_words {
    held_block split_buf, words_buf, tail_buf;
    char **argv = nullptr;
};

int count_args(const char *const *args)
{
    int n = 0;
    while (args[n] != nullptr)
        n++;
    return n;
}

int build_words(const char *command, const char *const *args, child_words *cw)
{
    size_t len = strlen(command);
    int num_args = 0;
    if (args != nullptr) {
        num_args = count_args(args);
        // The first element is the program's own name and the second its first
        // argument; a shorter list has no command line.
        TUL_GUARD(TUL_UNIX_FAIL, num_args >= 2);
    }
    int max_words = (int)(len / 2) + 2 + 2;
    cw->split_buf.p = TUL_MALLOC(len + 1);
    cw->words_buf.p = TUL_MALLOC((size_t)max_words * sizeof(char *));
    TUL_GUARD(TUL_UNIX_FAIL, cw->split_buf.p != TUL_NULL && cw->words_buf.p != TUL_NULL);
    char **words = (char **)cw->words_buf.p;
    int n = plat_split_command_line(command, (char *)cw->split_buf.p, len + 1, words, max_words - 2);
    TUL_GUARD(TUL_UNIX_FAIL, n >= 0);
    // The command text names the program: without one there is nothing to start,
    // whatever the list holds.
    if (n == 0)
        words[0] = nullptr;
    else if (args != nullptr) {
        words[n++] = (char *)args[1];
        if (num_args > 2) {
            size_t tail = 1;
            for (int i = 2; i < num_args; i++)
                tail += 1 + strlen(args[i]);
            cw->tail_buf.p = TUL_MALLOC(tail);
            TUL_GUARD(TUL_UNIX_FAIL, cw->tail_buf.p != TUL_NULL);
            char *t = (char *)cw->tail_buf.p;
            for (int i = 2; i < num_args; i++) {
                *t++ = ' ';
                size_t l = strlen(args[i]);
                memcpy(t, args[i], l);
                t += l;
            }
            *t = '\0';
            words[n++] = (char *)cw->tail_buf.p;
        }
        words[n] = nullptr;
    }
    cw->argv = words;
    return 0;
}

// Starts the words; an empty command cannot be started either.
int start_child(child_words *cw, const plat_spawn_fds *fds, int *pid)
{
    int rc = cw->argv[0] == nullptr ? ENOENT : plat_spawn(cw->argv, fds, pid);
    if (rc != 0) {
        UNIX_SYSFAIL_ERR("CreateProcess", rc);
        return TUL_UNIX_FAIL;
    }
    return 0;
}

// The common step of the execute operations.
int run_program(const char *command, int fdin, int fdout, const char *const *args, bool wait,
                bool return_code)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(command));
    if ((fdin == -1) != (fdout == -1)) {
        TUL_REPORT_TEXT("fdin == -1 && fdout == -1");
        return TUL_UNIX_FAIL;
    }
    // The descriptors are only checked: the child's standard streams are the parent's.
    child_words cw;
    TUL_CALL(build_words(command, args, &cw));
    int pid = -1;
    TUL_CALL(start_child(&cw, nullptr, &pid));
    if (!wait) {
        plat_release(pid);
        return 0;
    }
    int code = 0;
    int rc = plat_wait(pid, &code);
    if (rc != 0) {
        UNIX_SYSFAIL_ERR("waitpid", rc);
        return TUL_UNIX_FAIL;
    }
    if (code == 0)
        return 0;
    return return_code ? code : TUL_UNIX_FAIL;
}

// ---- Paths ---------------------------------------------------------------------------

bool is_slash(char c) { return c == '/' || c == '\\'; }

// Copies at most max bytes of a path from in to out, every back slash turned into
// "/", and ends the copy; characters stay whole (in multibyte mode a back slash
// can be a character's second byte).  in and out may be the same buffer.
void copy_forward_slashes(const char *in, char *out, size_t max)
{
    size_t i = 0;
    while (in[i] != '\0') {
        size_t l = (size_t)tul__str_char_len(in + i);
        if (i + l > max)
            break;
        if (l == 1) {
            out[i] = in[i] == '\\' ? '/' : in[i];
            i++;
            continue;
        }
        for (size_t k = 0; k < l && in[i] != '\0'; k++, i++)
            out[i] = in[i];
    }
    out[i] = '\0';
}

// The first or last "/" or back slash that stands as a character of its own.
const char *find_slash(const char *path, bool last)
{
    const char *found = nullptr;
    for (const char *p = path; *p != '\0'; p = tul__str_advance(p, tul__str_char_len(p))) {
        if (is_slash(*p) && tul__str_char_len(p) == 1) {
            found = p;
            if (!last)
                break;
        }
    }
    return found;
}

// ---- Directory reading ---------------------------------------------------------------

int compare_names(const void *a, const void *b)
{
    const char *x = *(const char *const *)a, *y = *(const char *const *)b;
    // "." and ".." lead, as a search of "dir/*" gives them.
    int rx = strcmp(x, ".") == 0 ? 0 : strcmp(x, "..") == 0 ? 1 : 2;
    int ry = strcmp(y, ".") == 0 ? 0 : strcmp(y, "..") == 0 ? 1 : 2;
    if (rx != ry)
        return rx - ry;
    return strcmp(x, y);
}

// ---- Clocks --------------------------------------------------------------------------

// A locale's time format without its seconds, with the composite conversions spelt
// out first: the seconds go with the separator before them and a unit word after them
// ("%H:%M:%S" -> "%H:%M", "%I:%M:%S %p" -> "%I:%M %p", "%H時%M分%S秒" -> "%H時%M分").
void time_format_without_seconds(char *out, size_t size)
{
    char fmt[256];
    const char *t_fmt = nl_langinfo(T_FMT);
    fmt[0] = '\0';
    size_t o = 0;
    for (const char *p = t_fmt; *p != '\0' && o + 16 < sizeof(fmt); p++) {
        if (p[0] == '%' && (p[1] == 'T' || p[1] == 'r' || p[1] == 'X' || p[1] == 'R')) {
            const char *rep = p[1] == 'T' || p[1] == 'X' ? "%H:%M:%S"
                            : p[1] == 'R' ? "%H:%M" : nl_langinfo(T_FMT_AMPM);
            if (rep[0] == '\0')
                rep = "%I:%M:%S %p";
            size_t rl = strlen(rep);
            if (o + rl + 1 >= sizeof(fmt))
                break;
            memcpy(fmt + o, rep, rl);
            o += rl;
            p++;
        } else {
            fmt[o++] = *p;
        }
    }
    fmt[o] = '\0';
    size_t w = 0;
    for (size_t i = 0; fmt[i] != '\0' && w + 1 < size; i++) {
        if (fmt[i] == '%' && fmt[i + 1] == 'S') {
            i++;
            while ((unsigned char)fmt[i + 1] >= 0x80)
                i++;
            if (w > 0 && (out[w - 1] == ':' || out[w - 1] == '.' || out[w - 1] == ' '))
                w--;
            continue;
        }
        out[w++] = fmt[i];
        if (fmt[i] == '%' && fmt[i + 1] != '\0' && w + 1 < size)
            out[w++] = fmt[++i];
    }
    out[w] = '\0';
}

const char *format_now(const char *fmt, char *buf, size_t size)
{
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) == nullptr)
        return nullptr;
    if (fmt[0] != '\0' && strftime(buf, size, fmt, &tm) == 0) {
        tul__log_write_severity(5, "Could not get time string: INSUFFICIENT_BUFFER");
        return nullptr;
    }
    if (fmt[0] == '\0')
        buf[0] = '\0';
    return buf;
}

// ---- System identity -----------------------------------------------------------------

const char *machine_family(const char *m)
{
    if ((m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && strcmp(m + 2, "86") == 0) || strcmp(m, "x86") == 0)
        return "x86";
    if (strncmp(m, "mips", 4) == 0 && strstr(m, "64") == nullptr)
        return "mips";
    if (strncmp(m, "alpha", 5) == 0)
        return "alpha";
    if (strcmp(m, "ppc") == 0 || strcmp(m, "powerpc") == 0)
        return "ppc";
    return "unknown";
}

} // namespace

extern "C" {

// ==== Programs and pipes ==============================================================

TUL_API int tul__unix_execute(const char *command, int fdin, int fdout, const char *const *args, tul_byte wait)
{
    TUL_CALL(run_program(command, fdin, fdout, args, wait != 0, false));
    return 0;
}

TUL_API int tul__unix_execute1(const char *command, int fdin, int fdout, const char *const *args, tul_byte wait)
{
    int status = run_program(command, fdin, fdout, args, wait != 0, true);
    // An exit code is a result, not a failure of this call.
    if (status == TUL_UNIX_FAIL)
        TUL_TRACE();
    return status;
}

TUL_API int tul__unix_execute_app(const char *command, tul_byte wait)
{
    // Windows would open a console for the child when KELTO_CONSOLE is set; a child here
    // simply shares the parent's terminal.
    int status = run_program(command, -1, -1, nullptr, wait != 0, true);
    if (status == TUL_UNIX_FAIL)
        TUL_TRACE();
    return status;
}

TUL_API int tul__unix_run_as_pipe(const char *command, const char *const *args, tul_unix_pipe *pipe_p,
                                  int *success_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(command) && TUL_PTR_OK(args));
    child_words cw;
    TUL_CALL(build_words(command, args, &cw));

    // out_pipe carries the child's output to us, in_pipe our input to the child.  Our
    // ends are close-on-exec, so no other child inherits them.
    int out_pipe[2], in_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        TUL_SYSFAIL("pipe");
        return TUL_UNIX_FAIL;
    }
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        TUL_SYSFAIL("pipe");
        close(out_pipe[0]);
        close(out_pipe[1]);
        return TUL_UNIX_FAIL;
    }
    // The child's streams are set in the child alone: our own descriptors stay put.
    plat_spawn_fds fds = {in_pipe[0], out_pipe[1], out_pipe[1]};
    int pid = -1;
    int status = start_child(&cw, &fds, &pid);
    close(out_pipe[1]);
    close(in_pipe[0]);
    if (status != 0) {
        close(out_pipe[0]);
        close(in_pipe[1]);
        TUL_TRACE();
        return status;
    }
    if (pipe_p == nullptr) {
        // Nobody will talk to the child: it sees end of input and a closed output.
        close(out_pipe[0]);
        close(in_pipe[1]);
        plat_release(pid);
        return 0;
    }
    pipe_p->pid = (uint32_t)pid;
    pipe_p->fd_read = out_pipe[0];
    pipe_p->fd_write = in_pipe[1];
    pipe_p->process = (intptr_t)pid;
    pipe_p->fp_read = fdopen(out_pipe[0], "r");
    if (pipe_p->fp_read == TUL_NULL) {
        TUL_REPORT(pipe_p->fp_read != TUL_NULL);
        TUL_SYSFAIL("fdopen");
        close(out_pipe[0]);
        close(in_pipe[1]);
        plat_release(pid);
        return TUL_UNIX_FAIL;
    }
    pipe_p->fp_write = fdopen(in_pipe[1], "w");
    if (pipe_p->fp_write == TUL_NULL) {
        TUL_REPORT(pipe_p->fp_write != TUL_NULL);
        TUL_SYSFAIL("fdopen");
        fclose(pipe_p->fp_read);
        pipe_p->fp_read = nullptr;
        close(in_pipe[1]);
        plat_release(pid);
        return TUL_UNIX_FAIL;
    }
    if (success_p != nullptr)
        *success_p = 1;
    return 0;
}

TUL_API void tul__unix_exit_process(void) { exit(0); }

TUL_API void tul__unix_sleep(unsigned int seconds)
{
    // sleep() ends early on a signal; the caller asked for the whole time.
    while (seconds > 0)
        seconds = sleep(seconds);
}

// ==== Processes =======================================================================

TUL_API int tul__unix_getpid(void) { return (int)getpid(); }

TUL_API int tul__unix_get_parent_pid(void)
{
    int ppid = -1;
    if (plat_proc_parent((int)getpid(), &ppid) != 0)
        return -1;
    return ppid;
}

TUL_API int tul__unix_get_ppid_by_pid(int pid, int *ppid_p)
{
    int ppid = -1;
    int rc = plat_proc_parent(pid, &ppid);
    if (rc != 0) {
        UNIX_SYSFAIL_ERR("process query", rc);
        return TUL_UNIX_FAIL;
    }
    if (ppid_p != nullptr)
        *ppid_p = ppid;
    return 0;
}

TUL_API int tul__unix_get_process_name_by_pid(int pid, char *name)
{
    if (name == nullptr)
        return 0;
    int rc = plat_proc_image_name(pid, name, 1025);
    if (rc != 0) {
        UNIX_SYSFAIL_ERR("process image name", rc);
        return TUL_UNIX_FAIL;
    }
    return 0;
}

TUL_API int tul__unix_check_if_process_is_running(const char *name, tul_byte *running_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(name));
    if (running_p != nullptr)
        *running_p = 0;
    int pids[1024];
    int n = plat_proc_list(pids, (int)(sizeof(pids) / sizeof(pids[0])));
    if (n < 0) {
        TUL_SYSFAIL("process list");
        return TUL_UNIX_FAIL;
    }
    size_t len = strlen(name);
    for (int i = 0; i < n; i++) {
        if (pids[i] == 0)
            continue;
        char image[1025];
        if (plat_proc_image_name(pids[i], image, sizeof(image)) != 0)
            continue; // not ours to look at, or gone meanwhile
        if (strncasecmp(image, name, len) == 0) {
            if (running_p != nullptr)
                *running_p = 1;
            break;
        }
    }
    return 0;
}

TUL_API int tul__unix_kill(int pid)
{
    int rc = plat_kill(pid);
    if (rc != 0) {
        UNIX_SYSFAIL_ERR("kill", rc);
        return TUL_UNIX_FAIL;
    }
    return 0;
}

// ==== Environment =====================================================================

TUL_API const char *tul__unix_getenv(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const char *v = getenv(name);
    return (v == nullptr || v[0] == '\0') ? nullptr : v;
}

TUL_API int tul__unix_putenv(const char *env_name, const char *value)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_NONEMPTY(env_name));
    // setenv copies both texts (putenv would keep our pointer), and an empty value
    // removes the variable rather than leaving it set to "".
    int rc = (value == nullptr || value[0] == '\0') ? unsetenv(env_name) : setenv(env_name, value, 1);
    if (rc != 0) {
        TUL_SYSFAIL(value == nullptr || value[0] == '\0' ? "unsetenv" : "setenv");
        TUL_TRACE();
        return TUL_UNIX_FAIL;
    }
    return 0;
}

TUL_API int tul__unix_unputenv(const char *env_name)
{
    if (env_name != nullptr && env_name[0] != '\0')
        unsetenv(env_name);
    return 0;
}

// ==== Paths ===========================================================================

TUL_API int tul__unix_adjust_path(const char *in_path, char *out_path, int unused)
{
    (void)unused;
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(in_path) && TUL_PTR_OK(out_path));
    size_t len = strlen(in_path);
    if (len >= (size_t)path_max) {
        tul__log_write("INTERNAL",
                       tul__nls_nlst("@$@#tul_unix@$@#GENERAL@$@#2160@$@#Path length exceeds %d symbols, path: %s"),
                       path_max, in_path);
        return TUL_UNIX_FAIL;
    }
    // Front to back, so that in_path and out_path may be the same buffer.
    copy_forward_slashes(in_path, out_path, len);
    if (out_path[0] == '\'') {
        char *close_q = strchr(out_path + 1, '\'');
        size_t n = close_q ? (size_t)(close_q - (out_path + 1)) : strlen(out_path + 1);
        memmove(out_path, out_path + 1, n);
        out_path[n] = '\0';
    }
    return 0;
}

TUL_API const char *tul__unix_cmd_friendly(const char *path)
{
    char *buf = unix_state.cmd_buf[unix_state.cmd_next];
    unix_state.cmd_next = (unix_state.cmd_next + 1) % cmd_buf_num;
    if (tul__unix_adjust_path(path, buf, 0) != 0)
        return path;
    return buf;
}

TUL_API int tul__unix_fix_path_slashes(char *path)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(path));
    for (char *p = path; *p != '\0'; p++)
        if (*p == '/')
            *p = '\\';
    return 0;
}

TUL_API int tul__unix_convert_backslash_to_slash(const char *in_path, char *out_path)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(in_path) && TUL_PTR_OK(out_path));
    // The output holds a path of path_max characters: a longer one is reported and cut.
    (void)TUL_CHECK(TUL_LEN(in_path) <= path_max);
    copy_forward_slashes(in_path, out_path, (size_t)path_max);
    return 0;
}

TUL_API int tul__unix_find_last_slash_pointer(const char *path, char **slash_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(slash_p));
    *slash_p = (char *)find_slash(path, true);
    return 0;
}

TUL_API int tul__unix_find_first_slash_pointer(const char *path, char **slash_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(slash_p));
    *slash_p = (char *)find_slash(path, false);
    return 0;
}

TUL_API int tul__unix_match_paths(const char *src_path, const char *dest_path, tul_byte *match_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_NONEMPTY(src_path) && TUL_NONEMPTY(dest_path) && TUL_PTR_OK(match_p));
    char full_src[path_max], full_dest[path_max];
    *match_p = 0;
    if (plat_full_path(src_path, full_src, sizeof(full_src)) != 0 ||
        plat_full_path(dest_path, full_dest, sizeof(full_dest)) != 0)
        return 0;
    *match_p = strcasecmp(full_src, full_dest) == 0 ? 1 : 0;
    return 0;
}

TUL_API int tul__unix_fs_same(const char *src_path, const char *dest_path, tul_byte *same_p)
{
    tul_byte same = 0;
    if (TUL_PTR_OK(src_path) && TUL_PTR_OK(dest_path) && strcmp(src_path, dest_path) == 0) {
        same = 1;
    } else {
        TUL_CALL(tul__unix_match_paths(src_path, dest_path, &same));
    }
    if (same_p != nullptr)
        *same_p = same;
    return 0;
}

TUL_API const char *tul__unix_getcwd(void)
{
    return getcwd(unix_state.cwd, sizeof(unix_state.cwd));
}

TUL_API int tul__unix_get_temppath(char *path)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(path));
    int rc = plat_temp_dir(path, path_max);
    TUL_GUARD(TUL_UNIX_FAIL, rc == 0);
    return 0;
}

TUL_API int tul__unix_get_csh_path(const char **path_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(path_p));
    if (!unix_state.csh_known) {
        const char *edir = tul__kelto_get_epath();
        // The installation's tcsh, without the ".exe" a Windows installation carries.
        snprintf(unix_state.csh_path, sizeof(unix_state.csh_path), "%s/nv/bin/tcsh", edir ? edir : "");
        if (access(unix_state.csh_path, F_OK) != 0) {
            tul__log_write("ERROR", tul__nls_nlst("@$@#tul_unix@$@#GENERAL@$@#1422@$@#%s does not exist"),
                           unix_state.csh_path);
            return TUL_UNIX_FAIL;
        }
        unix_state.csh_known = true;
    }
    *path_p = unix_state.csh_path;
    return 0;
}

TUL_API int tul__unix_get_shell_path(const char *inst_dir, const char *shell_name, char *path)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(inst_dir) && TUL_PTR_OK(shell_name) && TUL_PTR_OK(path));
    int len = snprintf(nullptr, 0, "%s/nv/bin/%s", inst_dir, shell_name);
    (void)TUL_CHECK(len <= path_max);
    snprintf(path, path_max + 1, "%s/nv/bin/%s", inst_dir, shell_name);
    return 0;
}

// ==== File status and descriptors =====================================================

TUL_API int tul__unix_access(const char *path, int mode) { return access(path, mode); }
TUL_API int tul__unix_check_read_access(const char *path) { return access(path, R_OK); }
TUL_API int tul__unix_check_write_access(const char *path) { return access(path, W_OK); }

TUL_API int tul__unix_check_stat(const char *path, int *result_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(result_p));
    struct stat st;
    *result_p = stat(path, &st);
    return 0;
}

TUL_API int tul__unix_check_existance(const char *path, tul_byte *ex_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(ex_p));
    struct stat st;
    *ex_p = stat(path, &st) == 0 ? 1 : 0;
    return 0;
}

TUL_API int tul__unix_path_is_dir(const char *path, int *result_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, path != TUL_NULL);
    TUL_GUARD(TUL_UNIX_FAIL, result_p != TUL_NULL);
    struct stat st;
    if (stat(path, &st) != 0)
        *result_p = -1;
    else
        *result_p = S_ISDIR(st.st_mode) ? 2 : -2;
    return 0;
}

TUL_API int tul__unix_file_type(const char *path)
{
    struct stat st;
    int type = 0;
    if (path != nullptr && stat(path, &st) == 0)
        type = S_ISDIR(st.st_mode) ? 2 : 1;
    if (tul__log_print_debug("tul_unix"))
        tul__log_write_severity(0, "File %s type is %d", path ? path : "", type);
    return type;
}

TUL_API int tul__unix_file_info(const char *path, int *size_p, int *mode_p, int64_t *atime_p,
                                int64_t *mtime_p, int64_t *ctime_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(path));
    if (size_p != nullptr)
        *size_p = -1;
    struct stat st;
    if (stat(path, &st) != 0) {
        TUL_SYSFAIL("stat");
        return 0;
    }
    // Sizes are 32-bit here; a larger file cannot be examined in this form.
    if (size_p != nullptr && st.st_size <= 0x7fffffff)
        *size_p = (int)st.st_size;
    if (mode_p != nullptr)
        *mode_p = (int)st.st_mode;
    if (atime_p != nullptr)
        *atime_p = (int64_t)st.st_atime;
    if (mtime_p != nullptr)
        *mtime_p = (int64_t)st.st_mtime;
    if (ctime_p != nullptr)
        *ctime_p = (int64_t)st.st_ctime;
    return 0;
}

TUL_API int tul__unix_open(const char *path, int flags)
{
    // New files get rw for everyone, less the umask; the flags are no permission bits.
    return open(path, flags, 0666);
}

TUL_API int tul__unix_open_mode(const char *path, int flags, int mode) { return open(path, flags, mode); }
TUL_API int tul__unix_close(int fd) { return fd < 0 ? 0 : close(fd); }
TUL_API int tul__unix_read(int fd, void *buf, unsigned int count) { return (int)read(fd, buf, count); }
TUL_API int tul__unix_write(int fd, const void *buf, unsigned int count) { return (int)plat_write(fd, buf, count); }
TUL_API long long tul__unix_lseek(int fd, long long offset, int whence) { return (long long)lseek(fd, (off_t)offset, whence); }
TUL_API int tul__unix_dup2(int fd, int fd2) { return dup2(fd, fd2); }
TUL_API int tul__unix_chmod(const char *path, int mode) { return chmod(path, (mode_t)mode); }
TUL_API int tul__unix_unlink(const char *path) { return unlink(path); }
TUL_API int tul__unix_chdir(const char *path) { return chdir(path); }

TUL_API int tul__unix_mkdir(const char *path, int mode)
{
    // The umask applies, as for any directory this process creates.
    return mkdir(path, (mode_t)mode);
}

TUL_API int tul__unix_rename(const char *old_path, const char *new_path)
{
    // rename replaces a file atomically; only a directory in the way has to go first,
    // and rmdir takes it only when empty, so no content is lost on a failure.
    if (rename(old_path, new_path) == 0)
        return 0;
    int err = errno;
    struct stat st;
    if ((err == EISDIR || err == ENOTEMPTY || err == EEXIST) && new_path != nullptr &&
        lstat(new_path, &st) == 0 && S_ISDIR(st.st_mode) && rmdir(new_path) == 0)
        return rename(old_path, new_path);
    // A directory moved onto a plain file: the file goes first, as for any target.
    struct stat old_st;
    if (err == ENOTDIR && new_path != nullptr && old_path != nullptr && lstat(old_path, &old_st) == 0 &&
        S_ISDIR(old_st.st_mode) && lstat(new_path, &st) == 0 && !S_ISDIR(st.st_mode) && unlink(new_path) == 0)
        return rename(old_path, new_path);
    errno = err;
    return -1;
}

TUL_API int tul__unix_close_socket(uint64_t sock) { return close((int)sock); }

// ==== Directory reading ===============================================================

} // extern "C"

// The stream: the search pattern, and the names in the order handed out, NUL-separated
// in one growing buffer.  Its memory is the runtime's, as the callers free it so.
struct tul_unix_dir {
    plat_dir *handle;          // the search, open while names are being read
    char pattern[dir_path_max + 4];
    char *names;
    int names_size;            // bytes allocated (at least 128)
    int names_used;
    int next;                  // position of the next name
    int count;                 // names in the buffer
    int given;                 // names handed out
    tul_unix_dirent entry;
};

extern "C" {

TUL_API tul_unix_dir *tul__unix_opendir(const char *path)
{
    if (path == nullptr || strlen(path) > (size_t)dir_path_max)
        return nullptr;
    int kind = 0;
    if (tul__unix_path_is_dir(path, &kind) != 0 || kind != 2)
        return nullptr;

    tul_unix_dir *d = (tul_unix_dir *)calloc(1, sizeof(tul_unix_dir));
    if (d == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    size_t len = strlen(path);
    bool bare_drive = len == 2 && path[1] == ':' &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (bare_drive)
        snprintf(d->pattern, sizeof(d->pattern), "%s./*", path);
    else
        snprintf(d->pattern, sizeof(d->pattern), "%s%s*", path, is_slash(path[len - 1]) ? "" : "/");

    int err = 0;
    d->handle = plat_dir_open(path, &err);
    if (d->handle == nullptr) {
        free(d);
        errno = err == ENOENT ? ENOENT : err == ENOMEM ? ENOMEM : EINVAL;
        return nullptr;
    }
    // Read every name now so that they can be handed out in a fixed order.
    d->names_size = 128;
    d->names = (char *)malloc((size_t)d->names_size);
    bool ok = d->names != nullptr;
    for (const char *name; ok && (name = plat_dir_next(d->handle)) != nullptr;) {
        int l = (int)strlen(name);
        if (d->names_used + l + 1 > d->names_size) {
            int want = d->names_size;
            while (d->names_used + l + 1 > want)
                want *= 2;
            char *grown = (char *)realloc(d->names, (size_t)want);
            if (grown == nullptr) {
                ok = false;
                break;
            }
            d->names = grown;
            d->names_size = want;
        }
        memcpy(d->names + d->names_used, name, (size_t)l + 1);
        d->names_used += l + 1;
        d->count++;
    }
    plat_dir_close(d->handle);
    d->handle = nullptr;
    const char **order = nullptr;
    char *sorted = nullptr;
    if (ok && d->count > 1) {
        order = (const char **)malloc(sizeof(char *) * (size_t)d->count);
        sorted = (char *)malloc((size_t)d->names_size);
        ok = order != nullptr && sorted != nullptr;
        if (ok) {
            const char *p = d->names;
            for (int i = 0; i < d->count; i++, p += strlen(p) + 1)
                order[i] = p;
            qsort(order, (size_t)d->count, sizeof(char *), compare_names);
            int o = 0;
            for (int i = 0; i < d->count; i++) {
                size_t l = strlen(order[i]) + 1;
                memcpy(sorted + o, order[i], l);
                o += (int)l;
            }
            free(d->names);
            d->names = sorted;
            sorted = nullptr;
        }
    }
    free(order);
    free(sorted);
    if (!ok) {
        free(d->names);
        free(d);
        errno = ENOMEM;
        return nullptr;
    }
    return d;
}

TUL_API tul_unix_dirent *tul__unix_readdir(tul_unix_dir *dir)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(dir));
    if (dir->given >= dir->count)
        return nullptr;
    const char *name = dir->names + dir->next;
    int l = (int)strlen(name);
    dir->entry.d_pos = dir->next;
    dir->entry.d_namlen = l;
    // Names here are at most 255 bytes; the entry holds 260.
    tul__str_ncpy(dir->entry.d_name, name, (int)sizeof(dir->entry.d_name) - 1);
    dir->next += l + 1;
    dir->given++;
    return &dir->entry;
}

TUL_API int tul__unix_closedir(tul_unix_dir *dir)
{
    TUL_GUARD(-1, TUL_PTR_OK(dir));
    plat_dir_close(dir->handle);
    free(dir->names);
    free(dir);
    return 1;
}

// ==== Clocks and timers ===============================================================

TUL_API int tul__unix_get_time(tul_unix_time *t)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    int ms = (int)(tv.tv_usec / 1000);
    if (TUL_PTR_OK(t)) {
        t->sec = (int32_t)tv.tv_sec;
        t->usec = ms * 1000;
    }
    return ms;
}

TUL_API int tul__unix_get_time_stamp(char *buf, int buf_sz)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(buf) && buf_sz >= 0);
    char tstring[64];
    if (format_now("%Y%m%d.%H%M", tstring, sizeof(tstring)) == nullptr)
        tstring[0] = '\0';
    (void)TUL_CHECK(TUL_LEN(tstring) <= (buf_sz));
    tul__str_ncpy(buf, tstring, buf_sz);
    return 0;
}


TUL_API int tul__unix_start_time(void)
{
    if (!TUL_CHECK_TEXT(TUL_IDX_OK(unix_state.cur_tp, timer_depth), timer_full_text))
        unix_state.cur_tp = 0;
    tul__unix_get_time(&unix_state.tp_start[unix_state.cur_tp]);
    unix_state.cur_tp++;
    return 0;
}

TUL_API int tul__unix_end_time(unsigned int *elapsed_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(elapsed_p));
    if (unix_state.calibration < 0) {
        // What an empty start/end pair costs is taken off every measurement.
        unix_state.calibration = 0;
        unsigned int cost = 0;
        tul__unix_start_time();
        tul__unix_end_time(&cost);
        unix_state.calibration = (int)cost;
    }
    tul_unix_time now;
    tul__unix_get_time(&now);
    int cur_tp = --unix_state.cur_tp;
    // An empty stack (or a depth set past its top) has no start to measure from.
    if (!TUL_CHECK(cur_tp >= 0) || !TUL_CHECK_TEXT(cur_tp < timer_depth, timer_full_text)) {
        unix_state.cur_tp = 0;
        return 0;
    }
    const tul_unix_time &then = unix_state.tp_start[cur_tp];
    int64_t us = ((int64_t)now.sec - then.sec) * 1000000 + ((int64_t)now.usec - then.usec) -
                 unix_state.calibration;
    *elapsed_p = (unsigned int)us;
    return 0;
}


TUL_API int tul__unix_reset_time(int *depth_p)
{
    int value = depth_p != nullptr ? *depth_p : 0;
    if (value >= 0) {
        unix_state.cur_tp = value;
        return value;
    }
    *depth_p = unix_state.cur_tp;
    return unix_state.cur_tp;
}

TUL_API const char *tul__unix_get_system_time(void)
{
    char fmt[256];
    time_format_without_seconds(fmt, sizeof(fmt));
    return format_now(fmt, unix_state.time_text, sizeof(unix_state.time_text));
}

TUL_API const char *tul__unix_get_system_date(void)
{
    return format_now(nl_langinfo(D_FMT), unix_state.date_text, sizeof(unix_state.date_text));
}

// ==== Host, user and system names =====================================================

TUL_API int tul__unix_get_hostname(char *name, int len)
{
    if (unix_state.hostname_len < 0) {
        int rc = plat_host_name(unix_state.hostname, sizeof(unix_state.hostname));
        if (rc != 0) {
            UNIX_SYSFAIL_ERR("gethostname", rc);
            return TUL_UNIX_NO_HOST;
        }
        unix_state.hostname_len = (int)strlen(unix_state.hostname);
    }
    int hostname_len = unix_state.hostname_len;
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(name) && len > hostname_len);
    memcpy(name, unix_state.hostname, (size_t)hostname_len + 1);
    return 0;
}

TUL_API int tul__unix_full_name(const char *host, int limit, char *out)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(host) && TUL_PTR_OK(out) && limit >= 0);
    if (plat_canon_name(host, out, (size_t)limit + 1) != 0)
        out[0] = '\0';
    tul__log_write_severity(2, "Full name of host %s: %s", host, out);
    return 0;
}

TUL_API int tul__unix_get_username(const char **name_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(name_p));
    if (plat_user_name(unix_state.user_name, sizeof(unix_state.user_name)) != 0)
        *name_p = nullptr;
    else
        *name_p = unix_state.user_name;
    return 0;
}

TUL_API int tul__unix_uname(tul_unix_utsname *u)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(u));
    memset(u, 0, sizeof(*u));
    plat_uname_info k;
    bool have_kernel = plat_uname(&k) == 0;

    if (plat_canon_name("localhost", u->nodename, 257) != 0 &&
        plat_host_name(u->nodename, sizeof(u->nodename)) != 0)
        u->nodename[0] = '\0';
    tul__str_ncpy(u->machine, have_kernel ? machine_family(k.machine) : "unknown", 256);
    if (!have_kernel)
        return 0;
    tul__str_ncpy(u->sysname, k.sysname, 256);
    int major = 0, minor = 0, patch = 0;
    sscanf(k.release, "%d.%d.%d", &major, &minor, &patch);
    snprintf(u->release, sizeof(u->release), "%d.%d", major, minor);
    if (k.version[0] != '\0')
        snprintf(u->version, sizeof(u->version), "Build %d (%.200s)", patch, k.version);
    else
        snprintf(u->version, sizeof(u->version), "Build %d", patch);
    return 0;
}

void tul__unix_os_product_name(char *out, int detailed, tul_byte *recognised_p)
{
    plat_uname_info k;
    bool have_kernel = plat_uname(&k) == 0;
    char name[257];
    bool recognised = plat_os_release_name(name, sizeof(name)) == 0;
    if (!recognised)
        snprintf(name, sizeof(name), "%.64s unknown version", have_kernel && k.sysname[0] ? k.sysname : "Linux");
    char composed[1024];
    if (detailed && recognised && have_kernel) {
        int bits = plat_machine_bits(k.machine);
        snprintf(composed, sizeof(composed), "%s (build %s)%s", name, k.release,
                 bits == 64 ? ", 64-bit" : bits == 32 ? ", 32-bit" : "");
    } else {
        snprintf(composed, sizeof(composed), "%s", name);
    }
    snprintf(out, 257, "%.256s", composed);
    if (recognised_p != nullptr)
        *recognised_p = recognised ? 1 : 0;
}

TUL_API int tul__unix_get_os_name(const char **name_p)
{
    TUL_GUARD(TUL_UNIX_FAIL, TUL_PTR_OK(name_p));
    if (!unix_state.os_name_known) {
        tul_byte recognised = 0;
        tul__unix_os_product_name(unix_state.os_name, 0, &recognised);
        if (!recognised)
            return TUL_UNIX_FAIL;
        unix_state.os_name_known = true;
    }
    *name_p = unix_state.os_name;
    return 0;
}

} // extern "C"
