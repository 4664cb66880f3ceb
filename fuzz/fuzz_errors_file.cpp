// Errors files: the input (after a selector byte) is written as one module's errors
// file or as the combined ALL_ERRS file of a directory in memory-backed storage, and
// the catalogue is read from there; then the codes the input names are looked up.
//
// Checked: no crash or sanitizer report, every text handed out holds at most 499
// characters, the message of a code fits TUL_ERR_MESS_SIZE, and every tracked block
// is given back once the catalogue is forgotten.
#include "fuzz_common.h"
#include "tul_err.h"
#include "tul_err_int.h"
#include "tul_nls.h"

#include <sys/stat.h>

#include <string>

namespace {

std::string g_dir;

void write_all(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        fuzz::fail("cannot write the input file");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    // The module buffers that live for the process are made before the first input:
    // the key buffers of translated reports, and the conversions' work buffer.
    for (int i = 0; i < 100; i++)
        tul__nls_nlst("@$@#tul_x@$@#GENERAL@$@#1@$@#warm-up %s");
    char tmpl[] = "/dev/shm/fuzz_errs_XXXXXX";
    char tmpl2[] = "/tmp/fuzz_errs_XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (d == nullptr)
        d = mkdtemp(tmpl2);
    if (d == nullptr)
        fuzz::fail("no directory for the input files");
    g_dir = d;
    setenv("TUL_ERR_REPORT_DUPLICATES", "yes", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    bool combined = data[0] & 1;
    std::string text((const char *)data + 1, size - 1);
    std::string single = g_dir + "/tul_x.err", all = g_dir + "/ALL_ERRS";
    unlink(single.c_str());
    unlink(all.c_str());
    write_all(combined ? all : single, text);
    int64_t before = fuzz::blocks_in_use();
    tul__err_read(g_dir.c_str(), "*.err");
    for (size_t p = 0; (p = text.find('$', p)) != std::string::npos; p++) {
        const char *s = text.c_str() + p + 1;
        if (*s == '\0')
            break;
        const char *num = combined ? strchr(s, '$') : s;
        if (num == nullptr)
            break;
        int code = atoi(num + (combined ? 1 : 0));
        const char *module = nullptr;
        const char *t = tul__err_get(code, &module);
        if (t != nullptr)
            FUZZ_ASSERT(strlen(t) <= 499);
        char mess[TUL_ERR_MESS_SIZE + 1];
        mess[TUL_ERR_MESS_SIZE] = 'z';
        tul__err_mess(code, mess);
        FUZZ_ASSERT(mess[TUL_ERR_MESS_SIZE] == 'z');
    }
    tul_err_reset_catalogue();
    FUZZ_ASSERT(fuzz::blocks_in_use() <= before);
    return 0;
}
