// Every public operation of today's modules that allocates, with each of its
// heap requests failing in turn (the driver is tests/util/tul_fault.cpp).
#include "tul_fault.h"
#include "tul_kelto_int.h"
#include "tul_nls_int.h"
#include "tul_test_util.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using tul_test::free_list;
using tul_test::free_sprintf;
using tul_test::free_text;
using tul_test::Fx;

namespace {

bool list_is(const Fx &c, std::vector<std::string> want)
{
    // The count is compared first, so the loop below stays within both lists. A null list is
    // accepted when no entries are wanted.
    if (c.n != (int)want.size() || (c.n > 0 && c.list == nullptr))
        return false;
    for (int i = 0; i < c.n; i++)
        if (c.list[i] == nullptr || want[(size_t)i] != c.list[i])
            return false;
    return true;
}

// A null text matches nothing, so the rows can pass on results of a failed call without checking
// them first.
bool text_is(const char *text, const char *want) { return text != nullptr && strcmp(text, want) == 0; }

// In the realloc_shared row the block has a second link, and a successful resize overwrites the
// caller's pointer. This copy lets the clean-up release the original as well; after a failed
// resize both pointers name the same block, which is then freed once for each link.
void *mem_block = nullptr;  // a block the allocator rows resize
// 26 letters and the terminator, hence the 27 bytes that are copied and compared below.
constexpr const char *alpha = "abcdefghijklmnopqrstuvwxyz";

void make_block(Fx &c)
{
    // The result is written to without a check, so make_block belongs in a row's set-up, where the
    // allocation has to succeed.
    c.p = tul__mem_malloc(27, 1, __FILE__, __LINE__);
    memcpy(c.p, alpha, 27);
}
void free_block(Fx &c)
{
    // The pointer is null when the row's own allocation failed, and it is cleared after the free
    // so that nothing is released twice.
    if (c.p != nullptr)
        tul__mem_free(c.p, 1, __FILE__, __LINE__);
    c.p = nullptr;
}
// A realloc that fails keeps the caller's block as it was.
int realloc_block(Fx &c, int64_t size)
{
    // The result goes into a separate pointer, because overwriting the caller's at once would lose
    // the old block when the request fails. The function returns 0 for a resized block, 1 for a
    // refused request with the old block intact, and fault_lost when the contents have changed.
    void *q = tul__mem_realloc(c.p, size, 1, __FILE__, __LINE__);
    if (q == nullptr)
        return memcmp(c.p, alpha, 27) == 0 ? 1 : tul_test::fault_lost;
    c.p = q;
    // Compares 27 bytes of the new block, so callers must not ask for a size below 27. The
    // realloc_shrink row asks for exactly that many.
    return memcmp(c.p, alpha, 27) == 0 ? 0 : tul_test::fault_lost;
}

void free_ind_list(Fx &c) { tul__sort_ind_list_destruct(&c.il); }
// The hash, index and text rows keep their handle in the same place, so a row can hold one such
// table at a time and must name the destroy function that fits the kind it created.
void destroy_hash(Fx &c) { tul__sort_hdestroy2(&c.h); }
void destroy_index(Fx &c) { tul__sort_idestroy2(&c.h); }
void destroy_text(Fx &c) { tul__sort_tdestroy2(&c.h); }

// A filled hash table that must grow on the next additions.
int hash_fill(Fx &c, int from, int to)
{
    // Each key is stored with twice its value, for example 7 with 14. A failed addition ends the
    // run with its status, before the contents are looked at.
    for (int k = from; k < to; k++) {
        tul_byte found = 0;
        int v = 0;
        int st = tul__sort_hadd(c.h, (unsigned)k, k * 2, 1, &found, &v);
        if (st != 0)
            return st;
    }
    // The check starts at 0 and not at "from", so a caller that begins higher must already have
    // added the lower keys with the same rule. The fourth argument is 0 here, which makes the call
    // a lookup.
    for (int k = 0; k < to; k++) {
        tul_byte found = 0;
        int v = -1;
        int st = tul__sort_hadd(c.h, (unsigned)k, 0, 0, &found, &v);
        // A lookup that returns an error counts as loss too, not as an ordinary failure: after
        // successful additions all the keys have to be readable.
        if (st != 0 || !found || v != k * 2)
            return tul_test::fault_lost;
    }
    return 0;
}

int text_fill(Fx &c, int count)
{
    for (int i = 0; i < count; i++) {
        std::string t = "text" + std::to_string(i);
        int st = tul__sort_tadd(c.h, t.c_str(), i);
        if (st != 0)
            return st;
    }
    // Looks the texts up again after the last addition, so that entries dropped or mixed up while
    // the table grew are noticed. Each text must still carry its own number.
    for (int i = 0; i < count; i++) {
        std::string t = "text" + std::to_string(i);
        int v = -1;
        tul_byte found = 0;
        if (tul__sort_tfind(c.h, t.c_str(), &v, &found) != 0 || !found || v != i)
            return tul_test::fault_lost;
    }
    return 0;
}

// Directories that exist already are no error, so a set-up may run again on the same tree. Other
// failures throw.
void mkdirs(const std::string &p) { std::filesystem::create_directories(p); }

// An installation tree under the run's directory with three design centres.
void kelto_tree(Fx &c)
{
    mkdirs(c.dir + "/home/.corvane");
    // Created out of alphabetical order, while the get_dc_list row expects alpha, beta, gamma: the
    // order has to come from the function.
    for (const char *dc : {"beta", "alpha", "gamma"})
        mkdirs(c.dir + "/dcs/" + dc);
    setenv("KELTO_HOME", (c.dir + "/home").c_str(), 1);
    setenv("KELTO_DC_DIR", (c.dir + "/dcs").c_str(), 1);
    setenv("KELTO_DIR", c.dir.c_str(), 1);
    setenv("KELTO_EDIR", (c.dir + "/e").c_str(), 1);
    // The variable may still be set from another row in this process, and its file would then be
    // read here as well.
    unsetenv("KELTO_ENV_FILE");
}

} // namespace

// A row gives a name, the set-up, the operation under test and the clean-up, with nullptr for a
// step it does not need. Operations answer 0 for a complete result, another status for an orderly
// failure, and fault_lost when data was damaged or a wrong answer given.
TUL_OOM_OPS(mem,
    {"malloc", nullptr,
     [](Fx &c) { c.p = tul__mem_malloc(100, 1, __FILE__, __LINE__); return TUL_WHOLE_PTR(c.p, true); }, free_block},
    {"calloc", nullptr,
     [](Fx &c) {
         c.p = tul__mem_calloc(10, 10, 1, __FILE__, __LINE__);
         // The pointer is tested before the comparison, which would otherwise read through null
         // after a failed request. All 10 * 10 bytes have to be zero.
         return TUL_WHOLE_PTR(c.p, c.p && memcmp(c.p, std::string(100, '\0').data(), 100) == 0);
     },
     free_block},
    {"realloc_grow", make_block, [](Fx &c) { return realloc_block(c, 100000); }, free_block},
    {"realloc_shrink", make_block, [](Fx &c) { return realloc_block(c, 27); }, free_block},
    {"realloc_shared", [](Fx &c) { make_block(c); tul__mem_link_add(c.p); mem_block = c.p; },
     [](Fx &c) { return realloc_block(c, 1000); },
     [](Fx &c) { free_block(c); tul__mem_free(mem_block, 1, __FILE__, __LINE__); }},
    {"str_dup", nullptr,
     [](Fx &c) { c.text = tul__str_dup_fn("copy me", __FILE__, __LINE__); return TUL_WHOLE_PTR(c.text, text_is(c.text, "copy me")); },
     free_text},
);

TUL_OOM_OPS(err,
    {"ext", nullptr,
     [](Fx &) {
         tul__err_ext(7, "first %d", 1);
         const char *t = tul__err_ext_get(7);
         // The recording call gives no status, so a failure shows only in the text: none or an
         // empty one is accepted as failure, a partial one is not.
         return t == nullptr || t[0] == '\0' ? 1 : TUL_WHOLE(0, text_is(t, "first 1"));
     },
     [](Fx &) { tul__err_ext_reset(); }},
    {"ext_add", [](Fx &) { tul__err_ext(7, "first"); },
     [](Fx &) {
         tul__err_ext_add(7, " second");
         const char *t = tul__err_ext_get(7);
         // A failed addition must leave "first" alone. A half-joined text such as "first" with
         // just the newline matches neither comparison and counts as damage.
         return text_is(t, "first") ? 1 : TUL_WHOLE(0, text_is(t, "first\n second"));
     },
     [](Fx &) { tul__err_ext_reset(); }},
);

TUL_OOM_OPS(str,
    {"cat", nullptr,
     [](Fx &c) {
         int size = 0;
         int r = tul__str_cat(&c.text, "abcdefgh", &size);
         if (r == 2)
             return 2;
         r = tul__str_cat(&c.text, "ijklmnopqrstuvwxyz", &size);
         // Status 2 is the failure; otherwise the result is the length of the joined text, here 8
         // + 18 = 26.
         return r == 2 ? 2 : TUL_WHOLE(0, r == 26 && text_is(c.text, alpha));
     },
     free_text},
    {"list_text", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_list_text(" a , b ,c", ",", &c.list, &c.n), list_is(c, {"a", "b", "c"})); },
     free_list},
    {"list_text_full", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_list_text_full("a,,b", ",", &c.list, &c.n), list_is(c, {"a", "b"})); },
     free_list},
    {"list_complete_text", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_list_complete_text("a,,b,", ",", &c.list, &c.n), list_is(c, {"a", "", "b"})); },
     free_list},
    {"list_complete_text_noalloc", nullptr,
     [](Fx &c) {
         char **l = nullptr;
         int n = 0;
         int st = tul__str_list_complete_text_noalloc("p,q", ",", &l, &n);
         return TUL_WHOLE(st, n == 2 && text_is(l[0], "p") && text_is(l[1], "q"));
     },
     nullptr},
    {"list_complete_text_init", nullptr,
     [](Fx &) {
         int st = tul__str_list_complete_text_init(80, 40);
         char **l = nullptr;
         int n = 0;
         // Sixty commas give sixty empty entries, not sixty-one: as in "a,,b," above, a separator
         // at the very end starts no further entry.
         if (st == 0)
             st = tul__str_list_complete_text_noalloc(std::string(60, ',').c_str(), ",", &l, &n);
         return TUL_WHOLE(st, n == 60);
     },
     nullptr},
    {"str2list", nullptr,
     [](Fx &c) {
         // Four single letters, the alphabet and nine digits make 14 entries, so the last one,
         // "9", has index 13.
         std::string s(std::string("w:x:y:z:") + alpha + ":1:2:3:4:5:6:7:8:9");
         int st = tul__str_str2list(s.data(), ':', &c.list, &c.n);
         return TUL_WHOLE(st, c.n == 14 && text_is(c.list[13], "9"));
     },
     [](Fx &c) { if (c.list) tul__mem_free(c.list, 1, __FILE__, __LINE__); c.list = nullptr; }},
    {"list2str", nullptr,
     [](Fx &c) {
         const char *items[] = {"one", "two", "three"};
         int st = tul__str_list2str((char **)items, 3, ';', &c.text);
         return TUL_WHOLE(st, text_is(c.text, "one;two;three"));
     },
     free_text},
    {"lists_merge", [](Fx &c) { tul__str_list_text("a,b", ",", &c.list, &c.n); },
     [](Fx &c) {
         const char *more[] = {"c", "d"};
         int st = tul__str_lists_merge(&c.list, &c.n, (char **)more, 2);
         // A merge that fails must leave the first list as it was, with neither "c" nor "d" added.
         if (st != 0)
             return list_is(c, {"a", "b"}) ? st : tul_test::fault_lost;
         return TUL_WHOLE(st, list_is(c, {"a", "b", "c", "d"}));
     },
     free_list},
    {"add_to_list", nullptr,
     [](Fx &c) {
         for (int i = 0; i < 12; i++) {
             std::string t = "item" + std::to_string(i);
             int st = tul__str_add_to_list(t.c_str(), &c.list, &c.n, &c.m, 5);
             // When item i cannot be added, the count must still be i: the earlier items stay
             // counted and the failed one is not.
             if (st != 0)
                 return c.n == i ? st : tul_test::fault_lost;
         }
         return TUL_WHOLE(0, c.n == 12 && text_is(c.list[11], "item11"));
     },
     free_list},
    {"add_sprintf", nullptr,
     [](Fx &c) {
         // The numbers 0 to 299 with their commas come to 20 + 270 + 800 = 1090 characters, added
         // in 300 small steps. The check looks for the last two, which are missing if the text
         // stopped growing early.
         for (int i = 0; i < 300; i++) {
             int st = tul__str_add_sprintf(&c.sp, "%d,", i);
             if (st != 0)
                 return st;
         }
         return TUL_WHOLE(0, c.sp.line != nullptr && strstr(c.sp.line, "298,299,") != nullptr);
     },
     free_sprintf},
    {"add_sprintf_dynamic", nullptr,
     [](Fx &c) {
         std::string big(5000, 'x');
         int st = tul__str_add_sprintf_dynamic(&c.sp, 6000, "%s|", big.c_str());
         // The 5000 letters take indexes 0 to 4999, so the bar stands at 5000 and the length is
         // 5001.
         return TUL_WHOLE(st, c.sp.len == 5001 && c.sp.line[5000] == '|');
     },
     free_sprintf},
    {"add_str_pool", [](Fx &c) { c.sp.dedup_max = 8; },
     [](Fx &c) {
         int ix[3] = {-1, -1, -1};
         const char *texts[] = {"short", alpha, "short"};
         for (int i = 0; i < 3; i++) {
             int st = tul__str_add_str(&c.sp, texts[i], &ix[i]);
             if (st != 0)
                 return st;
         }
         // Adding "short" a second time has to return the place of the first. Places are offsets
         // from the start of the pool, so they are applied to the line as it stands after the last
         // addition.
         return TUL_WHOLE(0, ix[0] == ix[2] && text_is(c.sp.line + ix[1], alpha));
     },
     [](Fx &c) { if (c.sp.td) tul__sort_tdestroy2(&c.sp.td); free_sprintf(c); }},
);

// The hadd_grow row creates its small table in the set-up, so the operation itself covers just the
// additions and the growth they force.
TUL_OOM_OPS(sort,
    {"hcreate", nullptr, [](Fx &c) { return TUL_WHOLE(tul__sort_hcreate(64, 10, &c.h), c.h > 0); }, destroy_hash},
    {"hadd_grow", [](Fx &c) { tul__sort_hcreate(8, 4, &c.h); }, [](Fx &c) { return hash_fill(c, 0, 200); },
     destroy_hash},
    {"icreate_iadd_ifind", nullptr,
     [](Fx &c) {
         int st = tul__sort_icreate(2, &c.h);
         // Keys are k / 2, so the 50 values share 25 keys in pairs. Key 10 receives the values 20
         // and 21, which is why the lookup below must return two entries.
         for (int k = 0; st == 0 && k < 50; k++)
             st = tul__sort_iadd(c.h, k / 2, k);
         if (st == 0)
             st = tul__sort_isort(c.h);
         // The result list is constructed only after the index is filled and sorted. A run that
         // fails earlier leaves it unconstructed, and the clean-up tests its magic before
         // releasing it.
         if (st == 0)
             st = tul__sort_ind_list_construct(&c.il, 1, 1);
         if (st == 0)
             st = tul__sort_ifind(c.h, 10, 0, 0, &c.il);
         return TUL_WHOLE(st, c.il.num == 2);
     },
     [](Fx &c) { destroy_index(c); if (c.il.magic) free_ind_list(c); }},
    {"tcreate_tadd", nullptr,
     [](Fx &c) {
         int st = tul__sort_tcreate(&c.h, "fault", 4, 1);
         return st != 0 ? st : text_fill(c, 100);
     },
     destroy_text},
    {"tdelete_readd", [](Fx &c) { tul__sort_tcreate(&c.h, "fault", 4, 0); text_fill(c, 20); },
     [](Fx &c) {
         tul_byte found = 0;
         int st = tul__sort_tdelete(c.h, "text3", &found);
         // The text comes back in capitals and with another number. Looking up "text3" must then
         // find 33, so the table has to ignore letter case and must not return the deleted entry's
         // 3.
         if (st == 0)
             st = tul__sort_tadd(c.h, "TEXT3", 33);
         // Growing past the deleted entry.
         for (int i = 20; st == 0 && i < 200; i++)
             st = tul__sort_tadd(c.h, ("more" + std::to_string(i)).c_str(), i);
         int v = -1, v2 = -1;
         tul_byte found2 = 0;
         // The deletion has already written to this flag, so it is cleared before it serves the
         // lookup.
         found = 0;
         if (st == 0)
             st = tul__sort_tfind(c.h, "text3", &v, &found);
         if (st == 0)
             st = tul__sort_tfind(c.h, "more199", &v2, &found2);
         return TUL_WHOLE(st, found && v == 33 && found2 && v2 == 199);
     },
     destroy_text},
    {"ind_list_add_dup", nullptr,
     [](Fx &c) {
         int st = tul__sort_ind_list_construct(&c.il, 1, 1);
         for (int i = 0; st == 0 && i < 40; i++)
             st = tul__sort_ind_list_add(&c.il, i);
         tul_sort_ind_list copy = {};
         if (st == 0)
             st = tul__sort_ind_list_dup(&c.il, &copy);
         // The copy is judged before it is released, since its entries cannot be read afterwards.
         // The copy is local, so the row's clean-up cannot reach it and it has to be released
         // here.
         bool ok = st == 0 && copy.num == 40 && copy.ind[39] == 39;
         if (copy.magic)
             tul__sort_ind_list_destruct(&copy);
         return TUL_WHOLE(st, ok);
     },
     [](Fx &c) { if (c.il.magic) free_ind_list(c); }},
);

TUL_OOM_OPS(log,
    {"write_c", [](Fx &c) { tul__sort_tcreate(&c.h, "counted", 10, 1); },
     [](Fx &c) {
         static tul_log_err_counter rec;
         // The record is static and keeps its contents from one run to the next, so it is filled
         // in again before the first message.
         rec = {1, 1, c.h, 0, 0, nullptr};
         int st = tul__log_write_c(&rec, "counted %d", 1);
         if (st == 0)
             st = tul__log_write_c(&rec, "counted %d", 1);
         if (st == 0)
             st = tul__log_report_c(&rec);
         return st;
     },
     [](Fx &c) { if (c.h) tul__sort_tdestroy2(&c.h); tul__err_ext_reset(); }},
    {"cut", [](Fx &c) {
         setenv("LOG_SEVERITY", "DEBUG", 1);
         c.target = c.dir + "/log";
         // A log left from an earlier run would be continued, and the size that triggers the cut
         // would be reached too soon.
         unlink(c.target.c_str());
         tul__log_open(c.target.c_str(), "fault", 0, "tester");
         tul__log_disable_stdout();
         std::string line(999, 'x');
         // 1000 lines of 999 characters and a newline come to about 1,000,000 bytes, which puts
         // the log at its limit. The operation's single entry then sets off the cut.
         for (int i = 0; i < 1000; i++)
             tul__log_write("", "%s", line.c_str());
     },
     [](Fx &c) {
         tul__log_write("", "%s", "over the limit");
         struct stat st {};
         // The outcome is read from the file size: the kept half is about 500,000 bytes, so
         // 600,000 separates a log that was cut from one that was not.
         stat(c.target.c_str(), &st);
         // A cut that cannot get its buffer leaves the file as it was.
         return st.st_size < 600000 ? 0 : 1;
     },
     [](Fx &) { tul__log_close(nullptr); }},
);

TUL_OOM_OPS(unix,
    {"execute", nullptr, [](Fx &) { return tul__unix_execute("sh -c true", -1, -1, nullptr, 1); }, nullptr},
    {"run_as_pipe", nullptr,
     [](Fx &) {
         const char *args[] = {"sh", "-c", "echo hi", nullptr};
         tul_unix_pipe p = {};
         int ok = 0;
         int st = tul__unix_run_as_pipe("sh", args, &p, &ok);
         if (st != 0)
             return st;
         char buf[16] = {};
         // One byte is held back so that the zero-filled buffer stays terminated for strcmp. fread
         // goes on until the end of the output, so "hi" and its newline arrive together even if
         // the pipe delivers them in pieces.
         size_t got = p.fp_read ? fread(buf, 1, sizeof(buf) - 1, p.fp_read) : 0;
         // Both streams are the caller's to close, and either may be null.
         if (p.fp_read)
             fclose(p.fp_read);
         if (p.fp_write)
             fclose(p.fp_write);
         int code = 0;
         tul__unix_execute("true", -1, -1, nullptr, 1);
         (void)code;
         return TUL_WHOLE(0, got == 3 && strcmp(buf, "hi\n") == 0);
     },
     nullptr},
);

TUL_OOM_OPS(kelto,
    {"get_dc_list", kelto_tree,
     [](Fx &c) { return TUL_WHOLE(tul__kelto_get_dc_list(&c.list, &c.n), list_is(c, {"alpha", "beta", "gamma"})); },
     free_list},
    {"set_current_dc", kelto_tree,
     [](Fx &c) {
         int st = tul__kelto_set_current_dc("alpha");
         // The file is read back, so a call that reports success without having written the whole
         // name is noticed.
         return TUL_WHOLE(st, tul_test::read_file(c.dir + "/home/.corvane/recent_dc") == "alpha");
     },
     nullptr},
    {"get_containing_dir", kelto_tree,
     [](Fx &c) {
         char path[513] = "";
         tul_byte found = 0;
         int st = tul__kelto_get_containing_dir(TUL_LEVEL_USER, ".", path, (int)sizeof(path), &found);
         return TUL_WHOLE(st, found == 1);
     },
     nullptr},
    {"get_env_var", [](Fx &c) { kelto_tree(c); setenv("FAULT_VAR", "  spaced value ", 1); },
     [](Fx &c) { return TUL_WHOLE(tul__kelto_get_env_var("FAULT_VAR", &c.text), text_is(c.text, "spaced value")); },
     free_text},
    {"init_env_vars", [](Fx &c) {
         kelto_tree(c);
         // FAULT_B refers to the variable on the line before it, so the lines have to be applied
         // in file order for it to become "one-two".
         tul_test::write_file(c.dir + "/env", "FAULT_A = one\nFAULT_B = %FAULT_A%-two\n");
         // Set after kelto_tree, which removes this variable.
         setenv("KELTO_ENV_FILE", (c.dir + "/env").c_str(), 1);
     },
     [](Fx &) {
         int st = tul__kelto_init_env_vars();
         const char *b = getenv("FAULT_B");
         return TUL_WHOLE(st, b != nullptr && strcmp(b, "one-two") == 0);
     },
     nullptr},
);

// The start-up walk from an executable inside an installation: the user's
// environment file first, then the installation's.
void startup_tree(Fx &c)
{
    mkdirs(c.dir + "/inst/e100/get/bin");
    mkdirs(c.dir + "/inst/sys");
    // Both files set FAULT_B, and the installation's is read second, so "inst" must win over
    // "user". FAULT_ROOT shows that KELTO_DIR is already known, as the inst directory, when this
    // file is read.
    tul_test::write_file(c.dir + "/inst/e100/env_file", "FAULT_B=inst\nFAULT_ROOT=%KELTO_DIR%\n");
    tul_test::write_file(c.dir + "/user_env", "FAULT_A=user\nFAULT_B=user\n");
    // Values left in the environment by an earlier run could make the checks pass, or change the
    // directories that are found.
    for (const char *v : {"FAULT_A", "FAULT_B", "FAULT_ROOT", "KELTO_DIR", "KELTO_EDIR", "KELTO_DEBUG_ENV_FILE"})
        unsetenv(v);
    setenv("KELTO_ENV_FILE", (c.dir + "/user_env").c_str(), 1);
}

bool env_is(const char *name, const std::string &want)
{
    // An unset variable does not match even an empty wanted value.
    const char *v = getenv(name);
    return v != nullptr && want == v;
}

TUL_OOM_OPS(kelto_startup,
    {"from_exe_smart", startup_tree,
     [](Fx &c) {
         // No file named app is created; the installation is worked out from the path alone.
         // KELTO_ENV_FILE must still name the user's file afterwards.
         int st = tul_kelto_init_from_exe((c.dir + "/inst/e100/get/bin/app").c_str(), 1);
         return TUL_WHOLE(st, env_is("FAULT_A", "user") && env_is("FAULT_B", "inst") &&
                                  env_is("FAULT_ROOT", c.dir + "/inst") &&
                                  env_is("KELTO_ENV_FILE", c.dir + "/user_env"));
     },
     nullptr},
    {"set_tmp", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__kelto_set_tmp("/some/tmp"), std::string(tul__kelto_get_tmp()) == "/some/tmp"); },
     [](Fx &) { tul__kelto_set_tmp(nullptr); }},
);

TUL_OOM_OPS(fs,
    {"dir", [](Fx &c) {
         for (int i = 0; i < 30; i++)
             tul_test::write_file(c.dir + "/f" + std::to_string(i), "x");
     },
     [](Fx &c) { return TUL_WHOLE(tul__fs_dir(c.dir.c_str(), "*", &c.list, &c.n, 1), c.n == 30); }, free_list},
);

// The directories of the layout are found once and kept: a lookup that runs
// short of memory answers the empty path (the neutral value), and must not keep
// a wrong answer for the rest of the process.  The layered lookup goes through
// all of them.
int path_answer(const char *got, const std::string &want)
{
    // Nothing found is an orderly failure. A path that is filled in but differs from the wanted
    // one is a wrong answer and counts as loss.
    if (got == nullptr || got[0] == '\0')
        return 1;
    return got == want ? 0 : tul_test::fault_lost;
}

TUL_OOM_OPS(kelto_dirs,
    {"get_user_dir", kelto_tree,
     [](Fx &c) { return path_answer(tul__kelto_get_user_dir(), c.dir + "/home/.corvane"); }, nullptr},
    {"get_dir_all_levels", [](Fx &c) { kelto_tree(c); mkdirs(c.dir + "/e/all"); tul_test::write_file(c.dir + "/e/all/only_here", "x"); },
     [](Fx &c) {
         char path[513] = "";
         tul_byte found = 0;
         // The file exists below e/all alone, so the search has to pass the levels that lack it
         // and go on to that one.
         int st = tul__kelto_get_dir(0x1f, "only_here", path, (int)sizeof(path), &found);
         return TUL_WHOLE(st, found == 1 && path == c.dir + "/e/all/only_here");
     },
     nullptr},
);

// ---- message catalogues, error catalogue, text encodings -----------------

namespace {

// A German catalogue of one module below c.dir, made the installation directory.
void nls_tree(Fx &c)
{
    mkdirs(c.dir + "/all/lang/C/strings");
    mkdirs(c.dir + "/all/lang/gr/strings");
    // Both catalogues use the same module name, numbers and group, which is what ties a
    // translation to its default text.
    tul_test::write_file(c.dir + "/all/lang/C/strings/m.str", "$@1,GENERAL,\"Open\"\n$@2,GENERAL,\"Close %s\"\n");
    tul_test::write_file(c.dir + "/all/lang/gr/strings/m.str", "$@1,GENERAL,\"Oeffnen\"\n$@2,GENERAL,\"Schliessen %s\"\n");
    setenv("CORVANE_EDIR", c.dir.c_str(), 1);
    setenv("CORVANE_LANG", "gr", 1);
    // LANG is removed so that CORVANE_LANG alone can decide the language.
    unsetenv("LANG");
}

// Translation never fails towards its caller: the translation, or the default text
// when the catalogue could not be had (the neutral answer), never anything else.
int shown(const char *key, const char *translated, const char *def)
{
    // Returns 0 for the translation and 1 for the default text. Null, an empty string or a
    // truncated text fits neither and counts as loss.
    const char *t = tul__nls_nlst(key);
    if (text_is(t, translated))
        return 0;
    return text_is(t, def) ? 1 : tul_test::fault_lost;
}

void errs_tree(Fx &c)
{
    // The reports of a failed read are message keys: the catalogue's key buffers,
    // kept for the process, are made here so that every run starts with them.
    for (int i = 0; i < 100; i++)
        tul__nls_nlst("@$@#tul_err@$@#GENERAL@$@#146@$@#error while reading errors file - %s and more room");
    tul_test::write_file(c.dir + "/a.err", "$1002 damaged block\n  see log\n$1003 not found\n");
    tul_test::write_file(c.dir + "/b.err", "$4004 cannot open log\n");
}

} // namespace

// The nlst_cut row accepts no failure at all: the default text is part of the key, so "Open" must
// come back even when memory runs out.
TUL_OOM_OPS(nls,
    {"init", nls_tree,
     [](Fx &) {
         int st = tul__nls_init();
         return st != 0 ? st : shown("@$@#m@$@#GENERAL@$@#1@$@#Open", "Oeffnen", "Open");
     },
     nullptr},
    {"nlst_cut", nullptr,
     [](Fx &) { return text_is(tul__nls_nlst("@$@#m@$@#GENERAL@$@#1@$@#Open"), "Open") ? 0 : tul_test::fault_lost; },
     nullptr},
    {"add_module_add_str", [](Fx &) { tul_nls_set_lang_enc(5, 0); },
     [](Fx &) {
         int m = tul__nls_add_module("late");
         // A negative module number means the module could not be added, and there is then nothing
         // to attach the strings to.
         if (m < 0)
             return 1;
         // The last argument tells the default text (1) from the translation (0). The number
         // before it is the text's length without terminator: 5 for "Close", 10 for "Schliessen".
         int st = tul__nls_add_str("f", m, 1, "GENERAL", "Close", 5, 1);
         if (st == 0)
             st = tul__nls_add_str("f", m, 1, "GENERAL", "Schliessen", 10, 0);
         return st != 0 ? st : shown("@$@#late@$@#GENERAL@$@#1@$@#Close", "Schliessen", "Close");
     },
     nullptr},
    {"euc2sjis", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__nls_euc2sjis("a\xa4\xa2", &c.text), text_is(c.text, "a\x82\xa0")); }, free_text},
);

TUL_OOM_OPS(err_catalogue,
    {"read", errs_tree,
     [](Fx &c) {
         int st = tul__err_read(c.dir.c_str(), "*.err");
         const char *module = nullptr;
         // One entry from each file is checked, with the continuation line and the module name, so
         // a read that reports success after taking in just a part of the files is noticed.
         return TUL_WHOLE(st, text_is(tul__err_get(1002, &module), "damaged block\nsee log") &&
                                  text_is(module, "a") && text_is(tul__err_get(4004, nullptr), "cannot open log"));
     },
     nullptr},
    {"read_combined", [](Fx &c) { tul_test::write_file(c.dir + "/ALL_ERRS", "$tul_log $4004 cannot open log\n"); },
     [](Fx &c) { return TUL_WHOLE(tul__err_read(c.dir.c_str(), "*"), text_is(tul__err_get(4004, nullptr), "cannot open log")); },
     nullptr},
);

TUL_OOM_OPS(str_enc,
    {"encode64", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_encode64("Man", &c.text, 3), text_is(c.text, "TWFu")); }, free_text},
    {"decode64", nullptr,
     [](Fx &c) { return TUL_WHOLE(tul__str_decode64("TWE=", &c.text, 4, &c.n), c.n == 2 && memcmp(c.text, "Ma", 2) == 0); },
     free_text},
    {"copyright_sign", nullptr,
     [](Fx &c) { tul__str_get_copyright_sign(&c.text); return c.text == nullptr ? 1 : TUL_WHOLE(0, text_is(c.text, "\xa9")); },
     free_text},
);
