/*
 * Turns what the library logs into strings that a test can compare whole, with the changing line
 * numbers replaced by N. LogRecord registers record_cb, which passes each entry to the object that
 * active points to; add() formats and stores it. Text from a log file takes the other path,
 * through reports(), and QuietLog adds a mark for what was already returned.
 */
#include "tul_test_report.h"

#include "tul_log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <regex>

namespace tul_test {

namespace {

LogRecord *active = nullptr;

void record_cb(int level, const char *context, const char *format, va_list args)
{
    if (active != nullptr)
        active->add(level, context, format, args);
}

} // namespace

std::string mask_lines(const std::string &text)
{
    static const std::regex pos("( at code/[A-Za-z0-9_/]+) [0-9]+");
    return std::regex_replace(text, pos, "$1 N");
}

std::string internal_text(const std::string &cond, const std::string &src)
{
    return "(" + cond + ") at " + src + " N\n";
}

std::string internal_entry(const std::string &cond, const std::string &src)
{
    return "5|INTERNAL|" + internal_text(cond, src);
}

std::string reports(const LogFile &log)
{
    static const std::regex at_end(" [0-9]+\n");
    return std::regex_replace(strip_headers(log.text()), at_end, " N\n");
}

LogRecord::LogRecord()
{
    active = this;
    tul__log_set_log_cb(record_cb);
}

LogRecord::~LogRecord()
{
    tul__log_set_log_cb(nullptr);
    active = nullptr;
}

void LogRecord::add(int level, const char *context, const char *format, va_list args)
{
    // The arguments may be read as two strings only when the format is exactly this one, so the
    // comparison comes before any va_arg.
    if (context != nullptr && strcmp(context, "INTERNAL") == 0 && strcmp(format, "(%s) at %s %d\n") == 0) {
        va_list copy;
        va_copy(copy, args);
        const char *cond = va_arg(copy, const char *);
        const char *file = va_arg(copy, const char *);
        reports_.push_back({cond, file});
        va_end(copy);
    }
    // Text beyond 8191 characters is cut off.
    char buf[8192];
    // vsnprintf consumes the list it is given, so it gets a copy and the caller's args stays
    // unread.
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    entries_.push_back(std::to_string(level) + "|" + (context ? context : "") + "|" + mask_lines(buf));
}

std::vector<std::string> LogRecord::entries_from(int min_level) const
{
    std::vector<std::string> out;
    // stoi stops at the first '|', so "5|INTERNAL|..." gives 5.
    for (const auto &e : entries_)
        if (std::stoi(e) >= min_level)
            out.push_back(e);
    return out;
}

bool LogRecord::has(const std::string &entry) const
{
    for (const auto &e : entries_)
        if (e == entry)
            return true;
    return false;
}

std::vector<std::string> LogRecord::conditions(const char *src) const
{
    std::vector<std::string> out;
    for (const auto &r : reports_) {
        if (src != nullptr)
            EXPECT_EQ(r.file, src) << r.cond;
        out.push_back(r.cond);
    }
    return out;
}

void LogRecord::clear()
{
    entries_.clear();
    reports_.clear();
}

QuietLog::QuietLog() { tul__log_disable_stdout(); }

std::string QuietLog::reports()
{
    std::string all = tul_test::reports(*this);
    // seen is a length in the masked text; the clamp keeps substr from throwing when the text has
    // become shorter.
    std::string out = all.substr(std::min(seen, all.size()));
    seen = all.size();
    return out;
}

} // namespace tul_test
