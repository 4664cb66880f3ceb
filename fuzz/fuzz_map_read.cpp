// Name map files: the input (after a selector byte) is a map file, read with or
// without reset, in the machine's own encoding or with the EUC-JP to Shift_JIS
// conversion; a map read is searched, written and read back.
//
// Checked: no crash or sanitizer report; every pair read holds two texts without
// line ends or separators, each at most 998 bytes; every old and new name leads
// back to a pair through the lookups (to its own pair when the read kept the first
// of each old name); a written map reads back to the same pairs when its lines are
// ones the reader takes whole; every tracked block is given back.
#include "fuzz_common.h"
#include "fuzz_cfg_common.h"
#include "tul_map.h"
#include "tul_map_int.h"
#include "tul_nls_int.h"
#include "tul_str_list.h"

#include <string>
#include <utility>
#include <vector>

namespace {

fuzz_cfg::mem_file input;
std::string out_file;

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const tul_map *map)
{
    Pairs out;
    for (int i = 0; i < map->count; i++)
        out.emplace_back(map->entries[i].orig_value, map->entries[i].new_value);
    return out;
}

void release(tul_map *map)
{
    if (map == nullptr)
        return;
    FUZZ_ASSERT(tul__map_free_map(map) == 0);
    tul__mem_free(map, 1, __FILE__, __LINE__);
}

// Whether the writer's line for the pair is one the reader takes back unchanged.
bool reads_back(const std::pair<std::string, std::string> &p)
{
    return !p.second.empty() && (p.first.empty() || p.first[0] != '#') && p.first.size() + p.second.size() + 2 < 998 &&
           p.first.find('\r') == std::string::npos && p.second.find('\r') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    input.open("map");
    char tmpl[] = "/tmp/fuzz_map_read_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        fuzz::fail("mkdtemp");
    out_file = std::string(tmpl) + "/out.map";
    // What lives for the process is made before the first input: the handle table
    // of the text tables, the open-stream table, the conversions' work buffer.
    tul_nls_set_lang_enc(1, 2);
    input.put((const uint8_t *)"a|b\n", 4);
    tul_map *map = nullptr;
    FUZZ_ASSERT(tul__map_read_map("warm", input.path.c_str(), &map, 1) == 0);
    FUZZ_ASSERT(tul__map_write_map(out_file.c_str(), map) == 0);
    release(map);
    tul_nls_set_lang_enc(0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    tul_byte reset = data[0] & 1;
    bool convert = (data[0] & 2) != 0;
    input.put(data + 1, size - 1);
    tul_nls_set_lang_enc(convert ? 1 : 0, convert ? 2 : 0);
    int64_t blocks = fuzz::blocks_in_use();

    tul_map *map = nullptr;
    int status = tul__map_read_map("fuzz", input.path.c_str(), &map, reset);
    if (status != 0) {
        FUZZ_ASSERT(map == nullptr);
        FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
        return 0;
    }
    FUZZ_ASSERT(map != nullptr && map->count >= 0 && map->count <= map->alloc);
    for (int i = 0; i < map->count; i++) {
        const tul_map_entry &e = map->entries[i];
        FUZZ_ASSERT(e.orig_value != nullptr && e.new_value != nullptr);
        for (const char *t : {e.orig_value, e.new_value})
            FUZZ_ASSERT(strlen(t) <= 998 && strpbrk(t, "\n|\t") == nullptr);
        const char *v = nullptr, *o = nullptr;
        FUZZ_ASSERT(tul__map_find_value(map, e.orig_value, &v) == 0 && v != nullptr);
        FUZZ_ASSERT(tul_map_find_name(map, e.new_value, &o) == 0 && o != nullptr);
        if (!reset)
            FUZZ_ASSERT(strcmp(v, e.new_value) == 0);
    }

    char **names = nullptr, **values = nullptr;
    int num = -1;
    FUZZ_ASSERT(tul__map_find_similar_values(map, 1, nullptr, nullptr, nullptr, &names, &values, &num) == 0);
    FUZZ_ASSERT(num >= 0 && num <= map->count && (num > 0 || map->count == 0));
    if (names != nullptr)
        tul__str_list_text_free(names, num);
    if (values != nullptr)
        tul__str_list_text_free(values, num);

    Pairs first = pairs_of(map);
    bool whole = !convert;
    for (const auto &p : first)
        whole = whole && reads_back(p);
    FUZZ_ASSERT(tul__map_write_map(out_file.c_str(), map) == 0);
    release(map);
    map = nullptr;
    if (whole) {
        FUZZ_ASSERT(tul__map_read_map("again", out_file.c_str(), &map, 1) == 0);
        FUZZ_ASSERT(pairs_of(map) == first);
        release(map);
    }
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    tul_nls_set_lang_enc(0, 0);
    return 0;
}
