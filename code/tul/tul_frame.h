/*
 * The call frame shared by every module (private; never installed).
 *
 * Each source file defines TUL_SRC (its position text, "code/tul/tul_mem") before
 * including this header.  The guard macros stringize their condition after macro
 * expansion, so a report quotes exactly the expression that was tested:
 *
 *     TUL_GUARD(1001, TUL_PTR_OK(p) && TUL_PTR_OK(q));
 *         reports  (((ullong)(p) > 1000) && ((ullong)(q) > 1000)) at code/tul/tul_x 42
 *
 * Reports are "INTERNAL" log entries followed by the error sound; quiet reports
 * switch the stdout echo off around the write and play no sound.
 */
#ifndef TUL_FRAME_H
#define TUL_FRAME_H

#include "tul_base.h"
#include <string.h>

#ifndef TUL_SRC
#error "define TUL_SRC before including tul_frame.h"
#endif

typedef unsigned long long ullong;

/* Our own null: in C++ NULL expands to __null, which would leak into condition texts. */
#define TUL_NULL ((void *)0)

#define TUL_STR_(...) #__VA_ARGS__
#define TUL_XSTR(...) TUL_STR_(__VA_ARGS__)

/* Condition shapes quoted by the reports. */
#define TUL_PTR_OK(p) ((ullong)(p) > 1000)
#define TUL_LEN(name) ((name)?(int)strlen(name):0)
#define TUL_NONEMPTY(name) !((name) ? (name)[0]=='\0' : 1)
#define TUL_IDX_OK(i, n) ((i) >= 0 && (i) < (n))

TUL_BEGIN_DECLS
/* Internal-failure report: "(%s) at %s %d\n" as an INTERNAL entry, then the error sound. */
void tul_frame_report(const char *cond, const char *file, int line);
/* The same with the stdout echo off and no sound. */
void tul_frame_report_quiet(const char *cond, const char *file, int line);
/* "System %s call error : %s at %s %d" as an INTERNAL entry. */
void tul_frame_sys_report(const char *call, const char *file, int line);
TUL_END_DECLS

/* Report a failed condition here (for conditions tested by hand). */
#define TUL_REPORT(...) tul_frame_report(TUL_XSTR(__VA_ARGS__), TUL_SRC, __LINE__)
#define TUL_REPORT_QUIET(...) tul_frame_report_quiet(TUL_XSTR(__VA_ARGS__), TUL_SRC, __LINE__)

/* Reports whose text is not the expression evaluated here (a condition tested by
 * another piece of code, or a text the log has always shown at this place): the text
 * is given as it is, and nothing is stringized. */
#define TUL_REPORT_TEXT(text) tul_frame_report((text), TUL_SRC, __LINE__)
#define TUL_REPORT_QUIET_TEXT(text) tul_frame_report_quiet((text), TUL_SRC, __LINE__)
#define TUL_CHECK_TEXT(cond, text) ((cond) ? 1 : (TUL_REPORT_TEXT(text), 0))
#define TUL_GUARD_TEXT(ret, cond, text) \
    do { if (!(cond)) { TUL_REPORT_TEXT(text); return ret; } } while (0)
#define TUL_GUARD_VOID_TEXT(cond, text) \
    do { if (!(cond)) { TUL_REPORT_TEXT(text); return; } } while (0)

/* Test a condition; report it when false.  Evaluates to 1 (held) or 0 (failed). */
#define TUL_CHECK(...) \
    ((__VA_ARGS__) ? 1 : (tul_frame_report(TUL_XSTR(__VA_ARGS__), TUL_SRC, __LINE__), 0))
#define TUL_CHECK_QUIET(...) \
    ((__VA_ARGS__) ? 1 : (tul_frame_report_quiet(TUL_XSTR(__VA_ARGS__), TUL_SRC, __LINE__), 0))

/* Guard: on a false condition report it and return ret (a code or a neutral value). */
#define TUL_GUARD(ret, ...) \
    do { if (!(__VA_ARGS__)) { TUL_REPORT(__VA_ARGS__); return ret; } } while (0)
#define TUL_GUARD_VOID(...) \
    do { if (!(__VA_ARGS__)) { TUL_REPORT(__VA_ARGS__); return; } } while (0)

/* A case that must not occur: report the always-false condition and return ret. */
#define TUL_FAIL(ret) do { TUL_REPORT(0); return ret; } while (0)

/* Length guard and cut copy into a fixed field; a null text is stored empty.  The
 * length is compared as a size (it is never negative); the report quotes the guard. */
/* Length guard of a text for a fixed field: reports the shape
 * "((name)?(int)strlen(name):0) <= (sizeof(buf)-1)" and compares without a sign mix. */
#define TUL_CHECK_LEN(name, buf) \
    TUL_CHECK_TEXT((size_t)TUL_LEN(name) <= (sizeof(buf)-1), TUL_XSTR(TUL_LEN(name) <= (sizeof(buf)-1)))
#define TUL_GUARD_LEN(ret, name, buf) \
    TUL_GUARD_TEXT(ret, (size_t)TUL_LEN(name) <= (sizeof(buf)-1), TUL_XSTR(TUL_LEN(name) <= (sizeof(buf)-1)))

#define TUL_COPY_FIELD(buf, name) \
    do { \
        (void)TUL_CHECK_TEXT((size_t)TUL_LEN(name) <= (sizeof(buf)-1), \
                             TUL_XSTR(TUL_LEN(name) <= (sizeof(buf)-1))); \
        tul__str_ncpy((buf), (name) ? (name) : "", (int)sizeof(buf) - 1); \
    } while (0)

/* Status traceback: a failed callee gets a "Status raised" line here and its
 * status goes back unchanged (or ret, for value-returning callers). */
#define TUL_CALL(expr) \
    do { int tul_st_ = (expr); \
         if (tul_st_ != 0) { tul__log_status_check(TUL_SRC, __LINE__); return tul_st_; } } while (0)
#define TUL_CALL_RET(ret, expr) \
    do { int tul_st_ = (expr); \
         if (tul_st_ != 0) { tul__log_status_check(TUL_SRC, __LINE__); return ret; } } while (0)
#define TUL_TRACE() tul__log_status_check(TUL_SRC, __LINE__)

/* System-call failure report, naming the call ("lseek", "log file open"). */
#define TUL_SYSFAIL(call) tul_frame_sys_report((call), TUL_SRC, __LINE__)

/* Tracked allocation with this file's source position. */
#define TUL_MALLOC(n) tul__mem_malloc((int64_t)(n), 1, TUL_SRC, __LINE__)
#define TUL_CALLOC(c, n) tul__mem_calloc((int64_t)(c), (int64_t)(n), 1, TUL_SRC, __LINE__)
#define TUL_REALLOC(p, n) tul__mem_realloc((p), (int64_t)(n), 1, TUL_SRC, __LINE__)
#define TUL_FREE(p) tul__mem_free((p), 1, TUL_SRC, __LINE__)

#include "tul_mem.h"
#include "tul_log.h"
#include "tul_err.h"
#include "tul_str.h"

#endif
