/* Common definitions of the public headers: export macro, C linkage, small types. */
#ifndef TUL_BASE_H
#define TUL_BASE_H

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>
#include <stdio.h>

#include "tul_status.h"

#if defined(__GNUC__) || defined(__clang__)
#define TUL_API __attribute__((visibility("default")))
#define TUL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TUL_API
#define TUL_PRINTF(f, a)
#endif

#ifdef __cplusplus
#define TUL_BEGIN_DECLS extern "C" {
#define TUL_END_DECLS }
#else
#define TUL_BEGIN_DECLS
#define TUL_END_DECLS
#endif

/* A byte flag of the interface (0 or 1). */
typedef unsigned char tul_byte;

#endif
