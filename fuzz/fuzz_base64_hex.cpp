// Base64 and hexadecimal decoding of outside text, and the Japanese conversions.
// The input is decoded with its exact length (a copy without a NUL, so a read past
// the length is an overflow), as hexadecimal with a size from the first byte, and
// converted between EUC-JP and Shift_JIS.
//
// Checked: no crash or sanitizer report; a decode that fails hands out nothing; what
// decodes encodes back to a text that decodes to the same bytes; hexadecimal of a
// text without NUL reads back to the text; a conversion never more than doubles the
// length; every tracked block is given back.
#include "fuzz_common.h"
#include "tul_nls_int.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    // The module buffers that live for the process are made before the first input:
    // the key buffers of translated reports, and the conversions' work buffer.
    for (int i = 0; i < 100; i++)
        tul__nls_nlst("@$@#tul_x@$@#GENERAL@$@#1@$@#warm-up %s");
    char *w = nullptr;
    if (tul__nls_euc2sjis("x", &w) == 0)
        tul__mem_free(w, 1, __FILE__, __LINE__);
    tul_nls_set_lang_enc(1, 2); // Japanese in Shift_JIS: the checked conversions run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int64_t before = fuzz::blocks_in_use();
    std::unique_ptr<char[]> exact(new char[size > 0 ? size : 1]);
    memcpy(exact.get(), data, size);
    char *out = (char *)1;
    int n = -1;
    int st = tul__str_decode64(exact.get(), &out, (int)size, &n);
    if (st != 0) {
        FUZZ_ASSERT(out == nullptr && n == 0);
    } else {
        FUZZ_ASSERT(n >= 0 && (size_t)n <= size);
        char *text = nullptr;
        FUZZ_ASSERT(tul__str_encode64(out, &text, n) == 0);
        char *back = nullptr;
        int m = -1;
        FUZZ_ASSERT(tul__str_decode64(text, &back, (int)strlen(text), &m) == 0);
        FUZZ_ASSERT(m == n && memcmp(back, out, (size_t)n) == 0);
        tul__mem_free(back, 1, __FILE__, __LINE__);
        tul__mem_free(text, 1, __FILE__, __LINE__);
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }

    std::string s((const char *)data, size);
    s = s.c_str(); // up to the first NUL
    char hex[600], raw[600];
    int out_size = size > 0 ? data[0] % 64 + 1 : 1;
    tul__str_from_hex(s.c_str(), raw, out_size);
    if (!s.empty() && s.size() < 250 && tul__str_to_hex(s.c_str(), hex, (int)sizeof hex) == 1) {
        FUZZ_ASSERT(strlen(hex) == 2 * s.size());
        FUZZ_ASSERT(tul__str_from_hex(hex, raw, (int)sizeof raw) == 1);
        FUZZ_ASSERT(s == raw);
    }

    for (int dir = 0; dir < 2; dir++) {
        char *conv = nullptr;
        int cs = dir == 0 ? tul__nls_global2native(s.c_str(), &conv) : tul__nls_native2global(s.c_str(), &conv);
        FUZZ_ASSERT(cs == 0 && conv != nullptr);
        FUZZ_ASSERT(strlen(conv) <= 2 * s.size());
        tul__mem_free(conv, 1, __FILE__, __LINE__);
    }
    FUZZ_ASSERT(fuzz::blocks_in_use() <= before);
    return 0;
}
