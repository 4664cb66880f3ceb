// Configuration layer files: each input is the user layer file; it is read, and
// then the layer is written back from the table and read again.
//
// Checked: no crash or sanitizer report; every value in force passes its
// parameter's checks and holds no line break; the file written from the table
// reads back to the same layer values; every tracked block is given back by
// tul__cfg_free.
#include "fuzz_cfg_common.h"

#include <map>
#include <string>

namespace {

fuzz_cfg::mem_file input;
std::string out_dir, out_file;

std::map<std::string, std::string> user_values()
{
    std::map<std::string, std::string> out;
    tul_cfg_prm *table = nullptr;
    int n = 0;
    tul__cfg_get_table(&table, &n);
    for (int i = 0; i < n; i++)
        if (table[i].user_val != nullptr)
            out[table[i].name] = table[i].user_val;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    input.open("layer");
    char tmpl[] = "/tmp/fuzz_cfg_layer_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        fuzz::fail("mkdtemp");
    out_dir = tmpl;
    out_file = out_dir + "/user.cfg";
    fuzz_cfg::warm_up(input.path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    input.put(data, size);
    int64_t blocks = fuzz::blocks_in_use();
    FUZZ_ASSERT(tul__cfg_init("", "", nullptr, input.path.c_str(), nullptr, nullptr) == 0);
    fuzz_cfg::register_table();
    (void)tul__cfg_read(TUL_CFG_USER);
    fuzz_cfg::check_values_in_force();
    std::map<std::string, std::string> first = user_values();

    // Written back through an update (which re-reads the input first), then read afresh.
    unlink(out_file.c_str());
    unlink((out_file + ".BAK").c_str());
    FUZZ_ASSERT(tul__cfg_init("", "", nullptr, out_file.c_str(), nullptr, nullptr) == 0);
    const char *mark = first.count("count") && first["count"] == "42" ? "43" : "42";
    FUZZ_ASSERT(tul__cfg_update("count", mark, TUL_CFG_USER) == 0);
    first["count"] = mark;
    tul__cfg_free();
    fuzz_cfg::register_table();
    FUZZ_ASSERT(tul__cfg_read(TUL_CFG_USER) == 0);
    FUZZ_ASSERT(user_values() == first);
    tul__cfg_free();
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    return 0;
}
