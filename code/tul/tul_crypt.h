/* The buffer encryption format (Blowfish under the installation's parameter table, in
 * a byte form and a text form), DES short texts and the traditional password hash.
 *
 * The parameter table and the DES key are data of the installation, read on first use
 * from the file named by KELTO_CRYPT_PARAMS, else <installation>/all/crypt_params
 * (scripts/gen-crypt-params makes one).  A buffer can be read only with the table that
 * wrote it.  The format functions may run in several threads at once. */
#ifndef TUL_CRYPT_H
#define TUL_CRYPT_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Bits of the method word (below 0x10000): the parameter set in bits 0 to 7 (0 to 7),
 * the text form, and fixed-size blocks instead of line blocks. */
#define TUL_CRYPT_TEXT_FORM 0x100
#define TUL_CRYPT_FIXED_BLOCKS 0x1000

/* Encrypts in_length bytes into out (encr_buffer_alloc bytes) in the method's form. */
TUL_API int tul__crypt_encrypt_buffer(unsigned method, const void *in, int in_length, int encr_buffer_alloc,
                                      void *out, int *out_length);
/* Restores the data; the buffer's own method word rules (method is not used). */
TUL_API int tul__crypt_decrypt_buffer(unsigned method, const void *in, int in_length, int decr_buffer_alloc,
                                      void *out, int *out_length);
/* What a buffer holds, read without its data: the method word, the number of blocks
 * and of data bytes.  The buffer is checked as tul__crypt_decrypt_buffer checks it. */
TUL_API int tul__crypt_buffer_info(const void *buffer, int length, unsigned *method, int *num_blocks,
                                   int *data_length);
/* An output size that tul__crypt_encrypt_buffer can use for in_length bytes. */
TUL_API int tul__crypt_encrypt_max_len(unsigned method, int in_length, int *max_length);
/* 0 when the method word at the start of buffer (4 characters) names param_set,
 * 801001 without a report when it names another. */
TUL_API int tul__crypt_check_method(unsigned param_set, const void *buffer);
/* 2048 minus used when that is more than 10, else 0. */
TUL_API int tul__crypt_filler_length(int used, int *filler_length);
/* filler_length random capital letters and a NUL into out. */
TUL_API int tul__crypt_create_filler(int filler_length, char *out);

/* DES (ECB, the installation's key) of a short text, padded with zero bytes to a multiple
 * of 8.  The result comes from malloc and is freed with free(); *result is set as soon
 * as it exists.  Result length, or -1 bad argument or empty text, -2 key refused or
 * unavailable, -3 no memory. */
TUL_API int crypt_encrypt_string(const char *text, char **result);
/* The reverse; length must be a positive multiple of 8.  The restored text's length. */
TUL_API int crypt_decrypt_string(const char *data, int length, char **result);

/* The traditional DES-based crypt(3) hash (13 characters) of key with the two-character
 * salt, in an area of the library that the next call overwrites (one thread at a time).
 * Null when an argument is bad. */
TUL_API const char *tul__unix_crypt(const char *key, const char *salt);

/* These two do NOT encrypt: they copy the text unchanged, at most 64 bytes, into out
 * (65 bytes), which always ends in a NUL. */
TUL_API int tul__secure_encrypt(void *context, const char *in, char *out);
TUL_API int tul__secure_decrypt(void *context, const char *in, char *out);

TUL_END_DECLS

#endif
