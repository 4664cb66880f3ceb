// Platform layer: child processes, process queries and command lines.
#ifndef PLAT_PROC_H
#define PLAT_PROC_H

#include <stddef.h>

// Splits a command line into words by the Windows rules: blanks and tabs separate
// words, double quotes group, 2n back slashes before a quote give n back slashes and
// the quote toggles grouping, 2n+1 give n and a literal quote, a doubled quote inside
// a group gives a literal quote, other back slashes are literal.  The words are written
// NUL-terminated into buf (strlen(line)+1 bytes always suffice) and pointed to from
// words, followed by a null entry.  Returns the word count, or -1 when buf or words
// (max_words entries, the null included) are too small.
int plat_split_command_line(const char *line, char *buf, size_t buf_size, char **words, int max_words);

// Standard streams of a child: -1 inherits the parent's descriptor.
struct plat_spawn_fds {
    int in;
    int out;
    int err;
};

// Starts argv[0] (searched in PATH when it holds no "/") with argv, the parent's
// environment and current directory.  fds (or null) connects the child's standard
// streams through spawn file actions, so the parent's own descriptors never move.
// Returns 0 and the child's id, or an errno value.
int plat_spawn(char *const argv[], const plat_spawn_fds *fds, int *pid);

// Waits without limit for the child; its exit code, or 128 + the signal that ended it.
// Returns 0 or an errno value.
int plat_wait(int pid, int *exit_code);

// Gives up interest in a child that nobody waits for: it is reaped on a later call of
// plat_spawn or plat_release, so that released children do not stay zombies.
void plat_release(int pid);

// Ends the process unconditionally.  Returns 0 or an errno value.
int plat_kill(int pid);

// Parent id of a process from /proc.  Returns 0 or an errno value.
int plat_proc_parent(int pid, int *ppid);

// Base name of the image a process runs (its executable).  Returns 0 or an errno value
// (ERANGE when the name does not fit in size bytes).
int plat_proc_image_name(int pid, char *buf, size_t size);
// Full path of the image a process runs (the kernel's form of it), cut to size-1
// bytes.  Returns 0, or an errno value when the process cannot be looked at.
int plat_proc_image_path(int pid, char *buf, size_t size);

// Up to max ids of running processes, in ascending order.  Returns the count, or -1.
int plat_proc_list(int *pids, int max);

// Full path of the running executable.  Returns 0 or an errno value.
int plat_exe_path(char *buf, size_t size);

#endif
