// An external allocator table that counts live blocks and fails on request, for
// the tests of modules that allocate through the tracked allocator.
#pragma once

#include "tul_test_report.h"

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

// A fixture with the table installed and the log recorded. A non-null source
// is the file whose resizes are recorded and that every report must name.
class CountedAlloc : public ::testing::Test {
protected:
    explicit CountedAlloc(const char *source = nullptr) : source_(source) {}
    void SetUp() override { use_counting_alloc(source_); }
    // The condition texts of the reports since the last call.
    std::vector<std::string> take()
    {
        std::vector<std::string> r = log_.conditions(source_);
        log_.clear();
        return r;
    }

    LogRecord log_;

private:
    const char *source_;
};

} // namespace tul_test
