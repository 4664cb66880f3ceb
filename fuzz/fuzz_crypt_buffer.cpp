// Encrypted buffers from outside, in both forms: the decryptor, the buffer walk and
// the method check, under a fixed parameter table.
//
// The first byte chooses: a raw input, or a buffer encrypted from the rest under a
// method the next bytes give, then cut and with one byte changed.  Checked: no crash
// or sanitizer report, every tracked block given back, the decryptor and the walk
// agree on success and length, and an undamaged buffer decrypts to what was written.
#include "fuzz_common.h"
#include "fuzz_crypt_table.h"
#include "tul_crypt.h"

#include <vector>

namespace {

void read_all(const unsigned char *b, int len)
{
    std::vector<unsigned char> out((size_t)len + 10);
    int got = -1;
    int st = tul__crypt_decrypt_buffer(0, b, len, (int)out.size(), out.data(), &got);
    unsigned method = 0;
    int blocks = 0, data_length = -1;
    int st2 = tul__crypt_buffer_info(b, len, &method, &blocks, &data_length);
    FUZZ_ASSERT((st == 0) == (st2 == 0));
    if (st == 0)
        FUZZ_ASSERT(got == data_length && blocks >= 1);
    if (len >= 4)
        (void)tul__crypt_check_method(3, b);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::make_catalogue_buffers();
    fuzz::load_table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    int64_t blocks = fuzz::blocks_in_use();
    if (size < 8 || data[0] % 2 == 0) {
        std::vector<unsigned char> copy(data, data + size);
        read_all(copy.data(), (int)size);
    } else {
        unsigned method = (data[1] & 7) | (data[2] & 1 ? 0x100u : 0u) | (data[2] & 2 ? 0x1000u : 0u);
        size_t cut = data[3] | (size_t)data[4] << 8 | (size_t)data[5] << 16;
        size_t flip = data[6] | (size_t)data[7] << 8;
        const unsigned char *in = data + 8;
        int in_len = (int)size - 8;
        int max = 0;
        FUZZ_ASSERT(tul__crypt_encrypt_max_len(method, in_len, &max) == 0);
        std::vector<unsigned char> enc((size_t)max);
        int len = 0;
        FUZZ_ASSERT(tul__crypt_encrypt_buffer(method, in, in_len, max, enc.data(), &len) == 0);
        enc.resize((size_t)len);
        if (in_len > 0) {
            std::vector<unsigned char> out((size_t)in_len + 10);
            int got = -1;
            FUZZ_ASSERT(tul__crypt_decrypt_buffer(0, enc.data(), len, (int)out.size(), out.data(), &got) == 0);
            FUZZ_ASSERT(got == in_len && memcmp(out.data(), in, (size_t)in_len) == 0);
        }
        std::vector<unsigned char> damaged(enc.begin(), enc.begin() + (long)(cut % (enc.size() + 1)));
        if (!damaged.empty() && (data[2] & 4))
            damaged[flip % damaged.size()] ^= (unsigned char)(data[1] | 1);
        read_all(damaged.data(), (int)damaged.size());
    }
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    return 0;
}
