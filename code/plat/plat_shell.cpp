// The shell's services on Linux: dialogs that cancel (or ask a test's answerer),
// xdg-open for every file type it can reach, detached viewers through posix_spawn,
// and read-only file views through mmap that never fault on a file that shrank.
#include "plat_shell.h"
#include "plat_proc.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

extern char **environ;

namespace {

struct {
    const plat_dialog_answerer *answerer;  // the test's stand-in for the user, or null
} shell_state;

// The first executable regular file named name in an absolute directory of PATH.
// Relative entries are skipped: what they name moves with the current directory.
int find_in_path(const char *name, char *buf, size_t size)
{
    const char *path = getenv("PATH");
    if (path == nullptr)
        return ENOENT;
    size_t nl = strlen(name);
    const char *p = path;
    while (*p != '\0') {
        const char *end = strchr(p, ':');
        size_t dl = end != nullptr ? (size_t)(end - p) : strlen(p);
        if (dl > 0 && p[0] == '/') {
            char cand[PATH_MAX];
            if (dl + 1 + nl < sizeof(cand)) {
                memcpy(cand, p, dl);
                cand[dl] = '/';
                memcpy(cand + dl + 1, name, nl + 1);
                struct stat st;
                if (stat(cand, &st) == 0 && S_ISREG(st.st_mode) && access(cand, X_OK) == 0) {
                    if (dl + 1 + nl + 1 > size)
                        return ERANGE;
                    memcpy(buf, cand, dl + 1 + nl + 1);
                    return 0;
                }
            }
        }
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return ENOENT;
}

} // namespace

void plat_dialog_set_answerer(const plat_dialog_answerer *a) { shell_state.answerer = a; }

int plat_show_file_dialog(plat_file_dialog *d)
{
    const plat_dialog_answerer *a = shell_state.answerer;
    if (a == nullptr || a->file == nullptr)
        return 0;
    return a->file(d) != 0 ? 1 : 0;
}

int plat_show_folder_dialog(plat_folder_dialog *d)
{
    const plat_dialog_answerer *a = shell_state.answerer;
    if (a == nullptr || a->folder == nullptr)
        return 0;
    return a->folder(d) != 0 ? 1 : 0;
}

int plat_assoc_program(const char *file, const char *dir, char *buf, size_t size)
{
    (void)file;
    (void)dir;
    return find_in_path("xdg-open", buf, size);
}

int plat_assoc_command(const char *ext, char *buf, size_t size)
{
    if (ext[0] == '\0')
        return ENOENT;
    char prog[PATH_MAX];
    int rc = find_in_path("xdg-open", prog, sizeof(prog));
    if (rc != 0)
        return rc;
    int n = snprintf(buf, size, "\"%s\" \"%%1\"", prog);
    if (n < 0 || (size_t)n >= size) {
        if (size > 0)
            buf[0] = '\0';
        return ERANGE;
    }
    return 0;
}

int plat_start_detached(char *const argv[], const char *dir)
{
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    int rc = posix_spawn_file_actions_init(&fa);
    if (rc != 0)
        return rc;
    rc = posix_spawnattr_init(&attr);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return rc;
    }
    // Its own session, so that our terminal's hangup does not end it; only the
    // standard streams go across.
    rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (rc == 0 && dir != nullptr)
        rc = posix_spawn_file_actions_addchdir_np(&fa, dir);
    pid_t child = -1;
    if (rc == 0)
        rc = posix_spawnp(&child, argv[0], &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0)
        plat_release((int)child);
    return rc;
}

int plat_console_show(int show)
{
    (void)show;
    return 0;
}

int plat_view_open(const char *path, plat_file_view *v)
{
    v->data = nullptr;
    v->size = 0;
    v->fd = -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return EINVAL; // nothing to map
    }
    if ((unsigned long long)st.st_size > (unsigned long long)SIZE_MAX) {
        close(fd);
        return EFBIG;
    }
    size_t size = (size_t)st.st_size;
    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        int err = errno;
        close(fd);
        return err;
    }
    v->data = static_cast<const unsigned char *>(p);
    v->size = size;
    v->fd = fd;
    return 0;
}

size_t plat_view_copy(const plat_file_view *v, size_t offset, void *dst, size_t n)
{
    if (offset >= v->size)
        return 0;
    if (n > v->size - offset)
        n = v->size - offset;
    // Touching a page past the end of a file that was cut meanwhile raises SIGBUS.
    // The kernel copies on our behalf instead and stops at the first such page; the
    // remote side is cut into pages so that a partial copy ends at a page boundary.
    long page = sysconf(_SC_PAGESIZE);
    size_t pg = page > 0 ? (size_t)page : 4096;
    unsigned char *out = static_cast<unsigned char *>(dst);
    size_t done = 0;
    while (done < n) {
        struct iovec local, remote[64];
        int count = 0;
        size_t batch = 0;
        while (count < 64 && done + batch < n) {
            size_t at = offset + done + batch;
            size_t piece = pg - at % pg;
            if (piece > n - done - batch)
                piece = n - done - batch;
            remote[count].iov_base = const_cast<unsigned char *>(v->data) + at;
            remote[count].iov_len = piece;
            batch += piece;
            count++;
        }
        local.iov_base = out + done;
        local.iov_len = batch;
        ssize_t got = process_vm_readv(getpid(), &local, 1, remote, (unsigned long)count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
            // The safe copy is not allowed here: read the file itself, which ends
            // where the file now ends, just as well.
            ssize_t r = pread(v->fd, out + done, batch, (off_t)(offset + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            done += (size_t)r;
            if ((size_t)r < batch)
                break;
            continue;
        }
        if (got <= 0)
            break;
        done += (size_t)got;
        if ((size_t)got < batch)
            break;
    }
    return done;
}

void plat_view_close(plat_file_view *v)
{
    if (v->data != nullptr)
        munmap(const_cast<unsigned char *>(v->data), v->size);
    if (v->fd >= 0)
        close(v->fd);
    v->data = nullptr;
    v->size = 0;
    v->fd = -1;
}
