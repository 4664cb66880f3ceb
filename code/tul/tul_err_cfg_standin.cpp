// The error sound's configuration parameter "error_sound_enable".
//
// STAND-IN until the layered configuration lands: the parameter is not registered,
// so the sound plays whenever its flag is set, and the toggle changes nothing.
#define TUL_SRC "code/tul/tul_err"
#include "tul_frame.h"
#include "tul_err_int.h"

int tul_err_sound_param(int *registered, int *enabled)
{
    TUL_GUARD(-1, TUL_PTR_OK(registered) && TUL_PTR_OK(enabled));
    *registered = 0;
    *enabled = 0;
    return 0;
}

int tul_err_sound_param_update(const char *value) { return 0; }
