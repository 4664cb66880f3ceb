// Version information: the record and its readers, the product string and the
// version title built from it, the operating system's names and the forwards to
// the installation layout.
#include "kiv_ver.h"
#include "kiv_ver_int.h"
#include "tul_kelto.h"
#include "tul_unix.h"
#include "tul_test_report.h"
#include "tul_test_util.h"
#include "tul_fault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/utsname.h>
#include <vector>

using tul_test::internal_entry;
using tul_test::LogRecord;
using tul_test::escape;
using tul_test::matches;
using tul_test::TempDir;
using tul_test::Fx;

// The codes callers have always compared with.
static_assert(TUL_VER_FAIL == 99001 && TUL_VER_TUL_FAIL == 1001);

namespace {

// These are the source names the expected log entries carry. Checks made at the record itself
// report under kVer, while checks and traceback lines of the outward kiv calls report under kKiv,
// so an entry also proves which layer spoke.
constexpr const char *kVer = "code/tul/tul_ver";
constexpr const char *kKiv = "code/kiv/kiv_ver";

// The name is asked from the system at run time because it differs between machines. A null result
// becomes an empty text, since building a std::string from null is undefined.
std::string os_name()
{
    const char *name = nullptr;
    EXPECT_EQ(tul__unix_get_os_name(&name), 0);
    return name ? name : "";
}

// The traceback line a level writes when a callee failed.
bool is_traceback(const std::string &entry, const char *src)
{
    // The line number stays open as digits, so edits that move code in the source do not break the
    // tests. The module name goes into the pattern unescaped, which works because the two names
    // used hold only letters, slashes and underscores.
    return matches(entry, "1\\|\\|Status raised : module - " + std::string(src) + ", line - \\d+\n?");
}

// The pieces are copied into strings because the getter hands out pointers into the live record,
// and a later set would change them under the caller.
struct Record {
    std::string major, minor, local, date, time;
};

Record record()
{
    const char *t[5] = {};
    EXPECT_EQ(tul__ver_get_version(&t[0], &t[1], &t[2], &t[3], &t[4], nullptr, nullptr, nullptr), 0);
    return {t[0], t[1], t[2], t[3], t[4]};
}

} // namespace

// ---- The record ------------------------------------------------------------------------

TEST(VerRecord, NeverSetIsEmpty)
{
    // This expects a record that no earlier call has filled; a version stored before it in the
    // same process would make these checks fail.
    EXPECT_EQ(record().major, "");
    EXPECT_EQ(record().time, "");
    // Three different negative values show both a stray zero and a mix-up between the numbers.
    int major = -5, minor = -6, local = -7;
    EXPECT_EQ(tul__ver_get_version(nullptr, nullptr, nullptr, nullptr, nullptr, &major, &minor, &local), 0);
    EXPECT_EQ(major, -5); // an empty text holds no number
    EXPECT_EQ(minor, -6);
    EXPECT_EQ(local, -7);
    const char *patch = nullptr;
    EXPECT_EQ(tul__ver_get_patch_id(&patch), 0);
    EXPECT_STREQ(patch, "");

    // No piece shows more than its frame.
    ASSERT_EQ(kiv__ver_set_product_title("CAM"), 0);
    // With an empty record only the fixed parts are left. The date piece, for example, is one
    // separating blank, two blanks for the day, three for the month, year 00 read as 2000, and a
    // time of zeros.
    EXPECT_STREQ(kiv__ver_get_product(0), "CAM");
    EXPECT_STREQ(kiv__ver_get_product(KIV_VER_NUMBERS), "CAM .");
    EXPECT_STREQ(kiv__ver_get_product(KIV_VER_PATCH), "CAM ");
    EXPECT_STREQ(kiv__ver_get_product(KIV_VER_DATE), "CAM   /   /2000 at 00:00:00");
}

TEST(VerRecord, StoresTextsAndReadsTheirNumbers)
{
    LogRecord log;
    ASSERT_EQ(tul__ver_set_version("11", "2", "345", "12Jul20", "135520"), 0);
    const char *t[5] = {};
    int major = 0, minor = 0, local = 0;
    EXPECT_EQ(tul__ver_get_version(&t[0], &t[1], &t[2], &t[3], &t[4], &major, &minor, &local), 0);
    EXPECT_STREQ(t[0], "11");
    EXPECT_STREQ(t[1], "2");
    EXPECT_STREQ(t[2], "345");
    EXPECT_STREQ(t[3], "12Jul20");
    EXPECT_STREQ(t[4], "135520");
    EXPECT_EQ(major, 11);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(local, 345);
    // The texts handed out are the record itself: a new version shows through them.
    ASSERT_EQ(kiv__ver_set_version("12", nullptr, "", nullptr, "1"), 0);
    // The pointers in t came from the tul getter and the new version goes in through the kiv
    // setter, so this also proves that both work on one record. Null and empty arguments alike
    // clear their field: minor and date were passed as null and now read as empty.
    EXPECT_STREQ(t[0], "12");
    EXPECT_STREQ(t[1], "");
    EXPECT_STREQ(t[3], "");
    EXPECT_STREQ(t[4], "1");
    EXPECT_EQ(log.entries(), std::vector<std::string>{});

    struct Case {
        const char *text;
        int number; // -1: left as it was
    };
    // A number is read from the start of the text: leading blanks are skipped and reading stops at
    // the first character that is no digit, so "9b" gives 9. "v10" has no number at its start and
    // leaves the target alone. "0" must be stored as 0, which tells it apart from that case.
    const Case numbers[] = {{"7", 7}, {" 8", 8}, {"9b", 9}, {"-3", -3}, {"v10", -1}, {"", -1}, {"0", 0}};
    for (const Case &c : numbers) {
        SCOPED_TRACE(c.text);
        // One text fills all three fields, so major, minor and local go through the same cases.
        ASSERT_EQ(tul__ver_set_version(c.text, c.text, c.text, "", ""), 0);
        int n[3] = {-1, -1, -1};
        EXPECT_EQ(kiv__ver_get_version(nullptr, nullptr, nullptr, nullptr, nullptr, &n[0], &n[1], &n[2]), 0);
        EXPECT_EQ(n[0], c.number);
        EXPECT_EQ(n[1], c.number);
        EXPECT_EQ(n[2], c.number);
    }
}

TEST(VerRecord, CutsOverLongTextsWithOneReportEach)
{
    // A field holds 19 characters and its terminator. The 25 sevens must come back as 19, while
    // the 19 eights sit exactly on the limit and must pass without a report.
    const std::string longer(25, '7'), kept(19, '7'), fits(19, '8');
    struct Case {
        const char *field;
        int index;
    };
    const Case cases[] = {{"major", 0}, {"minor", 1}, {"local", 2}, {"date", 3}, {"time", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        const char *arg[5] = {fits.c_str(), fits.c_str(), fits.c_str(), fits.c_str(), fits.c_str()};
        arg[c.index] = longer.c_str();
        LogRecord log;
        // Cutting a text is reported but is no failure, so the call still answers 0.
        EXPECT_EQ(tul__ver_set_version(arg[0], arg[1], arg[2], arg[3], arg[4]), 0);
        const std::string f = c.field;
        // The entry quotes the checked condition as it is spelled in the source, with its macros
        // expanded. Renaming a parameter or a field there changes this text too.
        EXPECT_EQ(log.entries(), std::vector<std::string>{internal_entry(
                                     "((asc_ver_" + f + ")?(int)strlen(asc_ver_" + f + "):0) <= (sizeof(kiv_ver_" + f + ")-1)",
                                     kVer)});
        Record r = record();
        const std::string got[5] = {r.major, r.minor, r.local, r.date, r.time};
        // The four fields that fit are compared as well, which shows that the long one neither
        // spilled into a neighbour nor stopped the others from being stored.
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(got[i], i == c.index ? kept : fits) << i;
    }
}

TEST(VerRecord, PatchIdentifierGuard)
{
    LogRecord log;
    EXPECT_EQ(tul__ver_get_patch_id(nullptr), TUL_VER_TUL_FAIL);
    EXPECT_EQ(log.entries_from(3), std::vector<std::string>{internal_entry("((ullong)(patch_id_p) > 1000)", kVer)});
    // The outward face passes the code on after its traceback line.
    log.clear();
    // The guard asks for an address above 1000, so 1000 is the highest one it refuses. The inner
    // check logs first and the outward call adds its traceback after it, hence two entries in this
    // order.
    EXPECT_EQ(kiv__ver_get_patch_id(reinterpret_cast<const char **>(1000)), TUL_VER_TUL_FAIL);
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0], internal_entry("((ullong)(patch_id_p) > 1000)", kVer));
    EXPECT_TRUE(is_traceback(log.entries()[1], kKiv)) << log.entries()[1];
}

// ---- Product string and title --------------------------------------------------------------

TEST(VerProduct, PiecesInOrderByMask)
{
    ASSERT_EQ(kiv__ver_set_product_title("CAM Suite"), 0);
    ASSERT_EQ(kiv__ver_set_version("11", "2", "345", "12Jul20", "135520"), 0);
    // Each piece brings its own leading blank, so the operating system's name is expected with one
    // in front.
    const std::string os = " " + os_name();
    struct Case {
        int mask;
        std::string tail;
    };
    // A negative mask is a case of its own and is not read as bits: -1 has all bits set, yet only
    // the numbers and the system's name appear. Mask 15 asks for all four pieces, and the patch
    // identifier, being empty, leaves just its blank, which is why two blanks stand before the
    // date.
    const Case cases[] = {
        {0, ""},
        {KIV_VER_NUMBERS, " 11.2"},
        {KIV_VER_PATCH, " "},
        {KIV_VER_DATE, " 12/Jul/2020 at 13:55:20"},
        {KIV_VER_OS, os},
        {-1, " 11.2" + os},
        {-77, " 11.2" + os},
        {15, " 11.2  12/Jul/2020 at 13:55:20" + os},
        {KIV_VER_DATE | 16, " 12/Jul/2020 at 13:55:20"}, // bits beyond 8 ask for nothing
    };
    const char *first = kiv__ver_get_product(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        const char *p = kiv__ver_get_product(c.mask);
        EXPECT_EQ(std::string(p), "CAM Suite" + c.tail);
        EXPECT_EQ(p, first); // one buffer, rewritten by every call
    }
}

TEST(VerProduct, BuildDateAndTime)
{
    ASSERT_EQ(kiv__ver_set_product_title(""), 0);
    struct Case {
        const char *date, *time;
        std::string piece;
    };
    // Two-digit years from 90 up belong to the 1900s and lower ones to the 2000s, so 89 gives 2089
    // and 90 gives 1990. Time is read in pairs from the left, and what is missing or no number
    // counts as zero: "1355" gives 13:55:00. A one-digit day is padded with a blank, a one-digit
    // hour with a zero.
    const Case cases[] = {
        {"01Jan89", "000000", " 01/Jan/2089 at 00:00:00"},
        {"01Jan90", "235959", " 01/Jan/1990 at 23:59:59"},
        {"03Mar95", "1", " 03/Mar/1995 at 01:00:00"},
        {"31Dec99", "1355", " 31/Dec/1999 at 13:55:00"},
        {"07Aug00x", "0910113", " 07/Aug/2000 at 09:10:11"}, // only two digits of each
        {"07Aug", "", " 07/Aug/2000 at 00:00:00"},             // no year: 00
        {"7", "xx", "  7/   /2000 at 00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        ASSERT_EQ(tul__ver_set_version("1", "0", "1", c.date, c.time), 0);
        EXPECT_EQ(std::string(kiv__ver_get_product(KIV_VER_DATE)), c.piece);
    }
}

TEST(VerProduct, FullVersionTitle)
{
    // The minor text "2b" must show as 2 in the title, because the title prints the numbers read
    // from the texts.
    ASSERT_EQ(tul__ver_set_version("11", "2b", "345", "03Mar95", "071509"), 0);
    const std::string os = os_name();
    struct Case {
        const char *key;
        std::string title;
    };
    const Case cases[] = {
        {"Design", "Design"},
        {"@$@#app@$@#GENERAL@$@#12@$@#Fabrication", "Fabrication"}, // a key shows its default text
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        char out[KIV_VER_TITLE_SIZE];
        // The old content must be gone afterwards: the title replaces what the buffer held and is
        // not appended to it.
        strcpy(out, "old");
        EXPECT_EQ(kiv__ver_get_full_version_title(c.key, out), 0);
        EXPECT_EQ(std::string(out), "Kelto " + c.title + " System Version 11.2 for " + os +
                                        "\nBuild number 345 was created on 03 Mar 1995 at 07:15:09\n");
    }

    // A title longer than the buffer is cut at its end, never written past it.
    const std::string huge(3 * KIV_VER_TITLE_SIZE, 'T');
    // The 16 extra marks behind the official size reveal a write past the end. "Kelto " takes 6
    // characters and the terminator 1, which leaves room for the size less 7 characters of the
    // title.
    std::vector<char> out(KIV_VER_TITLE_SIZE + 16, '#');
    EXPECT_EQ(kiv__ver_get_full_version_title(huge.c_str(), out.data()), 0);
    EXPECT_EQ(strlen(out.data()), (size_t)KIV_VER_TITLE_SIZE - 1);
    EXPECT_EQ(std::string(out.data()), "Kelto " + huge.substr(0, KIV_VER_TITLE_SIZE - 7));
    EXPECT_EQ(std::string(out.begin() + KIV_VER_TITLE_SIZE, out.end()), std::string(16, '#'));
}

TEST(VerProduct, SettingsAndGuards)
{
    const std::string long_title(90, 't'), long_ext(510, 'e');
    LogRecord log;
    EXPECT_EQ(kiv__ver_set_product_title(long_title.c_str()), 0);
    EXPECT_EQ(kiv__ver_set_copyrights_extension(long_ext.c_str()), 0);
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{
                  internal_entry("((title)?(int)strlen(title):0) <= (sizeof(kiv_state.product_title)-1)", kKiv),
                  internal_entry("((text)?(int)strlen(text):0) <= (sizeof(kiv_state.copyrights_ext)-1)", kKiv)}));
    EXPECT_EQ(std::string(kiv__ver_get_product(0)), long_title.substr(0, KIV_VER_PRODUCT_TITLE_MAX));
    EXPECT_EQ(std::string(kiv_ver_copyrights_extension()), long_ext.substr(0, KIV_VER_COPYRIGHTS_EXT_MAX));
    // Null is taken as a text of length 0, as the conditions above show, so it clears the setting.
    EXPECT_EQ(kiv__ver_set_copyrights_extension(nullptr), 0);
    EXPECT_STREQ(kiv_ver_copyrights_extension(), "");
    EXPECT_EQ(kiv__ver_set_product_title(nullptr), 0);
    EXPECT_STREQ(kiv__ver_get_product(0), "");

    log.clear();
    char out[KIV_VER_TITLE_SIZE] = "kept";
    // Both pointers are tested in one condition, so a bad key and a bad buffer log the same entry.
    // The check comes before any writing, which is why the buffer still reads "kept".
    EXPECT_EQ(kiv__ver_get_full_version_title(nullptr, out), TUL_VER_FAIL);
    EXPECT_EQ(kiv__ver_get_full_version_title("x", reinterpret_cast<char *>(1000)), TUL_VER_FAIL);
    EXPECT_STREQ(out, "kept");
    const std::string cond = "((ullong)(title_key) > 1000) && ((ullong)(out) > 1000)";
    EXPECT_EQ(log.entries(), (std::vector<std::string>{internal_entry(cond, kKiv), internal_entry(cond, kKiv)}));
}

// ---- Operating system and directories ---------------------------------------------------------

TEST(VerSystem, NamesOfTheOperatingSystem)
{
    const std::string name = os_name();
    const char *a = nullptr, *b = nullptr, *info = nullptr, *again = nullptr;
    EXPECT_EQ(kiv__ver_get_os(&a), 0);
    EXPECT_EQ(kiv__ver_get_os_name(&b), 0);
    EXPECT_EQ(std::string(a), name);
    EXPECT_EQ(std::string(b), name);

    // The longer description: the name, the kernel's build, the word size.
    EXPECT_EQ(kiv__ver_get_os_info(&info), 0);
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // The release is escaped because it usually holds dots, which a pattern would take for any
    // character. The word size is optional here, and the next check demands it for x86_64, where
    // the last 8 characters must be ", 64-bit".
    EXPECT_TRUE(matches(info, escape(name + " (build " + u.release + ")") + "(, 64-bit|, 32-bit)?")) << info;
    if (std::string(u.machine) == "x86_64")
        EXPECT_EQ(std::string(info).substr(std::string(info).size() - 8), ", 64-bit");
    EXPECT_EQ(kiv__ver_get_os_info(&again), 0);
    EXPECT_EQ(again, info); // worked out once
}

TEST(VerSystem, Guards)
{
    LogRecord log;
    // These two calls check the pointer themselves and answer with their own code, so one entry is
    // logged and no traceback follows. The name call below leaves the check to the layer beneath
    // it.
    EXPECT_EQ(kiv__ver_get_os(nullptr), TUL_VER_FAIL);
    EXPECT_EQ(kiv__ver_get_os_info(reinterpret_cast<const char **>(1000)), TUL_VER_FAIL);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{internal_entry("((ullong)(name_p) > 1000)", kKiv),
                                                        internal_entry("((ullong)(info_p) > 1000)", kKiv)}));
    // The plain forward answers with the services' own guard and code.
    log.clear();
    EXPECT_EQ(kiv__ver_get_os_name(nullptr), TUL_UNIX_FAIL);
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0], internal_entry("((ullong)(name_p) > 1000)", "code/tul/tul_unix"));
    EXPECT_TRUE(is_traceback(log.entries()[1], kKiv)) << log.entries()[1];
}

TEST(VerSystem, DirectoriesOfTheInstallation)
{
    TempDir root, tmp;
    // The variables are set before the first directory call here, since the installation directory
    // is worked out on first use and a later change might not be seen.
    setenv("KELTO_DIR", root.path().c_str(), 1);
    setenv("CORVANE_TMP", tmp.path().c_str(), 1);
    EXPECT_STREQ(kiv__ver_get_root(nullptr), tul__kelto_get_root(nullptr));
    EXPECT_STREQ(kiv__ver_get_root("/sys"), (root.path() + "/sys").c_str());
    EXPECT_STREQ(kiv__ver_get_tmp(), tul__kelto_get_tmp());
    EXPECT_STREQ(kiv__ver_get_epath(), tul__kelto_get_epath());
    // Two forwards that both led to the same directory would be caught here.
    EXPECT_STRNE(kiv__ver_get_tmp(), kiv__ver_get_epath());
}

// ---- Fault injection ------------------------------------------------------------------------

// The title translates its texts, and the installation directory is worked out on
// first use: both meet heap requests.  Nothing else here allocates or writes a file.
TUL_OOM_OPS(ver,
    {"full_version_title", [](Fx &) { tul__ver_set_version("11", "2", "345", "12Jul20", "135520"); },
     [](Fx &c) {
         // The text behind the key's last separator is its default, so "Fab" is expected in the
         // title. The system's name is left open in the pattern, as it depends on the machine.
         int st = kiv__ver_get_full_version_title("@$@#app@$@#GENERAL@$@#12@$@#Fab", c.buf);
         return TUL_WHOLE(st, matches(c.buf, "Kelto Fab System Version 11\\.2 for .*\n"
                                             "Build number 345 was created on 12 Jul 2020 at 13:55:20\n"));
     },
     nullptr},
    {"get_epath", [](Fx &c) { setenv("KELTO_DIR", c.dir.c_str(), 1); },
     [](Fx &c) {
         // Null is ruled out before the string is built. The path has only to begin with the
         // directory set up for this case; what follows it is left open.
         const char *p = kiv__ver_get_epath();
         return TUL_WHOLE_PTR(p, p != nullptr && std::string(p).rfind(c.dir, 0) == 0);
     },
     nullptr},
);
