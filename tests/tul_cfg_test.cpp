// Layered configuration: registration, checks with their extended error texts, the
// layers and the value in force, reading and updating layer files with the lock calls,
// the defaults file, the viewer edition and the typed queries.
#include "tul_cfg.h"
#include "tul_cfg_int.h"
#include "tul_err.h"
#include "tul_fault.h"
#include "tul_log.h"
#include "tul_test_locale.h"
#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;
using tul_test::LogFile;
using tul_test::QuietLog;
using tul_test::read_file;
using tul_test::TempDir;
using tul_test::write_file;

namespace {


// Lock and change callbacks record what they were called with.
std::vector<std::string> calls;
std::string lock_fail_on; // "name:mode" of the lock call that fails (status 77)

std::string base(const char *path) { return fs::path(path).filename().string(); }

// The call is recorded before the failure is decided, so a refused lock still shows up in calls;
// the tests use this to see where a run stopped.
int lock_cb(const char *path, char mode)
{
    std::string c = "lock " + base(path) + " " + mode;
    calls.push_back(c);
    return lock_fail_on == base(path) + ":" + mode ? 77 : 0;
}
int unlock_cb(const char *path, char mode)
{
    calls.push_back("unlock " + base(path) + " " + mode);
    return 0;
}
// Removing a value passes null here, which is written as "(null)" because a std::string cannot be
// built from a null pointer.
int after_cb(const char *name, const char *value)
{
    calls.push_back(std::string("after ") + name + "=" + (value ? value : "(null)"));
    return 0;
}
int before_cb(const char *name, const char *value)
{
    calls.push_back(std::string("before ") + name + "=" + (value ? value : "(null)"));
    return 0;
}

// Swapping with an empty vector hands out the record and clears it at once, so each check sees
// just the calls made since the previous one.
std::vector<std::string> take_calls()
{
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

// Zero-initialising leaves the callbacks, the validator and legal_chars null and lo at 0. The
// default mask 15 allows all four layers. The record stores the pointers it is given, so the texts
// must live until registration has made its copies.
tul_cfg_prm prm(const char *name, uint32_t type, const char *def, uint32_t mask = 15)
{
    tul_cfg_prm p{};
    p.type = type;
    p.name = name;
    p.def_val = def;
    p.loc_mask = mask;
    p.hi = 1e9;
    p.max_len = 100;
    return p;
}

// The parameters of most cases: an integer 0..10, a float, a boolean, a text of 1..3
// of "abc", and a text without rules.
std::vector<tul_cfg_prm> sample()
{
    tul_cfg_prm i = prm("count", TUL_CFG_INT, "5");
    i.lo = 0;
    i.hi = 10;
    // Count alone has change callbacks, so it is the one parameter whose changes appear in calls
    // beside the lock entries.
    i.after_change = after_cb;
    i.before_change = before_cb;
    tul_cfg_prm d = prm("ratio", TUL_CFG_DOUBLE, "0.5");
    d.lo = -1;
    d.hi = 1;
    tul_cfg_prm b = prm("Flag", TUL_CFG_BOOL, "no");
    tul_cfg_prm t = prm("letters", TUL_CFG_TEXT, "ab");
    t.legal_chars = "abc";
    t.min_len = 1;
    t.max_len = 3;
    tul_cfg_prm any = prm("any", TUL_CFG_TEXT, "");
    // Wide enough for the 900-byte value of the I/O fault case, which would otherwise be refused
    // before any file is touched.
    any.max_len = 1000;
    // The user and design-centre layers are left out of the mask; the tests use this parameter
    // wherever a layer has to be refused.
    tul_cfg_prm user_less = prm("site_only", TUL_CFG_TEXT, "s", TUL_CFG_SYS | TUL_CFG_HOST);
    return {i, d, b, t, any, user_less};
}

// Four layer files in a temporary directory, with the recording lock callbacks.
struct Layers : ::testing::Test {
    // Must stay ahead of the four paths: members are initialised in declaration order, and the
    // paths are built from it.
    TempDir dir;
    std::string sys = dir.file("sys.cfg"), host = dir.file("host.cfg"), dc = dir.file("dc.cfg"),
                user = dir.file("user.cfg");
    void SetUp() override
    {
        // The record is global, so entries left by an earlier test have to go before the first
        // call that could add to it.
        calls.clear();
        ASSERT_EQ(tul__cfg_init(sys.c_str(), host.c_str(), dc.c_str(), user.c_str(), lock_cb, unlock_cb), 0);
        std::vector<tul_cfg_prm> p = sample();
        ASSERT_EQ(tul__cfg_add_prms(p.data(), (int)p.size()), 0);
        // Registration itself runs the after_change callback of count with the default; dropping
        // that entry lets each test start with an empty record.
        calls.clear();
    }
    // The parameter table belongs to the module and not to the fixture, so without this the next
    // registration of the same names would be refused as twins.
    void TearDown() override { tul__cfg_free(); }
};

std::string text_of(const char *name)
{
    const char *v = nullptr;
    tul_byte found = 0;
    EXPECT_EQ(tul__cfg_get(name, &v, &found), 0);
    return found && v ? v : "<none>";
}

// The query leaves its output alone when the name is unknown, so -999, which no case here expects,
// shows up as a mismatch.
int int_of(const char *name)
{
    int32_t v = -999;
    EXPECT_EQ(tul__cfg_get(name, &v, nullptr), 0);
    return v;
}

} // namespace

// ---- checks -------------------------------------------------------------------------

TEST_F(Layers, ChecksRefuseBadValuesWithTheirExtendedTexts)
{
    // Integer parsing accepts leading blanks and a trailing rest (" 7x" passes as 7), but a number
    // too big for 32 bits counts as illegal, not as out of bounds. Line ends are refused for an
    // integer as well as for a text: layer files hold one assignment per line, so "a\nsite_only=x"
    // would come back as two.
    struct {
        const char *name;
        const char *value;
        int status;
        const char *text;
    } cases[] = {
        {"count", "12", TUL_CFG_BAD_INT, "out of bounds integer value (12) for config param count"},
        {"count", "x", TUL_CFG_BAD_INT, "illegal integer value (x) for config param count"},
        {"count", "99999999999", TUL_CFG_BAD_INT, "illegal integer value (99999999999) for config param count"},
        {"count", "-1", TUL_CFG_BAD_INT, "out of bounds integer value (-1) for config param count"},
        {"count", " 7x", 0, nullptr},
        {"count", "10", 0, nullptr},
        {"ratio", "1.5", TUL_CFG_BAD_FLOAT, "out of bounds float value (1.5) for config param ratio"},
        {"ratio", "half", TUL_CFG_BAD_FLOAT, "illegal float value (half) for config param ratio"},
        {"ratio", "-1e0", 0, nullptr},
        {"flag", "YES", 0, nullptr},
        {"FLAG", "No", 0, nullptr},
        {"flag", "true", TUL_CFG_BAD_BOOL, "illegal boolean value (true) for config param Flag"},
        {"letters", "abd", TUL_CFG_BAD_TEXT, "text (abd) contains illegal chars for config param letters"},
        {"letters", "", TUL_CFG_BAD_TEXT, "text length out of bounds () for config param letters"},
        {"letters", "abca", TUL_CFG_BAD_TEXT, "text length out of bounds (abca) for config param letters"},
        {"letters", "cab", 0, nullptr},
        {"any", "a\nsite_only=x", TUL_CFG_BAD_TEXT,
         "text (a\nsite_only=x) contains illegal chars for config param any"},
        {"count", "7\r", TUL_CFG_BAD_TEXT, "text (7\r) contains illegal chars for config param count"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Without the reset, the text of an earlier row with the same status could satisfy this
        // one.
        tul__err_ext_reset();
        EXPECT_EQ(tul__cfg_val(c.name, c.value), c.status);
        const char *ext = tul__err_ext_get(c.status);
        // Rows with status 0 compare null with null, so a text is demanded just from the failing
        // rows. The messages carry the registered spelling: "flag" is reported as "Flag".
        EXPECT_STREQ(c.status != 0 ? ext : nullptr, c.text);
    }
    EXPECT_EQ(tul__cfg_val("nothing", "1"), TUL_CFG_UNKNOWN);
}

TEST_F(Layers, SetStoresOnlyCheckedValuesAndKeepsTheOldOneOnFailure)
{
    // The text is kept as given and converted when it is queried: the callbacks below see "7x"
    // while the integer query answers 7.
    EXPECT_EQ(tul__cfg_set("count", "7x", TUL_CFG_USER), 0);
    EXPECT_EQ(int_of("count"), 7);
    EXPECT_EQ(tul__cfg_set("count", "12", TUL_CFG_USER), TUL_CFG_BAD_INT);
    EXPECT_EQ(tul__cfg_set("any", "x\ny=1", TUL_CFG_USER), TUL_CFG_BAD_TEXT);
    EXPECT_EQ(tul__cfg_update("any", "x\ny=1", TUL_CFG_USER), TUL_CFG_BAD_TEXT);
    EXPECT_EQ(int_of("count"), 7);
    EXPECT_EQ(text_of("any"), "");
    // The refused update must fail before the layer file is created.
    EXPECT_FALSE(fs::exists(user));
    // The refused calls in between ran no callback; the one accepted set ran before_change first
    // and after_change second.
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"before count=7x", "after count=7x"}));
    // Removing the user value brings back the default.
    EXPECT_EQ(tul__cfg_set("count", nullptr, TUL_CFG_USER), 0);
    EXPECT_EQ(int_of("count"), 5);
    // Unregistered names are ignored; several bits only check.
    EXPECT_EQ(tul__cfg_set("nothing", "1", TUL_CFG_USER), 0);
    EXPECT_EQ(tul__cfg_set("count", "3", TUL_CFG_USER | TUL_CFG_DC), 0);
    EXPECT_EQ(int_of("count"), 5);
    // A clear set_mask in every record shows that the removed user value, the unknown name and the
    // two-layer call left nothing stored in any layer.
    tul_cfg_prm *table = nullptr;
    int n = 0;
    ASSERT_EQ(tul__cfg_get_table(&table, &n), 0);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(table[i].set_mask, 0u) << table[i].name;
}

TEST_F(Layers, ValueInForceIsTheHighestLayerAndHiddenChangesCallNothing)
{
    ASSERT_EQ(tul__cfg_set("count", "1", TUL_CFG_SYS), 0);
    ASSERT_EQ(tul__cfg_set("count", "2", TUL_CFG_HOST), 0);
    ASSERT_EQ(tul__cfg_set("count", "4", TUL_CFG_USER), 0);
    EXPECT_EQ(int_of("count"), 4);
    take_calls();
    // Under the user value the host change is stored but not visible: no callbacks,
    // and its update writes nothing at all.
    EXPECT_EQ(tul__cfg_set("count", "3", TUL_CFG_HOST), 0);
    EXPECT_EQ(tul__cfg_update("count", "6", TUL_CFG_HOST), 0);
    EXPECT_EQ(take_calls(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(host));
    EXPECT_EQ(int_of("count"), 4);
    EXPECT_EQ(tul__cfg_set("count", nullptr, TUL_CFG_USER), 0);
    // The answer is 3 and not the earlier 2, which shows that the hidden host change was stored
    // although it was not announced.
    EXPECT_EQ(int_of("count"), 3);
    // The callbacks receive the value handed to the call, here null for a removal, and not the 3
    // that comes into force through it.
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"before count=(null)", "after count=(null)"}));
}

// ---- registration -------------------------------------------------------------------

TEST(CfgRegister, SortsByNameCallsAfterChangeAndRefusesTwins)
{
    QuietLog log;
    calls.clear();
    std::vector<tul_cfg_prm> p = sample();
    ASSERT_EQ(tul__cfg_add_prms(p.data(), (int)p.size()), 0);
    // Registering announces the default through after_change alone; before_change is not run.
    EXPECT_EQ(take_calls(), std::vector<std::string>{"after count=5"});
    tul_cfg_prm *table = nullptr;
    int n = 0;
    ASSERT_EQ(tul__cfg_get_table(&table, &n), 0);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back(table[i].name);
    // The order is by byte value, so "Flag" comes before "any", while the lookups below ignore
    // case and find "COUNT" at index 2.
    EXPECT_EQ(names, (std::vector<std::string>{"Flag", "any", "count", "letters", "ratio", "site_only"}));
    EXPECT_NE(table[2].name, p[0].name); // the module's own copy
    // The records built by prm have spare at 0, so the -1 is set by registration.
    EXPECT_EQ(table[2].spare, -1);
    int index = -1;
    uint32_t type = 9;
    EXPECT_TRUE(tul__cfg_exists("COUNT", &index, &type));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(type, TUL_CFG_INT);
    EXPECT_EQ(tul_cfg_find_linear("COUNT"), 2);

    // The new name comes first on purpose: the call fails at the second record, yet the first one
    // stays registered, so a failed call is not undone as a whole.
    tul_cfg_prm again[] = {prm("new_one", TUL_CFG_INT, "1"), prm("RATIO", TUL_CFG_INT, "1")};
    EXPECT_EQ(tul__cfg_add_prms(again, 2), TUL_CFG_TWICE);
    EXPECT_TRUE(tul__cfg_exists("new_one", nullptr, nullptr));
    // Twins are also detected within a single call. The report names the second spelling, here
    // "TWIN".
    tul_cfg_prm twins[] = {prm("twin", TUL_CFG_INT, "1"), prm("TWIN", TUL_CFG_INT, "1")};
    EXPECT_EQ(tul__cfg_add_prms(twins, 2), TUL_CFG_TWICE);
    EXPECT_EQ(log.reports(), "Configuration param RATIO appears twice\nConfiguration param TWIN appears twice\n");

    // Defaults go through the same checks as later values, and a record whose default fails is not
    // entered in the table.
    tul_cfg_prm bad = prm("bad_default", TUL_CFG_BOOL, "maybe");
    EXPECT_EQ(tul__cfg_add_prms(&bad, 1), TUL_CFG_BAD_BOOL);
    EXPECT_FALSE(tul__cfg_exists("bad_default", nullptr, nullptr));

    EXPECT_EQ(tul__cfg_free(), 0);
    // With the table gone a query still returns 0; found is what tells the caller, and the output
    // variable keeps its 42.
    int32_t v = 42;
    tul_byte found = 1;
    EXPECT_EQ(tul__cfg_get("count", &v, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(v, 42);
    ASSERT_EQ(tul__cfg_add_prms(p.data(), 1), 0); // registration starts again
    EXPECT_EQ(int_of("count"), 5);
}

TEST(CfgRegister, TypedQueriesAndTheirIndex)
{
    std::vector<tul_cfg_prm> p = sample();
    // The integer query cuts bounds towards zero: -2.7 is expected as -2, where rounding down
    // would give -3.
    p[0].lo = -2.7;
    p[0].desc = "how many";
    ASSERT_EQ(tul__cfg_add_prms(p.data(), (int)p.size()), 0);
    int lo = 0, hi = 0, val = 0;
    const char *desc = nullptr;
    // Index -1 asks for a search by name.
    EXPECT_TRUE(tul__cfg_get_int_cp("count", -1, &lo, &hi, &val, &desc));
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(val, 5);
    EXPECT_STREQ(desc, "how many");
    // A valid index wins and the name is not compared with it, so a caller holding an index from
    // before a later registration may reach another parameter. Null outputs are skipped.
    EXPECT_TRUE(tul__cfg_get_int_cp("wrong name", 2, nullptr, nullptr, &val, nullptr)); // index 2 is "count"
    // The name exists but has another type, which gives the same false as an unknown name.
    EXPECT_FALSE(tul__cfg_get_int_cp("ratio", -1, &lo, &hi, &val, &desc));
    double dv = 0, dlo = 0, dhi = 0;
    // Index 99 lies outside the table, so the name is searched instead.
    EXPECT_TRUE(tul__cfg_get_double_cp("ratio", 99, &dlo, &dhi, &dv, nullptr));
    EXPECT_EQ(dv, 0.5);
    EXPECT_EQ(dlo, -1);
    int mn = 0, mx = 0;
    const char *tv = nullptr, *legal = nullptr;
    EXPECT_TRUE(tul__cfg_get_text_cp("letters", -1, &mn, &mx, &tv, &legal, nullptr));
    EXPECT_EQ(mn, 1);
    EXPECT_EQ(mx, 3);
    EXPECT_STREQ(tv, "ab");
    EXPECT_STREQ(legal, "abc");
    tul_byte bv = 7;
    EXPECT_TRUE(tul__cfg_get_bool_cp("flag", -1, &bv, nullptr));
    EXPECT_EQ(bv, 0);
    EXPECT_FALSE(tul__cfg_get_bool_cp("nothing", -1, &bv, nullptr));
    EXPECT_EQ(tul__cfg_val_mode("site_only", TUL_CFG_SYS), 0);
    // Every requested layer must be allowed: the system bit alone passes above, but adding the
    // user bit makes the whole mask illegal.
    EXPECT_EQ(tul__cfg_val_mode("site_only", TUL_CFG_SYS | TUL_CFG_USER), TUL_CFG_BAD_LAYER);
    EXPECT_EQ(tul__cfg_val_mode("nothing", 1), TUL_CFG_UNKNOWN);
}

TEST(CfgRegister, ValidatorsOfRecords)
{
    struct {
        int (*fn)(const char *, const char *);
        const char *name;
        const char *value;
        int status;
        const char *text;
    } cases[] = {
        {tul__cfg_validate_ref_lyrtype, "lyr", "SiG", 0, nullptr},
        {tul__cfg_validate_ref_lyrtype, "lyr", "sm", 0, nullptr},
        {tul__cfg_validate_ref_lyrtype, "lyr", "mix", TUL_CFG_BAD_TEXT, "Illegal value mix for config param lyr"},
        {tul__cfg_validate_ref_lyrtype, nullptr, "x", TUL_CFG_BAD_TEXT, "Illegal value x for config param <unknown>"},
        {tul__cfg_validate_default_net_type, "net", "signal", 0, nullptr},
        {tul__cfg_validate_default_net_type, "net", "sig_nal", TUL_CFG_BAD_TEXT,
         "Illegal value sig_nal for config param net"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.fn(c.name, c.value), c.status);
        if (c.text != nullptr)
            EXPECT_STREQ(tul__err_ext_get(c.status), c.text);
    }
    // As a record's validator, after the built-in checks.
    tul_cfg_prm p = prm("layer_type", TUL_CFG_TEXT, "sig");
    p.validator = tul__cfg_validate_ref_lyrtype;
    ASSERT_EQ(tul__cfg_add_prms(&p, 1), 0);
    // "other" satisfies the built-in length and character rules, so this refusal can come from the
    // validator alone.
    EXPECT_EQ(tul__cfg_set("layer_type", "other", TUL_CFG_USER), TUL_CFG_BAD_TEXT);
    EXPECT_STREQ(tul__err_ext_get(TUL_CFG_BAD_TEXT), "Illegal value other for config param layer_type");
}

// ---- layer files ----------------------------------------------------------------------

TEST_F(Layers, ReadTakesEveryLayerInOrderWithItsLocks)
{
    // Both system values are read, but the host file then overrides count with 2; ratio has no
    // higher value and stays at 0.25.
    write_file(sys, "count = 1\nratio=0.25\n");
    // Comments, empty lines and lines without "=" are skipped, and blanks and tabs around the name
    // and the value are dropped.
    write_file(host, "# a comment\n\n  count\t=  2 \nno assignment here\n");
    write_file(user, "flag=yes\nunknown=3\n");
    ASSERT_EQ(tul__cfg_read(TUL_CFG_SYS | TUL_CFG_HOST | TUL_CFG_DC | TUL_CFG_USER), 0);
    EXPECT_EQ(int_of("count"), 2);
    tul_byte flag = 0;
    EXPECT_EQ(tul__cfg_get("flag", &flag, nullptr), 0);
    EXPECT_EQ(flag, 1);
    double ratio = 0;
    EXPECT_EQ(tul__cfg_get("ratio", &ratio, nullptr), 0);
    EXPECT_EQ(ratio, 0.25);
    // The design-centre file does not exist: skipped without a lock.
    EXPECT_EQ(take_calls(),
              (std::vector<std::string>{"lock sys.cfg r", "before count=1", "after count=1", "unlock sys.cfg r",
                                        "lock host.cfg r", "before count=2", "after count=2", "unlock host.cfg r",
                                        "lock user.cfg r", "unlock user.cfg r"}));

    // The system file is read and unlocked again before the host lock fails. The status is passed
    // on, the refused lock is not released and the user file is not tried. Count has no callback
    // entries because its system value is hidden under the host's 2.
    lock_fail_on = "host.cfg:r";
    EXPECT_EQ(tul__cfg_read(15), 77);
    lock_fail_on.clear();
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"lock sys.cfg r", "unlock sys.cfg r", "lock host.cfg r"}));
}

TEST_F(Layers, ReadWarnsAboutLayersTheParameterMayNotUse)
{
    QuietLog log;
    // The layer is checked per assignment: the read still succeeds, the default "s" stays in force
    // and the log names the parameter.
    write_file(user, "site_only=u\n");
    ASSERT_EQ(tul__cfg_read(TUL_CFG_USER), 0);
    EXPECT_EQ(text_of("site_only"), "s");
    EXPECT_EQ(log.reports(), "Illegal mode for parameter site_only, ignored\n");
}

TEST_F(Layers, LongLinesAreReadWholeAndTheirValuesCut)
{
    QuietLog log;
    // A line longer than any buffer is one assignment, not two.
    write_file(user, "any=" + std::string(495, 'a') + "count=9\n");
    ASSERT_EQ(tul__cfg_read(TUL_CFG_USER), 0);
    EXPECT_EQ(int_of("count"), 5);
    EXPECT_EQ(text_of("any"), std::string(199, 'a'));
    EXPECT_EQ(log.reports(), "(((p+1)?(int)strlen(p+1):0) <= (sizeof(val)-1)) at code/tul/tul_cfg N\n");
}

TEST_F(Layers, UpdateRewritesTheLayerInNameOrderAfterItsBackup)
{
    std::string old = "# kept only in the backup\nratio=0.75\nunknown=1\ncount=2\n";
    write_file(user, old);
    ASSERT_EQ(tul__cfg_read(TUL_CFG_USER), 0);
    take_calls();
    ASSERT_EQ(tul__cfg_update("count", "8", TUL_CFG_USER), 0);
    // The layer is written from the table and not edited in place, so names come in table order
    // and the comment and the unregistered name are lost. Ratio survives because it was read into
    // the user layer.
    EXPECT_EQ(read_file(user), "count=8\nratio=0.75\n");
    EXPECT_EQ(read_file(user + ".BAK"), old);
    // The re-read under the write lock asks for a read lock too; it changes nothing here.
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"lock user.cfg w", "lock user.cfg r", "unlock user.cfg r",
                                                       "before count=8", "after count=8", "unlock user.cfg w"}));
    // Another process's change is taken over by the re-read before the update.
    write_file(user, "count=8\nratio=-0.5\n");
    ASSERT_EQ(tul__cfg_update("flag", "yes", TUL_CFG_USER), 0);
    // The name is written in its registered spelling "Flag", and the -0.5 comes from the other
    // process's file, not from the 0.75 held in memory.
    EXPECT_EQ(read_file(user), "Flag=yes\ncount=8\nratio=-0.5\n");
    // Removing values down to the last one rewrites the file each time.
    ASSERT_EQ(tul__cfg_update("flag", nullptr, TUL_CFG_USER), 0);
    ASSERT_EQ(tul__cfg_update("ratio", nullptr, TUL_CFG_USER), 0);
    ASSERT_EQ(tul__cfg_update("count", nullptr, TUL_CFG_USER), 0);
    // Removing the last value leaves an empty file, not a missing one; the backup holds the state
    // one update earlier.
    EXPECT_EQ(read_file(user), "");
    EXPECT_EQ(read_file(user + ".BAK"), "count=8\n");
    ASSERT_EQ(tul__cfg_read(TUL_CFG_USER), 0);
    EXPECT_EQ(int_of("count"), 5);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2); // no temporaries
}

TEST_F(Layers, UpdateRefusalsAndLockFailures)
{
    // An unknown name and a forbidden layer are refused before any lock is asked for, which is why
    // the record checked at the end holds just the design-centre lock.
    EXPECT_EQ(tul__cfg_update("nothing", "1", TUL_CFG_USER), TUL_CFG_UNKNOWN);
    EXPECT_EQ(tul__cfg_update("site_only", "1", TUL_CFG_USER), TUL_CFG_BAD_LAYER);
    lock_fail_on = "dc.cfg:w";
    // The lock callback's own status comes back unchanged, and neither the file nor the value in
    // memory is touched.
    EXPECT_EQ(tul__cfg_update("count", "1", TUL_CFG_DC), 77);
    lock_fail_on.clear();
    EXPECT_FALSE(fs::exists(dc));
    EXPECT_EQ(int_of("count"), 5);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"lock dc.cfg w"});
}

TEST_F(Layers, FailedLayerWriteLeavesFileAndBackup)
{
    write_file(user, "count=2\n");
    write_file(user + ".BAK", "count=1\n");
    ASSERT_EQ(tul__cfg_read(TUL_CFG_USER), 0);
    // Exceeding the file size limit raises this signal, which ends the process by default;
    // ignored, it lets the write fail with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{}, small{};
    getrlimit(RLIMIT_FSIZE, &old);
    small = old;
    // Twelve bytes leave room for the 8-byte backup "count=2\n", but not for the new layer, whose
    // "any=" line alone takes 55 bytes.
    small.rlim_cur = 12;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_NE(tul__cfg_update("any", std::string(50, 'x').c_str(), TUL_CFG_USER), 0);
    // Restored before anything else writes, since the limit holds for the whole process. Only the
    // soft limit was lowered, so it may be raised again.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(read_file(user), "count=2\n");
    // The backup was renewed from "count=1" before the new layer was written, so after the failure
    // both files hold the last good contents.
    EXPECT_EQ(read_file(user + ".BAK"), "count=2\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

TEST_F(Layers, DefaultsFileFillsEveryAllowedLayerUpToTheFirstUnknownName)
{
    std::string defaults = dir.file("defaults");
    write_file(defaults, "count=3\nsite_only=d\nunknown=1\nratio=0.1\n");
    ASSERT_EQ(tul__cfg_read_default(defaults.c_str()), 0);
    EXPECT_EQ(int_of("count"), 3);
    EXPECT_EQ(text_of("site_only"), "d");
    double ratio = 0;
    tul__cfg_get("ratio", &ratio, nullptr);
    // The unknown name ends the reading although the call returns 0: the 0.1 on the line after it
    // is not taken, and the default 0.5 stays.
    EXPECT_EQ(ratio, 0.5);
    tul_cfg_prm *table = nullptr;
    int n = 0;
    ASSERT_EQ(tul__cfg_get_table(&table, &n), 0);
    int i = -1;
    ASSERT_TRUE(tul__cfg_exists("count", &i, nullptr));
    EXPECT_EQ(table[i].set_mask, 15u);
    EXPECT_STREQ(table[i].sys_val, "3");
    ASSERT_TRUE(tul__cfg_exists("site_only", &i, nullptr));
    // The value goes to each layer the parameter's mask allows, so count above is set in all four
    // and site_only in two, with no user value.
    EXPECT_EQ(table[i].set_mask, TUL_CFG_SYS | TUL_CFG_HOST);
    EXPECT_EQ(table[i].user_val, nullptr);
    // A missing defaults file is not an error.
    EXPECT_EQ(tul__cfg_read_default(dir.file("none").c_str()), 0);
}

TEST(CfgInit, PathsLongerThanTheirFieldAreRefused)
{
    QuietLog log;
    std::string longp(513, 'p');
    EXPECT_EQ(tul__cfg_init("s", longp.c_str(), nullptr, "u", nullptr, nullptr), TUL_CFG_FAIL);
    EXPECT_EQ(log.reports(),
              "(((host_file)?(int)strlen(host_file):0) <= (sizeof(cfg_host_file)-1)) at code/tul/tul_cfg N\n");
    // The design-centre path may be null, as in the call above, but the system, host and user
    // paths are required.
    EXPECT_EQ(tul__cfg_init("s", "h", nullptr, nullptr, nullptr, nullptr), TUL_CFG_FAIL);
    EXPECT_EQ(log.reports(), "(((ullong)(sys_file) > 1000) && ((ullong)(host_file) > 1000) && "
                             "((ullong)(user_file) > 1000)) at code/tul/tul_cfg N\n");
    // The viewer's init is refused as long as the viewer edition has not been switched on.
    EXPECT_EQ(tul__cfg_init_lumo("u"), TUL_CFG_FAIL);
    EXPECT_EQ(log.reports(), "(is_lumo) at code/tul/tul_cfg N\n");
}

TEST(CfgViewer, OnlyViewerParametersAndTheUserFileWithoutLocks)
{
    TempDir dir;
    std::string user = dir.file("user.cfg"), sys = dir.file("sys.cfg");
    calls.clear();
    ASSERT_EQ(tul__cfg_init(sys.c_str(), sys.c_str(), nullptr, sys.c_str(), lock_cb, unlock_cb), 0);
    // Has to come before the viewer's init, which then replaces the user path given above with
    // user.cfg.
    tul__cfg_set_lumo();
    ASSERT_EQ(tul__cfg_init_lumo(user.c_str()), 0);
    std::vector<tul_cfg_prm> p = sample();
    ASSERT_EQ(tul__cfg_add_prms(p.data(), (int)p.size()), 0);
    tul_cfg_prm *table = nullptr;
    // Starting at -1 shows that the 0 was written by the call: records without the viewer bit are
    // left out without an error.
    int n = -1;
    tul__cfg_get_table(&table, &n);
    EXPECT_EQ(n, 0);
    tul_cfg_prm v = prm("view", TUL_CFG_INT, "1", TUL_CFG_LUMO | TUL_CFG_USER);
    ASSERT_EQ(tul__cfg_add_prms(&v, 1), 0);
    write_file(user, "view=4\n");
    write_file(sys, "view=9\n");
    // The system bit has no effect here: sys.cfg offers 9, but the value read is the user file's
    // 4.
    ASSERT_EQ(tul__cfg_read(TUL_CFG_LUMO | TUL_CFG_SYS), 0);
    EXPECT_EQ(int_of("view"), 4);
    ASSERT_EQ(tul__cfg_update("view", "6", TUL_CFG_LUMO), 0);
    EXPECT_EQ(read_file(user), "view=6\n");
    // The lock callbacks were registered, yet neither the read nor the update called them.
    EXPECT_EQ(take_calls(), std::vector<std::string>{});
}

// ---- fault injection ----------------------------------------------------------------

namespace {

using tul_test::Fx;
using tul_test::IoKind;

// A fresh table over the layer files of the run's directory; the user file and its
// backup exist already.
void fresh_table(Fx &c)
{
    // Drops whatever table an earlier run left, so that registering the same names again is not
    // refused.
    tul__cfg_free();
    c.target = c.dir + "/user.cfg";
    write_file(c.target, "count=2\nratio=0.75\nletters=cab\n");
    write_file(c.target + ".BAK", "count=1\n");
    std::string sys = c.dir + "/sys.cfg";
    tul__cfg_init(sys.c_str(), sys.c_str(), nullptr, c.target.c_str(), nullptr, nullptr);
    std::vector<tul_cfg_prm> p = sample();
    tul__cfg_add_prms(p.data(), (int)p.size());
}

void drop_table(Fx &) { tul__cfg_free(); }

// All three values differ from the defaults 5, 0.5 and "ab", so a read that stopped halfway cannot
// pass for a complete one.
bool user_values_read()
{
    double ratio = 0;
    tul__cfg_get("ratio", &ratio, nullptr);
    return int_of("count") == 2 && ratio == 0.75 && text_of("letters") == "cab";
}

} // namespace

// Each entry gives a name, a step that prepares the state, the call under test with a condition on
// its complete result, and a step that frees the table.
TUL_OOM_OPS(cfg_ops,
    {"add_prms", [](Fx &) { tul__cfg_free(); },
     [](Fx &) {
         std::vector<tul_cfg_prm> p = sample();
         return TUL_WHOLE(tul__cfg_add_prms(p.data(), (int)p.size()),
                          tul__cfg_exists("site_only", nullptr, nullptr) && text_of("letters") == "ab");
     },
     drop_table},
    {"set", fresh_table,
     [](Fx &) { return TUL_WHOLE(tul__cfg_set("letters", "ca", TUL_CFG_DC), text_of("letters") == "ca"); },
     drop_table},
    {"read", fresh_table, [](Fx &) { return TUL_WHOLE(tul__cfg_read(TUL_CFG_USER), user_values_read()); },
     drop_table},
    {"read_default",
     [](Fx &c) {
         fresh_table(c);
         // Holds the same three values as the user file, so the same check serves both reads.
         write_file(c.dir + "/defaults", "count=2\nratio=0.75\nletters=cab\n");
     },
     [](Fx &c) { return TUL_WHOLE(tul__cfg_read_default((c.dir + "/defaults").c_str()), user_values_read()); },
     drop_table},
    {"update", fresh_table,
     [](Fx &c) {
         // Both sides are compared: the value in memory, and the file with all three user values
         // in name order.
         return TUL_WHOLE(tul__cfg_update("letters", "a", TUL_CFG_USER),
                          text_of("letters") == "a" && read_file(c.target) == "count=2\nletters=a\nratio=0.75\n");
     },
     drop_table},
);

TUL_IO_OPS(cfg_ops,
    {"update", IoKind::rewrite, fresh_table,
     [](Fx &) { return tul__cfg_update("any", std::string(900, 'v').c_str(), TUL_CFG_USER); }, drop_table,
     nullptr},
);
