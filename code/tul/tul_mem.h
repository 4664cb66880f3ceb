/* Tracked memory: blocks with guard words, an allocation table, reports and validation. */
#ifndef TUL_MEM_H
#define TUL_MEM_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Threads: every operation may be called from any thread.  The reports, memory files,
 * marking, validation and tul__mem_get_info stop the allocating threads briefly and see
 * every block and exact totals.  While threads allocate at once, serial numbers stay
 * unique but follow the order of allocation only within a thread (they are handed out
 * in ranges), the serial counter counts the numbers not yet taken from any range, and
 * free slots are reused last freed first within a thread. */

/* Process-wide usage figures, in this order. */
typedef struct tul_mem_info {
    int64_t alloc_num;   /* blocks allocated now */
    int64_t alloc_size;  /* sum of their block sizes (guard words included) */
    int64_t highest;     /* highest end address of any block so far */
    int64_t slot_num;    /* slots in the allocation table */
    int32_t serial;      /* next allocation number */
    int32_t lfh_flag;    /* as given to tul__mem_set_lfh_flag */
} tul_mem_info;

typedef void *(*tul_mem_malloc_fn)(int64_t size, int kind, const char *file, int line);
typedef void *(*tul_mem_calloc_fn)(int64_t count, int64_t size, int kind, const char *file, int line);
typedef void *(*tul_mem_realloc_fn)(void *p, int64_t size, int kind, const char *file, int line);
typedef void (*tul_mem_free_fn)(void *p, int kind, const char *file, int line);
typedef int (*tul_mem_link_add_fn)(void *p);
typedef int (*tul_mem_link_get_fn)(void *p, int *link_count);

/* The allocator table: six functions in this order. */
typedef struct tul_mem_manager {
    tul_mem_malloc_fn malloc_fn;
    tul_mem_calloc_fn calloc_fn;
    tul_mem_realloc_fn realloc_fn;
    tul_mem_free_fn free_fn;
    tul_mem_link_add_fn link_add_fn;
    tul_mem_link_get_fn link_get_fn;
} tul_mem_manager;

/* A pool-type record handed out by tul__mem_pool_add_type; the caller's pool code owns its use. */
typedef struct tul_mem_pool_type {
    void *p;
    int32_t n1;
    int32_t n2;
} tul_mem_pool_type;

TUL_API void *tul__mem_malloc(int64_t size, int kind, const char *file, int line);
TUL_API void *tul__mem_calloc(int64_t count, int64_t size, int kind, const char *file, int line);
TUL_API void *tul__mem_realloc(void *p, int64_t size, int kind, const char *file, int line);
TUL_API void tul__mem_free(void *p, int kind, const char *file, int line);
TUL_API int tul__mem_link_add(void *p);
TUL_API int tul__mem_link_get(void *p, int *link_count);
TUL_API int tul__mem_set_external_manager(const tul_mem_manager *manager);
TUL_API void tul__mem_set_failure_code(tul_byte on);
TUL_API int tul__mem_get_failure_code(int *code);
TUL_API int tul__mem_move(void *dest, const void *src, int n);
TUL_API void *tul__mem_memcpy(void *dest, const void *src, int64_t size);
TUL_API void *tul__mem_memmove(void *dest, const void *src, int64_t size);
TUL_API tul_byte tul__mem_pointer_ok(const void *p);
TUL_API int tul__mem_validate(void);
TUL_API void tul__mem_mark(tul_byte flag);
TUL_API int tul__mem_log(void);
TUL_API int tul__mem_report(const char *path);
TUL_API void mem_log_summary(char *buf);
TUL_API void tul__mem_print_info(void);
TUL_API void tul__mem_print_info2(const tul_mem_info *since);
TUL_API int tul__mem_get_info(tul_mem_info *info);
TUL_API int tul__mem_set_heap_size(const char *megabytes);
TUL_API void tul__mem_set_lfh_flag(int flag);
TUL_API int tul__mem_heap_compact(void);
TUL_API int tul__mem_free_malloc_buf(void);
TUL_API int tul__mem_pool_add_type(tul_mem_pool_type **pool);

TUL_END_DECLS

#endif
