// Text encodings and checksums: Base64 and hexadecimal for arbitrary bytes, the
// special letters (ohm, diameter, multiplication, micro, plus-minus) between their
// encoding's bytes and a portable two-character form, full-width digits, letters and
// spaces to ASCII, non-printable characters to blanks, tool-tip ampersands, and the
// three checksums (the weighted one keys the string catalogues).
//
// Base64 runs on tables made at compile time: two characters per 12 input bits when
// encoding, and four pre-shifted 6-bit tables when decoding, so a clean group of four
// characters costs four loads and one test; any group holding "=", a NUL or a byte
// outside the alphabet takes the careful path that follows the rules one by one.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_nls.h"
#include "tul_str_enc_int.h"
#include "tul_str_int.h"

#include <ctype.h>
#include <stdint.h>

namespace {

constexpr char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char hex_digits[] = "0123456789abcdef";
constexpr uint32_t b64_special = 0x80000000u; // not a plain alphabet character

struct b64_tables {
    uint16_t pair[4096];      // two output characters for 12 input bits (first in the low byte)
    uint32_t dec[4][256];     // the 6-bit value shifted for its place in a group, or b64_special
    signed char value[256];   // the 6-bit value; -1 outside the alphabet; "=" is 0
};

constexpr b64_tables make_b64_tables()
{
    b64_tables t{};
    for (int i = 0; i < 4096; i++)
        t.pair[i] = (uint16_t)((unsigned char)b64_alphabet[i >> 6] | ((unsigned char)b64_alphabet[i & 63] << 8));
    for (int c = 0; c < 256; c++) {
        t.value[c] = -1;
        for (int k = 0; k < 4; k++)
            t.dec[k][c] = b64_special;
    }
    for (int v = 0; v < 64; v++) {
        unsigned char c = (unsigned char)b64_alphabet[v];
        t.value[c] = (signed char)v;
        for (int k = 0; k < 4; k++)
            t.dec[k][c] = (uint32_t)v << (18 - 6 * k);
    }
    t.value[(unsigned char)'='] = 0;
    return t;
}

constexpr b64_tables b64 = make_b64_tables();

// Weights of the catalogue checksum, byte i taking weight i modulo 10.
constexpr uint32_t cs_weights[10] = {7, 331, 551, 747, 991, 2121, 3331, 7701, 8701, 9703};

// A special letter: its portable text form and its code in the current mode.
struct special_letter {
    const char *text;
    unsigned char code[2]; // a second byte of 0: a one-byte code
};

constexpr int num_special = 5;

struct {
    special_letter letters[num_special] = {
        {"[:", {0xA4, 0}}, {"[{", {0xD8, 0}}, {"[}", {0xD7, 0}}, {"[<", {0xB5, 0}}, {"[>", {0xB1, 0}},
    };
} str_enc_state;

// Codes by column: English mode, Shift_JIS, EUC-KR, GB2312, Big5.
constexpr unsigned char special_codes[5][num_special][2] = {
    {{0xA4, 0}, {0xD8, 0}, {0xD7, 0}, {0xB5, 0}, {0xB1, 0}},
    {{0x83, 0xB6}, {0x83, 0xB3}, {0x83, 0xB4}, {0x83, 0xCA}, {0x81, 0x7D}},
    {{0xA6, 0xB8}, {0xA5, 0xD5}, {0xA5, 0xD6}, {0xA5, 0xEC}, {0xA1, 0xBE}},
    {{0xA6, 0xB8}, {0xA6, 0xD5}, {0xA6, 0xB6}, {0xA6, 0xCC}, {0xA1, 0xC0}},
    {{0xA3, 0x5B}, {0xA3, 0x58}, {0xA3, 0x59}, {0xA3, 0x67}, {0xA1, 0xD3}},
};

// Length of the character at s in the multibyte walk, never past the NUL.
int char_len_at(const char *s)
{
    int l = tul__i18n_mbLen(s);
    for (int i = 1; i < l; i++)
        if (s[i] == '\0')
            return i;
    return l < 1 ? 1 : l;
}

// The full-width letter at c as an upper-case ASCII letter, or 0.
char fullwidth_letter(const unsigned char *c)
{
    unsigned char b0 = c[0], b1 = c[1];
    switch (tul__nls_encoding()) {
    case 1: // EUC-JP
    case 3: // EUC-KR
    case 5: // GB2312
        if (b0 == 0xA3 && b1 >= 0xC1 && b1 <= 0xDA)
            return (char)('A' + (b1 - 0xC1));
        if (b0 == 0xA3 && b1 >= 0xE1 && b1 <= 0xFA)
            return (char)('A' + (b1 - 0xE1));
        return 0;
    case 2: // Shift_JIS
        if (b0 == 0x82 && b1 >= 0x60 && b1 <= 0x79)
            return (char)('A' + (b1 - 0x60));
        if (b0 == 0x82 && b1 >= 0x81 && b1 <= 0x9A)
            return (char)('A' + (b1 - 0x81));
        return 0;
    case 6: // Big5
        if (b0 == 0xA2 && b1 >= 0xCF && b1 <= 0xE8)
            return (char)('A' + (b1 - 0xCF));
        if (b0 == 0xA2 && b1 >= 0xE9 && b1 <= 0xFE)
            return (char)('A' + (b1 - 0xE9));
        if (b0 == 0xA3 && b1 >= 0x40 && b1 <= 0x43)
            return (char)('W' + (b1 - 0x40));
        return 0;
    default:
        return 0;
    }
}

// Rewrites str in place by characters; fix(c, len) answers the replacement byte for a
// character (then the character becomes that one byte), or 0 to keep it.
template <class Fix>
int rewrite_chars(char *str, Fix fix)
{
    char *w = str;
    const char *r = str;
    while (*r != '\0') {
        int l = tul__str_char_len(r);
        for (int i = 1; i < l; i++)
            if (r[i] == '\0')
                l = i;
        char b = fix(r, l);
        if (b != 0) {
            *w++ = b;
        } else {
            memmove(w, r, (size_t)l);
            w += l;
        }
        r += l;
    }
    *w = '\0';
    return (int)(w - str);
}

// Eight input bytes from p (the first in the high byte), whatever the machine's order.
inline uint64_t load_be64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The eight characters of the top 48 bits of v, in text order once stored.
inline uint64_t b64_chars48(uint64_t v)
{
    uint64_t c0 = b64.pair[v >> 52], c1 = b64.pair[(v >> 40) & 4095];
    uint64_t c2 = b64.pair[(v >> 28) & 4095], c3 = b64.pair[(v >> 16) & 4095];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return c0 | c1 << 16 | c2 << 32 | c3 << 48;
#else
    return c0 << 48 | c1 << 32 | c2 << 16 | c3;
#endif
}

// Writes the Base64 text of in[0, len) at o (no NUL) and answers its end.  The wide
// steps load eight bytes to use six, so they stop while eight remain readable.
char *encode64_text(const unsigned char *in, int64_t len, char *o)
{
    int64_t i = 0;
    for (; i + 14 <= len; i += 12, o += 16) {
        uint64_t w1 = b64_chars48(load_be64(in + i)), w2 = b64_chars48(load_be64(in + i + 6));
        memcpy(o, &w1, 8);
        memcpy(o + 8, &w2, 8);
    }
    for (; i + 8 <= len; i += 6, o += 8) {
        uint64_t w = b64_chars48(load_be64(in + i));
        memcpy(o, &w, 8);
    }
    for (; i + 3 <= len; i += 3, o += 4) {
        uint32_t v = (uint32_t)in[i] << 16 | (uint32_t)in[i + 1] << 8 | in[i + 2];
        o[0] = b64_alphabet[v >> 18];
        o[1] = b64_alphabet[(v >> 12) & 63];
        o[2] = b64_alphabet[(v >> 6) & 63];
        o[3] = b64_alphabet[v & 63];
    }
    if (i < len) {
        uint32_t v = (uint32_t)in[i] << 16 | (i + 1 < len ? (uint32_t)in[i + 1] << 8 : 0);
        o[0] = b64_alphabet[v >> 18];
        o[1] = b64_alphabet[(v >> 12) & 63];
        o[2] = i + 1 < len ? b64_alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    return o;
}

// The encoding with its checks.  The block is 2 * len + 5 bytes as callers of the
// public call are told; fit takes only what the text and its NUL need instead, which
// keeps a large text's block below the size that malloc always maps afresh (and so
// faults in page by page on every call).
int encode64_alloc(const void *buf, char **out_p, int len, bool fit)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(out_p));
    int64_t cur_size = 2 * (int64_t)len + 5;
    if (!TUL_CHECK(cur_size > 0))
        return TUL_STR_ALLOC_FAIL;
    if (len > 0)
        TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(buf));
    if (fit)
        cur_size = ((int64_t)len + 2) / 3 * 4 + 1;
    char *out_buf = (char *)TUL_MALLOC(cur_size);
    if (!TUL_CHECK((out_buf) != TUL_NULL))
        return TUL_STR_ALLOC_FAIL;
    char *o = encode64_text((const unsigned char *)buf, len, out_buf);
    int64_t blen = o - out_buf;
    if (!TUL_CHECK(blen < cur_size)) {
        TUL_FREE(out_buf);
        return TUL_STR_BAD_ARG;
    }
    // Only the NUL is written past the text: zeroing the rest of the block (a third of
    // it) would cost as much page touching as the encoding, and nothing reads there.
    *o = '\0';
    *out_p = out_buf;
    return TUL_STR_OK;
}

} // namespace

void tul__str_special_letters_init(void)
{
    int col = -1;
    if (tul_str_state.english)
        col = 0;
    else
        switch (tul__nls_encoding()) {
        case 2: col = 1; break;
        case 3: col = 2; break;
        case 5: col = 3; break;
        case 6: col = 4; break;
        default: col = -1; break;
        }
    for (int i = 0; i < num_special; i++) {
        special_letter &s = str_enc_state.letters[i];
        if (col < 0) {
            // Other multibyte encodings keep the text form itself.
            s.code[0] = (unsigned char)s.text[0];
            s.code[1] = (unsigned char)s.text[1];
        } else {
            s.code[0] = special_codes[col][i][0];
            s.code[1] = special_codes[col][i][1];
        }
    }
}

extern "C" {

TUL_API int tul__str_encode64(const void *buf, char **out_p, int len)
{
    return encode64_alloc(buf, out_p, len, false);
}

int tul__str_encode64_fit(const void *buf, char **out_p, int len)
{
    return encode64_alloc(buf, out_p, len, true);
}

TUL_API int tul__str_decode64(const char *text, char **out_buf_p, int len, int *out_len_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(out_buf_p));
    *out_buf_p = nullptr;
    if (TUL_PTR_OK(out_len_p))
        *out_len_p = 0;
    int64_t cur_size = (int64_t)len + 5;
    if (!TUL_CHECK(cur_size > 0))
        return TUL_STR_ALLOC_FAIL;
    if (len > 0)
        TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(text));
    held_block out_buf(TUL_MALLOC(cur_size));
    if (!TUL_CHECK_TEXT(out_buf.p != nullptr, "(out_buf) != ((void *)0)"))
        return TUL_STR_ALLOC_FAIL;
    unsigned char *out = (unsigned char *)out_buf.p;
    const unsigned char *in = (const unsigned char *)text;
    int64_t cur_pos = 0, pos = 0;
    bool done = false;
    while (!done && pos < len) {
        // Clean groups: alphabet characters only, inside the length.
        if (pos + 8 <= len) {
            uint32_t v = b64.dec[0][in[pos]] | b64.dec[1][in[pos + 1]] | b64.dec[2][in[pos + 2]] |
                         b64.dec[3][in[pos + 3]];
            uint32_t u = b64.dec[0][in[pos + 4]] | b64.dec[1][in[pos + 5]] | b64.dec[2][in[pos + 6]] |
                         b64.dec[3][in[pos + 7]];
            if (!((v | u) & b64_special)) {
                out[cur_pos] = (unsigned char)(v >> 16);
                out[cur_pos + 1] = (unsigned char)(v >> 8);
                out[cur_pos + 2] = (unsigned char)v;
                out[cur_pos + 3] = (unsigned char)(u >> 16);
                out[cur_pos + 4] = (unsigned char)(u >> 8);
                out[cur_pos + 5] = (unsigned char)u;
                cur_pos += 6;
                pos += 8;
                continue;
            }
        }
        if (pos + 4 <= len) {
            uint32_t v = b64.dec[0][in[pos]] | b64.dec[1][in[pos + 1]] | b64.dec[2][in[pos + 2]] |
                         b64.dec[3][in[pos + 3]];
            if (!(v & b64_special)) {
                out[cur_pos] = (unsigned char)(v >> 16);
                out[cur_pos + 1] = (unsigned char)(v >> 8);
                out[cur_pos + 2] = (unsigned char)v;
                cur_pos += 3;
                pos += 4;
                continue;
            }
        }
        // The careful path: the end of the length counts as the text's end.
        uint32_t v = 0;
        int i = 0;
        for (; i < 4; i++) {
            unsigned char c = pos + i < len ? in[pos + i] : '\0';
            if (c == '\0') {
                if (i == 0) {
                    done = true;
                    break;
                }
                (void)TUL_CHECK(i == 0);
                return TUL_STR_BAD_ARG;
            }
            if (b64.value[c] < 0) {
                tul__log_write("ERROR", tul__nls_nlst("@$@#tul_str@$@#GENERAL@$@#579@$@#Illegal character '%c' in input buf.\n"),
                               (char)c);
                TUL_TRACE();
                return TUL_STR_BAD_ARG;
            }
            v = v << 6 | (uint32_t)b64.value[c];
        }
        if (done)
            break;
        int n = in[pos + 2] == '=' ? 1 : (in[pos + 3] == '=' ? 2 : 3);
        unsigned char bytes[3] = {(unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
        for (int k = 0; k < n; k++) {
            if (!TUL_CHECK(cur_pos < cur_size))
                return TUL_STR_BAD_ARG;
            out[cur_pos++] = bytes[k];
        }
        pos += 4;
        if (n < 3)
            done = true;
    }
    out[cur_pos] = 0; // a NUL after the bytes; the rest of the block is not read
    *out_buf_p = (char *)out_buf.release();
    if (TUL_PTR_OK(out_len_p))
        *out_len_p = (int)cur_pos;
    return TUL_STR_OK;
}

TUL_API int tul__str_to_hex(const char *text, char *out, int out_size)
{
    if (!TUL_PTR_OK(text) || text[0] == '\0' || !TUL_PTR_OK(out))
        return 0;
    int64_t len = (int64_t)strlen(text);
    if (!((int64_t)out_size > 2 * len + 1))
        return 0;
    const unsigned char *t = (const unsigned char *)text;
    for (int64_t i = 0; i < len; i++) {
        out[2 * i] = hex_digits[t[i] >> 4];
        out[2 * i + 1] = hex_digits[t[i] & 15];
    }
    out[2 * len] = '\0';
    return 1;
}

TUL_API int tul__str_from_hex(const char *hex, char *out, int out_size)
{
    if (!TUL_PTR_OK(hex) || hex[0] == '\0' || !TUL_PTR_OK(out))
        return 0;
    out[0] = '\0';
    int64_t len = (int64_t)strlen(hex);
    if (!((int64_t)out_size > len / 2 + 2))
        return 0;
    auto value = [](char c) -> unsigned {
        const char *p = c != '\0' ? strchr(hex_digits, c) : nullptr;
        return p != nullptr ? (unsigned)(p - hex_digits) : 0;
    };
    int64_t o = 0;
    for (int64_t i = 0; i < len; i += 2) {
        // A lone last digit is the high half of the last byte.
        unsigned lo = i + 1 < len ? value(hex[i + 1]) : 0;
        out[o++] = (char)(value(hex[i]) << 4 | lo);
    }
    out[o] = '\0';
    return 1;
}

TUL_API int tul__str_checksum(const char *buf, int *cs_p)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(buf) && TUL_PTR_OK(cs_p));
    // Unsigned, so the sum wraps without undefined behaviour; each byte is signed.
    uint32_t sum = 0;
    int w = 0;
    for (const signed char *p = (const signed char *)buf; *p != 0; p++) {
        sum += cs_weights[w] * (uint32_t)(int32_t)*p;
        if (++w == 10)
            w = 0;
    }
    *cs_p = (int)sum;
    return 0;
}

TUL_API int tul__str_checksum_buf(const char *text)
{
    TUL_GUARD(0, TUL_PTR_OK(text));
    uint32_t sum = 0;
    for (const signed char *p = (const signed char *)text; *p != 0; p++)
        sum += (uint32_t)(int32_t)*p;
    return (int)sum;
}

TUL_API int tul__str_checksum_lc(const char *text)
{
    TUL_GUARD(0, TUL_PTR_OK(text));
    uint32_t sum = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p != 0; p++)
        sum += (uint32_t)(int32_t)(signed char)tolower(*p);
    return (int)sum;
}

TUL_API int tul__str_translate_special_letters(const char *in_str, char *out_str)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(in_str) && TUL_PTR_OK(out_str));
    char *o = out_str;
    for (const char *p = in_str; *p != '\0';) {
        int l = char_len_at(p);
        const unsigned char b0 = (unsigned char)p[0], b1 = l > 1 ? (unsigned char)p[1] : 0;
        const special_letter *hit = nullptr;
        for (const special_letter &s : str_enc_state.letters)
            if (b0 == s.code[0] && ((l == 1 && s.code[1] == 0) || (l > 1 && b1 == s.code[1])))
                hit = &s;
        if (hit != nullptr) {
            *o++ = hit->text[0];
            *o++ = hit->text[1];
        } else {
            memcpy(o, p, (size_t)l);
            o += l;
        }
        p += l;
    }
    *o = '\0';
    return 0;
}

TUL_API int tul__str_reverse_special_letters(const char *in_str, char *out_str)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(in_str) && TUL_PTR_OK(out_str));
    char *o = out_str;
    for (const char *p = in_str; *p != '\0';) {
        const special_letter *hit = nullptr;
        if (p[0] == '[')
            for (const special_letter &s : str_enc_state.letters)
                if (p[1] == s.text[1])
                    hit = &s;
        if (hit != nullptr) {
            *o++ = (char)hit->code[0];
            if (hit->code[1] != 0)
                *o++ = (char)hit->code[1];
            p += 2;
            continue;
        }
        int l = char_len_at(p);
        memcpy(o, p, (size_t)l);
        o += l;
        p += l;
    }
    *o = '\0';
    return 0;
}

TUL_API int tul__str_kanji2ascii(char *str, int *len_p)
{
    if (tul_str_state.english)
        return 0;
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    int n = rewrite_chars(str, [](const char *c, int l) -> char {
        if (l < 2)
            return 0;
        int d = tul__str_iskanjidigit(c);
        if (d >= 0)
            return (char)('0' + d);
        if (tul__str_iskanjispace(c))
            return ' ';
        return fullwidth_letter((const unsigned char *)c);
    });
    if (len_p != TUL_NULL)
        *len_p = n;
    return 0;
}

TUL_API int tul__str_translate_replace_special_letters(const char *in_str, char *out_str)
{
    TUL_CALL(tul__str_translate_special_letters(in_str, out_str));
    TUL_CALL(tul__str_kanji2ascii(out_str, nullptr));
    if (!tul_str_state.english)
        rewrite_chars(out_str, [](const char *, int l) -> char { return l > 1 ? '?' : 0; });
    return 0;
}

TUL_API void tul__str_get_copyright_sign(char **sign_p)
{
    TUL_GUARD_VOID(TUL_PTR_OK(sign_p));
    char *s = (char *)TUL_MALLOC(4);
    if (!TUL_CHECK(s != TUL_NULL)) {
        *sign_p = nullptr;
        return;
    }
    if (tul_str_state.english)
        snprintf(s, 4, "%c", 169);
    else
        snprintf(s, 4, "(c)");
    *sign_p = s;
}

TUL_API int tul__str_nonprint2space(char *str)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    for (char *p = str; *p != '\0';) {
        int l = char_len_at(p);
        if (*p != '\n' && !tul__str_isprint(p))
            *p = ' ';
        p += l;
    }
    return 0;
}

TUL_API int tul__str_nonprint2char(char *str, char c)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(str));
    for (char *p = str; *p != '\0';) {
        int l = char_len_at(p);
        if (*p != '\n' && !tul__str_isspace((unsigned char)*p) && !tul__str_isprint(p))
            *p = c;
        p += l;
    }
    return 0;
}

TUL_API int tul__str_adjust_qt_tip(const char *in_str, char *out_str, int out_len)
{
    TUL_GUARD(TUL_STR_BAD_ARG, TUL_PTR_OK(in_str) && TUL_PTR_OK(out_str));
    int64_t len = (int64_t)strlen(in_str);
    if (!TUL_CHECK(len < out_len))
        return TUL_STR_BAD_ARG;
    const char *amp = strchr(in_str, '&');
    if (amp == nullptr) {
        memcpy(out_str, in_str, (size_t)len + 1);
        return 0;
    }
    size_t head = (size_t)(amp - in_str);
    memcpy(out_str, in_str, head);
    memcpy(out_str + head, amp + 1, (size_t)len - head); // the rest with its NUL
    return 0;
}

}
