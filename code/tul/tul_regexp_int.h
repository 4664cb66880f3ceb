/* The regular-expression module's private face (never installed). */
#ifndef TUL_REGEXP_INT_H
#define TUL_REGEXP_INT_H

#include "tul_base.h"

/* Whether the last tul__regexp_comp failed only for want of memory (the pattern may
 * compile another time). */
tul_byte tul__regexp_out_of_space(void);

#endif
