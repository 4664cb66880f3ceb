/* Shell commands and scripts through the installation's shell, files opened in the
 * configured editors, and a host that runs a server program as a service.
 *
 * The installation's shell is the tcsh of the installation's "nv/bin" directory
 * (tul__unix_get_csh_path).  tul__com_system hands it the command text itself, so the
 * command is shell syntax and the caller answers for what it holds.  Scripts and
 * editors never go through a second shell: a script path and a file path reach the
 * program as one argument each, whatever characters they hold, and a file path that
 * begins with "-" is passed as "./-..." so that no program reads it as an option.
 *
 * Every call that starts a program answers 0 once the program was started (and, when
 * it waits, once it ended), whatever its exit code; 5001 when it could not be started
 * or a guard failed; or the failure of the shell-path or configuration query.
 *
 * Threads: the system-enabled flag is process-wide and unlocked.  The service host is
 * called once, from the application's main thread, at start-up. */
#ifndef TUL_COM_SCRIPT_H
#define TUL_COM_SCRIPT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Longest file path the spreadsheet opener uses (bytes, without the NUL); a longer
 * path is cut in place. */
#define TUL_COM_EXCEL_PATH_MAX 2559

/* A command lookup by file extension (without the dot) into out (at least 512 bytes):
 * 0 with the "open" command of the file type, another status when there is none. */
typedef int (*tul_com_cmd_lookup_fn)(const char *ext, char *out);

/* Runs the command with the installation's shell ("-cf", the command after its leading
 * blanks, every back slash turned into "/") and waits for the shell to end.  While
 * the system-enabled flag is clear an internal report is written first; the command
 * still runs. */
TUL_API int tul__com_system(const char *command);
/* Runs the script with the installation's shell ("-f" and the script path as one
 * argument) and waits for it. */
TUL_API int tul__com_run_script(const char *script);
/* Set or clear the system-enabled flag (it starts set).  Both answer 0. */
TUL_API int tul__com_system_enable(void);
TUL_API int tul__com_system_disable(void);

/* Opens the file in the editor the configuration parameter "kiv_editor_text" names
 * (its words, then the path; back slashes of both turned into "/").  With background
 * set the call does not wait for the editor.  unused is ignored. */
TUL_API int tul__com_sys_editor(const char *path, const char *unused, tul_byte background);
/* The same, with the path escaped for the shell (a back slash before every blank,
 * single quote and back slash) in the command line; since no shell reads that line
 * here, the editor receives the word it stands for, the path, as one argument. */
TUL_API int tul__com_sys_editor_expand(const char *path, const char *unused, tul_byte background);
/* Opens the file in the program that lookup names for the extension "xls": the
 * command is cut before its last "/" (its switches), its last two double quotes
 * become single quotes, and it is logged with the escaped path as an ACTION entry.
 * path is cut in place to TUL_COM_EXCEL_PATH_MAX bytes.  A failed lookup is reported,
 * starts nothing and gives 5001, as does a program that cannot be started. */
TUL_API int tul__com_sys_editor_excel(char *path, const char *unused, tul_byte background,
                                      tul_com_cmd_lookup_fn lookup);

/* Lets a server program run as a service.  The options "-install", "-remove" and
 * "-?" (or "/..."; compared without case) as the second argument do their work and
 * end the process with exit code 0; "-debug" is taken out of the vector (the later
 * elements move down, its null too) and the program runs as a console program.
 * Without an option the program is handed to the service manager, and runs as a
 * console program where there is none (as on this system).  Console mode answers
 * Ctrl+C and Ctrl+Break with a log entry instead of ending the process.  name (or
 * null for argv[0]) is the short name; the service is "Kelto <name> Server".
 * Answers 0 when the application should go on with its work. */
TUL_API int tul__com_make_daemon(int argc, char **argv, const char *name, tul_byte automatic);

TUL_END_DECLS

#endif
