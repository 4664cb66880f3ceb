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

TUL_END_DECLS

#endif
