// Pieces shared by the fuzz targets: a quiet log, the language modes the string
// operations run in, and the allocation count that tells a leak.
#ifndef TUL_FUZZ_COMMON_H
#define TUL_FUZZ_COMMON_H

#include "tul_i18n_int.h"
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_str.h"

#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The C library keeps the LOCPATH search list of a loaded locale in a block it
// never gives back; that one is not ours to report.
extern "C" const char *__lsan_default_suppressions() { return "leak:argz_add_sep\n"; }

namespace fuzz {

// A failed property: say which and stop with a report the fuzzer keeps.
[[noreturn]] inline void fail(const char *what)
{
    fprintf(stderr, "property failed: %s\n", what);
    abort();
}

#define FUZZ_ASSERT(cond) \
    do { if (!(cond)) ::fuzz::fail(#cond); } while (0)

inline void drop_entry(int, const char *, const char *, va_list) {}

// Every log entry goes to a callback that drops it, and nothing reaches the
// standard streams; one entry is written up front so that the log's one-time
// set-up (the severity threshold from the environment) happens before any input.
inline void quiet_log()
{
    tul__log_disable_prints();
    tul__log_disable_stdout();
    tul__log_set_log_cb(drop_entry);
    tul__log_write("WARNING", "fuzz start");
    (void)tul__log_print_debug("fuzz");
    // Library texts meant for a console go nowhere; the fuzzer reports on fd 2.
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        fflush(stdout);
        dup2(null_fd, 1);
        close(null_fd);
    }
}

inline int64_t blocks_in_use()
{
    tul_mem_info info;
    memset(&info, 0, sizeof info);
    tul__mem_get_info(&info);
    return info.alloc_num;
}

// The language modes: English (one byte, one character) and the multibyte
// encodings this machine has a locale for.  UTF-8 comes with the C library; the
// East Asian ones are built into <build>/locale beside the fuzz programs.
struct lang_mode {
    const char *name;
    locale_t loc; // (locale_t)0: the C locale
    bool english;
};

struct lang_modes {
    lang_mode mode[8];
    int num = 0;
};

inline lang_modes &modes()
{
    static lang_modes m;
    return m;
}

inline void add_mode(const char *name, const char *locale_name)
{
    locale_t loc = newlocale(LC_ALL_MASK, locale_name, (locale_t)0);
    if (loc != (locale_t)0)
        modes().mode[modes().num++] = {name, loc, false};
}

inline void free_modes()
{
    lang_modes &m = modes();
    for (int i = 0; i < m.num; i++)
        if (m.mode[i].loc != (locale_t)0)
            freelocale(m.mode[i].loc);
    m.num = 0;
}

inline void init_modes()
{
    lang_modes &m = modes();
    if (m.num != 0)
        return;
    atexit(free_modes);
    m.mode[m.num++] = {"english", (locale_t)0, true};
    add_mode("utf8", "C.UTF-8");
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    exe[n] = '\0';
    char *slash = strrchr(exe, '/');
    if (slash == nullptr)
        return;
    *slash = '\0';
    char dir[PATH_MAX + 16];
    snprintf(dir, sizeof dir, "%s/locale", exe);
    // The C library looks for locales in LOCPATH; it is put back right after.
    const char *old = getenv("LOCPATH");
    char *saved = old != nullptr ? strdup(old) : nullptr;
    setenv("LOCPATH", dir, 1);
    add_mode("sjis", "ja_JP.SJIS");
    add_mode("eucjp", "ja_JP.eucJP");
    add_mode("euckr", "ko_KR.eucKR");
    add_mode("big5", "zh_TW.BIG5");
    add_mode("gb2312", "zh_CN.GB2312");
    add_mode("euctw", "zh_TW.eucTW");
    if (saved != nullptr) {
        setenv("LOCPATH", saved, 1);
        free(saved);
    } else {
        unsetenv("LOCPATH");
    }
    fprintf(stderr, "INFO: language modes:");
    for (int i = 0; i < m.num; i++)
        fprintf(stderr, " %s", m.mode[i].name);
    fprintf(stderr, "\n");
}

// Switches the string functions and the runtime to one mode for one input.
inline const lang_mode &enter_mode(uint8_t selector)
{
    const lang_mode &m = modes().mode[selector % modes().num];
    uselocale(m.loc != (locale_t)0 ? m.loc : LC_GLOBAL_LOCALE);
    tul__str_set_lang(m.english ? 1 : 0);
    tul__i18n_set_english(m.english ? 1 : 0);
    return m;
}

inline void leave_mode()
{
    tul__str_set_lang(1);
    tul__i18n_set_english(1);
    uselocale(LC_GLOBAL_LOCALE);
}

} // namespace fuzz

#endif
