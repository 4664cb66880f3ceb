// Every operation of today's modules that writes a file, under short writes,
// failing writes and a full disk (the driver is tests/util/tul_fault.cpp).
#include "tul_fault.h"
#include "tul_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using tul_test::Fx;
using tul_test::IoKind;

namespace {

// A log file with some entries in it; the stdout echo is off so that only the file is written.
void open_log(Fx &c)
{
    setenv("LOG_SEVERITY", "DEBUG", 1);
    c.target = c.dir + "/run.log";
    tul_test::write_file(c.target, "earlier entries\n");
    tul__log_open(c.target.c_str(), "fault", 0, "tester");
    tul__log_disable_stdout();
}

void close_log(Fx &) { tul__log_close(nullptr); }

// A log one entry short of its cut.
void full_log(Fx &c)
{
    open_log(c);
    std::string line(999, 'x');
    for (int i = 0; i < 999; i++)
        tul__log_write("", "%05d%s", i, line.c_str() + 5);
}

// The cut keeps the second half of the file; a fault on the way may leave the
// entry that set it off unwritten (the kept half then starts a little earlier)
// or the kept half written only in part.
std::string cut_outcome(int, const std::string &old, const std::string &now, const std::string &whole)
{
    if (whole.compare(0, now.size(), now) == 0)
        return "";
    if (now.size() <= old.size() && old.compare(old.size() - now.size(), now.size(), now) == 0)
        return "";
    return "neither the kept half nor a part of it";
}

void kelto_home(Fx &c)
{
    std::filesystem::create_directories(c.dir + "/home/.corvane");
    setenv("KELTO_HOME", (c.dir + "/home").c_str(), 1);
    setenv("KELTO_DIR", c.dir.c_str(), 1);
    setenv("KELTO_EDIR", (c.dir + "/e").c_str(), 1);
    c.target = c.dir + "/home/.corvane/recent_dc";
}

} // namespace

TUL_IO_OPS(log,
    {"entry", IoKind::log_entries, open_log,
     [](Fx &) { return tul__log_write("WARNING", "%s", "an entry with a header line before it"); }, close_log,
     nullptr},
    {"plain_entries", IoKind::log_entries, open_log,
     [](Fx &) {
         for (int i = 0; i < 3; i++)
             tul__log_write("", "plain entry %d", i);
         return 0;
     },
     close_log, nullptr},
    {"cut", IoKind::log_entries, full_log,
     [](Fx &) { return tul__log_write("", "%s", "the entry past the limit"); }, close_log, cut_outcome},
    {"close_copy", IoKind::create,
     [](Fx &c) {
         open_log(c);
         tul__log_write("", "%s", "to be copied");
         c.target = c.dir + "/copied.log";
     },
     [](Fx &c) { return tul__log_close(c.target.c_str()); }, nullptr, nullptr},
);

TUL_IO_OPS(fs,
    {"copy_file", IoKind::create,
     [](Fx &c) {
         std::string big;
         for (int i = 0; i < 20000; i++)
             big += std::to_string(i) + "\n";
         tul_test::write_file(c.dir + "/src", big);
         c.target = c.dir + "/dst";
     },
     [](Fx &c) { return tul__fs_copy_file((c.dir + "/src").c_str(), c.target.c_str()); }, nullptr, nullptr},
);

TUL_IO_OPS(kelto,
    {"recent_dc_first", IoKind::rewrite, kelto_home,
     [](Fx &) { return tul__kelto_set_current_dc("design_centre_beta"); }, nullptr, nullptr},
    {"recent_dc", IoKind::rewrite,
     [](Fx &c) {
         kelto_home(c);
         tul_test::write_file(c.target, "previous");
     },
     [](Fx &) { return tul__kelto_set_current_dc("design_centre_alpha"); }, nullptr, nullptr},
);

TUL_IO_OPS(mem,
    {"report", IoKind::create,
     [](Fx &c) {
         c.target = c.dir + "/mem.txt";
         for (int i = 0; i < 200; i++)
             tul__mem_link_add(tul__mem_malloc(10, 1, "fault", i));
     },
     // The summary line holds the highest block address, which differs from run to run.
     [](Fx &c) { return tul__mem_report(c.target.c_str()); }, nullptr, tul_test::accept_created_masked},
);
