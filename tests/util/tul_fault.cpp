// The fault-injection drivers (see tul_fault.h).
#include "tul_fault.h"

#include "plat_heap.h"
#include "plat_fsync.h"
#include "plat_io.h"
#include "tul_test_util.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace tul_test {

void free_list(FaultCtx &c)
{
    if (c.list != nullptr)
        tul__str_list_text_free(c.list, c.n);
    c.list = nullptr;
    c.n = 0;
}

void free_text(FaultCtx &c)
{
    if (c.text != nullptr)
        tul__mem_free(c.text, 1, __FILE__, __LINE__);
    c.text = nullptr;
}

void free_sprintf(FaultCtx &c) { tul__str_free_sprintf(&c.sp); }

// Every run of digits becomes one "0": process ids and times differ in length from run
// to run (a pid of 999 in one run, 1000 in the next).
std::string digits_masked(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit)
            out += text[i];
        else if (out.empty() || out.back() != '0' || i == 0 || !(text[i - 1] >= '0' && text[i - 1] <= '9'))
            out += '0';
    }
    return out;
}

std::string accept_created_masked(int status, const std::string &, const std::string &now, const std::string &whole)
{
    std::string n = digits_masked(now), w = digits_masked(whole);
    if (w.compare(0, n.size(), n) != 0 || n.size() > w.size())
        return "the file is not a part of what was written";
    if (status == 0 && n != w)
        return "the call answered 0 but the file is cut";
    return "";
}

namespace {

// Exit codes of a run: the fault was met and every check held, the call
// finished before the fault could be met, a check failed.
constexpr int run_met = 0;
constexpr int run_not_met = 3;
constexpr int run_failed = 1;
// Prefix of the lines in which a run explains a failed check.
constexpr const char *why_prefix = "fault driver: ";

// Runs never go on for ever: an operation needs fewer heap requests or file writes than this.
constexpr int max_faults = 5000;

// A failed check, told on the run's standard error stream.
void why(const char *fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    dprintf(2, "\n%s%s\n", why_prefix, text);
}

struct Outcome {
    int code;            // exit code, or 128 + signal
    bool crashed;
    std::string output;  // what the run wrote to descriptors 1 and 2
};

// The directory every run of this process works in, emptied before each.
const std::string &run_dir()
{
    static TempDir base;
    static std::string dir = base.path() + "/run";
    return dir;
}

// Runs body in a child process whose standard streams go to a pipe, and gives
// its exit code and output.
Outcome in_child(const std::function<int(FaultCtx &)> &body)
{
    std::error_code ec;
    fs::remove_all(run_dir(), ec);
    fs::create_directory(run_dir(), ec);
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0)
        return {run_failed, true, "pipe failed"};
    pid_t pid = fork();
    if (pid < 0)
        return {run_failed, true, "fork failed"};
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        int code;
        {
            FaultCtx c;
            c.dir = run_dir();
            code = body(c);
        }
#if defined(__SANITIZE_ADDRESS__)
        if (__lsan_do_recoverable_leak_check() != 0) {
            why("blocks of the C heap were lost (see the leak report above)");
            code = run_failed;
        }
#endif
        std::fflush(stdout);
        _exit(code);
    }
    close(fds[1]);
    Outcome out{0, false, ""};
    char buf[4096];
    for (;;) {
        ssize_t got = read(fds[0], buf, sizeof(buf));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        out.output.append(buf, (size_t)got);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        out.crashed = true;
        out.code = 128 + WTERMSIG(status);
    } else {
        out.code = WEXITSTATUS(status);
        out.crashed = out.code != run_met && out.code != run_not_met && out.code != run_failed;
    }
    return out;
}

// The explanations of a failed run, or the tail of its output after a crash.
std::string explain(const Outcome &o)
{
    std::string text;
    size_t pos = 0;
    while ((pos = o.output.find(why_prefix, pos)) != std::string::npos) {
        size_t end = o.output.find('\n', pos);
        text += o.output.substr(pos + strlen(why_prefix), end - pos - strlen(why_prefix)) + "\n";
        pos = end;
    }
    if (o.crashed || text.empty() || text.find("C heap") != std::string::npos) {
        size_t keep = 3000;
        text += "exit " + std::to_string(o.code) + ", output ends:\n" +
                (o.output.size() > keep ? o.output.substr(o.output.size() - keep) : o.output);
    }
    return text;
}

// ---- out of memory ------------------------------------------------------

// Tracked blocks and bytes a run leaves behind.
struct Kept {
    long long blocks = 0, bytes = 0;
};

int oom_run(const OomOp &op, int n, FaultCtx &c, Kept *kept, const Kept &kept_clean)
{
    tul_mem_info before{}, after{};
    tul__mem_get_info(&before);
    if (op.setup)
        op.setup(c);
    plat_heap_fail_nth(n);
    int st = op.call(c);
    bool met = n > 0 && !plat_heap_fail_pending();
    plat_heap_fail_nth(0);
    int code = met || n == 0 ? run_met : run_not_met;
    if (st == fault_lost) {
        why("request %d failed: the call answered success but its result is not whole", n);
        code = run_failed;
    } else if (n == 0 && st != 0) {
        why("without any failure the call answers %d", st);
        code = run_failed;
    }
    if (op.cleanup)
        op.cleanup(c);
    tul__mem_get_info(&after);
    kept->blocks = after.alloc_num - before.alloc_num;
    kept->bytes = after.alloc_size - before.alloc_size;
    if (n > 0 && (kept->blocks > kept_clean.blocks || kept->bytes > kept_clean.bytes)) {
        why("request %d failed (call answered %d): %lld tracked blocks of %lld bytes left over "
            "(a run without failures keeps %lld of %lld)",
            n, st, kept->blocks, kept->bytes, kept_clean.blocks, kept_clean.bytes);
        code = run_failed;
    }
    if (tul__mem_validate() != 0) {
        why("request %d failed: the allocation table is damaged", n);
        code = run_failed;
    }
    if (met && code != run_failed) {
        // The module must not stay broken once memory is back.
        if (op.setup)
            op.setup(c);
        int again = op.call(c);
        if (again != 0) {
            why("request %d failed: afterwards the call answers %d with memory back", n, again);
            code = run_failed;
        }
        if (op.cleanup)
            op.cleanup(c);
    }
    return code;
}

// ---- I/O faults ---------------------------------------------------------

struct FileState {
    bool exists = false;
    std::string text;
    std::set<std::string> names;  // the other names in the target's directory
};

FileState file_state(const std::string &target)
{
    FileState s;
    std::error_code ec;
    s.exists = fs::exists(target, ec);
    s.text = s.exists ? read_file(target) : "";
    fs::path dir = fs::path(target).parent_path();
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.path().filename() != fs::path(target).filename())
            s.names.insert(e.path().filename().string());
    return s;
}

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A file's text for a report: on one line, its end if it is long.
std::string quote(const std::string &text)
{
    std::string q;
    size_t from = text.size() > 240 ? text.size() - 240 : 0;
    if (from > 0)
        q = "...";
    for (size_t i = from; i < text.size(); i++)
        q += text[i] == '\n' ? std::string("\\n") : std::string(1, text[i]);
    return "[" + q + "]";
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        // Time stamps differ from run to run.
        lines.push_back(digits_masked(line));
        pos = end;
    }
    return lines;
}

// Whether the lines added are some of the lines a faultless call adds, in
// their order, the last one possibly cut.
bool whole_entries(const std::string &added, const std::string &whole_added)
{
    std::vector<std::string> got = lines_of(added), all = lines_of(whole_added);
    size_t j = 0;
    for (size_t i = 0; i < got.size(); i++) {
        bool last = i + 1 == got.size();
        while (j < all.size() && !(got[i] == all[j] || (last && starts_with(all[j], got[i]))))
            j++;
        if (j == all.size())
            return false;
        j++;
    }
    return true;
}

// What the kind's rule says of the state after a faulty call; empty when it holds.
std::string judge(const IoOp &op, int st, const FileState &old, const FileState &now, const std::string &whole)
{
    if (st == fault_lost)
        return "the call answered success but its result is not whole";
    for (const std::string &name : now.names)
        if (!old.names.count(name))
            return "left behind: " + name;
    switch (op.kind) {
    case IoKind::rewrite:
        if (st == 0 && now.text != whole)
            return "the call answered 0 but the file holds " + quote(now.text);
        if (st != 0 && (now.exists != old.exists || now.text != old.text))
            return "the call answered " + std::to_string(st) + " and the old content is gone: " + quote(now.text);
        return "";
    case IoKind::create:
    case IoKind::append:
        if (!starts_with(now.text, old.text) || !starts_with(whole, now.text))
            return "the file is not the old content and a part of what was written: " + quote(now.text);
        if (st == 0 && now.text != whole)
            return "the call answered 0 but the file is cut: " + quote(now.text);
        return "";
    case IoKind::log_entries:
        if (!starts_with(now.text, old.text) ||
            !whole_entries(now.text.substr(old.text.size()), whole.substr(std::min(old.text.size(), whole.size()))))
            return "the entries added are not whole entries in their order: " + quote(now.text);
        if (st != 0)
            return "the call answered " + std::to_string(st) + " where it answers 0 by design";
        return "";
    }
    return "";
}

// One call under a fault set up by arm (and taken away by disarm).  Without a
// whole content (the run without faults) it records the target's content
// before and after the call, beside the run's directory.
int io_run(const IoOp &op, const std::string *whole, const std::string &fault_name,
           const std::function<void()> &arm, const std::function<bool()> &disarm, FaultCtx &c,
           bool must_fail = false)
{
    op.setup(c);
    FileState old = file_state(c.target);
    arm();
    int st = op.call(c);
    bool met = disarm();
    FileState now = file_state(c.target);
    if (whole == nullptr) {
        if (st != 0) {
            why("without faults the call answers %d", st);
            return run_failed;
        }
        write_file(run_dir() + ".old", old.text);
        write_file(run_dir() + ".whole", now.text);
        if (op.cleanup)
            op.cleanup(c);
        return run_met;
    }
    int code = met ? run_met : run_not_met;
    std::string verdict = judge(op, st, old, now, *whole);
    if (verdict.empty() && met && must_fail && st == 0)
        verdict = "the call answers 0 although the fault was met";
    if (!verdict.empty() && op.accept != nullptr && op.accept(st, old.text, now.text, *whole).empty())
        verdict.clear();
    if (!verdict.empty()) {
        why("%s: %s", fault_name.c_str(), verdict.c_str());
        code = run_failed;
    }
    if (op.cleanup)
        op.cleanup(c);
    return code;
}

const char *fault_text(plat_io_fault f)
{
    return f == PLAT_IO_SHORT ? "short" : f == PLAT_IO_NOSPACE ? "ENOSPC" : "EIO";
}

} // namespace

void run_oom(const OomOp &op)
{
    // What the module keeps for good shows in a run without failures.
    Kept kept_clean;
    Outcome clean = in_child([&](FaultCtx &c) {
        Kept k;
        int code = oom_run(op, 0, c, &k, k);
        write_file(run_dir() + ".kept", std::to_string(k.blocks) + " " + std::to_string(k.bytes));
        return code;
    });
    ASSERT_EQ(clean.code, run_met) << op.name << " without failures:\n" << explain(clean);
    sscanf(read_file(run_dir() + ".kept").c_str(), "%lld %lld", &kept_clean.blocks, &kept_clean.bytes);
    for (int n = 1; n <= max_faults; n++) {
        Outcome o = in_child([&](FaultCtx &c) {
            Kept k;
            return oom_run(op, n, c, &k, kept_clean);
        });
        if (o.code == run_not_met) {
            EXPECT_GT(n, 1) << op.name << " makes no heap request: it does not belong in this table";
            return;
        }
        if (o.code != run_met) {
            ADD_FAILURE() << op.name << " with heap request " << n << " failing"
                          << (o.crashed ? " crashed" : "") << ":\n"
                          << explain(o);
            return;
        }
    }
    ADD_FAILURE() << op.name << " still meets heap failures after " << max_faults << " requests";
}

void run_io(const IoOp &op)
{
    // The whole content, from a call without faults.
    std::string whole, old_text;
    // The same steps as a faulty run, so that the heap is laid out alike.
    Outcome clean = in_child([&](FaultCtx &c) {
        return io_run(op, nullptr, "no fault", [] { plat_io_fault_nth(0, PLAT_IO_SHORT); }, [] { return true; }, c);
    });
    ASSERT_EQ(clean.code, run_met) << op.name << " without faults:\n" << explain(clean);
    whole = read_file(run_dir() + ".whole");
    old_text = read_file(run_dir() + ".old");
    ASSERT_FALSE(whole.empty()) << op.name << ": the call writes nothing";

    int faults_met = 0;
    for (plat_io_fault f : {PLAT_IO_SHORT, PLAT_IO_NOSPACE, PLAT_IO_IOERROR}) {
        for (int n = 1; n <= max_faults; n++) {
            std::string name = std::string("write ") + std::to_string(n) + " " + fault_text(f);
            Outcome o = in_child([&](FaultCtx &c) {
                return io_run(op, &whole, name, [&] { plat_io_fault_nth(n, f); },
                              [] {
                                  bool met = !plat_io_fault_pending();
                                  plat_io_fault_nth(0, PLAT_IO_SHORT);
                                  return met;
                              },
                              c);
            });
            if (o.code == run_not_met)
                break;
            faults_met++;
            if (o.code != run_met) {
                ADD_FAILURE() << op.name << ", " << name << (o.crashed ? ": crashed" : "") << ":\n" << explain(o);
                break;
            }
        }
    }

    // A failed fsync: the data may not have reached the disk, so the call must say
    // so (a rewrite then keeps the old file).
    for (int n = 1; n <= max_faults; n++) {
        std::string name = "fsync " + std::to_string(n) + " EIO";
        Outcome o = in_child([&](FaultCtx &c) {
            return io_run(op, &whole, name, [&] { plat_fsync_fault_nth(n); },
                          [] {
                              bool met = !plat_fsync_fault_pending();
                              plat_fsync_fault_nth(0);
                              return met;
                          },
                          c, true);
        });
        if (o.code == run_not_met)
            break;
        faults_met++;
        if (o.code != run_met) {
            ADD_FAILURE() << op.name << ", " << name << (o.crashed ? ": crashed" : "") << ":\n" << explain(o);
            break;
        }
    }

    // A full disk: the file may not grow past a limit a little beyond where it starts.
    size_t from = op.kind == IoKind::rewrite || op.kind == IoKind::create ? 0 : old_text.size();
    if (whole.size() <= from) {
        EXPECT_GT(faults_met, 0) << op.name << " meets no fault: it does not belong in this table";
        return;
    }
    size_t span = whole.size() - from;
    std::set<size_t> limits = {from, from + 1, from + span / 2, from + span - 1};
    for (size_t limit : limits) {
        if (limit >= whole.size())
            continue;
        std::string name = "file size limit " + std::to_string(limit);
        struct rlimit saved {};
        Outcome o = in_child([&](FaultCtx &c) {
            return io_run(op, &whole, name,
                          [&] {
                              signal(SIGXFSZ, SIG_IGN);
                              getrlimit(RLIMIT_FSIZE, &saved);
                              struct rlimit lim = saved;
                              lim.rlim_cur = (rlim_t)limit;
                              setrlimit(RLIMIT_FSIZE, &lim);
                          },
                          [&] {
                              setrlimit(RLIMIT_FSIZE, &saved);
                              return true;
                          },
                          c);
        });
        if (o.code != run_met)
            ADD_FAILURE() << op.name << ", " << name << (o.crashed ? ": crashed" : "") << ":\n" << explain(o);
    }
}

namespace {

class OomCase : public ::testing::Test {
public:
    explicit OomCase(const OomOp &op) : op_(op) {}
    void TestBody() override { run_oom(op_); }

private:
    OomOp op_;
};

class IoCase : public ::testing::Test {
public:
    explicit IoCase(const IoOp &op) : op_(op) {}
    void TestBody() override { run_io(op_); }

private:
    IoOp op_;
};

} // namespace

OomTable::OomTable(const char *suite, const char *file, int line, std::initializer_list<OomOp> ops)
{
    for (const OomOp &op : ops)
        ::testing::RegisterTest(suite, op.name, nullptr, nullptr, file, line,
                                [op]() -> ::testing::Test * { return new OomCase(op); });
}

IoTable::IoTable(const char *suite, const char *file, int line, std::initializer_list<IoOp> ops)
{
    for (const IoOp &op : ops)
        ::testing::RegisterTest(suite, op.name, nullptr, nullptr, file, line,
                                [op]() -> ::testing::Test * { return new IoCase(op); });
}

} // namespace tul_test
