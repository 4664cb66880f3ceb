/* The string module's private face (never installed): its state, shared by the
 * module's source files, and the internal operations other modules call. */
#ifndef TUL_STR_INT_H
#define TUL_STR_INT_H

#include "tul_str.h"
#include "tul_i18n_int.h"

#include <limits.h>
#include <string.h>

struct TulStrState {
    tul_byte english; /* non-zero: one byte is one character */
};
extern TulStrState tul_str_state;

/* The start-up's setter of the English flag (the message catalogues call it). */
void tul__str_set_english(tul_byte english);

/* Length of the character at s in the current mode (1 in English mode). */
inline int tul__str_char_len(const char *s)
{
    return tul_str_state.english ? 1 : tul__i18n_len(s);
}

/* Moves p on by step bytes but stops at its NUL. */
inline const char *tul__str_advance(const char *p, int step)
{
    for (int i = 0; i < step && *p != '\0'; i++)
        p++;
    return p;
}

/* One character of each side, lowered, compared as one character. */
inline int tul__str_cmp_lowered_char(const char *a, const char *b)
{
    char sa[MB_LEN_MAX + 1], sb[MB_LEN_MAX + 1];
    memset(sa, 0, sizeof sa);
    memset(sb, 0, sizeof sb);
    tul__str_tolower(sa, a);
    tul__str_tolower(sb, b);
    return tul__i18n_mbStrNcmpChars(sa, sb, 1);
}

/* strtok with the caller's own position, for library code: it never moves the
 * position of the caller's tul__str_strtok or strtok. */
char *tul__str_strtok_r(char *s, const char *delim, tul_i18n_tok *state);

#endif
