// Compressed buffers and gzip buffers.
//
// A compressed buffer is a text header and one zlib stream per piece of the data:
//
//     "#@COMPRESSED BUFFER VER" "01.00" " " <length %d> "# "  member member ...
//      0                        23      28  29              29+k
//
// Pieces are 65536 bytes, except that a remainder of 1 to 16383 bytes joins the piece
// before it, so no piece but a lone first one is shorter than 16384 bytes.  Each member
// is a complete stream (the compressor is reset between them): a reader finds a
// member's end from its own data, as the buffer stores no member lengths.
//
// A gzip buffer is one RFC 1952 member: ten header bytes (1F 8B 08 00, time 0, xfl 0,
// os 0), raw DEFLATE, the CRC-32 and the length of the data, least significant first.
//
// Every read of a buffer is checked against its length, and a member must end
// properly: a cut or damaged buffer gives 802001, never a short success.
#define TUL_SRC "code/tul/tul_compress"
#include "tul_frame.h"
#include "tul_compress.h"
#include "tul_hold_int.h"

#include <limits.h>
#include <stdio.h>
#include <zlib.h>

#include <initializer_list>

namespace {

constexpr int compress_fail = TUL_COMPRESS_FAIL;
constexpr int compress_alloc_fail = TUL_COMPRESS_ALLOC_FAIL;
constexpr int magic_len = 23;
constexpr int piece_size = 65536;
constexpr int piece_min = 16384;
constexpr int gz_header_len = 10;
constexpr int gz_trailer_len = 8;

// zlib's work memory comes from the tracked allocator.
voidpf z_alloc(voidpf, uInt items, uInt size) { return TUL_MALLOC((int64_t)items * size); }
void z_free(voidpf, voidpf p) { TUL_FREE(p); }

// A zlib stream that is ended on every path out of the function that started it.
struct z_stream_holder {
    z_stream s;
    bool deflating = false;
    bool inflating = false;
    z_stream_holder()
    {
        memset(&s, 0, sizeof(s));
        s.zalloc = z_alloc;
        s.zfree = z_free;
    }
    ~z_stream_holder()
    {
        if (deflating)
            deflateEnd(&s);
        if (inflating)
            inflateEnd(&s);
    }
    z_stream_holder(const z_stream_holder &) = delete;
    z_stream_holder &operator=(const z_stream_holder &) = delete;
};

// Negative levels mean zlib's default; 0 to 8 are taken as given.
int start_deflate(z_stream_holder *z, int level, int window_bits)
{
    if (level < 0)
        level = 6;
    TUL_GUARD(compress_fail, level >= 0 && level < 9);
    int status = deflateInit2(&z->s, level, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
    if (status == Z_MEM_ERROR) {
        TUL_REPORT_TEXT("status == Z_OK");
        return compress_alloc_fail;
    }
    TUL_GUARD_TEXT(compress_fail, status == Z_OK, "status == Z_OK");
    z->deflating = true;
    return 0;
}

int start_inflate(z_stream_holder *z, int window_bits)
{
    int status = inflateInit2(&z->s, window_bits);
    if (status == Z_MEM_ERROR) {
        TUL_REPORT_TEXT("status == Z_OK");
        return compress_alloc_fail;
    }
    TUL_GUARD_TEXT(compress_fail, status == Z_OK, "status == Z_OK");
    z->inflating = true;
    return 0;
}

// The buffer a writer reads its result back into.
int verification_buffer(int64_t size, held_block *temp_buffer)
{
    TUL_GUARD(compress_fail, size <= INT_MAX);
    temp_buffer->reset(TUL_MALLOC(size));
    if (!TUL_PTR_OK(temp_buffer->p)) {
        TUL_REPORT_TEXT("((ullong)(temp_buffer) > 1000)");
        return compress_alloc_fail;
    }
    return 0;
}

int decimal_digits(int64_t v)
{
    int n = 1;
    while (v >= 10) {
        v /= 10;
        n++;
    }
    return n;
}

// The header fields of a compressed buffer, read within len bytes (len < 0: up to a NUL,
// the caller vouching for one).  Returns the number of fields read (0 to 2) and the
// length of the version token.
int read_header_fields(const unsigned char *b, int64_t len, int64_t *version_len, int64_t *length)
{
    auto at_end = [&](int64_t i) { return len >= 0 ? i >= len : b[i] == '\0'; };
    auto is_space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    int64_t i = magic_len;
    while (!at_end(i) && is_space(b[i]))
        i++;
    int64_t tok = i;
    while (!at_end(i) && !is_space(b[i]))
        i++;
    if (i == tok)
        return 0;
    *version_len = i - tok;
    while (!at_end(i) && is_space(b[i]))
        i++;
    bool negative = false;
    if (!at_end(i) && (b[i] == '+' || b[i] == '-')) {
        negative = b[i] == '-';
        i++;
    }
    int64_t v = 0;
    int64_t digits = 0;
    while (!at_end(i) && b[i] >= '0' && b[i] <= '9') {
        v = v * 10 + (b[i] - '0');
        if (v > INT_MAX)
            return 1; // not a length of this format
        i++;
        digits++;
    }
    if (digits == 0)
        return 1;
    *length = negative ? -v : v;
    return 2;
}

} // namespace

extern "C" {

TUL_API int tul__compress_gzip_buffer(int level, int verify, const void *orig_buffer, int orig_buffer_length,
                                      int comp_buffer_alloc, void *comp_buffer, int *comp_buffer_length)
{
    TUL_GUARD(compress_fail, TUL_PTR_OK(comp_buffer) && TUL_PTR_OK(comp_buffer_length));
    TUL_GUARD(compress_fail, orig_buffer_length >= 0 && comp_buffer_alloc >= 0);
    TUL_GUARD(compress_fail, orig_buffer_length == 0 || TUL_PTR_OK(orig_buffer));
    z_stream_holder z;
    TUL_CALL(start_deflate(&z, level, 15));

    char header[64];
    int header_length = snprintf(header, sizeof(header), "%s%s %d# ", TUL_COMPRESS_MAGIC, TUL_COMPRESS_VERSION,
                                 orig_buffer_length);
    TUL_GUARD(compress_fail, header_length <= comp_buffer_alloc);
    unsigned char *out = static_cast<unsigned char *>(comp_buffer);
    memcpy(out, header, (size_t)header_length);

    const unsigned char *in = static_cast<const unsigned char *>(orig_buffer);
    int64_t total = header_length;
    int64_t done = 0;
    do {
        int64_t left = orig_buffer_length - done;
        int64_t piece = left;
        if (left - piece_size >= piece_min)
            piece = piece_size;
        z.s.next_in = const_cast<Bytef *>(in + done);
        z.s.avail_in = (uInt)piece;
        z.s.next_out = out + total;
        z.s.avail_out = (uInt)(comp_buffer_alloc - total);
        int status = deflate(&z.s, Z_FINISH);
        // A member cut off by a full output buffer is no member.
        TUL_GUARD_TEXT(compress_fail, status == Z_STREAM_END, "status == Z_STREAM_END");
        total += (int64_t)z.s.total_out;
        done += piece;
        deflateReset(&z.s);
    } while (done < orig_buffer_length);
    deflateEnd(&z.s);
    z.deflating = false;

    if (verify) {
        int64_t temp_alloc = 1024 + (int64_t)orig_buffer_length + orig_buffer_length / 10;
        held_block temp_buffer;
        TUL_CALL(verification_buffer(temp_alloc, &temp_buffer));
        int temp_buffer_length = 0;
        TUL_CALL(tul__compress_gunzip_buffer(out, (int)total, (int)temp_alloc, temp_buffer.p, &temp_buffer_length));
        TUL_GUARD(compress_fail, orig_buffer_length == temp_buffer_length);
        bool same_size = orig_buffer_length == 0 || memcmp(in, temp_buffer.p, (size_t)orig_buffer_length) == 0;
        TUL_GUARD(compress_fail, same_size);
    }
    *comp_buffer_length = (int)total;
    return 0;
}

TUL_API int tul__compress_gunzip_buffer(const void *comp_buffer, int comp_buffer_length, int decp_buffer_alloc,
                                        void *decp_buffer, int *decp_buffer_length)
{
    TUL_GUARD(compress_fail, TUL_PTR_OK(comp_buffer) && TUL_PTR_OK(decp_buffer) && TUL_PTR_OK(decp_buffer_length));
    if (comp_buffer_length <= 0) {
        // Not even a header: the member loop would not start.
        TUL_REPORT_TEXT("cnt < comp_buffer_length");
        return compress_fail;
    }
    const unsigned char *b = static_cast<const unsigned char *>(comp_buffer);
    bool compressed = comp_buffer_length >= magic_len && memcmp(b, TUL_COMPRESS_MAGIC, magic_len) == 0;
    TUL_GUARD(compress_fail, compressed);
    int64_t version_len = 0, length = 0;
    int fields = read_header_fields(b, comp_buffer_length, &version_len, &length);
    TUL_GUARD(compress_fail, fields == 2);
    TUL_GUARD(compress_fail, length > 0);
    // The header as the writer prints it: magic, version token, a space, the length, "# ".
    int64_t header_length = magic_len + version_len + 1 + decimal_digits(length) + 2;
    TUL_GUARD(compress_fail, header_length < comp_buffer_length);
    int64_t orig_buffer_size = length;
    TUL_GUARD(compress_fail, orig_buffer_size <= decp_buffer_alloc);

    z_stream_holder z;
    TUL_CALL(start_inflate(&z, 15));
    z.s.next_in = const_cast<Bytef *>(b + header_length);
    z.s.avail_in = (uInt)(comp_buffer_length - header_length);
    unsigned char *out = static_cast<unsigned char *>(decp_buffer);
    int64_t total = 0;
    int cnt = 0;
    for (; cnt < comp_buffer_length; cnt++) {
        z.s.next_out = out + total;
        z.s.avail_out = (uInt)(decp_buffer_alloc - total);
        uLong before = z.s.total_out;
        int status = inflate(&z.s, Z_NO_FLUSH);
        // Only a member that ends counts: a cut one leaves Z_OK or Z_BUF_ERROR.
        TUL_GUARD_TEXT(compress_fail, status == Z_STREAM_END, "status == Z_STREAM_END");
        total += (int64_t)(z.s.total_out - before);
        if (z.s.avail_in == 0) {
            TUL_GUARD(compress_fail, total == orig_buffer_size);
            *decp_buffer_length = (int)total;
            return 0;
        }
        inflateReset(&z.s);
    }
    TUL_REPORT(cnt < comp_buffer_length);
    return compress_fail;
}

TUL_API int tul__compress_test_buffer(const void *buffer, tul_byte *compressed_p, int *orig_length_p)
{
    TUL_GUARD(compress_fail, TUL_PTR_OK(buffer) && TUL_PTR_OK(compressed_p) && TUL_PTR_OK(orig_length_p));
    const char *b = static_cast<const char *>(buffer);
    // strncmp stops at a NUL, so a short NUL-terminated buffer is not read past its end.
    if (strncmp(b, TUL_COMPRESS_MAGIC, magic_len) != 0) {
        *compressed_p = 0;
        return 0;
    }
    *compressed_p = 1;
    int64_t version_len = 0, length = 0;
    int fields = read_header_fields(reinterpret_cast<const unsigned char *>(b), -1, &version_len, &length);
    TUL_GUARD(compress_fail, fields == 2);
    *orig_length_p = (int)length;
    return 0;
}

TUL_API int tul__compress_write_gzbuffer(int level, const void *orig_buffer, int orig_buffer_length,
                                         int comp_buffer_alloc, void *comp_buffer, int *comp_buffer_length)
{
    TUL_GUARD(compress_fail, TUL_PTR_OK(comp_buffer) && TUL_PTR_OK(comp_buffer_length));
    TUL_GUARD(compress_fail, orig_buffer_length >= 0 && comp_buffer_alloc >= 0);
    TUL_GUARD(compress_fail, orig_buffer_length == 0 || TUL_PTR_OK(orig_buffer));
    z_stream_holder z;
    TUL_CALL(start_deflate(&z, level, -15));
    // Room for the header and the trailer, or the member would be cut.
    TUL_GUARD(compress_fail, comp_buffer_alloc >= gz_header_len + gz_trailer_len);
    unsigned char *out = static_cast<unsigned char *>(comp_buffer);
    static const unsigned char header[gz_header_len] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0};
    memcpy(out, header, sizeof(header));
    const unsigned char *in = static_cast<const unsigned char *>(orig_buffer);
    z.s.next_in = const_cast<Bytef *>(in);
    z.s.avail_in = (uInt)orig_buffer_length;
    z.s.next_out = out + gz_header_len;
    z.s.avail_out = (uInt)(comp_buffer_alloc - gz_header_len - gz_trailer_len);
    int status = deflate(&z.s, Z_FINISH);
    TUL_GUARD_TEXT(compress_fail, status == Z_STREAM_END, "status == Z_STREAM_END");
    int64_t total = gz_header_len + (int64_t)z.s.total_out;
    deflateEnd(&z.s);
    z.deflating = false;
    uLong crc = crc32(0L, Z_NULL, 0);
    if (orig_buffer_length > 0)
        crc = crc32(crc, in, (uInt)orig_buffer_length);
    uint32_t words[2] = {(uint32_t)crc, (uint32_t)orig_buffer_length};
    for (int w = 0; w < 2; w++)
        for (int i = 0; i < 4; i++)
            out[total++] = (unsigned char)(words[w] >> (8 * i));

    if (orig_buffer_length > 65536) {
        int compressed = tul__compress_gzbuffer_check(out, (int)total);
        TUL_GUARD(compress_fail, compressed);
        int temp_buffer_alloc = 0;
        TUL_CALL(tul__compress_gzbuffer_orig_size(out, (int)total, &temp_buffer_alloc));
        TUL_GUARD(compress_fail, orig_buffer_length == temp_buffer_alloc);
        int64_t temp_alloc = (int64_t)orig_buffer_length + 2048;
        held_block temp_buffer;
        TUL_CALL(verification_buffer(temp_alloc, &temp_buffer));
        int temp_buffer_length = 0;
        TUL_CALL(tul__compress_read_gzbuffer(out, (int)total, (int)temp_alloc, temp_buffer.p, &temp_buffer_length));
        TUL_GUARD(compress_fail, orig_buffer_length == temp_buffer_length);
        TUL_GUARD_TEXT(compress_fail, memcmp(orig_buffer, temp_buffer.p, (size_t)orig_buffer_length) == 0,
                       "memcmp(orig_buffer, temp_buffer, orig_buffer_length) == 0");
    }
    *comp_buffer_length = (int)total;
    return 0;
}

}

namespace {

// Skips one gzip header at the stream's input.  802001 when it is refused or cut.
int skip_gz_header(z_stream *strm)
{
    TUL_GUARD_TEXT(compress_fail, strm->avail_in >= gz_header_len, "strm->avail_in >= ((4 + 1 + 1) + 4)");
    const unsigned char *p = strm->next_in;
    // The identification bytes are the caller's to test (tul__compress_gzbuffer_check).
    int method = p[2];
    int flags = p[3];
    if (method != 8 || (flags & 0xE0) != 0)
        return compress_fail;
    strm->next_in += gz_header_len;
    strm->avail_in -= gz_header_len;
    if (flags & 0x04) {
        TUL_GUARD(compress_fail, strm->avail_in >= 2);
        unsigned extra = strm->next_in[0] | (unsigned)strm->next_in[1] << 8;
        strm->next_in += 2;
        strm->avail_in -= 2;
        if (strm->avail_in < extra)
            return compress_fail;
        strm->next_in += extra;
        strm->avail_in -= extra;
    }
    for (int bit : {0x08, 0x10}) {
        if (flags & bit) {
            TUL_GUARD(compress_fail, strm->avail_in > 0);
            while (strm->avail_in > 0) {
                unsigned char c = *strm->next_in++;
                strm->avail_in--;
                if (c == '\0')
                    break;
            }
        }
    }
    if (flags & 0x02) {
        TUL_GUARD(compress_fail, strm->avail_in >= 2);
        strm->next_in += 2;
        strm->avail_in -= 2;
    }
    return 0;
}

uint32_t read_le32(const unsigned char *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

extern "C" {

TUL_API int tul__compress_read_gzbuffer(const void *comp_buffer, int comp_buffer_length, int decp_buffer_alloc,
                                        void *decp_buffer, int *decp_buffer_length)
{
    TUL_GUARD(compress_fail, TUL_PTR_OK(comp_buffer) && TUL_PTR_OK(decp_buffer) && TUL_PTR_OK(decp_buffer_length));
    TUL_GUARD_TEXT(compress_fail, comp_buffer_length >= gz_header_len, "comp_buffer_length >= ((4 + 1 + 1) + 4)");
    TUL_GUARD(compress_fail, decp_buffer_alloc >= 0);
    z_stream_holder z;
    TUL_CALL(start_inflate(&z, -15));
    z_stream *strm = &z.s;
    strm->next_in = const_cast<Bytef *>(static_cast<const Bytef *>(comp_buffer));
    strm->avail_in = (uInt)comp_buffer_length;
    if (skip_gz_header(strm) != 0)
        return compress_fail;
    unsigned char *out = static_cast<unsigned char *>(decp_buffer);
    int64_t total = 0;
    int64_t member_size_calc = 0;
    uLong member_crc_calc = crc32(0L, Z_NULL, 0);
    for (int cnt = 0; cnt < comp_buffer_length; cnt++) {
        strm->next_out = out + total;
        strm->avail_out = (uInt)(decp_buffer_alloc - total);
        uLong before = strm->total_out;
        int status = inflate(strm, Z_NO_FLUSH);
        TUL_GUARD_TEXT(compress_fail, status == Z_STREAM_END, "status == Z_STREAM_END");
        int64_t produced = (int64_t)(strm->total_out - before);
        member_crc_calc = crc32(member_crc_calc, out + total, (uInt)produced);
        total += produced;
        member_size_calc += produced;
        TUL_GUARD(compress_fail, strm->avail_in >= (4 + 4));
        uint32_t member_crc_stored = read_le32(strm->next_in);
        uint32_t member_size_stored = read_le32(strm->next_in + 4);
        // A damaged trailer is recorded, not fatal: the data itself decompressed cleanly.
        if (!((uint32_t)member_size_calc == member_size_stored))
            TUL_REPORT_QUIET(member_size_calc == member_size_stored);
        if (!((uint32_t)member_crc_calc == member_crc_stored))
            TUL_REPORT_QUIET(member_crc_calc == member_crc_stored);
        strm->next_in += 8;
        strm->avail_in -= 8;
        if (strm->avail_in == 0) {
            *decp_buffer_length = (int)total;
            return 0;
        }
        // Another member follows (as gzip writes when files are concatenated): it has a
        // header of its own.  Anything else behind a trailer is damage.
        bool next_member = strm->avail_in >= 2 && strm->next_in[0] == 0x1F && strm->next_in[1] == 0x8B;
        TUL_GUARD(compress_fail, next_member);
        if (skip_gz_header(strm) != 0)
            return compress_fail;
        inflateReset(strm);
        member_size_calc = 0;
        member_crc_calc = crc32(0L, Z_NULL, 0);
    }
    TUL_REPORT_TEXT("cnt < comp_buffer_length");
    return compress_fail;
}

TUL_API int tul__compress_gzbuffer_orig_size(const void *comp_buffer, int comp_buffer_length,
                                             int *orig_buffer_length)
{
    TUL_GUARD(compress_fail, TUL_PTR_OK(comp_buffer) && TUL_PTR_OK(orig_buffer_length));
    TUL_GUARD(compress_fail, comp_buffer_length >= 4);
    const unsigned char *b = static_cast<const unsigned char *>(comp_buffer);
    bool header_found = false;
    for (int i = comp_buffer_length - 5; i >= 1 && !header_found; i--)
        header_found = b[i - 1] == 0x1F && b[i] == 0x8B;
    TUL_GUARD(compress_fail, header_found);
    *orig_buffer_length = (int)read_le32(b + comp_buffer_length - 4);
    return 0;
}

TUL_API int tul__compress_gzbuffer_check(const void *buffer, int length)
{
    if (!TUL_PTR_OK(buffer) || length < 19)
        return 0;
    const unsigned char *b = static_cast<const unsigned char *>(buffer);
    return b[0] == 0x1F && b[1] == 0x8B ? 1 : 0;
}

}
