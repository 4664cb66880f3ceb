// Host, user and system identity, the temporary directory and full paths (POSIX).
#include "plat_sys.h"

#include <errno.h>
#include <netdb.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

// Copies src cut to size - 1 bytes and always terminates it: size 4 turns "Linux" into "Lin". Size
// 0 returns early, as size - 1 would wrap around and nothing could be written.
static void copy_cut(char *dst, size_t size, const char *src)
{
    if (size == 0)
        return;
    size_t n = strlen(src);
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int plat_host_name(char *buf, size_t size)
{
    char name[256 + 1];
    if (gethostname(name, sizeof(name) - 1) != 0)
        return errno;
    // gethostname need not terminate a name it had to cut, so the last byte, kept out of the call,
    // is set here.
    name[sizeof(name) - 1] = '\0';
    if (strlen(name) + 1 > size)
        return ENAMETOOLONG;
    strcpy(buf, name);
    return 0;
}

// Failures come back as -1, not as an errno value, and a name too long for buf is cut silently
// instead of being refused.
int plat_canon_name(const char *host, char *buf, size_t size)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr)
        return -1;
    int rc = -1;
    if (res->ai_canonname != nullptr) {
        copy_cut(buf, size, res->ai_canonname);
        rc = 0;
    }
    freeaddrinfo(res);
    return rc;
}

// Looks up the effective user. The strings in pw point into scratch, so the name must be copied
// out before returning.
int plat_user_name(char *buf, size_t size)
{
    struct passwd pw, *found = nullptr;
    char scratch[4096];
    int rc = getpwuid_r(geteuid(), &pw, scratch, sizeof(scratch), &found);
    if (rc != 0)
        return rc;
    // A user id without an entry is not an error for getpwuid_r: it returns 0 and leaves found
    // null.
    if (found == nullptr)
        return ENOENT;
    if (strlen(pw.pw_name) + 1 > size)
        return ENAMETOOLONG;
    strcpy(buf, pw.pw_name);
    return 0;
}

int plat_uname(plat_uname_info *u)
{
    memset(u, 0, sizeof(*u));
    struct utsname un;
    if (uname(&un) != 0)
        return errno;
    copy_cut(u->sysname, sizeof(u->sysname), un.sysname);
    copy_cut(u->release, sizeof(u->release), un.release);
    copy_cut(u->version, sizeof(u->version), un.version);
    copy_cut(u->machine, sizeof(u->machine), un.machine);
    return 0;
}

// One value of an os-release file: quotes removed, back slash escapes resolved.
static bool os_release_value(const char *text, const char *key, char *out, size_t size)
{
    size_t kl = strlen(key);
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : strlen(line);
        // Matching at the line start and requiring '=' right after the key keeps "NAME" from
        // matching "PRETTY_NAME=" or "NAME_X=".
        if (len > kl && strncmp(line, key, kl) == 0 && line[kl] == '=') {
            const char *v = line + kl + 1, *ve = line + len;
            char quote = 0;
            if (v < ve && (*v == '"' || *v == '\'')) {
                quote = *v++;
                if (ve > v && ve[-1] == quote)
                    ve--;
            }
            size_t o = 0;
            for (; v < ve && o + 1 < size; v++) {
                // Only double quotes give the back slash a meaning: it is dropped and the next
                // character is taken literally. In single-quoted or bare values it is copied as
                // is.
                if (quote == '"' && *v == '\\' && v + 1 < ve)
                    v++;
                out[o++] = *v;
            }
            out[o] = '\0';
            // The first line with the key decides, and an empty value counts as missing, so the
            // caller moves on to its next choice.
            return o > 0;
        }
        line += len + (end ? 1 : 0);
    }
    return false;
}

int plat_os_release_name(char *buf, size_t size)
{
    static const char *const files[] = {"/etc/os-release", "/usr/lib/os-release"};
    // The second file is tried when the first cannot be opened or yields neither PRETTY_NAME nor
    // NAME. Text beyond 8191 bytes is ignored.
    for (const char *file : files) {
        FILE *f = fopen(file, "re");
        if (f == nullptr)
            continue;
        char text[8192];
        size_t n = fread(text, 1, sizeof(text) - 1, f);
        fclose(f);
        text[n] = '\0';
        if (os_release_value(text, "PRETTY_NAME", buf, size))
            return 0;
        char name[256], version[256];
        if (os_release_value(text, "NAME", name, sizeof(name))) {
            if (os_release_value(text, "VERSION", version, sizeof(version)))
                snprintf(buf, size, "%s %s", name, version);
            else
                copy_cut(buf, size, name);
            return 0;
        }
    }
    return -1;
}

int plat_machine_bits(const char *m)
{
    static const char *const bits64[] = {"x86_64", "amd64", "aarch64", "arm64", "ppc64", "ppc64le",
                                         "s390x", "riscv64", "mips64", "sparc64", "loongarch64", "ia64"};
    static const char *const bits32[] = {"i386", "i486", "i586", "i686", "x86", "ppc", "s390",
                                         "mips", "riscv32", "sparc"};
    for (const char *b : bits64)
        if (strcmp(m, b) == 0)
            return 64;
    for (const char *b : bits32)
        if (strcmp(m, b) == 0)
            return 32;
    // Must come after the exact matches: "arm64" also starts with "arm" but has already been
    // answered with 64.
    if (strncmp(m, "arm", 3) == 0)
        return 32; // armv7l and the like
    return 0;
}

int plat_temp_dir(char *buf, size_t size)
{
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0')
        dir = "/tmp";
    size_t n = strlen(dir);
    // dir cannot be empty here, so n - 1 is a valid index. For "/tmp", n is 4 and buf needs 6
    // bytes: the text, the added separator and the NUL.
    bool add_sep = dir[n - 1] != '/';
    if (n + (add_sep ? 1 : 0) + 1 > size)
        return ENAMETOOLONG;
    memcpy(buf, dir, n);
    if (add_sep)
        buf[n++] = '/';
    buf[n] = '\0';
    return 0;
}

// Works on the text alone: links are not resolved and the path need not exist. Both slash kinds
// separate components, and repeated or trailing ones vanish. On ERANGE buf may hold an
// unterminated part of the result.
int plat_full_path(const char *path, char *buf, size_t size)
{
    // Work in a scratch copy: the whole text, then the components one by one.
    char cwd[4096];
    const char *base = "";
    if (path[0] != '/' && path[0] != '\\') {
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            return errno;
        base = cwd;
    }
    size_t o = 0;
    if (size < 2)
        return ERANGE;
    buf[o++] = '/';
    // Walking the current directory first lets ".." in a relative path climb out of it: "/home/u"
    // with "../x" gives "/home/x". For an absolute path base is empty and adds nothing.
    const char *parts[2] = {base, path};
    for (const char *s : parts) {
        const char *p = s;
        while (*p != '\0') {
            while (*p == '/' || *p == '\\')
                p++;
            if (*p == '\0')
                break;
            const char *e = p;
            while (*e != '\0' && *e != '/' && *e != '\\')
                e++;
            size_t len = (size_t)(e - p);
            if (len == 1 && p[0] == '.') {
                // stays where it is
            } else if (len == 2 && p[0] == '.' && p[1] == '.') {
                // up one: back to the previous separator, never above the root
                if (o > 1) {
                    // Between components buf holds either just the root "/" (o is 1) or a path
                    // without a trailing separator. From "/home/u", o drops from 7 to 6, where a
                    // separator precedes it, then to 5, leaving "/home".
                    o--;
                    while (o > 1 && buf[o - 1] != '/')
                        o--;
                    if (o > 1)
                        o--;
                }
            } else {
                if (o > 1) {
                    if (o + 1 >= size)
                        return ERANGE;
                    buf[o++] = '/';
                }
                // Using >= here and above keeps o below size, which reserves the byte for the
                // final NUL.
                if (o + len >= size)
                    return ERANGE;
                memcpy(buf + o, p, len);
                o += len;
            }
            p = e;
        }
    }
    buf[o] = '\0';
    return 0;
}
