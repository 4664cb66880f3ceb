// Entity names and unit texts taken from outside.
//
// Input: a mode byte (language mode and encoding), a replacement byte, then the name.
// Checked in every mode: the check answers 0 or TUL_KELTO_BAD_NAME and agrees with
// a plain model of the legal form; a repair never lengthens the name, answers as the
// check of its result does, leaves a repaired name as it is when run again, and in
// English mode succeeds for every name of 1 to 64 bytes with a legal (or no)
// replacement; the cleaners leave no blank, control, quote (free text) or ";" (net
// names) behind; a unit text reads as a code of the table or the default.  Nothing
// is allocated.
#include "fuzz_common.h"
#include "tul_kelto.h"
#include "tul_nls_int.h"
#include "tul_status.h"

#include <string>

namespace {

const char legal[] = "abcdefghijklmnopqrstuvwxyz0123456789+-_.";

bool legal_byte(char c) { return c != '\0' && strchr(legal, c) != nullptr; }

bool model_legal(const std::string &s)
{
    if (s.empty() || s.size() > 64 || s.front() == '.' || s.front() == '-' || s.back() == '.')
        return false;
    for (char c : s)
        if (!legal_byte(c))
            return false;
    return true;
}

// The encoding the catalogues' start-up would give the mode's locale.
int encoding_of(const char *mode)
{
    static const struct {
        const char *name;
        int encoding;
    } known[] = {{"eucjp", 1}, {"sjis", 2}, {"euckr", 3}, {"euctw", 4}, {"gb2312", 5}, {"big5", 6}};
    for (const auto &k : known)
        if (strcmp(mode, k.name) == 0)
            return k.encoding;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::init_modes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 512)
        return 0;
    const fuzz::lang_mode &mode = fuzz::enter_mode(data[0] & 7);
    tul_nls_set_lang_enc(-1, encoding_of(mode.name));
    char replacement = (char)data[1];
    const char *rest = (const char *)data + 2;
    std::string name(rest, strnlen(rest, size - 2));
    int64_t blocks = fuzz::blocks_in_use();

    int check = tul__kelto_val_name(name.c_str());
    FUZZ_ASSERT(check == (model_legal(name) ? 0 : TUL_KELTO_BAD_NAME));

    std::string repaired = name;
    int status = tul__kelto_make_name_valid(repaired.data(), replacement);
    repaired.resize(strlen(repaired.c_str()));
    FUZZ_ASSERT(status == 0 || status == TUL_KELTO_BAD_NAME);
    FUZZ_ASSERT(repaired.size() <= name.size());
    FUZZ_ASSERT(status == tul__kelto_val_name(repaired.c_str()));
    if (check == 0)
        FUZZ_ASSERT(repaired == name);
    if (status == 0) {
        std::string again = repaired;
        FUZZ_ASSERT(tul__kelto_make_name_valid(again.data(), replacement) == 0 && again == repaired);
    }
    if (mode.english && !name.empty() && name.size() <= 64 && (replacement == '\0' || legal_byte(replacement)))
        FUZZ_ASSERT(status == 0);

    std::string text = name;
    FUZZ_ASSERT(tul__kelto_legalize_name(text.data()) == 0);
    text.resize(strlen(text.c_str()));
    size_t quotes = 0;
    for (char c : name)
        quotes += c == '"';
    FUZZ_ASSERT(text.size() == name.size() - quotes);
    std::string net = name;
    FUZZ_ASSERT(tul__kelto_legalize_net_name(net.data()) == 0);
    FUZZ_ASSERT(net.size() == name.size());
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        FUZZ_ASSERT(c > ' ' && c < 0x80 && c != '"');
    }
    for (size_t i = 0; i < net.size(); i++) {
        unsigned char c = (unsigned char)net[i];
        FUZZ_ASSERT(c > ' ' && c < 0x80 && c != ';');
        FUZZ_ASSERT(c == (unsigned char)name[i] || c == '_' || c == ':');
    }

    int code = tul__kelto_get_str_units_def(name.c_str(), -7);
    FUZZ_ASSERT(code == -7 || tul__kelto_get_units_str(code)[0] != '\0');

    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    tul_nls_set_lang_enc(-1, 0);
    fuzz::leave_mode();
    return 0;
}
