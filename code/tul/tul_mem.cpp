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
 * The slot number points back into the table, so release and the link
 * operations find their slot in constant time; writing past the user data
 * spoils the slot number first, then the end sentinel.  The block starts 4
 * bytes into its heap request, so the user data is 16-byte aligned.
 *
 * The table is a row of segments of 100,000 slots that never move once made,
 * so a slot is found from its number without a lock:
 *
 *   segs[0] -> slots 0..99999   segs[1] -> slots 100000..199999   ...
 *
 * Every thread keeps a cache (mem_cache) of what it needs on each call: free
 * slot numbers, a range of unused serial numbers, its share of the totals, and
 * bins of freed heap blocks by size class.  Caches are filled from and given
 * back to the table in batches under the table lock, so a call of the common
 * kind takes no lock at all.  A cache keeps its slots in the order of the
 * table's free list (last freed first), so a process that runs one thread
 * sees the same slots, serials and totals as one shared list would give.
 *
 * Readers that must see every block and exact totals (the memory file,
 * marking, validation, the information record) stop the threads: they raise
 * `stop`, pass a process-wide barrier, and wait until no thread is inside a
 * call (its cache's `busy`).  A thread that enters a call while `stop` is
 * raised waits on the reader's lock.  The owner's side costs two plain stores
 * and a load; the reader pays for the barrier.
 *
 * No report is written from inside a call or while a lock is held: the log
 * writer allocates through this module.
 */
#define TUL_SRC "code/tul/tul_mem"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_mem_int.h"
#include "plat_heap.h"
#include "plat_lock.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define TUL_MEM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TUL_MEM_TSAN 1
#endif
#endif

/* A macro, so that condition texts quote the number itself. */
#define TUL_MEM_SENTINEL 0x23242526

static constexpr int64_t MEM_LIMIT = 17179869176LL; /* 0x3FFFFFFF8 */
static constexpr int64_t MEM_OVERHEAD = 24;
static constexpr int64_t MEM_USER_OFFSET = 12;
static constexpr int64_t MEM_GROW = 100000;          /* slots added when none is free */
static constexpr int SEG_SHIFT = 17;                  /* 131,072 slots per segment */
static constexpr int64_t SEG_SLOTS = (int64_t)1 << SEG_SHIFT;
static constexpr int64_t MEM_SEGS = ((int64_t)INT32_MAX >> SEG_SHIFT) + 1;
static constexpr int MEM_POOLS = 32;

/* Per-thread caches: slots come and go in batches of CACHE_BATCH, a cache holds
 * at most CACHE_SLOTS; serials come in ranges of SERIAL_BATCH. */
static constexpr int CACHE_BATCH = 64;
static constexpr int CACHE_SLOTS = 2 * CACHE_BATCH;
static constexpr uint32_t SERIAL_BATCH = 4096;

/* Bins of freed heap blocks: classes of 16 bytes up to 1 KB, of 256 bytes up to
 * 8 KB (heap request sizes).  A thread keeps about BIN_CLASS_BYTES of a class
 * (at least 4 blocks, at most 128): some 1.5 MB when every class is full. */
static constexpr size_t BIN_SMALL = 1024, BIN_LARGE = 8192;
static constexpr int BIN_CLASSES = (int)(BIN_SMALL / 16 + (BIN_LARGE - BIN_SMALL) / 256 + 1);
static constexpr size_t BIN_CLASS_BYTES = 16384;

/* One slot of the allocation table.  A free slot has p == 0; on the table's
 * free list link_count holds the next free slot (or -1). */
struct mem_slot {
    char *p;
    const char *file;
    std::atomic<int32_t> link_count;
    int32_t serial;
    uint16_t line;
    uint16_t moves;
};

/* What one thread keeps.  Only its owner touches it, inside a call (busy set),
 * or a reader while the threads are stopped. */
struct mem_cache {
    std::atomic<int> busy;            /* the owner is inside a call */
    mem_cache *next;                  /* the list of caches */
    int nslots;
    int32_t slots[CACHE_SLOTS];       /* free slot numbers; the next to use is last */
    uint32_t serial_next, serial_end; /* unused serial numbers: serial_next up to serial_end */
    int64_t alloc_num, alloc_size;    /* this thread's share of the totals (may be negative) */
    int64_t highest;                  /* highest block end this thread entered */
    void *bins[BIN_CLASSES];          /* freed heap blocks by class, chained through their first word */
    uint16_t bin_count[BIN_CLASSES];  /* blocks held in each class */
};

static void *own_malloc(int64_t size, int kind, const char *file, int line);
static void *own_calloc(int64_t count, int64_t esize, int kind, const char *file, int line);
static void *own_realloc(void *user_p, int64_t size, int kind, const char *file, int line);
static void own_free(void *p, int kind, const char *file, int line);
static int own_link_add(void *user_p);
static int own_link_get(void *user_p, int *link_count_p);

/* What every call reads (and is seldom written), the readers' lock and the
 * table lock sit on separate cache lines: a thread taking a lock must not
 * take the line that every other thread reads. */
static constinit struct {
    alignas(64) tul_mem_manager manager; /* the allocator table in force */
    plat_heap *heap;
    std::atomic<bool> heap_ready;
    bool bins;                     /* freed blocks are kept for reuse (no checker watches) */
    std::atomic<int> stop;         /* a reader wants every thread out of its calls */
    std::atomic<int64_t> malloc_buf_num; /* slots in the table */
    std::atomic<tul_byte> set_gmf_code; /* the failure-code mode is on */
    alignas(64) plat_lock world;   /* readers that stop the threads, cache registration, orphans */
    mem_cache *caches;             /* every live cache; under world */
    alignas(64) plat_lock lock;    /* the table lock */
    int heap_size;                 /* megabytes; 0 until set: the process heap */
    std::atomic<int> gmf_code;
    int64_t free_head;             /* first free slot of the table's list, -1 when none */
    tul_mem_info mem_info;         /* totals of the table and of ended threads; serial: the
                                    * next number not yet handed to a cache */
    tul_mem_pool_type pools[MEM_POOLS];
    int pools_inited;
} mem_state = {
    {own_malloc, own_calloc, own_realloc, own_free, own_link_add, own_link_get},
    nullptr, {false}, false, {0}, {0}, {0}, {}, nullptr, {}, 0, {0}, -1,
    {0, 0, 0, 0, 0, 0}, {}, 0,
};

/* The segments, apart: a segment pointer is written once, before the slot
 * count that makes it reachable. */
static constinit std::atomic<mem_slot *> mem_segs[MEM_SEGS] = {};

/* The cache of a thread that has ended (its destructors still free blocks) or
 * could not have one: shared, so used with the world lock held. */
static constinit mem_cache orphan_cache = {};

static constinit thread_local mem_cache *tls_cache __attribute__((tls_model("initial-exec"))) = nullptr;
static constinit thread_local bool tls_ended __attribute__((tls_model("initial-exec"))) = false;

/* ---- block helpers ------------------------------------------------------- */

/* Each block sits BLOCK_PAD bytes into its heap request, so that the user data
 * at block + 12 lands on the heap's 16-byte alignment: callers store pointers,
 * 64-bit numbers and doubles in their blocks.  The layout of the block itself
 * is unchanged. */
static constexpr size_t BLOCK_PAD = 4;

static inline int64_t round4(int64_t n) { return (n + 3) & ~(int64_t)3; }

/* The bin class of a heap request of need bytes, or -1 for none. */
static inline int bin_class(size_t need)
{
    if (need <= BIN_SMALL)
        return (int)((need + 15) >> 4);
    if (need <= BIN_LARGE)
        return (int)(BIN_SMALL / 16 + ((need - BIN_SMALL + 255) >> 8));
    return -1;
}

static constexpr size_t bin_size(int c)
{
    return (size_t)c <= BIN_SMALL / 16 ? (size_t)c << 4 : BIN_SMALL + (((size_t)c - BIN_SMALL / 16) << 8);
}

/* How many blocks each class keeps. */
static constexpr struct bin_limits {
    uint16_t n[BIN_CLASSES];
    constexpr bin_limits() : n()
    {
        for (int c = 1; c < BIN_CLASSES; c++) {
            size_t k = BIN_CLASS_BYTES / bin_size(c);
            n[c] = (uint16_t)(k < 4 ? 4 : k > 128 ? 128 : k);
        }
    }
} bin_limit;

/* What the heap is asked for a block of bsize bytes, and the block's bin
 * class (-1: none).  With the bins on, a block that a bin could hold always
 * gets its class's whole size, so a block from a bin fits every request of
 * the class. */
static inline size_t heap_request(int64_t bsize, int *cls)
{
    size_t need = (size_t)bsize + BLOCK_PAD;
    int c = mem_state.bins ? bin_class(need) : -1;
    *cls = c;
    return c >= 0 ? bin_size(c) : need;
}

/* A block of bsize bytes from the thread's bins or the heap. */
static inline char *block_alloc(mem_cache *c, int64_t bsize)
{
    int k;
    size_t need = heap_request(bsize, &k);
    if (k >= 0 && c->bins[k] != nullptr && __builtin_expect(!plat_heap_fail_pending(), 1)) {
        char *h = (char *)c->bins[k];
        memcpy(&c->bins[k], h, sizeof(void *));
        c->bin_count[k]--;
        return h + BLOCK_PAD;
    }
    char *h = (char *)plat_heap_alloc(mem_state.heap, need);
    return h ? h + BLOCK_PAD : nullptr;
}

static inline char *block_realloc(char *p, int64_t bsize)
{
    int k;
    char *h = (char *)plat_heap_realloc(mem_state.heap, p - BLOCK_PAD, heap_request(bsize, &k));
    return h ? h + BLOCK_PAD : nullptr;
}

/* Gives a block of bsize bytes to the thread's bins, or back to the heap. */
static inline void block_free(mem_cache *c, char *p, int64_t bsize)
{
    char *h = p - BLOCK_PAD;
    int k;
    heap_request(bsize, &k);
    if (k >= 0 && c->bin_count[k] < bin_limit.n[k]) {
        memcpy(h, &c->bins[k], sizeof(void *));
        c->bins[k] = h;
        c->bin_count[k]++;
        return;
    }
    plat_heap_free(mem_state.heap, h);
}

/* Gives every block of a cache's bins back to the heap. */
static void bins_flush(mem_cache *c)
{
    for (int k = 0; k < BIN_CLASSES; k++) {
        while (c->bins[k] != nullptr) {
            void *h = c->bins[k];
            memcpy(&c->bins[k], h, sizeof(void *));
            plat_heap_free(mem_state.heap, h);
        }
        c->bin_count[k] = 0;
    }
}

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

/* Writes both sentinels and the size; entering the block writes its slot
 * number (a block that is not entered goes straight back). */
static inline void block_frame(char *p, int64_t size)
{
    uint32_t s = TUL_MEM_SENTINEL;
    memcpy(p, &s, 4);
    memcpy(p + 4, &size, 8);
    memcpy(p + size - 4, &s, 4);
}

/* Whether a stored size could belong to a block at all.  A write just before
 * the user data spoils the size first; such a size must not be used to reach
 * the trailer, which would then lie far outside the heap. */
static inline bool block_size_fits(int64_t size)
{
    return (uint64_t)(size - MEM_OVERHEAD) <= (uint64_t)round4(MEM_LIMIT) && (size & 3) == 0;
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
    if (mem_state.set_gmf_code.load(std::memory_order_relaxed))
        mem_state.gmf_code.store(code, std::memory_order_relaxed);
}

/* ---- the table ------------------------------------------------------------- */

static inline mem_slot *slot_at(int64_t n)
{
    return &mem_segs[n >> SEG_SHIFT].load(std::memory_order_acquire)[n & (SEG_SLOTS - 1)];
}

static inline int64_t slot_count() { return mem_state.malloc_buf_num.load(std::memory_order_acquire); }

/* Adds MEM_GROW zeroed slots chained in order; the first new one becomes the
 * head.  Table lock held.  On failure nothing changes; *bytes is the size of
 * the whole table it would have made. */
static bool mem_grow_locked(int64_t *bytes)
{
    int64_t old_num = mem_state.malloc_buf_num.load(std::memory_order_relaxed);
    int64_t num = old_num + MEM_GROW;
    *bytes = num * (int64_t)sizeof(mem_slot);
    if (num > (int64_t)INT32_MAX)
        return false;
    /* The new slots may reach into a segment not made yet.  One made here
     * stays when a later one fails: it is zeroed and unused. */
    for (int64_t k = old_num >> SEG_SHIFT; k <= (num - 1) >> SEG_SHIFT; k++) {
        if (mem_segs[k].load(std::memory_order_relaxed) != nullptr)
            continue;
        auto *seg = (mem_slot *)plat_heap_alloc(mem_state.heap, (size_t)SEG_SLOTS * sizeof(mem_slot));
        if (seg == nullptr)
            return false;
        memset((void *)seg, 0, (size_t)SEG_SLOTS * sizeof(mem_slot));
        mem_segs[k].store(seg, std::memory_order_release);
    }
    for (int64_t i = old_num; i < num; i++)
        slot_at(i)->link_count.store(i + 1 < num ? (int32_t)(i + 1) : -1, std::memory_order_relaxed);
    mem_state.malloc_buf_num.store(num, std::memory_order_release);
    mem_state.free_head = old_num;
    mem_state.mem_info.slot_num = num;
    return true;
}

/* Puts a cache's slots slots[0..k-1] in front of the table's free list, so
 * that the list continues as the cache would have: slots[k-1] first. */
static void slots_return_locked(mem_cache *c, int k)
{
    int64_t head = mem_state.free_head;
    for (int i = 0; i < k; i++) {
        slot_at(c->slots[i])->link_count.store((int32_t)head, std::memory_order_relaxed);
        head = c->slots[i];
    }
    mem_state.free_head = head;
    memmove(c->slots, c->slots + k, (size_t)(c->nslots - k) * sizeof(c->slots[0]));
    c->nslots -= k;
}

/* Why a slot could not be taken, for the report after the call. */
enum slot_fail { SLOT_OK, SLOT_NO_GROWTH, SLOT_IN_USE };

/* Fills an empty cache from the head of the table's free list (growing the
 * table when the list is empty), keeping the list's order.  Table lock taken
 * here.  *bytes: the table size asked for when growth failed. */
static slot_fail slots_refill(mem_cache *c, int64_t *bytes)
{
    mem_state.lock.lock();
    if (mem_state.free_head < 0 && !mem_grow_locked(bytes)) {
        mem_state.lock.unlock();
        return SLOT_NO_GROWTH;
    }
    int32_t taken[CACHE_BATCH];
    int k = 0;
    while (k < CACHE_BATCH && mem_state.free_head >= 0) {
        taken[k++] = (int32_t)mem_state.free_head;
        mem_state.free_head = slot_at(mem_state.free_head)->link_count.load(std::memory_order_relaxed);
    }
    mem_state.lock.unlock();
    for (int i = 0; i < k; i++)
        c->slots[i] = taken[k - 1 - i];
    c->nslots = k;
    return SLOT_OK;
}

/* Takes the next serial number. */
static __attribute__((noinline)) void serial_refill(mem_cache *c)
{
    mem_state.lock.lock();
    c->serial_next = (uint32_t)mem_state.mem_info.serial;
    mem_state.mem_info.serial = (int32_t)(((uint32_t)mem_state.mem_info.serial + SERIAL_BATCH) & 0x7FFFFFFF);
    mem_state.lock.unlock();
    c->serial_end = c->serial_next + SERIAL_BATCH;
}

static inline int32_t serial_take(mem_cache *c)
{
    if (__builtin_expect(c->serial_next == c->serial_end, 0))
        serial_refill(c);
    return (int32_t)(c->serial_next++ & 0x7FFFFFFF);
}

static inline void fill_slot_as(mem_cache *c, mem_slot *mb, char *p, int64_t size, const char *file, int line,
                                uint16_t moves, int64_t n, int32_t serial)
{
    mb->p = p;
    mb->file = file;
    mb->line = (uint16_t)line;
    mb->serial = serial;
    mb->moves = moves;
    mb->link_count.store(1, std::memory_order_relaxed);
    block_set_index(p, size, n);
    int64_t end = (int64_t)(uintptr_t)(p + size);
    if (end > c->highest)
        c->highest = end;
}

static inline void fill_slot(mem_cache *c, mem_slot *mb, char *p, int64_t size, const char *file, int line,
                             uint16_t moves, int64_t n)
{
    fill_slot_as(c, mb, p, size, file, line, moves, n, serial_take(c));
}

/* Enters a framed block of size bytes: a free slot from the cache, filled.
 * Inside a call. */
static inline slot_fail mem_enter(mem_cache *c, char *p, int64_t size, const char *file, int line,
                                  uint16_t moves, int64_t *bytes)
{
    if (__builtin_expect(c->nslots == 0, 0)) {
        slot_fail f = slots_refill(c, bytes);
        if (f != SLOT_OK)
            return f;
    }
    int64_t n = c->slots[c->nslots - 1];
    mem_slot *mb = slot_at(n);
    if (mb->p != nullptr)
        return SLOT_IN_USE;
    c->nslots--;
    fill_slot(c, mb, p, size, file, line, moves, n);
    c->alloc_num++;
    c->alloc_size += size;
    return SLOT_OK;
}

/* The reports of a block that could not be entered (after the call). */
static __attribute__((cold, noinline)) void report_enter_failure(slot_fail f, int64_t bytes)
{
    if (f == SLOT_NO_GROWTH) {
        /* The texts name the new table the grown slot array would have been. */
        TUL_REPORT_TEXT("tmb != ((void *)0)");
        tul__log_write("INTERNAL", "Allocation of size %lld failed\n", (long long)bytes);
        TUL_REPORT_TEXT("((ullong)(tmb) > 1000)");
    } else {
        TUL_REPORT_TEXT("mb->p == ((void *)0)"); /* the next free slot holds a block */
    }
}

/* Frees the slot of a block whose last owner left (inside a call). */
static inline void slot_release(mem_cache *c, mem_slot *mb, int64_t n, int64_t size)
{
    mb->p = nullptr;
    if (__builtin_expect(c->nslots == CACHE_SLOTS, 0)) {
        mem_state.lock.lock();
        slots_return_locked(c, CACHE_BATCH);
        mem_state.lock.unlock();
    }
    c->slots[c->nslots++] = (int32_t)n;
    c->alloc_num--;
    c->alloc_size -= size;
}

/* ---- calls and readers ----------------------------------------------------- */

/* The owner's half of the readers' protocol: its flag, then the reader's.
 * The reader's process-wide barrier stands in for a fence here; the thread
 * checker does not know that barrier, so its builds take the fenced form. */
static inline void busy_begin(mem_cache *c)
{
#ifdef TUL_MEM_TSAN
    c->busy.exchange(1, std::memory_order_seq_cst);
#else
    c->busy.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

static inline bool readers_away()
{
#ifdef TUL_MEM_TSAN
    return mem_state.stop.load(std::memory_order_seq_cst) == 0;
#else
    return mem_state.stop.load(std::memory_order_acquire) == 0;
#endif
}

static mem_cache *call_enter_slow();
static inline void mem_heap_create();

/* Enters a call: the thread's cache, marked busy, with no reader at work. */
static inline mem_cache *call_enter()
{
    mem_cache *c = tls_cache;
    if (__builtin_expect(c != nullptr, 1)) {
        busy_begin(c);
        if (__builtin_expect(readers_away(), 1))
            return c;
        c->busy.store(0, std::memory_order_release);
    }
    return call_enter_slow();
}

static inline void call_leave(mem_cache *c)
{
    if (__builtin_expect(c != &orphan_cache, 1))
        c->busy.store(0, std::memory_order_release);
    else
        mem_state.world.unlock();
}

/* A thread's cache lives in its thread-local storage; its destructor gives
 * everything back when the thread ends. */
static void cache_retire(mem_cache *c);
namespace {
struct cache_owner {
    mem_cache cache = {};
    ~cache_owner() { cache_retire(&cache); }
};
} // namespace

static mem_cache *cache_register()
{
    mem_heap_create(); /* a thread with a cache finds the heap made */
    static thread_local cache_owner owner;
    mem_cache *c = &owner.cache;
    mem_state.world.lock();
#ifndef TUL_MEM_TSAN
    plat_barrier_init();
#endif
    c->next = mem_state.caches;
    mem_state.caches = c;
    mem_state.world.unlock();
    tls_cache = c;
    return c;
}

/* Folds a cache into the table: slots back in front of the free list, totals
 * into the table's.  Its unused serials are skipped.  Table lock held. */
static void cache_fold_locked(mem_cache *c)
{
    slots_return_locked(c, c->nslots);
    c->serial_end = c->serial_next;
    mem_state.mem_info.alloc_num += c->alloc_num;
    mem_state.mem_info.alloc_size += c->alloc_size;
    if (c->highest > mem_state.mem_info.highest)
        mem_state.mem_info.highest = c->highest;
    c->alloc_num = c->alloc_size = c->highest = 0;
}

static void cache_retire(mem_cache *c)
{
    mem_state.world.lock();
    mem_state.lock.lock();
    cache_fold_locked(c);
    mem_state.lock.unlock();
    for (mem_cache **q = &mem_state.caches; *q != nullptr; q = &(*q)->next)
        if (*q == c) {
            *q = c->next;
            break;
        }
    mem_state.world.unlock();
    bins_flush(c);
    tls_cache = nullptr;
    tls_ended = true;
}

static mem_cache *call_enter_slow()
{
    for (;;) {
        mem_cache *c = tls_cache;
        if (c == nullptr) {
            if (tls_ended) {
                mem_state.world.lock();
                return &orphan_cache;
            }
            c = cache_register();
        }
        busy_begin(c);
        if (readers_away())
            return c;
        c->busy.store(0, std::memory_order_release);
        /* A reader is at work: wait until it lets go. */
        mem_state.world.lock();
        mem_state.world.unlock();
    }
}

/* Every cache, the orphan last. */
template <class F>
static void for_each_cache(F f)
{
    for (mem_cache *c = mem_state.caches; c != nullptr; c = c->next)
        f(c);
    f(&orphan_cache);
}

/* Stops every thread at the edge of its calls and takes the table lock: the
 * table and every cache may be read and changed until world_start.  Nothing
 * may be allocated or reported in between. */
static void world_stop()
{
    mem_state.world.lock();
#ifdef TUL_MEM_TSAN
    mem_state.stop.exchange(1, std::memory_order_seq_cst);
#else
    mem_state.stop.store(1, std::memory_order_relaxed);
    plat_barrier_all();
#endif
    for (mem_cache *c = mem_state.caches; c != nullptr; c = c->next)
        while (c->busy.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    mem_state.lock.lock();
}

static void world_start()
{
    mem_state.lock.unlock();
    mem_state.stop.store(0, std::memory_order_release);
    mem_state.world.unlock();
}

/* The totals of the table and of every cache.  World stopped. */
static tul_mem_info totals_stopped()
{
    tul_mem_info m = mem_state.mem_info;
    uint32_t unused = 0;
    for_each_cache([&](mem_cache *c) {
        m.alloc_num += c->alloc_num;
        m.alloc_size += c->alloc_size;
        if (c->highest > m.highest)
            m.highest = c->highest;
        unused += c->serial_end - c->serial_next;
    });
    /* The next serial is the first one not yet taken from a cache's range. */
    m.serial = (int32_t)(((uint32_t)m.serial - unused) & 0x7FFFFFFF);
    return m;
}

static tul_mem_info totals()
{
    world_stop();
    tul_mem_info m = totals_stopped();
    world_start();
    return m;
}

/* ---- heap ------------------------------------------------------------------ */

static void mem_heap_create_slow()
{
    bool made = false, tried = false;
    plat_lfh_result lfh = PLAT_LFH_ENABLED;
    const char *library = "kernel32.dll", *function = "HeapSetInformation";
    int error = 0;

    mem_state.lock.lock();
    if (!mem_state.heap_ready.load(std::memory_order_relaxed)) {
        mem_state.heap = plat_heap_create(mem_state.heap_size);
        const char *env = getenv("KELTO_LFH");
        if (!(env && env[0]) && mem_state.mem_info.lfh_flag == 0) {
            tried = true;
            lfh = plat_heap_enable_lfh(mem_state.heap, &library, &function, &error);
        }
        /* Kept blocks hide frees from a memory checker: off under one, and with
         * TUL_MEM_BINS=0; TUL_MEM_BINS=1 keeps them on even there (profilers). */
        const char *bins = getenv("TUL_MEM_BINS");
        mem_state.bins = bins && bins[0] ? strcmp(bins, "0") != 0 : !plat_heap_watched();
        mem_state.heap_ready.store(true, std::memory_order_release);
        made = true;
    }
    mem_state.lock.unlock();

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
    if (__builtin_expect(!mem_state.heap_ready.load(std::memory_order_acquire), 0))
        mem_heap_create_slow();
}

/* ---- checks and their reports ---------------------------------------------- */

/* Pointer guard and both sentinels, with their reports: 1002 (a bad sentinel
 * also sets failure code 2). */
static __attribute__((noinline)) int mem_check_block_report(char *p)
{
    if (!TUL_PTR_OK(p)) {
        TUL_REPORT(TUL_PTR_OK(p));
        return TUL_MEM_DAMAGED;
    }
    const uint32_t *ssentinel_p = (const uint32_t *)p;
    if (!TUL_CHECK((*ssentinel_p) == TUL_MEM_SENTINEL)) {
        set_failure(2);
        return TUL_MEM_DAMAGED;
    }
    const uint32_t *esentinel_p = block_end(p, block_size(p));
    if (!TUL_CHECK((*esentinel_p) == TUL_MEM_SENTINEL))
        set_failure(2);
    return TUL_MEM_DAMAGED;
}

/* Whether the block at p (that passed the pointer guard) has both sentinels;
 * *size_p: its size. */
static inline bool block_sound(const char *p, int64_t *size_p)
{
    uint32_t ss, es;
    memcpy(&ss, p, 4);
    int64_t size = block_size(p);
    if (__builtin_expect(ss != TUL_MEM_SENTINEL || !block_size_fits(size), 0))
        return false;
    memcpy(&es, p + size - 4, 4);
    *size_p = size;
    return es == TUL_MEM_SENTINEL;
}

/* 0 for a sound block (*size_p: its size), or 1002 after the report. */
static inline int mem_check_block(char *p, int64_t *size_p)
{
    if (__builtin_expect(TUL_PTR_OK(p) && block_sound(p, size_p), 1))
        return 0;
    return mem_check_block_report(p);
}

/* Why a checked block has no slot. */
enum lookup_fail { LOOKUP_OK, LOOKUP_INDEX, LOOKUP_SLOT };

/* The slot of a checked block: its number must lie in the table and the slot
 * must hold the block.  No lock: segments never move. */
static inline lookup_fail slot_lookup(char *p, int64_t size, mem_slot **mb_p, int64_t *n_p)
{
    int64_t mtable_n = block_index(p, size);
    if ((uint64_t)mtable_n >= (uint64_t)slot_count()) /* below 0 or beyond the table */
        return LOOKUP_INDEX;
    mem_slot *mb = slot_at(mtable_n);
    if (mb->p != p)
        return LOOKUP_SLOT;
    *mb_p = mb;
    *n_p = mtable_n;
    return LOOKUP_OK;
}

/* The report of a failed lookup; slot_text is the slot test as each caller
 * has always quoted it.  Quiet for the link count query. */
static __attribute__((cold, noinline)) void report_lookup(lookup_fail f, const char *slot_text, bool quiet)
{
    const char *text = f == LOOKUP_INDEX ? "((mtable_n) >= 0 && (mtable_n) < (malloc_buf_num))" : slot_text;
    if (quiet)
        TUL_REPORT_QUIET_TEXT(text);
    else
        TUL_REPORT_TEXT(text);
}

/* Requests above the limit: the ERROR entry naming the caller, failure code 1.
 * fmt takes the limit first, then args. */
template <class... A>
static bool refused_over_limit(bool over, const char *fmt, A... args)
{
    if (__builtin_expect(!over, 1))
        return false;
    tul__log_write("ERROR", fmt, (long long)MEM_LIMIT, args...);
    set_failure(1);
    return true;
}

/* A heap request that failed: the failed condition, the size, failure code 1,
 * the system call, and the caller's ERROR entry (failed_fmt: n, file, line). */
static __attribute__((cold, noinline)) void report_heap_failure(const char *cond, const char *call, const char *failed_fmt, int64_t bsize,
                                int64_t n, const char *file, int line)
{
    TUL_REPORT_TEXT(cond);
    tul__log_write("INTERNAL", "Allocation of size %lld failed\n", (long long)bsize);
    set_failure(1);
    TUL_SYSFAIL(call);
    tul__log_write("ERROR", failed_fmt, (long long)n, file, line);
}

static const char failed_to_allocate[] = "Failed to allocate %lld bytes of memory\nat %s:%d";

/* Takes one owner off the block at p in slot mb.  When none remains the slot
 * is freed and the block goes back.  Inside a call. */
static inline int take_owner(mem_cache *c, mem_slot *mb, int64_t n, char *p, int64_t size)
{
    /* A sole owner needs no atomic step: nobody else may touch the count. */
    int32_t have = mb->link_count.load(std::memory_order_relaxed);
    int remaining = have == 1 ? 0 : mb->link_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining > 0)
        return remaining;
    slot_release(c, mb, n, size);
    block_free(c, p, size);
    return 0;
}

/* The same for a checked block, finding its slot first. */
static inline lookup_fail mem_take_out(mem_cache *c, char *p, int64_t size)
{
    mem_slot *mb;
    int64_t n;
    lookup_fail f = slot_lookup(p, size, &mb, &n);
    if (f == LOOKUP_OK)
        take_owner(c, mb, n, p, size);
    return f;
}

/* ---- the library's own allocator -------------------------------------------- */

/* An allocation of a size from 0 to the limit. */
static inline void *malloc_checked(int64_t size, const char *file, int line)
{
    int64_t bsize = round4(size) + MEM_OVERHEAD;
    mem_cache *c = call_enter();
    char *p = block_alloc(c, bsize);
    if (__builtin_expect(p == nullptr, 0)) {
        call_leave(c);
        report_heap_failure("p != ((void *)0)", "malloc", "Failed to allocate %lld bytes of memory \nat %s:%d",
                            bsize, size, file, line);
        return nullptr;
    }
    block_frame(p, bsize);
    int64_t bytes = 0;
    slot_fail f = mem_enter(c, p, bsize, file, line, 0, &bytes);
    if (__builtin_expect(f != SLOT_OK, 0)) {
        block_free(c, p, bsize);
        call_leave(c);
        report_enter_failure(f, bytes);
        tul__log_write("ERROR", "Failed to allocate %lld (%lld) bytes of memory \nat %s:%d", (long long)bsize,
                       (long long)size, file, line);
        set_failure(1);
        return nullptr;
    }
    call_leave(c);
    return p + MEM_USER_OFFSET;
}

/* The size checks of allocate and resize: above the limit (limit_fmt: limit,
 * size, file, line) or below 0 the request is refused (true); 0 is reported
 * (zero_fmt: file, line) and goes on. */
static bool size_refused(int64_t size, const char *limit_fmt, const char *zero_fmt, const char *file, int line)
{
    if (refused_over_limit(size > MEM_LIMIT, limit_fmt, (long long)size, file, line))
        return true;
    TUL_GUARD(true, size >= 0);
    if (size == 0) {
        TUL_REPORT_QUIET(size > 0);
        tul__log_write("INTERNAL", zero_fmt, file, line);
    }
    return false;
}

/* Sizes of 0, below 0 or above the limit. */
static __attribute__((cold, noinline)) void *malloc_odd(int64_t size, const char *file, int line)
{
    if (size_refused(size,
                     "Allocation of more than %lld bytes of memory is not supported.\n"
                     "Try to allocate %lld bytes at %s %d",
                     "malloc(0) at %s %d\n", file, line))
        return nullptr;
    return malloc_checked(size, file, line);
}

static __attribute__((noinline)) void *malloc_general(int64_t size, const char *file, int line)
{
    mem_heap_create();
    if (__builtin_expect((uint64_t)size - 1 >= (uint64_t)MEM_LIMIT, 0))
        return malloc_odd(size, file, line);
    return malloc_checked(size, file, line);
}

/* The common allocation, written to need no call and no saved register: a
 * size for a bin, a block in that bin, a free slot and a serial in the cache,
 * no reader at work.  Anything else takes the general path. */
static void *own_malloc(int64_t size, int kind, const char *file, int line)
{
    mem_cache *c = tls_cache;
    if (__builtin_expect(c != nullptr && (uint64_t)size - 1 < (uint64_t)BIN_LARGE, 1)) {
        int64_t bsize = round4(size) + MEM_OVERHEAD;
        size_t need = (size_t)bsize + BLOCK_PAD;
        busy_begin(c);
        if (__builtin_expect(readers_away() && mem_state.bins &&
                                 need <= BIN_LARGE && c->nslots > 0 && c->serial_next != c->serial_end &&
                                 !plat_heap_fail_pending(),
                             1)) {
            int k = bin_class(need);
            char *h = (char *)c->bins[k];
            int64_t n = c->slots[c->nslots - 1];
            mem_slot *mb = slot_at(n);
            if (__builtin_expect(h != nullptr && mb->p == nullptr, 1)) {
                memcpy(&c->bins[k], h, sizeof(void *));
                c->bin_count[k]--;
                c->nslots--;
                char *p = h + BLOCK_PAD;
                block_frame(p, bsize);
                fill_slot_as(c, mb, p, bsize, file, line, 0, n, (int32_t)(c->serial_next++ & 0x7FFFFFFF));
                c->alloc_num++;
                c->alloc_size += bsize;
                c->busy.store(0, std::memory_order_release);
                return p + MEM_USER_OFFSET;
            }
        }
        c->busy.store(0, std::memory_order_release);
    }
    return malloc_general(size, file, line);
}

static void *own_calloc(int64_t count, int64_t esize, int kind, const char *file, int line)
{
    mem_heap_create();
    int64_t csize;
    /* A product that does not fit is as far above the limit as a request gets. */
    bool overflow = __builtin_mul_overflow(count, esize, &csize);
    if (refused_over_limit(overflow || csize > MEM_LIMIT,
                           "Allocation of more than %lld bytes of memory is not supported.\n"
                           "Tried to allocate %lld bytes (%lld * %lld) at %s %d",
                           overflow ? (long long)INT64_MAX : (long long)csize, (long long)count,
                           (long long)esize, file, line))
        return nullptr;
    TUL_GUARD(nullptr, csize >= 0);
    int64_t bsize = round4(csize) + MEM_OVERHEAD;
    mem_cache *c = call_enter();
    char *p = block_alloc(c, bsize);
    if (p == nullptr) {
        call_leave(c);
        report_heap_failure("p != ((void *)0)", "calloc", failed_to_allocate, bsize, csize, file, line);
        return nullptr;
    }
    memset(p, 0, (size_t)bsize);
    block_frame(p, bsize);
    int64_t bytes = 0;
    slot_fail f = mem_enter(c, p, bsize, file, line, 0, &bytes);
    if (f != SLOT_OK) {
        block_free(c, p, bsize);
        call_leave(c);
        report_enter_failure(f, bytes);
        set_failure(1);
        return nullptr;
    }
    call_leave(c);
    return p + MEM_USER_OFFSET;
}

/* A new block of s bytes holding a copy of a shared block's user data (the
 * other owners keep the old one), or from nothing (moves 1). */
static void *realloc_new(char *old, int64_t old_size, int64_t s, int64_t size, const char *file, int line)
{
    mem_cache *c = call_enter();
    char *np = block_alloc(c, s);
    call_leave(c);
    if (np == nullptr) {
        report_heap_failure("np != ((void *)0)", old ? "malloc" : "realloc", failed_to_allocate, s, size, file,
                            line);
        return nullptr;
    }
    if (old != nullptr) {
        const uint32_t *ssentinel_p = (const uint32_t *)old;
        const uint32_t *esentinel_p = block_end(old, old_size);
        (void)TUL_CHECK((*ssentinel_p) == TUL_MEM_SENTINEL && (*esentinel_p) == TUL_MEM_SENTINEL);
        int64_t keep = (old_size < s ? old_size : s) - MEM_OVERHEAD;
        if (keep > 0)
            memcpy(np + MEM_USER_OFFSET, old + MEM_USER_OFFSET, (size_t)keep);
    }
    block_frame(np, s);
    int64_t bytes = 0;
    c = call_enter();
    /* A block made from nothing counts as moved once. */
    slot_fail f = mem_enter(c, np, s, file, line, old ? 0 : 1, &bytes);
    if (f != SLOT_OK) {
        block_free(c, np, s);
        call_leave(c);
        report_enter_failure(f, bytes);
        set_failure(1);
        return nullptr;
    }
    /* Only now does this caller leave the old block; the others may have left
     * meanwhile, and then it goes back. */
    lookup_fail lf = old != nullptr ? mem_take_out(c, old, old_size) : LOOKUP_OK;
    call_leave(c);
    if (lf != LOOKUP_OK)
        report_lookup(lf, "cur_malloc_buf->p == p", false);
    return np + MEM_USER_OFFSET;
}

static void *own_realloc(void *user_p, int64_t size, int kind, const char *file, int line)
{
    mem_heap_create();
    if (size_refused(size,
                     "Allocation of more that %lld bytes of memory is not supported.\n"
                     "Tried to allocate %lld bytes at %s %d",
                     "realloc(0) at %s %d\n", file, line))
        return nullptr;
    int64_t s = round4(size) + MEM_OVERHEAD;
    if (user_p == nullptr)
        return realloc_new(nullptr, 0, s, size, file, line);

    char *p = block_of(user_p);
    int64_t old_size = 0;
    mem_slot *mb = nullptr;
    int64_t n = -1;
    lookup_fail f = LOOKUP_OK;
    if (mem_check_block(p, &old_size) == 0) {
        mem_cache *c = call_enter();
        f = slot_lookup(p, old_size, &mb, &n);
        int owners = f == LOOKUP_OK ? mb->link_count.load(std::memory_order_relaxed) : 0;
        if (f == LOOKUP_OK && owners > 1) {
            call_leave(c);
            return realloc_new(p, old_size, s, size, file, line);
        }
        if (f == LOOKUP_OK) {
            /* The last owner: the heap resizes or moves the block while the
             * call keeps readers away from its slot. */
            uint16_t moves = mb->moves;
            char *np = block_realloc(p, s);
            if (np == nullptr) {
                call_leave(c);
                report_heap_failure("np != ((void *)0)", "realloc", failed_to_allocate, s, size, file, line);
                return nullptr;
            }
            block_frame(np, s);
            fill_slot(c, mb, np, s, file, line, (uint16_t)(moves + (np != p ? 1 : 0)), n);
            c->alloc_size += s - old_size;
            call_leave(c);
            return np + MEM_USER_OFFSET;
        }
        call_leave(c);
        report_lookup(f, "cur_malloc_buf->p == p", false);
    }
    set_failure(1);
    tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#570@$@#tul__mem_realloc/ error at file %s - line %d\n", file,
                   line);
    return nullptr;
}

/* A free that meets a bad pointer, a damaged block or a block the table does
 * not hold: the reports, and the block stays. */
static __attribute__((cold, noinline)) void free_odd(void *p, const char *file, int line)
{
    if (!TUL_PTR_OK(p)) {
        TUL_REPORT(TUL_PTR_OK(p));
        tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#448@$@#tul__mem_free/ error at file %s - line %d\n",
                       file, line);
        return;
    }
    char *b = block_of(p);
    int64_t size = 0;
    if (mem_check_block(b, &size) == 0) {
        mem_cache *c = call_enter();
        lookup_fail f = mem_take_out(c, b, size);
        call_leave(c);
        if (f == LOOKUP_OK)
            return;
        report_lookup(f, "cur_malloc_buf->p == p", false);
    }
    set_failure(1);
    tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#460@$@#tul__mem_free/ error at file %s - line %d\n", file,
                   line);
}

/* The block and its slot are looked at before the call begins: they do not
 * change while the caller owns the block. */
static __attribute__((noinline)) void free_general(void *p, const char *file, int line)
{
    char *b = (char *)((uintptr_t)p - MEM_USER_OFFSET); /* used once p passed its guard */
    int64_t size, n;
    mem_slot *mb;
    /* p above 1012: p and its block both pass the pointer guard. */
    if (__builtin_expect((uintptr_t)p > 1000 + MEM_USER_OFFSET && block_sound(b, &size) &&
                             slot_lookup(b, size, &mb, &n) == LOOKUP_OK,
                         1)) {
        mem_cache *c = call_enter();
        take_owner(c, mb, n, b, size);
        call_leave(c);
        return;
    }
    free_odd(p, file, line);
}

/* The common release, written like the common allocation: a sound block of
 * one owner, room in the cache; a block a bin does not take goes to the heap
 * after the call (it is nobody's then). */
static void own_free(void *p, int kind, const char *file, int line)
{
    mem_cache *c = tls_cache;
    char *b = (char *)((uintptr_t)p - MEM_USER_OFFSET); /* used once p passed its guard */
    int64_t size, n;
    mem_slot *mb;
    if (__builtin_expect(c != nullptr && (uintptr_t)p > 1000 + MEM_USER_OFFSET && block_sound(b, &size) &&
                             slot_lookup(b, size, &mb, &n) == LOOKUP_OK,
                         1)) {
        busy_begin(c);
        if (__builtin_expect(readers_away() &&
                                 mb->link_count.load(std::memory_order_relaxed) == 1 && c->nslots < CACHE_SLOTS,
                             1)) {
            mb->p = nullptr;
            c->slots[c->nslots++] = (int32_t)n;
            c->alloc_num--;
            c->alloc_size -= size;
            char *h = b - BLOCK_PAD;
            size_t need = (size_t)size + BLOCK_PAD;
            if (mem_state.bins && need <= BIN_LARGE) {
                int k = bin_class(need);
                if (c->bin_count[k] < bin_limit.n[k]) {
                    memcpy(h, &c->bins[k], sizeof(void *));
                    c->bins[k] = h;
                    c->bin_count[k]++;
                    c->busy.store(0, std::memory_order_release);
                    return;
                }
            }
            c->busy.store(0, std::memory_order_release);
            plat_heap_free(mem_state.heap, h);
            return;
        }
        c->busy.store(0, std::memory_order_release);
    }
    free_general(p, file, line);
}

/* The slot of a block for the link operations: 0, or 1002 / 1003 after the
 * report (the query's slot reports are quiet).  No call: the count is atomic. */
static int link_slot(void *user_p, bool quiet, mem_slot **mb_p)
{
    char *p = block_of(user_p);
    int64_t size = 0, n;
    int st = mem_check_block(p, &size);
    if (st != 0)
        return st;
    lookup_fail f = slot_lookup(p, size, mb_p, &n);
    if (f != LOOKUP_OK) {
        report_lookup(f, "malloc_buf[mtable_n].p == p", quiet);
        return TUL_MEM_NOT_FOUND;
    }
    return 0;
}

static int own_link_add(void *user_p)
{
    mem_slot *mb;
    int st = link_slot(user_p, false, &mb);
    if (st == 0)
        mb->link_count.fetch_add(1, std::memory_order_relaxed);
    return st;
}

static int own_link_get(void *user_p, int *link_count_p)
{
    if (user_p == nullptr) {
        if (TUL_PTR_OK(link_count_p))
            *link_count_p = 0;
        return 0;
    }
    TUL_GUARD(TUL_MEM_FAIL, TUL_PTR_OK(user_p));
    TUL_GUARD(TUL_MEM_FAIL, TUL_PTR_OK(link_count_p));
    mem_slot *mb;
    int st = link_slot(user_p, true, &mb);
    if (st == 0)
        *link_count_p = mb->link_count.load(std::memory_order_relaxed);
    return st;
}

/* ---- the exported face ------------------------------------------------------ */

extern "C" {

TUL_API void *tul__mem_malloc(int64_t size, int kind, const char *file, int line)
{
    return mem_state.manager.malloc_fn(size, kind, file, line);
}

TUL_API void *tul__mem_calloc(int64_t count, int64_t size, int kind, const char *file, int line)
{
    return mem_state.manager.calloc_fn(count, size, kind, file, line);
}

TUL_API void *tul__mem_realloc(void *p, int64_t size, int kind, const char *file, int line)
{
    return mem_state.manager.realloc_fn(p, size, kind, file, line);
}

TUL_API void tul__mem_free(void *p, int kind, const char *file, int line)
{
    mem_state.manager.free_fn(p, kind, file, line);
}

TUL_API int tul__mem_link_add(void *p)
{
    return mem_state.manager.link_add_fn(p);
}

TUL_API int tul__mem_link_get(void *p, int *link_count)
{
    return mem_state.manager.link_get_fn(p, link_count);
}

TUL_API int tul__mem_set_external_manager(const tul_mem_manager *manager)
{
    TUL_GUARD(TUL_MEM_FAIL, TUL_PTR_OK(manager));
    mem_state.manager = *manager;
    return 0;
}

TUL_API void tul__mem_set_failure_code(tul_byte on)
{
    mem_state.set_gmf_code.store(on, std::memory_order_relaxed);
    mem_state.gmf_code.store(0, std::memory_order_relaxed);
}

TUL_API int tul__mem_get_failure_code(int *code)
{
    TUL_GUARD(TUL_MEM_FAIL, TUL_PTR_OK(code));
    if (!mem_state.set_gmf_code.load(std::memory_order_relaxed))
        TUL_REPORT_QUIET_TEXT("set_gmf_code"); /* the mode is off */
    *code = mem_state.gmf_code.load(std::memory_order_relaxed);
    return 0;
}

TUL_API int tul__mem_move(void *s1, const void *s2, int n)
{
    if (n == 0)
        return 0;
    TUL_GUARD(TUL_MEM_FAIL, TUL_PTR_OK(s1) && TUL_PTR_OK(s2) && n > 0);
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
    return TUL_IDX_OK(block_index(p, size), slot_count()) ? 0 : 1;
}

namespace {
/* What validation found in one damaged block, kept until the threads run again. */
struct damage {
    int64_t slot;
    const char *file;
    int line;
    uint32_t ss, es;
    int64_t index, size;
};
} // namespace

TUL_API int tul__mem_validate(void)
{
    tul__log_write_severity(0, "\n-------------------------------------\n");
    int free_num = 0;
    long long seen_num = 0, seen_size = 0;
    damage *found = nullptr;
    int64_t nfound = 0, cap = 0;

    /* The scan sees the table as of one moment; the log is written after the
     * threads run again, since the log writer allocates. */
    world_stop();
    int64_t num = mem_state.malloc_buf_num.load(std::memory_order_relaxed);
    for (int64_t i = 0; i < num; i++) {
        const mem_slot *mb = slot_at(i);
        if (mb->p == nullptr) {
            free_num++;
            continue;
        }
        damage d;
        d.slot = i;
        d.file = mb->file;
        d.line = mb->line;
        memcpy(&d.ss, mb->p, 4);
        d.size = block_size(mb->p);
        d.es = *block_end(mb->p, d.size);
        d.index = block_size_fits(d.size) ? block_index(mb->p, d.size) : -1;
        seen_num++;
        seen_size += d.size;
        if (d.ss == TUL_MEM_SENTINEL && d.es == TUL_MEM_SENTINEL && d.index == i && d.size > 0 &&
            d.size <= 10000000)
            continue;
        if (nfound == cap) {
            int64_t ncap = cap ? 2 * cap : 64;
            auto *q = (damage *)plat_heap_realloc(mem_state.heap, found, (size_t)ncap * sizeof(damage));
            if (q == nullptr) { /* counted, not described */
                nfound++;
                continue;
            }
            found = q;
            cap = ncap;
        }
        found[nfound++] = d;
    }
    tul_mem_info m = totals_stopped();
    world_start();

    int errors = (int)nfound;
    for (int64_t k = 0; k < nfound && k < cap; k++) {
        const damage &d = found[k];
        if (d.ss != TUL_MEM_SENTINEL)
            tul__log_write_severity(0, "*VALIDATE-ERR* Start sentinel corrupted\n");
        if (d.es != TUL_MEM_SENTINEL)
            tul__log_write_severity(0, "*VALIDATE-ERR* End sentinel corrupted\n");
        if (d.index != d.slot)
            tul__log_write_severity(0, "*VALIDATE-ERR* Index of table in buffer corrupted\n");
        if (d.size == 0)
            tul__log_write_severity(0, "*VALIDATE-WARNING* Size zero buffer found\n");
        if (d.size < 0)
            tul__log_write_severity(0, "*VALIDATE-ERR* Negative buffer size\n");
        if (d.size > 10000000)
            tul__log_write_severity(0, "*VALIDATE-ERR* Ridiculously large buffer size\n");
        tul__log_write_severity(0, "\n");
        tul__log_write_severity(0, "*VALIDATE* %s - %d\n", d.file, d.line);
        tul__log_write_severity(0, "*VALIDATE* Start sentinel = %d\n", (int)d.ss);
        tul__log_write_severity(0, "*VALIDATE* End sentinel   = %d\n", (int)d.es);
        tul__log_write_severity(0, "*VALIDATE* Table index    = %d, (%d in buffer)\n", (int)d.slot, (int)d.index);
        tul__log_write_severity(0, "*VALIDATE* Buffer size    = %d\n", (int)d.size);
        tul__log_write_severity(0, "-------------------------------------\n");
    }
    plat_heap_free(mem_state.heap, found);

    if (errors)
        tul__log_write_severity(0, "*VALIDATE* %d errors found\n", errors);
    else
        tul__log_write_severity(0, "*VALIDATE* No errors found\n");
    tul__log_write_severity(0, "*VALIDATE*              free_num   = %d\n", free_num);
    tul__log_write_severity(0, "*VALIDATE*              alloc_num  = %lld\n", seen_num);
    if (!errors && m.alloc_num != seen_num)
        tul__log_write_severity(0, "*VALIDATE* tul_mem_info.alloc_num  = %lld\n", (long long)m.alloc_num);
    tul__log_write_severity(0, "*VALIDATE*              alloc_size = %lld\n", seen_size);
    if (!errors && m.alloc_size != seen_size)
        tul__log_write_severity(0, "*VALIDATE* tul_mem_info.alloc_size = %lld\n", (long long)m.alloc_size);
    tul__log_write_severity(0, "-------------------------------------\n");
    return errors;
}

TUL_API void tul__mem_mark(tul_byte flag)
{
    long long by_digits[12] = {0};
    world_stop();
    int64_t num = mem_state.malloc_buf_num.load(std::memory_order_relaxed);
    for (int64_t i = 0; i < num; i++) {
        mem_slot *mb = slot_at(i);
        int32_t s = mb->serial < 0 ? -mb->serial : mb->serial;
        mb->serial = flag ? -s : s;
        if (flag && mb->p != nullptr) {
            long long size = block_size(mb->p);
            int digits = 1;
            for (long long v = size < 0 ? -size : size; v >= 10; v /= 10)
                digits++;
            if (digits <= 11)
                by_digits[digits]++;
        }
    }
    tul_mem_info m = totals_stopped();
    world_start();
    if (!flag)
        return;
    for (int d = 1; d <= 11; d++)
        if (by_digits[d] > 0)
            printf("%6lld allocations of %lld digits\n", by_digits[d], (long long)d);
    printf("%lld Segs (%d allocations) will not be listed in the next memory report\n", (long long)m.alloc_num,
           (int)m.serial);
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

static void summary_line(char *buf, const tul_mem_info &m)
{
    snprintf(buf, 96, "%6lld Segs - %10lld bytes - %10lld highest\n", (long long)m.alloc_num,
             (long long)m.alloc_size, (long long)m.highest);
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
    TUL_GUARD(TUL_MEM_FAIL, fp != TUL_NULL);
    tul__log_write("MEMORY", "@$@#tul_mem@$@#GENERAL@$@#753@$@#Memory file written to: %s", path);

    /* The stream goes through the C runtime, never through this module, so
     * the threads may stay stopped while the table is written. */
    world_stop();
    int64_t num = mem_state.malloc_buf_num.load(std::memory_order_relaxed);
    for (int64_t i = 0; i < num; i++) {
        const mem_slot *mb = slot_at(i);
        if (mb->p == nullptr || mb->serial < 0)
            continue;
        fprintf(fp, "%7lld Mem %7d: r=%3d s=%6lld %s - %d\n", (long long)i, (int)mb->serial, (int)mb->moves,
                (long long)block_size(mb->p), mb->file, (int)mb->line);
    }
    tul_mem_info m = totals_stopped();
    world_start();
    char summary[128];
    summary_line(summary, m);
    fprintf(fp, "Number of slots in buffer : %lld\n", (long long)num);
    fputs(summary, fp);
    // A full disk must not pass for a whole report.
    bool written = ferror(fp) == 0;
    bool closed = fclose(fp) == 0;
    tul__mem_mark(0);
    if (!TUL_CHECK(written && closed)) {
        TUL_SYSFAIL("write");
        return TUL_MEM_FAIL;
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
    summary_line(buf, totals());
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
    tul_mem_info m = totals();
    printf("%ld (%ld) allocations of %ld (%ld) bytes\n", (long)(m.alloc_num - since->alloc_num),
           (long)m.alloc_num, (long)(m.alloc_size - since->alloc_size), (long)m.alloc_size);
    fflush(stdout);
}

TUL_API int tul__mem_get_info(tul_mem_info *mem_info_p)
{
    TUL_GUARD(TUL_MEM_FAIL, TUL_PTR_OK(mem_info_p));
    *mem_info_p = totals();
    return 0;
}

TUL_API int tul__mem_set_heap_size(const char *megabytes)
{
    TUL_GUARD(mem_state.heap_size, TUL_PTR_OK(megabytes));
    long long mb = strtoll(megabytes, nullptr, 10);
    if (mb < 1)
        mb = 1;
    if (mb > 1000)
        mb = 1000;
    mem_state.lock.lock();
    mem_state.heap_size = (int)mb;
    mem_state.lock.unlock();
    return (int)mb;
}

TUL_API void tul__mem_set_lfh_flag(int flag)
{
    mem_state.lock.lock();
    mem_state.mem_info.lfh_flag = flag;
    mem_state.lock.unlock();
}

/* Every thread's kept blocks go back to the heap first. */
TUL_API int tul__mem_heap_compact(void)
{
    if (!mem_state.heap_ready.load(std::memory_order_acquire))
        return 0;
    world_stop();
    for_each_cache(bins_flush);
    world_start();
    size_t r = plat_heap_compact(mem_state.heap);
    return r > (size_t)INT_MAX ? INT_MAX : (int)r;
}

TUL_API int tul__mem_free_malloc_buf(void)
{
    world_stop();
    for (auto &seg : mem_segs)
        if (mem_slot *q = seg.exchange(nullptr, std::memory_order_relaxed))
            plat_heap_free(mem_state.heap, q);
    /* An empty table, not a freed one: a late call grows a new table.  The
     * caches' slots belonged to the old one. */
    for_each_cache([](mem_cache *c) { c->nslots = 0; });
    mem_state.malloc_buf_num.store(0, std::memory_order_release);
    mem_state.free_head = -1;
    mem_state.mem_info.slot_num = 0;
    world_start();
    return 0;
}

TUL_API int tul__mem_pool_add_type(tul_mem_pool_type **pool)
{
    TUL_GUARD(TUL_MEM_FAIL, TUL_PTR_OK(pool));
    mem_state.lock.lock();
    int pools_inited = mem_state.pools_inited;
    if (pools_inited < MEM_POOLS)
        mem_state.pools_inited++;
    mem_state.lock.unlock();
    TUL_GUARD(TUL_MEM_FAIL, pools_inited < 32);
    tul_mem_pool_type *t = &mem_state.pools[pools_inited];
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
    world_stop();
    mem_state.mem_info.serial = next & 0x7FFFFFFF;
    for_each_cache([](mem_cache *c) { c->serial_end = c->serial_next; });
    world_start();
}

} /* extern "C" */
