// Core string operations.
#define TUL_SRC "code/tul/tul_str"
#include "tul_frame.h"

extern "C" {

TUL_API void tul__str_ncpy(char *dest, const char *src, int n)
{
    int i = 0;
    for (; i < n && src[i] != '\0'; i++)
        dest[i] = src[i];
    dest[i] = '\0';
}

TUL_API char *tul__str_strstr(const char *s1, const char *s2)
{
    return (char *)strstr(s1, s2);
}

}
