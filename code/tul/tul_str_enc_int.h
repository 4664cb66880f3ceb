/* Text encodings: the set-up the message catalogues run at start-up (private). */
#ifndef TUL_STR_ENC_INT_H
#define TUL_STR_ENC_INT_H

/* Fills in special-letter codes for the current language mode and encoding.
 * Until it runs the codes are those of English mode. */
void tul__str_special_letters_init(void);

#endif
