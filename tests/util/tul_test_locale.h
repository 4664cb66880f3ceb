// Multibyte locales built into the build tree (cmake/locales.cmake), Shift_JIS
// sample characters.
#pragma once

#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include "tul_nls_int.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <regex>
#include <string>

// Shift_JIS: A = 82 A0 (hiragana a), I = 82 A2, U = 82 A4, E = 82 A6,
// HYO = 95 5C (second byte is a back slash), ASIA = 88 9F (second byte is also a lead byte),
// KATA_A = 83 41 (katakana a, second byte is 'A').
#define SJ_A "\x82\xa0"
#define SJ_I "\x82\xa2"
#define SJ_U "\x82\xa4"
#define SJ_E "\x82\xa6"
#define SJ_HYO "\x95\x5c"
#define SJ_ASIA "\x88\x9f"
#define SJ_KATA_A "\x83\x41"

namespace tul_test {

inline std::string locale_dir()
{
    const char *bin = std::getenv("TUL_BINARY_DIR");
#ifdef TUL_BINARY_DIR
    if (bin == nullptr)
        bin = TUL_BINARY_DIR;
#endif
    return std::string(bin != nullptr ? bin : ".") + "/locale";
}

// Makes the named locale of the build tree the whole runtime locale, and gives the
// library the encoding of its character set, as the catalogues' start-up would.
inline bool use_locale(const char *name)
{
    setenv("LOCPATH", locale_dir().c_str(), 1);
    if (std::setlocale(LC_ALL, name) == nullptr)
        return false;
    static const struct {
        const char *codeset;
        int code;
    } known[] = {{"EUC-JP", 1}, {"SHIFT_JIS", 2}, {"EUC-KR", 3}, {"EUC-TW", 4}, {"GB2312", 5}, {"BIG5", 6}};
    int encoding = 0;
    for (const auto &k : known)
        if (std::strcmp(nl_langinfo(CODESET), k.codeset) == 0)
            encoding = k.code;
    tul_nls_set_lang_enc(-1, encoding);
    return true;
}

// The same for a multibyte locale.
inline bool load_locale(const char *name) { return use_locale(name) && MB_CUR_MAX > 1; }

} // namespace tul_test

// Skips the test (with the reason) when the locale could not be built or loaded.
#define TUL_USE_LOCALE(name)                                                                \
    do {                                                                                    \
        if (!tul_test::load_locale(name))                                                   \
            GTEST_SKIP() << "locale " << (name) << " not available under "                  \
                         << tul_test::locale_dir() << " (built by cmake/locales.cmake)";    \
    } while (0)
