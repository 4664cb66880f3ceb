/* The version family's private face (never installed). */
#ifndef KIV_VER_INT_H
#define KIV_VER_INT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* The stored copyright extension, for the about text the application draws. */
const char *kiv_ver_copyrights_extension(void);

TUL_END_DECLS

#endif
