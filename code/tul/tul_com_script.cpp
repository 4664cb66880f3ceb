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
// makes the path one word of a command line; the editor receives the word that line
// stands for, which is the path itself.
//
// A program is started, then waited for unless it runs in the background; its exit
// code is not a failure of the call.
#define TUL_SRC "code/tul/tul_com"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_cfg.h"
#include "tul_com_script.h"
#include "tul_com_script_int.h"
#include "tul_log.h"
#include "tul_nls.h"
#include "tul_str_int.h"
#include "tul_unix.h"

#include "plat_proc.h"
#include "plat_service.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr size_t excel_cmd_size = 512; // the lookup's output, as its contract offers

constexpr size_t name_size = 240;       // the short name's field
constexpr size_t error_text_size = 256; // an error text with its code
constexpr size_t exe_path_size = 512;   // the service's program
constexpr int wait_hint_ms = 3000;

struct {
    bool system_disabled = false;     // tul__com_system_disable was called (the flag starts set)
    char short_name[name_size];       // the service host's name, or argv[0]
    char display_name[name_size + 16];// "Kelto <short name> Server", the service's name too
    bool automatic = false;           // automatic start, else on demand
    plat_event continue_event;        // set once the application may do its work
    bool continue_ready = false;      // continue_event was made
    pthread_t main_thread;            // the application's thread, paused and resumed by requests
    plat_event stop_event;            // set when the service is to stop
    bool stop_ready = false;          // stop_event was made
    plat_service_status *status = nullptr; // the service's reporting handle
    int state = 0;                    // the state last reported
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


// ---- Editors -------------------------------------------------------------------------

// Splits an editor command into words as the shell would, without expanding anything:
// blanks and tabs separate, single quotes group literally, double quotes group, and a
// back slash outside single quotes takes the next character as it is.  The words go
// NUL-terminated into buf (strlen(cmd) + 1 bytes) and words (strlen(cmd) / 2 + 2
// entries suffice, the null included).  Returns the count.
int split_words(const char *cmd, char *buf, char **words)
{
    int n = 0;
    char *o = buf;
    const char *p = skip_blanks(cmd);
    while (*p != '\0') {
        words[n++] = o;
        char quote = '\0';
        while (*p != '\0' && (quote != '\0' || !is_blank(*p))) {
            size_t l = char_bytes(p);
            if (l == 1 && quote == '\0' && (*p == '\'' || *p == '"')) {
                quote = *p++;
                continue;
            }
            if (l == 1 && *p == quote) {
                quote = '\0';
                p++;
                continue;
            }
            if (l == 1 && *p == '\\' && quote != '\'' && p[1] != '\0') {
                p++;
                l = char_bytes(p);
            }
            memcpy(o, p, l);
            o += l;
            p += l;
        }
        *o++ = '\0';
        p = skip_blanks(p);
    }
    words[n] = nullptr;
    return n;
}

bool shell_special(const char *p, size_t l) { return l == 1 && (*p == ' ' || *p == '\'' || *p == '\\'); }

// The path made one word for the shell: a back slash before every blank, single
// quote and back slash, characters taken whole.  A tracked text, or null.
char *escape_path(const char *path)
{
    held_text out;
    for (const char *p = path; *p != '\0';) {
        size_t l = char_bytes(p);
        if ((shell_special(p, l) && !out.append("\\", 1)) || !out.append(p, l))
            return nullptr;
        p += l;
    }
    if (!out.append("", 0))
        return nullptr;
    return out.release();
}

// The path as the word a program receives, in a tracked text that begins with "./"
// when the path begins with "-", so that no program takes it for an option.  Null when
// the heap refuses.
char *path_word(const char *path)
{
    held_text out;
    if (path[0] == '-' && !out.append("./", 2))
        return nullptr;
    if (!out.append(path))
        return nullptr;
    return out.release();
}

// Starts the editor command's words with the path word behind them, as the command
// "<editor> <path> &" would have run: in the background with background set.
int run_editor(const char *editor, const char *path, bool background)
{
    check_enabled();
    char **argv = nullptr;
    TUL_CALL(tul_com_editor_argv(editor, path, &argv));
    held_block block(argv);
    TUL_CALL(start_program(argv, background, nullptr));
    return 0;
}

// The editor command of the configuration, or null with its status.
const char *configured_editor(int *status_p)
{
    uint32_t type = 0;
    bool is_text = tul__cfg_exists("kiv_editor_text", nullptr, &type) && type == TUL_CFG_TEXT;
    if (!TUL_CHECK(is_text)) {
        *status_p = TUL_COM_FAIL;
        return nullptr;
    }
    const char *editor = nullptr;
    *status_p = tul__cfg_get("kiv_editor_text", &editor, nullptr);
    if (*status_p != 0) {
        TUL_TRACE();
        return nullptr;
    }
    return editor;
}

// Both text-editor forms.
int open_in_editor(const char *path, bool background)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(path));
    int status = 0;
    const char *editor = configured_editor(&status);
    if (editor == nullptr)
        return status;
    held_block fwd_editor(copy_forward(editor));
    held_block fwd_path(copy_forward(path));
    TUL_GUARD(TUL_COM_FAIL, fwd_editor.p != TUL_NULL && fwd_path.p != TUL_NULL);
    TUL_CALL(run_editor(fwd_editor.str(), fwd_path.str(), background));
    return 0;
}


// The registered command made fit to run: switches dropped (from the last "/" that
// begins a word on, so that a program path with forward slashes stays whole), the last
// two double quotes made single quotes, back slashes made "/".  In place.
void trim_registered(char *cmd)
{
    char *cut = nullptr;
    char *quotes[2] = {nullptr, nullptr};
    for (char *p = cmd; *p != '\0'; p += char_bytes(p)) {
        if (char_bytes(p) != 1)
            continue;
        if (*p == '/' && p > cmd && is_blank(p[-1]))
            cut = p;
    }
    if (cut != nullptr)
        *cut = '\0';
    for (char *p = cmd; *p != '\0'; p += char_bytes(p)) {
        if (char_bytes(p) != 1)
            continue;
        if (*p == '"') {
            quotes[0] = quotes[1];
            quotes[1] = p;
        } else if (*p == '\\') {
            *p = '/';
        }
    }
    for (char *q : quotes)
        if (q != nullptr)
            *q = '\'';
}

// Cuts path in place to at most max bytes, never inside a character.
void cut_path(char *path, size_t max)
{
    if (strlen(path) <= max)
        return;
    size_t i = 0;
    while (path[i] != '\0') {
        size_t l = char_bytes(path + i);
        if (i + l > max)
            break;
        i += l;
    }
    path[i] = '\0';
}


// ---- Service host --------------------------------------------------------------------

// "<message> (0x<code>)", or an empty text when the message does not leave 14 bytes.
void error_text(const char *message, int code, char *out)
{
    out[0] = '\0';
    size_t len = strlen(message);
    while (len > 0 && (message[len - 1] == '\n' || message[len - 1] == '\r'))
        len--;
    if (len + 14 > error_text_size)
        return;
    snprintf(out, error_text_size, "%.*s (0x%x)", (int)len, message, (unsigned)code);
}

void service_error_text(int code, char *out)
{
    char message[error_text_size];
    plat_service_error_message(code, message, sizeof(message));
    error_text(message, code, out);
}

int console_ctrl(int event)
{
    if (event != PLAT_CONSOLE_CTRL_C && event != PLAT_CONSOLE_CTRL_BREAK)
        return 0;
    tul__log_write_severity(2, "Stopping %s.\n", com_script_state.display_name);
    return 1;
}

// The program runs as a console program: Ctrl+C and Ctrl+Break are logged, not obeyed.
void console_mode()
{
    tul__log_write_severity(2, "Running as an exe.\n");
    int rc = plat_console_set_ctrl_handler(console_ctrl);
    TUL_CHECK(rc == 0);
    if (com_script_state.continue_ready)
        plat_event_set(&com_script_state.continue_event);
}

void report_state(int state, int check_point, int wait_hint)
{
    com_script_state.state = state;
    int rc = plat_service_set_status(com_script_state.status, state, check_point, wait_hint,
                                     state != PLAT_SERVICE_START_PENDING);
    // A manager that refuses the report cannot be served any longer.
    if (rc != 0 && com_script_state.stop_ready)
        plat_event_set(&com_script_state.stop_event);
}

void control_handler(int control)
{
    int state = com_script_state.state;
    if (control == PLAT_SERVICE_CONTROL_STOP) {
        // The application is not told: it runs on until it ends by itself.
        report_state(PLAT_SERVICE_STOP_PENDING, 1, wait_hint_ms);
        plat_event_set(&com_script_state.stop_event);
    } else if (control == PLAT_SERVICE_CONTROL_PAUSE && state == PLAT_SERVICE_RUNNING) {
        plat_thread_suspend(com_script_state.main_thread);
        report_state(PLAT_SERVICE_PAUSED, 0, 0);
    } else if (control == PLAT_SERVICE_CONTROL_CONTINUE && state == PLAT_SERVICE_PAUSED) {
        plat_thread_resume(com_script_state.main_thread);
        report_state(PLAT_SERVICE_RUNNING, 0, 0);
    } else {
        report_state(PLAT_SERVICE_RUNNING, 0, 0);
    }
}

void service_main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    if (plat_service_register_handler(com_script_state.display_name, control_handler,
                                      &com_script_state.status) != 0) {
        // Without a handler nothing could ever release the application: it runs as a
        // console program instead.
        console_mode();
        return;
    }
    report_state(PLAT_SERVICE_START_PENDING, 1, wait_hint_ms);
    if (plat_event_init(&com_script_state.stop_event) != 0) {
        report_state(PLAT_SERVICE_STOPPED, 0, 0);
        return;
    }
    com_script_state.stop_ready = true;
    report_state(PLAT_SERVICE_START_PENDING, 2, wait_hint_ms);
    report_state(PLAT_SERVICE_START_PENDING, 3, wait_hint_ms);
    report_state(PLAT_SERVICE_RUNNING, 0, 0);
    plat_event_set(&com_script_state.continue_event);
    report_state(PLAT_SERVICE_RUNNING, 0, 0);
    plat_event_wait(&com_script_state.stop_event);
    com_script_state.stop_ready = false;
    plat_event_destroy(&com_script_state.stop_event);
    report_state(PLAT_SERVICE_STOPPED, 0, 0);
}

void *dispatcher_thread(void *)
{
    int rc = plat_service_dispatch(com_script_state.display_name, service_main);
    if (rc == PLAT_SERVICE_NOT_A_SERVICE || rc == PLAT_SERVICE_NOT_AVAILABLE) {
        console_mode();
    } else if (rc != 0) {
        // Any other failure would leave the application waiting for ever: it goes on
        // as a console program, and the log says why.
        char text[error_text_size];
        service_error_text(rc, text);
        tul__log_write_severity(5, "StartServiceCtrlDispatcher failed - %s\n", text);
        console_mode();
    }
    return nullptr;
}

void install_service()
{
    char text[error_text_size];
    char exe[exe_path_size];
    int rc = plat_exe_path(exe, sizeof(exe));
    if (rc != 0) {
        error_text(strerror(rc), rc, text);
        tul__log_write_severity(5, "Unable to install %s - %s\n", com_script_state.display_name, text);
        return;
    }
    plat_service_mgr *mgr = nullptr;
    rc = plat_service_open_manager(&mgr);
    if (rc != 0) {
        service_error_text(rc, text);
        tul__log_write_severity(5, "OpenSCManager failed - %s\n", text);
        return;
    }
    plat_service *svc = nullptr;
    rc = plat_service_create(mgr, com_script_state.display_name, exe, com_script_state.automatic, "tcpip", &svc);
    if (rc != 0) {
        service_error_text(rc, text);
        tul__log_write_severity(5, "CreateService failed - %s\n", text);
    } else {
        tul__log_write_severity(2, "%s installed.\n", com_script_state.display_name);
        plat_service_close(svc);
    }
    plat_service_close_mgr(mgr);
}

void remove_service()
{
    char text[error_text_size];
    plat_service_mgr *mgr = nullptr;
    int rc = plat_service_open_manager(&mgr);
    if (rc != 0) {
        service_error_text(rc, text);
        tul__log_write_severity(5, "OpenSCManager failed - %s\n", text);
        return;
    }
    plat_service *svc = nullptr;
    rc = plat_service_open(mgr, com_script_state.display_name, &svc);
    if (rc != 0) {
        service_error_text(rc, text);
        tul__log_write_severity(5, "OpenService failed - %s\n", text);
        plat_service_close_mgr(mgr);
        return;
    }
    int state = 0;
    if (plat_service_stop(svc, &state) == 0) {
        tul__log_write_severity(2, "Stopping %s.", com_script_state.display_name);
        sleep(1);
        while (plat_service_query(svc, &state) == 0 && state == PLAT_SERVICE_STOP_PENDING) {
            fputs(".", stdout);
            fflush(stdout);
            sleep(1);
        }
        if (state == PLAT_SERVICE_STOPPED)
            tul__log_write_severity(2, "\n%s stopped.\n", com_script_state.display_name);
        else
            tul__log_write_severity(5, "\n%s failed to stop.\n", com_script_state.display_name);
    }
    rc = plat_service_delete(svc);
    if (rc == 0) {
        tul__log_write_severity(2, "%s removed.\n", com_script_state.display_name);
    } else {
        service_error_text(rc, text);
        tul__log_write_severity(5, "DeleteService failed - %s\n", text);
    }
    plat_service_close(svc);
    plat_service_close_mgr(mgr);
}

[[noreturn]] void end_process()
{
    fflush(stdout);
    exit(0);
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


// ==== Editors ========================================================================

TUL_API int tul__com_sys_editor(const char *path, const char *unused, tul_byte background)
{
    (void)unused;
    TUL_CALL(open_in_editor(path, background != 0));
    return 0;
}

TUL_API int tul__com_sys_editor_expand(const char *path, const char *unused, tul_byte background)
{
    (void)unused;
    // The escaping makes the path one word of a command line that a shell would read;
    // no shell reads it here, and the editor is handed that word, the path itself.
    TUL_CALL(open_in_editor(path, background != 0));
    return 0;
}

TUL_API int tul__com_sys_editor_excel(char *path, const char *unused, tul_byte background,
                                      tul_com_cmd_lookup_fn lookup)
{
    (void)unused;
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(lookup));
    cut_path(path, TUL_COM_EXCEL_PATH_MAX);
    // The path keeps its forward slashes: this system's programs read them.
    held_block escaped(escape_path(path));
    TUL_GUARD(TUL_COM_FAIL, escaped.p != TUL_NULL);
    char cmd[excel_cmd_size];
    cmd[0] = '\0';
    int status = lookup("xls", cmd);
    if (!TUL_CHECK(status == 0))
        return TUL_COM_FAIL;
    cmd[sizeof(cmd) - 1] = '\0';
    trim_registered(cmd);

    held_text line;
    bool composed = line.append(cmd) && line.append(" ") && line.append(escaped.str()) &&
                    line.append(background ? " &" : "  ");
    TUL_GUARD(TUL_COM_FAIL, composed);
    tul__log_write("ACTION", tul__nls_nlst("@$@#tul_com@$@#GENERAL@$@#475@$@#command: %s\n"), line.c_str());
    // The escaped path is for the entry; the program gets the path it stands for.
    TUL_CALL(run_editor(cmd, path, background != 0));
    return 0;
}

// ==== Service host ===================================================================

TUL_API int tul__com_make_daemon(int argc, char **argv, const char *name, tul_byte automatic)
{
    TUL_GUARD(TUL_COM_FAIL, argc >= 1 && TUL_PTR_OK(argv));
    const char *short_name = name != nullptr ? name : argv[0];
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(short_name));
    TUL_COPY_FIELD(com_script_state.short_name, short_name);
    snprintf(com_script_state.display_name, sizeof(com_script_state.display_name), "Kelto %s Server",
             com_script_state.short_name);
    com_script_state.automatic = automatic != 0;

    if (argc >= 2 && argv[1] != nullptr && (argv[1][0] == '-' || argv[1][0] == '/')) {
        const char *option = argv[1] + 1;
        if (strcasecmp(option, "install") == 0) {
            install_service();
            end_process();
        }
        if (strcasecmp(option, "remove") == 0) {
            remove_service();
            end_process();
        }
        if (strcasecmp(option, "debug") == 0) {
            // The option is the host's: the application sees the vector without it.
            for (int i = 1; i < argc; i++)
                argv[i] = argv[i + 1];
            console_mode();
            return 0;
        }
        if (strcmp(option, "?") == 0) {
            const char *n = com_script_state.short_name;
            printf("%s -install          to install the service\n", n);
            printf("%s -remove           to remove the service\n", n);
            printf("%s -debug <params>   to run as a console app for debugging\n", n);
            end_process();
        }
    }

    // The dispatcher gets a thread of its own; this one waits until the service (or
    // the console mode it falls back to) lets the application work.
    com_script_state.main_thread = plat_thread_self();
    if (!com_script_state.continue_ready) {
        int rc = plat_event_init(&com_script_state.continue_event);
        if (!TUL_CHECK(rc == 0)) {
            console_mode();
            return 0;
        }
        com_script_state.continue_ready = true;
    }
    plat_event_reset(&com_script_state.continue_event);
    int rc = plat_thread_start_detached(dispatcher_thread, nullptr);
    if (!TUL_CHECK(rc == 0)) {
        console_mode();
        return 0;
    }
    plat_event_wait(&com_script_state.continue_event);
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

int tul_com_editor_argv(const char *editor, const char *path, char ***argv_p)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(editor) && TUL_PTR_OK(path) && TUL_PTR_OK(argv_p));
    held_block word(path_word(path));
    TUL_GUARD(TUL_COM_FAIL, word.p != TUL_NULL);
    // A word takes at least one byte and a blank after it: len / 2 + 1 words at most,
    // then the path and the null.  The vector and its texts share one block.
    size_t len = strlen(editor), word_len = strlen(word.str());
    size_t max_words = len / 2 + 3;
    held_block block(TUL_MALLOC(max_words * sizeof(char *) + len + 1 + word_len + 1));
    TUL_GUARD(TUL_COM_FAIL, block.p != TUL_NULL);
    char **words = (char **)block.p;
    char *text = (char *)(words + max_words);
    int n = split_words(editor, text, words);
    // Without a program the path itself would be started.
    TUL_GUARD(TUL_COM_FAIL, n > 0);
    memcpy(text + len + 1, word.str(), word_len + 1);
    words[n] = text + len + 1;
    words[n + 1] = nullptr;
    *argv_p = (char **)block.release();
    return 0;
}

char *tul_com_escape_path(const char *path)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(path));
    return escape_path(path);
}

void tul_com_trim_registered_command(char *cmd)
{
    TUL_GUARD_VOID(TUL_PTR_OK(cmd));
    trim_registered(cmd);
}
