/* Internal operations of the script runner (not installed). */
#ifndef TUL_COM_SCRIPT_INT_H
#define TUL_COM_SCRIPT_INT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Runs the script with the installation's shell like tul__com_run_script, with the
 * texts of args (null-terminated, or null for none) as further arguments, each one
 * word: "-f", the script, args...  Waits for the shell; its exit code goes to
 * *exit_code_p (may be null; 128 + the signal when a signal ended it).  0 once the
 * shell ran, 5001, or the shell-path query's failure. */
int tul_com_run_script_args(const char *script, const char *const *args, int *exit_code_p);

/* The vector an editor is started with: the words of the editor command (blanks
 * separate, single and double quotes group, a back slash takes the next character,
 * nothing is expanded), then the path as one word ("./" in front when it begins with
 * "-").  One
 * tracked block holds the null-terminated vector and its texts; the caller frees it.
 * 0, or 5001 (an editor command without words among the failures). */
int tul_com_editor_argv(const char *editor, const char *path, char ***argv_p);
/* The path escaped for the shell (a back slash before every blank, single quote and
 * back slash, characters taken whole), as a tracked text, or null. */
char *tul_com_escape_path(const char *path);
/* A registered program command made fit to run, in place: cut before the last "/"
 * that begins a word (its switches), the last two double quotes made single quotes,
 * back slashes made "/". */
void tul_com_trim_registered_command(char *cmd);

TUL_END_DECLS

#endif
