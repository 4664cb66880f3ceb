// Error texts: the catalogue that turns status codes into texts, the extended error
// text of the last user-visible failure, the error sound that follows every internal
// failure, and the runtime's error text.
//
// The catalogue keeps its texts in two pools (English, translations) addressed by
// offsets, one record per code (module index, code, two offsets), and a hash table
// from code to record, so growing a pool never moves a record's text from under it.
// The first text of a code wins; later ones are dropped (and reported on request).
#define TUL_SRC "code/tul/tul_err"
#include "tul_frame.h"
#include "tul_err_int.h"
#include "tul_fs.h"
#include "tul_hold_int.h"
#include "tul_nls_int.h"
#include "tul_unix.h"
#include "plat_sound.h"

#include <errno.h>
#include <initializer_list>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

namespace {

constexpr int ext_part_size = 10000;  // one formatted part of the extended text
constexpr int ext_join_size = 20000;  // the kept text, a line feed and the new part

struct err_record {
    int module_ind; // into modules
    int code;
    int err_offset;   // English text in errs_buf; -1: none
    int trans_offset; // translation in trans_buf; -1: none
};

// One slot of the code index: the code with its record and the record's offsets, so
// that a lookup reads one cache line (the record itself is read for its module).
struct err_slot {
    int code;
    int record;
    int err_offset;
    int trans_offset;
};

struct err_pool {
    char *p;
    int64_t size, used;
};

struct {
    char *err_ext = nullptr;   // tracked block, or null
    int err_ext_status = -1;   // code the text belongs to; -1: none
    char sound_path[512] = "";
    char audio_path[512] = "";  // kept for the application; not used here
    tul_byte sound_flag = 1;
    tul_byte sound_running = 0; // a report inside the sound must not start it again
    int sound_requests = 0;
    int sound_plays = 0;
    tul_err_param_get_fn param_get = nullptr;       // tests' parameter; null: the configuration
    tul_err_param_update_fn param_update = nullptr;
    err_pool errs_buf = {};     // English texts
    err_pool trans_buf = {};    // translated texts
    char **modules = nullptr;   // module names (tracked copies), in order of first appearance
    int num_modules = 0, alloc_modules = 0;
    char last_module[100] = ""; // the module met last, and its index
    int last_module_ind = -1;
    err_record *errs_table = nullptr;
    int num_errs_table = 0, alloc_errs_table = 0;
    err_slot *slots = nullptr;  // code index, open addressing; record -1: empty
    int num_slots = 0;          // a power of two, or 0 before the first read
    int num_indexed = 0;        // records the index holds
} err_state;

// Translates fmt and formats it into part (ext_part_size bytes).  A key still
// present afterwards means a translation whose text is itself a key.
void ext_format(char *part, const char *fmt, va_list args)
{
    vsnprintf(part, ext_part_size, tul__nls_nlst(fmt), args);
    const char *p = strstr(part, "@$@#");  // the marker's bytes, in any language
    (void)TUL_CHECK(p == TUL_NULL);
}

// Replaces the kept text by a copy of text, under status.
void ext_keep(int status, const char *text, size_t len)
{
    char *err_ext = (char *)TUL_MALLOC(len + 1);
    if (TUL_CHECK(TUL_PTR_OK(err_ext))) {
        memcpy(err_ext, text, len);
        err_ext[len] = '\0';
    }
    if (err_state.err_ext != nullptr)
        TUL_FREE(err_state.err_ext);
    err_state.err_ext = err_ext;
    err_state.err_ext_status = status;
}

constexpr int line_size = 500;  // a line of 498 characters, its line feed and the NUL
constexpr int text_size = 500;  // a text of 499 characters and the NUL
constexpr int64_t errs_step = 10000;

// The code index.  Lookups run for every code an application shows, so the index is
// an open-addressed table of its own (a handle table's lookup costs four times a
// std::unordered_map find): linear probing, at most half full.  The slot is the
// code's low bits: the codes of one module are neighbours, so are their slots, and
// a catalogue's lookups stay within few cache lines.

// The slot holding code, or the empty slot where it would go.
int find_slot(int code)
{
    uint32_t mask = (uint32_t)err_state.num_slots - 1;
    uint32_t i = (uint32_t)code & mask;
    for (;;) {
        const err_slot &sl = err_state.slots[i];
        if (sl.record < 0 || sl.code == code)
            return (int)i;
        i = (i + 1) & mask;
    }
}

// A fresh, empty index of at least want slots; false when the heap refuses.
bool index_reset(int want)
{
    int n = 16384; // 10,000 codes at creation keep it below half full
    while ((int64_t)n < (int64_t)want * 2)
        n *= 2;
    err_slot *slots = (err_slot *)TUL_MALLOC((int64_t)n * (int64_t)sizeof(err_slot));
    if (!TUL_CHECK(slots != TUL_NULL))
        return false;
    memset(slots, 0xff, (size_t)n * sizeof(err_slot));
    if (err_state.slots != nullptr)
        TUL_FREE(err_state.slots);
    err_state.slots = slots;
    err_state.num_slots = n;
    err_state.num_indexed = 0;
    return true;
}

// Doubles the index over the records it holds.
bool index_grow()
{
    err_slot *old = err_state.slots;
    int old_n = err_state.num_slots;
    int n = 2 * old_n;
    err_slot *slots = (err_slot *)TUL_MALLOC((int64_t)n * (int64_t)sizeof(err_slot));
    if (!TUL_CHECK(slots != TUL_NULL))
        return false;
    memset(slots, 0xff, (size_t)n * sizeof(err_slot));
    err_state.slots = slots;
    err_state.num_slots = n;
    for (int i = 0; i < old_n; i++)
        if (old[i].record >= 0)
            slots[find_slot(old[i].code)] = old[i];
    TUL_FREE(old);
    return true;
}

const char *module_name(int ind) { return TUL_IDX_OK(ind, err_state.num_modules) ? err_state.modules[ind] : nullptr; }

// Appends a text and its NUL to a pool; its offset, or -1.
int pool_add(err_pool *pool, const char *s)
{
    int64_t n = (int64_t)strlen(s);
    if (pool->used + n + 1 > pool->size) {
        int64_t size = pool->size + n + errs_step;
        char *p = size <= INT_MAX ? (char *)TUL_REALLOC(pool->p, size) : nullptr;
        if (p == nullptr)
            return -1;
        memset(p + pool->size, 0, (size_t)(size - pool->size));
        pool->p = p;
        pool->size = size;
    }
    int off = (int)pool->used;
    memcpy(pool->p + off, s, (size_t)n + 1);
    pool->used += n + 1;
    return off;
}

// The index of a module name (kept to 99 characters), added when new; -1.
int module_index(const char *module)
{
    (void)TUL_CHECK_TEXT(TUL_LEN(module) <= (int)sizeof(err_state.last_module) - 1,
                         "((module)?(int)strlen(module):0) <= (sizeof(last_module)-1)");
    char name[sizeof(err_state.last_module)];
    tul__str_ncpy(name, module, (int)sizeof(name) - 1);
    if (err_state.last_module_ind >= 0 && strcmp(err_state.last_module, name) == 0)
        return err_state.last_module_ind;
    int ind = -1;
    for (int i = 0; i < err_state.num_modules && ind < 0; i++)
        if (strcmp(err_state.modules[i], name) == 0)
            ind = i;
    if (ind < 0) {
        if (err_state.num_modules == err_state.alloc_modules) {
            int64_t alloc = (int64_t)err_state.num_modules + 100;
            char **modules = (char **)TUL_REALLOC(err_state.modules, alloc * (int64_t)sizeof(char *));
            if (!TUL_CHECK(modules != TUL_NULL))
                return -1;
            err_state.modules = modules;
            err_state.alloc_modules = (int)alloc;
        }
        char *copy = tul__str_dup_fn(name, TUL_SRC, __LINE__);
        if (!TUL_CHECK_TEXT(copy != nullptr, "modules != ((void *)0)"))
            return -1;
        ind = err_state.num_modules++;
        err_state.modules[ind] = copy;
    }
    memcpy(err_state.last_module, name, sizeof(name));
    err_state.last_module_ind = ind;
    return ind;
}

bool report_duplicates()
{
    const char *v = getenv("TUL_ERR_REPORT_DUPLICATES");
    return v != nullptr && v[0] != '\0' && strcmp(v, "NO") != 0;
}

// Files one text under a code; 0 or -1.
int store_entry(int code, const char *module, const char *text, bool translated)
{
    err_pool *pool = translated ? &err_state.trans_buf : &err_state.errs_buf;
    int off = pool_add(pool, text);
    if (off < 0) {
        TUL_REPORT_TEXT(translated ? "trans_buf != ((void *)0)" : "errs_buf != ((void *)0)");
        return -1;
    }
    int mod = module_index(module);
    if (mod < 0)
        return -1;
    if (2 * (int64_t)(err_state.num_indexed + 1) > (int64_t)err_state.num_slots && !index_grow())
        return -1;
    int slot = find_slot(code);
    if (err_state.slots[slot].record >= 0) {
        err_record &r = err_state.errs_table[err_state.slots[slot].record];
        if (translated && r.module_ind == mod) {
            r.trans_offset = off;
            err_state.slots[slot].trans_offset = off;
        } else if (report_duplicates()) {
            const char *kept = module_name(r.module_ind);
            tul__log_write("INTERNAL", "Error number duplicated: %d\n   Found in modules %s and %s\n", code,
                           kept != nullptr ? kept : "Unknown", module_name(mod));
        }
        return 0;
    }
    if (err_state.num_errs_table == err_state.alloc_errs_table) {
        int64_t alloc = (int64_t)err_state.alloc_errs_table + 1000;
        err_record *t = (err_record *)TUL_REALLOC(err_state.errs_table, alloc * (int64_t)sizeof(err_record));
        if (!TUL_CHECK_TEXT(t != nullptr, "errs_table != ((void *)0)"))
            return -1;
        memset(t + err_state.alloc_errs_table, 0xff, (size_t)(alloc - err_state.alloc_errs_table) * sizeof(err_record));
        err_state.errs_table = t;
        err_state.alloc_errs_table = (int)alloc;
    }
    err_state.num_indexed++;
    err_record &r = err_state.errs_table[err_state.num_errs_table];
    r.module_ind = mod;
    r.code = code;
    (translated ? r.trans_offset : r.err_offset) = off;
    err_state.slots[slot] = {code, err_state.num_errs_table++, r.err_offset, r.trans_offset};
    return 0;
}

// The next line of fp in buf, without its line end; false at the end.  A line longer
// than the buffer is skipped whole, so its tail cannot pass for a line of its own.
bool next_line(FILE *fp, char *buf)
{
    for (;;) {
        if (fgets(buf, line_size, fp) == nullptr)
            return false;
        size_t n = strlen(buf);
        if ((n > 0 && buf[n - 1] == '\n') || feof(fp))
            return true;
        int c;
        while ((c = fgetc(fp)) != EOF && c != '\n') {
        }
    }
}

// Leading and trailing blanks, tabs and line ends off, in place; the start.
char *trim(char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r'))
        s[--n] = '\0';
    return s;
}

// The entry being collected from an errors file.
struct pending_entry {
    bool active = false;
    int code = 0;
    char module[100] = "";
    char pmess[text_size] = "";

    void start(int c, const char *mod, const char *first)
    {
        active = true;
        code = c;
        tul__str_ncpy(module, mod, (int)sizeof(module) - 1);
        (void)TUL_CHECK_TEXT(TUL_LEN(first) <= (int)sizeof(pmess) - 1, "((mess)?(int)strlen(mess):0) <= (sizeof (pmess) - 1)");
        tul__str_ncpy(pmess, first, (int)sizeof(pmess) - 1);
        add("\n");
    }
    void add(const char *s)
    {
        tul__str_ncat(pmess, s, (int)sizeof(pmess) - 1); // reports and cuts past 499 characters
    }
    // Files the entry (its last line feed, and carriage returns before it, removed).
    int finish(bool translated)
    {
        if (!active)
            return 0;
        active = false;
        size_t n = strlen(pmess);
        if (n > 0 && pmess[n - 1] == '\n') {
            pmess[--n] = '\0';
            while (n > 0 && pmess[n - 1] == '\r')
                pmess[--n] = '\0';
        }
        return store_entry(code, module, pmess, translated);
    }
};

constexpr int unreadable = -2; // a file that cannot be opened (the catalogue is whole)

// Reads one errors file: the entries of one module (module given) or the combined
// file (module null).  0, unreadable, or -1 when the catalogue could not keep a text.
int read_errors_file(const char *path, const char *module, bool translated)
{
    FILE *fp = fopen(path, "re");
    if (fp == nullptr) {
        tul__log_write("ERROR", module != nullptr
                                    ? "@$@#tul_err@$@#GENERAL@$@#215@$@#unable to open errors file - %s"
                                    : "@$@#tul_err@$@#GENERAL@$@#300@$@#unable to open errors file - %s",
                       path);
        TUL_SYSFAIL("fopen");
        return unreadable;
    }
    bool convert = module == nullptr && !tul__nls_native_encoding();
    pending_entry e;
    char buf[line_size];
    int status = 0;
    while (status == 0 && next_line(fp, buf)) {
        char *line = buf;
        held_block sjis;
        if (convert) {
            char *sjis_buf = nullptr;
            if (tul__nls_global2native(buf, &sjis_buf) == 0) {
                sjis.reset(sjis_buf);
                (void)TUL_CHECK_TEXT(TUL_LEN(sjis_buf) <= (int)sizeof(buf) - 1,
                                     "((sjis_buf)?(int)strlen(sjis_buf):0) <= (sizeof(buf)-1)");
                tul__str_ncpy(buf, sjis_buf, (int)sizeof(buf) - 1);
            }
        }
        line = trim(line);
        if (line[0] == '\0' || line[0] == '#')
            continue;
        int code = 0;
        char mod[100];
        const char *text = nullptr;
        if (module != nullptr && sscanf(line, "$%d", &code) == 1) {
            const char *blank = strpbrk(line, " \t");
            text = blank != nullptr ? blank : "";
        } else if (module == nullptr && sscanf(line, "$%99s $%d", mod, &code) == 2) {
            // Past the module, the blank, the "$" and the number.
            const char *p = line + 1 + strlen(mod);
            while (*p == ' ' || *p == '\t')
                p++;
            p++;
            const char *blank = strpbrk(p, " \t");
            text = blank != nullptr ? blank : "";
        }
        if (text == nullptr) {
            if (e.active) {
                e.add(line);
                e.add("\n");
            }
            continue;
        }
        status = e.finish(translated);
        char first[line_size];
        snprintf(first, sizeof(first), "%s", text);
        e.start(code, module != nullptr ? module : mod, trim(first));
    }
    if (status == 0)
        status = e.finish(translated);
    fclose(fp);
    return status;
}

// The errors files of one directory: ALL_ERRS when it exists, else every file
// matching wild (in name order, so the first text of a code is the same everywhere).
int read_errors_dir(const char *dir, const char *wild, bool translated)
{
    char all[1100];
    snprintf(all, sizeof(all), "%s/%s", dir, "ALL_ERRS");
    if (tul__unix_access(all, 0) == 0)
        return read_errors_file(all, nullptr, translated) == 0 ? 0 : -1;
    char **list = nullptr;
    int num = 0;
    int status = tul__fs_dir(dir, wild, &list, &num, 1);
    if (status != 0)
        return status;
    for (int i = 0; i < num; i++) {
        char path[1100], module[100];
        snprintf(path, sizeof(path), "%s/%s", dir, list[i]);
        tul__str_ncpy(module, list[i], (int)sizeof(module) - 1);
        char *dot = strrchr(module, '.');
        if (dot != nullptr)
            *dot = '\0';
        int st = read_errors_file(path, module, translated);
        if (st != 0)
            tul__log_write("ERROR",
                           translated ? "@$@#tul_err@$@#GENERAL@$@#179@$@#error while reading translated errors file - %s"
                                      : "@$@#tul_err@$@#GENERAL@$@#146@$@#error while reading errors file - %s",
                           path);
        // A file that cannot be opened is skipped; a text the catalogue could not keep
        // ends the read, so that its caller does not take a catalogue with holes for whole.
        if (st == -1) {
            status = -1;
            break;
        }
    }
    tul__str_list_text_free(list, num);
    return status;
}

void play_sound()
{
    int registered = 0, enabled = 0;
    tul_err_param_get_fn get = err_state.param_get != nullptr ? err_state.param_get : tul_err_sound_param;
    if (get(&registered, &enabled) != 0) {
        TUL_TRACE();
        return;
    }
    if ((registered && !enabled) || err_state.sound_path[0] == '\0')
        return;
    char path[1024];
    if (tul__unix_adjust_path(err_state.sound_path, path, 0) != 0)
        return;
    plat_play_sound(getenv("TUL_SOUND_PLAYER"), path);
}

} // namespace

extern "C" {

TUL_API void tul__err_ext(int status, const char *fmt, ...)
{
    TUL_GUARD_VOID(TUL_PTR_OK(fmt));
    char part[ext_part_size];
    va_list args;
    va_start(args, fmt);
    ext_format(part, fmt, args);
    va_end(args);
    ext_keep(status, part, strlen(part));
}

TUL_API void tul__err_ext_add(int status, const char *fmt, ...)
{
    TUL_GUARD_VOID(TUL_PTR_OK(fmt));
    char part[ext_part_size];
    va_list args;
    va_start(args, fmt);
    ext_format(part, fmt, args);
    va_end(args);
    if (status == -1)
        status = err_state.err_ext_status;
    const char *kept = err_state.err_ext;
    if (kept == nullptr || kept[0] == '\0') {
        ext_keep(status, part, strlen(part));
        return;
    }
    // The joined text is bounded like the rest, so it is built straight into its block.
    size_t len = strlen(kept) + 1 + strlen(part);
    if (len > ext_join_size - 1)
        len = ext_join_size - 1;
    char *err_ext = (char *)TUL_MALLOC(len + 1);
    if (!TUL_CHECK(TUL_PTR_OK(err_ext)))
        return;
    snprintf(err_ext, len + 1, "%s\n%s", kept, part);
    TUL_FREE(err_state.err_ext);
    err_state.err_ext = err_ext;
    err_state.err_ext_status = status;
}

TUL_API const char *tul__err_ext_get(int status)
{
    if (err_state.err_ext_status == -1 || err_state.err_ext_status != status)
        return nullptr;
    return err_state.err_ext;
}

TUL_API void tul__err_ext_reset(void)
{
    err_state.err_ext_status = -1;
    if (err_state.err_ext != nullptr)
        err_state.err_ext[0] = '\0';
}

TUL_API void tul__err_sound_enable(tul_byte flag) { err_state.sound_flag = flag; }

// On Linux the sound is a configured player command (TUL_SOUND_PLAYER) given the
// sound path; without one nothing plays.
TUL_API void tul__err_sound(void)
{
    if (!err_state.sound_flag)
        return;
    err_state.sound_requests++;
    if (err_state.sound_running)
        return;
    err_state.sound_running = 1;
    play_sound();
    err_state.sound_running = 0;
}

TUL_API void tul__err_toggle_sound_param(void)
{
    int registered = 0, enabled = 0;
    tul_err_param_get_fn get = err_state.param_get != nullptr ? err_state.param_get : tul_err_sound_param;
    tul_err_param_update_fn update =
        err_state.param_update != nullptr ? err_state.param_update : tul_err_sound_param_update;
    if (get(&registered, &enabled) != 0) {
        TUL_TRACE();
        return;
    }
    if (registered && update(enabled ? "no" : "yes") != 0)
        TUL_TRACE();
}

TUL_API int tul__err_set_vars(const tul_err_var *args, int num_args)
{
    TUL_GUARD(-1, args != TUL_NULL && num_args >= 0);
    for (int i = 0; i < num_args; i++) {
        if (args[i].name == nullptr)
            continue;
        char *field = nullptr;
        const char *report = nullptr;
        if (strcasecmp(args[i].name, "Tul_fsNsoundPath") == 0) {
            field = err_state.sound_path;
            report = "((args[i].val)?(int)strlen(args[i].val):0) <= (sizeof (sound_path) - 1)";
        } else if (strcasecmp(args[i].name, "Tul_fsNaudioPath") == 0) {
            field = err_state.audio_path;
            report = "((args[i].val)?(int)strlen(args[i].val):0) <= (sizeof (audio_path) - 1)";
        } else {
            continue;
        }
        (void)TUL_CHECK_TEXT(TUL_LEN(args[i].val) <= (int)sizeof(err_state.sound_path) - 1, report);
        tul__str_ncpy(field, args[i].val != nullptr ? args[i].val : "", (int)sizeof(err_state.sound_path) - 1);
    }
    return 0;
}

TUL_API void tul__err_enable(void) {}

TUL_API int tul__err_read(const char *path, const char *wild)
{
    TUL_GUARD(-1, path != TUL_NULL && wild != TUL_NULL);
    // A new index: codes read before are no duplicates of what this read brings.
    if (!index_reset(10000))
        return -1;
    TUL_CALL(read_errors_dir(path, wild, false));
    // By the language, not the English flag: that flag is set for every single-byte
    // language too, and German texts would never be read.
    if (tul__nls_lang() == 0)
        return 0;
    const char *err_path = tul__nls_err_path();
    char trans_path[1024];
    (void)TUL_CHECK_TEXT(TUL_LEN(err_path) <= (int)sizeof(trans_path) - 1,
                         "((tul__nls_err_path())?(int)strlen(tul__nls_err_path()):0) <= (sizeof(trans_path)-1)");
    tul__str_ncpy(trans_path, err_path, (int)sizeof(trans_path) - 1);
    TUL_CALL(read_errors_dir(trans_path, wild, true));
    return 0;
}

TUL_API const char *tul__err_get(int status, const char **module_p)
{
    if (TUL_PTR_OK(module_p))
        *module_p = nullptr;
    if (status == 0)
        return "OK";
    const err_slot *err = err_state.num_slots > 0 ? &err_state.slots[find_slot(status)] : nullptr;
    int err_ind = err != nullptr ? err->record : -1;
    if (!TUL_CHECK_TEXT(TUL_IDX_OK(err_ind, err_state.num_errs_table),
                        "found == 1 && ((err_ind) >= 0 && (err_ind) < (num_errs_table))")) {
        tul__log_write("INTERNAL", "Error number not found: %d", status);
        return nullptr;
    }
    if (TUL_PTR_OK(module_p))
        *module_p = module_name(err_state.errs_table[err_ind].module_ind);
    if (tul_nls_state.lang != 0 && err->trans_offset >= 0)
        return err_state.trans_buf.p + err->trans_offset;
    if (!TUL_CHECK_TEXT(err->err_offset >= 0 && err_state.errs_buf.p != nullptr && err->err_offset < err_state.errs_buf.used,
                        "err->err_offset >= 0 && errs_buf != ((void *)0) && err->err_offset < num_errs_buf"))
        return "Undefined error";
    return err_state.errs_buf.p + err->err_offset;
}

TUL_API void tul__err_mess(int status, char *mess_p)
{
    TUL_GUARD_VOID(TUL_PTR_OK(mess_p));
    const char *module = nullptr;
    const char *err_text = tul__err_get(status, &module);
    if (status == 0) {
        snprintf(mess_p, TUL_ERR_MESS_SIZE, "%s-%d-%s", "tul_err", status, err_text);
        return;
    }
    if (!TUL_CHECK_QUIET(TUL_PTR_OK(err_text))) {
        snprintf(mess_p, TUL_ERR_MESS_SIZE, tul__nls_nlst("@$@#tul_err@$@#GENERAL@$@#631@$@#Error status = %d"), status);
        return;
    }
    snprintf(mess_p, TUL_ERR_MESS_SIZE, "%s-%d-%s", module != nullptr ? module : "Unknown", status, err_text);
}

TUL_API const char *tul__err_unix(void) { return strerror(errno); }

int tul_err_sound_requests(void) { return err_state.sound_requests; }

void tul_err_reset_catalogue(void)
{
    for (err_pool *pool : {&err_state.errs_buf, &err_state.trans_buf}) {
        if (pool->p != nullptr)
            TUL_FREE(pool->p);
        *pool = {};
    }
    for (int i = 0; i < err_state.num_modules; i++)
        TUL_FREE(err_state.modules[i]);
    if (err_state.modules != nullptr)
        TUL_FREE(err_state.modules);
    err_state.modules = nullptr;
    err_state.num_modules = err_state.alloc_modules = 0;
    err_state.last_module[0] = '\0';
    err_state.last_module_ind = -1;
    if (err_state.errs_table != nullptr)
        TUL_FREE(err_state.errs_table);
    err_state.errs_table = nullptr;
    err_state.num_errs_table = err_state.alloc_errs_table = 0;
    if (err_state.slots != nullptr)
        TUL_FREE(err_state.slots);
    err_state.slots = nullptr;
    err_state.num_slots = err_state.num_indexed = 0;
}

void tul_err_set_sound_param_fns(tul_err_param_get_fn get, tul_err_param_update_fn update)
{
    err_state.param_get = get;
    err_state.param_update = update;
}

}
