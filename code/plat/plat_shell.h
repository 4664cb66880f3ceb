// Platform layer: the desktop shell's services (file and folder dialogs, the programs
// associated with file types, starting a viewer) and read-only views of files.
//
// Linux has no twin of the shell's dialogs or of its registry of file types:
//  - a dialog answers "cancelled", unless a test has installed an answerer
//    (plat_dialog_set_answerer), which then plays the user;
//  - a file type's program is xdg-open, found on PATH when it exists there; without it
//    no file type has a program.
#ifndef PLAT_SHELL_H
#define PLAT_SHELL_H

#include <stddef.h>

// ---- dialogs -------------------------------------------------------------------------

// Sizes of the fields a file dialog works in.
enum {
    PLAT_DIALOG_FILTER_SIZE = 1000,  // filter pairs, the pattern the user types
    PLAT_DIALOG_FILE_SIZE = 513,     // proposed name in, chosen path out
    PLAT_DIALOG_TITLE_SIZE = 512,    // bare file name of the choice
};

// Option bits of a file dialog.
enum {
    PLAT_DIALOG_HIDE_READ_ONLY = 1,      // no read-only check box
    PLAT_DIALOG_KEEP_CURRENT_DIR = 2,    // the process's current directory does not move
    PLAT_DIALOG_ASK_OVERWRITE = 4,       // ask before an existing file is chosen for saving
};

// One open or save dialog.  The caller fills the "in" fields; the dialog (or the
// answerer) fills the "out" ones and leaves the rest alone.
struct plat_file_dialog {
    void *owner;                  // in: the owner window (unused here)
    int save;                     // in: 0 open, 1 save
    int options;                  // in: PLAT_DIALOG_* bits
    const char *filters;          // in: NUL-separated texts, description then patterns, ended by
                                  //     an empty text; null for none
    int filter_index;             // in: the pair selected first (1-based); out: the pair selected last
    const char *initial_dir;      // in: or null
    const char *title;            // in: the dialog's heading
    char custom_filter[PLAT_DIALOG_FILTER_SIZE];  // out: the pattern the user typed, or empty
    char file[PLAT_DIALOG_FILE_SIZE];             // in: proposed name or empty; out: the chosen path
    char file_title[PLAT_DIALOG_TITLE_SIZE];      // out: the chosen file's bare name
};

// The folder chooser.
struct plat_folder_dialog {
    void *owner;                  // in: unused here
    const char *initial_dir;      // in: selected when the dialog opens; or null
    const char *title;            // in: the heading above the tree
    char path[PLAT_DIALOG_FILE_SIZE];  // out: the chosen folder
};

// Plays the user in tests: answers 1 (chosen) or 0 (cancelled) after filling the out
// fields.  Either pointer may be null for a dialog kind that should just cancel.
struct plat_dialog_answerer {
    int (*file)(plat_file_dialog *d);
    int (*folder)(plat_folder_dialog *d);
};

// Installs the answerer (null: every dialog cancels again).  Not thread-safe: set it
// before the dialogs run.
void plat_dialog_set_answerer(const plat_dialog_answerer *a);

// Runs the dialog modally.  Returns 1 when the user chose a file (d->file holds its
// path, d->file_title its bare name), 0 when cancelled; d->filter_index and
// d->custom_filter tell what the filter was at the end in both cases.
int plat_show_file_dialog(plat_file_dialog *d);

// Runs the folder chooser.  Returns 1 with d->path set, or 0 when cancelled.
int plat_show_folder_dialog(plat_folder_dialog *d);

// ---- file types and viewers ----------------------------------------------------------

// The program that opens a file, by the file's name and directory: its full path into
// buf (size bytes).  It counts only when it is a program (an executable regular file;
// on Windows, a name ending in ".exe").  Returns 0, or ENOENT when there is none,
// ERANGE when its path does not fit.
int plat_assoc_program(const char *file, const char *dir, char *buf, size_t size);

// The "open" command of a file type named by its extension (without the dot), as a
// command line with "%1" where the file goes: "\"/usr/bin/xdg-open\" \"%1\"".  Returns 0,
// or ENOENT when the type has no program, ERANGE when the command does not fit.
int plat_assoc_command(const char *ext, char *buf, size_t size);

// Starts argv[0] (searched in PATH when it holds no "/") with argv as a detached
// program: a session of its own, the parent's environment and standard streams, none
// of the parent's other descriptors, dir as its current directory.  Nobody waits for
// it; it is reaped by later spawns.  Returns 0, or an errno value.
int plat_start_detached(char *const argv[], const char *dir);

// ---- consoles and processes ----------------------------------------------------------

// Shows (show != 0) or hides the console window of the process.  Returns whether it
// was visible before; a process without a console window (always, here) gets 0 and
// nothing happens.
int plat_console_show(int show);


// ---- read-only views of files --------------------------------------------------------

// A whole file mapped read-only (MAP_PRIVATE).
struct plat_file_view {
    const unsigned char *data;
    size_t size;     // the file's size when it was mapped
    int fd;          // kept for copies when the kernel refuses the safe copy
};

// Opens the file for reading (others may go on reading and writing it) and maps all of
// it.  Returns 0, or an errno value (EINVAL for an empty file, which cannot be mapped);
// on failure nothing stays open.
int plat_view_open(const char *path, plat_file_view *v);

// Copies n bytes from offset of the view into dst.  A file that shrank after it was
// mapped has pages that would fault when touched: the copy stops there instead, and
// the bytes copied are returned (fewer than n then).
size_t plat_view_copy(const plat_file_view *v, size_t offset, void *dst, size_t n);

// Releases the mapping and the file.
void plat_view_close(plat_file_view *v);

#endif
