/* The installation layout and the environment file. */
#ifndef TUL_KELTO_H
#define TUL_KELTO_H

#include "tul_base.h"

TUL_BEGIN_DECLS

TUL_API const char *tul__kelto_get_tmp(void);

TUL_END_DECLS

#endif
