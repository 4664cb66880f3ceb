// Compressed buffers and gzip buffers from outside: the readers of both formats, the
// header test and the trailer's length.
//
// The first byte chooses: a raw input for the readers, or a buffer our writers made
// from the rest, then cut and with one byte changed as the next bytes say.  Checked:
// no crash or sanitizer report, every tracked block given back, a success of the
// compressed-buffer reader gives exactly the header's length, and an undamaged
// buffer reads back as what was written.
#include "fuzz_common.h"
#include "fuzz_crypt_table.h"
#include "tul_compress.h"

#include <vector>

namespace {

constexpr int out_size = 1 << 20;
std::vector<unsigned char> out(out_size), made(out_size + 4096);

void read_all(const unsigned char *b, int len)
{
    int got = -1;
    // The header test reads up to a NUL (its callers end their buffers with one), so it
    // is held against the reader only for headers without a NUL in them.
    if (tul__compress_gunzip_buffer(b, len, out_size, out.data(), &got) == 0 &&
        memchr(b, '\0', len < 64 ? (size_t)len : 64) == nullptr) {
        std::vector<char> z(b, b + len);
        z.push_back('\0');
        tul_byte compressed = 0;
        int header_length = -1;
        FUZZ_ASSERT(tul__compress_test_buffer(z.data(), &compressed, &header_length) == 0 && compressed);
        FUZZ_ASSERT(got == header_length);
    }
    (void)tul__compress_read_gzbuffer(b, len, out_size, out.data(), &got);
    int orig = 0;
    (void)tul__compress_gzbuffer_orig_size(b, len, &orig);
    (void)tul__compress_gzbuffer_check(b, len);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::make_catalogue_buffers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 200000)
        return 0;
    int64_t blocks = fuzz::blocks_in_use();
    if (size < 6 || data[0] % 2 == 0) {
        std::vector<unsigned char> copy(data, data + size); // exactly its size: a read past it is seen
        read_all(copy.data(), (int)size);
    } else {
        bool gz = data[0] & 2;
        size_t cut = data[1] | (size_t)data[2] << 8;
        size_t flip = data[3] | (size_t)data[4] << 8;
        const unsigned char *in = data + 6;
        int in_len = (int)size - 6;
        int len = 0;
        int level = data[5] % 10 - 1;
        int st = gz ? tul__compress_write_gzbuffer(level, in, in_len, (int)made.size(), made.data(), &len)
                    : tul__compress_gzip_buffer(level, 1, in, in_len, (int)made.size(), made.data(), &len);
        if (st == 0 && level < 9) {
            int got = -1;
            st = gz ? tul__compress_read_gzbuffer(made.data(), len, out_size, out.data(), &got)
                    : tul__compress_gunzip_buffer(made.data(), len, out_size, out.data(), &got);
            if (in_len > 0 || gz) {
                FUZZ_ASSERT(st == 0 && got == in_len && memcmp(out.data(), in, (size_t)in_len) == 0);
            }
            size_t keep = cut % ((size_t)len + 1);
            std::vector<unsigned char> damaged(made.begin(), made.begin() + (long)keep);
            if (!damaged.empty())
                damaged[flip % damaged.size()] ^= (unsigned char)(data[5] | 1);
            read_all(damaged.data(), (int)damaged.size());
        }
    }
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    return 0;
}
