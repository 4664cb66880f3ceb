// The configuration defaults file: each input is applied to a fresh table.
//
// Checked: no crash or sanitizer report; every value in force passes its
// parameter's checks and holds no line break; a layer the parameter may not use
// is never marked as set; every tracked block is given back by tul__cfg_free.
#include "fuzz_cfg_common.h"

namespace {

fuzz_cfg::mem_file input;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    input.open("defaults");
    fuzz_cfg::warm_up(input.path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    input.put(data, size);
    int64_t blocks = fuzz::blocks_in_use();
    fuzz_cfg::register_table();
    (void)tul__cfg_read_default(input.path.c_str());
    fuzz_cfg::check_values_in_force();
    tul_cfg_prm *table = nullptr;
    int n = 0;
    tul__cfg_get_table(&table, &n);
    for (int i = 0; i < n; i++)
        FUZZ_ASSERT((table[i].set_mask & ~table[i].loc_mask) == 0);
    tul__cfg_free();
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    return 0;
}
