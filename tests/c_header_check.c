/* The umbrella header compiles as pedantic C99 and a C program links the shared library. */
#include "tul.h"
#include <string.h>

int main(void)
{
    char buf[16];
    void *p = tul__mem_malloc(10, 1, "tests/c_header_check", __LINE__);
    if (p == NULL)
        return 1;
    tul__mem_free(p, 1, "tests/c_header_check", __LINE__);
    tul__str_ncpy(buf, "abc", 8);
    return strcmp(buf, "abc") == 0 ? 0 : 1;
}
