/* Shell services: the open and save file dialogs, the folder chooser, the programs
 * associated with file types, starting a file's viewer, reading a file through a
 * read-only view, the console window and two process queries.
 *
 * On Linux the dialogs answer "cancelled" and a file type's program is xdg-open when
 * it is on PATH (see the README's platform notes).
 *
 * Statuses: 0, TUL_WINDOWS_FAIL (a failed guard or system call),
 * TUL_WINDOWS_NO_PROGRAM, TUL_WINDOWS_NO_VIEW.
 *
 * Threads: the dialogs run modally on the calling thread, which must be the
 * application's user-interface thread; the module keeps no state between calls. */
#ifndef TUL_WINDOWS_H
#define TUL_WINDOWS_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* The mode of tul__windows_show_file_dialog that opens; any other value saves. */
#define TUL_WINDOWS_DIALOG_OPEN 10

/* An open (mode TUL_WINDOWS_DIALOG_OPEN) or save dialog.  filters is a null-ended
 * array of texts in pairs, a description and its patterns ("*.txt *.log"), or null;
 * the pairs must fit 1000 bytes laid out.  file_name (at least 513 bytes) proposes a
 * name when not empty and receives the chosen path; it is left alone when the user
 * cancels.  filter (at least 1000 bytes, or null) receives the pattern the user typed,
 * or else the description of the pair selected last.  *success_p becomes 1 when a
 * file was chosen, else 0.  A null title gives "Open File..." or "Save File...". */
TUL_API int tul__windows_show_file_dialog(void *owner, const char *init_dir, const char *const *filters,
                                          const char *title, int mode, char *file_name, char *filter,
                                          int *success_p);

/* The folder chooser, opening at init_dir (or null).  When a folder is chosen its path
 * goes into path (at least 513 bytes) and *success_p becomes 1, else 0.  Answers 0,
 * or TUL_WINDOWS_FAIL for a failed guard. */
TUL_API int tul__windows_open_dir_select(void *owner, const char *init_dir, const char *title, char *path,
                                         int *success_p);

/* The "open" command of the file type of an extension (without the dot) into cmd (at
 * least 512 bytes, or null), with "%1" where the file goes.  TUL_WINDOWS_NO_PROGRAM
 * (cmd empty) when the type has none. */
TUL_API int tul__windows_get_cmd_by_file_ext(const char *ext, char *cmd);

/* Starts the program that shows the file user_path, detached, and sets *handled_p to
 * 1 when it started.  A path without a "." and a file type without a program answer 0
 * with the flag 0.  The path is handed to the program as it is: the command of its
 * file type is split into words without a shell, environment references in the
 * command are expanded, and the path is one argument of its own. */
TUL_API int tul__windows_activate_viewer(char *user_path, tul_byte *handled_p);

/* Reads the file path through a read-only view: *text_p receives its content up to its
 * first NUL byte or its end, as a new text (free it with tul__mem_free), and *size_p
 * its length.  name, the name of a shared mapping, has no counterpart here and is not
 * used.  TUL_WINDOWS_NO_VIEW when the file cannot be opened or mapped (an empty file
 * cannot be mapped). */
TUL_API int tul__windows_shared_file_read(const char *name, const char *path, char **text_p, int *size_p);

/* Hides (show 0) or shows the console window of the process; answers whether it was
 * visible before.  Without a console window (always, on Linux) nothing happens and the
 * answer is 0. */
TUL_API tul_byte tul__windows_show_console(tul_byte show);

/* The id of the process that started this one, or -1 when it cannot be found. */
TUL_API int tul__windows_get_parent_pid(void);

/* The full path of the image the process pid runs, at most 1024 characters, into name
 * (1025 bytes, or null: then nothing is looked up).  TUL_WINDOWS_FAIL when the process
 * cannot be looked at. */
TUL_API int tul__windows_get_process_name_by_pid(int pid, char *name);

TUL_END_DECLS

#endif
