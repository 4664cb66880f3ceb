// Fault-injection drivers: every operation that allocates is run with the n-th
// heap request failing, every operation that writes a file with short writes,
// failing writes and a full disk.  Each run happens in a child process of its
// own, from the same starting state, so a crash is seen as a crash and one
// run's damage cannot reach the next.
//
// An operation is one row of a table: its name, a set-up, the call, a clean-up.
//
//   TUL_OOM_OPS(str,
//       {"list_text", nullptr,
//        [](Fx &c) { return TUL_WHOLE(tul__str_list_text("a,b", ",", &c.list, &c.n), c.n == 2); },
//        tul_test::free_list},
//   );
//
// registers the test case oom_str.list_text.  The I/O rows also say what kind
// of file the call writes (see IoKind) and name it in c.target.
#pragma once

#include "tul.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace tul_test {

// What a set-up, its call and its clean-up share.  Every run starts from a
// fresh one; module-specific state may equally live in a file's statics.
struct FaultCtx {
    std::string dir;            // an empty directory of this run (the same path in every run)
    std::string target;         // I/O rows: the file the call writes
    int h = 0, h2 = 0;          // handles, counts, values
    int n = 0, m = 0;
    char **list = nullptr;      // a text list the call made (see free_list)
    char *text = nullptr;       // a tracked text the call made (see free_text)
    void *p = nullptr;          // any other result
    tul_str_sprintf sp = {};    // a growing text buffer (see free_sprintf)
    tul_sort_ind_list il = {};  // an index list
    char buf[1024] = {};        // an output buffer
};
using Fx = FaultCtx;

// A call's answer for success whose result is not what it must be: the
// driver reports it as a lost result hidden behind success.
constexpr int fault_lost = -424242;
// The call's status, or fault_lost when it answers 0 but the result is not
// whole: TUL_WHOLE(tul__str_list_text(...), c.n == 2).  The condition is only
// looked at after the call.
#define TUL_WHOLE(call, result_ok)                                               \
    ([&]() -> int {                                                              \
        int tul_whole_st_ = (call);                                              \
        return tul_whole_st_ != 0 ? tul_whole_st_ : ((result_ok) ? 0 : ::tul_test::fault_lost); \
    }())
// For calls answering a pointer: 1 for null (the neutral value), else as above.
#define TUL_WHOLE_PTR(call, result_ok)                                           \
    ([&]() -> int {                                                              \
        const void *tul_whole_p_ = (call);                                       \
        return tul_whole_p_ == nullptr ? 1 : ((result_ok) ? 0 : ::tul_test::fault_lost); \
    }())

// The text with every run of digits made one 0: for contents holding times, process ids or addresses.
std::string digits_masked(std::string text);
// The create rule on texts whose digits differ from run to run (an accept function).
std::string accept_created_masked(int status, const std::string &old, const std::string &now, const std::string &whole);

// Clean-ups for the common results.
void free_list(FaultCtx &c);     // tul__str_list_text_free(c.list, c.n)
void free_text(FaultCtx &c);     // TUL_FREE(c.text)
void free_sprintf(FaultCtx &c);  // tul__str_free_sprintf(&c.sp)

// ---- out of memory ------------------------------------------------------

struct OomOp {
    const char *name;
    void (*setup)(FaultCtx &);    // may be null; runs before the heap fails
    int (*call)(FaultCtx &);      // 0: success and a whole result; otherwise the status or neutral value
    void (*cleanup)(FaultCtx &);  // may be null; frees what the set-up and the call made, whatever it answered
};

// For n = 0 (no failure), 1, 2 ... until the call meets no failure: set up,
// fail the n-th heap request, call, clean up; then check there was no crash,
// no success with a lost result, the allocation counts back where they were
// before the set-up (less whatever state the module keeps for good, which the
// run without failures shows), tul__mem_validate clean, and that the call
// succeeds again once the heap is back.
void run_oom(const OomOp &op);

// ---- I/O faults ---------------------------------------------------------

enum class IoKind {
    rewrite,      // the file is replaced whole: on a failure the old content stays, no temporary is left
    append,       // bytes are added: the file ends where the writing stopped, and the call says so
    log_entries,  // log entries are added: each whole or dropped, the last one possibly cut (digits,
                  // the time stamps, are not compared); the call answers 0 by design
    create,       // a new file is written: on a failure it is a prefix of the whole, and the call says so
};

struct IoOp {
    const char *name;
    IoKind kind;
    void (*setup)(FaultCtx &);    // must set c.target; runs before any fault
    int (*call)(FaultCtx &);
    void (*cleanup)(FaultCtx &);  // may be null
    // May be null: judges in place of the kind's rule when that one fails
    // (status: the call's answer; old: the target before the call, now: after
    // it, whole: after a call without faults).  An empty text accepts,
    // otherwise it says what is wrong.
    std::string (*accept)(int status, const std::string &old, const std::string &now, const std::string &whole);
};

// Runs the call once without faults for the whole content, then with the
// n-th write to a regular file short, failing with ENOSPC and failing with
// EIO (n = 1, 2 ... until no write meets the fault), and under file-size
// limits (RLIMIT_FSIZE, SIGXFSZ ignored) at the first, second, middle and
// last byte the call writes.  After each: no crash, the kind's rule holds.
void run_io(const IoOp &op);

// ---- registration -------------------------------------------------------

struct OomTable {
    OomTable(const char *suite, const char *file, int line, std::initializer_list<OomOp> ops);
};
struct IoTable {
    IoTable(const char *suite, const char *file, int line, std::initializer_list<IoOp> ops);
};

} // namespace tul_test

// One test case per row: oom_<suite>.<row name> and io_<suite>.<row name>.
#define TUL_OOM_OPS(suite, ...) \
    static const ::tul_test::OomTable tul_oom_table_##suite("oom_" #suite, __FILE__, __LINE__, {__VA_ARGS__})
#define TUL_IO_OPS(suite, ...) \
    static const ::tul_test::IoTable tul_io_table_##suite("io_" #suite, __FILE__, __LINE__, {__VA_ARGS__})
