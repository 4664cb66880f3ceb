/* Multibyte text primitives: walking, copying, comparing and classifying text whose
 * characters may take several bytes (Japanese, Chinese and Korean encodings).
 * In English mode every operation is the plain byte-wise standard function. */
#ifndef TUL_I18N_H
#define TUL_I18N_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Sets this module's English flag from the message catalogues' decision; returns it. */
TUL_API tul_byte tul__i18n_init(void);
/* Length in bytes of the character at s (1 for the terminating NUL and for invalid bytes). */
TUL_API int tul__i18n_mbLen(const char *s);
/* The position n characters after s. */
TUL_API char *tul__i18n_mbNcharNext(const char *s, int n);
/* The start of the character that ends just before pc; pStart - 1 when pc <= pStart. */
TUL_API char *tul__i18n_mbCharPrev(const char *pStart, const char *pc);
/* Number of characters (bytes in English mode); null gives 0. */
TUL_API int tul__i18n_mbStrLenChars(const char *s);
/* strncpy / strncat / strncmp counting n characters instead of bytes. */
TUL_API char *tul__i18n_mbStrNcpyChars(char *sTarget, const char *sSource, int n);
TUL_API char *tul__i18n_mbStrNcatChars(char *sTarget, const char *sSource, int n);
TUL_API int tul__i18n_mbStrNcmpChars(const char *sString1, const char *sString2, int n);
/* Lower-cases one character of src into dst (multibyte characters are copied as they are). */
TUL_API void tul__i18n_mbToLower(char *dst, const char *src);
/* True when some character of s takes two bytes or more. */
TUL_API tul_byte tul__i18n_mbStringHasMbChars(const char *s);

TUL_END_DECLS

#endif
