/* Internal counterparts of the standard string functions that walk whole characters
 * (private; never installed).  The string module's wrappers switch to these in a
 * multibyte language.  Each has an English face (the standard function on bytes),
 * chosen by this module's own English flag. */
#ifndef TUL_I18N_INT_H
#define TUL_I18N_INT_H

#include "tul_i18n.h"

/* Position of a reentrant tokenizer: next start and the text's end (both null at rest). */
typedef struct tul_i18n_tok {
    char *next;
    char *end;
} tul_i18n_tok;

/* This module's English flag (tests and start-up code). */
tul_byte tul__i18n_english(void);
void tul__i18n_set_english(tul_byte english);

/* Character length without the guard (1 for NUL and invalid bytes). */
int tul__i18n_len(const char *s);
/* The runtime's raw answer: 0 for NUL, -1 for an invalid sequence (multibyte mode only). */
int tul__i18n_len_raw(const char *s);

char *tul__i18n_mbNext(const char *s);
char *tul__i18n_mbStrncpy(char *dst, const char *src, int n);
char *tul__i18n_mbStrncat(char *dst, const char *src, int n);
int tul__i18n_mbStrcmp(const char *a, const char *b);
int tul__i18n_mbStrncmp(const char *a, const char *b, int n);
int tul__i18n_mbStrncasecmp(const char *a, const char *b, int n);
char *tul__i18n_mbStrchr(const char *s, int c);
char *tul__i18n_mbStrrchr(const char *s, int c);
char *tul__i18n_mbStrstr(const char *s, const char *pat);
int tul__i18n_mbStrspn(const char *s, const char *set);
int tul__i18n_mbStrcspn(const char *s, const char *set);
char *tul__i18n_mbStrpbrk(const char *s, const char *set);
/* The tokenizer with the module's own state, and the reentrant form for library code. */
char *tul__i18n_mbStrtok(char *s, const char *delim);
char *tul__i18n_mbStrtok_r(char *s, const char *delim, tul_i18n_tok *state);

int tul__i18n_mbIsalpha(const char *c);
int tul__i18n_mbIsalnum(const char *c);
int tul__i18n_mbIsdigit(const char *c);
int tul__i18n_mbIslower(const char *c);
int tul__i18n_mbIsupper(const char *c);
int tul__i18n_mbIscntrl(const char *c);
int tul__i18n_mbIsprint(const char *c);
int tul__i18n_mbIsgraph(const char *c);
void tul__i18n_mbToUpper(char *dst, const char *src);

#endif
