// What the protected-file commands (protect, unprotect, inspect) share.
#pragma once

#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_fs.h"
#include "tul_kelto.h"
#include "tul_unix.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tul_prot {

// Where the parameter table is read from, for the --help texts.
constexpr const char *table_help =
    "The buffers are encrypted under the installation's parameter table: the file\n"
    "named by KELTO_CRYPT_PARAMS, else all/crypt_params of the installation\n"
    "directory (scripts/gen-crypt-params makes one, once).\n";

// The method-word bit the tool sets for compressed files (the reader recognises
// compression by the data itself; the bit only shows it in the word).
constexpr unsigned compressed_bit = 0x0400;

// Files bigger than this get a progress line when standard error is a terminal.
constexpr size_t progress_min = 4u << 20;

inline void progress(const char *cmd, const char *what, const std::string &path, size_t size)
{
    if (size >= progress_min && isatty(2))
        std::fprintf(stderr, "tul %s: %s %s (%.1f MB)...\n", cmd, what, path.c_str(), size / 1048576.0);
}

// Reads a whole file; false with errno set.
inline bool read_all(const std::string &path, std::string *out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out->append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        errno = EIO;
    return ok;
}

// The program's path from PATH, or "".
inline std::string find_program(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t colon = p.find(':', start);
        std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            std::string cand = dir + "/" + name;
            if (access(cand.c_str(), X_OK) == 0)
                return cand;
        }
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return "";
}

// Temporary files (the ".gz" reader's) go to the system's temporary directory when the
// installation is the bundled example tree, which the tool only reads.
inline void keep_bundled_tree_unwritten(const TulInstall &inst)
{
    char tmp[512];
    if (inst.bundled && tul__unix_get_temppath(tmp) == 0)
        tul__kelto_set_tmp(tmp);
}

// Names the gzip and gunzip programs found in PATH to the library.  False (and a
// message) when one is missing.
inline bool use_gzip_programs(const char *cmd)
{
    std::string gz = find_program("gzip"), gunz = find_program("gunzip");
    if (gz.empty() || gunz.empty()) {
        tul_fail(cmd, "gzip and gunzip must be in PATH");
        return false;
    }
    const char *vars[] = {"Tul_fsNgzipFilePath", gz.c_str(), "Tul_fsNgunzipFilePath", gunz.c_str()};
    return tul__fs_set_vars(vars, 2) == 0;
}

} // namespace tul_prot
