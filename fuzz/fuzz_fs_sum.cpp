// File summaries of files from outside: each input's tail is written to an
// in-memory file and summed, tested for 7-bit text, dumped and encoded.
//
// Byte 0 chooses the language mode, byte 1 the dump's width (-1 .. 17 and beyond),
// bytes 2 and 3 its first and last offsets (negative ones too).  Checked: no crash or
// sanitizer report, every tracked block given back but the results handed out, the
// checksum and the Base64 text against the bytes, the text test against a high byte
// in its first sample, the dump ends in a NUL and its longest line is what it says.
#include "fuzz_common.h"
#include "tul_fs.h"

#include <string>
#include <sys/mman.h>

namespace {

int file_fd = -1;
std::string file_path;

void put_file(const uint8_t *data, size_t size)
{
    if (ftruncate(file_fd, 0) != 0 || (size > 0 && pwrite(file_fd, data, size, 0) != (ssize_t)size))
        abort();
}

void check_dump(const char *text, int longest)
{
    int line = 0, max = 0;
    for (const char *p = text; *p != '\0'; p++) {
        line++;
        // A line takes the line feeds that follow it.
        if (*p == '\n' && p[1] != '\n') {
            if (line > max)
                max = line;
            line = 0;
        }
    }
    FUZZ_ASSERT(line == 0 && max == longest);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::init_modes();
    file_fd = memfd_create("fs_sum", MFD_CLOEXEC);
    if (file_fd < 0)
        abort();
    file_path = "/proc/self/fd/" + std::to_string(file_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 80000)
        return 0;
    const uint8_t *bytes = data + 4;
    size_t n = size - 4;
    put_file(bytes, n);
    fuzz::enter_mode(data[0]);
    int width = (int)(data[1] % 20) - 1;
    int first = (int)(int8_t)data[2] * 64;
    int last = (int)(int8_t)data[3] * 128;
    int64_t blocks = fuzz::blocks_in_use();
    const char *path = file_path.c_str();

    unsigned sum = 0, expect = 0;
    for (size_t i = 0; i < n; i++)
        expect += (unsigned)(int)(signed char)bytes[i];
    FUZZ_ASSERT(tul__fs_file_checksum(path, &sum) == 0 && sum == expect);

    tul_byte ascii = 9;
    FUZZ_ASSERT(tul__fs_is_ascii_file(path, &ascii) == 0 && ascii <= 1);
    bool high_first = false;
    for (size_t i = 0; i < n && i < 5000; i++)
        high_first = high_first || bytes[i] >= 128;
    if (high_first)
        FUZZ_ASSERT(ascii == 0);
    bool high_any = false;
    for (size_t i = 0; i < n; i++)
        high_any = high_any || bytes[i] >= 128;
    if (!high_any)
        FUZZ_ASSERT(ascii == 1);

    char *text = nullptr;
    int longest = -1;
    FUZZ_ASSERT(tul__fs_binary_dump(path, first, last, width, &text, &longest) == 0 && text != nullptr);
    check_dump(text, longest);
    tul__mem_free(text, 1, "fuzz", 0);

    char *b64 = nullptr;
    FUZZ_ASSERT(tul__fs_encode64(path, &b64) == 0 && b64 != nullptr);
    FUZZ_ASSERT(strlen(b64) == (n + 2) / 3 * 4);
    if (n > 0) {
        char *back = nullptr;
        int back_len = -1;
        FUZZ_ASSERT(tul__str_decode64(b64, &back, (int)strlen(b64), &back_len) == 0);
        FUZZ_ASSERT(back_len == (int)n && memcmp(back, bytes, n) == 0);
        tul__mem_free(back, 1, "fuzz", 0);
    }
    tul__mem_free(b64, 1, "fuzz", 0);

    fuzz::leave_mode();
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    return 0;
}
