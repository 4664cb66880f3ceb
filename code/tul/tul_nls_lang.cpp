// STAND-IN until the message catalogues choose the language and encoding: the
// decision is read from the runtime's current locale.
#define TUL_SRC "code/tul/tul_nls"
#include "tul_frame.h"
#include "tul_nls.h"

#include <langinfo.h>
#include <stdlib.h>
#include <string.h>

extern "C" {

// English unless the locale's characters may take more than one byte.
TUL_API tul_byte tul__nls_lang_english(void) { return MB_CUR_MAX > 1 ? 0 : 1; }

// The encoding code of the locale's character set: 0 none, 1 EUC-JP, 2 Shift_JIS,
// 3 EUC-KR, 4 EUC-TW, 5 GB2312, 6 Big5.
TUL_API int tul__nls_encoding(void)
{
    static const struct {
        const char *codeset;
        int code;
    } known[] = {{"EUC-JP", 1}, {"SHIFT_JIS", 2}, {"EUC-KR", 3}, {"EUC-TW", 4}, {"GB2312", 5}, {"BIG5", 6}};
    const char *cs = nl_langinfo(CODESET);
    for (const auto &k : known)
        if (cs != nullptr && strcmp(cs, k.codeset) == 0)
            return k.code;
    return 0;
}

}
