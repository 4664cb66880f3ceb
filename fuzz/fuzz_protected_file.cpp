// Protected files and binary files from outside: each input is written to an
// in-memory file and read by both protected-file readers and the binary reader.
//
// The first byte chooses: the raw input as the file, or a protected file written
// from the rest (compressed or not) and then cut and changed.  Checked: no crash or
// sanitizer report, every tracked block given back but the results handed out, a
// result ends in a NUL, and an undamaged file reads back as what was written.
#include "fuzz_common.h"
#include "fuzz_crypt_table.h"
#include "tul_fs.h"

#include <string>
#include <vector>

namespace {

int file_fd = -1;
std::string file_path;
char tmp_dir[] = "/tmp/fuzz_protected_XXXXXX";

void read_all(const std::string *whole)
{
    for (int check = 0; check < 2; check++) {
        char *buf = nullptr;
        unsigned len = 0;
        tul_byte ok = 0;
        if (check)
            (void)tul__fs_read_and_check_protected_file(1, 0, 0, file_path.c_str(), &buf, &len, &ok);
        else
            (void)tul__fs_read_protected_file(1, 0, 0, file_path.c_str(), &buf, &len, &ok);
        if (buf != nullptr) {
            FUZZ_ASSERT(ok && buf[len] == '\0');
            if (whole != nullptr && !check)
                FUZZ_ASSERT(len == whole->size() && memcmp(buf, whole->data(), len) == 0);
            tul__mem_free(buf, 1, "fuzz", 0);
        } else {
            FUZZ_ASSERT(len == 0);
        }
    }
    char *bin = nullptr;
    int bin_len = 0;
    if (tul__fs_read_binary_file(file_path.c_str(), 0, &bin, &bin_len) == 0 && bin != nullptr)
        tul__mem_free(bin, 1, "fuzz", 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::make_catalogue_buffers();
    fuzz::load_table();
    file_path = fuzz::memfd_with("protected", "", &file_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    int64_t blocks = fuzz::blocks_in_use();
    if (size < 6 || data[0] % 2 == 0) {
        fuzz::memfd_with("protected", std::string((const char *)data, size), &file_fd);
        read_all(nullptr);
    } else {
        // The writer replaces a file by renaming, which an in-memory file cannot take:
        // it writes into a directory of its own, and the bytes are copied over.
        static bool made = mkdtemp(tmp_dir) != nullptr;
        FUZZ_ASSERT(made);
        std::string target = std::string(tmp_dir) + "/job";
        std::string in((const char *)data + 6, size - 6);
        unsigned bits = (data[1] & 1 ? 0x100u : 0u) | (data[1] & 2 ? 0x1000u : 0u);
        FUZZ_ASSERT(tul__fs_write_protected_file(1, data[1] & 4 ? 0x400u : 0u, bits, in.data(), (int)in.size(),
                                                 target.c_str(), 0) == 0);
        FILE *f = fopen(target.c_str(), "rb");
        FUZZ_ASSERT(f != nullptr);
        std::string whole;
        char b[65536];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0)
            whole.append(b, n);
        fclose(f);
        unlink(target.c_str());
        fuzz::memfd_with("protected", whole, &file_fd);
        read_all(in.empty() ? nullptr : &in);
        size_t cut = data[2] | (size_t)data[3] << 8 | (size_t)data[4] << 16;
        std::string damaged = whole.substr(0, cut % (whole.size() + 1));
        if (!damaged.empty() && (data[1] & 8))
            damaged[(data[5] * 131u) % damaged.size()] ^= 0x21;
        fuzz::memfd_with("protected", damaged, &file_fd);
        read_all(nullptr);
    }
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    return 0;
}
