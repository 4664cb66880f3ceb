/* Internal operations of the shell services (not installed). */
#ifndef TUL_WINDOWS_INT_H
#define TUL_WINDOWS_INT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* What a viewer is started with: the command line as the log shows it and the words
 * it runs as, all in tracked blocks. */
typedef struct tul_windows_viewer_cmd {
    char *line;       /* null: nothing to start */
    char **argv;      /* null-ended; the path whole in its word */
    void *blocks[3];  /* what line and argv live in */
} tul_windows_viewer_cmd;

/* Composes the command that shows path with program (the associated program, quoted
 * when needed, or a file type's command holding "%1").  Answers 0 (cmd->line null
 * when the command comes out empty), or TUL_WINDOWS_FAIL for a line longer than 999
 * characters or a heap that refuses; cmd is then empty.  Free it with
 * tul_windows_viewer_cmd_free in every case. */
int tul_windows_viewer_cmd_make(const char *program, const char *path, tul_windows_viewer_cmd *cmd);
void tul_windows_viewer_cmd_free(tul_windows_viewer_cmd *cmd);

TUL_END_DECLS

#endif
