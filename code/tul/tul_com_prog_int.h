/* Progress tracker internals shared with the tests (hidden, not installed). */
#ifndef TUL_COM_PROG_INT_H
#define TUL_COM_PROG_INT_H

#include <stdint.h>

/* The tracker's clock in whole seconds; null restores the system clock.  Lets the
 * tests step through the first delay and the report interval without waiting. */
typedef int64_t (*tul_com_prog_clock)(void);
void tul_com_prog_set_clock(tul_com_prog_clock now);

#endif
