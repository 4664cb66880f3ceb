/* Message keys and string catalogues. */
#ifndef TUL_NLS_H
#define TUL_NLS_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* The text to show for a message key "@$@#module@$@#category@$@#number@$@#default";
 * any other text comes back unchanged. */
TUL_API const char *tul__nls_nlst(const char *in_str);
TUL_API tul_byte tul__nls_lang_english(void);
TUL_API int tul__nls_encoding(void);

TUL_END_DECLS

#endif
