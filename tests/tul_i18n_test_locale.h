// Multibyte locales built into the build tree (cmake/locales.cmake) and the
// report texts of the string and multibyte tests.
#pragma once

#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <regex>
#include <string>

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

// Makes the named locale of the build tree the whole runtime locale.
inline bool load_locale(const char *name)
{
    setenv("LOCPATH", locale_dir().c_str(), 1);
    return std::setlocale(LC_ALL, name) != nullptr && MB_CUR_MAX > 1;
}

// The log text without header lines, every line number turned into "N".
inline std::string reports(const LogFile &log)
{
    return std::regex_replace(strip_headers(log.text()), std::regex(" [0-9]+\n"), " N\n");
}

} // namespace tul_test

// Skips the test (with the reason) when the locale could not be built or loaded.
#define TUL_USE_LOCALE(name)                                                                \
    do {                                                                                    \
        if (!tul_test::load_locale(name))                                                   \
            GTEST_SKIP() << "locale " << (name) << " not available under "                  \
                         << tul_test::locale_dir() << " (built by cmake/locales.cmake)";    \
    } while (0)
