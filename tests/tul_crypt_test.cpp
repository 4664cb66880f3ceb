// The buffer encryption format (layout of both forms and both block kinds, readers of
// damaged input), the cipher against OpenSSL's Blowfish, the parameter table file, DES
// short texts and the password hash.
#include "tul_crypt.h"
#include "tul_crypt_int.h"
#include "tul_log.h"
#include "tul_unix.h"

#include "tul_test_alloc.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using tul_test::live_blocks;
using Bytes = std::vector<unsigned char>;
using Reports = std::vector<std::string>;

namespace {

// The path hangs on TUL_SOURCE_DIR, which the build has to define, so the tests find the table
// whatever directory they run from.
std::string example_table()
{
    return std::string(TUL_SOURCE_DIR) + "/examples/install/e100/all/crypt_params";
}

// ERROR entries as formatted, and the conditions of internal reports.
std::vector<std::string> errors, reports;
// Sorts log entries into the two lists. Level 5 with no context or with ERROR is formatted in
// full, cut at 2047 characters. An INTERNAL entry counts only if its format is exactly "(%s) at %s
// %d\n"; then just the first argument, the condition text, is kept, so the tests don't depend on
// the file and line of the check.
void log_cb(int level, const char *context, const char *format, va_list args)
{
    if (level == 5 && (context == nullptr || strcmp(context, "ERROR") == 0)) {
        char buf[2048];
        vsnprintf(buf, sizeof(buf), format, args);
        errors.push_back(buf);
    } else if (context != nullptr && strcmp(context, "INTERNAL") == 0 && strcmp(format, "(%s) at %s %d\n") == 0) {
        reports.push_back(va_arg(args, const char *));
    }
}

// Fixture for the tests that need the parameter table. It points the library at the example table,
// counts allocations and collects log entries; a test that leaves a block allocated fails in
// TearDown.
class Crypt : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KELTO_CRYPT_PARAMS", example_table().c_str(), 1);
        tul_test::use_counting_alloc();
        // Done before the count below is taken, so that buffers which outlive the test are part of
        // the baseline and are not reported as leaks.
        tul_test::make_catalogue_buffers();
        kept_ = live_blocks;
        tul__log_set_log_cb(log_cb);
    }
    void TearDown() override { EXPECT_EQ(live_blocks, kept_); }
    long kept_ = 0;  // the catalogue's buffers
    // Hands over the reports gathered so far and leaves the list empty, so each check sees only
    // what happened since the last call. It leaves the errors list alone; a test that provokes
    // several errors has to clear that itself.
    Reports take()
    {
        Reports r;
        r.swap(reports);
        return r;
    }
    // Parameter set n of the table in use, as a pointer into the library's own array: nothing to
    // free. n isn't checked here and has to be 0 to 7.
    const tul_crypt_param_set *set(int n)
    {
        const tul_crypt_param_set *sets = nullptr;
        const unsigned char *key = nullptr;
        EXPECT_EQ(tul_crypt_params(&sets, &key), 0);
        return sets + n;
    }
};

// Lower-case letters with a line feed at about one byte in `line`, so a small value gives very
// short lines. The same arguments give the same bytes, which keeps failures repeatable.
Bytes text_sample(size_t n, unsigned seed = 1, int line = 60)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (gen() % line == 0) ? '\n' : (unsigned char)('a' + gen() % 26);
    return b;
}

// Bytes over the full range 0 to 255, including zeros and line feeds at random places; also used
// for keys in the cipher test.
Bytes random_sample(size_t n, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto &c : b)
        c = (unsigned char)gen();
    return b;
}

// Encrypts into a buffer of exactly the estimated size, so a test that goes through here also
// checks that the estimate is large enough. On failure the result is empty and the expectation has
// already failed.
Bytes encrypt(unsigned method, const Bytes &in)
{
    int max = 0;
    EXPECT_EQ(tul__crypt_encrypt_max_len(method, (int)in.size(), &max), 0);
    Bytes out((size_t)max);
    int len = -1;
    EXPECT_EQ(tul__crypt_encrypt_buffer(method, in.data(), (int)in.size(), max, out.data(), &len), 0);
    out.resize(len > 0 ? (size_t)len : 0);
    return out;
}

// The plain data is shorter than its encrypted form, so the input size plus ten is room enough and
// a failure here isn't caused by a small output. The status is returned for the caller to judge,
// and on failure *out is emptied.
int decrypt(const Bytes &in, Bytes *out)
{
    out->assign(in.size() + 10, 0);
    int len = -1;
    int st = tul__crypt_decrypt_buffer(0, in.data(), (int)in.size(), (int)out->size(), out->data(), &len);
    out->resize(st == 0 ? (size_t)len : 0);
    return st;
}

// Rounds up to a multiple of 8, the cipher's block size: 13 gives 16, while 16 stays 16 and 0
// stays 0.
int64_t up8(int64_t x) { return (x + 7) & ~7; }

// Back from the text form to the raw buffer, checking the lines as the writer makes them.
Bytes raw_of_text(const Bytes &t)
{
    std::string s(t.begin(), t.end());
    std::string joined;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t lf = s.find('\n', pos);
        std::string line = s.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        bool last = lf == std::string::npos || lf + 1 == s.size();
        // A line before the last has exactly 80 characters; only the last may be shorter.
        EXPECT_TRUE(last ? line.size() <= 80 : line.size() == 80) << line.size();
        joined += line;
        if (lf == std::string::npos)
            break;
        pos = lf + 1;
    }
    // The closing line feed is there exactly when the last line is full. With 160 characters in
    // all there are two line feeds, with 150 only one, after the first line. The text must not be
    // empty, as back() needs a character.
    EXPECT_EQ(s.back() == '\n', joined.size() % 80 == 0);
    // The four characters of the method word are the same in both forms and are copied as they
    // are. Hex pairs start after them, so the first line holds 4 + 76 characters, which is the
    // word and 38 bytes.
    Bytes raw(joined.begin(), joined.begin() + 4);
    for (size_t i = 4; i + 1 < joined.size(); i += 2)
        raw.push_back((unsigned char)std::stoi(joined.substr(i, 2), nullptr, 16));
    return raw;
}

// Walks a raw buffer by the layout alone (not through the reader) and gives the data of
// each block.
std::vector<Bytes> walk_blocks(const tul_crypt_param_set *ps, const Bytes &raw, int h, int e, size_t n)
{
    // h is the length of the main header after the method word and e the part of it that is
    // encrypted: 76 and 72 in the byte form, 38 and 32 in the text form. The bytes between e and h
    // are skipped unchecked. n is the length of the original data, needed to check the bound.
    tul_bf_state st;
    tul_bf_set_key(&st, &ps->header_state, ps->header_key, ps->header_key_len);
    Bytes head(raw.begin() + 4, raw.begin() + 4 + e);
    tul_bf_decrypt(&st, head.data(), head.data(), head.size());
    std::string text(head.begin(), head.end());
    // The search starts at index 1 because the first character isn't part of the number. The bound
    // runs from there to the space that opens " 01.00 ".
    size_t sp = text.find(' ', 1);
    long bound = std::stol(text.substr(1, sp - 1));
    EXPECT_EQ(text.substr(sp, 7), " 01.00 ");
    EXPECT_GE(bound, (long)n + 1);
    EXPECT_LE(bound, (long)n + 10000);
    std::vector<Bytes> blocks;
    // Block headers use another key and starting state than the main header, so the same variable
    // is keyed again.
    tul_bf_set_key(&st, &ps->block_header_state, ps->block_header_key, ps->block_header_key_len);
    size_t pos = 4 + (size_t)h;
    const int m = ps->filler_modulus;
    while (pos < raw.size()) {
        // Large enough for the longest header: 8 bytes, then at most 264 (255 + 2 rounded up),
        // then at most 112 for a key length of 56 (56 + 55 = 111 rounded up), 384 in all.
        unsigned char b[600];
        tul_bf_decrypt(&st, raw.data() + pos, b, 8);
        // The last of the first 8 bytes fixes the length of the next group: its remainder by the
        // filler modulus, plus 2 for the digits of the key length, rounded up to 8. A remainder of
        // 5 gives 7, so 8 bytes. The header must therefore be decrypted step by step.
        int64_t g1 = up8(b[7] % m + 2);
        tul_bf_decrypt(&st, raw.data() + pos + 8, b + 8, (size_t)g1);
        // The two digits stand at the very end of the group; filler and rounding come before them.
        int key_length = std::stoi(std::string((char *)b + 8 + g1 - 2, 2));
        EXPECT_GE(key_length, 16);
        EXPECT_LE(key_length, 56);
        // The second group holds key_length - 8 key bytes and 7 length digits, together key_length
        // - 1, after a filler of key_length % m. For a length of 20 and a remainder of 4 that is 4
        // + 19 = 23, rounded up to 24.
        int64_t g2 = up8(key_length % m + key_length - 1);
        tul_bf_decrypt(&st, raw.data() + pos + 8 + g1, b + 8 + g1, (size_t)g2);
        std::string d_text((char *)b + 8 + g1 + g2 - 7, 7);
        EXPECT_EQ(d_text.find_first_not_of("0123456789"), std::string::npos);
        long d = std::stol(d_text);
        // The data key is in two pieces: the 8 bytes that open the header and the key_length - 8
        // bytes just before the seven digits. The first piece thus also decides the filler length
        // through its last byte.
        unsigned char key[56];
        memcpy(key, b, 8);
        memcpy(key + 8, b + 8 + g1 + g2 - 7 - (key_length - 8), (size_t)key_length - 8);
        pos += 8 + (size_t)(g1 + g2);
        tul_bf_state ds;
        // Each block has its own data key, so the state is set up anew for each one.
        tul_bf_set_key(&ds, &ps->data_state, key, key_length);
        // The data is stored padded to 8 bytes, while the digits give the true length. The padding
        // is decrypted with the rest and then cut off, but the position moves on by the padded
        // length.
        Bytes data(raw.begin() + (long)pos, raw.begin() + (long)pos + up8(d));
        tul_bf_decrypt(&ds, data.data(), data.data(), data.size());
        data.resize((size_t)d);
        blocks.push_back(data);
        pos += (size_t)up8(d);
    }
    // The block lengths must add up to the end of the buffer exactly, with no bytes left over and
    // no block running past it.
    EXPECT_EQ(pos, raw.size());
    return blocks;
}

} // namespace

/* ---------------------------------------------------------------- the cipher */

namespace {

// Digits of pi in base 2^32 (Machin: 16 atan(1/5) - 4 atan(1/239)), for the published
// starting tables.
std::vector<uint32_t> pi_words(size_t n)
{
    const size_t len = n + 4; // guard words against rounding at the end
    // Sums the series 1/x - 1/(3x^3) + 1/(5x^5) - ... until the power of 1/x has become zero in
    // all words.
    auto atan_inv = [&](uint32_t x) {
        std::vector<uint32_t> sum(len + 1, 0), term(len + 1, 0);
        term[0] = 1;
        // Long division by a small number, from the top word down. The remainder r is below d, so
        // each quotient fits in 32 bits.
        auto div = [&](std::vector<uint32_t> &v, uint64_t d) {
            uint64_t r = 0;
            for (size_t i = 0; i <= len; i++) {
                uint64_t cur = r << 32 | v[i];
                v[i] = (uint32_t)(cur / d);
                r = cur % d;
            }
        };
        div(term, x);
        bool zero = false;
        for (uint64_t k = 0; !zero; k++) {
            std::vector<uint32_t> t = term;
            div(t, 2 * k + 1);
            uint64_t carry = 0;
            // Adding and subtracting run from the lowest word up, because the carry or borrow goes
            // to the word above.
            for (size_t i = len + 1; i-- > 0;) {
                if (k % 2 == 0) {
                    uint64_t s = (uint64_t)sum[i] + t[i] + carry;
                    sum[i] = (uint32_t)s;
                    carry = s >> 32;
                } else {
                    uint64_t s = (uint64_t)sum[i] - t[i] - carry;
                    sum[i] = (uint32_t)s;
                    // The 64-bit difference wraps round when it falls below zero, which sets the
                    // upper half; that is the borrow for the next word.
                    carry = (s >> 32) ? 1 : 0;
                }
            }
            // term holds the bare power of 1/x. The division by 2k + 1 was done on a copy, so that
            // it doesn't build up from one round to the next.
            div(term, (uint64_t)x * x);
            zero = true;
            for (uint32_t w : term)
                if (w != 0) {
                    zero = false;
                    break;
                }
        }
        return sum;
    };
    auto mul = [&](std::vector<uint32_t> v, uint32_t f) {
        uint64_t carry = 0;
        for (size_t i = v.size(); i-- > 0;) {
            uint64_t p = (uint64_t)v[i] * f + carry;
            v[i] = (uint32_t)p;
            carry = p >> 32;
        }
        return v;
    };
    std::vector<uint32_t> a = mul(atan_inv(5), 16), b = mul(atan_inv(239), 4);
    uint64_t borrow = 0;
    for (size_t i = a.size(); i-- > 0;) {
        uint64_t s = (uint64_t)a[i] - b[i] - borrow;
        a[i] = (uint32_t)s;
        borrow = (s >> 32) ? 1 : 0;
    }
    return std::vector<uint32_t>(a.begin() + 1, a.begin() + 1 + (long)n);
}

} // namespace

// With the published tables our Blowfish is OpenSSL's, for keys of every length.
TEST(CryptCipher, StandardTablesGiveOpenSSLBlowfish)
{
    // The tables are consecutive fraction digits: 18 words, then four boxes of 256. The checks
    // below pin the first and last word of each part, so an error in the arithmetic shows up here
    // and not as a cipher mismatch.
    std::vector<uint32_t> pi = pi_words(18 + 1024);
    ASSERT_EQ(pi[0], 0x243F6A88u);
    ASSERT_EQ(pi[17], 0x8979FB1Bu);
    tul_bf_state init;
    memcpy(init.p, pi.data(), 18 * 4);
    memcpy(init.s, pi.data() + 18, 1024 * 4);
    EXPECT_EQ(init.s[0][0], 0xD1310BA6u);
    EXPECT_EQ(init.s[3][255], 0x3AC372E6u);
    std::mt19937 gen(5);
    // Lengths that aren't a multiple of 4 make the key wrap round inside a word; 56 bytes is the
    // longest key a block header may carry.
    for (int key_len : {1, 4, 7, 16, 20, 33, 47, 56}) {
        SCOPED_TRACE(key_len);
        Bytes key = random_sample((size_t)key_len, (unsigned)key_len);
        tul_bf_state ours;
        tul_bf_set_key(&ours, &init, key.data(), key_len);
        BF_KEY theirs;
        BF_set_key(&theirs, key_len, key.data());
        Bytes data = random_sample(64, (unsigned)key_len + 100), a(64), b(64), back(64);
        tul_bf_encrypt(&ours, data.data(), a.data(), 64);
        // OpenSSL's call handles one block of 8 bytes, ours the whole buffer. Equal results show
        // that our blocks are encrypted independently, which walk_blocks relies on when it
        // decrypts a header in pieces.
        for (int i = 0; i < 64; i += 8)
            BF_ecb_encrypt(data.data() + i, b.data() + i, &theirs, BF_ENCRYPT);
        EXPECT_TRUE(a == b);
        tul_bf_decrypt(&ours, a.data(), back.data(), 64);
        EXPECT_TRUE(back == data);
    }
    // The published test vector.
    const char *k = "abcdefghijklmnopqrstuvwxyz";
    tul_bf_state st;
    tul_bf_set_key(&st, &init, (const unsigned char *)k, 26);
    unsigned char block[8] = {'B', 'L', 'O', 'W', 'F', 'I', 'S', 'H'};
    // Input and output are the same array, so this also covers encrypting in place.
    tul_bf_encrypt(&st, block, block, 8);
    const unsigned char want[8] = {0x32, 0x4E, 0xD0, 0xFE, 0xF4, 0x13, 0xA2, 0x03};
    EXPECT_EQ(memcmp(block, want, 8), 0);
}

/* ---------------------------------------------------------------- layout */

// Both forms and both block kinds, laid out exactly: the method word, the main header
// with its bound, and blocks cut by lines or by the block factor.
TEST_F(Crypt, LayoutOfBothFormsAndBothBlockKinds)
{
    // The low byte of the method picks the parameter set, 0x100 the text form and 0x1000 blocks
    // cut by the block factor instead of by lines. 0x1105 is thus set 5, text form, cut by factor.
    for (unsigned method : {0x0003u, 0x1003u, 0x0105u, 0x1105u, 0x0000u, 0x1107u})
        for (size_t n : {(size_t)1, (size_t)13, (size_t)5000, (size_t)300000}) {
            SCOPED_TRACE(testing::Message() << std::hex << method << std::dec << " " << n);
            const tul_crypt_param_set *ps = set((int)(method & 0xFF));
            Bytes in = text_sample(n, (unsigned)n);
            Bytes out = encrypt(method, in);
            char word[5];
            snprintf(word, sizeof(word), "%04X", method);
            ASSERT_EQ(std::string(out.begin(), out.begin() + 4), word);
            bool text = method & 0x100;
            Bytes raw = text ? raw_of_text(out) : out;
            // In both forms the main header ends at a round place: 4 + 76 = 80 bytes, or 4 + 38
            // bytes, which as text are 4 + 76 = 80 characters.
            std::vector<Bytes> blocks = walk_blocks(ps, raw, text ? 38 : 76, text ? 32 : 72, n);
            Bytes joined;
            for (size_t i = 0; i < blocks.size(); i++) {
                const Bytes &b = blocks[i];
                bool last = i + 1 == blocks.size();
                if (method & 0x1000) {
                    // A block before the last is units * f + 1 bytes long, with 24 to 49 units.
                    // With a factor of 100 and 30 units that would be 3001 bytes. The last block
                    // takes what is left and may have any length.
                    int64_t f = ps->block_factor, units = ((int64_t)b.size() - 1) / f;
                    if (!last) {
                        EXPECT_EQ(((int64_t)b.size() - 1) % f, 0);
                        EXPECT_TRUE(units >= 24 && units <= 49 && (units - 24) % 8 <= 9) << units;
                    }
                } else {
                    long lfs = std::count(b.begin(), b.end(), '\n');
                    // Cut by lines, a block before the last has exactly block_factor line feeds
                    // and ends on one. The last may have fewer and need not end on a line feed.
                    EXPECT_TRUE(last ? lfs <= ps->block_factor : lfs == ps->block_factor && b.back() == '\n');
                }
                joined.insert(joined.end(), b.begin(), b.end());
            }
            EXPECT_TRUE(joined == in);
            unsigned word_read = 0;
            int num_blocks = 0, data_length = 0;
            // The library's own count is compared with the independent walk, so a reader and
            // writer that share a mistake in the layout don't confirm each other.
            ASSERT_EQ(tul__crypt_buffer_info(out.data(), (int)out.size(), &word_read, &num_blocks, &data_length), 0);
            EXPECT_EQ(word_read, method);
            EXPECT_EQ((size_t)num_blocks, blocks.size());
            EXPECT_EQ((size_t)data_length, n);
        }
    EXPECT_TRUE(take().empty());
}

TEST_F(Crypt, ByteFormBlocksStartAtEightyAndThirteenBytesPadToSixteen)
{
    Bytes in = text_sample(13, 3);
    Bytes out = encrypt(0x0003, in);
    const tul_crypt_param_set *ps = set(3);
    tul_bf_state st;
    tul_bf_set_key(&st, &ps->block_header_state, ps->block_header_key, ps->block_header_key_len);
    unsigned char b[600];
    tul_bf_decrypt(&st, out.data() + 80, b, 8);
    int64_t g1 = up8(b[7] % ps->filler_modulus + 2);
    tul_bf_decrypt(&st, out.data() + 88, b + 8, (size_t)g1);
    int l = std::stoi(std::string((char *)b + 8 + g1 - 2, 2));
    int64_t g2 = up8(l % ps->filler_modulus + l - 1);
    tul_bf_decrypt(&st, out.data() + 88 + g1, b + 8 + g1, (size_t)g2);
    EXPECT_EQ(std::string((char *)b + 8 + g1 + g2 - 7, 7), "0000013");
    // 80 bytes of method word and main header, the block header of 8 + g1 + g2, and 13 data bytes
    // padded to 16.
    EXPECT_EQ(out.size(), (size_t)(80 + 8 + g1 + g2 + 16));
}

TEST_F(Crypt, TextFormLinesAreEightyCharacters)
{
    Bytes out = encrypt(0x1105, text_sample(3000, 1));
    std::string s(out.begin(), out.end());
    size_t lf = s.find('\n');
    ASSERT_EQ(lf, 80u);
    EXPECT_EQ(s.substr(0, 4), "1105");
    EXPECT_EQ(s.substr(4, 76).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    raw_of_text(out); // checks every line
}

TEST_F(Crypt, ALineBlockInputWithoutLineFeedsIsOneBlock)
{
    Bytes in(20000, 'x');
    Bytes out = encrypt(0x0002, in);
    EXPECT_EQ(walk_blocks(set(2), out, 76, 72, in.size()).size(), 1u);
}

// Seven digits hold a block's length: a longer run without line feeds is cut, so what
// is written reads back.
TEST_F(Crypt, LineBlocksLongerThanSevenDigitsAreCut)
{
    Bytes in(10000005, 'y');
    // The early line feed shows that the cut goes by length and doesn't fall back to the last line
    // feed: the first block has 9999999 bytes, the largest seven-digit number, and the second the
    // remaining 6.
    in[5000] = '\n';
    Bytes out = encrypt(0x0001, in);
    std::vector<Bytes> blocks = walk_blocks(set(1), out, 76, 72, in.size());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size(), 9999999u);
    Bytes back;
    ASSERT_EQ(decrypt(out, &back), 0);
    EXPECT_TRUE(back == in);
}

/* ---------------------------------------------------------------- round trips */

TEST_F(Crypt, RoundTripsInBothFormsBothBlockKindsAndEverySet)
{
    for (unsigned form : {0x0000u, 0x0100u, 0x1000u, 0x1100u})
        for (unsigned s = 0; s < 8; s++)
            for (size_t n : {1, 7, 8, 9, 100, 4095, 65536, 250001}) {
                if (n > 65536 && s != 0 && s != 7)
                    continue; // the sets differ in their tables, not in how lengths are cut
                unsigned method = form | s | (s == 4 ? 0x2000u : 0u); // other bits ride along
                SCOPED_TRACE(testing::Message() << std::hex << method << std::dec << " " << n);
                for (bool random : {false, true}) {
                    // An average line length of 3 gives many line feeds and so many small blocks,
                    // while the random data tests bytes of any value.
                    Bytes in = random ? random_sample(n, (unsigned)n) : text_sample(n, (unsigned)n, 3);
                    Bytes out = encrypt(method, in);
                    Bytes back;
                    ASSERT_EQ(decrypt(out, &back), 0);
                    EXPECT_TRUE(back == in);
                }
            }
    EXPECT_TRUE(take().empty());
}

// The estimate holds for the worst inputs of each block kind: only line feeds, and one
// long line; encrypting into exactly the estimate succeeds.
TEST_F(Crypt, SizeEstimateCoversVeryShortLines)
{
    for (unsigned method : {0x0000u, 0x0106u, 0x1003u, 0x1107u})
        for (size_t n : {1, 999, 100000}) {
            SCOPED_TRACE(testing::Message() << std::hex << method << std::dec << " " << n);
            Bytes lfs(n, '\n');
            Bytes out = encrypt(method, lfs);
            Bytes back;
            ASSERT_EQ(decrypt(out, &back), 0);
            EXPECT_TRUE(back == lfs);
        }
    const tul_crypt_param_set *ps = set(0);
    int max = 0;
    ASSERT_EQ(tul__crypt_encrypt_max_len(0x0000, 0, &max), 0);
    // An empty input still gets an estimate with the fixed parts and allowances, not zero.
    EXPECT_EQ(max, ps->filler_modulus + 88 + ps->size_allowance + 2128);
    EXPECT_EQ(tul__crypt_encrypt_max_len(0x0008, 0, &max), TUL_CRYPT_FAIL);
    // Two hex digits for each byte make this more than 4000000000 characters, beyond what an int
    // can hold. The estimate must fail and not wrap round.
    EXPECT_EQ(tul__crypt_encrypt_max_len(0x0100, 2000000000, &max), TUL_CRYPT_FAIL);
    EXPECT_EQ(take(), (Reports{"param_set >= 0 && param_set < 8", "result <= max_int"}));
}

// Keys come from the system's generator: two processes encrypting the same data write
// different buffers (an unseeded process generator would make them equal).
TEST_F(Crypt, KeysDifferBetweenProcesses)
{
    Bytes in = text_sample(1000, 9);
    tul_test::TempDir dir;
    std::string child_out = dir.file("child");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Bytes c = encrypt(0x0000, in);
        // _exit ends the child at once, without the test framework's cleanup or reports. The exit
        // status is all the parent learns, so a failed write must give 1.
        _exit(tul_test::write_file(child_out, std::string(c.begin(), c.end())) ? 0 : 1);
    }
    int wst = 0;
    waitpid(pid, &wst, 0);
    ASSERT_EQ(WEXITSTATUS(wst), 0);
    Bytes mine = encrypt(0x0000, in);
    std::string theirs = tul_test::read_file(child_out);
    EXPECT_NE(std::string(mine.begin(), mine.end()), theirs);
    // Two calls within one process must differ as well, since each block gets a fresh key.
    Bytes again = encrypt(0x0000, in);
    EXPECT_NE(again, mine);
}

/* ---------------------------------------------------------------- damaged input */

TEST_F(Crypt, EveryTruncationOfASmallBufferFails)
{
    for (unsigned method : {0x0001u, 0x0101u, 0x1001u, 0x1101u}) {
        SCOPED_TRACE(method);
        Bytes in = text_sample(700, 4, 20);
        Bytes out = encrypt(method, in);
        for (size_t cut = 0; cut < out.size(); cut++) {
            // Text ending on a line: the cut may remove just the last line feed.
            Bytes part(out.begin(), out.begin() + (long)cut);
            // Larger than the 700 bytes of data, so a refusal comes from the cut and not from a
            // lack of room.
            Bytes back(800);
            int len = -1;
            // An empty vector may give a null pointer. The literal keeps the pointer valid, so
            // that a cut of 0 tests the length alone.
            int st = tul__crypt_decrypt_buffer(0, part.empty() ? (const void *)"\x01\x02" : part.data(),
                                               (int)cut, 800, back.data(), &len);
            EXPECT_EQ(st, TUL_CRYPT_FAIL) << cut;
            // A failed call leaves the caller's length as it was.
            EXPECT_EQ(len, -1);
        }
        take();
    }
}

TEST_F(Crypt, DamagedBuffersAreRefused)
{
    Bytes in = text_sample(500, 5);
    Bytes back;
    // A flipped ciphertext byte in a block header gives a bad key length or block length
    // or a length that does not end the buffer.
    Bytes out = encrypt(0x0000, in);
    int refused = 0;
    // Blocks start at byte 80. A flip in the data or filler leaves the lengths intact and may
    // decrypt to wrong bytes with status 0, as the layout has no checksum. So both results are
    // accepted, and only some flips must be refused.
    for (size_t i = 80; i < out.size(); i++) {
        Bytes d = out;
        d[i] ^= 0x40;
        Bytes b(600);
        int len = -1;
        int st = tul__crypt_decrypt_buffer(0, d.data(), (int)d.size(), 600, b.data(), &len);
        refused += st != 0;
        EXPECT_TRUE(st == 0 || st == TUL_CRYPT_FAIL);
    }
    EXPECT_GT(refused, 0);
    take();
    // Too small an output.
    Bytes small(499);
    // One byte less than the 500 of data. The fault injection rows further down show that an
    // output of exactly the data's length is enough.
    int len = -1;
    EXPECT_EQ(tul__crypt_decrypt_buffer(0, out.data(), (int)out.size(), 499, small.data(), &len), TUL_CRYPT_FAIL);
    EXPECT_EQ(take(), Reports{"(total_length + exact_block_size) <= decr_buffer_alloc"});
    // An empty input has a main header and no block.
    Bytes empty = encrypt(0x0000, Bytes());
    // Encrypting nothing succeeds, but the reader wants at least one block after the 80 bytes, so
    // an empty input doesn't make the round trip.
    EXPECT_EQ(empty.size(), 80u);
    EXPECT_EQ(decrypt(empty, &back), TUL_CRYPT_FAIL);
    EXPECT_EQ(take(), Reports{"encr_buf_pos < encr_buffer_length"});
}

TEST_F(Crypt, HexDigitsOfTheTextForm)
{
    Bytes out = encrypt(0x0102, text_sample(300, 6));
    Bytes back;
    // Pairs start at index 4, so an even index is the first digit of a pair and an odd one the
    // second; each has its own report.
    for (size_t at : {(size_t)10, (size_t)11}) {
        Bytes d = out;
        // A decimal digit becomes 'g', a capital letter its small form. Both must be refused, as
        // only 0 to 9 and A to F are hex digits here.
        d[at] = (unsigned char)tolower(d[at]) == d[at] ? 'g' : (unsigned char)tolower(d[at]);
        EXPECT_EQ(decrypt(d, &back), TUL_CRYPT_FAIL);
        EXPECT_EQ(take(), Reports{at % 2 == 0 ? "c1 != c1" : "c2 != c2"});
    }
    Bytes lf = out;
    // Index 80 is the line feed after the first full line. The reader insists on it there and
    // doesn't take the character as another digit.
    lf[80] = 'A';
    EXPECT_EQ(decrypt(lf, &back), TUL_CRYPT_FAIL);
    EXPECT_EQ(take(), Reports{"*in_pos++ == '\\n'"});
    // In the method word: the number reader refuses it without a report.
    Bytes w = out;
    w[1] = 'a';
    EXPECT_EQ(decrypt(w, &back), TUL_CRYPT_FAIL);
    EXPECT_TRUE(take().empty());
    // A letter outside the sixteens place.
    w = out;
    w[3] = 'A';
    EXPECT_EQ(decrypt(w, &back), TUL_CRYPT_FAIL);
    EXPECT_EQ(take(), Reports{"mult2 == 16"});
}

TEST_F(Crypt, MethodWordsAndLengthsTheFormatCannotCarry)
{
    unsigned char b[4096];
    int len = -1;
    unsigned char in[16] = {0};
    // Each call breaks one rule, in the order of the reports expected below: set number, method
    // above four hex digits, input length, output room.
    EXPECT_EQ(tul__crypt_encrypt_buffer(0x0008, in, 16, 4096, b, &len), TUL_CRYPT_FAIL);
    EXPECT_EQ(tul__crypt_encrypt_buffer(0x10001, in, 16, 4096, b, &len), TUL_CRYPT_FAIL);
    // Refused before the input is touched.
    EXPECT_EQ(tul__crypt_encrypt_buffer(0x0001, in, 99990000, 4096, b, &len), TUL_CRYPT_FAIL);
    // The 80 bytes of the main header fit into 100, but a block header takes at least 8 + 8 + 16 =
    // 32 more.
    EXPECT_EQ(tul__crypt_encrypt_buffer(0x0001, in, 16, 100, b, &len), TUL_CRYPT_FAIL);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(take(), (Reports{"param_set >= 0 && param_set < 8", "method < 0x10000",
                               "in_length >= 0 && in_length <= max_in_length",
                               "(total_length + header_length) <= encr_buffer_alloc"}));
}

/* ---------------------------------------------------------------- small operations */

TEST_F(Crypt, CheckMethodFillerAndFillerLength)
{
    Bytes out = encrypt(0x1103, text_sample(100, 7));
    // Only the set number is compared: the word 1103 matches 3 although the form and block bits
    // are set. A mismatch or a malformed word fails without a report.
    EXPECT_EQ(tul__crypt_check_method(3, out.data()), 0);
    EXPECT_EQ(tul__crypt_check_method(2, out.data()), TUL_CRYPT_FAIL);
    EXPECT_EQ(tul__crypt_check_method(3, "00x3"), TUL_CRYPT_FAIL);
    EXPECT_TRUE(take().empty());
    int f = -1;
    // The expected values fit 2048 minus the length: 11 for 2037 and 2053 for -5. A gap of 10, as
    // for 2038, gives no filler at all.
    EXPECT_EQ(tul__crypt_filler_length(2038, &f), 0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(tul__crypt_filler_length(2037, &f), 0);
    EXPECT_EQ(f, 11);
    EXPECT_EQ(tul__crypt_filler_length(-5, &f), 0);
    EXPECT_EQ(f, 2053);
    char fill[8];
    memset(fill, '#', sizeof(fill));
    EXPECT_EQ(tul__crypt_create_filler(5, fill), 0);
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(fill[i] >= 'A' && fill[i] <= 'Z');
    // The filler is terminated, so the buffer needs one byte more than the filler length; nothing
    // past that is touched.
    EXPECT_EQ(fill[5], '\0');
    EXPECT_EQ(fill[6], '#');
    EXPECT_EQ(tul__crypt_create_filler(0, fill), TUL_CRYPT_FAIL);
    EXPECT_EQ(take(), Reports{"filler_length > 0"});
}

TEST_F(Crypt, ShortTextsUnderDes)
{
    struct Case {
        const char *text;
        int len;
    } cases[] = {{"abc", 8}, {"0123456789abcdef", 16}, {"seventeen chars!!", 24}, {"", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char *enc = nullptr;
        EXPECT_EQ(crypt_encrypt_string(c.text, &enc), c.len);
        if (c.len < 0) {
            EXPECT_EQ(enc, nullptr);
            continue;
        }
        // A zero follows the encrypted bytes, but these may contain zeros themselves, so the
        // returned length has to be kept and passed to the decryption.
        EXPECT_EQ(enc[c.len], '\0');
        EXPECT_NE(memcmp(enc, c.text, strlen(c.text)), 0);
        char *dec = nullptr;
        EXPECT_EQ(crypt_decrypt_string(enc, c.len, &dec), (int)strlen(c.text));
        EXPECT_STREQ(dec, c.text);
        free(enc);
        free(dec);
    }
    char *r = nullptr;
    // A length that isn't a multiple of 8, a length of 0 and a null text are refused, and r is
    // left untouched.
    EXPECT_EQ(crypt_decrypt_string("0123456789ab", 12, &r), -1);
    EXPECT_EQ(crypt_decrypt_string("01234567", 0, &r), -1);
    EXPECT_EQ(crypt_encrypt_string(nullptr, &r), -1);
    EXPECT_EQ(r, nullptr);
}

// The hash starts with the two salt characters. An empty password is valid, while a salt of one
// character or a null password gives a null result.
TEST(CryptHash, KnownPasswordHashes)
{
    struct Case {
        const char *key, *salt, *hash;
    } cases[] = {
        {"test", "aa", "aaqPiZY5xR5l."},
        {"foob", "ar", "arlEKn0OzVJn."},
        {"", "..", "..X8NBuQ4l6uQ"},
        {"password", "ab", "abJnggxhB/yWI"},
        {"longerpassword12", "Zz", "Zzc2EWwA3wFyU"}, // only the first eight characters count
        {"longerpa", "Zz", "Zzc2EWwA3wFyU"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const char *h = tul__unix_crypt(c.key, c.salt);
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(h, c.hash);
    }
    EXPECT_EQ(tul__unix_crypt("x", "a"), nullptr);
    EXPECT_EQ(tul__unix_crypt(nullptr, "ab"), nullptr);
}

TEST_F(Crypt, SecureCopiesAreBoundedAndDoNotEncrypt)
{
    // 64 characters and the terminator are the most the copies write; a longer text is cut without
    // an error. Both directions copy the text unchanged and accept a null first argument.
    char out[65];
    memset(out, '#', sizeof(out));
    EXPECT_EQ(tul__secure_encrypt(nullptr, "plain", out), 0);
    EXPECT_STREQ(out, "plain");
    std::string longer(100, 'q');
    EXPECT_EQ(tul__secure_encrypt(nullptr, longer.c_str(), out), 0);
    EXPECT_EQ(std::string(out), std::string(64, 'q'));
    EXPECT_EQ(tul__secure_decrypt(nullptr, longer.c_str(), out), 0);
    EXPECT_EQ(std::string(out), std::string(64, 'q'));
}

/* ---------------------------------------------------------------- the table file */

TEST_F(Crypt, MissingTableGivesTheInternalCodeAndNamesTheFile)
{
    tul_test::TempDir dir;
    std::string missing = dir.file("none");
    setenv("KELTO_CRYPT_PARAMS", missing.c_str(), 1);
    int max = 0;
    EXPECT_EQ(tul__crypt_encrypt_max_len(0, 10, &max), TUL_CRYPT_FAIL);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "cannot read the encryption parameter table " + missing + ": No such file or directory");
    char *r = nullptr;
    // -2 tells a table that couldn't be read from a refused text, which gives -1.
    EXPECT_EQ(crypt_encrypt_string("abc", &r), -2);
    free(r);
    // Once the file is there, the next call loads it.
    setenv("KELTO_CRYPT_PARAMS", example_table().c_str(), 1);
    EXPECT_EQ(tul__crypt_encrypt_max_len(0, 10, &max), 0);
}

TEST_F(Crypt, MalformedTablesAreRefusedWithTheirLine)
{
    tul_test::TempDir dir;
    std::string good = tul_test::read_file(example_table());
    ASSERT_FALSE(good.empty());
    struct Case {
        std::string text, error;
    } cases[] = {
        {"", "line 0: the table is incomplete (a DES key and sets 0 to 7 are needed)"},
        {"hello 1\n", "line 1: not a parameter table of version 1"},
        {good.substr(0, good.find("set 7")), "the table is incomplete (a DES key and sets 0 to 7 are needed)"},
        {good + "extra 1\n", "unknown field"},
        {std::string(good).replace(good.find("factor "), 7, "factor x"), "a malformed value"},
        {std::string(good).replace(good.find("des-key "), 9, "des-key z"), "the DES key is not 16 hexadecimal digits"},
    };
    for (const Case &c : cases) {
        std::string path = dir.file("t");
        unlink(path.c_str());
        ASSERT_TRUE(tul_test::write_file(path, c.text));
        // Cleared for each case, so that the size check below proves one error entry for each
        // refused file.
        errors.clear();
        EXPECT_EQ(tul_crypt_params_load(path.c_str()), TUL_CRYPT_FAIL);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("encryption parameter table " + path + ", line "), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
    // The table in use stays.
    Bytes in = text_sample(100);
    Bytes back;
    // The refused loads must not have replaced the sets loaded before, or this encryption would
    // fail.
    EXPECT_EQ(decrypt(encrypt(0, in), &back), 0);
}

/* ---------------------------------------------------------------- fault injection */

#include "tul_fault.h"

namespace {

using tul_test::Fx;

Bytes fault_in = text_sample(20000, 12);
// Filled by make_encrypted and read by decrypt_row. It stays at the estimated size, so the length
// kept by make_encrypted says how much of it counts.
Bytes fault_enc;

// These rows run without the Crypt fixture, so they have to point to the example table themselves.
void use_table(Fx &) { setenv("KELTO_CRYPT_PARAMS", example_table().c_str(), 1); }
void make_encrypted(Fx &c, unsigned method)
{
    use_table(c);
    int max = 0;
    tul__crypt_encrypt_max_len(method, (int)fault_in.size(), &max);
    fault_enc.assign((size_t)max, 0);
    tul__crypt_encrypt_buffer(method, fault_in.data(), (int)fault_in.size(), max, fault_enc.data(), &c.n);
}
// A full round trip that stops at the first failing step and returns its status. Comparing the
// data at the end catches a call that reports success but wrote a damaged buffer.
int encrypt_row(unsigned method)
{
    int max = 0;
    int st = tul__crypt_encrypt_max_len(method, (int)fault_in.size(), &max);
    if (st != 0)
        return st;
    Bytes out((size_t)max);
    int len = 0;
    st = tul__crypt_encrypt_buffer(method, fault_in.data(), (int)fault_in.size(), max, out.data(), &len);
    if (st != 0)
        return st;
    out.resize((size_t)len);
    Bytes back(fault_in.size());
    int blen = 0;
    st = tul__crypt_decrypt_buffer(0, out.data(), len, (int)back.size(), back.data(), &blen);
    return TUL_WHOLE(st, back == fault_in);
}
// Decrypts what the setup step made, so encrypting isn't part of the operation under test. The
// output has exactly the data's length.
int decrypt_row(Fx &c)
{
    Bytes back(fault_in.size());
    int len = 0;
    int st = tul__crypt_decrypt_buffer(0, fault_enc.data(), c.n, (int)back.size(), back.data(), &len);
    return TUL_WHOLE(st, back == fault_in);
}

} // namespace

// The rows cover both forms: 0x0002 and 0x0005 as bytes, 0x1102 and 0x0105 as text. 0x1102 is the
// one cut by the block factor, the others are cut by lines.
TUL_OOM_OPS(crypt,
    {"encrypt_decrypt_bytes", use_table, [](Fx &) { return encrypt_row(0x0002); }, nullptr},
    {"encrypt_decrypt_text", use_table, [](Fx &) { return encrypt_row(0x1102); }, nullptr},
    {"decrypt_bytes", [](Fx &c) { make_encrypted(c, 0x0005); }, decrypt_row, nullptr},
    {"decrypt_text", [](Fx &c) { make_encrypted(c, 0x0105); }, decrypt_row, nullptr},
);
