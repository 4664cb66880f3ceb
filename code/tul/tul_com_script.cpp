// Scripts, editors and the service host.
//
// The one place a shell reads a command is tul__com_system: the caller's command text is
// shell syntax by contract, and the installation's shell is started as
//
//     <shell> -cf <command>          (argv, no second shell around it)
//
// Everything else starts its program from a vector of words, so paths reach it as one
// argument each:
//
//     script     <shell> -f <script> [args...]
//     editors    <editor words...> <path>        (no shell: the editor is exec'd)
//
// The editor commands come from the configuration (or the caller's lookup) and are split
// into words by the shell's quoting (blanks separate, single and double quotes group),
// with no expansion of any kind.  The escaping of the expanding and spreadsheet forms
// makes the path one word of the command text; the editor receives the word that text
// stands for.
//
// A program is started, then waited for unless it runs in the background; its exit
// code is not a failure of the call.
#define TUL_SRC "code/tul/tul_com"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_cfg.h"
#include "tul_com_script.h"
#include "tul_com_script_int.h"
#include "tul_str_int.h"
#include "tul_unix.h"

#include "plat_proc.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct {
    bool system_disabled = false; // tul__com_system_disable was called (the flag starts set)
} com_script_state;

#define COM_SYSFAIL_ERR(call, err) do { errno = (err); TUL_SYSFAIL(call); } while (0)

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *s)
{
    while (is_blank(*s))
        s++;
    return s;
}

// Bytes of the character at p, never past its NUL and never 0.
size_t char_bytes(const char *p)
{
    int l = tul__str_char_len(p);
    size_t n = 0;
    while (n < (size_t)(l > 0 ? l : 1) && p[n] != '\0')
        n++;
    return n > 0 ? n : 1;
}

// A tracked copy of s with every back slash that stands as a character of its own
// turned into "/" (in multibyte mode a back slash byte may end a character).
char *copy_forward(const char *s)
{
    size_t len = strlen(s);
    char *out = (char *)TUL_MALLOC(len + 1);
    if (out == nullptr)
        return nullptr;
    for (size_t i = 0; i < len;) {
        size_t n = char_bytes(s + i);
        for (size_t k = 0; k < n; k++)
            out[i + k] = s[i + k];
        if (n == 1 && s[i] == '\\')
            out[i] = '/';
        i += n;
    }
    out[len] = '\0';
    return out;
}

// The flag check every started program passes: a cleared flag is reported, the
// program still runs.
void check_enabled()
{
    if (com_script_state.system_disabled)
        TUL_REPORT_TEXT("tul_com_system_enabled");
}

// Starts argv and waits for it unless background is set.  0 once started (and ended),
// with its exit code in *exit_code_p when given; 5001 when it could not be started.
int start_program(char *const argv[], bool background, int *exit_code_p)
{
    int pid = -1;
    int rc = plat_spawn(argv, nullptr, &pid);
    if (rc != 0) {
        COM_SYSFAIL_ERR("CreateProcess", rc);
        return TUL_COM_FAIL;
    }
    if (background) {
        plat_release(pid);
        return 0;
    }
    int code = 0;
    rc = plat_wait(pid, &code);
    if (rc != 0) {
        COM_SYSFAIL_ERR("waitpid", rc);
        return TUL_COM_FAIL;
    }
    if (exit_code_p != nullptr)
        *exit_code_p = code;
    return 0;
}

} // namespace

extern "C" {

// ==== Shell commands and scripts ======================================================

TUL_API int tul__com_system(const char *command)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(command));
    check_enabled();
    held_block copy(copy_forward(skip_blanks(command)));
    TUL_GUARD(TUL_COM_FAIL, copy.p != TUL_NULL);
    const char *shell = nullptr;
    TUL_CALL(tul__unix_get_csh_path(&shell));
    char *argv[] = {(char *)shell, (char *)"-cf", copy.str(), nullptr};
    TUL_CALL(start_program(argv, false, nullptr));
    return 0;
}

TUL_API int tul__com_run_script(const char *script)
{
    TUL_GUARD_TEXT(TUL_COM_FAIL, TUL_PTR_OK(script), "((ullong)(command) > 1000)");
    TUL_CALL(tul_com_run_script_args(script, nullptr, nullptr));
    return 0;
}

TUL_API int tul__com_system_enable(void)
{
    com_script_state.system_disabled = false;
    return 0;
}

TUL_API int tul__com_system_disable(void)
{
    com_script_state.system_disabled = true;
    return 0;
}

} // extern "C"

int tul_com_run_script_args(const char *script, const char *const *args, int *exit_code_p)
{
    TUL_GUARD_TEXT(TUL_COM_FAIL, TUL_PTR_OK(script), "((ullong)(command) > 1000)");
    check_enabled();
    const char *shell = nullptr;
    TUL_CALL(tul__unix_get_csh_path(&shell));
    size_t n_args = 0;
    while (args != nullptr && args[n_args] != nullptr)
        n_args++;
    // The script path is one word: a blank or a ";" in it names a file, not a command.
    held_block argv_block(TUL_MALLOC((n_args + 4) * sizeof(char *)));
    TUL_GUARD_TEXT(TUL_COM_FAIL, argv_block.p != TUL_NULL, "new_command != ((void *)0)");
    char **argv = (char **)argv_block.p;
    argv[0] = (char *)shell;
    argv[1] = (char *)"-f";
    argv[2] = (char *)script;
    for (size_t i = 0; i < n_args; i++)
        argv[3 + i] = (char *)args[i];
    argv[3 + n_args] = nullptr;
    TUL_CALL(start_program(argv, false, exit_code_p));
    return 0;
}
