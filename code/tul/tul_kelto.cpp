// The installation layout and the environment file.
//
// Where things live:
//
//     root ($KELTO_DIR / $CORVANE_DIR, "/corvane")
//     |-- sys/                    system directory (created when missing)
//     |   `-- design_centers/     design-centre directory ($KELTO_DC_DIR)
//     |       `-- <dc>/           one design centre
//     |-- hosts/<computer name>/  host directory
//     |-- share/                  share directory ($CORVANE_SHAREDIR)
//     |-- tmp/                    temporary directory ($CORVANE_TMP)
//     `-- <release>/              installation directory ($KELTO_EDIR / $CORVANE_EDIR)
//         |-- all/                the installation's shared directory
//         |-- get/                marks the installation for the start-up walk
//         `-- env_file            the installation's environment file
//     <home>/.corvane/            user directory ($KELTO_HOME / $HOME), holds recent_dc
//
// Every directory but the design-centre one is computed on first use and kept:
// the start-up operations must run before anyone asks, since they change the
// environment the directories come from.
#define TUL_SRC "code/tul/tul_kelto"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_fs.h"
#include "tul_kelto.h"
#include "tul_kelto_int.h"
#include "tul_str_list.h"
#include "tul_unix.h"
#include "plat_fsync.h"
#include "plat_io.h"
#include "plat_proc.h"
#include "plat_sys.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>


namespace {

constexpr int dir_size = 513;   // 512 characters and the NUL
constexpr int name_size = 65;   // design-centre and checklist names

// A directory computed once; whole is false when its text had to be cut, so
// that nothing is created or written under it.
struct cached_dir {
    bool done;
    bool whole;
    char path[dir_size];
};

// The installation layout's state: each directory computed once.
struct {
    cached_dir root;
    cached_dir epath;
    cached_dir kelto_dir;       // get_kelto_dir: installation + "/all"
    cached_dir system_dir;      // get_system_dir
    cached_dir host_dir;        // get_host_dir
    cached_dir user_dir;        // get_user_dir
    cached_dir tmp_dir;
    cached_dir share_dir;
    cached_dir recent_dc_file;
    char root_rel[dir_size];   // shared result of tul__kelto_get_root(rel)
    char *tmp_override;
    char current_dc[name_size];
    char current_chklist[name_size];
    char host_name[100];
} kelto_state;


bool path_exists(const char *path) { return tul__unix_access(path, 0) == 0; }

bool path_is_dir(const char *path)
{
    int result = -1;
    tul__unix_path_is_dir(path, &result);
    return result == 2;
}

// Copies raw into a 513-byte field, reporting and cutting a longer text.
// Returns true when it fit.
bool copy_path(char (&field)[dir_size], const char *raw)
{
    bool whole = TUL_CHECK_TEXT((size_t)TUL_LEN(raw) <= sizeof(field) - 1,
                                "((raw)?(int)strlen(raw):0) <= (sizeof(field)-1)");
    tul__str_ncpy(field, raw != nullptr ? raw : "", (int)sizeof(field) - 1);
    return whole;
}

// Normalises raw into the field; a text that cannot be normalised (512
// characters or more; the path module reports it) is kept raw, cut to fit.
// Returns the normalisation status; *whole tells whether the text fit.
int normalise(char (&field)[dir_size], const char *raw, bool *whole)
{
    int status = tul__unix_adjust_path(raw, field, 0);
    if (status != 0)
        *whole = copy_path(field, raw);
    else
        *whole = true;
    return status;
}

// Joins up to three parts and normalises the result into the field.
bool compose(char (&field)[dir_size], const char *a, const char *b, const char *c = "")
{
    // Joined on the stack when it fits: the directories are found once and
    // kept, and one that failed for memory would stay empty for good.
    char joined[4 * dir_size];
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    if (la + lb + lc < sizeof(joined)) {
        memcpy(joined, a, la);
        memcpy(joined + la, b, lb);
        memcpy(joined + la + lb, c, lc + 1);
        bool whole = true;
        (void)normalise(field, joined, &whole);
        return whole;
    }
    held_text t;
    if (!t.append(a) || !t.append(b) || !t.append(c)) {
        field[0] = '\0';
        return false;
    }
    bool whole = true;
    (void)normalise(field, t.c_str(), &whole);
    return whole;
}

bool is_absolute(const char *p)
{
    if (p[0] == '/')
        return true;
    bool letter = (p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z');
    return letter && p[1] == ':';
}

const char *root_dir()
{
    cached_dir &d = kelto_state.root;
    if (!d.done) {
        d.done = true;
        const char *v = tul__unix_getenv("KELTO_DIR");
        if (v == nullptr)
            v = tul__unix_getenv("CORVANE_DIR");
        if (v == nullptr)
            v = "/corvane";
        (void)normalise(d.path, v, &d.whole);
    }
    return d.path;
}

const char *epath_dir()
{
    cached_dir &d = kelto_state.epath;
    if (d.done)
        return d.path;
    d.done = true;
    const char *v = tul__unix_getenv("KELTO_EDIR");
    if (v == nullptr)
        v = tul__unix_getenv("CORVANE_EDIR");
    if (v == nullptr) {
        tul__log_write("ERROR", "@$@#tul_kelto@$@#GENERAL@$@#1570@$@#$CORVANE_EDIR is not defined");
        v = "";
    }
    char norm[dir_size];
    bool whole = true;
    int status = normalise(norm, v, &whole);
    if (status != 0)
        TUL_REPORT(status==0);
    if (is_absolute(norm))
        d.whole = copy_path(d.path, norm) && whole;
    else
        d.whole = compose(d.path, root_dir(), "/", norm) && whole;
    return d.path;
}

const char *kelto_dir()
{
    cached_dir &d = kelto_state.kelto_dir;
    if (!d.done) {
        d.done = true;
        d.whole = compose(d.path, epath_dir(), "/all");
    }
    return d.path;
}

const char *system_dir()
{
    cached_dir &d = kelto_state.system_dir;
    if (d.done)
        return d.path;
    d.done = true;
    d.whole = compose(d.path, root_dir(), "/sys") && kelto_state.root.whole;
    // A cut path names some other directory: never create that one.
    if (d.whole && !path_exists(d.path)) {
        int status = tul__fs_create_dir(d.path, 0755, 0, nullptr);
        if (status != 0)
            TUL_TRACE();
    }
    return d.path;
}

const char *host_name()
{
    // Asked anew each time: the computer may be renamed while we run.
    if (plat_host_name(kelto_state.host_name, sizeof(kelto_state.host_name)) != 0)
        kelto_state.host_name[0] = '\0';
    return kelto_state.host_name;
}

const char *host_dir()
{
    cached_dir &d = kelto_state.host_dir;
    if (!d.done) {
        d.done = true;
        d.whole = compose(d.path, root_dir(), "/hosts/", host_name());
    }
    return d.path;
}

// The first home entry whose ".corvane" exists; else the first entry's, created.
const char *user_dir()
{
    cached_dir &d = kelto_state.user_dir;
    if (d.done)
        return d.path;
    d.done = true;
    d.path[0] = '\0';
    d.whole = false;
    const char *home = tul__unix_getenv("KELTO_HOME");
    if (home == nullptr)
        home = tul__unix_getenv("HOME");
    if (home == nullptr) {
        tul__log_disable_stdout();
        TUL_REPORT(home != TUL_NULL);
        tul__log_enable_stdout();
    }
    char **list = nullptr;
    int num = 0;
    int status = 0;
    if (home != nullptr) {
        status = tul__str_list_text(home, ";", &list, &num);
        if (status != 0)
            TUL_TRACE();
    }
    // Short of memory the list or a candidate is not whole: that answer is not kept.
    bool short_of_memory = status != 0;
    char first[dir_size] = "";
    bool first_whole = false;
    bool found = false;
    for (int i = 0; i < num && !found; i++) {
        held_text t;
        size_t n = strlen(list[i]);
        if (n > 0 && list[i][n - 1] == '/')
            n--;
        char cand[dir_size];
        bool whole = false;
        if (!t.append(list[i], n) || !t.append("/.corvane")) {
            short_of_memory = true;
            break;
        }
        (void)normalise(cand, t.c_str(), &whole);
        if (i == 0) {
            memcpy(first, cand, sizeof(first));
            first_whole = whole;
        }
        if (whole && path_exists(cand)) {
            memcpy(d.path, cand, sizeof(d.path));
            d.whole = true;
            found = true;
        }
    }
    if (list != nullptr)
        tul__str_list_text_free(list, num);
    if (found)
        return d.path;
    if (short_of_memory) {
        d.done = false;
        return d.path;
    }
    if (num == 0) {
        TUL_REPORT_TEXT("status==0");  // no home directory was listed
        return d.path;
    }
    memcpy(d.path, first, sizeof(d.path));
    d.whole = first_whole;
    if (d.whole) {
        status = tul__fs_create_dir(d.path, 0755, 0, nullptr);
        if (status != 0)
            TUL_TRACE();
    }
    return d.path;
}

const char *tmp_dir()
{
    cached_dir &d = kelto_state.tmp_dir;
    if (d.done)
        return d.path;
    d.done = true;
    const char *v = tul__unix_getenv("CORVANE_TMP");
    if (v != nullptr) {
        (void)normalise(d.path, v, &d.whole);
        return d.path;
    }
    char cand[dir_size];
    bool whole = compose(cand, root_dir(), "/tmp");
    if (whole && path_exists(cand)) {
        memcpy(d.path, cand, sizeof(d.path));
        d.whole = true;
        return d.path;
    }
    char sys_tmp[512];
    int status = tul__unix_get_temppath(sys_tmp);
    if (status != 0) {
        TUL_REPORT(status == 0);
        tul__str_ncpy(sys_tmp, "/tmp", (int)sizeof(sys_tmp) - 1);
    }
    (void)normalise(d.path, sys_tmp, &d.whole);
    return d.path;
}

const char *share_dir()
{
    cached_dir &d = kelto_state.share_dir;
    if (!d.done) {
        d.done = true;
        const char *v = tul__unix_getenv("CORVANE_SHAREDIR");
        if (v != nullptr)
            (void)normalise(d.path, v, &d.whole);
        else
            d.whole = compose(d.path, root_dir(), "/share");
    }
    return d.path;
}

const char *recent_dc_file(bool *whole)
{
    cached_dir &d = kelto_state.recent_dc_file;
    if (!d.done) {
        d.done = true;
        const char *u = user_dir();
        d.whole = compose(d.path, u, "/", "recent_dc") && kelto_state.user_dir.whole;
        // Either one short of memory is looked up again next time.
        if (!kelto_state.user_dir.done || (u[0] != '\0' && d.path[0] == '\0'))
            d.done = false;
    }
    *whole = d.whole;
    return d.path;
}

// The design-centre directory, computed on every call (it is cheap and the
// variable may change while the process runs).
void dc_dir(char (&out)[dir_size])
{
    bool whole = true;
    const char *v = tul__unix_getenv("KELTO_DC_DIR");
    if (v != nullptr)
        (void)normalise(out, v, &whole);
    else
        (void)compose(out, root_dir(), "/sys", "/design_centers");
}

// The layered lookup behind tul__kelto_get_dir, tul__kelto_get_containing_dir and
// tul__kelto_dfm2_dir.  path (path_size bytes) receives the last candidate tried,
// dir (path_size bytes too) the directory where the name was found, or the
// installation's shared directory when it was found nowhere.
int lookup(int mode, const char *name, char *path, int path_size, char *dir, tul_byte *found_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(path) && path_size > 0);
    TUL_GUARD(TUL_KELTO_FAIL, mode & (TUL_LEVEL_KELTO | TUL_LEVEL_SYS | TUL_LEVEL_HOST | TUL_LEVEL_DC | TUL_LEVEL_USER));
    if (found_p != nullptr)
        *found_p = 0;
    // When no level is searched (only the design-centre bit, no current design
    // centre) the "last candidate" is empty rather than whatever the buffer held.
    path[0] = '\0';

    char dc_path[dir_size];
    const char *levels[5];
    int n = 0;
    if (mode & TUL_LEVEL_USER)
        levels[n++] = user_dir();
    if ((mode & TUL_LEVEL_DC) && kelto_state.current_dc[0] != '\0') {
        char base[513];
        dc_dir(base);
        (void)compose(dc_path, base, "/", kelto_state.current_dc);
        levels[n++] = dc_path;
    }
    if (mode & TUL_LEVEL_HOST)
        levels[n++] = host_dir();
    if (mode & TUL_LEVEL_SYS)
        levels[n++] = system_dir();
    if (mode & TUL_LEVEL_KELTO)
        levels[n++] = kelto_dir();

    bool has_name = name != nullptr && name[0] != '\0';
    for (int i = 0; i < n; i++) {
        held_text t;
        if (!t.append(levels[i]) || (has_name && (!t.append("/") || !t.append(name))))
            return TUL_KELTO_ALLOC_FAIL;
        const char *tmp_path = t.c_str();
        // A candidate cut to the caller's buffer would name another file: it
        // is reported and counts as absent here.
        bool fits = TUL_CHECK(TUL_LEN(tmp_path) <= (path_size - 1));
        tul__str_ncpy(path, tmp_path, path_size - 1);
        if (fits && path_exists(tmp_path)) {
            if (found_p != nullptr)
                *found_p = 1;
            tul__str_ncpy(dir, levels[i], dir_size - 1);
            return 0;
        }
    }
    tul__str_ncpy(dir, kelto_dir(), dir_size - 1);
    return 0;
}

// Reads one whole line, line feed included, however long it is; a NUL byte ends
// what is kept of it, and the line still ends at its line feed.  False at the end.
bool read_line(FILE *fp, held_text &line, bool *failed)
{
    line.clear();
    char chunk[512];
    size_t n = 0;
    bool any = false, ended = false;  // ended: a NUL ended the value, the rest is ignored
    int c;
    while ((c = getc(fp)) != EOF) {
        any = true;
        if (c == '\0')
            ended = true;
        else if (!ended)
            chunk[n++] = (char)c;
        if (n == sizeof(chunk) || c == '\n') {
            if (!line.append(chunk, n)) {
                *failed = true;
                return false;
            }
            n = 0;
        }
        if (c == '\n')
            return true;
    }
    if (any && !line.append(chunk, n)) {
        *failed = true;
        return false;
    }
    return any;
}

// The longest value an environment variable may take (the Windows limit).  A
// few lines such as A=%A%%A% double a value each time: without a bound a file
// of a few hundred bytes exhausts the memory.
constexpr size_t env_value_max = 32767;

// Expands %NAME% references of value into out; false for a "%" without its
// partner or for a result longer than env_value_max.
bool expand(const char *value, held_text &out, bool *failed)
{
    out.clear();
    if (!out.reserve(0)) {
        *failed = true;
        return false;
    }
    const char *p = value;
    while (*p != '\0') {
        const char *pct = strchr(p, '%');
        if (pct == nullptr) {
            if (!out.append(p))
                *failed = true;
            break;
        }
        const char *close = strchr(pct + 1, '%');
        if (close == nullptr)
            return false;
        held_text var;
        if (!out.append(p, (size_t)(pct - p)) || !var.append(pct + 1, (size_t)(close - pct - 1))) {
            *failed = true;
            return false;
        }
        if (var.len > 0) {
            const char *v = tul__unix_getenv(var.c_str());
            if (v != nullptr && strlen(v) > env_value_max - out.len)
                return false;
            if (v != nullptr && !out.append(v)) {
                *failed = true;
                return false;
            }
        }
        p = close + 1;
    }
    return !*failed && out.len <= env_value_max;
}

bool starts_rem(const char *name)
{
    static const char rem[] = "rem ";
    for (int i = 0; i < 4; i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != rem[i])
            return false;
    }
    return true;
}

// Applies the assignments of an open environment file, line by line.
int apply_env_stream(FILE *fp)
{
    held_text line, value;
    bool failed = false;
    int line_no = 0;
    while (read_line(fp, line, &failed)) {
        line_no++;
        char *text = tul__str_rmnl(line.p);
        char *eq = strchr(text, '=');
        if (text[0] == '\0' || eq == nullptr)
            continue;
        *eq = '\0';
        char *name = text;
        char *raw = eq + 1;
        tul__str_trim(name);
        tul__str_trim(raw);
        if (raw[0] == '\0') {
            tul__unix_unputenv(name);
            continue;
        }
        if (name[0] == '#' || starts_rem(name))
            continue;
        if (!expand(raw, value, &failed)) {
            if (failed)
                break;
            printf("Error detected in env file, see line: %d.\n", line_no);
            fflush(stdout);
            continue;
        }
        int status = tul__unix_putenv(name, value.c_str());
        if (status != 0) {
            TUL_TRACE();
            return status;
        }
        if (strncmp(name, "KELTO_", 6) == 0 && strlen(name) >= 7) {
            held_text twin;
            if (!twin.append("CORVANE_") || !twin.append(name + 6)) {
                failed = true;
                break;
            }
            status = tul__unix_putenv(twin.c_str(), value.c_str());
            if (status != 0) {
                TUL_TRACE();
                return status;
            }
        }
    }
    if (failed) {
        TUL_REPORT(failed == false);
        return TUL_KELTO_ALLOC_FAIL;
    }
    return 0;
}

bool env_file_debug()
{
    const char *v = tul__unix_getenv("KELTO_DEBUG_VALUES");
    return v != nullptr && (strstr(v, "env_file") != nullptr || strstr(v, "all") != nullptr);
}

// Opens and applies one environment file; an unreadable file applies nothing.
int apply_env_file(const char *path)
{
    if (tul__unix_check_read_access(path) != 0) {
        if (env_file_debug())
            tul__log_write_severity(2, "Error reading environment variables file: %s\n", path);
        return 0;
    }
    FILE *fp = tul__fs_fopen(path, "rb", TUL_SRC, __LINE__);
    if (fp == nullptr) {
        if (env_file_debug())
            tul__log_write_severity(2, "Unable to open environment variables file for reading: %s\n", path);
        return 0;
    }
    int status = apply_env_stream(fp);
    tul__fs_fclose(fp, TUL_SRC, __LINE__);
    if (status != 0)
        TUL_TRACE();
    return status;
}

// A tracked copy of a text, or null for null.
char *dup_text(const char *s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s);
    char *c = (char *)TUL_MALLOC(n + 1);
    if (c != nullptr)
        memcpy(c, s, n + 1);
    return c;
}

// Rewrites the recent design-centre file with name: a temporary file beside it,
// flushed to disk and renamed over it, so a failure keeps the old content.
int write_recent_dc(const char *name)
{
    bool whole = false;
    const char *target = recent_dc_file(&whole);
    // Without a user directory there is no place for the file: skipped like
    // any file that cannot be opened.  A cut path is refused.
    if (kelto_state.user_dir.path[0] == '\0')
        return kelto_state.user_dir.done ? 0 : TUL_KELTO_ALLOC_FAIL;
    if (!whole)
        return target[0] == '\0' ? TUL_KELTO_ALLOC_FAIL : TUL_KELTO_FAIL;
    held_text tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        char suffix[48];
        snprintf(suffix, sizeof(suffix), ".%d.%d.tmp", tul__unix_getpid(), attempt);
        tmp.clear();
        if (!tmp.append(target) || !tmp.append(suffix))
            return TUL_KELTO_ALLOC_FAIL;
        fd = tul__unix_open_mode(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    // A place where the file cannot be made is skipped, as it always was.
    if (fd < 0)
        return 0;
    unsigned int len = (unsigned int)strlen(name);
    int actual = len > 0 ? (int)plat_write_all(fd, name, len) : 0;
    if (!TUL_CHECK(actual == (int)len)) {
        TUL_SYSFAIL("write");
        tul__unix_close(fd);
        tul__unix_unlink(tmp.c_str());
        return TUL_KELTO_FAIL;
    }
    int status = plat_fsync(fd);
    if (!TUL_CHECK(status == 0)) {
        TUL_SYSFAIL("fsync");
        tul__unix_close(fd);
        tul__unix_unlink(tmp.c_str());
        return TUL_KELTO_FAIL;
    }
    status = tul__unix_close(fd);
    if (!TUL_CHECK(status == 0)) {
        TUL_SYSFAIL("close");
        tul__unix_unlink(tmp.c_str());
        return TUL_KELTO_FAIL;
    }
    status = tul__unix_rename(tmp.c_str(), target);
    if (!TUL_CHECK(status == 0)) {
        TUL_SYSFAIL("rename");
        tul__unix_unlink(tmp.c_str());
        return TUL_KELTO_FAIL;
    }
    return 0;
}

// Copies a module path into a caller's 513-byte buffer.
void out_path(char *out, const char *src)
{
    tul__str_ncpy(out, src, dir_size - 1);
}

} // namespace

extern "C" {

int tul_kelto_find_install(const char *exe_path, char *edir, char *root)
{
    edir[0] = '\0';
    root[0] = '\0';
    char d[TUL_KELTO_EXE_SIZE];
    if (exe_path[0] == '.') {
        // A relative start is taken from the current directory: "./x" becomes
        // cwd + "/x", "../x" cwd + "/../x".
        const char *cwd = tul__unix_getcwd();
        const char *rest = (exe_path[1] == '/' || exe_path[1] == '\\') ? exe_path + 2 : exe_path;
        int n = snprintf(d, sizeof(d), "%s/%s", cwd != nullptr ? cwd : "", rest);
        if (n < 0 || n >= (int)sizeof(d))
            return 0; // a cut path would name some other place
    } else {
        tul__str_ncpy(d, exe_path, (int)sizeof(d) - 1);
    }
    bool have_edir = false;
    for (;;) {
        char *sep = nullptr;
        for (char *c = d; *c != '\0'; c++)
            if (*c == '/' || *c == '\\')
                sep = c;
        // The file-system root ends the walk unprobed: "/sys" there is the
        // kernel's, never an installation's.
        if (sep == nullptr || sep == d)
            break;
        *sep = '\0';
        char probe[TUL_KELTO_EXE_SIZE + 8];
        if (!have_edir) {
            snprintf(probe, sizeof(probe), "%s/get", d);
            if (path_is_dir(probe)) {
                memcpy(edir, d, strlen(d) + 1);
                have_edir = true;
            }
        }
        snprintf(probe, sizeof(probe), "%s/sys", d);
        if (path_is_dir(probe)) {
            memcpy(root, d, strlen(d) + 1);
            return have_edir ? 1 : 0;
        }
    }
    return 0;
}

int tul_kelto_init_from_exe(const char *exe_path, int keep_user_file)
{
    char *user_file = nullptr;
    if (keep_user_file) {
        const char *v = tul__unix_getenv("KELTO_ENV_FILE");
        user_file = dup_text(v);
        if (v != nullptr && user_file == nullptr)
            return TUL_KELTO_ALLOC_FAIL;
    }
    tul__unix_unputenv("KELTO_ENV_FILE");

    const char *debug_file = tul__unix_getenv("KELTO_DEBUG_ENV_FILE");
    if (debug_file != nullptr) {
        if (user_file != nullptr)
            TUL_FREE(user_file);
        TUL_CALL(tul__unix_putenv("KELTO_ENV_FILE", debug_file));
        return 0;
    }

    char edir[TUL_KELTO_EXE_SIZE], root[TUL_KELTO_EXE_SIZE];
    int status = 0;
    if (tul_kelto_find_install(exe_path, edir, root)) {
        status = tul__unix_putenv("KELTO_EDIR", edir);
        if (status == 0)
            status = tul__unix_putenv("KELTO_DIR", root);
    }
    if (status == 0 && user_file != nullptr)
        status = apply_env_file(user_file);
    // Without an installation directory there is no installation file to read.
    if (status == 0 && edir[0] != '\0') {
        char env_file[TUL_KELTO_EXE_SIZE + 16];
        snprintf(env_file, sizeof(env_file), "%s/env_file", edir);
        status = tul__unix_putenv("KELTO_ENV_FILE", env_file);
        if (status == 0)
            status = tul__kelto_init_env_vars();
    }
    // The caller's KELTO_ENV_FILE is given back whatever happened.
    if (user_file != nullptr) {
        tul__unix_putenv("KELTO_ENV_FILE", user_file);
        TUL_FREE(user_file);
    } else {
        tul__unix_unputenv("KELTO_ENV_FILE");
    }
    if (status != 0) {
        TUL_TRACE();
        return status;
    }
    return 0;
}

TUL_API const char *tul__kelto_get_root(const char *rel)
{
    if (rel == nullptr)
        return root_dir();
    (void)compose(kelto_state.root_rel, root_dir(), rel);
    return kelto_state.root_rel;
}

TUL_API const char *tul__kelto_get_epath(void) { return epath_dir(); }

TUL_API int tul__kelto_set_epath(const char *edir)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(edir));
    TUL_CALL(tul__unix_putenv("CORVANE_EDIR", edir));
    return 0;
}

TUL_API const char *tul__kelto_get_sys(void) { return system_dir(); }

TUL_API const char *tul__kelto_get_share_dir(void) { return share_dir(); }

TUL_API const char *tul__kelto_get_tmp(void)
{
    if (kelto_state.tmp_override != nullptr)
        return kelto_state.tmp_override;
    return tmp_dir();
}

TUL_API int tul__kelto_set_tmp(const char *path)
{
    if (kelto_state.tmp_override != nullptr) {
        TUL_FREE(kelto_state.tmp_override);
        kelto_state.tmp_override = nullptr;
    }
    if (path == nullptr)
        return 0;
    char *tmp_override = dup_text(path);
    if (tmp_override == nullptr) {
        TUL_REPORT((tmp_override) != TUL_NULL);
        return TUL_KELTO_ALLOC_FAIL;
    }
    kelto_state.tmp_override = tmp_override;
    return 0;
}

TUL_API const char *tul__kelto_get_user_dir(void) { return user_dir(); }

TUL_API const char *tul__kelto_get_host_name(void) { return host_name(); }

TUL_API int tul__kelto_get_dir(int mode, const char *name, char *path, int path_size, tul_byte *found_p)
{
    char dir[513];
    return lookup(mode, name, path, path_size, dir, found_p);
}

TUL_API int tul__kelto_get_containing_dir(int mode, const char *name, char *path, int path_size,
                                          tul_byte *found_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(path) && path_size > 0);
    char *tmp_path = (char *)TUL_MALLOC(path_size);
    if (tmp_path == nullptr)
        return TUL_KELTO_ALLOC_FAIL;
    char dir[513];
    int status = lookup(mode, name, tmp_path, path_size, dir, found_p);
    TUL_FREE(tmp_path);
    if (status != 0)
        return status;
    (void)TUL_CHECK(TUL_LEN(dir) <= (path_size - 1));
    tul__str_ncpy(path, dir, path_size - 1);
    return 0;
}

TUL_API int tul__kelto_dfm2_dir(int mode, char *path)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(path));
    char dir[513];
    tul_byte found = 0;
    TUL_CALL(lookup(mode, "/adm", path, 512, dir, &found));
    if (!found) {
        tul__log_write("ERROR", "dfm2 folder %s is not defined", path);
        return TUL_KELTO_FAIL;
    }
    char adm[dir_size];
    (void)compose(adm, dir, "/adm");
    (void)TUL_CHECK(TUL_LEN(adm) <= (512 - 1));
    tul__str_ncpy(path, adm, 512 - 1);
    return 0;
}

TUL_API int tul__kelto_dfm2_supplier_dir(char *path, tul_byte *exists_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(path));
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(exists_p));
    path[0] = '\0';
    *exists_p = 0;
    const char *v = tul__unix_getenv("KELTO_ADM_DIR");
    if (v == nullptr || !path_exists(v))
        return 0;
    if (!path_is_dir(v)) {
        tul__log_write("ERROR", "Environment SUPPLIER_DIR doesn't point to a folder: %s ", v);
        return TUL_KELTO_FAIL;
    }
    (void)TUL_CHECK(TUL_LEN(v) <= (dir_size - 1));
    tul__str_ncpy(path, v, dir_size - 1);
    *exists_p = 1;
    return 0;
}

TUL_API const char *tul__kelto_get_dfm2_prefix(void) { return "__ff"; }

TUL_API int tul__kelto_get_current_dc(char *dc_name_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(dc_name_p));
    tul__str_ncpy(dc_name_p, kelto_state.current_dc, name_size - 1);
    return 0;
}

TUL_API int tul__kelto_set_current_dc(const char *dc_name_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(dc_name_p));
    // The report reads as it always has, from before the state record had its name.
    (void)TUL_CHECK_TEXT((size_t)TUL_LEN(dc_name_p) <= sizeof(kelto_state.current_dc) - 1,
                         "((dc_name_p)?(int)strlen(dc_name_p):0) <= (sizeof(kelto.current_dc)-1)");
    tul__str_ncpy(kelto_state.current_dc, dc_name_p ? dc_name_p : "", (int)sizeof(kelto_state.current_dc) - 1);
    if (kelto_state.current_dc[0] != '\0')
        TUL_CALL(tul__unix_putenv("DC", kelto_state.current_dc));
    else
        TUL_CALL(tul__unix_unputenv("DC"));
    TUL_CALL(write_recent_dc(kelto_state.current_dc));
    return 0;
}

TUL_API int tul__kelto_get_last_current_dc(char *dc_name_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(dc_name_p));
    dc_name_p[0] = '\0';
    bool whole = false;
    const char *file = recent_dc_file(&whole);
    if (!path_exists(file))
        return 0;
    FILE *fp = tul__fs_fopen(file, "r", TUL_SRC, __LINE__);
    if (fp == nullptr)
        return 0;
    char line[64];
    if (fgets(line, (int)sizeof(line), fp) != nullptr) {
        tul__str_rmnl(line);
        tul__str_ncpy(dc_name_p, line, name_size - 1);
    }
    tul__fs_fclose(fp, TUL_SRC, __LINE__);
    return 0;
}

TUL_API int tul__kelto_get_dc_dir(char *path)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(path));
    char dir[dir_size];
    dc_dir(dir);
    out_path(path, dir);
    return 0;
}

TUL_API int tul__kelto_get_dc_path(const char *dc_name_p, char *path)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(dc_name_p) && TUL_PTR_OK(path));
    char dir[dir_size], dc[dir_size];
    dc_dir(dir);
    (void)compose(dc, dir, "/", dc_name_p);
    out_path(path, dc);
    return 0;
}

TUL_API int tul__kelto_get_dc_list(char ***list_p, int *num_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(list_p) && TUL_PTR_OK(num_p));
    *list_p = nullptr;
    *num_p = 0;
    char dir[dir_size];
    dc_dir(dir);
    if (!path_is_dir(dir))
        return 0;
    TUL_CALL(tul__fs_dir(dir, "*", list_p, num_p, 2));
    return 0;
}

TUL_API int tul__kelto_get_current_chklist(char *chklist_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(chklist_p));
    tul__str_ncpy(chklist_p, kelto_state.current_chklist, name_size - 1);
    return 0;
}

TUL_API int tul__kelto_set_current_checklist(const char *chklist_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(chklist_p));
    // The report reads as it always has, from before the state record had its name.
    (void)TUL_CHECK_TEXT((size_t)TUL_LEN(chklist_p) <= sizeof(kelto_state.current_chklist) - 1,
                         "((chklist_p)?(int)strlen(chklist_p):0) <= (sizeof(kelto.current_chklist)-1)");
    tul__str_ncpy(kelto_state.current_chklist, chklist_p ? chklist_p : "", (int)sizeof(kelto_state.current_chklist) - 1);
    return 0;
}

TUL_API int tul__kelto_init_env_vars(void)
{
    const char *file = tul__unix_getenv("KELTO_ENV_FILE");
    if (file == nullptr)
        return 0;
    // The file may change KELTO_ENV_FILE itself: work from a copy.
    char *path = dup_text(file);
    if (path == nullptr)
        return TUL_KELTO_ALLOC_FAIL;
    int status = apply_env_file(path);
    TUL_FREE(path);
    if (status != 0) {
        TUL_TRACE();
        return status;
    }
    return 0;
}

TUL_API int tul__kelto_init_env_vars_smart(void)
{
    char exe[TUL_KELTO_EXE_SIZE];
    if (plat_exe_path(exe, sizeof(exe)) != 0)
        exe[0] = '\0';
    TUL_CALL(tul_kelto_init_from_exe(exe, 1));
    return 0;
}

TUL_API int tul__kelto_init_env_vars_no_env_file(void)
{
    char exe[TUL_KELTO_EXE_SIZE];
    if (plat_exe_path(exe, sizeof(exe)) != 0)
        exe[0] = '\0';
    TUL_CALL(tul_kelto_init_from_exe(exe, 0));
    return 0;
}

TUL_API int tul__kelto_init_env_vars_4nimb(void) { return tul__kelto_init_env_vars_no_env_file(); }

TUL_API int tul__kelto_get_env_var(const char *name, char **value_p)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(value_p));
    TUL_GUARD(TUL_KELTO_FAIL, TUL_NONEMPTY(name));
    *value_p = nullptr;
    const char *v = tul__unix_getenv(name);
    if (v == nullptr)
        return 0;
    char *copy = dup_text(v);
    if (copy == nullptr) {
        TUL_REPORT((copy) != TUL_NULL);
        return TUL_KELTO_ALLOC_FAIL;
    }
    if (tul__str_trim(copy) <= 0) {
        TUL_FREE(copy);
        return 0;
    }
    *value_p = copy;
    return 0;
}

}
