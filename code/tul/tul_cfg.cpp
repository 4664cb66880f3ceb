#define TUL_SRC "code/tul/tul_cfg"
#include "tul_frame.h"
#include "tul_cfg.h"
extern "C" TUL_API int tul__cfg_get(const char *name, void *val_p, tul_byte *found_p)
{
    if (found_p) *found_p = 0;
    return 0;
}
