/*
 * Tracked memory: every block carries guard words and its slot number, and is
 * entered in one process-wide allocation table.
 *
 *   heap block B                                       b = round4(n) + 24 bytes
 *   +----------+-------------+---------------------+-------------+----------+
 *   | 26252423 | size b      | user data           | slot number | 26252423 |
 *   | 4 bytes  | int64       | round4(n) bytes     | int64       | 4 bytes  |
 *   +----------+-------------+---------------------+-------------+----------+
 *   B          B+4           B+12 (caller's ptr)   B+b-12        B+b-4
 *
 * The slot number points back into the table (malloc_buf), so release and the
 * link operations find their slot in constant time; writing past the user data
 * spoils the slot number first, then the end sentinel.  The block starts 4
 * bytes into its heap request, so the user data is 16-byte aligned.
 *
 * Entering and taking out blocks run under one lock.  No report is written
 * while it is held: the log writer allocates through this module.
 */
#define TUL_SRC "code/tul/tul_mem"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_mem_int.h"
#include "plat_heap.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A macro, so that condition texts quote the number itself. */
#define TUL_MEM_SENTINEL 0x23242526

static constexpr int64_t MEM_LIMIT = 17179869176LL; /* 0x3FFFFFFF8 */
static constexpr int64_t MEM_OVERHEAD = 24;
static constexpr int64_t MEM_USER_OFFSET = 12;
static constexpr int64_t MEM_GROW = 100000;
static constexpr int MEM_POOLS = 32;

/*
 * The table lock: a CAS when it is free, else a futex sleep (states: 0 free,
 * 1 held, 2 held with sleepers).  Measured with eight threads allocating at
 * once, sleeping at once gave more throughput than spinning first: spinners
 * keep the lock's cache line moving while the holder needs it.
 */
class mem_lock {
public:
    void lock()
    {
        int c = 0;
        if (__builtin_expect(state_.compare_exchange_strong(c, 1, std::memory_order_acquire,
                                                            std::memory_order_relaxed), 1))
            return;
        if (c != 2)
            c = state_.exchange(2, std::memory_order_acquire);
        while (c != 0) {
            syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
            c = state_.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock()
    {
        if (__builtin_expect(state_.exchange(0, std::memory_order_release) == 2, 0))
            syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

private:
    std::atomic<int> state_{0};
};

/* One slot of the allocation table.  A free slot has p == 0 and link_count
 * holding the next free slot (or -1).  A slot with p set and link_count 0 is a
 * block being resized by its last owner: readers leave it alone. */
struct mem_slot {
    char *p;
    const char *file;
    int32_t link_count;
    int32_t serial;
    uint16_t line;
    uint16_t moves;
};

static void *own_malloc(int64_t size, int kind, const char *file, int line);
static void *own_calloc(int64_t count, int64_t esize, int kind, const char *file, int line);
static void *own_realloc(void *user_p, int64_t size, int kind, const char *file, int line);
static void own_free(void *user_p, int kind, const char *file, int line);
static int own_link_add(void *user_p);
static int own_link_get(void *user_p, int *link_count_p);

/* The lock, the fields every call reads and the table state sit on separate
 * cache lines, so that threads waiting for the lock do not also stall on the
 * allocator table and the heap handle. */
static constinit struct {
    alignas(64) tul_mem_manager manager;
    plat_heap *heap;
    std::atomic<bool> heap_ready;
    int heap_size;                 /* megabytes; 0 until set: the process heap */
    alignas(64) mem_lock lock;
    alignas(64) mem_slot *malloc_buf;
    int64_t malloc_buf_num;
    int64_t free_head;             /* first free slot, -1 when none */
    tul_mem_info mem_info;
    tul_byte set_gmf_code;
    int gmf_code;
    tul_mem_pool_type pools[MEM_POOLS];
    int pools_inited;
} S = {
    {own_malloc, own_calloc, own_realloc, own_free, own_link_add, own_link_get},
    nullptr, {false}, 0, {}, nullptr, 0, -1, {0, 0, 0, 0, 0, 0}, 0, 0, {}, 0,
};

/* ---- block helpers ------------------------------------------------------- */

/* Each block sits BLOCK_PAD bytes into its heap request, so that the user data
 * at block + 12 lands on the heap's 16-byte alignment: callers store pointers,
 * 64-bit numbers and doubles in their blocks.  The layout of the block itself
 * is unchanged. */
static constexpr size_t BLOCK_PAD = 4;

static inline void *block_alloc(size_t bsize)
{
    char *h = (char *)plat_heap_alloc(S.heap, bsize + BLOCK_PAD);
    return h ? h + BLOCK_PAD : nullptr;
}

static inline void *block_realloc(char *p, size_t bsize)
{
    char *h = (char *)plat_heap_realloc(S.heap, p - BLOCK_PAD, bsize + BLOCK_PAD);
    return h ? h + BLOCK_PAD : nullptr;
}

static inline void block_free(char *p) { plat_heap_free(S.heap, p - BLOCK_PAD); }

static inline int64_t round4(int64_t n) { return (n + 3) & ~(int64_t)3; }

/* The block of a user pointer; pointers below the header map to 0 so that the
 * pointer guard refuses them instead of wrapping around. */
static inline char *block_of(const void *user_p)
{
    uintptr_t u = (uintptr_t)user_p;
    return (char *)(u >= (uintptr_t)MEM_USER_OFFSET ? u - MEM_USER_OFFSET : 0);
}

static inline int64_t block_size(const char *p)
{
    int64_t s;
    memcpy(&s, p + 4, sizeof s);
    return s;
}

static inline int64_t block_index(const char *p, int64_t size)
{
    int64_t n;
    memcpy(&n, p + size - 12, sizeof n);
    return n;
}

static inline void block_set_index(char *p, int64_t size, int64_t n)
{
    memcpy(p + size - 12, &n, sizeof n);
}

/* Writes both sentinels, the size and "not entered" as slot number. */
static inline void block_frame(char *p, int64_t size)
{
    uint32_t s = TUL_MEM_SENTINEL;
    memcpy(p, &s, 4);
    memcpy(p + 4, &size, 8);
    memcpy(p + size - 4, &s, 4);
    block_set_index(p, size, -1);
}

/* Whether a stored size could belong to a block at all.  A write just before
 * the user data spoils the size first; such a size must not be used to reach
 * the trailer, which would then lie far outside the heap. */
static inline bool block_size_fits(int64_t size)
{
    return size >= MEM_OVERHEAD && size <= round4(MEM_LIMIT) + MEM_OVERHEAD && (size & 3) == 0;
}

/* The end sentinel's address; a size that cannot be a block's does not
 * locate it, and a word that never matches stands in for it. */
static const uint32_t no_sentinel = 0;
static inline const uint32_t *block_end(const char *p, int64_t size)
{
    return block_size_fits(size) ? (const uint32_t *)(p + size - 4) : &no_sentinel;
}

static inline void set_failure(int code)
{
    if (S.set_gmf_code)
        S.gmf_code = code;
}

/* ---- heap ------------------------------------------------------------------ */

static void mem_heap_create_slow()
{
    bool made = false, tried = false;
    plat_lfh_result lfh = PLAT_LFH_ENABLED;
    const char *library = "kernel32.dll", *function = "HeapSetInformation";
    int error = 0;

    S.lock.lock();
    if (!S.heap_ready.load(std::memory_order_relaxed)) {
        S.heap = plat_heap_create(S.heap_size);
        const char *env = getenv("KELTO_LFH");
        if (!(env && env[0]) && S.mem_info.lfh_flag == 0) {
            tried = true;
            lfh = plat_heap_enable_lfh(S.heap, &library, &function, &error);
        }
        S.heap_ready.store(true, std::memory_order_release);
        made = true;
    }
    S.lock.unlock();

    if (!made || !tul__log_print_debug("tul_mem"))
        return;
    char reason[256];
    if (!tried)
        snprintf(reason, sizeof reason, "disabled: reason unknown");
    else if (lfh == PLAT_LFH_ENABLED)
        snprintf(reason, sizeof reason, "enabled");
    else if (lfh == PLAT_LFH_NO_LIBRARY)
        snprintf(reason, sizeof reason, "disabled: cannot load library %s", library);
    else if (lfh == PLAT_LFH_NO_FUNCTION)
        snprintf(reason, sizeof reason, "disabled: function %s is not found in %s library", function,
                 library);
    else
        snprintf(reason, sizeof reason, "disabled: function %s failed (error code %d)", function, error);
    tul__log_write_severity(0, "Low fragmentation heap is %s", reason);
}

static inline void mem_heap_create()
{
    if (__builtin_expect(!S.heap_ready.load(std::memory_order_acquire), 0))
        mem_heap_create_slow();
}

/* ---- the table ------------------------------------------------------------- */

/* Adds MEM_GROW zeroed slots chained in order; the first new one becomes the
 * head.  Lock held.  On failure nothing changes; *bytes is the size asked for. */
static bool mem_grow_locked(int64_t *bytes)
{
    int64_t old_num = S.malloc_buf_num;
    int64_t num = old_num + MEM_GROW;
    *bytes = num * (int64_t)sizeof(mem_slot);
    mem_slot *tmb = (mem_slot *)plat_heap_realloc(S.heap, S.malloc_buf, (size_t)*bytes);
    if (tmb == nullptr)
        return false;
    memset(tmb + old_num, 0, (size_t)MEM_GROW * sizeof(mem_slot));
    for (int64_t i = old_num; i < num - 1; i++)
        tmb[i].link_count = (int32_t)(i + 1);
    tmb[num - 1].link_count = -1;
    S.malloc_buf = tmb;
    S.malloc_buf_num = num;
    S.free_head = old_num;
    S.mem_info.slot_num = num;
    return true;
}

static inline void fill_slot_locked(mem_slot *mb, char *p, int64_t size, const char *file, int line,
                                    uint16_t moves, int64_t n)
{
    mb->p = p;
    mb->file = file;
    mb->line = (uint16_t)line;
    mb->serial = S.mem_info.serial;
    S.mem_info.serial = (int32_t)(((uint32_t)S.mem_info.serial + 1) & 0x7FFFFFFF);
    mb->moves = moves;
    mb->link_count = 1;
    block_set_index(p, size, n);
    int64_t end = (int64_t)(uintptr_t)(p + size);
    if (end > S.mem_info.highest)
        S.mem_info.highest = end;
}

/* Enters a block of size bytes at p.  0, or 1001 after its report. */
static int mem_enter(char *p, int64_t size, const char *file, int line, uint16_t moves)
{
    block_frame(p, size);
    S.lock.lock();
    if (S.free_head < 0) {
        int64_t bytes;
        if (!mem_grow_locked(&bytes)) {
            S.lock.unlock();
            TUL_REPORT(tmb != TUL_NULL);
            tul__log_write("INTERNAL", "Allocation of size %lld failed\n", (long long)bytes);
            TUL_REPORT(TUL_PTR_OK(tmb));
            return 1001;
        }
    }
    int64_t n = S.free_head;
    mem_slot *mb = &S.malloc_buf[n];
    if (mb->p != nullptr) {
        S.lock.unlock();
        TUL_REPORT(mb->p == TUL_NULL);
        return 1001;
    }
    S.free_head = mb->link_count;
    fill_slot_locked(mb, p, size, file, line, moves, n);
    S.mem_info.alloc_num++;
    S.mem_info.alloc_size += size;
    S.mem_info.slot_num = S.malloc_buf_num;
    S.lock.unlock();
    return 0;
}

/* Pointer guard and both sentinels.  0, or 1002 after its report (a bad
 * sentinel also sets failure code 2).  *size_p receives the block size. */
static int mem_check_block(char *p, int64_t *size_p)
{
    if (!TUL_PTR_OK(p)) {
        TUL_REPORT(TUL_PTR_OK(p));
        return 1002;
    }
    const uint32_t *ssentinel_p = (const uint32_t *)p;
    if (!((*ssentinel_p) == TUL_MEM_SENTINEL)) {
        TUL_REPORT((*ssentinel_p) == TUL_MEM_SENTINEL);
        set_failure(2);
        return 1002;
    }
    int64_t size = block_size(p);
    const uint32_t *esentinel_p = block_end(p, size);
    if (!((*esentinel_p) == TUL_MEM_SENTINEL)) {
        TUL_REPORT((*esentinel_p) == TUL_MEM_SENTINEL);
        set_failure(2);
        return 1002;
    }
    *size_p = size;
    return 0;
}

/* Finds the slot of a checked block.  Lock held on success (the slot is
 * returned); on failure the lock is released and 1003 reported. */
static mem_slot *mem_find_slot(char *p, int64_t size, bool quiet, int64_t *mtable_n_p)
{
    int64_t mtable_n = block_index(p, size);
    S.lock.lock();
    int64_t malloc_buf_num = S.malloc_buf_num;
    mem_slot *malloc_buf = S.malloc_buf;
    if (!TUL_IDX_OK(mtable_n, malloc_buf_num)) {
        S.lock.unlock();
        if (quiet)
            TUL_REPORT_QUIET(TUL_IDX_OK(mtable_n, malloc_buf_num));
        else
            TUL_REPORT(TUL_IDX_OK(mtable_n, malloc_buf_num));
        return nullptr;
    }
    if (!(malloc_buf[mtable_n].p == p)) {
        S.lock.unlock();
        if (quiet)
            TUL_REPORT_QUIET(malloc_buf[mtable_n].p == p);
        else
            TUL_REPORT(malloc_buf[mtable_n].p == p);
        return nullptr;
    }
    *mtable_n_p = mtable_n;
    return &malloc_buf[mtable_n];
}

/* Takes one owner off the block at p.  When none remains the slot is freed
 * (the caller then gives the block back to the heap).  0, 1002 or 1003. */
static int mem_take_out(char *p, int *remaining_p, uint16_t *moves_p)
{
    int64_t size;
    int st = mem_check_block(p, &size);
    if (st != 0)
        return st;
    int64_t mtable_n = block_index(p, size);
    S.lock.lock();
    int64_t malloc_buf_num = S.malloc_buf_num;
    if (!TUL_IDX_OK(mtable_n, malloc_buf_num)) {
        S.lock.unlock();
        TUL_REPORT(TUL_IDX_OK(mtable_n, malloc_buf_num));
        return 1003;
    }
    mem_slot *cur_malloc_buf = &S.malloc_buf[mtable_n];
    if (!(cur_malloc_buf->p == p)) {
        S.lock.unlock();
        TUL_REPORT(cur_malloc_buf->p == p);
        return 1003;
    }
    int remaining = --cur_malloc_buf->link_count;
    if (moves_p)
        *moves_p = cur_malloc_buf->moves;
    if (remaining <= 0) {
        remaining = 0;
        cur_malloc_buf->link_count = (int32_t)S.free_head;
        S.free_head = mtable_n;
        cur_malloc_buf->p = nullptr;
        S.mem_info.alloc_num--;
        S.mem_info.alloc_size -= size;
    }
    S.lock.unlock();
    *remaining_p = remaining;
    return 0;
}

/* ---- the library's own allocator -------------------------------------------- */

/* Reports of a heap request that failed, in the order callers expect. */
static void report_heap_failure(int64_t bsize)
{
    tul__log_write("INTERNAL", "Allocation of size %lld failed\n", (long long)bsize);
    set_failure(1);
}

static void *own_malloc(int64_t size, int kind, const char *file, int line)
{
    mem_heap_create();
    if (size > MEM_LIMIT) {
        tul__log_write("ERROR",
                       "Allocation of more than %lld bytes of memory is not supported.\n"
                       "Try to allocate %lld bytes at %s %d",
                       (long long)MEM_LIMIT, (long long)size, file, line);
        set_failure(1);
        return nullptr;
    }
    if (size < 0) {
        TUL_REPORT(size >= 0);
        return nullptr;
    }
    if (size == 0) {
        TUL_REPORT_QUIET(size > 0);
        tul__log_write("INTERNAL", "malloc(0) at %s %d\n", file, line);
    }
    int64_t bsize = round4(size) + MEM_OVERHEAD;
    char *p = (char *)block_alloc((size_t)bsize);
    if (p == nullptr) {
        TUL_REPORT(p != TUL_NULL);
        report_heap_failure(bsize);
        TUL_SYSFAIL("malloc");
        tul__log_write("ERROR", "Failed to allocate %lld bytes of memory \nat %s:%d", (long long)size,
                       file, line);
        return nullptr;
    }
    if (mem_enter(p, bsize, file, line, 0) != 0) {
        block_free(p);
        tul__log_write("ERROR", "Failed to allocate %lld (%lld) bytes of memory \nat %s:%d",
                       (long long)bsize, (long long)size, file, line);
        set_failure(1);
        return nullptr;
    }
    return p + MEM_USER_OFFSET;
}

static void *own_calloc(int64_t count, int64_t esize, int kind, const char *file, int line)
{
    mem_heap_create();
    int64_t csize;
    /* A product that does not fit is as far above the limit as a request gets. */
    bool overflow = __builtin_mul_overflow(count, esize, &csize);
    if (overflow || csize > MEM_LIMIT) {
        tul__log_write("ERROR",
                       "Allocation of more than %lld bytes of memory is not supported.\n"
                       "Tried to allocate %lld bytes (%lld * %lld) at %s %d",
                       (long long)MEM_LIMIT, overflow ? (long long)INT64_MAX : (long long)csize,
                       (long long)count, (long long)esize, file, line);
        set_failure(1);
        return nullptr;
    }
    if (csize < 0) {
        TUL_REPORT(csize >= 0);
        return nullptr;
    }
    int64_t bsize = round4(csize) + MEM_OVERHEAD;
    char *p = (char *)block_alloc((size_t)bsize);
    if (p == nullptr) {
        TUL_REPORT(p != TUL_NULL);
        report_heap_failure(bsize);
        TUL_SYSFAIL("calloc");
        tul__log_write("ERROR", "Failed to allocate %lld bytes of memory\nat %s:%d", (long long)csize,
                       file, line);
        return nullptr;
    }
    memset(p, 0, (size_t)bsize);
    if (mem_enter(p, bsize, file, line, 0) != 0) {
        block_free(p);
        set_failure(1);
        return nullptr;
    }
    return p + MEM_USER_OFFSET;
}

/* Resizing by the last owner keeps the slot reserved (link count 0) while the
 * heap moves the block, so a failure can put the old block back untouched. */
static int realloc_reserve(char *p, int64_t *size_p, int64_t *mtable_n_p, int *owners_p,
                           uint16_t *moves_p)
{
    int st = mem_check_block(p, size_p);
    if (st != 0)
        return st;
    int64_t mtable_n = block_index(p, *size_p);
    S.lock.lock();
    int64_t malloc_buf_num = S.malloc_buf_num;
    if (!TUL_IDX_OK(mtable_n, malloc_buf_num)) {
        S.lock.unlock();
        TUL_REPORT(TUL_IDX_OK(mtable_n, malloc_buf_num));
        return 1003;
    }
    mem_slot *cur_malloc_buf = &S.malloc_buf[mtable_n];
    if (!(cur_malloc_buf->p == p) || cur_malloc_buf->link_count <= 0) {
        S.lock.unlock();
        TUL_REPORT(cur_malloc_buf->p == p);
        return 1003;
    }
    *owners_p = cur_malloc_buf->link_count;
    *moves_p = cur_malloc_buf->moves;
    if (cur_malloc_buf->link_count == 1)
        cur_malloc_buf->link_count = 0;
    S.lock.unlock();
    *mtable_n_p = mtable_n;
    return 0;
}

static void realloc_unreserve(int64_t mtable_n)
{
    S.lock.lock();
    S.malloc_buf[mtable_n].link_count = 1;
    S.lock.unlock();
}

static void *own_realloc(void *user_p, int64_t size, int kind, const char *file, int line)
{
    mem_heap_create();
    if (size > MEM_LIMIT) {
        tul__log_write("ERROR",
                       "Allocation of more that %lld bytes of memory is not supported.\n"
                       "Tried to allocate %lld bytes at %s %d",
                       (long long)MEM_LIMIT, (long long)size, file, line);
        set_failure(1);
        return nullptr;
    }
    if (size < 0) {
        TUL_REPORT(size >= 0);
        return nullptr;
    }
    if (size == 0) {
        TUL_REPORT_QUIET(size > 0);
        tul__log_write("INTERNAL", "realloc(0) at %s %d\n", file, line);
    }
    int64_t s = round4(size) + MEM_OVERHEAD;

    if (user_p == nullptr) {
        char *np = (char *)block_alloc((size_t)s);
        if (np == nullptr) {
            TUL_REPORT(np != TUL_NULL);
            report_heap_failure(s);
            TUL_SYSFAIL("realloc");
            tul__log_write("ERROR", "Failed to allocate %lld bytes of memory\nat %s:%d", (long long)size,
                           file, line);
            return nullptr;
        }
        /* A block made from nothing counts as moved once. */
        if (mem_enter(np, s, file, line, 1) != 0) {
            block_free(np);
            set_failure(1);
            return nullptr;
        }
        return np + MEM_USER_OFFSET;
    }

    char *p = block_of(user_p);
    int64_t old_size = 0, mtable_n = -1;
    int owners = 0;
    uint16_t moves = 0;
    if (realloc_reserve(p, &old_size, &mtable_n, &owners, &moves) != 0) {
        set_failure(1);
        tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#570@$@#tul__mem_realloc/ error at file %s - line %d\n",
                       file, line);
        return nullptr;
    }

    if (owners > 1) {
        /* Other owners keep the old block: give this caller a copy. */
        char *np = (char *)block_alloc((size_t)s);
        if (np == nullptr) {
            TUL_REPORT(np != TUL_NULL);
            report_heap_failure(s);
            TUL_SYSFAIL("malloc");
            tul__log_write("ERROR", "Failed to allocate %lld bytes of memory\nat %s:%d", (long long)size,
                           file, line);
            return nullptr;
        }
        const uint32_t *ssentinel_p = (const uint32_t *)p;
        const uint32_t *esentinel_p = block_end(p, old_size);
        (void)TUL_CHECK((*ssentinel_p) == TUL_MEM_SENTINEL && (*esentinel_p) == TUL_MEM_SENTINEL);
        int64_t keep = (old_size < s ? old_size : s) - MEM_OVERHEAD;
        if (keep > 0)
            memcpy(np + MEM_USER_OFFSET, p + MEM_USER_OFFSET, (size_t)keep);
        if (mem_enter(np, s, file, line, 0) != 0) {
            block_free(np);
            set_failure(1);
            return nullptr;
        }
        /* Only now does this caller leave the old block; the others may have
         * left meanwhile, and then it goes back to the heap. */
        int remaining = 1;
        if (mem_take_out(p, &remaining, nullptr) == 0 && remaining == 0)
            block_free(p);
        return np + MEM_USER_OFFSET;
    }

    char *np = (char *)block_realloc(p, (size_t)s);
    if (np == nullptr) {
        realloc_unreserve(mtable_n);
        TUL_REPORT(np != TUL_NULL);
        report_heap_failure(s);
        TUL_SYSFAIL("realloc");
        tul__log_write("ERROR", "Failed to allocate %lld bytes of memory\nat %s:%d", (long long)size, file,
                       line);
        return nullptr;
    }
    block_frame(np, s);
    uint16_t new_moves = (uint16_t)(moves + (np != p ? 1 : 0));
    S.lock.lock();
    fill_slot_locked(&S.malloc_buf[mtable_n], np, s, file, line, new_moves, mtable_n);
    S.mem_info.alloc_size += s - old_size;
    S.lock.unlock();
    return np + MEM_USER_OFFSET;
}

static void own_free(void *user_p, int kind, const char *file, int line)
{
    void *p = user_p;
    if (!TUL_PTR_OK(p)) {
        TUL_REPORT(TUL_PTR_OK(p));
        tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#448@$@#tul__mem_free/ error at file %s - line %d\n",
                       file, line);
        return;
    }
    char *b = block_of(user_p);
    int remaining = 1;
    if (mem_take_out(b, &remaining, nullptr) != 0) {
        set_failure(1);
        tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#460@$@#tul__mem_free/ error at file %s - line %d\n",
                       file, line);
        return;
    }
    if (remaining == 0)
        block_free(b);
}

static int own_link_add(void *user_p)
{
    char *p = block_of(user_p);
    int64_t size, mtable_n;
    int st = mem_check_block(p, &size);
    if (st != 0)
        return st;
    mem_slot *mb = mem_find_slot(p, size, false, &mtable_n);
    if (mb == nullptr)
        return 1003;
    mb->link_count++;
    S.lock.unlock();
    return 0;
}

static int own_link_get(void *user_p, int *link_count_p)
{
    if (user_p == nullptr) {
        if (TUL_PTR_OK(link_count_p))
            *link_count_p = 0;
        return 0;
    }
    TUL_GUARD(1001, TUL_PTR_OK(user_p));
    TUL_GUARD(1001, TUL_PTR_OK(link_count_p));
    char *p = block_of(user_p);
    int64_t size, mtable_n;
    int st = mem_check_block(p, &size);
    if (st != 0)
        return st;
    mem_slot *mb = mem_find_slot(p, size, true, &mtable_n);
    if (mb == nullptr)
        return 1003;
    *link_count_p = mb->link_count;
    S.lock.unlock();
    return 0;
}

/* ---- the exported face ------------------------------------------------------ */

extern "C" {

TUL_API void *tul__mem_malloc(int64_t size, int kind, const char *file, int line)
{
    return S.manager.malloc_fn(size, kind, file, line);
}

TUL_API void *tul__mem_calloc(int64_t count, int64_t size, int kind, const char *file, int line)
{
    return S.manager.calloc_fn(count, size, kind, file, line);
}

TUL_API void *tul__mem_realloc(void *p, int64_t size, int kind, const char *file, int line)
{
    return S.manager.realloc_fn(p, size, kind, file, line);
}

TUL_API void tul__mem_free(void *p, int kind, const char *file, int line)
{
    S.manager.free_fn(p, kind, file, line);
}

TUL_API int tul__mem_link_add(void *p)
{
    return S.manager.link_add_fn(p);
}

TUL_API int tul__mem_link_get(void *p, int *link_count)
{
    return S.manager.link_get_fn(p, link_count);
}

TUL_API int tul__mem_set_external_manager(const tul_mem_manager *manager)
{
    TUL_GUARD(1001, TUL_PTR_OK(manager));
    S.manager = *manager;
    return 0;
}

TUL_API void tul__mem_set_failure_code(tul_byte on)
{
    S.set_gmf_code = on;
    S.gmf_code = 0;
}

TUL_API int tul__mem_get_failure_code(int *code)
{
    TUL_GUARD(1001, TUL_PTR_OK(code));
    tul_byte set_gmf_code = S.set_gmf_code;
    if (!set_gmf_code)
        TUL_REPORT_QUIET(set_gmf_code);
    *code = S.gmf_code;
    return 0;
}

TUL_API int tul__mem_move(void *s1, const void *s2, int n)
{
    if (n == 0)
        return 0;
    TUL_GUARD(1001, TUL_PTR_OK(s1) && TUL_PTR_OK(s2) && n > 0);
    memmove(s1, s2, (size_t)n);
    return 0;
}

TUL_API void *tul__mem_memcpy(void *dest, const void *src, int64_t size)
{
    if (size == 0)
        return nullptr;
    TUL_GUARD(nullptr, TUL_PTR_OK(dest) && TUL_PTR_OK(src) && (size > 0));
    return memcpy(dest, src, (size_t)size);
}

TUL_API void *tul__mem_memmove(void *dest, const void *src, int64_t size)
{
    if (size == 0)
        return nullptr;
    TUL_GUARD(nullptr, TUL_PTR_OK(dest) && TUL_PTR_OK(src) && (size > 0));
    return memmove(dest, src, (size_t)size);
}

TUL_API tul_byte tul__mem_pointer_ok(const void *user_p)
{
    if (!TUL_PTR_OK(user_p))
        return 0;
    const char *p = block_of(user_p);
    if (!TUL_PTR_OK(p))
        return 1;
    uint32_t ss, es;
    memcpy(&ss, p, 4);
    if (ss != TUL_MEM_SENTINEL)
        return 1;
    int64_t size = block_size(p);
    es = *block_end(p, size);
    if (es != TUL_MEM_SENTINEL)
        return 1;
    int64_t mtable_n = block_index(p, size);
    S.lock.lock();
    int64_t malloc_buf_num = S.malloc_buf_num;
    S.lock.unlock();
    return TUL_IDX_OK(mtable_n, malloc_buf_num) ? 0 : 1;
}

TUL_API int tul__mem_validate(void)
{
    tul__log_write_severity(0, "\n-------------------------------------\n");
    int errors = 0, free_num = 0;
    long long seen_num = 0, seen_size = 0;

    /* One slot at a time under the lock, reporting between: the log writer
     * may allocate. */
    for (int64_t i = 0;; i++) {
        S.lock.lock();
        if (i >= S.malloc_buf_num) {
            S.lock.unlock();
            break;
        }
        mem_slot slot = S.malloc_buf[i];
        if (slot.p == nullptr || slot.link_count == 0) {
            S.lock.unlock();
            if (slot.p == nullptr)
                free_num++;
            continue;
        }
        uint32_t ss, es;
        memcpy(&ss, slot.p, 4);
        int64_t size = block_size(slot.p);
        es = *block_end(slot.p, size);
        int64_t index = block_size_fits(size) ? block_index(slot.p, size) : -1;
        S.lock.unlock();

        seen_num++;
        seen_size += size;
        bool bad = false;
        if (ss != TUL_MEM_SENTINEL) {
            tul__log_write_severity(0, "*VALIDATE-ERR* Start sentinel corrupted\n");
            bad = true;
        }
        if (es != TUL_MEM_SENTINEL) {
            tul__log_write_severity(0, "*VALIDATE-ERR* End sentinel corrupted\n");
            bad = true;
        }
        if (index != i) {
            tul__log_write_severity(0, "*VALIDATE-ERR* Index of table in buffer corrupted\n");
            bad = true;
        }
        if (size == 0) {
            tul__log_write_severity(0, "*VALIDATE-WARNING* Size zero buffer found\n");
            bad = true;
        }
        if (size < 0) {
            tul__log_write_severity(0, "*VALIDATE-ERR* Negative buffer size\n");
            bad = true;
        }
        if (size > 10000000) {
            tul__log_write_severity(0, "*VALIDATE-ERR* Ridiculously large buffer size\n");
            bad = true;
        }
        if (!bad)
            continue;
        errors++;
        tul__log_write_severity(0, "\n");
        tul__log_write_severity(0, "*VALIDATE* %s - %d\n", slot.file, (int)slot.line);
        tul__log_write_severity(0, "*VALIDATE* Start sentinel = %d\n", (int)ss);
        tul__log_write_severity(0, "*VALIDATE* End sentinel   = %d\n", (int)es);
        tul__log_write_severity(0, "*VALIDATE* Table index    = %d, (%d in buffer)\n", (int)i, (int)index);
        tul__log_write_severity(0, "*VALIDATE* Buffer size    = %d\n", (int)size);
        tul__log_write_severity(0, "-------------------------------------\n");
    }

    S.lock.lock();
    long long alloc_num = S.mem_info.alloc_num, alloc_size = S.mem_info.alloc_size;
    S.lock.unlock();
    if (errors)
        tul__log_write_severity(0, "*VALIDATE* %d errors found\n", errors);
    else
        tul__log_write_severity(0, "*VALIDATE* No errors found\n");
    tul__log_write_severity(0, "*VALIDATE*              free_num   = %d\n", free_num);
    tul__log_write_severity(0, "*VALIDATE*              alloc_num  = %lld\n", seen_num);
    if (!errors && alloc_num != seen_num)
        tul__log_write_severity(0, "*VALIDATE* tul_mem_info.alloc_num  = %lld\n", alloc_num);
    tul__log_write_severity(0, "*VALIDATE*              alloc_size = %lld\n", seen_size);
    if (!errors && alloc_size != seen_size)
        tul__log_write_severity(0, "*VALIDATE* tul_mem_info.alloc_size = %lld\n", alloc_size);
    tul__log_write_severity(0, "-------------------------------------\n");
    return errors;
}

TUL_API void tul__mem_mark(tul_byte flag)
{
    long long by_digits[12] = {0};
    S.lock.lock();
    for (int64_t i = 0; i < S.malloc_buf_num; i++) {
        mem_slot *mb = &S.malloc_buf[i];
        int32_t s = mb->serial < 0 ? -mb->serial : mb->serial;
        mb->serial = flag ? -s : s;
        if (flag && mb->p != nullptr && mb->link_count != 0) {
            long long size = block_size(mb->p);
            int digits = 1;
            for (long long v = size < 0 ? -size : size; v >= 10; v /= 10)
                digits++;
            if (digits <= 11)
                by_digits[digits]++;
        }
    }
    long long alloc_num = S.mem_info.alloc_num;
    int serial = S.mem_info.serial;
    S.lock.unlock();
    if (!flag)
        return;
    for (int d = 1; d <= 11; d++)
        if (by_digits[d] > 0)
            printf("%6lld allocations of %lld digits\n", by_digits[d], (long long)d);
    printf("%lld Segs (%d allocations) will not be listed in the next memory report\n", alloc_num, serial);
    fflush(stdout);
}

/* A file under a name we made up must not already exist: create it exclusively. */
static FILE *open_new_file(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "w");
    if (fp == nullptr)
        close(fd);
    return fp;
}

TUL_API int tul__mem_report(const char *path)
{
    char tempname[513];
    FILE *fp;
    if (path == nullptr || path[0] == '\0') {
        int st = tul__fs_tempname(nullptr, "mem", tempname);
        if (st != 0) {
            TUL_TRACE();
            return st;
        }
        path = tempname;
        fp = open_new_file(path);
    } else {
        fp = fopen(path, "w");
    }
    TUL_GUARD(1001, fp != TUL_NULL);
    tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#753@$@#Memory file written to: %s", path);

    /* The stream goes through the C runtime, never through this module, so
     * the lock may be held while the table is written. */
    S.lock.lock();
    for (int64_t i = 0; i < S.malloc_buf_num; i++) {
        const mem_slot *mb = &S.malloc_buf[i];
        if (mb->p == nullptr || mb->link_count == 0 || mb->serial < 0)
            continue;
        fprintf(fp, "%7lld Mem %7d: r=%3d s=%6lld %s - %d\n", (long long)i, (int)mb->serial,
                (int)mb->moves, (long long)block_size(mb->p), mb->file, (int)mb->line);
    }
    long long slots = S.malloc_buf_num;
    S.lock.unlock();
    char summary[128];
    mem_log_summary(summary);
    fprintf(fp, "Number of slots in buffer : %lld\n", slots);
    fputs(summary, fp);
    // A full disk must not pass for a whole report.
    bool written = ferror(fp) == 0;
    bool closed = fclose(fp) == 0;
    tul__mem_mark(0);
    if (!TUL_CHECK(written && closed)) {
        TUL_SYSFAIL("write");
        return 1001;
    }
    return 0;
}

TUL_API int tul__mem_log(void)
{
    int st = tul__mem_report(nullptr);
    if (st != 0)
        TUL_TRACE();
    return st;
}

/* The line is at most 6+7+10+9+10+9 characters plus its numbers' widths:
 * 96 bytes always hold it. */
TUL_API void mem_log_summary(char *buf)
{
    TUL_GUARD_VOID(TUL_PTR_OK(buf));
    S.lock.lock();
    tul_mem_info m = S.mem_info;
    S.lock.unlock();
    snprintf(buf, 96, "%6lld Segs - %10lld bytes - %10lld highest\n", (long long)m.alloc_num,
             (long long)m.alloc_size, (long long)m.highest);
}

TUL_API void tul__mem_print_info(void)
{
    char summary[128];
    mem_log_summary(summary);
    fputs(summary, stdout);
    fflush(stdout);
}

TUL_API void tul__mem_print_info2(const tul_mem_info *since)
{
    if (!tul__log_print_debug("tul_mem"))
        return;
    if (since == nullptr) {
        tul__mem_print_info();
        return;
    }
    S.lock.lock();
    tul_mem_info m = S.mem_info;
    S.lock.unlock();
    printf("%ld (%ld) allocations of %ld (%ld) bytes\n", (long)(m.alloc_num - since->alloc_num),
           (long)m.alloc_num, (long)(m.alloc_size - since->alloc_size), (long)m.alloc_size);
    fflush(stdout);
}

TUL_API int tul__mem_get_info(tul_mem_info *mem_info_p)
{
    TUL_GUARD(1001, TUL_PTR_OK(mem_info_p));
    S.lock.lock();
    *mem_info_p = S.mem_info;
    S.lock.unlock();
    return 0;
}

TUL_API int tul__mem_set_heap_size(const char *megabytes)
{
    TUL_GUARD(S.heap_size, TUL_PTR_OK(megabytes));
    long long mb = strtoll(megabytes, nullptr, 10);
    if (mb < 1)
        mb = 1;
    if (mb > 1000)
        mb = 1000;
    S.lock.lock();
    S.heap_size = (int)mb;
    S.lock.unlock();
    return (int)mb;
}

TUL_API void tul__mem_set_lfh_flag(int flag)
{
    S.lock.lock();
    S.mem_info.lfh_flag = flag;
    S.lock.unlock();
}

TUL_API int tul__mem_heap_compact(void)
{
    if (!S.heap_ready.load(std::memory_order_acquire))
        return 0;
    size_t r = plat_heap_compact(S.heap);
    return r > (size_t)INT_MAX ? INT_MAX : (int)r;
}

TUL_API int tul__mem_free_malloc_buf(void)
{
    S.lock.lock();
    if (S.malloc_buf != nullptr)
        plat_heap_free(S.heap, S.malloc_buf);
    /* An empty table, not a freed one: a late call grows a new table. */
    S.malloc_buf = nullptr;
    S.malloc_buf_num = 0;
    S.free_head = -1;
    S.mem_info.slot_num = 0;
    S.lock.unlock();
    return 0;
}

TUL_API int tul__mem_pool_add_type(tul_mem_pool_type **pool)
{
    TUL_GUARD(1001, TUL_PTR_OK(pool));
    S.lock.lock();
    int pools_inited = S.pools_inited;
    if (pools_inited < MEM_POOLS)
        S.pools_inited++;
    S.lock.unlock();
    TUL_GUARD(1001, pools_inited < 32);
    tul_mem_pool_type *t = &S.pools[pools_inited];
    t->p = nullptr;
    t->n1 = 0;
    t->n2 = 0;
    *pool = t;
    return 0;
}

void tul_mem_own_manager(tul_mem_manager *out)
{
    *out = {own_malloc, own_calloc, own_realloc, own_free, own_link_add, own_link_get};
}

void tul_mem_set_serial(int32_t next)
{
    S.lock.lock();
    S.mem_info.serial = next & 0x7FFFFFFF;
    S.lock.unlock();
}

} /* extern "C" */
