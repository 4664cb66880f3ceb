// The attribute-prompt name map of the message catalogues.
//
// STAND-IN until name maps land: no map is read (the handle stays 0), so prompts
// are the native prompts and no name is found for a prompt.
#define TUL_SRC "code/tul/tul_nls"
#include "tul_frame.h"
#include "tul_nls_int.h"

int tul_nls_attr_map_read(const char *path, int *handle_p)
{
    TUL_GUARD(TUL_NLS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(handle_p));
    *handle_p = 0;
    return 0;
}

const char *tul_nls_attr_map_value(int handle, const char *name) { return nullptr; }

const char *tul_nls_attr_map_name(int handle, const char *value) { return nullptr; }
