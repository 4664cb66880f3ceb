// RUNNING_ON_VALGRIND, 0 where valgrind's header is missing.  Valgrind runs the
// child of posix_spawn as a plain fork, so a program that cannot be started shows
// there as a child exiting 127, not as a failed start: the cases that check failed
// starts skip themselves under it with TUL_SKIP_START_FAILURES_UNDER_VALGRIND().
#pragma once

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#ifndef RUNNING_ON_VALGRIND
#define RUNNING_ON_VALGRIND 0
#endif

#define TUL_SKIP_START_FAILURES_UNDER_VALGRIND()                                                  \
    do {                                                                                          \
        if (RUNNING_ON_VALGRIND)                                                                  \
            GTEST_SKIP() << "valgrind starts every child: a failed start cannot be seen under it"; \
    } while (0)
