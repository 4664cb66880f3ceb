// Entity names: which names the applications' entities may carry, the repair of a
// name into that form, and two plain cleaners for free-text and net names.
//
// A legal name is 1 to 64 bytes of [a-z0-9+-_.], neither starting with "." or "-"
// nor ending with ".".  The repair keeps as much of a name as it can: fullwidth
// Shift_JIS letters, digits and signs become their one-byte forms, upper case
// becomes lower case, and only then are the remaining bytes replaced.
#define TUL_SRC "code/tul/tul_kelto"
#include "tul_frame.h"
#include "tul_cfg.h"
#include "tul_kelto.h"
#include "tul_nls.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr char legal_chars[] = "abcdefghijklmnopqrstuvwxyz0123456789+-_.";
constexpr int legal_count = (int)sizeof(legal_chars) - 1;   // 40
constexpr size_t name_max = 64;
constexpr int folded_max = 128;   // bytes the fullwidth folding writes at most

bool is_legal_byte(char c) { return c != '\0' && strchr(legal_chars, c) != nullptr; }

// The one-byte form of the fullwidth Shift_JIS character lead, trail, or 0.
char fullwidth_to_ascii(unsigned char lead, unsigned char trail)
{
    if (lead == 0x82) {
        if (trail >= 0x60 && trail <= 0x79)
            return (char)('A' + (trail - 0x60));
        if (trail >= 0x81 && trail <= 0x9A)
            return (char)('a' + (trail - 0x81));
        if (trail >= 0x4F && trail <= 0x58)
            return (char)('0' + (trail - 0x4F));
    } else if (lead == 0x81) {
        switch (trail) {
        case 0x7B: return '+';
        case 0x7C: return '-';
        case 0x51: return '_';
        case 0x44: return '.';
        default: break;
        }
    }
    return '\0';
}

// Replaces the fullwidth forms in name by their one-byte forms, pair by pair as
// they occur byte by byte, and cuts the result to 64 bytes.  The result is never
// longer than the name, so it is written back in place.
void fold_fullwidth(char *name)
{
    char folded[folded_max + 1];
    int n = 0;
    for (const char *p = name; *p != '\0' && n < folded_max;) {
        char one = p[1] != '\0' ? fullwidth_to_ascii((unsigned char)p[0], (unsigned char)p[1]) : '\0';
        if (one != '\0') {
            folded[n++] = one;
            p += 2;
        } else {
            folded[n++] = *p++;
        }
    }
    folded[n] = '\0';
    snprintf(name, strlen(name) + 1, "%.64s", folded);
}

bool is_white_or_control(unsigned char c) { return c == ' ' || c < 32 || c >= 0x80; }

} // namespace

extern "C" {

TUL_API int tul__kelto_val_name(const char *name)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(name));
    size_t len = strlen(name);
    if (len == 0 || len > name_max)
        return TUL_KELTO_BAD_NAME;
    for (const char *p = name; *p != '\0'; p++)
        if (!is_legal_byte(*p))
            return TUL_KELTO_BAD_NAME;
    if (name[0] == '.' || name[0] == '-' || name[len - 1] == '.')
        return TUL_KELTO_BAD_NAME;
    return 0;
}

TUL_API int tul__kelto_make_name_valid(char *name, char replacement)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(name));
    if (name[0] != '\0' && tul__nls_encoding() != 0)
        fold_fullwidth(name);
    if (tul__kelto_val_name(name) == 0)
        return 0;
    tul__str_lwr(name);
    size_t len = strlen(name);
    if (len == 0 || len > name_max)
        return TUL_KELTO_BAD_NAME;
    for (char *p = name; *p != '\0'; p++) {
        if (is_legal_byte(*p))
            continue;
        // Without a replacement the byte picks a legal one of its own, so that
        // names differing in one such byte stay apart (a blank becomes "6").
        *p = replacement != '\0' ? replacement : legal_chars[abs((int)(signed char)*p) % legal_count];
    }
    // The replacement may itself be refused at the front or the end: "_" then.
    char front = replacement != '\0' ? replacement : '_';
    if (name[0] == '.' || name[0] == '-') {
        name[0] = front;
        if (name[0] == '.' || name[0] == '-')
            name[0] = '_';
    }
    if (name[len - 1] == '.') {
        name[len - 1] = front;
        if (name[len - 1] == '.')
            name[len - 1] = '_';
    }
    return tul__kelto_val_name(name);
}

TUL_API int tul__kelto_get_correct_name(char *name)
{
    TUL_GUARD(TUL_KELTO_FAIL, TUL_PTR_OK(name));
    if (tul__kelto_val_name(name) == 0)
        return 0;
    // Only a truth value is read: one of another type would not fit the byte.
    uint32_t type = 0;
    tul_byte correct = 0, found = 0;
    if (tul__cfg_exists("ent_name_correct", nullptr, &type) && type == TUL_CFG_BOOL)
        TUL_CALL(tul__cfg_get("ent_name_correct", &correct, &found));
    if (!found || !correct)
        return TUL_KELTO_BAD_NAME;
    return tul__kelto_make_name_valid(name, '_');
}

TUL_API int tul__kelto_legalize_name(char *text)
{
    if (text == nullptr)
        return 0;
    char *out = text;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '"')
            continue;
        *out++ = is_white_or_control((unsigned char)*p) ? '_' : *p;
    }
    *out = '\0';
    return 0;
}

TUL_API int tul__kelto_legalize_net_name(char *text)
{
    if (text == nullptr)
        return 0;
    for (char *p = text; *p != '\0'; p++) {
        if (is_white_or_control((unsigned char)*p))
            *p = '_';
        else if (*p == ';')
            *p = ':';
    }
    return 0;
}

} // extern "C"
