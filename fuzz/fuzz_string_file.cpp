// String catalogue files: the input is split at its first NUL into an English file
// and a translation file of one module, both read by the catalogue reader; then every
// entry's English text is translated as a key.
//
// Checked: no crash or sanitizer report, every tracked block is given back once the
// catalogue is forgotten, and every answer is safe as a format for the key's
// arguments: its conversions are those of the key's default text.
#include "fuzz_common.h"
#include "tul_nls_int.h"

#include <string>
#include <vector>

namespace {

// The texts between the quotes of "$@N,C,\"...\"" entries, roughly as the reader sees them.
std::vector<std::string> quoted_texts(const std::string &s)
{
    std::vector<std::string> out;
    size_t p = 0;
    while ((p = s.find(",\"", p)) != std::string::npos && out.size() < 64) {
        size_t q = s.find('"', p + 2);
        if (q == std::string::npos)
            break;
        out.push_back(s.substr(p + 2, q - p - 2));
        p = q + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    tul_nls_set_lang_enc(5, 0); // a translated language, so lookups run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in((const char *)data, size);
    size_t cut = in.find('\0');
    std::string en = in.substr(0, cut);
    std::string tr = cut == std::string::npos ? "" : std::string(in.c_str() + cut + 1);
    int64_t before = fuzz::blocks_in_use();
    tul_nls_read_text("m", en.c_str(), 1);
    tul_nls_read_text("m", tr.c_str(), 0);
    for (const std::string &t : quoted_texts(en)) {
        if (t.find('"') != std::string::npos || t.find("@$@#") != std::string::npos)
            continue;
        std::string key = "@$@#m@$@#GENERAL@$@#1@$@#" + t;
        const char *shown = tul__nls_nlst(key.c_str());
        FUZZ_ASSERT(shown != nullptr);
        FUZZ_ASSERT(tul_nls_formats_match(t.c_str(), shown));
    }
    tul_nls_reset();
    FUZZ_ASSERT(fuzz::blocks_in_use() <= before);
    return 0;
}
