// The parameter table and the in-memory input file shared by the configuration
// readers' fuzz targets.
#ifndef FUZZ_CFG_COMMON_H
#define FUZZ_CFG_COMMON_H

#include "fuzz_common.h"
#include "tul_cfg.h"
#include "tul_err.h"
#include "tul_fs.h"
#include "tul_nls.h"

#include <sys/mman.h>

#include <string>

namespace fuzz_cfg {

inline tul_cfg_prm prm(const char *name, uint32_t type, const char *def, uint32_t mask)
{
    tul_cfg_prm p{};
    p.type = type;
    p.name = name;
    p.def_val = def;
    p.loc_mask = mask;
    p.lo = -100;
    p.hi = 100;
    p.min_len = 0;
    p.max_len = 40;
    return p;
}

// One parameter of each type, one with legal characters, one kept out of the user layer.
inline void register_table()
{
    tul_cfg_prm t[] = {
        prm("count", TUL_CFG_INT, "1", 15),     prm("ratio", TUL_CFG_DOUBLE, "0.5", 15),
        prm("flag", TUL_CFG_BOOL, "no", 15),    prm("text", TUL_CFG_TEXT, "", 15),
        prm("letters", TUL_CFG_TEXT, "a", 15),  prm("site", TUL_CFG_TEXT, "s", TUL_CFG_SYS),
        prm("view", TUL_CFG_INT, "0", 15 | TUL_CFG_LUMO),
    };
    t[4].legal_chars = "abc";
    t[4].min_len = 1;
    t[6].validator = tul__cfg_validate_default_net_type;
    if (tul__cfg_add_prms(t, (int)(sizeof(t) / sizeof(t[0]))) != 0)
        ::fuzz::fail("registration");
}

// Every value in force passes its own parameter's checks.
inline void check_values_in_force()
{
    tul_cfg_prm *table = nullptr;
    int n = 0;
    FUZZ_ASSERT(tul__cfg_get_table(&table, &n) == 0);
    for (int i = 0; i < n; i++) {
        const char *v = table[i].def_val;
        for (const char *s : {table[i].sys_val, table[i].host_val, table[i].dc_val, table[i].user_val})
            if (s != nullptr)
                v = s;
        FUZZ_ASSERT(tul__cfg_val(table[i].name, v) == 0);
        FUZZ_ASSERT(strpbrk(v, "\r\n") == nullptr);
    }
}

struct mem_file {
    int fd = -1;
    std::string path;

    void open(const char *name)
    {
        fd = memfd_create(name, MFD_CLOEXEC);
        if (fd < 0)
            ::fuzz::fail("memfd_create");
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void put(const uint8_t *data, size_t size)
    {
        if (ftruncate(fd, 0) != 0)
            ::fuzz::fail("ftruncate");
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd, data + done, size - done, (off_t)done);
            if (n <= 0)
                ::fuzz::fail("pwrite");
            done += (size_t)n;
        }
    }
};

// The open-stream table is made on the first tracked open and lives for the process,
// as does the block of the extended error text that a refused value records.
inline void warm_up(const char *path)
{
    tul__err_ext(1, "fuzz start");
    // The catalogue shows default texts through rotating buffers made on first use.
    std::string key = "@$@#fuzz@$@#GENERAL@$@#1@$@#" + std::string(2000, 'x');
    for (int i = 0; i < 200; i++)
        (void)tul__nls_nlst(key.c_str());
    FILE *fp = tul__fs_fopen(path, "r", "fuzz", 1);
    if (fp != nullptr)
        tul__fs_fclose(fp, "fuzz", 2);
}

} // namespace fuzz_cfg

#endif
