/* Private counterparts of the installation layout, reachable from the tests. */
#ifndef TUL_KELTO_INT_H
#define TUL_KELTO_INT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Walks up from an executable's path looking for the installation directory
 * (the first one holding "get") and the root (the first one holding "sys").
 * edir and root receive TUL_KELTO_EXE_SIZE bytes each; 1 when both were found. */
#define TUL_KELTO_EXE_SIZE 1025
int tul_kelto_find_install(const char *exe_path, char *edir, char *root);

/* The start-up walk from a given executable path; keep_user_file selects the
 * "smart" form (the user's KELTO_ENV_FILE is applied and put back). */
int tul_kelto_init_from_exe(const char *exe_path, int keep_user_file);

TUL_END_DECLS

#endif
