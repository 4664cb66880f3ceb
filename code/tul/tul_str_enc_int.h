/* Text encodings: the set-up the message catalogues run at start-up, and the Base64
 * encoder in a block of the text's own size (private). */
#ifndef TUL_STR_ENC_INT_H
#define TUL_STR_ENC_INT_H

/* Fills in special-letter codes for the current language mode and encoding.
 * Until it runs the codes are those of English mode. */
void tul__str_special_letters_init(void);

/* tul__str_encode64 with the same checks, reports and statuses, but *out_p is a block
 * of 4 * ((len + 2) / 3) + 1 bytes (the text and its NUL), for callers that are
 * promised only the text. */
#ifdef __cplusplus
extern "C" {
#endif
int tul__str_encode64_fit(const void *buf, char **out_p, int len);
#ifdef __cplusplus
}
#endif

#endif
