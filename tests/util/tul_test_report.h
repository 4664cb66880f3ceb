// Exact report texts: the one way tests compare what the library logged.
//
// A report names the library's own source position ("(p != ((void *)0)) at
// code/tul/tul_mem 123"); the line numbers move with every edit, so they are
// masked to "N" and the rest of the text is compared whole:
//
//     LogRecord log;                                  // through the log callback
//     ... call ...
//     EXPECT_EQ(log.entries(), (std::vector<std::string>{
//         internal_entry("size >= 0", "code/tul/tul_mem")}));
//
//     LogFile file; ... call ...                      // through a log file
//     EXPECT_EQ(reports(file), internal_text("size >= 0", "code/tul/tul_mem"));
#pragma once

#include "tul_test_util.h"

#include <string>
#include <vector>

namespace tul_test {

// The text with the line number after every library position ("at code/... 123") as "N".
std::string mask_lines(const std::string &text);

// An internal-failure report as the log file shows it: "(cond) at src N\n".
std::string internal_text(const std::string &cond, const std::string &src);
// The same as LogRecord keeps it: "5|INTERNAL|(cond) at src N\n".
std::string internal_entry(const std::string &cond, const std::string &src);

// The reports of a log file: its text without header lines, every number that
// ends a line (the line of a report's position) as "N".
std::string reports(const LogFile &log);

// Catches every log entry through the log callback while it lives (one at a time).
class LogRecord {
public:
    LogRecord();
    ~LogRecord();
    LogRecord(const LogRecord &) = delete;
    LogRecord &operator=(const LogRecord &) = delete;

    // Every entry so far as "level|context|text" (the writer's own line feed is
    // not part of it), line numbers masked.
    const std::vector<std::string> &entries() const { return entries_; }
    // The entries of level min_level and above (3: reports without traceback or debug lines).
    std::vector<std::string> entries_from(int min_level) const;
    // Whether this exact entry was written.
    bool has(const std::string &entry) const;
    // The condition texts of the internal-failure reports, in order; each must
    // name src when src is given.
    std::vector<std::string> conditions(const char *src = nullptr) const;
    void clear();

    // For the callback.
    void add(int level, const char *context, const char *format, va_list args);

private:
    struct report {
        std::string cond, file;
    };
    std::vector<std::string> entries_;
    std::vector<report> reports_;
};

// A log file without the stdout echo; reports() gives what was written since the last
// call, without headers, every number before a line feed as N.
struct QuietLog : LogFile {
    size_t seen = 0;
    QuietLog();
    std::string reports();
};

} // namespace tul_test
