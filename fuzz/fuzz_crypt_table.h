// A parameter table made for the fuzz targets from a fixed seed, so that the same
// inputs decrypt alike in every run, loaded through an in-memory file.
#ifndef TUL_FUZZ_CRYPT_TABLE_H
#define TUL_FUZZ_CRYPT_TABLE_H

#include "tul_crypt_int.h"
#include "tul_nls.h"

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>

namespace fuzz {

// An in-memory file holding text; its /proc/self/fd name.
inline std::string memfd_with(const char *name, const std::string &text, int *fd_p)
{
    int fd = *fd_p >= 0 ? *fd_p : memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        abort();
    *fd_p = fd;
    if (ftruncate(fd, 0) != 0 || (!text.empty() && pwrite(fd, text.data(), text.size(), 0) != (ssize_t)text.size()))
        abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

inline std::string table_text()
{
    std::mt19937 gen(20261225);
    auto hex = [&](size_t bytes) {
        static const char d[] = "0123456789abcdef";
        std::string s;
        for (size_t i = 0; i < bytes; i++) {
            unsigned b = gen() & 0xFF;
            s += d[b >> 4];
            s += d[b & 15];
        }
        return s;
    };
    std::string t = "tul-crypt-params 1\ndes-key 0123456789abcdef\n";
    for (int n = 0; n < 8; n++) {
        t += "set " + std::to_string(n) + "\nfactor " + std::to_string(100 + n * 37) + "\nfiller " +
             std::to_string(10 + n * 3) + "\nallowance 60\n";
        t += "header-key " + hex(20 + n) + "\nblock-header-key " + hex(30 + n) + "\n";
        for (const char *s : {"header-state", "block-header-state", "data-state"})
            t += std::string(s) + " " + hex(4 * (18 + 1024)) + "\n";
    }
    return t;
}

// The catalogue shows message texts through buffers it makes on first use and keeps:
// made up front (every field long), so that an ERROR entry is not counted as a leak.
inline void make_catalogue_buffers()
{
    std::string key = "@$@#" + std::string(98, 'm') + "@$@#" + std::string(98, 'c') + "@$@#123456789@$@#" +
                      std::string(2000, 'x');
    for (int i = 0; i < 200; i++)
        (void)tul__nls_nlst(key.c_str());
}

// Loads the table once; aborts when it cannot.
inline void load_table()
{
    static int fd = -1;
    if (fd >= 0)
        return;
    std::string path = memfd_with("crypt_params", table_text(), &fd);
    if (tul_crypt_params_load(path.c_str()) != 0)
        abort();
}

} // namespace fuzz

#endif
