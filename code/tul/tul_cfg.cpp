// Layered configuration parameters.
//
// The table holds the module's own copy of every registered record, sorted by name
// (byte order) after each registration batch.  Lookups compare names without case;
// an index of case-folded hashes beside the table answers them in constant time
// (the table keeps its order, so indices handed out are as a scan would find them).
//
// One update of a layer, with its lock calls:
//
//   lock(file, 'w') -> [ lock(file, 'r') read file unlock(file, 'r') ]   re-read, unless nested
//                   -> set the value -> copy file to file.BAK -> replace file -> unlock(file, 'w')
//
// The layer file is replaced through a temporary beside it (flushed, renamed), so a
// failure part-way leaves the old file and its ".BAK" as they were.  A value holding
// a carriage return or a line feed is refused: it would plant another line in the
// file.  Lines are read whole, however long.
#define TUL_SRC "code/tul/tul_cfg"
#include "tul_frame.h"
#include "tul_cfg.h"
#include "tul_cfg_int.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_hold_int.h"
#include "tul_nls.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Longest layer-file path kept, not counting the NUL, so each path field below is one byte larger.
constexpr int cfg_path_max = 512;
constexpr int cfg_field = 200; // name and value fields of a layer-file line

// Shared by all the functions here and zero at start: until the first registration there is no
// table and no index, and a lookup falls to the linear scan, which finds nothing. An empty path
// field means that the layer has no file.
struct {
    tul_cfg_prm *cfgs;   // the table, a tracked block
    int num_cfgs;
    int cap;
    int *index;          // open-addressed slots of table indices (-1 free), or null
    int index_size;      // a power of two, at least twice num_cfgs
    char cfg_sys_file[cfg_path_max + 1];
    char cfg_host_file[cfg_path_max + 1];
    char cfg_dc_file[cfg_path_max + 1];
    char cfg_user_file[cfg_path_max + 1];
    tul_cfg_lock_fn lock;
    tul_cfg_lock_fn unlock;
    tul_byte is_lumo;    // the viewer edition: only TUL_CFG_LUMO parameters, one user file
    tul_byte in_update;  // a change callback is updating from inside tul__cfg_update
} cfg_state;

// Folds ASCII letters only and ignores the locale. The hash and the comparison both go through it,
// which is what lets the index find a name written in another case.
inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

// The end test sits inside the loop, so it is reached only while the bytes agree: "ab" against
// "abc" stops at the NUL against 'c' and gives false, without reading past either end.
bool eq_nc(const char *a, const char *b)
{
    for (; fold((unsigned char)*a) == fold((unsigned char)*b); a++, b++)
        if (*a == '\0')
            return true;
    return false;
}

// 32-bit FNV-1a over the folded bytes. Names that eq_nc calls equal must hash alike, or find would
// start probing at the wrong slot and miss them.
uint32_t hash_nc(const char *s)
{
    uint32_t h = 2166136261u;
    for (; *s != '\0'; s++)
        h = (h ^ fold((unsigned char)*s)) * 16777619u;
    return h;
}

// Linear probing from the hashed slot. The mask works because index_size is a power of two, and
// the loop ends because the callers keep at least half the slots free. It does not look for
// duplicates; registration has refused them before.
void index_insert(int i)
{
    uint32_t mask = (uint32_t)cfg_state.index_size - 1;
    uint32_t slot = hash_nc(cfg_state.cfgs[i].name) & mask;
    while (cfg_state.index[slot] >= 0)
        slot = (slot + 1) & mask;
    cfg_state.index[slot] = i;
}

// Rebuilds the index for the table as it stands; without memory, lookups scan.
void index_rebuild()
{
    // The old index goes first, so when the allocation below fails the pointer stays null and find
    // turns to the scan instead of using stale slots.
    if (cfg_state.index != nullptr)
        TUL_FREE(cfg_state.index);
    cfg_state.index = nullptr;
    cfg_state.index_size = 0;
    // Takes the smallest power of two from 64 up that holds twice the records plus two: 31 records
    // need 64 and keep 64, 32 records need 66 and get 128.
    int size = 64;
    while (size < 2 * cfg_state.num_cfgs + 2)
        size *= 2;
    int *index = (int *)TUL_MALLOC((int64_t)size * (int64_t)sizeof(int));
    if (index == nullptr)
        return;
    // All bits set reads as -1 in each int, the mark of a free slot.
    memset(index, 0xff, (size_t)size * sizeof(int));
    cfg_state.index = index;
    cfg_state.index_size = size;
    for (int i = 0; i < cfg_state.num_cfgs; i++)
        index_insert(i);
}

// Adds the last record to the index (rebuilding it when it would be half full).
void index_add_last()
{
    // The caller has already counted the new record. With 64 slots, the 32nd record makes 2 * 32 +
    // 2 = 66, so the index is rebuilt, and the rebuild takes in the last record too.
    if (cfg_state.index == nullptr || 2 * cfg_state.num_cfgs + 2 > cfg_state.index_size)
        index_rebuild();
    else
        index_insert(cfg_state.num_cfgs - 1);
}

// Returns the table index, or -1 when the name is unknown. The index holds good until the next
// registration batch, which sorts the table.
int find(const char *name)
{
    if (cfg_state.index == nullptr)
        return tul_cfg_find_linear(name);
    uint32_t mask = (uint32_t)cfg_state.index_size - 1;
    // Walks the same probe path as index_insert. A free slot proves the name absent, since records
    // are not taken out of a live index one by one; that would leave holes in the paths of others.
    for (uint32_t slot = hash_nc(name) & mask;; slot = (slot + 1) & mask) {
        int i = cfg_state.index[slot];
        if (i < 0)
            return -1;
        if (eq_nc(cfg_state.cfgs[i].name, name))
            return i;
    }
}

// Null stays null and is no failure. The flag is set but not cleared here, so a caller can make
// several copies and test it once at the end.
char *dup_text(const char *s, bool *failed)
{
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s);
    char *p = (char *)TUL_MALLOC(n + 1);
    if (p == nullptr) {
        *failed = true;
        return nullptr;
    }
    memcpy(p, s, n + 1);
    return p;
}

void free_text(const char *s)
{
    if (s != nullptr)
        TUL_FREE((void *)s);
}

// Clearing the record afterwards drops the freed pointers, so a second call on it does nothing.
// The record count and the index are left to the caller.
void free_record(tul_cfg_prm *cp)
{
    free_text(cp->name);
    free_text(cp->desc);
    free_text(cp->legal_chars);
    free_text(cp->def_val);
    free_text(cp->user_val);
    free_text(cp->dc_val);
    free_text(cp->host_val);
    free_text(cp->sys_val);
    if (cp->val != nullptr)
        TUL_FREE(cp->val);
    memset(cp, 0, sizeof(*cp));
}

// "strtol by the scanf rule", with overflow: white space skipped, trailing text ignored.
bool scan_int(const char *s, int32_t *out)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    // At least one digit is needed after the sign, so "" and "-" fail, while "12abc" gives 12.
    if (*s < '0' || *s > '9')
        return false;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + (*s - '0');
        // Lets 2147483648 through for now, because with a minus sign it is the valid INT32_MIN;
        // the range test after the sign is applied refuses it when positive. Stopping here also
        // keeps the 64-bit sum from overflowing on long digit strings.
        if (v > (int64_t)INT32_MAX + 1)
            return false;
    }
    if (neg)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    *out = (int32_t)v;
    return true;
}

// strtod leaves end at s when it converts nothing, which is the one failure here. Trailing text is
// ignored, and "nan" converts, so the bounds test of the caller has to deal with it.
bool scan_double(const char *s, double *out)
{
    char *end = nullptr;
    double d = strtod(s, &end);
    if (end == s)
        return false;
    *out = d;
    return true;
}

// The checks of the parameter's type (and its validator) on text; with store the
// converted value replaces the value in force.
int check_value(int cnum, const char *text, bool store)
{
    TUL_GUARD(172001, TUL_IDX_OK(cnum, cfg_state.num_cfgs));
    tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
    // A line break in a value would become another assignment of the layer file.
    if (strpbrk(text, "\r\n") != nullptr) {
        tul__err_ext(172008, "@$@#tul_cfg@$@#GENERAL@$@#1262@$@#text (%s) contains illegal chars for config param %s",
                     text, cp->name);
        return 172008;
    }
    // Holds the converted value until all checks have passed. Its members share one start address,
    // so copying width bytes from it yields whichever one was filled.
    union {
        int32_t i;
        double d;
        tul_byte b;
    } v;
    size_t width = 0;
    switch (cp->type) {
    case TUL_CFG_INT:
        if (!scan_int(text, &v.i)) {
            tul__err_ext(172005, "@$@#tul_cfg@$@#GENERAL@$@#1031@$@#illegal integer value (%s) for config param %s",
                         text, cp->name);
            return 172005;
        }
        if (!((double)v.i >= cp->lo && (double)v.i <= cp->hi)) {
            tul__err_ext(172005,
                         "@$@#tul_cfg@$@#GENERAL@$@#1037@$@#out of bounds integer value (%s) for config param %s",
                         text, cp->name);
            return 172005;
        }
        width = sizeof(int32_t);
        break;
    case TUL_CFG_DOUBLE:
        if (!scan_double(text, &v.d)) {
            tul__err_ext(172006, "@$@#tul_cfg@$@#GENERAL@$@#1109@$@#illegal float value (%s) for config param %s",
                         text, cp->name);
            return 172006;
        }
        // Written as a negated "inside" test so that NaN, which fails both comparisons, is
        // refused. Testing for below lo or above hi would let it pass.
        if (!(v.d >= cp->lo && v.d <= cp->hi)) {
            tul__err_ext(172006, "@$@#tul_cfg@$@#GENERAL@$@#1115@$@#out of bounds float value (%s) for config param %s",
                         text, cp->name);
            return 172006;
        }
        width = sizeof(double);
        break;
    // Accepts just "yes" and "no", in either case; "1" or "true" is an error.
    case TUL_CFG_BOOL:
        if (eq_nc(text, "yes")) {
            v.b = 1;
        } else if (eq_nc(text, "no")) {
            v.b = 0;
        } else {
            tul__err_ext(172007, "@$@#tul_cfg@$@#GENERAL@$@#1187@$@#illegal boolean value (%s) for config param %s",
                         text, cp->name);
            return 172007;
        }
        width = 1;
        break;
    case TUL_CFG_TEXT: {
        int64_t len = (int64_t)strlen(text);
        if (len < cp->min_len || len > cp->max_len) {
            tul__err_ext(172008, "@$@#tul_cfg@$@#GENERAL@$@#1255@$@#text length out of bounds (%s) for config param %s",
                         text, cp->name);
            return 172008;
        }
        // strspn counts the leading bytes that are legal, so the byte at that place is the NUL
        // when all are. With legal characters "abc" and text "abx" it gives 2, and text[2] is 'x',
        // so the text is refused. A null legal_chars allows all characters but the line breaks
        // refused above.
        if (cp->legal_chars != nullptr && text[strspn(text, cp->legal_chars)] != '\0') {
            tul__err_ext(172008,
                         "@$@#tul_cfg@$@#GENERAL@$@#1262@$@#text (%s) contains illegal chars for config param %s",
                         text, cp->name);
            return 172008;
        }
        width = (size_t)len + 1;
        break;
    }
    default:
        TUL_REPORT_TEXT("cfgs[cnum].type & 0");
        return 172001;
    }
    // The validator runs after the built-in checks, so it sees text that already fits the type and
    // the bounds. Its non-zero status is passed on unchanged, and nothing has been stored by then.
    if (cp->validator != nullptr) {
        int status = cp->validator(cp->name, text);
        if (status != 0)
            return status;
    }
    if (!store)
        return 0;
    // The new block is made before the old one is freed, so a failed allocation leaves the value
    // in force. Each store changes the block, even for equal text, which ends the life of a text
    // pointer handed out earlier.
    void *val = TUL_MALLOC(width);
    if (!TUL_CHECK(val != TUL_NULL))
        return 2;
    if (cp->type == TUL_CFG_TEXT)
        memcpy(val, text, width);
    else
        memcpy(val, &v, width);
    if (cp->val != nullptr)
        TUL_FREE(cp->val);
    cp->val = val;
    return 0;
}

// The order of these tests is the precedence of the layers: user, dc, host, sys, then the default.
// With host "5", sys "7" and no user or dc value, the result is "5".
const char *in_force(const tul_cfg_prm *cp)
{
    if (cp->user_val != nullptr)
        return cp->user_val;
    if (cp->dc_val != nullptr)
        return cp->dc_val;
    if (cp->host_val != nullptr)
        return cp->host_val;
    if (cp->sys_val != nullptr)
        return cp->sys_val;
    return cp->def_val;
}

// Converts the winning text again and stores it in val. It must follow each change of a layer
// slot, or the getters would go on returning the old value.
int apply(int cnum)
{
    TUL_GUARD(172001, TUL_IDX_OK(cnum, cfg_state.num_cfgs));
    return check_value(cnum, in_force(&cfg_state.cfgs[cnum]), true);
}

// Null means "not set" and equals only null. Texts are compared byte by byte, so "yes" and "YES"
// differ although both mean the same boolean.
bool differs(const char *slot, const char *value)
{
    if (slot == nullptr)
        return value != nullptr;
    if (value == nullptr)
        return true;
    return strcmp(slot, value) != 0;
}

// Whether a value stored in the layer would change what is in force.
bool visible(const tul_cfg_prm *cp, const char *value, uint32_t layer)
{
    // The comparison is with the layer's own slot, not with the value in force: a user value equal
    // to the default still counts as a change while no user value is set. Zero or several bits
    // give false, so no change callback runs for them.
    switch (layer) {
    case TUL_CFG_USER:
    case TUL_CFG_LUMO:
        return differs(cp->user_val, value);
    case TUL_CFG_DC:
        return cp->user_val == nullptr && differs(cp->dc_val, value);
    case TUL_CFG_HOST:
        return cp->user_val == nullptr && cp->dc_val == nullptr && differs(cp->host_val, value);
    case TUL_CFG_SYS:
        return cp->user_val == nullptr && cp->dc_val == nullptr && cp->host_val == nullptr &&
               differs(cp->sys_val, value);
    default:
        return false;
    }
}

// The user layer and the TUL_CFG_LUMO layer share one file and, in layer_slot_value, one slot, so
// both fall to the default case.
const char *layer_file(uint32_t bit)
{
    switch (bit) {
    case TUL_CFG_SYS:
        return cfg_state.cfg_sys_file;
    case TUL_CFG_HOST:
        return cfg_state.cfg_host_file;
    case TUL_CFG_DC:
        return cfg_state.cfg_dc_file;
    default:
        return cfg_state.cfg_user_file;
    }
}

char *layer_slot_value(const tul_cfg_prm *cp, uint32_t bit)
{
    switch (bit) {
    case TUL_CFG_SYS:
        return cp->sys_val;
    case TUL_CFG_HOST:
        return cp->host_val;
    case TUL_CFG_DC:
        return cp->dc_val;
    default:
        return cp->user_val;
    }
}

// Taking locks in one fixed order keeps two processes that want the same layers from waiting for
// each other. TUL_CFG_LUMO is absent, so loops over this list skip it and its callers handle it
// apart.
constexpr uint32_t lock_order[] = {TUL_CFG_SYS, TUL_CFG_HOST, TUL_CFG_DC, TUL_CFG_USER};

int lock_layers(uint32_t bits, char mode)
{
    if (cfg_state.lock == nullptr)
        return 0;
    for (int i = 0; i < 4; i++) {
        if (!(bits & lock_order[i]))
            continue;
        int status = cfg_state.lock(layer_file(lock_order[i]), mode);
        if (status == 0)
            continue;
        // Gives back the locks taken before the failing one, so that a caller who gets an error
        // holds none and must not unlock.
        if (cfg_state.unlock != nullptr)
            for (int j = 0; j < i; j++)
                if (bits & lock_order[j])
                    (void)cfg_state.unlock(layer_file(lock_order[j]), mode);
        return status;
    }
    return 0;
}

// Goes on after a failure so that the remaining layers are still released; the last failing status
// is returned.
int unlock_layers(uint32_t bits, char mode)
{
    if (cfg_state.unlock == nullptr)
        return 0;
    int last = 0;
    for (uint32_t bit : lock_order) {
        if (!(bits & bit))
            continue;
        int status = cfg_state.unlock(layer_file(bit), mode);
        if (status != 0)
            last = status;
    }
    return last;
}

// Blanks and tabs off both ends, in place.
char *trim_bt(char *s)
{
    // The result may point past the start of the buffer, so an allocated buffer must be freed by
    // its original pointer.
    while (*s == ' ' || *s == '\t')
        s++;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        s[--n] = '\0';
    return s;
}

// One line of a layer or defaults file.  false: a defaults file names an unknown
// parameter, and the reading stops.  A bad value is the file's fault and the reading
// goes on past it; a value lost for want of memory is kept in *lost_p, so that the
// reading does not end as a success.
bool read_assignment(char *text, uint32_t bits, bool defaults, int *lost_p)
{
    // Removes CR as well as LF, so files with either line ending read alike and no CR reaches
    // check_value, which would refuse it.
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = '\0';
    char *line = trim_bt(text);
    if (line[0] == '\0' || line[0] == '#')
        return true;
    // Splits at the first '=', so a value may contain more of them: "a=b=c" sets a to "b=c". A
    // line without one is skipped.
    char *p = strchr(line, '=');
    if (p == nullptr)
        return true;
    *p = '\0';
    char name[cfg_field], val[cfg_field];
    (void)TUL_CHECK_TEXT(strlen(line) <= sizeof(name) - 1, "((line)?(int)strlen(line):0) <= (sizeof(name)-1)");
    tul__str_ncpy(name, line, (int)sizeof(name) - 1);
    (void)TUL_CHECK_TEXT(strlen(p + 1) <= sizeof(val) - 1, "((p+1)?(int)strlen(p+1):0) <= (sizeof(val)-1)");
    tul__str_ncpy(val, p + 1, (int)sizeof(val) - 1);
    // The line was trimmed as a whole, but blanks beside the '=' are still there: "size = 5"
    // splits into "size " and " 5".
    char *nm = trim_bt(name);
    char *vl = trim_bt(val);
    int cnum = -1;
    // Only a defaults file looks the name up here. In a layer file an unknown name goes to
    // tul__cfg_set, which ignores it with success.
    if (defaults) {
        cnum = find(nm);
        if (cnum < 0)
            return false;
    }
    // One call for each layer, because tul__cfg_set stores nothing when given several bits. For a
    // defaults file, the layers the parameter does not allow are passed over, which avoids a
    // warning for each.
    for (uint32_t bit = 1; bit <= TUL_CFG_LUMO; bit <<= 1) {
        if (!(bits & bit))
            continue;
        if (defaults && !(cfg_state.cfgs[cnum].loc_mask & bit))
            continue;
        int status = tul__cfg_set(nm, vl, bit);
        if (status != 0) {
            TUL_TRACE();
            // Keeps the first status of these two kinds; other errors, such as a value out of
            // bounds, are traced and dropped.
            if ((status == 2 || status == 172001) && *lost_p == 0)
                *lost_p = status;
        }
    }
    return true;
}

// Reads until the end, a read error, or an unknown name in a defaults file. A read error takes
// precedence in the result over a value lost on the way.
int read_file(const char *path, uint32_t bits, bool defaults)
{
    FILE *fp = tul__fs_fopen(path, "r", TUL_SRC, __LINE__);
    TUL_GUARD(172001, fp != TUL_NULL);
    char *line = nullptr;
    int size = 0;
    int status = 0;
    int lost = 0;
    for (;;) {
        status = tul__fs_read_line(fp, &line, &size);
        if (status != 0) {
            TUL_TRACE();
            break;
        }
        // An empty string can only be the end, since a blank line in the file still carries its
        // newline.
        if (line[0] == '\0')
            break; // the end
        if (!read_assignment(line, bits, defaults, &lost))
            break;
    }
    if (line != nullptr)
        TUL_FREE(line);
    tul__fs_fclose(fp, TUL_SRC, __LINE__);
    return status != 0 ? status : lost;
}

// Reads one layer's file (bit 16: the user file, without locks).
int read_layer(uint32_t bit)
{
    // No path or no file counts as a layer without values, not as an error. Reading adds and
    // replaces values but does not clear any: a name no longer in the file keeps what the table
    // holds.
    const char *path = layer_file(bit);
    if (path[0] == '\0' || access(path, F_OK) != 0)
        return 0;
    uint32_t lock_bits = bit == TUL_CFG_LUMO ? 0 : bit;
    TUL_CALL(lock_layers(lock_bits, 'r'));
    int status = read_file(path, bit, false);
    (void)unlock_layers(lock_bits, 'r');
    return status;
}

// Rewrites one layer's file from the table, after copying the old one to ".BAK".
int write_layer(uint32_t bit)
{
    const char *path = layer_file(bit);
    // set_mask, not the value in force, tells what belongs to this layer, so defaults and values
    // of other layers stay out of the file.
    bool any = false;
    for (int i = 0; i < cfg_state.num_cfgs && !any; i++)
        any = (cfg_state.cfgs[i].set_mask & bit) != 0;
    bool exists = path[0] != '\0' && access(path, F_OK) == 0;
    // No value left and no file: nothing to write.  A file whose last value went is
    // rewritten, or the removed value would come back on the next read.
    if (!any && !exists)
        return 0;
    TUL_GUARD(172001, path[0] != '\0');
    if (exists) {
        char bak[cfg_path_max + 1];
        // snprintf returns the full length even when it cuts, so the next test catches a cut name.
        // A path of 508 characters just fits with its suffix (512); one of 509 gives 513 and is
        // refused before the layer file is touched.
        int n = snprintf(bak, sizeof(bak), "%s.BAK", path);
        TUL_GUARD_TEXT(172001, n <= cfg_path_max, "((bak)?(int)strlen(bak):0) <= (sizeof(bak)-1)");
        TUL_CALL(tul__fs_copy_file(path, bak));
    }
    // The whole content is built in memory first, so running out of memory cannot leave a
    // half-written file. It comes from the table alone: comment lines and unknown names of the old
    // file are not carried over.
    held_text text;
    for (int i = 0; i < cfg_state.num_cfgs; i++) {
        const tul_cfg_prm *cp = &cfg_state.cfgs[i];
        uint32_t mode = cp->set_mask & bit;
        if (!mode)
            continue;
        if (!TUL_CHECK(mode & cp->loc_mask))
            continue;
        const char *value = layer_slot_value(cp, bit);
        if (value == nullptr)
            continue;
        if (!text.append(cp->name) || !text.append("=") || !text.append(value) || !text.append("\n")) {
            TUL_REPORT(0);
            return 2;
        }
    }
    tul_fs_replace r;
    if (tul_fs_replace_open(&r, path) != 0) {
        TUL_REPORT_TEXT("fp != ((void *)0)");
        return 172001;
    }
    TUL_CALL(tul_fs_replace_write(&r, text.c_str(), text.len));
    TUL_CALL(tul_fs_replace_commit(&r));
    return 0;
}

int single_update(int cnum, const char *name, const char *value, uint32_t layer)
{
    // Returns success without locking or writing when the layer already holds this text or a
    // higher layer hides it.
    if (!visible(&cfg_state.cfgs[cnum], value, layer))
        return 0;
    uint32_t lock_bits = layer == TUL_CFG_LUMO ? 0 : layer;
    TUL_CALL(lock_layers(lock_bits, 'w'));
    int status = 0;
    // Reading again under the write lock picks up what other processes wrote since, which
    // write_layer would otherwise overwrite with old values. A nested call must skip it: the outer
    // value may be in the table but not yet in the file, and a read would put the old one back.
    if (!cfg_state.in_update)
        status = read_layer(layer);
    if (status == 0) {
        // The layer's value before, put back when the file cannot be written: the
        // table and the file then still agree, and the update can be tried again.
        bool failed = false;
        // Must be a copy, because tul__cfg_set frees the slot's text. Null means that the layer
        // had no value, and setting null again removes the new one.
        char *before = dup_text(layer_slot_value(&cfg_state.cfgs[cnum], layer), &failed);
        status = failed ? 2 : 0;
        if (status == 0) {
            cfg_state.in_update = 1;
            status = tul__cfg_set(name, value, layer);
            cfg_state.in_update = 0;
        }
        if (status == 0) {
            status = write_layer(layer);
            if (status != 0) {
                // Putting the old value back is a normal set, so the change callbacks can run a
                // second time, now with the old text.
                cfg_state.in_update = 1;
                (void)tul__cfg_set(name, before, layer);
                cfg_state.in_update = 0;
            }
        }
        free_text(before);
    }
    if (status != 0)
        TUL_TRACE();
    (void)unlock_layers(lock_bits, 'w');
    return status;
}

// Keeps a layer-file path; a longer one is refused, as a cut path names another file.
bool path_fits(const char *path, const char *cond)
{
    // Null passes, as the dc file is optional. The cond string is the text to report for a failed
    // check.
    return TUL_CHECK_TEXT(path == nullptr || strlen(path) <= cfg_path_max, cond);
}

// Does no length check of its own: path_fits must have accepted the path before.
void keep_path(char *field, const char *path) { strcpy(field, path != nullptr ? path : ""); }

// A valid index wins and the name is then ignored; to look up by name, pass an index outside the
// table, such as -1.
int cp_index(const char *name, int index)
{
    if (TUL_IDX_OK(index, cfg_state.num_cfgs))
        return index;
    if (!TUL_PTR_OK(name))
        return -1;
    return find(name);
}

// Clamps before the cast, since converting NaN or a value beyond the range of int is undefined in
// C++. 2.9 becomes 2, -2.9 becomes -2, 1e12 becomes INT_MAX and NaN becomes 0.
int truncate_bound(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return INT_MAX;
    if (d <= -2147483648.0)
        return INT_MIN;
    return (int)d;
}

} // namespace

extern "C" {

// Gives the same answer as the index, because registration refuses names that differ only in case.
// It serves as the fallback of find when there is no index.
int tul_cfg_find_linear(const char *name)
{
    for (int i = 0; i < cfg_state.num_cfgs; i++)
        if (eq_nc(cfg_state.cfgs[i].name, name))
            return i;
    return -1;
}

// Stores the paths and lock functions but reads nothing; tul__cfg_read does that once the
// parameters are registered. Null lock functions mean no locking.
TUL_API int tul__cfg_init(const char *sys_file, const char *host_file, const char *dc_file, const char *user_file,
                          tul_cfg_lock_fn lock, tul_cfg_lock_fn unlock)
{
    TUL_GUARD(172001, TUL_PTR_OK(sys_file) && TUL_PTR_OK(host_file) && TUL_PTR_OK(user_file));
    bool ok = path_fits(sys_file, "((sys_file)?(int)strlen(sys_file):0) <= (sizeof(cfg_sys_file)-1)");
    // The call stands before "&& ok", so each path is checked and reported even after one has
    // failed, and no path is stored unless all fit.
    ok = path_fits(host_file, "((host_file)?(int)strlen(host_file):0) <= (sizeof(cfg_host_file)-1)") && ok;
    ok = path_fits(dc_file, "((dc_file)?(int)strlen(dc_file):0) <= (sizeof(cfg_dc_file)-1)") && ok;
    ok = path_fits(user_file, "((user_file)?(int)strlen(user_file):0) <= (sizeof(cfg_user_file)-1)") && ok;
    if (!ok)
        return 172001;
    keep_path(cfg_state.cfg_sys_file, sys_file);
    keep_path(cfg_state.cfg_host_file, host_file);
    keep_path(cfg_state.cfg_dc_file, dc_file);
    keep_path(cfg_state.cfg_user_file, user_file);
    cfg_state.lock = lock;
    cfg_state.unlock = unlock;
    return 0;
}

TUL_API int tul__cfg_set_dc_file(const char *dc_file)
{
    TUL_GUARD(172001, TUL_PTR_OK(dc_file));
    if (!path_fits(dc_file, "((dc_file)?(int)strlen(dc_file):0) <= (sizeof(cfg_dc_file)-1)"))
        return 172001;
    keep_path(cfg_state.cfg_dc_file, dc_file);
    return 0;
}

// Must come before tul__cfg_init_lumo, which requires it, and before registration, where it
// filters the parameters. tul__cfg_free does not reset it.
TUL_API void tul__cfg_set_lumo(void) { cfg_state.is_lumo = 1; }

TUL_API int tul__cfg_init_lumo(const char *user_file)
{
    TUL_GUARD(172001, TUL_PTR_OK(user_file));
    TUL_GUARD_TEXT(172001, cfg_state.is_lumo, "is_lumo");
    if (!path_fits(user_file, "((user_file)?(int)strlen(user_file):0) <= (sizeof(cfg_user_file)-1)"))
        return 172001;
    keep_path(cfg_state.cfg_user_file, user_file);
    return 0;
}

// Stops at the first bad record and returns its status; the records added before it stay
// registered. After a failure the table is not sorted, but the index is still rebuilt to match it.
TUL_API int tul__cfg_add_prms(const tul_cfg_prm *prms, int count)
{
    TUL_GUARD(172001, TUL_PTR_OK(prms) && count >= 1);
    int status = 0;
    for (int k = 0; k < count && status == 0; k++) {
        const tul_cfg_prm *in = &prms[k];
        if (cfg_state.is_lumo && !(in->loc_mask & TUL_CFG_LUMO))
            continue;
        if (!TUL_CHECK(TUL_PTR_OK(in->name) && TUL_PTR_OK(in->def_val))) {
            status = 172001;
            break;
        }
        if (find(in->name) >= 0) {
            tul__log_write_severity(5, "@$@#tul_cfg@$@#GENERAL@$@#164@$@#Configuration param %s appears twice\n",
                                    in->name);
            status = 172004;
            break;
        }
        // Grows by twice the capacity, at least 20 and at most 1000000 records: 0 becomes 20, then
        // 60, then 180. The sum is 64-bit so that it can be tested against INT_MAX before it is
        // narrowed. The table may move, so record pointers do not outlive this step.
        if (cfg_state.num_cfgs == cfg_state.cap) {
            int64_t grow = 2 * (int64_t)cfg_state.cap;
            if (grow < 20)
                grow = 20;
            if (grow > 1000000)
                grow = 1000000;
            int64_t new_cap = cfg_state.num_cfgs + grow;
            void *table = new_cap <= INT_MAX ? TUL_REALLOC(cfg_state.cfgs, new_cap * (int64_t)sizeof(tul_cfg_prm))
                                             : nullptr;
            if (!TUL_CHECK(table != TUL_NULL)) {
                status = 172002;
                break;
            }
            cfg_state.cfgs = (tul_cfg_prm *)table;
            cfg_state.cap = (int)new_cap;
        }
        int cnum = cfg_state.num_cfgs;
        tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
        *cp = *in;
        // The struct copy above took over the caller's text pointers. Each is replaced by a copy
        // of our own, as free_record would otherwise free the caller's strings; type, bounds and
        // callbacks stay as copied.
        bool failed = false;
        cp->name = dup_text(in->name, &failed);
        cp->desc = dup_text(in->desc, &failed);
        cp->legal_chars = dup_text(in->legal_chars, &failed);
        cp->def_val = dup_text(in->def_val, &failed);
        cp->user_val = cp->dc_val = cp->host_val = cp->sys_val = nullptr;
        cp->val = nullptr;
        cp->set_mask = 0;
        cp->spare = -1;
        if (failed) {
            TUL_REPORT(0);
            free_record(cp);
            status = 2;
            break;
        }
        // Counted before apply because its guard accepts only indices below num_cfgs; taken back
        // when the default fails. The index learns of the record only after success, so it holds
        // no slot for a removed one.
        cfg_state.num_cfgs++;
        // A default that fails its own check leaves no half-made parameter behind.
        status = apply(cnum);
        if (status != 0) {
            TUL_TRACE();
            free_record(cp);
            cfg_state.num_cfgs--;
            break;
        }
        index_add_last();
        // Tells the owner the starting value. before_change is not asked here, and a failure ends
        // the batch but leaves the parameter registered.
        if (cp->after_change != nullptr) {
            status = cp->after_change(cp->name, cp->def_val);
            if (status != 0)
                break;
        }
        if (tul__log_print_debug("tul_cfg"))
            tul__log_write_severity(0, "cfg #%d %s = %s\n", cnum, cp->name, cp->def_val);
    }
    // Sorting moves the records, so indices handed out earlier and the slots of the hash index no
    // longer fit; the rebuild below must come after it.
    if (status == 0 && cfg_state.num_cfgs > 1)
        qsort(cfg_state.cfgs, (size_t)cfg_state.num_cfgs, sizeof(tul_cfg_prm), [](const void *a, const void *b) {
            return strcmp(((const tul_cfg_prm *)a)->name, ((const tul_cfg_prm *)b)->name);
        });
    index_rebuild();
    return status;
}

TUL_API int tul__cfg_read(uint32_t layers)
{
    // With this bit set the user file is read without locks and the other bits are ignored.
    if (layers & TUL_CFG_LUMO) {
        TUL_CALL(read_layer(TUL_CFG_LUMO));
        return 0;
    }
    // A failing layer ends the reading; the layers read before it keep their new values.
    for (uint32_t bit : lock_order)
        if (layers & bit)
            TUL_CALL(read_layer(bit));
    return 0;
}

TUL_API int tul__cfg_read_default(const char *path)
{
    TUL_GUARD(172001, TUL_PTR_OK(path));
    if (access(path, F_OK) != 0)
        return 0;
    // The values land in the layers' own slots, so the order of calls counts: a layer file read
    // later replaces them for the names it gives.
    TUL_CALL(read_file(path, TUL_CFG_USER | TUL_CFG_DC | TUL_CFG_HOST | TUL_CFG_SYS, true));
    return 0;
}

// The caller's variable must match the parameter's type: int32_t, double, one byte, or const char
// * for text. An unknown name returns 0 and leaves *val_p alone, so a caller can preset a fallback
// or ask through found_p.
TUL_API int tul__cfg_get(const char *name, void *val_p, tul_byte *found_p)
{
    TUL_GUARD(172001, TUL_PTR_OK(name) && TUL_PTR_OK(val_p));
    int cnum = find(name);
    if (tul__log_print_debug("tul_cfg"))
        tul__log_write("NONE", "@$@#tul_cfg@$@#GENERAL@$@#234@$@#Used configuration parameter #%d %s\n", cnum, name);
    // A parameter in the middle of its registration has no value yet.  It counts as
    // unknown without a report: the error sound asks from inside reports.
    if (cnum >= 0 && cfg_state.cfgs[cnum].val == nullptr)
        cnum = -1;
    if (found_p != nullptr)
        *found_p = cnum >= 0 ? 1 : 0;
    if (cnum < 0)
        return 0;
    const tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
    switch (cp->type) {
    case TUL_CFG_INT:
        memcpy(val_p, cp->val, sizeof(int32_t));
        break;
    case TUL_CFG_DOUBLE:
        memcpy(val_p, cp->val, sizeof(double));
        break;
    case TUL_CFG_BOOL:
        memcpy(val_p, cp->val, 1);
        break;
    // Text is handed out as a pointer into the table, not copied. It holds until the parameter is
    // next stored or the table is freed.
    default:
        *(const char **)val_p = (const char *)cp->val;
        break;
    }
    return 0;
}

// Changes the table only; tul__cfg_update also writes the file. Unknown names and layers the
// parameter does not allow are logged and return 0, which lets a layer file hold foreign lines. A
// null value removes the layer's value.
TUL_API int tul__cfg_set(const char *name, const char *value, uint32_t layer)
{
    TUL_GUARD(172001, TUL_PTR_OK(name));
    int cnum = find(name);
    if (tul__log_print_debug("tul_cfg"))
        tul__log_write("NONE", "@$@#tul_cfg@$@#GENERAL@$@#358@$@#Set %sconfiguration parameter #%d %s to %s\n",
                       cnum < 0 ? "unrecognized" : "", cnum, name, value != nullptr ? value : "(null)");
    if (cnum < 0)
        return 0;
    tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
    if (layer != 0 && !(layer & cp->loc_mask)) {
        tul__log_write("WARNING", "@$@#tul_cfg@$@#GENERAL@$@#368@$@#Illegal mode for parameter %s, ignored\n", name);
        return 0;
    }
    TUL_CALL(check_value(cnum, value != nullptr ? value : in_force(cp), false));
    // Worked out before the slot changes, since afterwards slot and value are equal and no change
    // would show. Both callbacks depend on this one answer.
    bool shown = visible(cp, value, layer);
    // A non-zero status vetoes the change while nothing is stored yet. The callback gets null when
    // the value is being removed.
    if (shown && cp->before_change != nullptr) {
        int status = cp->before_change(cp->name, value);
        if (status != 0)
            return status;
    }
    char **slot = nullptr;
    const char *slot_text = nullptr;
    switch (layer) {
    case TUL_CFG_USER:
    case TUL_CFG_LUMO:
        slot = &cp->user_val;
        slot_text = "(cp->user_val) != ((void *)0)";
        break;
    case TUL_CFG_DC:
        slot = &cp->dc_val;
        slot_text = "(cp->dc_val) != ((void *)0)";
        break;
    case TUL_CFG_HOST:
        slot = &cp->host_val;
        slot_text = "(cp->host_val) != ((void *)0)";
        break;
    case TUL_CFG_SYS:
        slot = &cp->sys_val;
        slot_text = "(cp->sys_val) != ((void *)0)";
        break;
    default:
        break; // 0, or several bits: checked only, nothing stored
    }
    if (slot != nullptr) {
        bool failed = false;
        // Copied before the old text is freed, so value may point at the slot's own text.
        char *copy = dup_text(value, &failed);
        if (failed) {
            TUL_REPORT_TEXT(slot_text);
            return 2;
        }
        free_text(*slot);
        *slot = copy;
        if (value != nullptr)
            cp->set_mask |= layer;
        else
            cp->set_mask &= ~layer;
        // Works from all layers, not from the new value: a higher layer may still hide it, and
        // after a removal a lower one or the default takes over.
        TUL_CALL(apply(cnum));
    }
    // Runs when the value is already in force; its error is returned, but the change stays.
    if (shown && cp->after_change != nullptr) {
        int status = cp->after_change(cp->name, value);
        if (status != 0)
            return status;
    }
    return 0;
}

TUL_API int tul__cfg_update(const char *name, const char *value, uint32_t layer)
{
    TUL_GUARD(172001, TUL_PTR_OK(name));
    int cnum = find(name);
    if (cnum < 0)
        return 172003;
    // Stricter than tul__cfg_set: each bit asked for must be allowed, and an unknown name or a
    // wrong layer is an error, so the user learns that nothing was saved.
    if ((layer & ~cfg_state.cfgs[cnum].loc_mask) != 0)
        return 172009;
    // A line break is refused even where a higher layer hides the change.
    if (value != nullptr && strpbrk(value, "\r\n") != nullptr)
        return check_value(cnum, value, false);
    // Several layers at once: each as an update of its own, in the order of the locks.
    if (layer != 0 && (layer & (layer - 1)) != 0) {
        // More than one bit is set when clearing the lowest leaves something: 6 & 5 is 4, while 4
        // & 3 is 0. Layers updated before a failure stay updated.
        for (uint32_t bit : lock_order)
            if (layer & bit)
                TUL_CALL(tul__cfg_update(name, value, bit));
        // Handled apart because lock_order does not list this bit.
        if (layer & TUL_CFG_LUMO)
            TUL_CALL(tul__cfg_update(name, value, TUL_CFG_LUMO));
        return 0;
    }
    int status = single_update(cnum, name, value, layer);
    if (status != 0)
        TUL_TRACE();
    return status;
}

// A dry run: the type's checks and the validator, with nothing stored and no change callback.
TUL_API int tul__cfg_val(const char *name, const char *value)
{
    TUL_GUARD(172001, TUL_PTR_OK(name) && TUL_PTR_OK(value));
    int cnum = find(name);
    if (cnum < 0)
        return 172003;
    return check_value(cnum, value, false);
}

TUL_API int tul__cfg_val_mode(const char *name, uint32_t layers)
{
    TUL_GUARD(172001, TUL_PTR_OK(name));
    int cnum = find(name);
    if (cnum < 0)
        return 172003;
    // Any bit outside loc_mask fails: with loc_mask 3, layers 2 passes and layers 6 leaves 4,
    // which gives 172009. No bits at all pass.
    return (layers & ~cfg_state.cfgs[cnum].loc_mask) == 0 ? 0 : 172009;
}

TUL_API tul_byte tul__cfg_exists(const char *name, int *index_p, uint32_t *type_p)
{
    TUL_GUARD(0, TUL_PTR_OK(name));
    int cnum = find(name);
    if (cnum < 0)
        return 0;
    if (index_p != nullptr)
        *index_p = cnum;
    if (type_p != nullptr)
        *type_p = cfg_state.cfgs[cnum].type;
    return 1;
}

// Hands out the live table, not a copy. The next registration may move or reorder it and
// tul__cfg_free releases it, so the pointer must be fetched again after either.
TUL_API int tul__cfg_get_table(tul_cfg_prm **table_p, int *count_p)
{
    TUL_GUARD(172001, TUL_PTR_OK(table_p) && TUL_PTR_OK(count_p));
    *table_p = cfg_state.cfgs;
    *count_p = cfg_state.num_cfgs;
    return 0;
}

// Returns 0 with the outputs untouched when the parameter is unknown or of another type. Each
// output may be null. The bounds are held as doubles for all types, hence the truncation.
TUL_API tul_byte tul__cfg_get_int_cp(const char *name, int index, int *lo_p, int *hi_p, int *val_p,
                                     const char **desc_p)
{
    int cnum = cp_index(name, index);
    if (cnum < 0 || cfg_state.cfgs[cnum].type != TUL_CFG_INT)
        return 0;
    const tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
    if (lo_p != nullptr)
        *lo_p = truncate_bound(cp->lo);
    if (hi_p != nullptr)
        *hi_p = truncate_bound(cp->hi);
    if (val_p != nullptr)
        memcpy(val_p, cp->val, sizeof(int32_t));
    if (desc_p != nullptr)
        *desc_p = cp->desc;
    return 1;
}

TUL_API tul_byte tul__cfg_get_double_cp(const char *name, int index, double *lo_p, double *hi_p, double *val_p,
                                        const char **desc_p)
{
    int cnum = cp_index(name, index);
    if (cnum < 0 || cfg_state.cfgs[cnum].type != TUL_CFG_DOUBLE)
        return 0;
    const tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
    if (lo_p != nullptr)
        *lo_p = cp->lo;
    if (hi_p != nullptr)
        *hi_p = cp->hi;
    if (val_p != nullptr)
        memcpy(val_p, cp->val, sizeof(double));
    if (desc_p != nullptr)
        *desc_p = cp->desc;
    return 1;
}

// The three texts are the table's own and must not be freed by the caller. The lengths are in
// bytes without the NUL, and a null legal text means that no set of characters is prescribed.
TUL_API tul_byte tul__cfg_get_text_cp(const char *name, int index, int *min_p, int *max_p, const char **val_p,
                                      const char **legal_p, const char **desc_p)
{
    int cnum = cp_index(name, index);
    if (cnum < 0 || cfg_state.cfgs[cnum].type != TUL_CFG_TEXT)
        return 0;
    const tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
    if (min_p != nullptr)
        *min_p = cp->min_len;
    if (max_p != nullptr)
        *max_p = cp->max_len;
    if (val_p != nullptr)
        *val_p = (const char *)cp->val;
    if (legal_p != nullptr)
        *legal_p = cp->legal_chars;
    if (desc_p != nullptr)
        *desc_p = cp->desc;
    return 1;
}

TUL_API tul_byte tul__cfg_get_bool_cp(const char *name, int index, tul_byte *val_p, const char **desc_p)
{
    int cnum = cp_index(name, index);
    if (cnum < 0 || cfg_state.cfgs[cnum].type != TUL_CFG_BOOL)
        return 0;
    const tul_cfg_prm *cp = &cfg_state.cfgs[cnum];
    if (val_p != nullptr)
        *val_p = *(const tul_byte *)cp->val;
    if (desc_p != nullptr)
        *desc_p = cp->desc;
    return 1;
}

// Has the shape check_value expects of a validator: 0 accepts, and another status becomes the
// result of the set. The name serves the message only and may be null.
TUL_API int tul__cfg_validate_ref_lyrtype(const char *name, const char *value)
{
    TUL_GUARD(172001, TUL_PTR_OK(value));
    if (eq_nc(value, "sig") || eq_nc(value, "sp") || eq_nc(value, "sm"))
        return 0;
    tul__err_ext(172008, "@$@#tul_cfg@$@#GENERAL@$@#1375@$@#Illegal value %s for config param %s", value,
                 name != nullptr ? name : "<unknown>");
    return 172008;
}

// Refuses a value with an underscore anywhere in it; an empty value passes.
TUL_API int tul__cfg_validate_default_net_type(const char *name, const char *value)
{
    TUL_GUARD(172001, TUL_PTR_OK(value));
    if (strchr(value, '_') == nullptr)
        return 0;
    tul__err_ext(172008, "@$@#tul_cfg@$@#GENERAL@$@#1392@$@#Illegal value %s for config param %s", value,
                 name != nullptr ? name : "<unknown>");
    return 172008;
}

// Records go before the table that holds them. Pointers and counts are then reset, so a second
// call does nothing and parameters can be registered anew. The paths and lock functions are kept.
TUL_API int tul__cfg_free(void)
{
    for (int i = 0; i < cfg_state.num_cfgs; i++)
        free_record(&cfg_state.cfgs[i]);
    if (cfg_state.cfgs != nullptr)
        TUL_FREE(cfg_state.cfgs);
    if (cfg_state.index != nullptr)
        TUL_FREE(cfg_state.index);
    cfg_state.cfgs = nullptr;
    cfg_state.index = nullptr;
    cfg_state.index_size = 0;
    cfg_state.num_cfgs = 0;
    cfg_state.cap = 0;
    return 0;
}

} // extern "C"
