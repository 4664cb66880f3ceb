// The language side of the message catalogues: the table of supported languages,
// the current language and encoding, the encoding names, the paths of language
// resources, the Japanese conversions between EUC-JP (catalogue files) and
// Shift_JIS (the machine), and the conversion check that decides whether a
// translation may serve as a format.
#define TUL_SRC "code/tul/tul_nls"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_kelto.h"
#include "tul_nls_int.h"

#include <stdlib.h>
#include <strings.h>

// Answers questions about the current language from two codes in tul_nls_state, which start-up or
// tul_nls_set_lang_enc chooses; until then both are 0, language "C" with no encoding. The language
// code indexes the fixed tables, which supply the directory and locale names, and build_path
// formats the resource paths into one static buffer per path function. The Japanese conversions
// share a growing work buffer and hand the caller a fresh copy of the result. The format check
// stands apart and uses none of this state.
TulNlsState tul_nls_state = {};

namespace {

// A row's position is its language code, so the order must not change and posix_locales must
// follow it. Either name finds the row in tul__nls_get_lang_by_text: "gr" and "deu" both give 5.
struct lang_row {
    const char *dir;    // directory below all/lang
    const char *locale; // the locale name the catalogues know it by
};

// In code order.
constexpr lang_row lang_table[TUL_NLS_NUM_LANGS] = {
    {"C", "english"}, {"ja", "jpn"}, {"tw", "taiwan"}, {"gb", "chinese-simplified"},
    {"ko", "kor"},    {"gr", "deu"}, {"fr", "fra"},    {"it", "ita"},
    {"sp", "esp"},    {"du", "nld"}, {"sw", "sve"},    {"big5", "chinese-traditional"},
};

// The POSIX locale of each language (Japanese depends on the encoding).
constexpr const char *posix_locales[TUL_NLS_NUM_LANGS] = {
    "C",           "ja_JP.SJIS",       "zh_TW.eucTW",      "zh_CN.GB2312",
    "ko_KR.eucKR", "de_DE.ISO-8859-1", "fr_FR.ISO-8859-1", "it_IT.ISO-8859-1",
    "es_ES.ISO-8859-1", "nl_NL.ISO-8859-1", "sv_SE.ISO-8859-1", "zh_TW.BIG5",
};

constexpr size_t path_size = 1024;
constexpr int64_t jis_keep_limit = 50000; // a work buffer grown past this is released after the call

// Static storage starts zeroed, and jis_reserve relies on that: a null buffer of size 0 makes its
// first reallocation a plain allocation.
struct {
    char lang_text[16];         // tul__nls_get_lang_text's answer
    const char *xml_name;       // the XML encoding name, once computed
    char str_path[path_size];   // one answer buffer per path builder
    char tips_path[path_size];
    char err_path[path_size];
    char flows_path[path_size];
    char flow_path[path_size];
    char categories_path[path_size];
    char qttrans_path[path_size];
    char *jis_buf;              // conversion work buffer (tracked), or null
    int64_t jis_size;
} nls_lang_state;

// The flows and categories paths do not go through this choice but start from the installation
// directory, so setting edir_path does not move them.
const char *root_dir() { return tul_nls_state.edir_path[0] != '\0' ? tul_nls_state.edir_path : tul__kelto_get_epath(); }

// Formats a path into buf; a result that does not fit is reported and answered as "".
TUL_PRINTF(2, 3) const char *build_path(char *buf, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, path_size, fmt, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, not what it wrote. 1023 bytes is
    // therefore the longest path accepted; at 1024 buf already holds a cut text and must be
    // emptied. Every buf passed in needs path_size bytes.
    if (!TUL_CHECK(n >= 0 && n < (int)path_size))
        buf[0] = '\0';
    return buf;
}

// Indexes the table without a range check, so whoever writes tul_nls_state.lang must keep it
// within 0..11.
const char *current_dir() { return lang_table[tul_nls_state.lang].dir; }

// Makes the work buffer hold need bytes (the growth rule of the module's buffers).
bool jis_reserve(int64_t need)
{
    if (nls_lang_state.jis_size >= need)
        return true;
    int64_t step = 2 * nls_lang_state.jis_size;
    if (step > 1000000)
        step = 1000000;
    // Adds the larger of need and twice the old size, the latter capped at 1000000, so repeated
    // small increases do not reallocate each time. An empty buffer asked for 21 bytes gets 42;
    // asked for 50 next, it gets 50 + 84 = 134.
    int64_t size = need + (need > step ? need : step);
    char *b = (char *)TUL_REALLOC(nls_lang_state.jis_buf, size);
    if (!TUL_CHECK(TUL_PTR_OK(b)))
        return false;
    // Pointer and size change together and only after the check, so a failed allocation leaves the
    // old pair in place.
    nls_lang_state.jis_buf = b;
    nls_lang_state.jis_size = size;
    return true;
}

// EUC-JP to Shift_JIS into out (2 * strlen(in) + 1 bytes suffice); never reads past
// the NUL: a lead byte just before it is copied alone.
void euc_to_sjis(const unsigned char *in, unsigned char *out)
{
    while (*in != 0) {
        unsigned c1 = in[0], c2 = in[1];
        if (c2 == 0) {
            *out++ = (unsigned char)c1;
            break;
        }
        // Two JIS rows share one Shift_JIS lead byte, and the row's parity picks the half of the
        // trail range. A4 A2 has j1 0x24 and j2 0x22, giving 82 A0; A5 A2 has the odd row 0x25,
        // giving 83 41. Rows from 0x5F on add 0xB0, so lead bytes jump from 9F to E0 and leave
        // A1..DF to half-width katakana.
        if (c1 >= 0xA1 && c1 <= 0xFE && c2 >= 0xA1 && c2 <= 0xFE) {
            unsigned j1 = c1 - 0x80, j2 = c2 - 0x80;
            *out++ = (unsigned char)(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
            *out++ = (unsigned char)((j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E);
            in += 2;
        } else if (c1 == 0x8E && c2 >= 0xA1 && c2 <= 0xDF) {
            *out++ = (unsigned char)c2; // half-width katakana
            in += 2;
        } else if (c1 >= 0xA1 || c1 == 0x8E) {
            *out++ = (unsigned char)c1; // a pair that is no character: both bytes stay
            *out++ = (unsigned char)c2;
            in += 2;
        } else {
            *out++ = (unsigned char)c1;
            in++;
        }
    }
    *out = 0;
}

// The reverse of euc_to_sjis, with the same demand on out. Here the factor of two is really used:
// a half-width katakana grows from one byte to two, B1 becoming 8E B1.
void sjis_to_euc(const unsigned char *in, unsigned char *out)
{
    while (*in != 0) {
        unsigned s1 = in[0];
        bool lead = (s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF);
        if (lead) {
            unsigned s2 = in[1];
            // A lead byte right before the NUL is copied alone; stepping on by two would carry the
            // loop past the end of the text.
            if (s2 == 0) {
                *out++ = (unsigned char)s1;
                break;
            }
            if (s2 >= 0x40 && s2 <= 0xFC) {
                unsigned j1 = (s1 - (s1 >= 0xE0 ? 0xB0 : 0x70)) * 2, j2;
                // A trail byte below 0x9F belongs to the odd row of the pair, the others to the
                // even row: 83 41 gives row 0x25 and A5 A2, 82 A0 gives row 0x24 and A4 A2. Trail
                // bytes skip 0x7F, so those above it subtract one more: 0x7E gives 0x5F and 0x80
                // gives 0x60.
                if (s2 < 0x9F) {
                    j1 -= 1;
                    j2 = s2 - (s2 > 0x7F ? 0x20 : 0x1F);
                } else {
                    j2 = s2 - 0x7E;
                }
                *out++ = (unsigned char)(j1 | 0x80);
                *out++ = (unsigned char)(j2 | 0x80);
            } else {
                *out++ = (unsigned char)s1;
                *out++ = (unsigned char)s2;
            }
            in += 2;
        } else if (s1 >= 0xA1 && s1 <= 0xDF) {
            *out++ = 0x8E; // half-width katakana
            *out++ = (unsigned char)s1;
            in++;
        } else {
            *out++ = (unsigned char)s1;
            in++;
        }
    }
    *out = 0;
}

// Converts in the shared work buffer, sized for the worst case of two bytes out per byte in plus
// the NUL, then duplicates the result. *out_str_p is written only on success; after
// TUL_NLS_ALLOC_FAIL it keeps its old value.
int jis_convert(const char *in_str, char **out_str_p, bool to_sjis)
{
    const char *in = in_str != nullptr ? in_str : "";
    int64_t need = 2 * (int64_t)strlen(in) + 1;
    if (!jis_reserve(need))
        return TUL_NLS_ALLOC_FAIL;
    unsigned char *w = (unsigned char *)nls_lang_state.jis_buf;
    if (to_sjis)
        euc_to_sjis((const unsigned char *)in, w);
    else
        sjis_to_euc((const unsigned char *)in, w);
    char *copy = tul__str_dup_fn((const char *)w, TUL_SRC, __LINE__);
    // Runs after the copy is taken, because the copy reads this buffer, and before the copy is
    // checked, so a large buffer is released even when duplication failed. Starting from an empty
    // buffer, a text of 12500 bytes needs 25001, gets 50002 and is released here.
    if (nls_lang_state.jis_size > jis_keep_limit) {
        TUL_FREE(nls_lang_state.jis_buf);
        nls_lang_state.jis_buf = nullptr;
        nls_lang_state.jis_size = 0;
    }
    if (!TUL_CHECK(TUL_PTR_OK(copy)))
        return TUL_NLS_ALLOC_FAIL;
    *out_str_p = copy;
    return 0;
}

// One printf conversion of a format, reduced to what decides how its arguments are
// read: star arguments, length modifiers and the conversion letter.
struct conversion {
    // Room for at most 8 characters from the first loop, length modifiers up to index 9, the
    // conversion letter and the NUL: 12 in all. Raising a limit in next_conversion means enlarging
    // this. Width and flags are dropped, so "%-10.*ld" becomes "*ld" and "%5d" becomes "d".
    char sig[12];
};

// The next conversion at or after *p ("%%" is none); false at the end.
bool next_conversion(const char **p, conversion *c)
{
    const char *s = *p;
    while ((s = strchr(s, '%')) != nullptr) {
        s++;
        if (*s == '%') {
            s++;
            continue;
        }
        int n = 0;
        // Positions, flags, width and precision; only stars take arguments.
        while (*s != '\0' && strchr("0123456789$-+ #'.*", *s) != nullptr) {
            if ((*s == '*' || *s == '$') && n < 8)
                c->sig[n++] = *s;
            s++;
        }
        // The test for NUL must come first: strchr also finds the terminator of its own string, so
        // without it the scan would run past the end of the format.
        while (*s != '\0' && strchr("hlLqjzt", *s) != nullptr) {
            if (n < 10)
                c->sig[n++] = *s;
            s++;
        }
        // A format that ends inside a conversion gets a signature without a letter, and s stays on
        // the NUL, where the next call finds nothing more.
        if (*s != '\0')
            c->sig[n++] = *s++;
        c->sig[n] = '\0';
        *p = s;
        return true;
    }
    *p = nullptr;
    return false;
}

} // namespace

// Walks both texts in step and compares signatures pair by pair. "%-10s %ld" matches "%s %ld",
// while "%d" against "%ld", a changed order or an extra conversion gives 0. A null text counts as
// one without conversions.
int tul_nls_formats_match(const char *english, const char *translation)
{
    const char *a = english, *b = translation;
    for (;;) {
        conversion ca, cb;
        bool ha = a != nullptr && next_conversion(&a, &ca);
        bool hb = b != nullptr && next_conversion(&b, &cb);
        if (ha != hb)
            return 0;
        if (!ha)
            return 1;
        if (strcmp(ca.sig, cb.sig) != 0)
            return 0;
    }
}

const char *tul_nls_lang_dir(int code) { return TUL_IDX_OK(code, TUL_NLS_NUM_LANGS) ? lang_table[code].dir : ""; }

const char *tul_nls_lang_locale(int code)
{
    return TUL_IDX_OK(code, TUL_NLS_NUM_LANGS) ? lang_table[code].locale : "";
}

const char *tul_nls_posix_locale(int code, int encoding)
{
    if (!TUL_IDX_OK(code, TUL_NLS_NUM_LANGS))
        return "C";
    if (code == 1 && encoding == 1)
        return "ja_JP.eucJP";
    return posix_locales[code];
}

// Returns the codes of TulNlsState.encoding. Only "big5" and "gb" ignore case: "BIG5" gives 6, but
// "ko_KR.euckr" gives 0.
int tul_nls_encoding_from_lang(const char *lang)
{
    if (lang == nullptr)
        return 0;
    static const char *const japanese[] = {"ja", "ja_JP", "ja_JP.eucJP", "Ja_JP", "ja_JP.SJIS"};
    for (const char *j : japanese)
        if (strcmp(lang, j) == 0)
            return 2;
    if (strcmp(lang, "zh_TW.eucTW") == 0)
        return 4;
    if (strcasecmp(lang, "big5") == 0)
        return 6;
    if (strcasecmp(lang, "gb") == 0)
        return 5;
    if (strcmp(lang, "ko_KR.eucKR") == 0)
        return 3;
    return 0;
}

void tul_nls_set_lang_enc(int lang, int encoding)
{
    if (TUL_IDX_OK(lang, TUL_NLS_NUM_LANGS))
        tul_nls_state.lang = lang;
    if (encoding >= 0 && encoding <= 6)
        tul_nls_state.encoding = encoding;
    // The cached XML name was derived from the old language and encoding. Code that changes
    // tul_nls_state directly must clear it too, or tul__nls_encoding_xml keeps answering the
    // former name.
    nls_lang_state.xml_name = nullptr;
}

const char *tul__nls_err_path(void)
{
    return build_path(nls_lang_state.err_path, "%s/all/lang/%s/errs", root_dir(), current_dir());
}

extern "C" {

TUL_API int tul__nls_lang(void) { return tul_nls_state.lang; }

TUL_API int tul__nls_encoding(void) { return tul_nls_state.encoding; }

// Also true for any other language while the runtime locale uses single-byte characters, so the
// answer depends on the locale in force at the call, not just on the language code.
TUL_API tul_byte tul__nls_lang_english(void) { return tul_nls_state.lang == 0 || MB_CUR_MAX == 1; }

// Nonzero means texts can be used as they are; 0, for Japanese in Shift_JIS, means they need
// global2native and native2global.
TUL_API tul_byte tul__nls_native_encoding(void) { return !(tul_nls_state.lang == 1 && tul_nls_state.encoding == 2); }

TUL_API int tul__nls_encoding_xml(const char **name_p)
{
    TUL_GUARD(TUL_NLS_FAIL, TUL_PTR_OK(name_p));
    if (nls_lang_state.xml_name == nullptr) {
        switch (tul_nls_state.lang) {
        case 0: case 5: case 6: case 7: case 8: case 9: case 10:
            nls_lang_state.xml_name = "ISO-8859-1";
            break;
        case 1:
            nls_lang_state.xml_name = tul_nls_state.encoding == 1 ? "EUC-JP" : "Shift_JIS";
            break;
        case 2: case 11:
            nls_lang_state.xml_name = "Big5";
            break;
        case 3:
            nls_lang_state.xml_name = "GB2312";
            break;
        case 4:
            nls_lang_state.xml_name = "EUC-KR";
            break;
        default:
            TUL_REPORT_TEXT("nls_lang & 0");
            return TUL_NLS_FAIL;
        }
    }
    *name_p = nls_lang_state.xml_name;
    return 0;
}

// -1 asks for the current language, and a code out of range gets it as well. The -1 that
// tul__nls_get_lang_by_text returns for an unknown name therefore yields the current language
// here. The next call overwrites the answer.
TUL_API const char *tul__nls_get_lang_text(int code)
{
    if (code == -1)
        code = tul_nls_state.lang;
    else if (!TUL_CHECK_QUIET(code >= -1 && code < TUL_NLS_NUM_LANGS))
        code = tul_nls_state.lang;
    snprintf(nls_lang_state.lang_text, sizeof(nls_lang_state.lang_text), "%s", lang_table[code].dir);
    return nls_lang_state.lang_text;
}

TUL_API int tul__nls_get_lang_by_text(const char *text)
{
    TUL_GUARD(-1, TUL_PTR_OK(text));
    for (int i = 0; i < TUL_NLS_NUM_LANGS; i++)
        if (strcasecmp(text, lang_table[i].dir) == 0 || strcasecmp(text, lang_table[i].locale) == 0)
            return i;
    return -1;
}

// Tests whether text names the current language, not whether it names a supported one, and case
// counts: under language 5 "deu" is valid, "DEU" and "fra" are not. The return value reports only
// the guard; the answer is in *valid_p.
TUL_API int tul__nls_is_lang_text_valid(const char *text, tul_byte *valid_p)
{
    TUL_GUARD(TUL_NLS_FAIL, TUL_PTR_OK(text) && TUL_PTR_OK(valid_p));
    const lang_row &r = lang_table[tul_nls_state.lang];
    *valid_p = strcmp(text, r.dir) == 0 || strcmp(text, r.locale) == 0;
    return 0;
}

TUL_API const char *tul__nls_str_path(tul_byte english)
{
    return build_path(nls_lang_state.str_path, "%s/%s/%s/%s", root_dir(), "all/lang", english ? "C" : current_dir(),
                      "strings");
}

TUL_API const char *tul__nls_tips_path(void)
{
    return build_path(nls_lang_state.tips_path, "%s/%s/%s/%s", root_dir(), "all/lang", current_dir(), "tips");
}

TUL_API const char *tul__nls_flows_path(void)
{
    return build_path(nls_lang_state.flows_path, "%s/%s/%s/%s", tul__kelto_get_epath(), "all/lang", current_dir(),
                      "flows");
}

TUL_API const char *tul__nls_flow_path(const char *lang_dir)
{
    TUL_GUARD("", TUL_PTR_OK(lang_dir));
    return build_path(nls_lang_state.flow_path, "%s/%s/%s/%s", tul__kelto_get_epath(), "all/lang", lang_dir, "flows");
}

// Languages with a suffix use a .txt file, the rest the plain .properties file, which sets
// *is_default_p to 1. Language 1 gives messages_ja.txt with 0, language 5 gives
// messages.properties with 1.
TUL_API const char *tul__nls_categories_desc_path(tul_byte *is_default_p)
{
    TUL_GUARD("", TUL_PTR_OK(is_default_p));
    const char *suffix = "", *ext = "properties";
    switch (tul_nls_state.lang) {
    case 1: suffix = "_ja"; break;
    case 3: suffix = "_zh_CN"; break;
    case 7: suffix = "_it"; break;
    case 11: suffix = "_zh_TW"; break;
    default: break;
    }
    if (suffix[0] != '\0')
        ext = "txt";
    *is_default_p = suffix[0] == '\0';
    return build_path(nls_lang_state.categories_path, "%s/%s%s.%s", tul__kelto_get_epath(),
                      "erfem/resources/lang/messages", suffix, ext);
}

// Answers null for a language without an entry here, unlike the "" of a path that does not fit, so
// callers must tell the two apart. Language 11 gives <root>/all/lang/big5/qt/qt_zh_TW.pm.
TUL_API const char *tul__nls_qttrans_path(void)
{
    const char *loc = nullptr;
    switch (tul_nls_state.lang) {
    case 1: loc = "ja_JP"; break;
    case 3: loc = "zh_CN"; break;
    case 11: loc = "zh_TW"; break;
    default: return nullptr;
    }
    return build_path(nls_lang_state.qttrans_path, "%s/%s/%s/%s/qt_%s.pm", root_dir(), "all/lang", current_dir(), "qt",
                      loc);
}

TUL_API int tul__nls_global2native(const char *in_str, char **out_str_p)
{
    TUL_GUARD(TUL_NLS_FAIL, (TUL_PTR_OK(in_str) || in_str == TUL_NULL) && TUL_PTR_OK(out_str_p));
    // Outside Japanese in Shift_JIS this fails with TUL_NLS_FAIL instead of copying the text, so
    // callers ask tul__nls_native_encoding first.
    TUL_GUARD(TUL_NLS_FAIL, !tul__nls_native_encoding());
    return jis_convert(in_str, out_str_p, true);
}

TUL_API int tul__nls_native2global(const char *in_str, char **out_str_p)
{
    TUL_GUARD(TUL_NLS_FAIL, (TUL_PTR_OK(in_str) || in_str == TUL_NULL) && TUL_PTR_OK(out_str_p));
    TUL_GUARD(TUL_NLS_FAIL, !tul__nls_native_encoding());
    return jis_convert(in_str, out_str_p, false);
}

// The same conversion as tul__nls_global2native without the test of language and encoding, so it
// works whatever the current language is.
TUL_API int tul__nls_euc2sjis(const char *in_str, char **out_str_p)
{
    TUL_GUARD(TUL_NLS_FAIL, (TUL_PTR_OK(in_str) || in_str == TUL_NULL) && TUL_PTR_OK(out_str_p));
    return jis_convert(in_str, out_str_p, true);
}

}
