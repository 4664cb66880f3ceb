// The installation's encryption parameter table from outside: each input is the
// table file, loaded through an in-memory file.
//
// Checked: no crash or sanitizer report, every tracked block given back, and a table
// that loads serves a round trip of a short buffer.
#include "fuzz_common.h"
#include "fuzz_crypt_table.h"
#include "tul_crypt.h"

#include <string>
#include <vector>

namespace {

int fd = -1;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::make_catalogue_buffers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 400000)
        return 0;
    std::string path = fuzz::memfd_with("params", std::string((const char *)data, size), &fd);
    int64_t blocks = fuzz::blocks_in_use();
    if (tul_crypt_params_load(path.c_str()) == 0) {
        const char text[] = "a short buffer\nof two lines\n";
        unsigned char back[64];
        int max = 0, len = 0, got = 0;
        FUZZ_ASSERT(tul__crypt_encrypt_max_len(0x0101, sizeof text, &max) == 0);
        std::vector<unsigned char> enc((size_t)max);
        FUZZ_ASSERT(tul__crypt_encrypt_buffer(0x0101, text, sizeof text, max, enc.data(), &len) == 0);
        FUZZ_ASSERT(tul__crypt_decrypt_buffer(0, enc.data(), len, sizeof back, back, &got) == 0);
        FUZZ_ASSERT(got == (int)sizeof text && memcmp(back, text, sizeof text) == 0);
    }
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    return 0;
}
