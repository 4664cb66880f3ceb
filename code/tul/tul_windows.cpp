// Shell services: dialogs, file-type programs, viewers, read-only file views, the
// console window and two process queries.  The shell itself is reached through
// code/plat/plat_shell; this file keeps the rules around it.
//
// How a viewer is started (tul__windows_activate_viewer):
//
//   user_path "/d/report.pdf"
//     |  no "." anywhere ........................................ 0, flag 0
//     v
//   program: the file's associated program (quoted when it holds a blank),
//            else the "open" command of its extension ............ none: 0, flag 0
//     v
//   head + PATH + tail, as the command line would read:
//       'prog "%1"'  ->  head 'prog "'   tail '"'     (cut at the last "%")
//       'fontview.exe' -> head 'fontview.exe "' tail '"'
//       'prog'       ->  head 'prog '    tail ''
//     v
//   head: %NAME% expanded, cut at its first line end (the path and the tail go too)
//     |  nothing left ........................................... 0, flag 0
//     |  the whole line longer than 999 ......... INTERNAL, TUL_WINDOWS_FAIL
//     v
//   ACTION "(1) <line>", then the line split into words by the Windows rules
//   with a stand-in byte where the path goes, the path put back into its word
//   whole, and the words started detached in the temporary directory.
//
// The path itself is never expanded, cut or split: whatever blanks, quotes or "%"
// signs it holds, it reaches the program as the one argument (or the part of one)
// that the command gives it.
#define TUL_SRC "code/tul/tul_windows"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_windows.h"
#include "tul_windows_int.h"
#include "tul_nls.h"
#include "tul_unix.h"

#include "plat_proc.h"
#include "plat_shell.h"
#include "plat_sys.h"

#include <errno.h>
#include <limits.h>
#include <strings.h>

namespace {

constexpr size_t filter_buf_size = PLAT_DIALOG_FILTER_SIZE;
constexpr size_t cmd_value_size = 512;   // a command of a file type, with its NUL
constexpr size_t command_max = 999;      // characters of a viewer's command line
constexpr size_t image_name_max = 1024;  // characters of a process's image path

const char *const open_title = "@$@#tul_windows@$@#GENERAL@$@#112@$@#Open File...";
const char *const save_title = "@$@#tul_windows@$@#GENERAL@$@#114@$@#Save File...";
const char *const dir_title = "@$@#tul_windows@$@#GENERAL@$@#277@$@#Please select or type in a legal directory";
const char *const line_too_long = "((parsed_command)?(int)strlen(parsed_command):0) <= (sizeof(command)-1)";
const char *const viewer_action = "@$@#tul_windows@$@#GENERAL@$@#478@$@#(1) %s\n";

// Lays the filter pairs out one after the other, each text followed by a NUL, blanks of
// the patterns (every second text) turned into ";", and one more NUL at the end.
int lay_out_filters(const char *const *filters, char *out, size_t size)
{
    size_t p = 0;
    for (int i = 0; filters[i] != nullptr; i++) {
        size_t len = strlen(filters[i]);
        // The text, its NUL and the closing NUL must fit.
        TUL_GUARD_TEXT(TUL_WINDOWS_FAIL, p + len + 1 < size - 1, "p < sizeof(formatFilters)-1");
        memcpy(out + p, filters[i], len);
        if (i % 2 == 1)
            for (size_t k = p; k < p + len; k++)
                if (out[k] == ' ')
                    out[k] = ';';
        p += len;
        out[p++] = '\0';
    }
    out[p] = '\0';
    return 0;
}

// Copies a text of at most size-1 bytes (a field the dialog filled) into a caller's buffer.
void copy_out(char *dst, const char *src, size_t size)
{
    size_t len = strnlen(src, size - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

// Expands %NAME% references as the command interpreter does on its own command line:
// a name that is set gives its value, anything else (an unset name, "%%", a "%" without
// a partner) stays as it is.  No shell sees the text.
bool expand_env(const char *in, size_t len, held_text &out)
{
    // An empty result is a text too: reserve alone would not end it.
    if (!out.reserve(len) || !out.append("", 0))
        return false;
    size_t i = 0;
    while (i < len) {
        const char *pct = static_cast<const char *>(memchr(in + i, '%', len - i));
        if (pct == nullptr)
            return out.append(in + i, len - i);
        size_t at = (size_t)(pct - in);
        if (!out.append(in + i, at - i))
            return false;
        const char *close = static_cast<const char *>(memchr(pct + 1, '%', len - at - 1));
        if (close != nullptr && close > pct + 1) {
            held_text name;
            if (!name.append(pct + 1, (size_t)(close - pct - 1)))
                return false;
            const char *value = tul__unix_getenv(name.c_str());
            if (value != nullptr) {
                if (!out.append(value))
                    return false;
                i = (size_t)(close - in) + 1;
                continue;
            }
        }
        // Not a reference: the "%" stays, and the next one may open one.
        if (!out.append("%", 1))
            return false;
        i = at + 1;
    }
    return true;
}

// Whether the program's file name (after its last separator) is the font viewer, which
// wants the path in quotes.
bool is_font_viewer(const char *program)
{
    const char *base = program;
    for (const char *p = program; *p != '\0'; p++)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return strcasecmp(base, "fontview.exe") == 0;
}

// A control byte that does not occur in text, to stand for the path while the command
// line is split (0 when every one does).
char stand_in_for(const char *text)
{
    for (int c = 1; c < 32; c++)
        if (c != '\t' && c != '\n' && c != '\r' && strchr(text, c) == nullptr)
            return (char)c;
    return '\0';
}

// The words of the command line head + PATH + tail into cmd, the path whole in its word.
int split_viewer_command(const char *head, bool has_path, const char *path, const char *tail,
                         tul_windows_viewer_cmd *cmd)
{
    char mark = stand_in_for(head);
    if (!TUL_CHECK(mark != '\0'))
        return TUL_WINDOWS_FAIL;
    held_text line;
    char mark_text[2] = {mark, '\0'};
    if (!line.append(head) || (has_path && (!line.append(mark_text) || !line.append(tail))))
        TUL_FAIL(TUL_WINDOWS_FAIL);
    size_t len = line.len;
    int max_words = (int)(len / 2) + 2;
    held_block split_buf(TUL_MALLOC(len + 1)), words_buf(TUL_MALLOC((size_t)max_words * sizeof(char *)));
    TUL_GUARD(TUL_WINDOWS_FAIL, split_buf.p != TUL_NULL && words_buf.p != TUL_NULL);
    char **words = static_cast<char **>(words_buf.p);
    int n = plat_split_command_line(line.c_str(), split_buf.str(), len + 1, words, max_words);
    TUL_GUARD(TUL_WINDOWS_FAIL, n >= 0);
    held_block path_word;
    for (int i = 0; i < n && has_path; i++) {
        size_t before = strcspn(words[i], mark_text);
        if (words[i][before] == '\0')
            continue;
        size_t path_len = strlen(path), after = strlen(words[i] + before + 1);
        path_word.p = TUL_MALLOC(before + path_len + after + 1);
        TUL_GUARD(TUL_WINDOWS_FAIL, path_word.p != TUL_NULL);
        char *w = path_word.str();
        memcpy(w, words[i], before);
        memcpy(w + before, path, path_len);
        memcpy(w + before + path_len, words[i] + before + 1, after + 1);
        words[i] = w;
        break;
    }
    cmd->argv = words;
    cmd->blocks[1] = split_buf.release();
    cmd->blocks[2] = path_word.release();
    cmd->blocks[0] = words_buf.release();
    return 0;
}

} // namespace

extern "C" {

// ==== Dialogs =========================================================================

TUL_API int tul__windows_show_file_dialog(void *owner, const char *init_dir, const char *const *filters,
                                          const char *title, int mode, char *file_name, char *filter,
                                          int *success_p)
{
    TUL_GUARD(TUL_WINDOWS_FAIL, TUL_PTR_OK(file_name) && TUL_PTR_OK(success_p));
    char filter_buf[filter_buf_size];
    int num_filters = 0;
    if (filters != TUL_NULL) {
        TUL_CALL(lay_out_filters(filters, filter_buf, sizeof(filter_buf)));
        while (filters[num_filters] != nullptr)
            num_filters++;
    }
    bool save = mode != TUL_WINDOWS_DIALOG_OPEN;

    plat_file_dialog d;
    memset(&d, 0, sizeof(d));
    d.owner = owner;
    d.save = save ? 1 : 0;
    d.options = PLAT_DIALOG_HIDE_READ_ONLY | PLAT_DIALOG_KEEP_CURRENT_DIR | (save ? PLAT_DIALOG_ASK_OVERWRITE : 0);
    d.filters = num_filters > 0 ? filter_buf : nullptr;
    d.filter_index = 1;
    d.initial_dir = init_dir;
    d.title = title != TUL_NULL ? title : tul__nls_nlst(save ? save_title : open_title);
    TUL_COPY_FIELD(d.file, file_name);

    int chosen = plat_show_file_dialog(&d);
    // The answers are the dialog's own fields: end them where the fields end.
    d.file[sizeof(d.file) - 1] = '\0';
    d.custom_filter[sizeof(d.custom_filter) - 1] = '\0';
    *success_p = chosen;
    if (chosen)
        copy_out(file_name, d.file, sizeof(d.file));

    if (filter != TUL_NULL) {
        if (d.custom_filter[0] != '\0') {
            copy_out(filter, d.custom_filter, filter_buf_size);
        } else {
            int pair = d.filter_index - 1;
            const char *desc = pair >= 0 && 2 * pair < num_filters ? filters[2 * pair] : "";
            copy_out(filter, desc, filter_buf_size);
        }
    }
    return 0;
}

TUL_API int tul__windows_open_dir_select(void *owner, const char *init_dir, const char *title, char *path,
                                         int *success_p)
{
    TUL_GUARD(TUL_WINDOWS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(success_p));
    plat_folder_dialog d;
    memset(&d, 0, sizeof(d));
    d.owner = owner;
    d.initial_dir = init_dir;
    d.title = title != TUL_NULL ? title : tul__nls_nlst(dir_title);
    *success_p = 0;
    if (plat_show_folder_dialog(&d)) {
        d.path[sizeof(d.path) - 1] = '\0';
        copy_out(path, d.path, sizeof(d.path));
        *success_p = 1;
    }
    return 0;
}

// ==== File types and viewers ==========================================================

TUL_API int tul__windows_get_cmd_by_file_ext(const char *ext, char *cmd)
{
    TUL_GUARD(TUL_WINDOWS_FAIL, TUL_PTR_OK(ext));
    if (cmd != TUL_NULL)
        cmd[0] = '\0';
    char value[cmd_value_size];
    if (plat_assoc_command(ext, value, sizeof(value)) != 0)
        return TUL_WINDOWS_NO_PROGRAM;
    if (cmd != TUL_NULL)
        copy_out(cmd, value, sizeof(value));
    return 0;
}

TUL_API int tul__windows_activate_viewer(char *user_path, tul_byte *handled_p)
{
    TUL_GUARD(TUL_WINDOWS_FAIL, TUL_PTR_OK(user_path) && TUL_PTR_OK(handled_p));
    *handled_p = 0;
    if (strchr(user_path, '.') == nullptr)
        return 0;
    // The slashes stay as they are: they are this system's separators.

    const char *slash = strrchr(user_path, '/');
    const char *file = slash != nullptr ? slash + 1 : user_path;
    char dir[PATH_MAX];
    snprintf(dir, sizeof(dir), "%.*s", slash != nullptr ? (int)(slash - user_path) + 1 : 0, user_path);

    // The program: the file's own associated program, else its type's command.
    char found[PATH_MAX];
    char program[PATH_MAX + 3];
    if (plat_assoc_program(file, dir, found, sizeof(found)) == 0) {
        if (strchr(found, ' ') != nullptr)
            snprintf(program, sizeof(program), "\"%s\"", found);
        else
            snprintf(program, sizeof(program), "%s", found);
    } else {
        const char *dot = strrchr(file, '.');
        if (dot == nullptr || tul__windows_get_cmd_by_file_ext(dot + 1, program) != 0)
            return 0;
    }

    tul_windows_viewer_cmd cmd;
    int status = tul_windows_viewer_cmd_make(program, user_path, &cmd);
    if (status != 0 || cmd.line == nullptr) {
        tul_windows_viewer_cmd_free(&cmd);
        if (status != 0)
            TUL_TRACE();
        return status;
    }
    tul__log_write("ACTION", tul__nls_nlst(viewer_action), cmd.line);

    char tmp[PATH_MAX];
    const char *cwd = plat_temp_dir(tmp, sizeof(tmp)) == 0 ? tmp : nullptr;
    int rc = plat_start_detached(cmd.argv, cwd);
    tul_windows_viewer_cmd_free(&cmd);
    if (rc != 0) {
        errno = rc;
        TUL_SYSFAIL("CreateProcess");
        return 0;
    }
    *handled_p = 1;
    return 0;
}

int tul_windows_viewer_cmd_make(const char *program, const char *path, tul_windows_viewer_cmd *cmd)
{
    memset(cmd, 0, sizeof(*cmd));
    // Where the path goes: at the last "%" (closing a quote opened before it), else
    // behind a blank.
    size_t prog_len = strlen(program);
    const char *tail = "";
    const char *pct = strrchr(program, '%');
    const char *extra = " ";
    size_t head_len = prog_len;
    if (pct != nullptr) {
        head_len = prog_len - strlen(pct);
        extra = "";
        if (pct > program && pct[-1] == '"')
            tail = "\"";
    } else if (is_font_viewer(program)) {
        extra = " \"";
        tail = "\"";
    }
    // A program longer than a command line can be is refused as the line is below.
    char raw[command_max + 8];
    TUL_GUARD_TEXT(TUL_WINDOWS_FAIL, head_len <= command_max, line_too_long);
    snprintf(raw, sizeof(raw), "%.*s%s", (int)head_len, program, extra);
    held_text head;
    if (!expand_env(raw, strlen(raw), head))
        TUL_FAIL(TUL_WINDOWS_FAIL);

    // Only the first line counts; a line end before the path leaves the path out.
    bool has_path = true;
    size_t eol = strcspn(head.c_str(), "\r\n");
    if (eol < head.len) {
        head.p[eol] = '\0';
        head.len = eol;
        has_path = false;
    }
    if (head.len == 0 && !has_path)
        return 0;

    held_text line;
    if (!line.append(head.c_str()) || (has_path && (!line.append(path) || !line.append(tail))))
        TUL_FAIL(TUL_WINDOWS_FAIL);
    // A cut line would start another program or open another file: refuse it.
    TUL_GUARD_TEXT(TUL_WINDOWS_FAIL, line.len <= command_max, line_too_long);

    TUL_CALL(split_viewer_command(head.c_str(), has_path, path, tail, cmd));
    if (cmd->argv[0] == nullptr) {
        tul_windows_viewer_cmd_free(cmd); // blanks only: nothing to start
        return 0;
    }
    cmd->line = line.release();
    return 0;
}

void tul_windows_viewer_cmd_free(tul_windows_viewer_cmd *cmd)
{
    if (cmd->line != nullptr)
        TUL_FREE(cmd->line);
    for (void *&b : cmd->blocks) {
        if (b != nullptr)
            TUL_FREE(b);
        b = nullptr;
    }
    cmd->line = nullptr;
    cmd->argv = nullptr;
}

// ==== Files ===========================================================================

TUL_API int tul__windows_shared_file_read(const char *name, const char *path, char **text_p, int *size_p)
{
    TUL_GUARD(TUL_WINDOWS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(text_p) && TUL_PTR_OK(size_p));
    (void)name; // mappings have no names here
    plat_file_view view;
    if (plat_view_open(path, &view) != 0)
        return TUL_WINDOWS_NO_VIEW;

    // The text ends at the first NUL or where the file ends; it must be countable in
    // an int.  The copy is made in steps so that a NUL found early ends it.
    const size_t cap = (size_t)INT_MAX - 1;
    size_t room = view.size < cap ? view.size : cap;
    held_block text(TUL_MALLOC(room + 1));
    if (text.p == nullptr) {
        plat_view_close(&view);
        TUL_FAIL(TUL_WINDOWS_FAIL);
    }
    char *out = text.str();
    const size_t step = (size_t)1 << 20;
    size_t len = 0;
    bool ended = false;
    while (len < room && !ended) {
        size_t want = room - len < step ? room - len : step;
        size_t got = plat_view_copy(&view, len, out + len, want);
        const char *nul = static_cast<const char *>(memchr(out + len, '\0', got));
        if (nul != nullptr) {
            len = (size_t)(nul - out);
            ended = true;
        } else {
            len += got;
            ended = got < want; // the file shrank meanwhile
        }
    }
    bool too_long = !ended && view.size > cap;
    plat_view_close(&view);
    TUL_GUARD_TEXT(TUL_WINDOWS_FAIL, !too_long, "size <= INT_MAX - 1");
    out[len] = '\0';
    *text_p = static_cast<char *>(text.release());
    *size_p = (int)len;
    return 0;
}

// ==== Console and processes ===========================================================

TUL_API tul_byte tul__windows_show_console(tul_byte show) { return plat_console_show(show != 0) ? 1 : 0; }

TUL_API int tul__windows_get_parent_pid(void) { return tul__unix_get_parent_pid(); }

TUL_API int tul__windows_get_process_name_by_pid(int pid, char *name)
{
    if (name == TUL_NULL)
        return 0;
    int rc = plat_proc_image_path(pid, name, image_name_max + 1);
    if (rc != 0) {
        errno = rc;
        TUL_SYSFAIL("process image name");
        return TUL_WINDOWS_FAIL;
    }
    return 0;
}

} // extern "C"
