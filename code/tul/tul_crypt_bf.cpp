// Blowfish (16 rounds, ECB) over caller-given starting tables, and the installation's
// parameter table that supplies them.
//
// The cipher is the published one except for where its tables start: a parameter set
// names its own P-array and S-boxes instead of the digits of pi.  Keying copies the
// starting tables, XORs the key into the P-array (four bytes at a time, first byte most
// significant, cycling through the key) and then enciphers an all-zero block again and
// again, each result replacing the next two words of the P-array and then the S-boxes.
//
// The parameter table is a text file of the installation (scripts/gen-crypt-params):
//
//     tul-crypt-params 1
//     des-key <16 hex digits>
//     set <n>                        eight sets, 0 to 7, in order
//     factor <block factor>
//     filler <filler modulus>
//     allowance <size allowance>
//     header-key <hex>               20 to 56 bytes
//     block-header-key <hex>
//     header-state <hex>             18 + 4 x 256 words, 8 digits each
//     block-header-state <hex>
//     data-state <hex>
//
// Blank lines and lines starting with "#" are skipped.
#define TUL_SRC "code/tul/tul_crypt"
#include "tul_frame.h"
#include "tul_crypt.h"
#include "tul_crypt_int.h"
#include "tul_hold_int.h"
#include "tul_kelto.h"
#include "tul_nls.h"
#include "tul_unix.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <openssl/rand.h>

namespace {

constexpr int crypt_fail = TUL_CRYPT_FAIL;
// This comes to 1042 words, so a state value in the table file has exactly 1042 * 8 = 8336 hex
// digits.
constexpr int state_words = 18 + 4 * 256;
constexpr int64_t max_table_file = 1 << 20;

// The bytes of x, highest first, pick one word from each S-box: 0x01020304 uses s[0][1], s[1][2],
// s[2][3] and s[3][4]. The additions wrap at 32 bits, and the order of add, XOR, add is part of
// the cipher.
inline uint32_t bf_f(const tul_bf_state *st, uint32_t x)
{
    return ((st->s[0][x >> 24] + st->s[1][(x >> 16) & 0xFF]) ^ st->s[2][(x >> 8) & 0xFF]) + st->s[3][x & 0xFF];
}

// Each pass of the loop does two rounds with the halves in exchanged roles, so nothing is swapped
// inside it. The last pass uses p[15] and p[16], p[17] goes into r, and the halves are stored
// crossed over.
inline void bf_encipher(const tul_bf_state *st, uint32_t *xl, uint32_t *xr)
{
    uint32_t l = *xl, r = *xr;
    const uint32_t *p = st->p;
    l ^= p[0];
    for (int i = 1; i <= 16; i += 2) {
        r ^= bf_f(st, l) ^ p[i];
        l ^= bf_f(st, r) ^ p[i + 1];
    }
    r ^= p[17];
    *xl = r;
    *xr = l;
}

// Runs the steps of bf_encipher with the P-array backwards: p[17], then p[16] down to p[1], then
// p[0]. bf_f is used in its forward direction here too, so the same state serves both ways.
inline void bf_decipher(const tul_bf_state *st, uint32_t *xl, uint32_t *xr)
{
    uint32_t l = *xl, r = *xr;
    const uint32_t *p = st->p;
    l ^= p[17];
    for (int i = 16; i >= 1; i -= 2) {
        r ^= bf_f(st, l) ^ p[i];
        l ^= bf_f(st, r) ^ p[i - 1];
    }
    r ^= p[0];
    *xl = r;
    *xr = l;
}

inline uint32_t load_be(const unsigned char *b)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit when shifted by 24.
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

inline void store_be(unsigned char *b, uint32_t v)
{
    b[0] = (unsigned char)(v >> 24);
    b[1] = (unsigned char)(v >> 16);
    b[2] = (unsigned char)(v >> 8);
    b[3] = (unsigned char)v;
}

// The loaded table.  Readers take the published pointer; a reload (tests only) happens
// while no format call runs.
struct {
    std::mutex lock;                       // serialises loading
    std::atomic<bool> loaded{false};
    tul_crypt_param_set sets[tul_crypt_num_sets];
    unsigned char des_key[8];
} crypt_state;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes exactly want bytes (want < 0: 1 to 56) of hex text; the byte count or -1.
int decode_hex(const char *s, size_t n, unsigned char *out, int want)
{
    if (n % 2 != 0)
        return -1;
    int bytes = (int)(n / 2);
    // The limit of 56 is the size of the key arrays in tul_crypt_param_set, so a longer value is
    // refused before anything is written.
    if (want >= 0 ? bytes != want : (bytes < 1 || bytes > 56))
        return -1;
    for (int i = 0; i < bytes; i++) {
        int h = hex_value(s[2 * i]), l = hex_value(s[2 * i + 1]);
        if (h < 0 || l < 0)
            return -1;
        out[i] = (unsigned char)(h << 4 | l);
    }
    return bytes;
}

// Word i of the text goes to the P-array first and then through the S-boxes: word 17 is p[17],
// word 18 is s[0][0], word 274 is s[1][0] and word 1041 is s[3][255]. A bad digit leaves st partly
// written, so st has to be a copy that the caller can throw away.
int decode_state(const char *s, size_t n, tul_bf_state *st)
{
    if (n != (size_t)state_words * 8)
        return -1;
    uint32_t *w = st->p;
    for (int i = 0; i < state_words; i++) {
        uint32_t v = 0;
        for (int k = 0; k < 8; k++) {
            int h = hex_value(s[8 * i + k]);
            if (h < 0)
                return -1;
            v = v << 4 | (uint32_t)h;
        }
        // p[18] and s[4][256] lie one after another.
        (i < 18 ? w[i] : st->s[(i - 18) / 256][(i - 18) % 256]) = v;
    }
    return 0;
}

bool parse_int(const char *s, size_t n, int lo, int hi, int *v)
{
    // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow.
    // Signs and blanks are refused as non-digits, and *v is set only on success.
    if (n == 0 || n > 9)
        return false;
    int x = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        x = x * 10 + (s[i] - '0');
    }
    if (x < lo || x > hi)
        return false;
    *v = x;
    return true;
}

void table_error(const char *path, int line, const char *what)
{
    tul__log_write("ERROR",
                   tul__nls_nlst("@$@#tul_crypt@$@#GENERAL@$@#101@$@#encryption parameter table %s, line %d: %s"),
                   path, line, what);
}

// Parses the table text into sets and key; false (entry written) when it is malformed.
bool parse_table(const char *path, char *text, size_t len, tul_crypt_param_set *sets, unsigned char *des_key)
{
    // Fields of each set that must be seen before the next set starts.
    enum { f_factor = 1, f_filler = 2, f_allow = 4, f_hkey = 8, f_bkey = 16, f_hs = 32, f_bs = 64, f_ds = 128 };
    // The sum of the eight field bits, 1 + 2 + 4 up to 128.
    const int all_fields = 255;
    bool magic = false, have_key = false;
    // Starting with seen full lets the first "set" line pass the completeness test, and set = -1
    // makes 0 the only number it may carry.
    int set = -1, seen = all_fields, line_no = 0;
    size_t pos = 0;
    while (pos < len) {
        size_t end = pos;
        while (end < len && text[end] != '\n')
            end++;
        line_no++;
        size_t a = pos, b = end;
        // For a last line without a line feed this lies beyond len, which ends the loop.
        pos = end + 1;
        // Dropping the carriage return here lets files with CR LF line ends parse like the others.
        while (b > a && (text[b - 1] == '\r' || text[b - 1] == ' ' || text[b - 1] == '\t'))
            b--;
        while (a < b && (text[a] == ' ' || text[a] == '\t'))
            a++;
        if (a == b || text[a] == '#')
            continue;
        size_t sp = a;
        while (sp < b && text[sp] != ' ' && text[sp] != '\t')
            sp++;
        // A name with no value leaves v at b and val_len at 0, which the version test and each of
        // the value parsers refuse.
        size_t v = sp;
        while (v < b && (text[v] == ' ' || text[v] == '\t'))
            v++;
        const char *name = text + a;
        size_t name_len = sp - a;
        const char *val = text + v;
        size_t val_len = b - v;
        // The name is a slice of the text without a NUL, so its length is compared first; "header"
        // therefore does not match "header-key".
        auto is = [&](const char *w) { return name_len == strlen(w) && memcmp(name, w, name_len) == 0; };
        if (!magic) {
            if (!is("tul-crypt-params") || val_len != 1 || val[0] != '1') {
                table_error(path, line_no, "not a parameter table of version 1");
                return false;
            }
            magic = true;
            continue;
        }
        // This line belongs to no set and may stand anywhere after the version line, even between
        // the fields of a set.
        if (is("des-key")) {
            have_key = decode_hex(val, val_len, des_key, 8) == 8;
            if (!have_key) {
                table_error(path, line_no, "the DES key is not 16 hexadecimal digits");
                return false;
            }
            continue;
        }
        if (is("set")) {
            int n = 0;
            // Only the successor of the current set is accepted. After set 7 that would be 8,
            // which parse_int refuses, so the index into sets stays within 0 to 7.
            if (seen != all_fields || !parse_int(val, val_len, 0, 7, &n) || n != set + 1) {
                table_error(path, line_no, seen != all_fields ? "the set before is incomplete" : "sets must run 0 to 7");
                return false;
            }
            set = n;
            seen = 0;
            continue;
        }
        if (set < 0) {
            table_error(path, line_no, "a field outside a set");
            return false;
        }
        tul_crypt_param_set *ps = &sets[set];
        bool ok = false;
        int bit = 0;
        if (is("factor")) {
            bit = f_factor;
            ok = parse_int(val, val_len, 1, 999999, &ps->block_factor);
        } else if (is("filler")) {
            bit = f_filler;
            ok = parse_int(val, val_len, 1, 999, &ps->filler_modulus);
        } else if (is("allowance")) {
            bit = f_allow;
            ok = parse_int(val, val_len, 1, 999999, &ps->size_allowance);
        } else if (is("header-key")) {
            bit = f_hkey;
            ps->header_key_len = decode_hex(val, val_len, ps->header_key, -1);
            ok = ps->header_key_len > 0;
        } else if (is("block-header-key")) {
            bit = f_bkey;
            ps->block_header_key_len = decode_hex(val, val_len, ps->block_header_key, -1);
            ok = ps->block_header_key_len > 0;
        } else if (is("header-state")) {
            bit = f_hs;
            ok = decode_state(val, val_len, &ps->header_state) == 0;
        } else if (is("block-header-state")) {
            bit = f_bs;
            ok = decode_state(val, val_len, &ps->block_header_state) == 0;
        } else if (is("data-state")) {
            bit = f_ds;
            ok = decode_state(val, val_len, &ps->data_state) == 0;
        } else {
            table_error(path, line_no, "unknown field");
            return false;
        }
        // A repeated field has already overwritten the first value by now, which does no harm
        // because the whole table is refused.
        if (!ok || (seen & bit) != 0) {
            table_error(path, line_no, ok ? "a field given twice" : "a malformed value");
            return false;
        }
        seen |= bit;
    }
    if (!magic || !have_key || set != tul_crypt_num_sets - 1 || seen != all_fields) {
        table_error(path, line_no, "the table is incomplete (a DES key and sets 0 to 7 are needed)");
        return false;
    }
    return true;
}

// The table's file: KELTO_CRYPT_PARAMS, else the installation's all/crypt_params.
void table_path(char *path, size_t size)
{
    const char *env = tul__unix_getenv("KELTO_CRYPT_PARAMS");
    if (env != nullptr) {
        snprintf(path, size, "%s", env);
        return;
    }
    // Without an installation path the file is looked for as ./all/crypt_params, relative to the
    // current directory.
    const char *edir = tul__kelto_get_epath();
    snprintf(path, size, "%s/all/crypt_params", edir != nullptr ? edir : ".");
}

// The caller holds crypt_state.lock. The steps run in the order read, parse, copy, publish, and a
// failure in the first two leaves crypt_state as it was.
int load_locked(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // The size from fstat sets the buffer and the read loop below, so only a regular file will do.
    // The test of fd comes first to keep fstat away from a failed open.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_table_file) {
        // The text comes from errno, so it is fetched before another call can change it.
        const char *why = fd < 0 ? tul__err_unix() : "not a regular file of at most 1 MB";
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_crypt@$@#GENERAL@$@#100@$@#cannot read the encryption "
                                              "parameter table %s: %s"),
                       path, why);
        if (fd >= 0)
            close(fd);
        return crypt_fail;
    }
    // The extra byte keeps the request above zero for an empty file; the parser goes by the length
    // and needs no NUL.
    held_block text(TUL_MALLOC(st.st_size + 1));
    if (text.p == nullptr) {
        close(fd);
        TUL_REPORT_TEXT("((ullong)(text) > 1000)");
        return crypt_fail;
    }
    size_t got = 0;
    // One read may deliver less than was asked for, so the loop goes on until the size from fstat
    // is reached. An error or an early end of file leaves got short, which is reported below.
    while (got < (size_t)st.st_size) {
        ssize_t n = read(fd, text.str() + got, (size_t)st.st_size - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    if (got != (size_t)st.st_size) {
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_crypt@$@#GENERAL@$@#100@$@#cannot read the encryption "
                                              "parameter table %s: %s"),
                       path, "short read");
        return crypt_fail;
    }
    // Parse into a scratch copy, so a bad file leaves a table in use untouched.
    held_block scratch(TUL_MALLOC(sizeof(crypt_state.sets)));
    if (scratch.p == nullptr) {
        TUL_REPORT_TEXT("((ullong)(scratch) > 1000)");
        return crypt_fail;
    }
    unsigned char key[8];
    auto *sets = static_cast<tul_crypt_param_set *>(scratch.p);
    if (!parse_table(path, text.str(), got, sets, key))
        return crypt_fail;
    // The parser has seen every field of all eight sets by now. Bytes of a key array beyond its
    // stored length were not set by it, so users of a key must go by header_key_len or
    // block_header_key_len.
    memcpy(crypt_state.sets, sets, sizeof(crypt_state.sets));
    memcpy(crypt_state.des_key, key, sizeof(key));
    // This store must stay after both copies: a thread that sees loaded as true reads the sets and
    // the DES key without taking the lock.
    crypt_state.loaded.store(true, std::memory_order_release);
    return 0;
}

} // namespace

// When state and init are the same object it is keyed in place and its starting tables are lost.
// len must be at least 1, since key[0] is read in any case.
void tul_bf_set_key(tul_bf_state *state, const tul_bf_state *init, const unsigned char *key, int len)
{
    if (state != init)
        memcpy(state, init, sizeof(*state));
    int j = 0;
    for (int i = 0; i < 18; i++) {
        uint32_t d = 0;
        for (int k = 0; k < 4; k++) {
            d = d << 8 | key[j];
            // With a five-byte key k0 to k4 the first word is made of k0 k1 k2 k3 and the second
            // of k4 k0 k1 k2.
            j = j + 1 < len ? j + 1 : 0;
        }
        state->p[i] ^= d;
    }
    // l and r run on through both loops without a reset, so each result is the input of the next
    // step. Every step also uses the words just replaced, 9 + 512 = 521 encipherments in all, and
    // their order cannot be changed.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        bf_encipher(state, &l, &r);
        state->p[i] = l;
        state->p[i + 1] = r;
    }
    for (int b = 0; b < 4; b++)
        for (int i = 0; i < 256; i += 2) {
            bf_encipher(state, &l, &r);
            state->s[b][i] = l;
            state->s[b][i + 1] = r;
        }
}

void tul_bf_encrypt(const tul_bf_state *state, const unsigned char *in, unsigned char *out, size_t len)
{
    // Both halves are loaded before either is stored, which is what makes working in place
    // possible. A tail of fewer than 8 bytes is neither read nor written: with len 20, 16 bytes
    // are processed.
    for (size_t i = 0; i + 8 <= len; i += 8) {
        uint32_t l = load_be(in + i), r = load_be(in + i + 4);
        bf_encipher(state, &l, &r);
        store_be(out + i, l);
        store_be(out + i + 4, r);
    }
}

// Needs a state keyed exactly as the one that enciphered the data; a different one gives other
// bytes and no error, as nothing is checked here.
void tul_bf_decrypt(const tul_bf_state *state, const unsigned char *in, unsigned char *out, size_t len)
{
    for (size_t i = 0; i + 8 <= len; i += 8) {
        uint32_t l = load_be(in + i), r = load_be(in + i + 4);
        bf_decipher(state, &l, &r);
        store_be(out + i, l);
        store_be(out + i + 4, r);
    }
}

int tul_crypt_params(const tul_crypt_param_set **sets, const unsigned char **des_key)
{
    // The acquire pairs with the release store in load_locked, so once the table is loaded callers
    // get by without the lock.
    if (!crypt_state.loaded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(crypt_state.lock);
        // Another thread may have loaded the table while this one waited for the lock. The mutex
        // already orders the memory, so a relaxed read is enough.
        if (!crypt_state.loaded.load(std::memory_order_relaxed)) {
            char path[1024];
            table_path(path, sizeof(path));
            TUL_CALL(load_locked(path));
        }
    }
    *sets = crypt_state.sets;
    *des_key = crypt_state.des_key;
    return 0;
}

// Reads the file even when a table is loaded. The new sets go into the same array, so pointers
// handed out by tul_crypt_params then show the new contents.
int tul_crypt_params_load(const char *path)
{
    std::lock_guard<std::mutex> hold(crypt_state.lock);
    TUL_CALL(load_locked(path));
    return 0;
}

int tul_crypt_random(void *buf, size_t n)
{
    unsigned char *b = static_cast<unsigned char *>(buf);
    while (n > 0) {
        // RAND_bytes takes its count as an int, so a large request is split: 2.5 MB becomes two
        // pieces of 1048576 bytes and one of 524288.
        int chunk = n > (1 << 20) ? (1 << 20) : (int)n;
        int ok = RAND_bytes(b, chunk);
        // RAND_bytes reports success only by 1 and may return -1 on failure, so a test for
        // non-zero would not do.
        TUL_GUARD_TEXT(crypt_fail, ok == 1, "RAND_bytes(b, chunk) == 1");
        b += chunk;
        n -= (size_t)chunk;
    }
    return 0;
}
