/*
 * Backs tracked allocation with the C heap while counting live blocks and failing requests on
 * demand. Installing the table sets the watched source but resets neither the counters nor the
 * recorded sizes, so they carry over between tests.
 */
#include "tul_test_alloc.h"

#include "tul_log.h"
#include "tul_mem.h"
#include "tul_nls.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tul_test {

long live_blocks = 0;
long fail_after = -1;
std::vector<int64_t> resizes;

namespace {

const char *resize_source = nullptr;

bool fail_now()
{
    // Zero is sticky: with 2, two requests succeed and each later one fails until the value is
    // changed.
    if (fail_after == 0)
        return true;
    if (fail_after > 0)
        fail_after--;
    return false;
}

void *f_malloc(int64_t n, int, const char *, int)
{
    if (fail_now())
        return nullptr;
    live_blocks++;
    // At least one byte is requested, so null means failure even for size 0.
    return malloc(n > 0 ? (size_t)n : 1);
}

void *f_calloc(int64_t c, int64_t n, int, const char *, int)
{
    if (fail_now())
        return nullptr;
    live_blocks++;
    return calloc(c > 0 ? (size_t)c : 1, n > 0 ? (size_t)n : 1);
}

void *f_realloc(void *p, int64_t n, int, const char *file, int)
{
    // Recorded before the failure check, so refused resizes are listed too.
    if (resize_source != nullptr && file != nullptr && strcmp(file, resize_source) == 0)
        resizes.push_back(n);
    if (fail_now())
        return nullptr;
    // Resizing an existing block leaves the count unchanged; a refused resize leaves the old block
    // allocated and counted.
    if (p == nullptr)
        live_blocks++;
    return realloc(p, n > 0 ? (size_t)n : 1);
}

void f_free(void *p, int, const char *, int)
{
    if (p != nullptr)
        live_blocks--;
    free(p);
}

int f_link_add(void *) { return 0; }

// The count stays 1 whatever f_link_add was asked, matching f_free, which releases at once.
int f_link_get(void *, int *c)
{
    *c = 1;
    return 0;
}

} // namespace

void use_counting_alloc(const char *source)
{
    static const tul_mem_manager m = {f_malloc, f_calloc, f_realloc, f_free, f_link_add, f_link_get};
    resize_source = source;
    tul__mem_set_external_manager(&m);
}

void make_catalogue_buffers()
{
    // Every field long: the module, category and number are cut into buffers of their own.
    std::string key = "@$@#" + std::string(98, 'm') + "@$@#" + std::string(98, 'c') + "@$@#123456789@$@#" +
                      std::string(2000, 'x');
    for (int i = 0; i < 200; i++)
        (void)tul__nls_nlst(key.c_str());
}

} // namespace tul_test
