// The umbrella header compiles as C++ and a C++ program links the shared library.
#include "tul.h"

int main()
{
    void *p = tul__mem_malloc(10, 1, "tests/cxx_header_check", __LINE__);
    if (p == nullptr)
        return 1;
    tul__mem_free(p, 1, "tests/cxx_header_check", __LINE__);
    return 0;
}
