// Tracked allocator: block layout, table, reports, sharing, memory files, validation.
#include "tul_err_int.h"
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_mem_int.h"
#include "tul_test_report.h"
#include "tul_test_util.h"
#include "plat_heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Both guards of a block hold this value: one in its first 4 bytes, one in its last 4. The tests
// spoil a single byte of either and expect the damage to be reported.
constexpr uint32_t kSentinel = 0x23242526;
// Largest request size the allocator accepts, in user bytes and before its own 24 bytes are added.
// RefusedSizes asks for kLimit + 1 and expects this number inside the message text, so a change of
// the limit has to be made here too.
constexpr long long kLimit = 17179869176LL;

// Source name that the internal reports carry. It is compared as part of whole log entries, so it
// must match what the allocator's checks write.
constexpr const char *kSrc = "code/tul/tul_mem";

using tul_test::internal_entry;

// Copies the bytes out instead of casting the pointer, because a block's numbers need not lie on
// an 8-byte boundary. With 10 bytes of user data, rounded up to 12, the slot number starts at user
// + 12 while user itself is a multiple of 16.
int64_t rd64(const unsigned char *p)
{
    int64_t v;
    memcpy(&v, p, 8);
    return v;
}

uint32_t rd32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Steps back from user data to the start of the block. The layout is: 4 bytes start sentinel, 8
// bytes total size, the user data rounded up to a multiple of 4, 8 bytes slot number, 4 bytes end
// sentinel. The total is therefore the rounded size plus 24: 10 bytes give 36, 100 give 124, 0
// give 24. The slot number sits at size - 12 from the block start.
unsigned char *block(void *user) { return static_cast<unsigned char *>(user) - 12; }

// Snapshot of the allocator's counters. The tests compare two snapshots rather than fixed totals,
// so blocks that were live before the case do not disturb them. The check is EXPECT because a
// googletest ASSERT can't be used in a function that returns a value.
tul_mem_info info()
{
    tul_mem_info m{};
    EXPECT_EQ(tul__mem_get_info(&m), 0);
    return m;
}

int failure_code()
{
    // Starts at -1, a value the tests never expect, so a call that returned 0 without storing a
    // code would show up in the caller's comparison.
    int code = -1;
    EXPECT_EQ(tul__mem_get_failure_code(&code), 0);
    return code;
}

// Number of owners of the block: 1 after allocation, one more for each link add, one less for each
// free while others still hold it.
int links(void *p)
{
    int n = -1;
    EXPECT_EQ(tul__mem_link_get(p, &n), 0);
    return n;
}

// Lines of a memory file that name the given source position.
std::vector<std::string> lines_of(const std::string &text, const std::string &file)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        // If the text does not end in a newline, find gives npos; substr then takes the rest, and
        // the step below sets pos to the text's size, which ends the loop.
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        // The blank before the name and the " - " after it keep a name from matching as the tail
        // or the start of a longer one: "a.c" does not pick up lines of "aa.c".
        if (line.find(" " + file + " - ") != std::string::npos)
            out.push_back(line);
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

// Each case records the log entries written while it runs and compares them whole. An entry begins
// with its level, so entries_from(3) leaves out the "0|" lines of validation and debugging.
// Several cases rely on state that lasts as long as the process, such as the table, the serial
// counter, settings read once and the failure code mode. Those need a process of their own, and
// some assert that no allocation has happened yet.
class Mem : public ::testing::Test {
protected:
    void SetUp() override { setenv("LOG_SEVERITY", "DEBUG", 1); }
    // Clears a heap failure that a case armed but did not use up; otherwise an unrelated request
    // in a later case could fail.
    void TearDown() override { plat_heap_fail_nth(0); }
    tul_test::LogRecord rec; // every log entry of the case
};

TEST_F(Mem, BlockLayoutAndCounters)
{
    tul_mem_info before = info();
    void *u = tul__mem_malloc(10, 1, "t.c", 7);
    ASSERT_NE(u, nullptr);
    const unsigned char *b = block(u);
    // The sentinel 0x23242526 as it lies in memory on a little-endian machine, lowest byte first.
    const unsigned char head[4] = {0x26, 0x25, 0x24, 0x23};
    EXPECT_EQ(memcmp(b, head, 4), 0);
    // 10 bytes round up to 12, and 12 + 24 = 36. The slot number is then at 36 - 12 = 24 and the
    // end sentinel at 36 - 4 = 32, the offsets read below.
    EXPECT_EQ(rd64(b + 4), 36);
    int64_t slot = rd64(b + 24);
    EXPECT_GE(slot, 0);
    EXPECT_LT(slot, info().slot_num);
    EXPECT_EQ(memcmp(b + 32, head, 4), 0);
    EXPECT_EQ(links(u), 1);
    EXPECT_EQ(tul__mem_pointer_ok(u), 0);

    tul_mem_info during = info();
    EXPECT_EQ(during.alloc_num, before.alloc_num + 1);
    EXPECT_EQ(during.alloc_size, before.alloc_size + 36);
    // The highest mark is an address, one that reaches at least the end of this block. It is a
    // maximum over the past, so a block that lies lower in the heap would not move it; hence the
    // comparison is not for equality.
    EXPECT_GE(during.highest, (int64_t)(uintptr_t)(b + 36));
    EXPECT_EQ(during.slot_num, 100000);
    // The serial counts allocations and does not go back on free, unlike the number and size of
    // live blocks checked after the release.
    EXPECT_EQ(during.serial, before.serial + 1);

    tul__mem_free(u, 1, "t.c", 8);
    tul_mem_info after = info();
    EXPECT_EQ(after.alloc_num, before.alloc_num);
    EXPECT_EQ(after.alloc_size, before.alloc_size);

    // The freed slot heads the free list: the next block takes it again.
    void *v = tul__mem_malloc(100, 1, "t.c", 9);
    // Reads the slot number through the block's own size field: 124 - 12 = 112, just after the 12
    // bytes of header and the 100 of user data. It must equal the slot of the block freed above.
    EXPECT_EQ(rd64(block(v) + rd64(block(v) + 4) - 12), slot);
    EXPECT_EQ(rd64(block(v) + 4), 124);
    EXPECT_TRUE(rec.entries_from(3).empty());
}

// Callers keep pointers and doubles in their blocks: user data is 16-byte aligned.
TEST_F(Mem, UserDataIsAligned)
{
    for (int64_t n : {1, 10, 24, 100, 4096}) {
        void *v = tul__mem_malloc(n, 1, "t.c", 9);
        EXPECT_EQ((uintptr_t)v % 16, 0u) << n;
        v = tul__mem_realloc(v, n * 3, 1, "t.c", 10);
        EXPECT_EQ((uintptr_t)v % 16, 0u) << n;
        tul__mem_free(v, 1, "t.c", 11);
    }
}

TEST_F(Mem, CallocZeroFillsAndZeroSizes)
{
    // Dirty the heap so a zero fill is not an accident of fresh pages.
    void *dirt = tul__mem_malloc(64, 1, "t.c", 1);
    memset(dirt, 0xAB, 64);
    tul__mem_free(dirt, 1, "t.c", 2);
    auto *z = static_cast<unsigned char *>(tul__mem_calloc(8, 8, 1, "t.c", 3));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(z[i], 0) << i;
    // 8 * 8 = 64 user bytes plus 24 of bookkeeping.
    EXPECT_EQ(rd64(block(z) + 4), 88);
    tul__mem_free(z, 1, "t.c", 4);

    // Zero bytes: calloc says nothing, malloc and realloc report quietly and go on.
    int sounds = tul_err_sound_requests();
    void *c0 = tul__mem_calloc(0, 8, 1, "t.c", 5);
    ASSERT_NE(c0, nullptr);
    EXPECT_TRUE(rec.entries_from(3).empty());
    void *m0 = tul__mem_malloc(0, 1, "t.c", 6);
    void *r0 = tul__mem_realloc(nullptr, 0, 1, "t.c", 7);
    ASSERT_NE(m0, nullptr);
    ASSERT_NE(r0, nullptr);
    // A block without user data is still a full block: header, slot number and end sentinel make
    // 24 bytes. It is entered in the table and has to be freed like the others.
    EXPECT_EQ(rd64(block(m0) + 4), 24);
    // Malloc and realloc write two entries each, first the condition that did not hold and then
    // the caller's file and line. Calloc's zero size adds nothing to this list.
    EXPECT_EQ(rec.entries_from(3), (std::vector<std::string>{internal_entry("size > 0", kSrc), "5|INTERNAL|malloc(0) at t.c 6\n",
                                                   internal_entry("size > 0", kSrc), "5|INTERNAL|realloc(0) at t.c 7\n"}));
    EXPECT_EQ(tul_err_sound_requests(), sounds);
    tul__mem_free(c0, 1, "t.c", 8);
    tul__mem_free(m0, 1, "t.c", 8);
    tul__mem_free(r0, 1, "t.c", 8);
}

// Requests that are refused before the heap is asked.
TEST_F(Mem, RefusedSizes)
{
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas below cannot capture. They use constants only.
        void *(*call)();
        std::vector<std::string> expect;
        int code;
    };
    const std::string lim = std::to_string(kLimit);
    // The wording differs from call to call and is compared character for character. For calloc
    // the product is checked, not the factors: 3 * (kLimit / 2) is above the limit although
    // neither factor is. When the product does not fit 64 bits, as with (INT64_MAX / 2) * 4, it is
    // reported as INT64_MAX instead of a wrapped number that might look small enough.
    const std::vector<Case> cases = {
        {"malloc above limit", [] { return tul__mem_malloc(kLimit + 1, 1, "t.c", 11); },
         {"5||Allocation of more than " + lim + " bytes of memory is not supported.\nTry to allocate " +
          std::to_string(kLimit + 1) + " bytes at t.c 11"},
         1},
        {"calloc above limit", [] { return tul__mem_calloc(3, kLimit / 2, 1, "t.c", 12); },
         {"5||Allocation of more than " + lim + " bytes of memory is not supported.\nTried to allocate " +
          std::to_string(3 * (kLimit / 2)) + " bytes (3 * " + std::to_string(kLimit / 2) + ") at t.c 12"},
         1},
        {"calloc product overflows",
         [] { return tul__mem_calloc(INT64_MAX / 2, 4, 1, "t.c", 13); },
         {"5||Allocation of more than " + lim + " bytes of memory is not supported.\nTried to allocate " +
          std::to_string(INT64_MAX) + " bytes (" + std::to_string(INT64_MAX / 2) + " * 4) at t.c 13"},
         1},
        {"realloc above limit", [] { return tul__mem_realloc(nullptr, kLimit + 4, 1, "t.c", 14); },
         {"5||Allocation of more that " + lim + " bytes of memory is not supported.\nTried to allocate " +
          std::to_string(kLimit + 4) + " bytes at t.c 14"},
         1},
        {"malloc negative", [] { return tul__mem_malloc(-1, 1, "t.c", 15); }, {internal_entry("size >= 0", kSrc)}, 0},
        {"calloc negative", [] { return tul__mem_calloc(-2, 3, 1, "t.c", 16); }, {internal_entry("csize >= 0", kSrc)}, 0},
        {"realloc negative", [] { return tul__mem_realloc(nullptr, -5, 1, "t.c", 17); },
         {internal_entry("size >= 0", kSrc)}, 0},
    };
    tul_mem_info before = info();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        // Switching the mode on also sets the code back to 0, so the code read after the call
        // belongs to this case and not to the one before.
        tul__mem_set_failure_code(1);
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_EQ(rec.entries_from(3), c.expect);
        EXPECT_EQ(failure_code(), c.code);
    }
    // No refused request may have been entered in the table. One check after the loop is enough,
    // since a block entered by mistake would stay counted.
    EXPECT_EQ(info().alloc_num, before.alloc_num);
}

// A heap that says no: the whole chain of reports, and nothing entered.
TEST_F(Mem, HeapFailureReports)
{
    void *shared = tul__mem_malloc(10, 1, "t.c", 20);
    // With two owners, a resize has to make a new block for the caller. That is why the last case
    // below expects the system call malloc and not realloc. The allocation above also creates the
    // table, so in each case the first heap request is the one for the block.
    ASSERT_EQ(tul__mem_link_add(shared), 0);
    struct Case {
        const char *name;
        void *(*call)(void *);
        const char *cond, *syscall, *final;
    };
    const Case cases[] = {
        {"malloc", [](void *) { return tul__mem_malloc(10, 1, "t.c", 21); }, "p != ((void *)0)", "malloc",
         "5||Failed to allocate 10 bytes of memory \nat t.c:21"},
        {"calloc", [](void *) { return tul__mem_calloc(5, 2, 1, "t.c", 22); }, "p != ((void *)0)", "calloc",
         "5||Failed to allocate 10 bytes of memory\nat t.c:22"},
        {"realloc of null", [](void *) { return tul__mem_realloc(nullptr, 10, 1, "t.c", 23); },
         "np != ((void *)0)", "realloc", "5||Failed to allocate 10 bytes of memory\nat t.c:23"},
        {"realloc of a shared block", [](void *p) { return tul__mem_realloc(p, 10, 1, "t.c", 24); },
         "np != ((void *)0)", "malloc", "5||Failed to allocate 10 bytes of memory\nat t.c:24"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tul_mem_info before = info();
        rec.clear();
        tul__mem_set_failure_code(1);
        // Armed last, straight before the call, so that the next heap request is the one under
        // test.
        plat_heap_fail_nth(1);
        EXPECT_EQ(c.call(shared), nullptr);
        EXPECT_EQ(rec.entries_from(3), (std::vector<std::string>{
                                 internal_entry(c.cond, kSrc), "5|INTERNAL|Allocation of size 36 failed\n",
                                 std::string("5|INTERNAL|System ") + c.syscall +
                                     " call error : Cannot allocate memory at code/tul/tul_mem N",
                                 c.final}));
        EXPECT_EQ(failure_code(), 1);
        EXPECT_EQ(info().alloc_num, before.alloc_num);
    }
    // The refused resize of the shared block must leave both owners in place; giving up the
    // caller's share before the copy exists would show here as 1.
    EXPECT_EQ(links(shared), 2);
}

// The table cannot grow: the block is not entered, and the next call tries again.
TEST_F(Mem, TableGrowthFailure)
{
    // The table is created by the first block entered. Once it exists, an allocation makes a
    // single heap request, and the second one, which is to fail here, would not come.
    ASSERT_EQ(info().slot_num, 0) << "needs the first allocation of the process";
    tul__mem_set_failure_code(1);
    plat_heap_fail_nth(2); // the block itself is the first request, the table the second
    EXPECT_EQ(tul__mem_malloc(10, 1, "t.c", 30), nullptr);
    // The table failure is reported first, for 100000 slots of 32 bytes, or 3200000 bytes. The
    // allocation then fails in turn, and its message gives the full size 36 with the requested 10
    // in brackets.
    EXPECT_EQ(rec.entries_from(3), (std::vector<std::string>{
                             internal_entry("tmb != ((void *)0)", kSrc),
                             "5|INTERNAL|Allocation of size " + std::to_string(100000 * 32) + " failed\n",
                             internal_entry("((ullong)(tmb) > 1000)", kSrc),
                             "5||Failed to allocate 36 (10) bytes of memory \nat t.c:30"}));
    EXPECT_EQ(failure_code(), 1);

    // The failed growth must leave no half-made table behind: the next call asks for it again and
    // gets all 100000 slots.
    void *p = tul__mem_malloc(10, 1, "t.c", 31);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(info().slot_num, 100000);
    tul__mem_free(p, 1, "t.c", 32);
}

// Damage found by the link operations, the pointer test, free and validation.
TEST_F(Mem, DamagedBlocks)
{
    struct Case {
        const char *name;
        void (*spoil)(unsigned char *user); // block size is 36: user data 12 bytes
        // What link add must answer. A broken sentinel means the block is damaged. With both
        // sentinels whole but a slot number that does not lead back to the block, the answer is
        // that it was not found.
        int link_status;
        const char *link_cond;              // report of link add
        const char *free_cond;              // report of the release
        int link_code;                      // failure code after the link operation
        // 1 where the pointer test sees damage, 0 where it finds nothing to object to.
        tul_byte pointer_ok;
        const char *validate_err;
    };
    // Offsets are from the user pointer: the start sentinel at -12, the size at -8, the slot
    // number at 12 and the end sentinel at 20. Four letters 'A' over the slot number make its low
    // half 0x41414141, far outside a table of 100000. Slot 99999 is inside the table but belongs
    // to no block, so only a comparison with the slot's own pointer finds it; the pointer test
    // does not make that comparison and gives 0.
    const Case cases[] = {
        {"start sentinel", [](unsigned char *u) { u[-12] = 0; }, TUL_MEM_DAMAGED, "(*ssentinel_p) == 0x23242526",
         "(*ssentinel_p) == 0x23242526", 2, 1, "*VALIDATE-ERR* Start sentinel corrupted\n"},
        {"end sentinel", [](unsigned char *u) { u[12 + 8 + 3] = 0; }, TUL_MEM_DAMAGED, "(*esentinel_p) == 0x23242526",
         "(*esentinel_p) == 0x23242526", 2, 1, "*VALIDATE-ERR* End sentinel corrupted\n"},
        {"overrun into the slot number", [](unsigned char *u) { memset(u + 12, 'A', 4); }, TUL_MEM_NOT_FOUND,
         "((mtable_n) >= 0 && (mtable_n) < (malloc_buf_num))",
         "((mtable_n) >= 0 && (mtable_n) < (malloc_buf_num))", 0, 1,
         "*VALIDATE-ERR* Index of table in buffer corrupted\n"},
        {"slot number of a free slot",
         [](unsigned char *u) {
             int64_t n = 99999;
             memcpy(u + 12, &n, 8);
         },
         TUL_MEM_NOT_FOUND, "malloc_buf[mtable_n].p == p", "cur_malloc_buf->p == p", 0, 0,
         "*VALIDATE-ERR* Index of table in buffer corrupted\n"},
        // One byte before the user data is the size's top byte: the size now
        // points far past the heap, and nothing may read there.
        {"underrun into the block size", [](unsigned char *u) { u[-1] = 0x41; }, TUL_MEM_DAMAGED,
         "(*esentinel_p) == 0x23242526", "(*esentinel_p) == 0x23242526", 2, 1,
         "*VALIDATE-ERR* Ridiculously large buffer size\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *u = static_cast<unsigned char *>(tul__mem_malloc(10, 1, "dmg.c", 40));
        ASSERT_NE(u, nullptr);
        unsigned char saved[36];
        memcpy(saved, u - 12, 36);
        c.spoil(u);
        // Taken with the damaged block still counted. The free that is refused below must leave
        // this number as it is.
        tul_mem_info before = info();
        tul__mem_set_failure_code(1);
        rec.clear();
        int sounds = tul_err_sound_requests();

        EXPECT_EQ(tul__mem_link_add(u), c.link_status);
        EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{internal_entry(c.link_cond, kSrc)});
        // Link add asks for a sound with its report, unlike link get, whose slot reports are
        // silent (see LinkArgumentGuards).
        EXPECT_EQ(tul_err_sound_requests(), sounds + 1);
        EXPECT_EQ(failure_code(), c.link_code);
        EXPECT_EQ(tul__mem_pointer_ok(u), c.pointer_ok);

        rec.clear();
        tul__mem_free(u, 1, "t.c", 41);
        EXPECT_EQ(rec.entries_from(3),
                  (std::vector<std::string>{internal_entry(c.free_cond, kSrc),
                                            "3|MEMORY|@$@#tul_mem@$@#GENERAL@$@#460@$@#tul__mem_free/ error "
                                            "at file t.c - line 41\n"}));
        // A refused free sets failure code 1, whatever link add had left in it.
        EXPECT_EQ(failure_code(), 1);
        EXPECT_EQ(info().alloc_num, before.alloc_num) << "a damaged block is never released";

        rec.clear();
        // A resize of a damaged block gives null and reports its own position in addition to the
        // condition; the block is neither moved nor released.
        EXPECT_EQ(tul__mem_realloc(u, 20, 1, "t.c", 42), nullptr);
        EXPECT_TRUE(rec.has("3|MEMORY|@$@#tul_mem@$@#GENERAL@$@#570@$@#tul__mem_realloc/ error at file t.c - "
                           "line 42\n"));

        rec.clear();
        // The result is the number of damaged blocks. It being 1 also shows that the earlier cases
        // were restored properly.
        EXPECT_EQ(tul__mem_validate(), 1);
        EXPECT_TRUE(rec.has(std::string("0||") + c.validate_err));
        EXPECT_TRUE(rec.has("0||*VALIDATE* 1 errors found\n"));

        // Mend it so the next case sees one damaged block only.
        memcpy(u - 12, saved, 36);
        rec.clear();
        tul__mem_free(u, 1, "t.c", 43);
        EXPECT_TRUE(rec.entries_from(3).empty());
    }
}

TEST_F(Mem, ValidateWritesWhatItFinds)
{
    EXPECT_EQ(tul__mem_validate(), 0);
    EXPECT_TRUE(rec.has("0||\n-------------------------------------\n"));
    EXPECT_TRUE(rec.has("0||*VALIDATE* No errors found\n"));

    auto *u = static_cast<unsigned char *>(tul__mem_malloc(10, 1, "val.c", 50));
    int64_t slot = rd64(u + 12);
    tul_mem_info m = info();
    // Index 23 is 12 bytes of data + 8 of slot number + 3. The byte is the sentinel's highest, so
    // the value turns from 0x23242526 into 0x99242526, which validation prints as a negative int.
    u[23] = 0x99; // the end sentinel's last byte
    rec.clear();
    EXPECT_EQ(tul__mem_validate(), 1);
    const std::string s = std::to_string(slot);
    // The entire output in order, compared through entries() because these lines have level 0. The
    // table index appears twice: once as the slot that was being scanned and once as the number
    // stored in the block. Here they agree, since only the sentinel was touched. The free count is
    // the slots minus the live blocks.
    std::vector<std::string> want = {
        "0||\n-------------------------------------\n",
        "0||*VALIDATE-ERR* End sentinel corrupted\n",
        "0||\n",
        "0||*VALIDATE* val.c - 50\n",
        "0||*VALIDATE* Start sentinel = " + std::to_string(kSentinel) + "\n",
        "0||*VALIDATE* End sentinel   = " + std::to_string((int)0x99242526) + "\n",
        "0||*VALIDATE* Table index    = " + s + ", (" + s + " in buffer)\n",
        "0||*VALIDATE* Buffer size    = 36\n",
        "0||-------------------------------------\n",
        "0||*VALIDATE* 1 errors found\n",
        "0||*VALIDATE*              free_num   = " + std::to_string(m.slot_num - m.alloc_num) + "\n",
        "0||*VALIDATE*              alloc_num  = " + std::to_string(m.alloc_num) + "\n",
        "0||*VALIDATE*              alloc_size = " + std::to_string(m.alloc_size) + "\n",
        "0||-------------------------------------\n",
    };
    EXPECT_EQ(rec.entries(), want);
}

TEST_F(Mem, SharedBlocks)
{
    auto *p = static_cast<char *>(tul__mem_malloc(16, 1, "t.c", 60));
    // 15 characters and the terminator fill the 16 bytes exactly, so the copy made by the resize
    // must carry over the last byte as well.
    strcpy(p, "shared contents");
    ASSERT_EQ(tul__mem_link_add(p), 0);
    EXPECT_EQ(links(p), 2);

    // A resize by one owner gives that owner a copy; the others keep the block.
    auto *q = static_cast<char *>(tul__mem_realloc(p, 64, 1, "t.c", 61));
    ASSERT_NE(q, nullptr);
    // The address must differ even if the heap could have grown the block in place: the other
    // owner still uses the old one. The caller's share moves to the copy, which leaves one owner
    // on each block.
    EXPECT_NE(q, p);
    EXPECT_STREQ(q, "shared contents");
    EXPECT_EQ(links(p), 1);
    EXPECT_EQ(links(q), 1);
    EXPECT_EQ(rd64(block(q) + 4), 88);

    ASSERT_EQ(tul__mem_link_add(q), 0);
    tul_mem_info before = info();
    // A free with several owners drops one share and touches nothing else, so the counters stay.
    // The block goes back to the heap when its last owner frees it.
    tul__mem_free(q, 1, "t.c", 62);
    EXPECT_EQ(links(q), 1) << "first free leaves the block to its other owner";
    EXPECT_EQ(info().alloc_num, before.alloc_num);
    tul__mem_free(q, 1, "t.c", 63);
    EXPECT_EQ(info().alloc_num, before.alloc_num - 1);
    tul__mem_free(p, 1, "t.c", 64);
    EXPECT_EQ(info().alloc_num, before.alloc_num - 2);
    EXPECT_TRUE(rec.entries_from(3).empty());
}

TEST_F(Mem, LinkArgumentGuards)
{
    int n = 7;
    // Null is a valid question here with the answer 0 owners, stored over the 7 and without any
    // report. Link add, in contrast, refuses null.
    EXPECT_EQ(tul__mem_link_get(nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(rec.entries().empty());

    void *p = tul__mem_malloc(4, 1, "t.c", 70);
    struct Case {
        const char *name;
        int (*call)(void *);
        int status;
        const char *cond;
    };
    // Addresses up to 1000 are refused before they are read. The check is made twice: on the user
    // pointer, which gives TUL_MEM_FAIL, and on the block address 12 bytes lower, which gives
    // TUL_MEM_DAMAGED. So 1012 passes the first test and fails the second, as 1012 - 12 = 1000.
    // Link add reports just the block address, for null too.
    const Case cases[] = {
        {"get with a small pointer", [](void *) { int k; return tul__mem_link_get((void *)1000, &k); }, TUL_MEM_FAIL,
         "((ullong)(user_p) > 1000)"},
        {"get with a bad count address", [](void *q) { return tul__mem_link_get(q, (int *)8); }, TUL_MEM_FAIL,
         "((ullong)(link_count_p) > 1000)"},
        {"get whose block address is small", [](void *) { int k; return tul__mem_link_get((void *)1012, &k); },
         TUL_MEM_DAMAGED, "((ullong)(p) > 1000)"},
        {"add of null", [](void *) { return tul__mem_link_add(nullptr); }, TUL_MEM_DAMAGED, "((ullong)(p) > 1000)"},
        {"add whose block address is small", [](void *) { return tul__mem_link_add((void *)1005); }, TUL_MEM_DAMAGED,
         "((ullong)(p) > 1000)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        EXPECT_EQ(c.call(p), c.status);
        EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{internal_entry(c.cond, kSrc)});
    }
    EXPECT_EQ(links(p), 1);

    // Link get's slot reports are quiet: no sound.  A 4-byte block keeps its
    // slot number right after the user data.
    auto *u = static_cast<unsigned char *>(p);
    int64_t idx = rd64(u + 4);
    // 1073741824, far beyond the table's slots. The sentinels stay whole, so the range check on
    // the slot number is the one that answers.
    int64_t out_of_table = 1 << 30;
    memcpy(u + 4, &out_of_table, 8);
    int sounds = tul_err_sound_requests();
    rec.clear();
    EXPECT_EQ(tul__mem_link_get(p, &n), TUL_MEM_NOT_FOUND);
    EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{internal_entry("((mtable_n) >= 0 && (mtable_n) < (malloc_buf_num))", kSrc)});
    EXPECT_EQ(tul_err_sound_requests(), sounds);
    // The true slot number has to be put back before the free, which would otherwise refuse the
    // block.
    memcpy(u + 4, &idx, 8);
    EXPECT_EQ(links(p), 1);
    tul__mem_free(p, 1, "t.c", 71);
}

// Free returns nothing, so the log is the sole evidence of a refusal. The number in the second
// entry tells which stage refused: 448 for the user pointer itself, 460 for the block behind it.
// 1012 gets past the first and fails at the second, where damaged blocks are reported as well.
TEST_F(Mem, FreeGuards)
{
    struct Case {
        const char *name;
        void *p;
        const char *cond;
        int line;
    };
    const Case cases[] = {
        {"null", nullptr, "((ullong)(p) > 1000)", 448},
        {"1000", (void *)1000, "((ullong)(p) > 1000)", 448},
        {"block address below 1001", (void *)1012, "((ullong)(p) > 1000)", 460},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        tul__mem_free(c.p, 1, "t.c", 80);
        EXPECT_EQ(rec.entries_from(3), (std::vector<std::string>{
                                 internal_entry(c.cond, kSrc), "3|MEMORY|@$@#tul_mem@$@#GENERAL@$@#" + std::to_string(c.line) +
                                                       "@$@#tul__mem_free/ error at file t.c - line 80\n"}));
    }
}

// The old block survives a resize that the heap refuses.
TEST_F(Mem, FailedResizeKeepsTheBlock)
{
    auto *p = static_cast<char *>(tul__mem_malloc(32, 1, "keep.c", 90));
    strcpy(p, "still here");
    tul_mem_info before = info();
    // The next heap request, the one made by the resize, is refused. A failed realloc leaves the
    // old memory allocated, so the allocator must keep its entry, its size and its sentinels valid
    // too.
    plat_heap_fail_nth(1);
    EXPECT_EQ(tul__mem_realloc(p, 5000, 1, "t.c", 91), nullptr);
    EXPECT_TRUE(rec.has(internal_entry("np != ((void *)0)", kSrc)));
    EXPECT_EQ(info().alloc_num, before.alloc_num);
    EXPECT_EQ(info().alloc_size, before.alloc_size);
    EXPECT_EQ(links(p), 1);
    EXPECT_STREQ(p, "still here");
    EXPECT_EQ(tul__mem_pointer_ok(p), 0);

    rec.clear();
    // Scans the whole block after the failure. If the resize had already written the new size or
    // cleared a sentinel before asking the heap, it would be found here.
    EXPECT_EQ(tul__mem_validate(), 0);
    auto *q = static_cast<char *>(tul__mem_realloc(p, 5000, 1, "t.c", 92));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "still here");
    tul__mem_free(q, 1, "t.c", 93);
    // The successful resize kept the block count, and the free of its result took one away; p is
    // gone since the resize and must not be freed itself.
    EXPECT_EQ(info().alloc_num, before.alloc_num - 1);
    EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{});
}

TEST_F(Mem, MemoryFileMovesAndMarks)
{
    tul_test::TempDir dir;
    const std::string path = dir.file("mem.txt");

    ASSERT_EQ(info().serial, 0) << "needs the first allocation of the process";
    void *first = tul__mem_malloc(4, 1, "first.c", 1); // serial 0: cannot be hidden by a mark
    // A realloc of null acts as an allocation but counts as a move: the entry starts with r = 1,
    // while a block from malloc starts with 0. The next resize adds one only if the heap really
    // moved the block.
    void *a = tul__mem_realloc(nullptr, 8, 1, "a.c", 2);
    void *a2 = tul__mem_realloc(a, 4, 1, "a.c", 3);
    ASSERT_NE(a2, nullptr);
    void *b = tul__mem_malloc(1000, 1, "b.c", 70000); // only the low 16 bits of the line are kept

    ASSERT_EQ(tul__mem_report(path.c_str()), 0);
    EXPECT_TRUE(rec.has("3|MEMORY|@$@#tul_mem@$@#GENERAL@$@#753@$@#Memory file written to: " + path));
    std::string text = tul_test::read_file(path);
    std::vector<std::string> la = lines_of(text, "a.c");
    ASSERT_EQ(la.size(), 1u);
    // The line names the place of the last resize and its size, 4 + 24 = 28. Whether r is 1 or 2
    // depends on the heap, so the pattern admits both and the next check picks the right one by
    // comparing the addresses.
    EXPECT_TRUE(std::regex_match(la[0], std::regex(" *[0-9]+ Mem +[0-9]+: r=  [12] s=    28 a.c - 3")));
    EXPECT_EQ(la[0].find(a2 == a ? "r=  1" : "r=  2") != std::string::npos, true) << la[0];
    std::vector<std::string> lb = lines_of(text, "b.c");
    ASSERT_EQ(lb.size(), 1u);
    // 1000 + 24 = 1024 bytes, and 70000 & 0xFFFF = 4464 as the line.
    EXPECT_NE(lb[0].find(" s=  1024 b.c - " + std::to_string(70000 & 0xFFFF)), std::string::npos) << lb[0];
    std::vector<std::string> lf = lines_of(text, "first.c");
    ASSERT_EQ(lf.size(), 1u);
    EXPECT_TRUE(std::regex_match(lf[0], std::regex("      0 Mem       0: r=  0 s=    28 first.c - 1")))
        << lf[0];
    tul_mem_info m = info();
    char summary[96];
    mem_log_summary(summary);
    char want[96];
    snprintf(want, sizeof want, "%6lld Segs - %10lld bytes - %10lld highest\n", (long long)m.alloc_num,
             (long long)m.alloc_size, (long long)m.highest);
    EXPECT_STREQ(summary, want);
    EXPECT_NE(text.find("Number of slots in buffer : 100000\n" + std::string(summary)), std::string::npos);
    // The summary stands in the file twice, once after the slot count and once as the very last
    // line.
    EXPECT_EQ(text.substr(text.size() - strlen(summary)), summary);

    // A mark hides what exists now from the next file only.
    std::string out;
    {
        // The mark prints its counts to standard output: how many blocks there are for each number
        // of digits in the block size, then one closing line. The capture covers the mark alone,
        // so that nothing else gets into the text.
        tul_test::Capture cap;
        tul__mem_mark(1);
        out = cap.out();
    }
    m = info();
    long long counted = 0;
    std::map<int, long long> by_digits;
    std::regex digit_line("^ *([0-9]+) allocations of ([0-9]+) digits$");
    std::string last;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl - pos);
        std::smatch mt;
        if (std::regex_match(line, mt, digit_line)) {
            // Adding up the groups must give the number of live blocks, which shows that no block
            // was left out or counted twice. Lines that do not have this form end up in last.
            counted += std::stoll(mt[1]);
            by_digits[std::stoi(mt[2])] += std::stoll(mt[1]);
        }
        else
            last = line;
        pos = nl + 1;
    }
    EXPECT_EQ(counted, m.alloc_num);
    EXPECT_EQ(last, std::to_string(m.alloc_num) + " Segs (" + std::to_string(m.serial) +
                        " allocations) will not be listed in the next memory report");
    // The block sizes include the bookkeeping: 4 user bytes give 28, two digits, and 1000 give
    // 1024, four digits. The comparisons use at-least because other live blocks may add to a
    // group.
    EXPECT_GE(by_digits[2], 2) << out; // the 28-byte blocks
    EXPECT_GE(by_digits[4], 1) << out; // and the 1024-byte one

    void *c = tul__mem_malloc(4, 1, "c.c", 4);
    ASSERT_EQ(tul__mem_report(path.c_str()), 0);
    text = tul_test::read_file(path);
    EXPECT_EQ(lines_of(text, "a.c").size(), 0u);
    EXPECT_EQ(lines_of(text, "b.c").size(), 0u);
    EXPECT_EQ(lines_of(text, "c.c").size(), 1u);
    // The block with serial 0 is listed in spite of the mark, while a.c and b.c are hidden. The
    // second report below lists them again, because the first one used the mark up.
    EXPECT_EQ(lines_of(text, "first.c").size(), 1u);
    ASSERT_EQ(tul__mem_report(path.c_str()), 0);
    text = tul_test::read_file(path);
    EXPECT_EQ(lines_of(text, "a.c").size(), 1u);
    EXPECT_EQ(lines_of(text, "b.c").size(), 1u);

    // Growing far past the heap's small blocks moves it: one move more.
    void *a3 = tul__mem_realloc(a2, 1 << 20, 1, "a.c", 6);
    ASSERT_NE(a3, nullptr);
    ASSERT_EQ(tul__mem_report(path.c_str()), 0);
    la = lines_of(tul_test::read_file(path), "a.c");
    ASSERT_EQ(la.size(), 1u);
    // Checked only when the heap did move the block. 1 << 20 is 1048576, and 24 more make 1048600.
    // The expected r is one above the earlier value, 1 or 2.
    if (a3 != a2)
        EXPECT_NE(la[0].find(a2 == a ? "r=  2 s=1048600 a.c - 6" : "r=  3 s=1048600 a.c - 6"), std::string::npos)
            << la[0];

    for (void *p : {first, a3, b, c})
        tul__mem_free(p, 1, "t.c", 5);
}

TEST_F(Mem, MemoryFileUnderAGeneratedName)
{
    tul_test::TempDir dir;
    // Names are generated in this directory, so it must be set before the first report without a
    // path.
    setenv("CORVANE_TMP", dir.path().c_str(), 1);
    void *p = tul__mem_malloc(4, 1, "gen.c", 1);
    ASSERT_EQ(tul__mem_log(), 0);
    // An empty path asks for a generated name, just as tul__mem_log does. The paths are then taken
    // from the log entries, where the allocator announces each file it wrote.
    ASSERT_EQ(tul__mem_report(""), 0);
    std::vector<std::string> paths;
    const std::string key = "3|MEMORY|@$@#tul_mem@$@#GENERAL@$@#753@$@#Memory file written to: ";
    for (const auto &e : rec.entries())
        if (e.compare(0, key.size(), key) == 0)
            paths.push_back(e.substr(key.size()));
    ASSERT_EQ(paths.size(), 2u);
    // Two files written one right after the other must not share a name, or the second would
    // replace the first.
    EXPECT_NE(paths[0], paths[1]);
    for (const auto &path : paths) {
        SCOPED_TRACE(path);
        // The 5 is the length of "/mem-", which has to follow the directory.
        EXPECT_EQ(path.compare(0, dir.path().size() + 5, dir.path() + "/mem-"), 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The file may be read and written by its owner and by nobody else.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(lines_of(tul_test::read_file(path), "gen.c").size(), 1u);
    }
    tul__mem_free(p, 1, "t.c", 2);

    rec.clear();
    // A directory that does not exist makes the open fail: one report, TUL_MEM_FAIL, and no
    // announcement of a file.
    EXPECT_EQ(tul__mem_report((dir.path() + "/no/such/dir/m.txt").c_str()), TUL_MEM_FAIL);
    EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{internal_entry("fp != ((void *)0)", kSrc)});
}

TEST_F(Mem, SerialWrapsWithin31Bits)
{
    tul_test::TempDir dir;
    // The next block takes 2147483647, the largest 31-bit serial, and the counter goes on at 0
    // instead of becoming negative. The memory file then shows both ends of the range.
    tul_mem_set_serial(INT32_MAX);
    void *last = tul__mem_malloc(4, 1, "last.c", 1);
    EXPECT_EQ(info().serial, 0);
    void *wrapped = tul__mem_malloc(4, 1, "wrapped.c", 2);
    ASSERT_EQ(tul__mem_report(dir.file("m").c_str()), 0);
    std::string text = tul_test::read_file(dir.file("m"));
    ASSERT_EQ(lines_of(text, "last.c").size(), 1u);
    EXPECT_NE(lines_of(text, "last.c")[0].find(" Mem 2147483647: "), std::string::npos);
    ASSERT_EQ(lines_of(text, "wrapped.c").size(), 1u);
    EXPECT_NE(lines_of(text, "wrapped.c")[0].find(" Mem       0: "), std::string::npos);
    tul__mem_free(last, 1, "t.c", 3);
    tul__mem_free(wrapped, 1, "t.c", 3);
}

// The mode is off until it is switched on, and this case needs a process in which nobody has done
// so. Asking for the code then still returns 0 and stores 0, but writes a silent report.
TEST_F(Mem, FailureCodeMode)
{
    int code = -1;
    int sounds = tul_err_sound_requests();
    EXPECT_EQ(tul__mem_get_failure_code(&code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{internal_entry("set_gmf_code", kSrc)});
    EXPECT_EQ(tul_err_sound_requests(), sounds);

    // Off: failures leave the code alone.
    EXPECT_EQ(tul__mem_malloc(kLimit + 1, 1, "t.c", 1), nullptr);
    tul__mem_get_failure_code(&code);
    EXPECT_EQ(code, 0);
    tul__mem_set_failure_code(1);
    EXPECT_EQ(tul__mem_malloc(kLimit + 1, 1, "t.c", 1), nullptr);
    EXPECT_EQ(failure_code(), 1);
    tul__mem_set_failure_code(1); // switching on clears it
    EXPECT_EQ(failure_code(), 0);
}

TEST_F(Mem, CopiesAndGuards)
{
    char buf[16] = "abcdefghij";
    // Destination first, then source. The ranges overlap: "abcde" is copied to index 2, which
    // gives "ab" + "abcde" + "hij". A plain forward copy would read characters it had already
    // overwritten. The memmove below overlaps in the other direction and turns the front into
    // "babc".
    EXPECT_EQ(tul__mem_move(buf + 2, buf, 5), 0);
    EXPECT_STREQ(buf, "ababcdehij");
    EXPECT_EQ(tul__mem_memmove(buf, buf + 1, 4), buf);
    EXPECT_STREQ(buf, "babccdehij");
    char dst[4];
    EXPECT_EQ(tul__mem_memcpy(dst, "xyz", 4), dst);
    EXPECT_STREQ(dst, "xyz");

    // Size 0 is answered at once, without a report.
    EXPECT_EQ(tul__mem_move(nullptr, nullptr, 0), 0);
    EXPECT_EQ(tul__mem_memcpy(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(tul__mem_memmove(nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(rec.entries().empty());

    const std::string mv = "((ullong)(s1) > 1000) && ((ullong)(s2) > 1000) && n > 0";
    const std::string cp = "((ullong)(dest) > 1000) && ((ullong)(src) > 1000) && (size > 0)";
    // The move returns a status, while the two others return the destination or null. The refusals
    // cover a small source, a small destination and negative sizes; a negative size passed on
    // would become a huge unsigned count.
    EXPECT_EQ(tul__mem_move(buf, (void *)1000, 3), TUL_MEM_FAIL);
    EXPECT_EQ(tul__mem_move(buf, buf, -1), TUL_MEM_FAIL);
    EXPECT_EQ(tul__mem_memcpy((void *)1000, buf, 3), nullptr);
    EXPECT_EQ(tul__mem_memmove(buf, buf, -3), nullptr);
    EXPECT_EQ(rec.entries_from(3), (std::vector<std::string>{internal_entry(mv, kSrc), internal_entry(mv, kSrc), internal_entry(cp, kSrc), internal_entry(cp, kSrc)}));
    // Still the text from the copies above: a refused call must not have written a byte.
    EXPECT_STREQ(buf, "babccdehij");
}

// 0 means that nothing wrong was found, 1 that the pointer is bad. Addresses up to 1000, null
// among them, are not judged and give 0. From 1001 on the block behind the pointer is examined,
// and 1001 - 12 = 989 is already too low. The test writes no log entry in either case.
TEST_F(Mem, PointerTest)
{
    EXPECT_EQ(tul__mem_pointer_ok(nullptr), 0);
    EXPECT_EQ(tul__mem_pointer_ok((void *)1000), 0);
    EXPECT_EQ(tul__mem_pointer_ok((void *)1001), 1); // its block address is below 1001
    void *p = tul__mem_malloc(8, 1, "t.c", 1);
    EXPECT_EQ(tul__mem_pointer_ok(p), 0);
    tul__mem_free(p, 1, "t.c", 2);
    EXPECT_TRUE(rec.entries().empty());
}

TEST_F(Mem, SettingsAndRecords)
{
    struct {
        const char *text;
        // Megabytes taken from the text and held between 1 and 1000. Text without a number counts
        // as 0 and so becomes 1, and 5000 is cut to 1000.
        int mb;
    } sizes[] = {{"0", 1}, {"abc", 1}, {"-3", 1}, {"5000", 1000}, {"12", 12}, {"1000", 1000}};
    for (const auto &s : sizes)
        EXPECT_EQ(tul__mem_set_heap_size(s.text), s.mb) << s.text;

    tul__mem_set_lfh_flag(3);
    EXPECT_EQ(info().lfh_flag, 3);
    EXPECT_EQ(tul__mem_get_info(nullptr), TUL_MEM_FAIL);
    EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{internal_entry("((ullong)(mem_info_p) > 1000)", kSrc)});

    std::vector<tul_mem_pool_type *> pools;
    // The table of pool types takes 32 entries per process and nothing here gives them back, so
    // the loop needs a process that has added none. The marks set in n1 are read again after the
    // loop to show that the 32 records are distinct.
    for (int i = 0; i < 32; i++) {
        tul_mem_pool_type *t = nullptr;
        ASSERT_EQ(tul__mem_pool_add_type(&t), 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->p, nullptr);
        EXPECT_EQ(t->n1, 0);
        t->n1 = i + 1; // the caller owns the record
        pools.push_back(t);
    }
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(pools[i]->n1, i + 1);
    rec.clear();
    tul_mem_pool_type *extra = nullptr;
    EXPECT_EQ(tul__mem_pool_add_type(&extra), TUL_MEM_FAIL);
    // When the table is full the caller's pointer is left as it was, so a caller that starts with
    // null can tell from it.
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(rec.entries_from(3), std::vector<std::string>{internal_entry("pools_inited < 32", kSrc)});
    EXPECT_GE(tul__mem_heap_compact(), 0);
}

TEST_F(Mem, SummaryOutputs)
{
    tul_mem_info since = info();
    void *p = tul__mem_malloc(100, 1, "t.c", 1);
    char summary[96];
    mem_log_summary(summary);
    std::string out;
    {
        tul_test::Capture cap;
        tul__mem_print_info();
        tul__mem_print_info2(&since); // debug is off for tul_mem: nothing
        out = cap.out();
    }
    // Equality shows two things at once: print_info writes the summary and nothing more, and
    // print_info2 stays silent without debugging.
    EXPECT_EQ(out, summary);
    tul__mem_free(p, 1, "t.c", 2);
}

TEST_F(Mem, UsageSinceARecordWithDebug)
{
    // Has to come before the allocation below. The list is separated by commas, and tul_mem may
    // stand anywhere in it.
    setenv("KELTO_DEBUG", "tul_cfg,tul_mem", 1); // read once, at the first allocation
    tul_mem_info since = info();
    void *p = tul__mem_malloc(100, 1, "t.c", 1);
    tul_mem_info now = info();
    char summary[96];
    mem_log_summary(summary);
    std::string out;
    {
        tul_test::Capture cap;
        tul__mem_print_info2(&since);
        tul__mem_print_info2(nullptr);
        out = cap.out();
    }
    // Differences since the record come first, with the present totals in brackets: one block of
    // 100 + 24 = 124 bytes. With a null record print_info2 writes the plain summary instead, which
    // is the second part.
    EXPECT_EQ(out, "1 (" + std::to_string(now.alloc_num) + ") allocations of 124 (" +
                       std::to_string(now.alloc_size) + ") bytes\n" + summary);
    tul__mem_free(p, 1, "t.c", 2);
}

TEST_F(Mem, LowFragmentationReportWithDebug)
{
    // The notice is written once, when the allocator starts up with its first block. In a process
    // that had already allocated there would be nothing to find.
    ASSERT_EQ(info().slot_num, 0) << "needs the first allocation of the process";
    setenv("KELTO_DEBUG", "tul_mem", 1);
    void *p = tul__mem_malloc(4, 1, "t.c", 1);
    EXPECT_EQ(rec.entries(), std::vector<std::string>{"0||Low fragmentation heap is disabled: function HeapSetInformation "
                                              "is not found in kernel32.dll library"});
    tul__mem_free(p, 1, "t.c", 2);
}

TEST_F(Mem, LowFragmentationSkippedByEnvironment)
{
    setenv("KELTO_DEBUG", "tul_mem", 1);
    // With this variable set the attempt is skipped. The notice still appears but gives no cause,
    // which is how the two paths can be told apart. Both variables must be set before the first
    // allocation.
    setenv("KELTO_LFH", "1", 1);
    void *p = tul__mem_malloc(4, 1, "t.c", 1);
    EXPECT_EQ(rec.entries(), std::vector<std::string>{"0||Low fragmentation heap is disabled: reason unknown"});
    tul__mem_free(p, 1, "t.c", 2);
}

// An outside allocator takes every call; here it wraps ours and fails the third allocation.
std::atomic<int> g_calls{0};
tul_mem_manager g_own;

TEST_F(Mem, ExternalManagerTakesEveryCall)
{
    // Fetches the allocator's own functions first. The copy differs from them in malloc_fn alone,
    // so blocks made through it are ordinary blocks that the own manager can release.
    tul_mem_own_manager(&g_own);
    tul_mem_manager failing = g_own;
    failing.malloc_fn = [](int64_t n, int kind, const char *file, int line) -> void * {
        return ++g_calls == 3 ? nullptr : g_own.malloc_fn(n, kind, file, line);
    };
    EXPECT_EQ(tul__mem_set_external_manager(&failing), 0);
    void *a = tul__mem_malloc(8, 1, "t.c", 1);
    void *b = tul__mem_malloc(8, 1, "t.c", 2);
    void *c = tul__mem_malloc(8, 1, "t.c", 3);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(g_calls.load(), 3);
    // Puts the own functions back before the blocks are freed, so that the counting function is
    // out of use for the rest of the process.
    EXPECT_EQ(tul__mem_set_external_manager(&g_own), 0);
    tul__mem_free(a, 1, "t.c", 4);
    tul__mem_free(b, 1, "t.c", 4);
    EXPECT_EQ(g_calls.load(), 3);
    EXPECT_EQ(tul__mem_set_external_manager(nullptr), TUL_MEM_FAIL);
}

TEST_F(Mem, FreeingTheTableLeavesAnEmptyOne)
{
    void *old = tul__mem_malloc(4, 1, "t.c", 1);
    EXPECT_EQ(tul__mem_free_malloc_buf(), 0);
    // With no slots left, the range check refuses any slot number. The old block can therefore not
    // be released through the allocator, which reports it and leaves the memory to the caller.
    EXPECT_EQ(info().slot_num, 0);
    rec.clear();
    tul__mem_free(old, 1, "t.c", 2); // its slot is gone with the table
    EXPECT_EQ(rec.entries_from(3)[0], internal_entry("((mtable_n) >= 0 && (mtable_n) < (malloc_buf_num))", kSrc));
    free(block(old) - 4); // the heap request starts 4 bytes before the block: give the orphan back by hand
    void *p = tul__mem_malloc(4, 1, "t.c", 3);
    ASSERT_NE(p, nullptr);
    // The table is built anew by the next block, as at the start of the process.
    EXPECT_EQ(info().slot_num, 100000);
    EXPECT_EQ(links(p), 1);
    tul__mem_free(p, 1, "t.c", 4);
}

// Threads allocate, resize, share and free at once while the table grows.
TEST_F(Mem, ThreadsKeepTheTableWhole)
{
    tul_mem_info before = info();
    void *common = tul__mem_malloc(64, 1, "common.c", 1);
    // 8 * 15000 = 120000 blocks, more than the 100000 slots of the first table, which forces at
    // least one growth while the threads run.
    constexpr int kThreads = 8, kKeep = 15000;
    std::atomic<int> holding{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, common, &holding] {
            std::vector<void *> mine;
            // Together the threads hold more blocks than the first table has slots:
            // each waits until all hold theirs, however the threads are scheduled.
            for (int i = 0; i < kKeep; i++)
                mine.push_back(tul__mem_malloc(1 + i % 100, 1, "thr.c", t));
            // A simple barrier: the thread announces its blocks and yields until the other seven
            // have done the same. No block is freed before that point, so the table really has to
            // hold 120000 at once.
            holding.fetch_add(1);
            while (holding.load() < kThreads)
                std::this_thread::yield();
            // A small generator with its own seed per thread makes the choices repeatable; the
            // interleaving is still up to the scheduler. Of the eight values of op, four allocate,
            // two resize, one shares and one frees.
            unsigned r = 12345u + t;
            for (int i = 0; i < 40000; i++) {
                r = r * 1103515245u + 12345u;
                unsigned op = (r >> 16) % 8;
                if (op < 4 || mine.empty()) {
                    // Capped at kKeep, so the random phase cannot pile up blocks without end. At
                    // the cap the step is simply skipped.
                    if (mine.size() < kKeep)
                        mine.push_back(tul__mem_malloc(1 + (r >> 8) % 200, 1, "thr.c", t));
                } else if (op < 6) {
                    size_t k = (r >> 4) % mine.size();
                    void *q = tul__mem_realloc(mine[k], 1 + (r >> 9) % 500, 1, "thr.c", t);
                    // After a failed resize the old block still belongs to the thread, so its
                    // pointer has to stay in the list to be freed.
                    if (q)
                        mine[k] = q;
                } else if (op == 6) {
                    // The free gives back just the share that was added here. The main thread
                    // holds its own throughout, so the block cannot disappear under a worker, and
                    // the count must be 1 again after the join.
                    if (tul__mem_link_add(common) == 0)
                        tul__mem_free(common, 1, "thr.c", t);
                } else {
                    tul__mem_free(mine.back(), 1, "thr.c", t);
                    mine.pop_back();
                }
            }
            for (void *p : mine)
                tul__mem_free(p, 1, "thr.c", t);
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(links(common), 1);
    tul__mem_free(common, 1, "t.c", 2);
    tul_mem_info after = info();
    EXPECT_EQ(after.alloc_num, before.alloc_num);
    EXPECT_EQ(after.alloc_size, before.alloc_size);
    // Freed slots stay in the table; it does not shrink when the blocks go.
    EXPECT_GE(after.slot_num, 200000);
    rec.clear();
    EXPECT_EQ(tul__mem_validate(), 0);
    EXPECT_TRUE(rec.entries_from(3).empty());
}

// A process that runs one thread sees the slot numbers, serials and totals in
// the order they always came: free slots are reused last freed first, the table
// grows by 100,000 slots only when none is free, serials count every entered
// block.  The trace below was recorded from the allocator before it kept
// per-thread caches; the moves of a resize in place depend on the heap, so the
// memory-file lines leave them out.
TEST_F(Mem, OneThreadSequenceIsAsRecorded)
{
    tul_test::TempDir dir;
    const std::string path = dir.file("seq.mem");
    std::string trace;
    auto slot_of = [](void *u) {
        const unsigned char *b = block(u);
        return (long long)rd64(b + rd64(b + 4) - 12);
    };
    // Null stands for a step without a block of its own and is written as slot -1.
    auto note = [&](const std::string &what, void *u) {
        tul_mem_info m = info();
        trace += what + " slot " + std::to_string(u ? slot_of(u) : -1) + " | " + std::to_string(m.alloc_num) +
                 " " + std::to_string(m.alloc_size) + " " + std::to_string(m.slot_num) + " " +
                 std::to_string(m.serial) + "\n";
    };
    auto memory_file = [&] {
        ASSERT_EQ(tul__mem_report(path.c_str()), 0);
        static const std::regex moves(" r= *[0-9]+");
        for (const std::string &line : lines_of(tul_test::read_file(path), "seq.c"))
            trace += std::regex_replace(line, moves, "") + "\n";
    };
    auto m = [](int64_t n, int line) { return tul__mem_malloc(n, 1, "seq.c", line); };
    auto f = [](void *p) { tul__mem_free(p, 1, "seq.c", 99); };

    void *a = m(10, 1), *b = m(100, 2);
    void *c = tul__mem_calloc(3, 8, 1, "seq.c", 3);
    note("a", a), note("b", b), note("c", c);
    f(b);
    void *d = m(20, 4);
    note("d", d);
    // Slot 2 is freed after slot 0, so e gets 2 and g gets 0.
    f(a), f(c);
    void *e = m(1, 5), *g = m(2, 6);
    note("e", e), note("g", g);
    ASSERT_EQ(tul__mem_link_add(d), 0);
    void *d2 = tul__mem_realloc(d, 50, 1, "seq.c", 7); // shared: a copy in a new slot
    note("d2", d2), note("d", d);
    f(d);
    void *h = tul__mem_realloc(nullptr, 8, 1, "seq.c", 8);
    note("h", h);
    // A resize in place keeps slot 1 but takes a new serial: the counter goes from 8 to 9, and the
    // memory file shows 8 for this block. The total grows from 164 by 1024 - 32 to 1156.
    h = tul__mem_realloc(h, 1000, 1, "seq.c", 9); // the last owner keeps its slot
    note("h", h);
    memory_file();
    {
        tul_test::Capture quiet; // the mark's counts go to standard output
        tul__mem_mark(1);
    }
    // Allocated after the mark, so the first of the two files below lists this block alone. The
    // second lists all five, since the mark is used up.
    void *i = m(5, 10);
    note("i", i);
    memory_file();
    memory_file();

    // Past the first 100,000 slots; freed slots come back last freed first.
    std::vector<void *> many;
    // Five blocks are live already, so these take slots 5 to 100014, which needs a second table
    // section of 100000. The serial goes from 10 to 100020.
    for (int k = 0; k < 100010; k++)
        many.push_back(m(4 + k % 7, 11));
    note("many.back", many.back());
    // Frees the seven blocks at k = 99990, 99993 and so on up to 100008, that is slots 99995 to
    // 100013. Coming back last freed first, the five new blocks get 100013, 100010, 100007, 100004
    // and 100001. The entries are set to null so that the final loop does not free them a second
    // time.
    for (size_t k = 99990; k < many.size(); k += 3)
        f(many[k]), many[k] = nullptr;
    note("freed", nullptr);
    for (int k = 0; k < 5; k++) {
        void *q = m(16, 12);
        note("again", q);
        many.push_back(q);
    }
    for (void *q : many)
        if (q != nullptr)
            f(q);
    f(d2), f(e), f(g), f(h), f(i);
    note("end", nullptr);

    EXPECT_EQ(trace, "a slot 0 | 3 208 100000 3\n"
                     "b slot 1 | 3 208 100000 3\n"
                     "c slot 2 | 3 208 100000 3\n"
                     "d slot 1 | 3 128 100000 4\n"
                     "e slot 2 | 3 100 100000 6\n"
                     "g slot 0 | 3 100 100000 6\n"
                     "d2 slot 3 | 4 176 100000 7\n"
                     "d slot 1 | 4 176 100000 7\n"
                     "h slot 1 | 4 164 100000 8\n"
                     "h slot 1 | 4 1156 100000 9\n"
                     "      0 Mem       5: s=    28 seq.c - 6\n"
                     "      1 Mem       8: s=  1024 seq.c - 9\n"
                     "      2 Mem       4: s=    28 seq.c - 5\n"
                     "      3 Mem       6: s=    76 seq.c - 7\n"
                     "i slot 4 | 5 1188 100000 10\n"
                     "      4 Mem       9: s=    32 seq.c - 10\n"
                     "      0 Mem       5: s=    28 seq.c - 6\n"
                     "      1 Mem       8: s=  1024 seq.c - 9\n"
                     "      2 Mem       4: s=    28 seq.c - 5\n"
                     "      3 Mem       6: s=    76 seq.c - 7\n"
                     "      4 Mem       9: s=    32 seq.c - 10\n"
                     "many.back slot 100014 | 100015 3258652 200000 100020\n"
                     "freed slot -1 | 100008 3258424 200000 100020\n"
                     "again slot 100013 | 100009 3258464 200000 100021\n"
                     "again slot 100010 | 100010 3258504 200000 100022\n"
                     "again slot 100007 | 100011 3258544 200000 100023\n"
                     "again slot 100004 | 100012 3258584 200000 100024\n"
                     "again slot 100001 | 100013 3258624 200000 100025\n"
                     "end slot -1 | 0 0 200000 100025\n");
}

// Eight threads allocate, resize, share and free, half of their blocks freed
// by the next thread, while another thread validates, writes memory files,
// marks and reads the totals.  Every validation stops the threads and sees
// exact totals; at the end the totals are back where they started.  Run under
// ThreadSanitizer too (scripts/build build-tsan -DTUL_SANITIZE=thread).
TEST_F(Mem, EightThreadsWithConcurrentReaders)
{
    tul_test::TempDir dir;
    tul_test::Capture quiet; // marking writes its counts to standard output
    tul_mem_info before = info();
    void *common = tul__mem_malloc(64, 1, "common.c", 1);
    constexpr int kThreads = 8, kOps = 30000;
    // One place per thread for a block on its way to another owner. Whoever exchanges a pointer
    // out of it owns that block, so no two threads can free the same one.
    std::atomic<void *> box[kThreads] = {};
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, common, &box, &running] {
            std::vector<void *> mine;
            unsigned r = 777u + (unsigned)t;
            for (int i = 0; i < kOps; i++) {
                r = r * 1103515245u + 12345u;
                switch ((r >> 16) % 8) {
                case 0: case 1: case 2:
                    mine.push_back(tul__mem_malloc(1 + (r >> 8) % 300, 1, "stress.c", t));
                    break;
                case 3:
                    if (!mine.empty()) {
                        size_t k = (r >> 4) % mine.size();
                        if (void *q = tul__mem_realloc(mine[k], 1 + (r >> 9) % 5000, 1, "stress.c", t))
                            mine[k] = q;
                    }
                    break;
                case 4:
                    if (tul__mem_link_add(common) == 0)
                        tul__mem_free(common, 1, "stress.c", t);
                    break;
                case 5: // hand a block to the next thread; what it left there comes back
                    if (!mine.empty()) {
                        // The thread's last block goes into the next thread's box. If that thread
                        // had not yet collected the previous one, it comes back from the exchange
                        // and is freed here; dropping it would leave it in the totals.
                        if (void *back = box[(t + 1) % kThreads].exchange(mine.back()))
                            tul__mem_free(back, 1, "stress.c", t);
                        mine.pop_back();
                    }
                    break;
                case 6:
                    if (void *got = box[t].exchange(nullptr))
                        tul__mem_free(got, 1, "stress.c", t);
                    break;
                default:
                    if (!mine.empty()) {
                        tul__mem_free(mine.back(), 1, "stress.c", t);
                        mine.pop_back();
                    }
                }
            }
            for (void *q : mine)
                tul__mem_free(q, 1, "stress.c", t);
            // Counted down after the thread has freed its own list, so the readers keep working
            // through the releases as well.
            running.fetch_sub(1);
        });
    }
    int rounds = 0, damaged = 0;
    // At least three rounds are made even if the workers finish early, which covers both file
    // names and both settings of the mark.
    while (running.load() > 0 || rounds < 3) {
        damaged += tul__mem_validate();
        EXPECT_EQ(tul__mem_report(dir.file("m" + std::to_string(rounds % 2)).c_str()), 0);
        tul__mem_mark(rounds % 2 == 0);
        // The common block is held by this thread during the loop, so the count cannot drop to 0
        // even when the workers own nothing.
        EXPECT_GE(info().alloc_num, 1);
        rounds++;
    }
    for (auto &th : threads)
        th.join();
    // A block handed over after its receiver last looked is still in the box. The join comes
    // first, so nobody else can touch the boxes now.
    for (auto &b : box)
        if (void *q = b.exchange(nullptr))
            tul__mem_free(q, 1, "t.c", 3);
    EXPECT_EQ(links(common), 1);
    tul__mem_free(common, 1, "t.c", 2);
    tul__mem_mark(0);
    // Ends the capture before the checks, so that their messages reach the real output.
    quiet.stop();

    EXPECT_EQ(damaged, 0);
    // Level 4 and up, because the memory files written above leave their notices at level 3.
    EXPECT_EQ(rec.entries_from(4), std::vector<std::string>{}); // no report of a worker or a reader
    for (const std::string &e : rec.entries()) // the totals matched what each scan saw
        EXPECT_EQ(e.find("tul_mem_info."), std::string::npos) << e;
    tul_mem_info after = info();
    EXPECT_EQ(after.alloc_num, before.alloc_num);
    EXPECT_EQ(after.alloc_size, before.alloc_size);
    EXPECT_EQ(tul__mem_validate(), 0);
}

// One entry through the log file, as a user sees it.
TEST(MemLog, LimitErrorInTheLogFile)
{
    tul_test::LogFile log;
    ASSERT_EQ(log.status(), 0);
    {
        tul_test::Capture cap;
        EXPECT_EQ(tul__mem_malloc(kLimit + 1, 1, "t.c", 5), nullptr);
        tul__mem_free(nullptr, 1, "t.c", 6);
    }
    EXPECT_EQ(tul_test::mask_lines(tul_test::strip_headers(log.text())),
              std::string("Allocation of more than 17179869176 bytes of memory is not supported.\n"
                          "Try to allocate 17179869177 bytes at t.c 5\n"
                          "(((ullong)(p) > 1000)) at code/tul/tul_mem N\n"
                          "tul__mem_free/ error at file t.c - line 6\n"));
}

} // namespace
