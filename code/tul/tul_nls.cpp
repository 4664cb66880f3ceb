// Message keys and string catalogues: start-up, loading the string files, and the
// translation of keys.
//
//   key "@$@#tul_err@$@#GENERAL@$@#146@$@#error while reading errors file - %s"
//        |            |             |     |
//        module       category      number default text    (cut into module buffers;
//                                                          the default into one of 100
//                                                          rotating buffers)
//   module record   found by the checksum of "tul_err" in a sorted index of the
//                   records, then by name among equal checksums
//   string entry    found by the checksum of the escaped default text in the record's
//                   sorted index, then by text (and category) among equal checksums
//   answer          the translation from the translation pool when it exists and its
//                   conversions match the English text, else the default text
//
// Records and entries stay in the order they were added, so the indexes handed out
// by tul__nls_add_module and the "first entry with this number" rule hold; each keeps
// a sorted index beside it, rebuilt on the first lookup after an addition, so texts
// and modules added after loading are found too.
#define TUL_SRC "code/tul/tul_nls"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_i18n.h"
#include "tul_kelto.h"
#include "tul_map_int.h"
#include "tul_nls_int.h"
#include "tul_sort.h"
#include "tul_str_enc_int.h"
#include "tul_str_int.h"
#include "tul_unix.h"
#include "tul_fs.h"

#include <algorithm>
#include <initializer_list>
#include <locale.h>
#include <stdlib.h>
#include <strings.h>

namespace {

constexpr char key_marker[] = "@$@#";
constexpr int marker_len = 4;
constexpr int entry_magic = 121212;
constexpr int num_defaults = 100;   // rotating default-text buffers
constexpr int64_t pool_step = 50000;
constexpr int name_size = 100;      // module names: 99 characters

struct nls_entry {
    int eng_off;      // English text in texts_buf
    int trans_off;    // translation in trans_buf; -1: none
    int magic;        // entry_magic
    int number;       // number from the file
    uint32_t checksum; // of the English text (as stored, quotes escaped)
    char *category;   // tracked copy, or null
    tul_byte usable;  // the translation's conversions match: it may be answered
};

struct nls_table {
    char module[name_size];
    uint32_t checksum;  // of the module name
    nls_entry *strings; // in the order added
    int num, alloc;
    int *index;         // entry positions sorted by checksum (then position)
    int indexed;        // entries the index covers; stale when below num
};

// A growing module buffer (tracked).
struct grow_buf {
    char *p;
    int64_t size;
};

struct {
    nls_table *tables;  // in the order added
    int num_tables, alloc_tables;
    int *order;         // table positions sorted by checksum (then position)
    int ordered;        // tables the order covers
    grow_buf texts_buf; // English texts
    int64_t texts_used;
    grow_buf trans_buf; // translations
    int64_t trans_used;
    grow_buf file_buf;  // one string file while it is read
    grow_buf cut_module, cut_category, cut_number;
    grow_buf defaults[num_defaults];
    int next_default;   // the buffer the next cut uses
    grow_buf escaped;   // a default text with its quotes escaped
    int renumber_hd;    // header catalogues: (file record x 1000 + number) -> number
    int renumber_next;  // the next number handed out there
} nls_state;

// Room for need bytes: the part's length plus the larger of that length plus one
// and twice the old size (the doubling capped at 1,000,000).
bool reserve(grow_buf *b, int64_t len)
{
    if (b->size >= len + 1)
        return true;
    int64_t twice = 2 * b->size;
    if (twice > 1000000)
        twice = 1000000;
    int64_t size = len + (len + 1 > twice ? len + 1 : twice);
    char *p = (char *)TUL_REALLOC(b->p, size);
    if (!TUL_CHECK(TUL_PTR_OK(p)))
        return false;
    b->p = p;
    b->size = size;
    return true;
}

// Copies n bytes and a NUL into b; false when it cannot grow.
bool store(grow_buf *b, const char *s, int64_t n)
{
    if (!reserve(b, n))
        return false;
    memcpy(b->p, s, (size_t)n);
    b->p[n] = '\0';
    return true;
}

uint32_t checksum_of(const char *s)
{
    int cs = 0;
    tul__str_checksum(s, &cs);
    return (uint32_t)cs;
}

// Appends a text and its NUL to a pool (growing by the text plus 50,000 bytes,
// zero-filled); its offset, or -1.
int pool_add(grow_buf *pool, int64_t *used, const char *s, int64_t n)
{
    if (*used + n + 1 > pool->size) {
        int64_t size = pool->size + n + pool_step;
        if (size > INT_MAX)
            return -1;
        char *p = (char *)TUL_REALLOC(pool->p, size);
        if (p == nullptr)
            return -1;
        memset(p + pool->size, 0, (size_t)(size - pool->size));
        pool->p = p;
        pool->size = size;
    }
    int off = (int)*used;
    memcpy(pool->p + off, s, (size_t)n);
    pool->p[off + n] = '\0';
    *used += n + 1;
    return off;
}

const char *eng_text(const nls_entry &e) { return nls_state.texts_buf.p + e.eng_off; }
const char *trans_text(const nls_entry &e) { return nls_state.trans_buf.p + e.trans_off; }

void refresh_order()
{
    if (nls_state.ordered == nls_state.num_tables)
        return;
    int *o = (int *)TUL_REALLOC(nls_state.order, (int64_t)(nls_state.alloc_tables > 0 ? nls_state.alloc_tables : 1) *
                                                     (int64_t)sizeof(int));
    if (!TUL_CHECK(TUL_PTR_OK(o)))
        return;
    nls_state.order = o;
    for (int i = 0; i < nls_state.num_tables; i++)
        o[i] = i;
    const nls_table *t = nls_state.tables;
    std::sort(o, o + nls_state.num_tables, [t](int a, int b) {
        return t[a].checksum != t[b].checksum ? t[a].checksum < t[b].checksum : a < b;
    });
    nls_state.ordered = nls_state.num_tables;
}

void refresh_index(nls_table *t)
{
    if (t->indexed == t->num)
        return;
    int *ix = (int *)TUL_REALLOC(t->index, (int64_t)(t->alloc > 0 ? t->alloc : 1) * (int64_t)sizeof(int));
    if (!TUL_CHECK(TUL_PTR_OK(ix)))
        return;
    t->index = ix;
    for (int i = 0; i < t->num; i++)
        ix[i] = i;
    const nls_entry *e = t->strings;
    std::sort(ix, ix + t->num, [e](int a, int b) {
        return e[a].checksum != e[b].checksum ? e[a].checksum < e[b].checksum : a < b;
    });
    t->indexed = t->num;
}

// The record named module, or -1: the first of the run of its checksum, then by name.
int find_table(const char *module, uint32_t cs)
{
    refresh_order();
    if (nls_state.ordered != nls_state.num_tables)
        return -1;
    const int *o = nls_state.order;
    const nls_table *t = nls_state.tables;
    const int *it = std::lower_bound(o, o + nls_state.num_tables, cs,
                                     [t](int a, uint32_t c) { return t[a].checksum < c; });
    for (; it != o + nls_state.num_tables && t[*it].checksum == cs; ++it)
        if (strcmp(t[*it].module, module) == 0)
            return *it;
    return -1;
}

bool same_category(const char *a, const char *b) { return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

// The entry of t with English text eng (as stored) and checksum cs: among equal
// checksums the one whose category matches too, else the first whose text matches.
const nls_entry *find_entry(nls_table *t, const char *category, const char *eng, uint32_t cs)
{
    refresh_index(t);
    if (t->indexed != t->num)
        return nullptr;
    const int *ix = t->index;
    const nls_entry *e = t->strings;
    const int *it = std::lower_bound(ix, ix + t->num, cs, [e](int a, uint32_t c) { return e[a].checksum < c; });
    const nls_entry *text_match = nullptr;
    for (; it != ix + t->num && e[*it].checksum == cs; ++it) {
        const nls_entry &en = e[*it];
        if (strcmp(eng_text(en), eng) != 0)
            continue;
        if (same_category(en.category, category))
            return &en;
        if (text_match == nullptr)
            text_match = &en;
    }
    return text_match;
}

// The default text with a back slash before every double quote, as the files hold it.
const char *escape_quotes(const char *text)
{
    if (strchr(text, '"') == nullptr)
        return text;
    int64_t n = 0;
    for (const char *p = text; *p != '\0'; p++)
        n += *p == '"' ? 2 : 1;
    if (!reserve(&nls_state.escaped, n))
        return nullptr;
    char *w = nls_state.escaped.p;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '"')
            *w++ = '\\';
        *w++ = *p;
    }
    *w = '\0';
    return nls_state.escaped.p;
}

// The translation of def in module (category separating equal texts), or null.
// lyrx: the whole-text lookup, which runs in English too.  report: a missing module
// is worth a quiet report (the key's own module, not the fallbacks).
const char *lookup(const char *module, const char *category, const char *def, bool lyrx, bool report)
{
    if (tul_nls_state.lang == 0 && !lyrx)
        return nullptr;
    int ti = find_table(module, checksum_of(module));
    if (ti < 0) {
        if (report)
            TUL_REPORT_QUIET_TEXT("f_p != ((void *)0)");
        return nullptr;
    }
    const char *eng = escape_quotes(def);
    if (eng == nullptr)
        return nullptr;
    const nls_entry *e = find_entry(&nls_state.tables[ti], category, eng, checksum_of(eng));
    if (e == nullptr || e->trans_off < 0 || !e->usable)
        return nullptr;
    return trans_text(*e);
}

// Cuts a key into the module buffers; false (after the reports) when it has fewer
// than four markers.  *def_p: the default text's buffer (or, should a buffer fail to
// grow, the default text inside the key).
bool cut_key(const char *in_str, const char **def_p)
{
    const char *f[4];
    const char *p = in_str;
    int status = 0;
    for (int i = 0; i < 4; i++) {
        const char *m = strstr(p, key_marker);
        if (m == nullptr) {
            status = -1;
            break;
        }
        f[i] = m + marker_len;
        p = f[i];
    }
    if (!TUL_CHECK(status == 0)) {
        tul__log_write("ERROR", "Problems to cut string - %s", in_str);
        return false;
    }
    grow_buf *parts[3] = {&nls_state.cut_module, &nls_state.cut_category, &nls_state.cut_number};
    bool ok = true;
    for (int i = 0; i < 3 && ok; i++)
        ok = store(parts[i], f[i], f[i + 1] - marker_len - f[i]);
    grow_buf *d = &nls_state.defaults[nls_state.next_default];
    nls_state.next_default = (nls_state.next_default + 1) % num_defaults;
    if (ok && store(d, f[3], (int64_t)strlen(f[3])))
        *def_p = d->p;
    else
        *def_p = f[3];
    return ok;
}

const char *translate(const char *in_str)
{
    if (!TUL_CHECK(TUL_PTR_OK(in_str)))
        return in_str;
    if (strncmp(in_str, key_marker, marker_len) != 0)
        return in_str;
    const char *def = nullptr;
    if (!cut_key(in_str, &def))
        return def != nullptr ? def : in_str;
    if (tul_nls_state.defaults_only)
        return def;
    const char *module = nls_state.cut_module.p, *category = nls_state.cut_category.p;
    const char *t = lookup(module, category, def, false, true);
    if (t == nullptr && tul_nls_state.lang != 0) {
        t = lookup("main_hfname", category, def, false, false);
        if (t == nullptr)
            t = lookup("main_hfname_static", category, def, false, false);
    }
    return t != nullptr ? t : def;
}

// The placeholders the log's report compares: after each "%" and any digits, points
// and minus signs, up to one of the letters that end a conversion.
bool fields_differ(const char *a, const char *b)
{
    auto next = [](const char **p, char *out) -> bool {
        const char *s = *p != nullptr ? strchr(*p, '%') : nullptr;
        if (s == nullptr)
            return false;
        s++;
        while (*s != '\0' && strchr("0123456789.-", *s) != nullptr)
            s++;
        int n = 0;
        while (*s != '\0' && n < 7) {
            char c = *s++;
            out[n++] = c;
            if (strchr("Xbcdfglsuxy", c) != nullptr)
                break;
        }
        out[n] = '\0';
        *p = s;
        return true;
    };
    for (;;) {
        char ca[8], cb[8];
        bool ha = next(&a, ca), hb = next(&b, cb);
        if (ha != hb)
            return true;
        if (!ha)
            return false;
        if (strcmp(ca, cb) != 0)
            return true;
    }
}

void free_tables()
{
    for (int i = 0; i < nls_state.num_tables; i++) {
        nls_table &t = nls_state.tables[i];
        for (int k = 0; k < t.num; k++)
            if (t.strings[k].category != nullptr)
                TUL_FREE(t.strings[k].category);
        if (t.strings != nullptr)
            TUL_FREE(t.strings);
        if (t.index != nullptr)
            TUL_FREE(t.index);
    }
    if (nls_state.tables != nullptr)
        TUL_FREE(nls_state.tables);
    if (nls_state.order != nullptr)
        TUL_FREE(nls_state.order);
    nls_state.tables = nullptr;
    nls_state.order = nullptr;
    nls_state.num_tables = nls_state.alloc_tables = nls_state.ordered = 0;
}

// One entry's number for the target record of a header catalogue.
int renumber(int own, int number, tul_byte english)
{
    unsigned key = (unsigned)own * 1000u + (unsigned)number;
    tul_byte found = 0;
    int value = -1;
    if (english) {
        int next = nls_state.renumber_next;
        if (tul__sort_hadd(nls_state.renumber_hd, key, next, 1, &found, &value) != 0) {
            TUL_TRACE();
            return -1;
        }
        if (!found) {
            nls_state.renumber_next++;
            value = next;
        }
        return value;
    }
    if (tul__sort_hadd(nls_state.renumber_hd, key, 0, 0, &found, &value) != 0 || !found)
        return -1;
    return value;
}

// Reads the entries of one string file ("$@number,CATEGORY,\"text\"").
int parse_entries(const char *path, int target, int own, const char *text, tul_byte english)
{
    const char *p = text;
    while ((p = strstr(p, "$@")) != nullptr) {
        p += 2;
        int64_t num = 0;
        while (*p >= '0' && *p <= '9') {
            if (num < INT_MAX)
                num = num * 10 + (*p - '0');
            p++;
        }
        if (num > INT_MAX)
            num = INT_MAX;
        if (!TUL_CHECK(num > 0))
            return 0;
        if (*p != ',')
            return 0;
        const char *cat = ++p;
        const char *comma = strchr(cat, ',');
        if (comma == nullptr)
            return 0;
        char category[100];
        int64_t clen = comma - cat;
        if (clen > (int64_t)sizeof(category) - 1)
            clen = sizeof(category) - 1;
        memcpy(category, cat, (size_t)clen);
        category[clen] = '\0';
        p = comma + 1;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p != '"')
            return 0;
        const char *start = ++p, *end = nullptr;
        for (const char *q = start; *q != '\0'; q++) {
            if (*q != '"')
                continue;
            bool escaped = q > start && q[-1] == '\\' && !(q - 1 > start && q[-2] == '\\');
            if (!escaped) {
                end = q;
                break;
            }
        }
        if (end == nullptr)
            return 0;
        int number = (int)num;
        if (target != own) {
            TUL_CALL(tul__nls_add_str(path, own, number, category, start, (int)(end - start), english));
            number = renumber(own, number, english);
        }
        TUL_CALL(tul__nls_add_str(path, target, number, category, start, (int)(end - start), english));
        p = end + 1;
    }
    return 0;
}

int read_string_file(int target, int own, const char *path, tul_byte english)
{
    tul_byte exists = 0;
    TUL_CALL(tul__unix_check_existance(path, &exists));
    if (!exists) {
        if (english || !tul_nls_state.quiet) {
            tul__log_write("ERROR", "Unable to find file - %s", path);
            return TUL_NLS_FAIL;
        }
        return 0;
    }
    FILE *fp = fopen(path, "rbe");
    if (fp == nullptr) {
        tul__log_write("ERROR", "Unable to open strings file - %s", path);
        TUL_SYSFAIL("fopen");
        return TUL_NLS_FAIL;
    }
    int64_t file_size = -1;
    if (fseek(fp, 0, SEEK_END) == 0)
        file_size = ftell(fp);
    rewind(fp);
    if (!TUL_CHECK(file_size >= 0 && file_size < INT_MAX)) {
        fclose(fp);
        return TUL_NLS_FAIL;
    }
    if (file_size == 0) {
        fclose(fp);
        if (!tul_nls_state.quiet)
            tul__log_write_severity(1, "File %s is empty", path);
        return 0;
    }
    if (!reserve(&nls_state.file_buf, file_size)) {
        fclose(fp);
        return TUL_NLS_ALLOC_FAIL;
    }
    int64_t actual = (int64_t)fread(nls_state.file_buf.p, 1, (size_t)file_size, fp);
    fclose(fp);
    if (!TUL_CHECK(actual == file_size))
        return TUL_NLS_FAIL;
    nls_state.file_buf.p[actual] = '\0';
    if (tul__nls_native_encoding())
        return parse_entries(path, target, own, nls_state.file_buf.p, english);
    held_block sjis;
    char *converted = nullptr;
    TUL_CALL(tul__nls_euc2sjis(nls_state.file_buf.p, &converted));
    sjis.reset(converted);
    return parse_entries(path, target, own, converted, english);
}

int load_catalogues()
{
    if (tul_nls_state.lang == 0 && !tul_nls_state.build_mode)
        return 0;
    char en_dir[1024], tr_dir[1024];
    snprintf(en_dir, sizeof(en_dir), "%s", tul__nls_str_path(1));
    snprintf(tr_dir, sizeof(tr_dir), "%s", tul__nls_str_path(0));
    char **list = nullptr;
    int count = 0;
    TUL_CALL(tul__fs_dir(en_dir, "*.str", &list, &count, 1));
    if (count == 0) {
        tul__str_list_text_free(list, count);
        return 0;
    }
    int status = 0;
    int *own = (int *)TUL_CALLOC(count, sizeof(int));
    if (!TUL_CHECK(TUL_PTR_OK(own))) {
        tul__str_list_text_free(list, count);
        return TUL_NLS_ALLOC_FAIL;
    }
    // Every file's record first, then "main_hfname" that collects the header catalogues.
    for (int i = 0; i < count && status == 0; i++) {
        char name[name_size];
        TUL_COPY_FIELD(name, list[i]);
        char *dot = strrchr(name, '.');
        if (dot != nullptr)
            *dot = '\0';
        own[i] = tul__nls_add_module(name);
        if (own[i] < 0)
            status = TUL_NLS_ALLOC_FAIL;
    }
    int main_ind = status == 0 ? tul__nls_add_module("main_hfname") : -1;
    if (status == 0 && main_ind < 0)
        status = TUL_NLS_ALLOC_FAIL;
    if (status == 0)
        status = tul__sort_hcreate(5000, 6000, &nls_state.renumber_hd);
    nls_state.renumber_next = 1;
    for (int i = 0; i < count && status == 0; i++) {
        const char *module = nls_state.tables[own[i]].module;
        const char *h = strchr(module, '.');
        int target = h != nullptr && h[1] == 'h' ? main_ind : own[i];
        char path[2100];
        snprintf(path, sizeof(path), "%s/%s", en_dir, list[i]);
        status = read_string_file(target, own[i], path, 1);
        if (status != 0) {
            tul__log_write_severity(1, "Error reading string file - %s", path);
            free_tables();
            break;
        }
        if (tul_nls_state.lang == 0)
            continue;
        snprintf(path, sizeof(path), "%s/%s", tr_dir, list[i]);
        if (read_string_file(target, own[i], path, 0) != 0)
            tul__log_write_severity(1, "Error reading translation file - %s", path);
    }
    tul__sort_hdestroy2(&nls_state.renumber_hd);
    TUL_FREE(own);
    tul__str_list_text_free(list, count);
    if (status == 0)
        refresh_order();
    return status;
}

// The runtime locale for the chosen language; "C" when the system lacks it.
void set_runtime_locale()
{
    const char *want = tul_nls_posix_locale(tul_nls_state.lang, tul_nls_state.encoding);
    const char *got = setlocale(LC_ALL, want);
    if (got == nullptr) {
        if (tul__log_print_debug("tul_nls"))
            tul__log_write_severity(2, "\n Locale %s (%s) is not installed, using C", want,
                                    tul_nls_lang_locale(tul_nls_state.lang));
        got = setlocale(LC_ALL, "C");
    }
    if (tul__log_print_debug("tul_nls"))
        tul__log_write_severity(2, "\n New locale is: %s", got != nullptr ? got : "(null)");
}

int start_up()
{
    TulNlsState &s = tul_nls_state;
    if (s.edir_path[0] == '\0') {
        const char *epath = tul__kelto_get_epath();
        (void)TUL_CHECK_TEXT(TUL_LEN(epath) <= (int)sizeof(s.edir_path) - 1,
                             "((tul__kelto_get_epath())?(int)strlen(tul__kelto_get_epath()):0) <= (sizeof(edir_path)-1)");
        tul__str_ncpy(s.edir_path, epath != nullptr ? epath : "", (int)sizeof(s.edir_path) - 1);
    }
    const char *want = getenv("CORVANE_LANG");
    if (want != nullptr)
        for (int i = 0; i < TUL_NLS_NUM_LANGS; i++)
            if (strcasecmp(want, tul_nls_lang_dir(i)) == 0) {
                s.lang = i;
                break;
            }
    char dir[1100];
    snprintf(dir, sizeof(dir), "%s/all/lang/%s", s.edir_path, tul_nls_lang_dir(s.lang));
    tul_byte exists = 0;
    TUL_CALL(tul__unix_check_existance(dir, &exists));
    if (!exists)
        s.lang = 0;
    s.quiet = getenv("KELTO_NLS_MSG") == nullptr;

    int enc = tul_nls_encoding_from_lang(getenv("LANG"));
    int nls_lang = s.lang;
    switch (enc) {
    case 2: (void)TUL_CHECK_TEXT(nls_lang == 0 || nls_lang == 1, "nls_lang==0 || nls_lang==1"); break;
    case 4: (void)TUL_CHECK_TEXT(nls_lang == 0 || nls_lang == 2, "nls_lang==0 || nls_lang==2"); break;
    case 6: (void)TUL_CHECK_TEXT(nls_lang == 0 || nls_lang == 11, "nls_lang==0 || nls_lang==11"); break;
    case 5: (void)TUL_CHECK_TEXT(nls_lang == 0 || nls_lang == 3, "nls_lang==0 || nls_lang==3"); break;
    case 3: (void)TUL_CHECK_TEXT(nls_lang == 0 || nls_lang == 4, "nls_lang==0 || nls_lang==4"); break;
    default: break;
    }
    tul_nls_set_lang_enc(-1, enc);

    int status = load_catalogues();
    (void)TUL_CHECK(status == 0);
    if (getenv("CORVANE_LANG_SUPPORT") != nullptr)
        s.defaults_only = 1;

    if (s.lang != 0) {
        set_runtime_locale();
        setlocale(LC_NUMERIC, "C");
        tul__str_set_english(tul__nls_lang_english());
    } else {
        setlocale(LC_NUMERIC, "C");
    }
    tul__i18n_init();
    tul__str_special_letters_init();
    char map_path[1100];
    snprintf(map_path, sizeof(map_path), "%s/all/lang/%s/sysattr", s.edir_path, tul_nls_lang_dir(s.lang));
    TUL_CALL(tul__unix_check_existance(map_path, &exists));
    if (exists)
        TUL_CALL(tul__map_read_map("sysattr_map", map_path, &s.attr_map, 0));
    return 0;
}

} // namespace

void tul_nls_reset(void)
{
    free_tables();
    auto release = [](grow_buf *b) {
        if (b->p != nullptr)
            TUL_FREE(b->p);
        *b = {};
    };
    for (grow_buf *b : {&nls_state.texts_buf, &nls_state.trans_buf, &nls_state.file_buf, &nls_state.cut_module,
                        &nls_state.cut_category, &nls_state.cut_number, &nls_state.escaped})
        release(b);
    for (grow_buf &b : nls_state.defaults)
        release(&b);
    nls_state.texts_used = nls_state.trans_used = 0;
}

int tul_nls_read_text(const char *module, const char *text, tul_byte english)
{
    int ind = tul__nls_add_module(module);
    if (ind < 0)
        return TUL_NLS_ALLOC_FAIL;
    return parse_entries(module, ind, ind, text, english);
}

extern "C" {

TUL_API int tul__nls_init(void) { return start_up(); }

TUL_API int tul__nls_init_for_build_nls(const char *edir_path_input)
{
    TUL_GUARD(TUL_NLS_FAIL, TUL_NONEMPTY(edir_path_input));
    snprintf(tul_nls_state.edir_path, sizeof(tul_nls_state.edir_path), "%.511s", edir_path_input);
    tul_nls_state.build_mode = 1;
    return start_up();
}

TUL_API const char *tul__nls_nlst(const char *in_str) { return translate(in_str); }

TUL_API const char *tul__nls_get_english_string(const char *in_str)
{
    tul_byte saved = tul_nls_state.defaults_only;
    tul_nls_state.defaults_only = 1;
    const char *r = translate(in_str);
    tul_nls_state.defaults_only = saved;
    return r;
}

TUL_API const char *tul__nls_nlst_lyrx(const char *in_str)
{
    TUL_GUARD(in_str, TUL_PTR_OK(in_str));
    if (tul_nls_state.defaults_only)
        return in_str;
    const char *t = lookup("prog", "", in_str, true, true);
    return t != nullptr ? t : in_str;
}

TUL_API tul_byte tul__nls_has_header(const char *text)
{
    return text != nullptr && text[0] != '\0' && strncmp(text, key_marker, marker_len) == 0;
}

TUL_API const char *tul__nls_native2eng(const char *text)
{
    TUL_GUARD(text, TUL_PTR_OK(text));
    const char *best = nullptr;
    int64_t best_len = 0;
    for (int i = 0; i < nls_state.num_tables; i++) {
        const nls_table &t = nls_state.tables[i];
        for (int k = 0; k < t.num; k++) {
            const nls_entry &e = t.strings[k];
            if (e.trans_off < 0)
                continue;
            const char *tr = trans_text(e);
            int64_t len = (int64_t)strlen(tr);
            if (len > best_len && tul__str_ncmp_nc(text, tr, (int)len) == 0) {
                best = eng_text(e);
                best_len = len;
            }
        }
    }
    return best != nullptr ? best : text;
}

TUL_API const char *tul__nls_nlsa_get_att_prompt(const char *attr_name, const char *native_prompt)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(attr_name) && TUL_PTR_OK(native_prompt));
    if (tul_nls_state.attr_map == nullptr)
        return native_prompt[0] != '\0' ? native_prompt : attr_name;
    const char *v = nullptr;
    if (tul__map_find_value(tul_nls_state.attr_map, attr_name, &v) != 0)
        TUL_TRACE();
    return v != nullptr ? v : native_prompt;
}

TUL_API const char *tul__nls_nlsa_get_att_name(const char *attr_prompt)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(attr_prompt));
    if (tul_nls_state.attr_map == nullptr)
        return nullptr;
    const char *name = nullptr;
    if (tul_map_find_name(tul_nls_state.attr_map, attr_prompt, &name) != 0)
        TUL_TRACE();
    return name;
}

TUL_API int tul__nls_add_module(const char *module)
{
    TUL_GUARD(-1, TUL_PTR_OK(module));
    // Records keep 99 characters of a name: a longer one finds the record made for it.
    for (int i = 0; i < nls_state.num_tables; i++)
        if (strncmp(nls_state.tables[i].module, module, name_size - 1) == 0)
            return i;
    if (nls_state.num_tables == nls_state.alloc_tables) {
        int64_t step = 2 * (int64_t)nls_state.alloc_tables;
        step = step < 100 ? 100 : (step > 1000000 ? 1000000 : step);
        int64_t alloc = nls_state.alloc_tables + step;
        nls_table *nls_table_p = (nls_table *)TUL_REALLOC(nls_state.tables, alloc * (int64_t)sizeof(nls_table));
        if (!TUL_CHECK_TEXT(nls_table_p != nullptr, "(nls_table) != ((void *)0)"))
            return -1;
        memset(nls_table_p + nls_state.alloc_tables, 0, (size_t)step * sizeof(nls_table));
        nls_state.tables = nls_table_p;
        nls_state.alloc_tables = (int)alloc;
    }
    nls_table &t = nls_state.tables[nls_state.num_tables];
    TUL_COPY_FIELD(t.module, module);
    t.checksum = checksum_of(t.module);
    return nls_state.num_tables++;
}

TUL_API int tul__nls_add_str(const char *file, int module_ind, int number, const char *category,
                             const char *text_in, int len, tul_byte english)
{
    TUL_GUARD(TUL_NLS_FAIL, text_in != TUL_NULL);
    if (text_in[0] == '\0' || len <= 0)
        return 0;
    nls_table *p = TUL_IDX_OK(module_ind, nls_state.num_tables) ? &nls_state.tables[module_ind] : nullptr;
    TUL_GUARD(TUL_NLS_FAIL, TUL_PTR_OK(p));
    if (english) {
        if (p->num == p->alloc) {
            int64_t step = 2 * (int64_t)p->alloc;
            step = step < 100 ? 100 : (step > 1000000 ? 1000000 : step);
            nls_entry *s = (nls_entry *)TUL_REALLOC(p->strings, (p->alloc + step) * (int64_t)sizeof(nls_entry));
            if (!TUL_CHECK(TUL_PTR_OK(s)))
                return TUL_NLS_ALLOC_FAIL;
            p->strings = s;
            p->alloc += (int)step;
        }
        char *cat = category != nullptr ? tul__str_dup_fn(category, TUL_SRC, __LINE__) : nullptr;
        if (!TUL_CHECK(category == TUL_NULL || cat != TUL_NULL))
            return TUL_NLS_ALLOC_FAIL;
        int off = pool_add(&nls_state.texts_buf, &nls_state.texts_used, text_in, len);
        if (!TUL_CHECK_TEXT(off >= 0, "texts_buf != ((void *)0)")) {
            if (cat != nullptr)
                TUL_FREE(cat);
            return TUL_NLS_ALLOC_FAIL;
        }
        nls_entry &e = p->strings[p->num];
        e.eng_off = off;
        e.trans_off = -1;
        e.magic = entry_magic;
        e.number = number;
        e.category = cat;
        e.checksum = checksum_of(eng_text(e));
        e.usable = 0;
        p->num++;
        return 0;
    }
    // A translation: drop the back slashes before quotes, then leading blanks.
    held_block copy(TUL_MALLOC((int64_t)len + 1));
    if (!TUL_CHECK(TUL_PTR_OK(copy.p)))
        return TUL_NLS_ALLOC_FAIL;
    char *w = copy.str();
    for (int i = 0; i < len; i++) {
        if (text_in[i] == '\\' && i + 1 < len && text_in[i + 1] == '"')
            continue;
        *w++ = text_in[i];
    }
    *w = '\0';
    const char *t = copy.str();
    while (*t == ' ' || *t == '\t')
        t++;
    int64_t tlen = w - t;
    if (!TUL_CHECK(tlen >= 0))
        return TUL_NLS_ALLOC_FAIL;
    int i = 0;
    while (i < p->num && p->strings[i].number != number)
        i++;
    if (!TUL_CHECK(i < p->num)) {
        tul__log_write("ERROR", "Unable to locate source string  in file- %s. Number is - %d", file, number);
        return 0;
    }
    int off = pool_add(&nls_state.trans_buf, &nls_state.trans_used, t, tlen);
    if (!TUL_CHECK_TEXT(off >= 0, "trans_buf != ((void *)0)"))
        return TUL_NLS_ALLOC_FAIL;
    nls_entry &e = p->strings[i];
    const char *eng = eng_text(e);
    if (fields_differ(eng, nls_state.trans_buf.p + off))
        tul__log_write("ERROR", "Wrong match of string fields in module - %s, Line number - %d", p->module, number);
    e.trans_off = off;
    e.usable = (tul_byte)tul_nls_formats_match(eng, nls_state.trans_buf.p + off);
    return 0;
}

TUL_API int tul__nls_last_id(int module_ind)
{
    if (!TUL_IDX_OK(module_ind, nls_state.num_tables))
        return -1;
    return nls_state.tables[module_ind].num + 1;
}

TUL_API tul_byte tul__nls_is_new(const char *file, const char *group, const char *str)
{
    TUL_GUARD(1, TUL_PTR_OK(file) && TUL_PTR_OK(group) && TUL_PTR_OK(str));
    if (nls_state.num_tables == 0)
        return 1;
    int cs = 0;
    int status = tul__str_checksum(str, &cs);
    if (!TUL_CHECK(status == 0))
        return 1;
    int ti = find_table(file, checksum_of(file));
    if (ti < 0)
        return 1;
    nls_table *t = &nls_state.tables[ti];
    refresh_index(t);
    for (int k = 0; k < t->num; k++) {
        const nls_entry &e = t->strings[k];
        if (e.checksum == (uint32_t)cs && strcmp(eng_text(e), str) == 0 && same_category(e.category, group))
            return 0;
    }
    return 1;
}

}
