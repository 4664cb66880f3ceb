// The buffer encryption format, DES short texts, the password hash and the two copies
// that do not encrypt.
//
// A raw encrypted buffer (the byte form; the text form is made from it):
//
//     0      4                4+E      4+H
//     | XXXX | main header (E enciphered) | random | block | block | ...
//       method word "%04X"                            byte form: E 72, H 76
//                                                     text form: E 32, H 38
//
// main header: " <length bound> 01.00 " and random bytes; the bound is the input length
// plus 1 plus a random 0 to 9999, which hides the exact length.
//
// block (K its key of L bytes, M the filler modulus, up8 rounds up to a multiple of 8):
//
//     | K[0..7] | filler G1-2 | "%02d" L | filler G2-L+1 | K[8..L-1] | "%07d" D | data up8(D) |
//     \______ G1 + 8, then G2 bytes: the block header, under the block-header key _/
//                                                           the data, under K itself
//
//     G1 = up8(K[7] mod M + 2)         G2 = up8(L mod M + L - 1)
//
// The text form writes the method word as it is and every later byte as two capital hex
// digits, in lines of 80 characters.
//
// Readers check every read against the buffer's length: a cut or damaged buffer gives
// 801001.  Keys, key lengths and filler come from the system's CSPRNG.
#define TUL_SRC "code/tul/tul_crypt"
#include "tul_frame.h"
#include "tul_crypt.h"
#include "tul_crypt_int.h"
#include "tul_hold_int.h"

#include <limits.h>
#include <stdlib.h>

// The checked DES key set-up and DES_fcrypt are the interface this format was made with;
// OpenSSL 3 keeps them, deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace {

constexpr int crypt_fail = TUL_CRYPT_FAIL;
constexpr int crypt_alloc_fail = TUL_CRYPT_ALLOC_FAIL;
constexpr int max_in_length = 99989999;   // the length bound has eight digits
constexpr int max_block_data = 9999999;   // the block length has seven
constexpr int work_size = 1024;
constexpr int64_t max_int = INT_MAX;      // sizes are computed in 64 bits, handed out in 32           // scratch for one block header or main header

inline int64_t up8(int64_t x) { return (x + 7) & ~(int64_t)7; }

// Random bytes drawn in batches: one generator call serves many small draws.
struct random_pool {
    unsigned char buf[4096];
    size_t pos = sizeof(buf);
    int take(void *out, size_t n)
    {
        unsigned char *o = static_cast<unsigned char *>(out);
        while (n > 0) {
            if (pos == sizeof(buf)) {
                TUL_CALL(tul_crypt_random(buf, sizeof(buf)));
                pos = 0;
            }
            size_t k = sizeof(buf) - pos < n ? sizeof(buf) - pos : n;
            memcpy(o, buf + pos, k);
            pos += k;
            o += k;
            n -= k;
        }
        return 0;
    }
    int number(uint32_t *v) { return take(v, sizeof(*v)); }
};

// Reads n characters as a number of the base, from the right.  A character outside
// 0-9 and A-F fails without a report; a letter stands only in the sixteens place.
int read_number(const char *s, int n, int base, int64_t *value)
{
    int64_t v = 0;
    int64_t mult2 = 1;
    for (int i = n - 1; i >= 0; i--) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            v += (c - '0') * mult2;
        } else if (c >= 'A' && c <= 'F') {
            TUL_GUARD(crypt_fail, mult2 == 16);
            v += (c - 'A' + 10) * mult2;
        } else {
            return crypt_fail;
        }
        mult2 *= base;
    }
    *value = v;
    return 0;
}

struct method_info {
    int param_set;
    bool text_form;
    bool fixed_blocks;
};

int parse_method(unsigned method, method_info *m)
{
    int param_set = (int)(method & 0xFF);
    TUL_GUARD(crypt_fail, param_set >= 0 && param_set < 8);
    m->param_set = param_set;
    m->text_form = (method & TUL_CRYPT_TEXT_FORM) != 0;
    m->fixed_blocks = (method & TUL_CRYPT_FIXED_BLOCKS) != 0;
    return 0;
}

// Bytes a block can add beyond its data: the estimate's allowance per block, or the
// largest block header and padding the filler modulus allows, whichever is more.
int64_t block_overhead(const tul_crypt_param_set *ps)
{
    int64_t m = ps->filler_modulus;
    int64_t g1 = up8(m - 1 + 2);
    int64_t g2 = up8((m - 1 < 56 ? m - 1 : 56) + 56 - 1);
    int64_t worst = 8 + g1 + g2 + 7;
    int64_t given = m + 88 + ps->size_allowance;
    return given > worst ? given : worst;
}

// Builds the raw buffer of in (n bytes) into out (alloc bytes); H and E by the form.
int build_raw(unsigned method, const method_info *mi, const tul_crypt_param_set *ps, const unsigned char *in,
              int n, int main_length, int enciphered, unsigned char *out, int64_t alloc, int64_t *raw_length)
{
    held_block encr_block(TUL_MALLOC(work_size));
    TUL_GUARD(crypt_alloc_fail, TUL_PTR_OK(encr_block.p));
    unsigned char *work = static_cast<unsigned char *>(encr_block.p);
    random_pool rnd;
    // The states are large: keep them off the stack of small threads.
    held_block states(TUL_MALLOC(2 * sizeof(tul_bf_state)));
    TUL_GUARD(crypt_alloc_fail, TUL_PTR_OK(states.p));
    tul_bf_state *hs = static_cast<tul_bf_state *>(states.p);
    tul_bf_state *ds = hs + 1;

    tul_bf_set_key(hs, &ps->header_state, ps->header_key, ps->header_key_len);
    int64_t total_length = 4;
    TUL_GUARD(crypt_fail, total_length <= alloc);
    char word[8];
    snprintf(word, sizeof(word), "%04X", method);
    memcpy(out, word, 4);

    uint32_t r = 0;
    TUL_CALL(rnd.number(&r));
    int bound = n + 1 + (int)(r % 10000);
    int text_len = snprintf((char *)work, work_size, " %d %s ", bound, "01.00");
    int fill_from = text_len < enciphered ? text_len : enciphered;
    TUL_CALL(rnd.take(work + fill_from, (size_t)(main_length - fill_from)));
    tul_bf_encrypt(hs, work, work, (size_t)enciphered);
    TUL_GUARD_TEXT(crypt_fail, (total_length + main_length) <= alloc,
                   "(total_length + header_length) <= encr_buffer_alloc");
    memcpy(out + total_length, work, (size_t)main_length);
    total_length += main_length;

    // The block-header state is keyed once; hs now serves as it.
    tul_bf_set_key(hs, &ps->block_header_state, ps->block_header_key, ps->block_header_key_len);
    int64_t done = 0;
    while (done < n) {
        int64_t left = n - done;
        int64_t d = left;
        if (mi->fixed_blocks) {
            uint32_t r1 = 0, s1 = 0;
            TUL_CALL(rnd.number(&r1));
            TUL_CALL(rnd.number(&s1));
            int64_t want = ((int64_t)(r1 % 3) * 8 + 24 + (s1 % 10)) * ps->block_factor + 1;
            if (want < left)
                d = want;
        } else {
            int lines = 0;
            const unsigned char *p = in + done;
            const unsigned char *end = in + n;
            while (p < end) {
                const void *lf = memchr(p, '\n', (size_t)(end - p));
                if (lf == nullptr)
                    break;
                p = static_cast<const unsigned char *>(lf) + 1;
                if (++lines == ps->block_factor) {
                    d = p - (in + done);
                    break;
                }
            }
        }
        // Seven digits hold the block length: a longer run goes into several blocks.
        if (d > max_block_data)
            d = max_block_data;

        uint32_t lr = 0;
        TUL_CALL(rnd.number(&lr));
        int key_length = 16 + (int)(lr % 41);
        unsigned char key[56];
        TUL_CALL(rnd.take(key, (size_t)key_length));
        int m = ps->filler_modulus;
        int64_t g1 = up8(key[7] % m + 2);
        int64_t g2 = up8(key_length % m + key_length - 1);
        memcpy(work, key, 8);
        TUL_CALL(rnd.take(work + 8, (size_t)(g1 - 2)));
        char two[4];
        snprintf(two, sizeof(two), "%02d", key_length);
        memcpy(work + 8 + g1 - 2, two, 2);
        int64_t header_length = 8 + g1;
        TUL_GUARD_TEXT(crypt_fail, header_length < 512 + 32 + 56, "header_length + garbage_length < 512 + 32 + 56");
        unsigned char *second = work + header_length;
        TUL_CALL(rnd.take(second, (size_t)(g2 - key_length + 1)));
        memcpy(second + g2 - key_length + 1, key + 8, (size_t)key_length - 8);
        char digits[16];
        snprintf(digits, sizeof(digits), "%07d", (int)d);
        memcpy(second + g2 - 7, digits, 7);
        int64_t garbage_length = g2;
        TUL_GUARD(crypt_fail, header_length + garbage_length < 512 + 32 + 56);
        int64_t block_header_length = header_length + garbage_length;
        tul_bf_encrypt(hs, work, work, (size_t)block_header_length);
        TUL_GUARD_TEXT(crypt_fail, (total_length + block_header_length) <= alloc,
                       "(total_length + header_length) <= encr_buffer_alloc");
        memcpy(out + total_length, work, (size_t)block_header_length);
        total_length += block_header_length;

        int64_t block_length = up8(d);
        TUL_GUARD_TEXT(crypt_fail, (total_length + block_length) <= alloc,
                       "(total_length + block_length) <= encr_buffer_alloc");
        tul_bf_set_key(ds, &ps->data_state, key, key_length);
        unsigned char *dst = out + total_length;
        memcpy(dst, in + done, (size_t)d);
        TUL_CALL(rnd.take(dst + d, (size_t)(block_length - d)));
        tul_bf_encrypt(ds, dst, dst, (size_t)block_length);
        total_length += block_length;
        done += d;
    }
    *raw_length = total_length;
    return 0;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns a text-form buffer (method word included) back into bytes; out has in_length
// bytes.  The line feeds must stand where the writer put them.
int text_to_bytes(const char *in, int64_t in_length, unsigned char *out, int64_t *out_length)
{
    const char *in_pos = in;
    const char *end = in + in_length;
    int64_t chars = 0;
    int64_t o = 0;
    while (in_pos < end) {
        int c1 = hex_digit(in_pos[0]);
        TUL_GUARD_TEXT(crypt_fail, c1 >= 0, "c1 != c1");
        // A pair cut at the end of the buffer has no second digit.
        int c2 = in_pos + 1 < end ? hex_digit(in_pos[1]) : -1;
        TUL_GUARD_TEXT(crypt_fail, c2 >= 0, "c2 != c2");
        out[o++] = (unsigned char)(c1 << 4 | c2);
        in_pos += 2;
        chars += 2;
        if (chars % 80 == 0) {
            bool lf = in_pos < end && *in_pos == '\n';
            TUL_GUARD_TEXT(crypt_fail, lf, "*in_pos++ == '\\n'");
            in_pos++;
        }
    }
    *out_length = o;
    return 0;
}

} // namespace

bool tul_crypt_counts_as_encrypted(const void *buffer, int length)
{
    if (!TUL_PTR_OK(buffer) || length < 4)
        return false;
    int64_t word = 0;
    if (read_number(static_cast<const char *>(buffer), 4, 16, &word) != 0)
        return false;
    return (word & 0xFF) < 8;
}

extern "C" {

TUL_API int tul__crypt_encrypt_buffer(unsigned method, const void *in, int in_length, int encr_buffer_alloc,
                                      void *out, int *out_length)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(out) && TUL_PTR_OK(out_length));
    TUL_GUARD(crypt_fail, in_length == 0 || TUL_PTR_OK(in));
    method_info mi;
    TUL_CALL(parse_method(method, &mi));
    // Four hexadecimal digits carry the method word; the bound's eight carry the length.
    TUL_GUARD(crypt_fail, method < 0x10000);
    TUL_GUARD(crypt_fail, in_length >= 0 && in_length <= max_in_length);
    TUL_GUARD(crypt_fail, encr_buffer_alloc >= 0);
    const tul_crypt_param_set *sets = nullptr;
    const unsigned char *des_key = nullptr;
    TUL_CALL(tul_crypt_params(&sets, &des_key));
    const tul_crypt_param_set *ps = &sets[mi.param_set];
    const unsigned char *src = static_cast<const unsigned char *>(in);
    if (!mi.text_form) {
        int64_t raw = 0;
        TUL_CALL(build_raw(method, &mi, ps, src, in_length, 76, 72, static_cast<unsigned char *>(out),
                           encr_buffer_alloc, &raw));
        *out_length = (int)raw;
        return 0;
    }
    held_block encr_buffer_temp(TUL_MALLOC(encr_buffer_alloc > 0 ? encr_buffer_alloc : 1));
    TUL_GUARD(crypt_alloc_fail, TUL_PTR_OK(encr_buffer_temp.p));
    unsigned char *raw_buf = static_cast<unsigned char *>(encr_buffer_temp.p);
    int64_t raw = 0;
    TUL_CALL(build_raw(method, &mi, ps, src, in_length, 38, 32, raw_buf, encr_buffer_alloc, &raw));
    int64_t approx_format_length = 2 * raw + 1 + raw / 80;
    TUL_GUARD(crypt_fail, approx_format_length < encr_buffer_alloc);
    static const char hex[] = "0123456789ABCDEF";
    char *o = static_cast<char *>(out);
    int64_t w = 0, chars = 0;
    for (int64_t i = 0; i < raw; i++) {
        if (i < 4) {
            o[w++] = (char)raw_buf[i];
            chars++;
        } else {
            o[w++] = hex[raw_buf[i] >> 4];
            o[w++] = hex[raw_buf[i] & 0xF];
            chars += 2;
        }
        // The method word's four characters and the pairs both keep the count even.
        if (chars % 80 == 0)
            o[w++] = '\n';
    }
    *out_length = (int)w;
    return 0;
}

}

namespace {

// Reads an encrypted buffer block by block: the data into out, or with out null only
// the count of blocks and of data bytes.
int walk_buffer(const void *in, int in_length, int64_t decr_buffer_alloc, unsigned char *out, int64_t *out_length,
                int *num_blocks, unsigned *method_p)
{
    TUL_GUARD(crypt_fail, in_length >= 4 && decr_buffer_alloc >= 0);
    int64_t word = 0;
    TUL_CALL(read_number(static_cast<const char *>(in), 4, 16, &word));
    method_info mi;
    TUL_CALL(parse_method((unsigned)word, &mi));
    *method_p = (unsigned)word;
    const tul_crypt_param_set *sets = nullptr;
    const unsigned char *des_key = nullptr;
    TUL_CALL(tul_crypt_params(&sets, &des_key));
    const tul_crypt_param_set *ps = &sets[mi.param_set];

    const unsigned char *raw;
    int64_t encr_buffer_length;
    int header_length;
    held_block encr_buffer_temp;
    if (mi.text_form) {
        encr_buffer_temp.reset(TUL_MALLOC(in_length));
        TUL_GUARD(crypt_alloc_fail, TUL_PTR_OK(encr_buffer_temp.p));
        int64_t n = 0;
        TUL_CALL(text_to_bytes(static_cast<const char *>(in), in_length,
                               static_cast<unsigned char *>(encr_buffer_temp.p), &n));
        raw = static_cast<const unsigned char *>(encr_buffer_temp.p) + 2;
        encr_buffer_length = n - 2;
        header_length = 38;
    } else {
        raw = static_cast<const unsigned char *>(in) + 4;
        encr_buffer_length = in_length - 4;
        header_length = 76;
    }

    held_block states(TUL_MALLOC(2 * sizeof(tul_bf_state)));
    TUL_GUARD(crypt_alloc_fail, TUL_PTR_OK(states.p));
    tul_bf_state *hs = static_cast<tul_bf_state *>(states.p);
    tul_bf_state *ds = hs + 1;
    tul_bf_set_key(hs, &ps->header_state, ps->header_key, ps->header_key_len);
    int64_t encr_buf_pos = header_length;
    TUL_GUARD(crypt_fail, encr_buf_pos < encr_buffer_length);
    unsigned char text[32];
    tul_bf_decrypt(hs, raw, text, sizeof(text));
    int i = 1;
    while (i < (int)sizeof(text) && text[i] != ' ')
        i++;
    TUL_GUARD(crypt_fail, i > 1 && i < 10);
    int64_t bound = 0;
    TUL_CALL(read_number((const char *)text + 1, i - 1, 10, &bound));

    // Data is deciphered straight into the output; the work buffer takes the block
    // headers and a block's last, partly used 8 bytes.
    held_block encr_block(TUL_MALLOC(work_size));
    TUL_GUARD(crypt_alloc_fail, TUL_PTR_OK(encr_block.p));
    unsigned char *work = static_cast<unsigned char *>(encr_block.p);
    tul_bf_set_key(hs, &ps->block_header_state, ps->block_header_key, ps->block_header_key_len);
    unsigned char *dst = out;
    int64_t total_length = 0;
    int blocks = 0;
    const int m = ps->filler_modulus;
    while (encr_buf_pos < encr_buffer_length) {
        TUL_GUARD_TEXT(crypt_fail, encr_buf_pos + 8 <= encr_buffer_length, "encr_buf_pos < encr_buffer_length");
        tul_bf_decrypt(hs, raw + encr_buf_pos, work, 8);
        encr_buf_pos += 8;
        int64_t g1 = up8(work[7] % m + 2);
        TUL_GUARD_TEXT(crypt_fail, encr_buf_pos + g1 <= encr_buffer_length, "encr_buf_pos < encr_buffer_length");
        tul_bf_decrypt(hs, raw + encr_buf_pos, work + 8, (size_t)g1);
        encr_buf_pos += g1;
        int64_t key_length = 0;
        TUL_CALL(read_number((const char *)work + 8 + g1 - 2, 2, 10, &key_length));
        TUL_GUARD(crypt_fail, key_length >= 16 && key_length <= 56);
        int64_t g2 = up8(key_length % m + key_length - 1);
        TUL_GUARD_TEXT(crypt_fail, encr_buf_pos + g2 <= encr_buffer_length, "encr_buf_pos < encr_buffer_length");
        unsigned char *second = work + 8 + g1;
        tul_bf_decrypt(hs, raw + encr_buf_pos, second, (size_t)g2);
        encr_buf_pos += g2;
        unsigned char key[56];
        memcpy(key, work, 8);
        memcpy(key + 8, second + g2 - 7 - (key_length - 8), (size_t)key_length - 8);
        int64_t exact_block_size = 0;
        TUL_CALL(read_number((const char *)second + g2 - 7, 7, 10, &exact_block_size));
        int64_t block_length = up8(exact_block_size);
        TUL_GUARD_TEXT(crypt_fail, encr_buf_pos + block_length <= encr_buffer_length,
                       "encr_buf_pos <= encr_buffer_length");
        if (dst != nullptr) {
            TUL_GUARD(crypt_fail, (total_length + exact_block_size) <= decr_buffer_alloc);
            tul_bf_set_key(ds, &ps->data_state, key, (int)key_length);
            int64_t whole = exact_block_size & ~(int64_t)7;
            tul_bf_decrypt(ds, raw + encr_buf_pos, dst + total_length, (size_t)whole);
            if (whole < exact_block_size) {
                tul_bf_decrypt(ds, raw + encr_buf_pos + whole, work, 8);
                memcpy(dst + total_length + whole, work, (size_t)(exact_block_size - whole));
            }
        }
        encr_buf_pos += block_length;
        total_length += exact_block_size;
        blocks++;
    }
    *out_length = total_length;
    *num_blocks = blocks;
    return 0;
}

} // namespace

extern "C" {

TUL_API int tul__crypt_decrypt_buffer(unsigned method, const void *in, int in_length, int decr_buffer_alloc,
                                      void *out, int *out_length)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(in) && TUL_PTR_OK(out) && TUL_PTR_OK(out_length));
    int64_t total = 0;
    int blocks = 0;
    unsigned word = 0;
    TUL_CALL(walk_buffer(in, in_length, decr_buffer_alloc, static_cast<unsigned char *>(out), &total, &blocks, &word));
    *out_length = (int)total;
    return 0;
}

TUL_API int tul__crypt_buffer_info(const void *buffer, int length, unsigned *method, int *num_blocks,
                                   int *data_length)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(buffer) && TUL_PTR_OK(method) && TUL_PTR_OK(num_blocks) &&
                              TUL_PTR_OK(data_length));
    int64_t total = 0;
    TUL_CALL(walk_buffer(buffer, length, 0, nullptr, &total, num_blocks, method));
    *data_length = (int)total;
    return 0;
}



TUL_API int tul__crypt_encrypt_max_len(unsigned method, int in_length, int *max_length)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(max_length));
    method_info mi;
    TUL_CALL(parse_method(method, &mi));
    TUL_GUARD(crypt_fail, in_length >= 0);
    const tul_crypt_param_set *sets = nullptr;
    const unsigned char *des_key = nullptr;
    TUL_CALL(tul_crypt_params(&sets, &des_key));
    const tul_crypt_param_set *ps = &sets[mi.param_set];
    int64_t n = in_length;
    int64_t f = ps->block_factor;
    // Line blocks of very short lines hold as few as F bytes: count a block per F bytes.
    int64_t blocks = mi.fixed_blocks ? (n / 2) / f + 1 : n / f + 1;
    int64_t b = n + blocks * block_overhead(ps);
    if (mi.text_form)
        b = 2 * b + 2 * b / 80 + 1;
    int64_t result = b + 2128;
    TUL_GUARD(crypt_fail, result <= max_int);
    *max_length = (int)result;
    return 0;
}

TUL_API int tul__crypt_check_method(unsigned param_set, const void *buffer)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(buffer));
    int64_t word = 0;
    TUL_CALL(read_number(static_cast<const char *>(buffer), 4, 16, &word));
    if ((word & 0xFF) != (int64_t)param_set)
        return crypt_fail;
    return 0;
}

TUL_API int tul__crypt_filler_length(int used, int *filler_length)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(filler_length));
    int64_t left = 2048 - (int64_t)used;
    *filler_length = left > 10 ? (int)left : 0;
    return 0;
}

TUL_API int tul__crypt_create_filler(int filler_length, char *out)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(out));
    TUL_GUARD(crypt_fail, filler_length > 0);
    random_pool rnd;
    for (int i = 0; i < filler_length; i++) {
        unsigned char c = 0;
        TUL_CALL(rnd.take(&c, 1));
        out[i] = (char)('A' + c % 26);
    }
    out[filler_length] = '\0';
    return 0;
}

}

namespace {

// The checked key schedule of the installation's DES key: 0, or -1 when the table cannot
// be had or the key is refused (bad parity, weak).
int des_schedule(DES_key_schedule *schedule)
{
    const tul_crypt_param_set *sets = nullptr;
    const unsigned char *des_key = nullptr;
    if (tul_crypt_params(&sets, &des_key) != 0)
        return -1;
    DES_cblock key;
    memcpy(key, des_key, 8);
    return DES_set_key_checked(&key, schedule) == 0 ? 0 : -1;
}

} // namespace

extern "C" {

TUL_API int crypt_encrypt_string(const char *text, char **result)
{
    if (!TUL_PTR_OK(text) || !TUL_PTR_OK(result) || text[0] == '\0')
        return -1;
    size_t len = strlen(text);
    if (len > (size_t)INT_MAX - 8)
        return -1;
    size_t padded = (len + 7) & ~(size_t)7;
    unsigned char *buf = static_cast<unsigned char *>(calloc(padded + 1, 1));
    if (buf == nullptr)
        return -3;
    *result = (char *)buf;
    DES_key_schedule schedule;
    if (des_schedule(&schedule) != 0)
        return -2;
    memcpy(buf, text, len);
    for (size_t i = 0; i < padded; i += 8)
        DES_ecb_encrypt((const_DES_cblock *)(buf + i), (DES_cblock *)(buf + i), &schedule, DES_ENCRYPT);
    buf[padded] = '\0';
    return (int)padded;
}

TUL_API int crypt_decrypt_string(const char *data, int length, char **result)
{
    if (!TUL_PTR_OK(data) || !TUL_PTR_OK(result) || length < 1 || length % 8 != 0)
        return -1;
    unsigned char *buf = static_cast<unsigned char *>(calloc((size_t)length + 1, 1));
    if (buf == nullptr)
        return -3;
    *result = (char *)buf;
    DES_key_schedule schedule;
    if (des_schedule(&schedule) != 0)
        return -2;
    for (int i = 0; i < length; i += 8)
        DES_ecb_encrypt((const_DES_cblock *)(data + i), (DES_cblock *)(buf + i), &schedule, DES_DECRYPT);
    return (int)strlen((char *)buf);
}

TUL_API const char *tul__unix_crypt(const char *key, const char *salt)
{
    static char crypt_result[14];
    TUL_GUARD(nullptr, TUL_PTR_OK(key) && TUL_PTR_OK(salt));
    // The salt's two characters are read whatever its length.
    TUL_GUARD(nullptr, salt[0] != '\0' && salt[1] != '\0');
    DES_fcrypt(key, salt, crypt_result);
    crypt_result[13] = '\0';
    return crypt_result;
}

TUL_API int tul__secure_encrypt(void *context, const char *in, char *out)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(in) && TUL_PTR_OK(out));
    tul__str_strncpy(out, in, 64);
    out[64] = '\0';
    return 0;
}

TUL_API int tul__secure_decrypt(void *context, const char *in, char *out)
{
    TUL_GUARD(crypt_fail, TUL_PTR_OK(in) && TUL_PTR_OK(out));
    tul__str_strncpy(out, in, 64);
    out[64] = '\0';
    return 0;
}

}
