// Tar and zip archives through the outside programs, and the site scripts for zip
// export and import.
//
// Every operation has a first program and a fallback:
//
//     pack tar     7z a -ttar ARCHIVE SOURCE          | tar -cf ARCHIVE --directory=DIR ELEM
//     unpack tar   7z x ARCHIVE -oTARGET              | tar -o --directory=TARGET -xf ARCHIVE
//     pack zip     (in DIR) 7z a -r -tzip ARCHIVE ELEM | (in DIR) zip -r ARCHIVE ELEM
//     unpack zip   unzip ARCHIVE -d TARGET             | tar (as for unpacking tar)
//
// A command line is built from the program's path and its arguments, each one quoted
// so that splitting the line gives it back as one word, and the words are executed
// without a shell: no character of a path can add an option or a command.  A path
// that begins with "-" or "@" (an option or a list file to these programs) is passed
// as "./" followed by the path.
//
// The programs themselves keep an unpacked archive inside its target: 7z, unzip and
// GNU tar drop the "../" and leading "/" of member names and do not write through
// member links that point elsewhere (the tests drive such archives).
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_cfg.h"
#include "tul_com_script_int.h"
#include "tul_err.h"
#include "tul_fs.h"
#include "tul_fs_prot_int.h"
#include "tul_fs_tools_int.h"
#include "tul_hold_int.h"
#include "tul_nls.h"
#include "tul_str_list.h"
#include "tul_unix.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int fs_fail = TUL_FS_FAIL;

// A command line: the program's path and then each argument, quoted.
struct command_line {
    held_text text;
    bool ok = true; // false once the heap refused

    // Appends one word so that the Windows splitting rules give it back unchanged:
    // inside quotes, back slashes are doubled only before a quote or the closing quote.
    void word(const char *w, bool guard_option = false)
    {
        if (!ok)
            return;
        ok = text.append(text.len == 0 ? "\"" : " \"");
        if (ok && guard_option && (w[0] == '-' || w[0] == '@'))
            ok = text.append("./");
        for (const char *p = w; ok; p++) {
            size_t slashes = 0;
            while (p[slashes] == '\\')
                slashes++;
            if (p[slashes] == '\0' || p[slashes] == '"') {
                for (size_t i = 0; ok && i < 2 * slashes; i++)
                    ok = text.append("\\");
                p += slashes;
                if (*p == '\0')
                    break;
                ok = ok && text.append("\\\"");
            } else {
                for (size_t i = 0; ok && i <= slashes; i++)
                    ok = text.append(p + i, 1);
                p += slashes;
            }
        }
        ok = ok && text.append("\"");
    }
    // An option directly followed by a path ("-o" and the target directory).
    void joined(const char *option, const char *path)
    {
        held_text t;
        if (ok && !(t.append(option) && t.append(path)))
            ok = false;
        if (ok)
            word(t.c_str());
    }
};

// Runs the command line and waits: 0 with the exit code, or a status (reported).
int run(command_line &cl, int *code)
{
    if (!cl.ok) {
        TUL_REPORT_TEXT("command != ((void *)0)");
        return fs_fail;
    }
    int st = tul__unix_execute1(cl.text.c_str(), -1, -1, nullptr, 1);
    if (st == TUL_UNIX_FAIL) {
        TUL_TRACE();
        return st;
    }
    *code = st;
    return 0;
}

// The source split for packing: its directory part (every element but the last, each
// followed by "/", a leading "/" or "//" kept) and its last element; tar mode 1 takes
// the whole path as the directory and "." as the element.  Trailing slashes name no
// element of their own.
struct split_path {
    char dir[514];
    char elem[514];
};

void split(const char *path, unsigned mode, split_path *sp)
{
    if (mode == 1) {
        snprintf(sp->dir, sizeof(sp->dir), "%s", path);
        snprintf(sp->elem, sizeof(sp->elem), ".");
        return;
    }
    size_t len = strlen(path);
    while (len > 1 && path[len - 1] == '/')
        len--;
    size_t cut = len;
    while (cut > 0 && path[cut - 1] != '/')
        cut--;
    snprintf(sp->dir, sizeof(sp->dir), "%.*s", (int)cut, path);
    snprintf(sp->elem, sizeof(sp->elem), "%.*s", (int)(len - cut), path + cut);
}

// An empty directory part is the current directory.
const char *dir_or_here(const char *dir) { return dir[0] != '\0' ? dir : "."; }

// The checks before an attempt: what it reads exists and can be read, where it writes
// can be written, and the program is there.  0 or a status (reported).
int check_attempt(const char *tool, const char *program, const char *input, const char *dest)
{
    if (access(input, R_OK) != 0) {
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2660@$@#Input %s path not exist - %s"), tool,
                       input);
        return fs_fail;
    }
    if (access(dir_or_here(dest), W_OK) != 0) {
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2666@$@#destination %s path not writable - %s"),
                       tool, dest);
        return fs_fail;
    }
    tul_byte ex = 0;
    if (program[0] != '\0')
        TUL_CALL(tul__unix_check_existance(program, &ex));
    if (!ex) {
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2673@$@#%s program does not exist"), tool);
        return fs_fail;
    }
    return 0;
}

// The checks of a packing attempt: the common ones, then the source and the mode.
int check_packing(const char *tool, const char *program, const char *src, const char *archive, unsigned mode,
                  split_path *archive_sp)
{
    split(archive, 0, archive_sp);
    TUL_CALL(check_attempt(tool, program, src, archive_sp->dir));
    if (access(src, R_OK) != 0) {
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2879@$@#source tar path not found - %s"), src);
        return TUL_FS_NOT_FOUND;
    }
    if (mode > 1) {
        TUL_REPORT_TEXT("tar_mode & 0");
        return fs_fail;
    }
    return 0;
}

int pack_tar_7z(const char *src, const char *archive, unsigned mode)
{
    split_path asp;
    TUL_CALL(check_packing("7z", fs_tools_state.z7_file_path, src, archive, mode, &asp));
    command_line cl;
    cl.word(fs_tools_state.z7_file_path);
    cl.word("a");
    cl.word("-ttar");
    cl.word(archive, true);
    cl.word(src, true);
    int code = 0;
    TUL_CALL(run(cl, &code));
    return code <= 1 ? 0 : code;
}

int pack_tar_tar(const char *src, const char *archive, unsigned mode)
{
    split_path asp, ssp;
    TUL_CALL(check_packing("tar", fs_tools_state.tar_file_path, src, archive, mode, &asp));
    split(src, mode, &ssp);
    command_line cl;
    cl.word(fs_tools_state.tar_file_path);
    cl.word("--warning=file-changed");
    cl.word("-cf");
    cl.word(archive, true);
    cl.joined("--directory=", dir_or_here(ssp.dir));
    cl.word(ssp.elem, true);
    cl.word("--force-local");
    int code = 0;
    TUL_CALL(run(cl, &code));
    return code <= 1 ? 0 : code;
}

// An unpacking program that failed still counts as done when the target holds a
// directory afterwards.
int judge_unpacked(int code, const char *target)
{
    if (code == 0)
        return 0;
    char **list = nullptr;
    int num = 0;
    TUL_CALL(tul__fs_dir(target, "*", &list, &num, 2));
    tul__str_list_text_free(list, num);
    return num > 0 ? 0 : fs_fail;
}

int unpack_tar_7z(const char *archive, const char *target)
{
    TUL_CALL(check_attempt("7z", fs_tools_state.z7_file_path, archive, target));
    command_line cl;
    cl.word(fs_tools_state.z7_file_path);
    cl.word("x");
    cl.word(archive, true);
    cl.joined("-o", target);
    int code = 0;
    TUL_CALL(run(cl, &code));
    return judge_unpacked(code, target);
}

int unpack_tar_tar(const char *archive, const char *target)
{
    TUL_CALL(check_attempt("tar", fs_tools_state.tar_file_path, archive, target));
    command_line cl;
    cl.word(fs_tools_state.tar_file_path);
    cl.word("-o");
    cl.joined("--directory=", target);
    cl.word("-xf");
    cl.word(archive, true);
    cl.word("--force-local");
    cl.word("--no-same-owner");
    int code = 0;
    TUL_CALL(run(cl, &code));
    return judge_unpacked(code, target);
}

// Packs with the current directory at the source's directory part, restored after.
// The archive is named from the old current directory when its path is relative.
int pack_zip(const char *tool, const char *program, const char *src, const char *archive, unsigned mode)
{
    split_path asp, ssp;
    TUL_CALL(check_packing(tool, program, src, archive, mode, &asp));
    split(src, mode, &ssp);
    held_text where;
    if (archive[0] != '/') {
        const char *cwd = tul__unix_getcwd();
        if (cwd == nullptr) {
            TUL_SYSFAIL("getcwd");
            return fs_fail;
        }
        if (!(where.append(cwd) && where.append("/"))) {
            TUL_REPORT_TEXT("command != ((void *)0)");
            return fs_fail;
        }
    }
    if (!where.append(archive)) {
        TUL_REPORT_TEXT("command != ((void *)0)");
        return fs_fail;
    }
    command_line cl;
    cl.word(program);
    if (program == fs_tools_state.z7_file_path) {
        cl.word("a");
        cl.word("-r");
        cl.word("-tzip");
    } else {
        cl.word("-r");
    }
    cl.word(where.c_str(), true);
    cl.word(ssp.elem, true);
    int here = -1;
    if (ssp.dir[0] != '\0') {
        here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (here < 0) {
            TUL_SYSFAIL("open");
            return fs_fail;
        }
        if (chdir(ssp.dir) != 0) {
            TUL_SYSFAIL("chdir");
            close(here);
            return fs_fail;
        }
    }
    int code = 0;
    int st = run(cl, &code);
    if (here >= 0) {
        if (fchdir(here) != 0)
            TUL_SYSFAIL("fchdir");
        close(here);
    }
    TUL_CALL(st);
    return code <= 1 ? 0 : code;
}

int unpack_zip_unzip(const char *archive, const char *target)
{
    TUL_CALL(check_attempt("unzip", fs_tools_state.unzip_file_path, archive, target));
    command_line cl;
    cl.word(fs_tools_state.unzip_file_path);
    cl.word(archive, true);
    cl.word("-d");
    cl.word(target, true);
    int code = 0;
    TUL_CALL(run(cl, &code));
    return code;
}

// Opens the permissions of an archive or an unpacked tree to everyone.  This system
// has no access-control program of the other platform's kind: chmod does the work,
// started directly with the path as one argument.  Never fails.
void open_permissions(const char *target)
{
    command_line cl;
    cl.word("chmod");
    cl.word("-R");
    cl.word("777");
    cl.word(target, true);
    if (!cl.ok || tul__unix_execute1(cl.text.c_str(), -1, -1, nullptr, 1) != 0)
        tul__log_write("WARNING", "Failed to set permissions to %s", target);
}

// Runs a site script with the source and target as its two arguments (one word each,
// never re-read by the shell).  *ok is 1 when it ran and exited with 0; *status is its
// exit code or the runner's status, and command the script with its arguments, for the
// failure report.
int run_site_script(const char *script, const char *src, const char *target, tul_byte *ok, int *status,
                    held_text *command)
{
    *ok = 0;
    *status = 0;
    if (!(command->append(script) && command->append(" ") && command->append(src) && command->append(" ") &&
          command->append(target)))
        command->clear();
    const char *args[] = {src, target, nullptr};
    int code = -1;
    int st = tul_com_run_script_args(script, args, &code);
    if (st != 0) {
        TUL_TRACE();
        *status = st;
        return 0;
    }
    *status = code;
    *ok = code == 0 ? 1 : 0;
    return 0;
}

// Whether the site script named by path is there; reports it when not.
bool script_present(const char *label, const char *path)
{
    tul_byte ex = 0;
    if (path[0] != '\0' && tul__unix_check_existance(path, &ex) == 0 && ex)
        return true;
    tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#187@$@#Missing required file (%s) : %s"), label,
                   path);
    return false;
}

// The import step; *ok tells whether the script ran and succeeded (a failure is
// reported here).
int import_by_script(const char *src, const char *target, tul_byte *ok)
{
    *ok = 0;
    if (!script_present("unzip_script_file_path", fs_tools_state.unzip_script_file_path))
        return 0;
    int status = 0;
    held_text command;
    TUL_CALL(run_site_script(fs_tools_state.unzip_script_file_path, src, target, ok, &status, &command));
    if (!*ok)
        tul__log_write("ERROR",
                       tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2313@$@#An error occurred when running script: \n%s.\n"
                                     "Return status = %d\n"),
                       command.c_str(), status);
    return 0;
}

} // namespace

extern "C" {

TUL_API int tul__fs_should_compress_with_script(tul_byte *flag_p)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(flag_p));
    *flag_p = 0;
    int index = -1;
    uint32_t type = 0;
    if (!tul__cfg_exists("iol_zip_unzip_by_script", &index, &type) || type != TUL_CFG_BOOL)
        return 0;
    tul_byte value = 0, found = 0;
    TUL_CALL(tul__cfg_get("iol_zip_unzip_by_script", &value, &found));
    *flag_p = found && value ? 1 : 0;
    return 0;
}

TUL_API int tul__fs_compress_file_by_script(const char *src, const char *target, tul_byte *done_p)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    if (done_p != nullptr)
        *done_p = 0;
    if (done_p != nullptr && tul_fs_compress_skipped())
        return 0;
    if (!script_present("zip_script_file_path", fs_tools_state.zip_script_file_path))
        return 0;
    tul_byte ok = 0;
    int status = 0;
    held_text command;
    TUL_CALL(run_site_script(fs_tools_state.zip_script_file_path, src, target, &ok, &status, &command));
    if (!ok) {
        tul__log_write("ERROR",
                       tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2339@$@#An error occurred when running script: \n%s.\n"
                                     "Return status = %d\n"),
                       command.c_str(), status);
        return 0;
    }
    if (done_p != nullptr)
        *done_p = 1;
    else if (tul_fs_remove_file(src) != 0)
        TUL_SYSFAIL("unlink");
    return 0;
}

TUL_API int tul__fs_uncompress_file_by_script(const char *src, const char *target)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    tul_byte ok = 0;
    TUL_CALL(import_by_script(src, target, &ok));
    return 0;
}

TUL_API int tul__fs_tar(char *src, char *target, unsigned tar_mode, unsigned tar_opt)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    TUL_CALL(tul__unix_adjust_path(target, target, 0));
    TUL_CALL(tul__unix_adjust_path(src, src, 0));
    int st = 0;
    switch (tar_opt) {
    case 0:
        // A packed tar archive is left as the programs made it.
        if (pack_tar_7z(src, target, tar_mode) == 0)
            return 0;
        TUL_CALL(pack_tar_tar(src, target, tar_mode));
        return 0;
    case 1:
        if (unpack_tar_7z(src, target) != 0)
            st = unpack_tar_tar(src, target);
        break;
    case 2:
        if (pack_zip("7z", fs_tools_state.z7_file_path, src, target, tar_mode) != 0)
            st = pack_zip("zip", fs_tools_state.zip_file_path, src, target, tar_mode);
        break;
    case 3:
        if (unpack_zip_unzip(src, target) != 0)
            st = unpack_tar_tar(src, target);
        break;
    case 4: {
        tul_byte done = 0;
        TUL_CALL(tul__fs_compress_file_by_script(src, target, &done));
        if (!done) {
            tul__err_ext(fs_fail, "%s",
                         tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2427@$@#Export to zip format by script failed."));
            return fs_fail;
        }
        break;
    }
    case 5: {
        // Unlike the import operation itself, whose caller cannot ask, an archive that
        // was not unpacked fails here, as a failed export does.
        tul_byte ok = 0;
        TUL_CALL(import_by_script(src, target, &ok));
        if (!ok) {
            tul__err_ext(fs_fail, "%s", "Import from zip format by script failed.");
            return fs_fail;
        }
        break;
    }
    default:
        TUL_REPORT_TEXT("tar_opt & 0");
        return fs_fail;
    }
    if (st != 0) {
        TUL_TRACE();
        return st;
    }
    open_permissions(target);
    return 0;
}

TUL_API int tul__fs_zip_exists(int *exist)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(exist));
    tul_byte ex = 0;
    if (fs_tools_state.zip_file_path[0] != '\0')
        TUL_CALL(tul__unix_check_existance(fs_tools_state.zip_file_path, &ex));
    *exist = ex ? 1 : 0;
    return 0;
}

TUL_API int tul__fs_create_zip(const char *src, const char *archive)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(archive));
    // The archive operation normalises its paths in place: it works on copies, and a
    // path too long for them is refused rather than cut.
    char s[513], a[513];
    TUL_GUARD_LEN(fs_fail, src, s);
    TUL_GUARD_LEN(fs_fail, archive, a);
    snprintf(s, sizeof(s), "%s", src);
    snprintf(a, sizeof(a), "%s", archive);
    tul_byte by_script = 0;
    TUL_CALL(tul__fs_should_compress_with_script(&by_script));
    TUL_CALL(tul__fs_tar(s, a, 0, by_script ? 4 : 2));
    return 0;
}

TUL_API int tul__fs_extract_zip(const char *archive, const char *target)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(archive) && TUL_PTR_OK(target));
    char a[513], t[513];
    TUL_GUARD_LEN(fs_fail, archive, a);
    TUL_GUARD_LEN(fs_fail, target, t);
    snprintf(a, sizeof(a), "%s", archive);
    snprintf(t, sizeof(t), "%s", target);
    tul_byte by_script = 0;
    TUL_CALL(tul__fs_should_compress_with_script(&by_script));
    TUL_CALL(tul__fs_create_dir(t, 0777, 0, nullptr));
    TUL_CALL(tul__fs_tar(a, t, 0, by_script ? 5 : 3));
    return 0;
}

}
