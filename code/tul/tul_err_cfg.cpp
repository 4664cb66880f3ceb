// The error sound's configuration parameter "error_sound_enable", read and updated
// through the layered configuration.
#define TUL_SRC "code/tul/tul_err"
#include "tul_frame.h"
#include "tul_cfg.h"
#include "tul_err_int.h"

int tul_err_sound_param(int *registered, int *enabled)
{
    TUL_GUARD(-1, TUL_PTR_OK(registered) && TUL_PTR_OK(enabled));
    *registered = 0;
    *enabled = 0;
    int index = -1;
    uint32_t type = 0;
    // Only a truth value is read: a parameter of that name registered with another
    // type would not fit the one byte the value is read into.
    if (!tul__cfg_exists("error_sound_enable", &index, &type) || type != TUL_CFG_BOOL)
        return 0;
    tul_byte value = 0, found = 0;
    TUL_CALL(tul__cfg_get("error_sound_enable", &value, &found));
    *registered = found ? 1 : 0;
    *enabled = value ? 1 : 0;
    return 0;
}

int tul_err_sound_param_update(const char *value)
{
    TUL_CALL(tul__cfg_update("error_sound_enable", value, TUL_CFG_USER));
    return 0;
}
