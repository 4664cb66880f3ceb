// An external allocator table that counts live blocks and fails on request, and
// a recorder of internal-failure reports, for the tests of modules that allocate
// through the tracked allocator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tul_test {

// Blocks handed out by the table and not yet freed.
extern long live_blocks;
// Allocations left before the next one fails; -1: never.
extern long fail_after;
// Sizes asked for by the resizes of the watched source file (see use_counting_alloc).
extern std::vector<int64_t> resizes;

// Installs the table as the external allocator. A non-null source is the file
// whose resizes are recorded in `resizes`.
void use_counting_alloc(const char *source = nullptr);

// The catalogue shows the default texts of message keys through rotating buffers that
// it makes on first use and keeps for the process; a test that counts blocks makes them
// first (long enough for any report), so that a report is not counted as a leak.
void make_catalogue_buffers();

// Installs a log callback that keeps the condition texts of internal-failure
// reports in the order written. A non-null source is the file every report
// must name.
void record_reports(const char *source = nullptr);
// The reports since the last call, then forgets them.
std::vector<std::string> take_reports();

// A fixture with the table and the report recorder installed.
class CountedAlloc : public ::testing::Test {
protected:
    explicit CountedAlloc(const char *source = nullptr) : source_(source) {}
    void SetUp() override
    {
        use_counting_alloc(source_);
        record_reports(source_);
    }
    std::vector<std::string> take() { return take_reports(); }

private:
    const char *source_;
};

} // namespace tul_test
