/* Compressed buffers (a short text header and independent zlib members) and gzip
 * buffers (one RFC 1952 member), both in caller-provided memory. */
#ifndef TUL_COMPRESS_H
#define TUL_COMPRESS_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* The header's magic text and version; a reader recognises a compressed buffer by them. */
#define TUL_COMPRESS_MAGIC "#@COMPRESSED BUFFER VER"
#define TUL_COMPRESS_VERSION "01.00"

/* Writes the compressed buffer of orig_buffer into comp_buffer (comp_buffer_alloc bytes)
 * and sets its length.  level: negative for zlib's default, 0 to 8.  With verify set the
 * result is read back and compared.  0, 802001 or 802002. */
TUL_API int tul__compress_gzip_buffer(int level, int verify, const void *orig_buffer, int orig_buffer_length,
                                      int comp_buffer_alloc, void *comp_buffer, int *comp_buffer_length);
/* Restores the data of a compressed buffer into decp_buffer (decp_buffer_alloc bytes).
 * A damaged or truncated buffer gives 802001. */
TUL_API int tul__compress_gunzip_buffer(const void *comp_buffer, int comp_buffer_length, int decp_buffer_alloc,
                                        void *decp_buffer, int *decp_buffer_length);
/* Whether buffer starts with the magic text (the flag), and then its uncompressed length.
 * buffer holds at least 23 bytes or ends in a NUL within its length. */
TUL_API int tul__compress_test_buffer(const void *buffer, tul_byte *compressed_p, int *orig_length_p);
/* Writes a gzip buffer (no name, time 0) of orig_buffer. */
TUL_API int tul__compress_write_gzbuffer(int level, const void *orig_buffer, int orig_buffer_length,
                                         int comp_buffer_alloc, void *comp_buffer, int *comp_buffer_length);
/* Restores the data of a gzip buffer (one member or several). */
TUL_API int tul__compress_read_gzbuffer(const void *comp_buffer, int comp_buffer_length, int decp_buffer_alloc,
                                        void *decp_buffer, int *decp_buffer_length);
/* The uncompressed length stored in a gzip buffer's trailer. */
TUL_API int tul__compress_gzbuffer_orig_size(const void *comp_buffer, int comp_buffer_length,
                                             int *orig_buffer_length);
/* 1 when the buffer is at least 19 bytes long and begins with 0x1F 0x8B, else 0. */
TUL_API int tul__compress_gzbuffer_check(const void *buffer, int length);

TUL_END_DECLS

#endif
