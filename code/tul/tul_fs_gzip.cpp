// Program paths of the outside archive and compression tools, and the gzip and gunzip
// stream steps.
//
// A stream step runs the program with the source as its standard input and the target
// as its standard output:
//
//     source --(open, read)--> [ "gzip" ] --(stdout)--> temporary file --(rename)--> target
//
// The program is started directly (its quoted path split into words, no shell), with
// the descriptors connected in the child alone.  Its output goes to a temporary file in
// the target's directory that replaces the target only when the program succeeded, so
// a failing run leaves an older target intact.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_fs_prot_int.h"
#include "tul_fs_tools_int.h"
#include "tul_cfg.h"
#include "tul_nls.h"
#include "tul_unix.h"

#include "plat_proc.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

tul_fs_tools fs_tools_state;

namespace {

constexpr int fs_fail = TUL_FS_FAIL;

struct tool_var {
    const char *name;
    const char *label;
    char *path;
    int check; // 0 not checked (scripts), 1 must exist, 2 may be missing
};

const tool_var tool_vars[] = {
    {"Tul_fsNtarFilePath", "tar_file_path", fs_tools_state.tar_file_path, 1},
    {"Tul_fsN7zFilePath", "z7_file_path", fs_tools_state.z7_file_path, 2},
    {"Tul_fsNgzipFilePath", "gzip_file_path", fs_tools_state.gzip_file_path, 1},
    {"Tul_fsNgunzipFilePath", "gunzip_file_path", fs_tools_state.gunzip_file_path, 1},
    {"Tul_fsNunzipFilePath", "unzip_file_path", fs_tools_state.unzip_file_path, 1},
    {"Tul_fsNzipFilePath", "zip_file_path", fs_tools_state.zip_file_path, 2},
    {"Tul_fsNcompressFilePath", "compress_file_path", fs_tools_state.compress_file_path, 1},
    {"Tul_fsNuncompressFilePath", "uncompress_file_path", fs_tools_state.uncompress_file_path, 1},
    {"Tul_fsNzipScrFilePath", "zip_script_file_path", fs_tools_state.zip_script_file_path, 0},
    {"Tul_fsNunzipScrFilePath", "unzip_script_file_path", fs_tools_state.unzip_script_file_path, 0},
};

// Runs program (its path, then the options, if any) with src as standard input and
// target as standard output.  0 with the exit code, or a status (reported).
int run_stream(const char *program, const char *options, const char *src, const char *target, int *exit_code)
{
    int fd_in = open(src, O_RDONLY | O_CLOEXEC);
    if (fd_in < 0) {
        TUL_REPORT_TEXT("hIn != ((HANDLE)(LONG_PTR)-1)");
        TUL_SYSFAIL("open");
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2107@$@#Cannot open file %s"), src);
        return 2007;
    }
    tul_fs_new_file out;
    if (tul_fs_new_file_open(&out, target) != 0) {
        close(fd_in);
        TUL_REPORT_TEXT("hOut != ((HANDLE)(LONG_PTR)-1)");
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2107@$@#Cannot open file %s"), target);
        return 2007;
    }
    // The command is the quoted path alone, split as a command line would be.
    char command[530];
    snprintf(command, sizeof(command), "\"%s\"%s%s", program, options ? " " : "", options ? options : "");
    char words_buf[sizeof(command)];
    char *words[8];
    int n = plat_split_command_line(command, words_buf, sizeof(words_buf), words, 8);
    plat_spawn_fds fds = {fd_in, fileno(out.fp), -1};
    int pid = -1;
    int rc = n < 1 ? ENOENT : plat_spawn(words, &fds, &pid);
    close(fd_in);
    if (rc != 0) {
        errno = rc;
        TUL_SYSFAIL("CreateProcess");
        return fs_fail;
    }
    int code = 0;
    rc = plat_wait(pid, &code);
    if (rc != 0) {
        errno = rc;
        TUL_SYSFAIL("WaitForSingleObject");
        return fs_fail;
    }
    *exit_code = code;
    // gunzip's 2 is a warning: its output stands.
    if (code == 0 || (code == 2 && program == fs_tools_state.gunzip_file_path))
        TUL_CALL(tul_fs_new_file_commit(&out));
    return 0;
}

// Removes a compressed source whose program succeeded, when the user may write it (a
// path given in single quotes names the file without them).
void remove_source(const char *src)
{
    char path[513];
    size_t len = strlen(src);
    if (len >= 2 && src[0] == '\'' && src[len - 1] == '\'' && len - 2 < sizeof(path)) {
        memcpy(path, src + 1, len - 2);
        path[len - 2] = '\0';
    } else {
        snprintf(path, sizeof(path), "%s", src);
    }
    if (access(path, W_OK) == 0 && tul_fs_remove_file(path) != 0)
        TUL_SYSFAIL("unlink");
}

// The uncompress step of tul__fs_uncompress_file and tul__fs_expand_file.
int uncompress_step(const char *src, const char *target)
{
    if (fs_tools_state.uncompress_file_path[0] == '\0') {
        TUL_REPORT_TEXT("!((uncompress_file_path) ? (uncompress_file_path)[0]=='\\0' : 1)");
        tul__log_write("ERROR", "%s", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2067@$@#uncompress program does not "
                                                     "exist, please check"));
        return fs_fail;
    }
    int code = -1;
    TUL_CALL(run_stream(fs_tools_state.uncompress_file_path, "-cd", src, target, &code));
    if (code != 0) {
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2155@$@#Process Exit code - %d"), code);
        return TUL_FS_PROGRAM_FAIL;
    }
    return 0;
}

} // namespace

bool tul_fs_compress_skipped()
{
    int index = -1;
    uint32_t type = 0;
    // Only a truth value fits the one byte read.
    if (!tul__cfg_exists("iol_compress_lyrx_files", &index, &type) || type != TUL_CFG_BOOL)
        return false;
    tul_byte value = 1, found = 0;
    if (tul__cfg_get("iol_compress_lyrx_files", &value, &found) != 0)
        return false;
    return found && value == 0;
}

extern "C" {

TUL_API int tul__fs_set_vars(const char *const *args, int num_args)
{
    TUL_GUARD(fs_fail, args != TUL_NULL && num_args >= 0);
    bool debug = tul__log_print_debug("tul_fs") != 0;
    for (int i = 0; i < num_args; i++) {
        const char *name = args[2 * i];
        const char *val = args[2 * i + 1];
        if (debug)
            tul__log_write("NONE", "Arg #%d name = %s\n       val  = %s", i, name ? name : "", val ? val : "");
        const tool_var *var = nullptr;
        for (const tool_var &v : tool_vars)
            if (name != nullptr && strcasecmp(name, v.name) == 0)
                var = &v;
        if (var == nullptr) {
            TUL_REPORT(0);
            tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#169@$@#variable does not exist - %s"),
                           name ? name : "");
            continue;
        }
        // Programs carry no ".exe" on this system: the path is the program itself.
        TUL_CALL(tul__unix_adjust_path(val != nullptr ? val : "", var->path, 0));
        if (var->check == 0)
            continue;
        tul_byte ex = 0;
        TUL_CALL(tul__unix_check_existance(var->path, &ex));
        if (ex)
            continue;
        if (var->check == 2) {
            tul__log_write("WARNING", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#206@$@#Missing file (%s) : %s"),
                           var->label, var->path);
            continue;
        }
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#187@$@#Missing required file (%s) : %s"),
                       var->label, var->path);
        TUL_REPORT(ex);
        var->path[0] = '\0';
        return 2003;
    }
    return 0;
}

TUL_API int tul__fs_gzip_file(const char *src, const char *target, tul_byte *done_p)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target) && TUL_PTR_OK(done_p));
    *done_p = 0;
    if (fs_tools_state.gzip_file_path[0] == '\0') {
        TUL_REPORT_TEXT("!((gzip_file_path) ? (gzip_file_path)[0]=='\\0' : 1)");
        tul__log_write("ERROR", "%s", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2081@$@#gzip program does not exist, "
                                                     "please check"));
        return fs_fail;
    }
    int code = -1;
    TUL_CALL(run_stream(fs_tools_state.gzip_file_path, nullptr, src, target, &code));
    if (code != 0)
        return 0;
    *done_p = 1;
    remove_source(src);
    return 0;
}

TUL_API int tul__fs_gunzip_file(const char *src, const char *target)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    if (fs_tools_state.gunzip_file_path[0] == '\0') {
        TUL_REPORT_TEXT("!((gunzip_file_path) ? (gunzip_file_path)[0]=='\\0' : 1)");
        tul__log_write("ERROR", "%s", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2088@$@#gunzip program does not exist, "
                                                     "please check"));
        return fs_fail;
    }
    int code = -1;
    TUL_CALL(run_stream(fs_tools_state.gunzip_file_path, nullptr, src, target, &code));
    if (code != 0 && code != 2) {
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2155@$@#Process Exit code - %d"), code);
        return TUL_FS_PROGRAM_FAIL;
    }
    return 0;
}

TUL_API int tul__fs_compress_file(const char *src, const char *target, tul_byte *done_p)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    if (done_p != nullptr && tul_fs_compress_skipped()) {
        *done_p = 0;
        return 0;
    }
    if (done_p != nullptr)
        *done_p = 0;
    if (fs_tools_state.compress_file_path[0] == '\0') {
        TUL_REPORT_TEXT("!((compress_file_path) ? (compress_file_path)[0]=='\\0' : 1)");
        tul__log_write("ERROR", "%s", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#2074@$@#compress program does not "
                                                     "exist, please check"));
        return fs_fail;
    }
    int code = -1;
    TUL_CALL(run_stream(fs_tools_state.compress_file_path, nullptr, src, target, &code));
    if (done_p != nullptr)
        *done_p = code == 0 ? 1 : 0;
    else if (code == 0)
        remove_source(src);
    return 0;
}

TUL_API int tul__fs_uncompress_file(const char *src, const char *target)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    TUL_CALL(uncompress_step(src, target));
    return 0;
}

TUL_API int tul__fs_expand_file(const char *src, const char *target)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(src) && TUL_PTR_OK(target));
    TUL_CALL(uncompress_step(src, target));
    return 0;
}

}
