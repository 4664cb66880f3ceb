// Child processes through posix_spawn, process queries through /proc.
#include <limits.h>
#include "plat_proc.h"

#include <atomic>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int plat_split_command_line(const char *line, char *buf, size_t buf_size, char **words, int max_words)
{
    size_t o = 0;
    int n = 0;
    const char *p = line;
#define PLAT_EMIT(c) do { if (o >= buf_size) return -1; buf[o++] = (c); } while (0)
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            break;
        if (n + 1 >= max_words)
            return -1;
        size_t start = o;
        bool quoted = false;
        while (*p != '\0') {
            if (!quoted && (*p == ' ' || *p == '\t'))
                break;
            if (*p == '\\') {
                size_t k = 0;
                while (p[k] == '\\')
                    k++;
                if (p[k] == '"') {
                    for (size_t i = 0; i < k / 2; i++)
                        PLAT_EMIT('\\');
                    if (k % 2 == 1) {
                        PLAT_EMIT('"');
                        p += k + 1;
                    } else {
                        p += k; // the quote itself is handled next
                    }
                } else {
                    for (size_t i = 0; i < k; i++)
                        PLAT_EMIT('\\');
                    p += k;
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    PLAT_EMIT('"');
                    p += 2;
                } else {
                    quoted = !quoted;
                    p++;
                }
            } else {
                PLAT_EMIT(*p);
                p++;
            }
        }
        PLAT_EMIT('\0');
        words[n++] = buf + start;
    }
#undef PLAT_EMIT
    if (n >= max_words)
        return -1;
    words[n] = nullptr;
    return n;
}

// Children started without anyone waiting for them, reaped by later sweeps on the
// callers' own threads.  The library keeps a single lock (the allocation table's), so
// the table is lock-free: a slot holds 0 (free), a pid (waiting to be reaped) or the
// negated pid while one sweeper owns it.  Only the owner calls waitpid on that pid,
// and it frees the slot after the reap, so a pid reused by a newer child is never
// waited for by mistake.
namespace {
std::atomic<int> released[64];

void reap_released()
{
    for (std::atomic<int> &slot : released) {
        int pid = slot.load(std::memory_order_acquire);
        if (pid <= 0 || !slot.compare_exchange_strong(pid, -pid, std::memory_order_acq_rel))
            continue; // free, or another sweeper has it
        int st;
        pid_t r = waitpid((pid_t)pid, &st, WNOHANG);
        // Still running (or interrupted): back in the table.  Reaped, or no longer our
        // child (someone else waited for it): the slot is free again.
        bool keep = r == 0 || (r < 0 && errno == EINTR);
        slot.store(keep ? pid : 0, std::memory_order_release);
    }
}
} // namespace

int plat_spawn(char *const argv[], const plat_spawn_fds *fds, int *pid)
{
    reap_released();
    posix_spawn_file_actions_t fa;
    int rc = posix_spawn_file_actions_init(&fa);
    if (rc != 0)
        return rc;
    if (fds != nullptr) {
        const int want[3] = {fds->in, fds->out, fds->err};
        for (int target = 0; target < 3 && rc == 0; target++)
            if (want[target] >= 0)
                rc = posix_spawn_file_actions_adddup2(&fa, want[target], target);
    }
    pid_t child = -1;
    if (rc == 0)
        rc = posix_spawnp(&child, argv[0], &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0)
        *pid = (int)child;
    return rc;
}

int plat_wait(int pid, int *exit_code)
{
    int st = 0;
    pid_t r;
    do {
        r = waitpid((pid_t)pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return errno;
    if (WIFEXITED(st))
        *exit_code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        *exit_code = 128 + WTERMSIG(st);
    else
        *exit_code = -1;
    return 0;
}

void plat_release(int pid)
{
    if (pid <= 0)
        return;
    reap_released();
    // A full table only costs a zombie until this process ends.
    for (std::atomic<int> &slot : released) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, pid, std::memory_order_acq_rel))
            return;
    }
}

int plat_kill(int pid)
{
    if (pid <= 0)
        return ESRCH; // 0 and negatives would name process groups
    return kill((pid_t)pid, SIGKILL) == 0 ? 0 : errno;
}

int plat_proc_parent(int pid, int *ppid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char text[1024];
    ssize_t n = read(fd, text, sizeof(text) - 1);
    int err = errno;
    close(fd);
    if (n <= 0)
        return n < 0 ? err : EIO;
    text[n] = '\0';
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const char *close_paren = strrchr(text, ')');
    if (close_paren == nullptr)
        return EIO;
    char state;
    int parent;
    if (sscanf(close_paren + 1, " %c %d", &state, &parent) != 2)
        return EIO;
    *ppid = parent;
    return 0;
}

// The path /proc/<pid>/exe names, without the mark of an image replaced while it
// runs: 0, or the error number.
static int exe_target(int pid, char *target, size_t size)
{
    char link[64];
    snprintf(link, sizeof(link), "/proc/%d/exe", pid);
    ssize_t n = readlink(link, target, size - 1);
    if (n < 0)
        return errno;
    target[n] = '\0';
    static const char deleted[] = " (deleted)";
    size_t dl = sizeof(deleted) - 1;
    if ((size_t)n > dl && strcmp(target + n - dl, deleted) == 0)
        target[n - dl] = '\0';
    return 0;
}

int plat_proc_image_name(int pid, char *buf, size_t size)
{
    char target[4096];
    if (int rc = exe_target(pid, target, sizeof(target)))
        return rc;
    const char *base = strrchr(target, '/');
    base = base ? base + 1 : target;
    size_t len = strlen(base);
    if (len + 1 > size)
        return ERANGE;
    memcpy(buf, base, len + 1);
    return 0;
}

int plat_proc_image_path(int pid, char *buf, size_t size)
{
    if (size == 0)
        return ERANGE;
    char target[PATH_MAX + 16];
    if (int rc = exe_target(pid, target, sizeof(target)))
        return rc;
    size_t len = strlen(target);
    if (len > size - 1)
        len = size - 1;
    memcpy(buf, target, len);
    buf[len] = '\0';
    return 0;
}

static int compare_ints(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return (x > y) - (x < y);
}

int plat_proc_list(int *pids, int max)
{
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return -1;
    int n = 0;
    struct dirent *e;
    while (n < max && (e = readdir(d)) != nullptr) {
        const char *s = e->d_name;
        if (*s < '1' || *s > '9')
            continue;
        char *end;
        long v = strtol(s, &end, 10);
        if (*end == '\0' && v > 0 && v <= 0x7fffffffL)
            pids[n++] = (int)v;
    }
    closedir(d);
    qsort(pids, (size_t)n, sizeof(int), compare_ints);
    return n;
}

int plat_exe_path(char *buf, size_t size)
{
    if (size == 0)
        return ERANGE;
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    if (n < 0)
        return errno;
    if ((size_t)n >= size - 1) {
        // Possibly cut: readlink does not say.
        buf[0] = '\0';
        return ERANGE;
    }
    buf[n] = '\0';
    return 0;
}
