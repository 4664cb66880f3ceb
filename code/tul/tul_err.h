/* Error texts: extended error text, the error sound, the runtime's error text. */
#ifndef TUL_ERR_H
#define TUL_ERR_H

#include "tul_base.h"

TUL_BEGIN_DECLS

TUL_API void tul__err_ext(int status, const char *fmt, ...);
TUL_API void tul__err_ext_add(int status, const char *fmt, ...);
TUL_API const char *tul__err_ext_get(int status);
TUL_API void tul__err_ext_reset(void);
TUL_API void tul__err_sound(void);
TUL_API void tul__err_sound_enable(tul_byte flag);
TUL_API const char *tul__err_unix(void);

TUL_END_DECLS

#endif
