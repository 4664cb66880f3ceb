/* Internal operations of the operating-system services (not installed). */
#ifndef TUL_UNIX_INT_H
#define TUL_UNIX_INT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* The operating system's product name into out (257 bytes): the short form, or with
 * detailed the build and the word size appended ("... (build 6.1.0-18-amd64), 64-bit").
 * *recognised_p becomes 0 only when no os-release file names the distribution; the
 * name is then "<kernel> unknown version". */
void tul__unix_os_product_name(char *out, int detailed, tul_byte *recognised_p);

TUL_END_DECLS

#endif
