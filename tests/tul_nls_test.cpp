// Message keys and string catalogues: start-up, string files, translation, the
// language table, paths and the Japanese conversions, in real locales.
#include "tul_i18n_int.h"
#include "tul_kelto.h"
#include "tul_mem.h"
#include "tul_nls_int.h"
#include "tul_str.h"
#include "tul_str_int.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::reports;
using tul_test::TempDir;

namespace {

// Four markers set off the module, the category, the number and the default English text. The
// default follows the fourth marker and is what a lookup answers when no catalogue gives a
// translation.
const char *const key_146 = "@$@#tul_err@$@#GENERAL@$@#146@$@#error while reading errors file - %s";

// A catalogue root of its own, made the installation directory.
class Catalogue : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each test gets its own TempDir and
    // catalogues from one test do not reach another through the disk.
    TempDir root;

    // Environment variables belong to the process and not to the fixture, so values from the shell
    // or an earlier test must be cleared before a test chooses its own.
    void SetUp() override
    {
        unsetenv("CORVANE_LANG");
        unsetenv("LANG");
        unsetenv("KELTO_NLS_MSG");
        unsetenv("CORVANE_LANG_SUPPORT");
        // The C library looks in LOCPATH for locales, so it has to be set before start-up calls
        // setlocale. The tests that need a multibyte locale check afterwards whether it was found.
        setenv("LOCPATH", tul_test::locale_dir().c_str(), 1);
        setenv("KELTO_DIR", root.path().c_str(), 1);
        tul__kelto_set_epath(root.path().c_str());
    }
    // Writes <root>/all/lang/<lang>/<sub>/<file>.
    void put(const std::string &lang, const std::string &file, const std::string &text,
             const std::string &sub = "strings")
    {
        // The mkdir results are ignored on purpose: a second put for the same language meets
        // directories that exist already. A directory that really could not be made shows up when
        // the file is written.
        std::string dir = root.path() + "/all";
        mkdir(dir.c_str(), 0755);
        // mkdir makes one level at a time, so the path grows piece by piece: /all, then /all/lang,
        // /all/lang/ja and /all/lang/ja/strings.
        for (const std::string &d : {std::string("/lang"), "/" + lang, "/" + sub}) {
            dir += d;
            mkdir(dir.c_str(), 0755);
        }
        // A fatal assertion returns from the enclosing void function only. When the write fails
        // the test is marked failed, but its body goes on after put.
        ASSERT_TRUE(tul_test::write_file(dir + "/" + file, text));
    }
    // Sets the environment first and then runs start-up, which reads it. A null argument leaves
    // the variable as it is, which after SetUp means unset. Files have to be put before this call,
    // because start-up loads them.
    int start(const char *corvane_lang, const char *lang = nullptr)
    {
        if (corvane_lang != nullptr)
            setenv("CORVANE_LANG", corvane_lang, 1);
        if (lang != nullptr)
            setenv("LANG", lang, 1);
        return tul__nls_init();
    }
};

} // namespace

TEST(NlsKey, DefaultsBeforeStartUpAndTextsThatAreNoKeys)
{
    // No language is set here first, so these two zeros rely on the process still being in its
    // initial state.
    EXPECT_EQ(tul__nls_lang(), 0);
    EXPECT_EQ(tul__nls_encoding(), 0);
    EXPECT_STREQ(tul__nls_nlst(key_146), "error while reading errors file - %s");
    const char *plain = "no key here";
    // EXPECT_EQ on two char pointers compares addresses: a text that is no key comes back as the
    // caller's own pointer and not as a copy.
    EXPECT_EQ(tul__nls_nlst(plain), plain);
    EXPECT_TRUE(tul__nls_has_header(key_146));
    // The marker must stand at the very start; one further inside does not make the text a key.
    EXPECT_FALSE(tul__nls_has_header("x@$@#"));
    EXPECT_FALSE(tul__nls_has_header(""));
    EXPECT_FALSE(tul__nls_has_header(nullptr));
    EXPECT_STREQ(tul__nls_get_english_string(key_146), "error while reading errors file - %s");
}

TEST(NlsKey, KeyWithThreeMarkersComesBackAfterTwoReports)
{
    LogFile log;
    // This key has a module, a category and a number but no fourth marker, so there is no default
    // text to cut out and the whole key is answered.
    const char *bad = "@$@#tul_x@$@#GENERAL@$@#12";
    EXPECT_EQ(tul__nls_nlst(bad), bad);
    // The pointer check asks for an address above 1000, so 1000 itself is the largest value
    // refused. It comes back without being read, and the comparison must be of addresses too,
    // since EXPECT_STREQ would read from it.
    EXPECT_EQ((const char *)tul__nls_nlst((const char *)1000), (const char *)1000);
    // The log writer finds the key left in its text, as it does for any entry.
    EXPECT_EQ(reports(log), "(status == 0) at code/tul/tul_nls N\n"
                            "(p == ((void *)0)) at code/tul/tul_log N\n"
                            "Problems to cut string - @$@#tul_x@$@#GENERAL@$@#12\n"
                            "(((ullong)(in_str) > 1000)) at code/tul/tul_nls N\n");
}

TEST(NlsKey, DefaultTextStaysValidForNinetyNineCuts)
{
    // Cut texts live in a ring of 100 buffers. This is cut 1, the loop makes cuts 2 to 100, and
    // the cut after it takes the first buffer again. A caller that keeps a text across more cuts
    // must copy it.
    const char *first = tul__nls_nlst("@$@#m@$@#GENERAL@$@#1@$@#first");
    for (int i = 0; i < 99; i++)
        tul__nls_nlst("@$@#m@$@#GENERAL@$@#2@$@#other text");
    EXPECT_STREQ(first, "first");
    tul__nls_nlst("@$@#m@$@#GENERAL@$@#2@$@#fifth"); // as long: the buffer does not move
    EXPECT_STREQ(first, "fifth");
}

TEST_F(Catalogue, LanguageComesFromCorvaneLangAndItsDirectory)
{
    // Only the ja directory exists. So gr, a known language, falls back to 0 for want of a
    // directory, just as the unknown xx does, while JA finds ja because case does not count.
    put("ja", "x.str", "");
    struct {
        const char *corvane_lang;
        int lang;
    } cases[] = {{"JA", 1}, {"ja", 1}, {"gr", 0}, {"xx", 0}, {nullptr, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.corvane_lang ? c.corvane_lang : "(unset)");
        // Without this reset a case that expects 0 could be judged on the language left by the
        // case before it.
        tul_nls_set_lang_enc(0, 0);
        if (c.corvane_lang != nullptr)
            setenv("CORVANE_LANG", c.corvane_lang, 1);
        else
            unsetenv("CORVANE_LANG");
        EXPECT_EQ(tul__nls_init(), 0);
        EXPECT_EQ(tul__nls_lang(), c.lang);
    }
}

TEST(NlsEncoding, LangNamesTheEncoding)
{
    // For Japanese the codeset after the dot makes no difference: ja_JP, ja_JP.eucJP and
    // ja_JP.SJIS all give 2. Case does matter there, since Ja_JP gives 2 and JA_JP gives 0,
    // whereas gb and GB both give 5.
    struct {
        const char *lang;
        int encoding;
    } cases[] = {
        {nullptr, 0},       {"C", 0},          {"en_US", 0},    {"ja", 2},     {"ja_JP", 2},
        {"ja_JP.eucJP", 2}, {"Ja_JP", 2},      {"ja_JP.SJIS", 2}, {"JA_JP", 0}, {"zh_TW.eucTW", 4},
        {"BIG5", 6},        {"gb", 5},         {"GB", 5},       {"ko_KR.eucKR", 3}, {"de_DE", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tul_nls_encoding_from_lang(c.lang), c.encoding) << (c.lang ? c.lang : "(unset)");
}

TEST_F(Catalogue, EncodingThatDoesNotSuitTheLanguageIsReportedAndKept)
{
    put("C", "x.str", "");
    put("ko", "x.str", "");
    LogFile log;
    // Encoding 2 passes the check for languages 0 and 1 only. Korean is 4, so the pair is
    // reported, yet start-up still returns 0 and both values stay as asked.
    EXPECT_EQ(start("ko", "ja_JP.SJIS"), 0);
    EXPECT_EQ(tul__nls_lang(), 4);
    EXPECT_EQ(tul__nls_encoding(), 2);
    EXPECT_EQ(reports(log), "(nls_lang==0 || nls_lang==1) at code/tul/tul_nls N\n");
}

// Japanese catalogues are kept in EUC-JP and shown in Shift_JIS.
TEST_F(Catalogue, JapaneseInShiftJisFromEucJpFiles)
{
    // The two files are joined by the entry number: 146 in C gives the English text to search for,
    // 146 in ja the text to show.
    put("C", "tul_err.str", "$@146,GENERAL,\"error while reading errors file - %s\"\n");
    put("ja", "tul_err.str", "$@146,GENERAL,\"\xa5\xa8\xa5\xe9\xa1\xbc - %s\"\n");
    EXPECT_EQ(start("ja", "ja_JP.SJIS"), 0);
    // MB_CUR_MAX reflects the locale that start-up has just set, so this test must come after it.
    // It is 1 in the "C" locale and 2 in Shift_JIS, which tells a missing locale from a failing
    // conversion.
    if (MB_CUR_MAX != 2)
        GTEST_SKIP() << "locale ja_JP.SJIS not available under " << tul_test::locale_dir();
    EXPECT_EQ(tul__nls_lang(), 1);
    EXPECT_EQ(tul__nls_encoding(), 2);
    EXPECT_FALSE(tul__nls_native_encoding());
    EXPECT_FALSE(tul__nls_lang_english());
    // Start-up also hands the mode to the string and i18n modules. If one of them stayed in
    // English mode, it would treat two-byte characters as single bytes.
    EXPECT_EQ(tul_str_state.english, 0);
    EXPECT_EQ(tul__i18n_english(), 0);
    // The bytes differ from the file: A5 A8 becomes 83 47, A5 E9 becomes 83 89 and A1 BC becomes
    // 81 5B, while the ASCII tail with its %s passes unchanged.
    EXPECT_STREQ(tul__nls_nlst(key_146), "\x83\x47\x83\x89\x81\x5b - %s");
    EXPECT_STREQ(tul__nls_get_english_string(key_146), "error while reading errors file - %s");
    // The reverse lookup finds the English text from the shown one, case-blind.
    EXPECT_STREQ(tul__nls_native2eng("\x83\x47\x83\x89\x81\x5b - %s and more"), "error while reading errors file - %s");
    // A text without a match is answered as it was given.
    EXPECT_STREQ(tul__nls_native2eng("nothing"), "nothing");
    const char *xml = nullptr;
    EXPECT_EQ(tul__nls_encoding_xml(&xml), 0);
    EXPECT_STREQ(xml, "Shift_JIS");
    // Numbers must keep the decimal point of the "C" locale, whatever language is chosen, or
    // printf and strtod would change with it.
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

// Korean catalogues are in the machine's encoding already: no conversion.
TEST_F(Catalogue, KoreanInEucKrAsStored)
{
    put("C", "tul_err.str", "$@146,GENERAL,\"error while reading errors file - %s\"\n");
    put("ko", "tul_err.str", "$@146,GENERAL,\"\xbf\xa1\xb7\xaf - %s\"\n");
    EXPECT_EQ(start("ko", "ko_KR.eucKR"), 0);
    if (MB_CUR_MAX != 2)
        GTEST_SKIP() << "locale ko_KR.eucKR not available under " << tul_test::locale_dir();
    EXPECT_EQ(tul__nls_encoding(), 3);
    EXPECT_TRUE(tul__nls_native_encoding());
    EXPECT_STREQ(tul__nls_nlst(key_146), "\xbf\xa1\xb7\xaf - %s");
    // An argument of -1 asks for the current language.
    EXPECT_STREQ(tul__nls_get_lang_text(-1), "ko");
}

// The bundled example installation: German texts in ISO-8859-1, English mode.
TEST(NlsExample, GermanTextsOfTheExampleInstallation)
{
    std::string inst = std::string(TUL_SOURCE_DIR) + "/examples/install/e100";
    // This test has no fixture, so it clears and sets its own environment before start-up.
    unsetenv("LANG");
    setenv("CORVANE_LANG", "gr", 1);
    tul__kelto_set_epath(inst.c_str());
    setenv("KELTO_DEBUG", "tul_nls", 1);
    LogFile log;
    EXPECT_EQ(tul__nls_init(), 0);
    EXPECT_EQ(tul__nls_lang(), 5);
    EXPECT_TRUE(tul__nls_lang_english());
    // deu is de_DE.ISO-8859-1; a system without it runs in "C" and says so.
    std::string text = tul_test::strip_headers(log.text());
    EXPECT_TRUE(text == "\n New locale is: de_DE.ISO-8859-1\n" ||
                text == "\n Locale de_DE.ISO-8859-1 (deu) is not installed, using C\n\n New locale is: C\n")
        << text;
    EXPECT_STREQ(tul__nls_nlst("@$@#tul_log@$@#GENERAL@$@#748@$@#Error \"%s\" occurred %d times"),
                 "Fehler \"%s\" trat %d-mal auf");
    // The expected text is split after \xfc because a hex escape takes in as many hex digits as
    // follow, and the b and e of the next word are such digits.
    EXPECT_STREQ(tul__nls_nlst("@$@#tul_unix@$@#GENERAL@$@#2160@$@#Path length exceeds %d symbols, path: %s"),
                 "Pfadl\xe4nge \xfc" "berschreitet %d Zeichen, Pfad: %s");
    EXPECT_STREQ(tul__nls_nlst("@$@#tul_str@$@#GENERAL@$@#1983@$@#today"), "heute");
    const char *xml = nullptr;
    EXPECT_EQ(tul__nls_encoding_xml(&xml), 0);
    EXPECT_STREQ(xml, "ISO-8859-1");
}

TEST_F(Catalogue, FileFormatQuotesAndCategories)
{
    // An entry begins at $@, wherever that stands: text before it is skipped and one line may hold
    // two entries. A text runs to its closing quote, so it may span lines, and a quote inside it
    // is written with a backslash.
    put("C", "m.str",
        "header text is ignored $@1,GENERAL,\"say \\\"hi\\\"\"\n"
        "$@2,GENERAL,\"Open\"  $@3,MENU,\"Open\"\n"
        "$@4,GENERAL,\"two\nlines\"\n"
        "$@5,GENERAL, \"blank before the quote\"\n");
    // Entry 3 is stored with two leading blanks, which the shown text no longer has.
    put("gr", "m.str",
        "$@1,GENERAL,\"sag \\\"hallo\\\"\"\n$@2,GENERAL,\"Oeffnen\"\n$@3,MENU,\"  Menue oeffnen\"\n"
        "$@4,GENERAL,\"zwei\nZeilen\"\n$@5,GENERAL,\"Leerzeichen\"\n");
    EXPECT_EQ(start("gr"), 0);
    // The number 9 in these keys belongs to no entry, which shows that a lookup goes by module,
    // category and English text and not by the number.
    struct {
        const char *key, *shown;
    } cases[] = {
        {"@$@#m@$@#GENERAL@$@#9@$@#say \"hi\"", "sag \"hallo\""},
        {"@$@#m@$@#GENERAL@$@#9@$@#Open", "Oeffnen"},
        {"@$@#m@$@#MENU@$@#9@$@#Open", "Menue oeffnen"},   // the category separates equal texts
        {"@$@#m@$@#OTHER@$@#9@$@#Open", "Oeffnen"},        // else the first text that matches
        {"@$@#m@$@#GENERAL@$@#9@$@#two\nlines", "zwei\nZeilen"},
        {"@$@#m@$@#GENERAL@$@#9@$@#blank before the quote", "Leerzeichen"},
        {"@$@#m@$@#GENERAL@$@#9@$@#not in the file", "not in the file"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(tul__nls_nlst(c.key), c.shown) << c.key;
}

// Texts whose checksums are equal are all found, wherever a search lands in their run.
TEST_F(Catalogue, EqualChecksumsAreAllFound)
{
    // Finds two four-letter texts with the same checksum by trying aaaq, aabq and so on, and
    // comparing each with those seen before. The pair is searched for and not written down, so the
    // test still works if the checksum changes.
    std::string a, b;
    std::vector<std::pair<int, std::string>> seen;
    // b is tested in all three loop conditions because a find has to end the outer loops too. Once
    // b is set, a holds the earlier text with the same checksum.
    for (char x = 'a'; x <= 'z' && b.empty(); x++)
        for (char y = 'a'; y <= 'z' && b.empty(); y++)
            for (char z = 'a'; z <= 'z' && b.empty(); z++) {
                std::string t = {x, y, z, 'q'};
                int cs = 0;
                tul__str_checksum(t.c_str(), &cs);
                for (const auto &s : seen)
                    if (s.first == cs) {
                        a = s.second;
                        b = t;
                    }
                seen.push_back({cs, t});
            }
    ASSERT_FALSE(b.empty()) << "no two texts of equal checksum";
    std::string en, de;
    // Odd entries carry a and even ones b, each in its own category, which makes a run of six
    // entries with one checksum. Only text and category tell them apart: the key with C3 and a
    // must answer a followed by 3.
    for (int i = 1; i <= 6; i++) {
        const std::string &t = i % 2 ? a : b;
        en += "$@" + std::to_string(i) + ",C" + std::to_string(i) + ",\"" + t + "\"\n";
        de += "$@" + std::to_string(i) + ",C" + std::to_string(i) + ",\"" + t + std::to_string(i) + "\"\n";
    }
    put("C", "m.str", en);
    put("gr", "m.str", de);
    EXPECT_EQ(start("gr"), 0);
    for (int i = 1; i <= 6; i++) {
        const std::string &t = i % 2 ? a : b;
        std::string key = "@$@#m@$@#C" + std::to_string(i) + "@$@#0@$@#" + t;
        EXPECT_EQ(std::string(tul__nls_nlst(key.c_str())), t + std::to_string(i)) << key;
    }
}

// A translation whose conversions differ is reported and never answered as a format.
TEST_F(Catalogue, TranslationWithOtherConversionsIsNotUsed)
{
    // Entry 1 swaps %s for %d, and entry 2 keeps the l but changes the conversion from d to s.
    // Entry 3 takes the same arguments in the same order and so stays usable.
    put("C", "m.str", "$@1,GENERAL,\"%s files\"\n$@2,GENERAL,\"%ld bytes\"\n$@3,GENERAL,\"%d of %s\"\n");
    put("gr", "m.str", "$@1,GENERAL,\"%d Dateien\"\n$@2,GENERAL,\"%ls Bytes\"\n$@3,GENERAL,\"%d von %s\"\n");
    LogFile log;
    EXPECT_EQ(start("gr"), 0);
    EXPECT_EQ(reports(log), "Wrong match of string fields in module - m, Line number - N\n"); // the entry's number
    // The caller passes the answer to printf with arguments chosen for the English text. With "%d
    // Dateien" a pointer would be read as an int, so the key's default text is answered instead.
    EXPECT_STREQ(tul__nls_nlst("@$@#m@$@#GENERAL@$@#1@$@#%s files"), "%s files");
    EXPECT_STREQ(tul__nls_nlst("@$@#m@$@#GENERAL@$@#2@$@#%ld bytes"), "%ld bytes"); // %ls would read a wide text
    EXPECT_STREQ(tul__nls_nlst("@$@#m@$@#GENERAL@$@#3@$@#%d of %s"), "%d von %s");
}

TEST(NlsFormats, ConversionsThatDecideHowArgumentsAreRead)
{
    // Flags, width and precision given as digits may differ, and %% takes no argument. Order,
    // number, length and signedness must agree. A width of * counts as well, because it takes an
    // int of its own from the arguments.
    struct {
        const char *a, *b;
        int match;
    } cases[] = {
        {"%s", "%s", 1},         {"%5.2f", "%-8.1f", 1}, {"%s %d", "%d %s", 0}, {"%d", "%d %d", 0},
        {"100%% %d", "%d", 1},   {"%ld", "%lu", 0},      {"%*d", "%d", 0},      {"no args", "keine", 1},
        {"%s", "%n", 0},         {"%lld", "%ld", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tul_nls_formats_match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST_F(Catalogue, HeaderCataloguesServeEveryModule)
{
    // The lookup for module m finds no "Cancel" of its own and goes on to the catalogue named with
    // .h, and so does one for a module without a catalogue. The German entries stand in reverse
    // order, which does no harm since numbers pair them.
    put("C", "shared.h.str", "$@1,GENERAL,\"Cancel\"\n$@2,GENERAL,\"Apply\"\n");
    put("gr", "shared.h.str", "$@2,GENERAL,\"Anwenden\"\n$@1,GENERAL,\"Abbrechen\"\n");
    put("C", "m.str", "$@1,GENERAL,\"own\"\n");
    LogFile log;
    EXPECT_EQ(start("gr"), 0);
    EXPECT_STREQ(tul__nls_nlst("@$@#m@$@#GENERAL@$@#7@$@#Cancel"), "Abbrechen");
    EXPECT_STREQ(tul__nls_nlst("@$@#shared.h@$@#GENERAL@$@#2@$@#Apply"), "Anwenden");
    EXPECT_STREQ(tul__nls_nlst("@$@#nomodule@$@#GENERAL@$@#2@$@#Apply"), "Anwenden");
    EXPECT_EQ(reports(log), "(f_p != ((void *)0)) at code/tul/tul_nls N\n");
}

TEST_F(Catalogue, WholeTextLookupInProg)
{
    put("C", "prog.str", "$@1,,\"Layer list\"\n");
    put("gr", "prog.str", "$@1,,\"Lagenliste\"\n");
    EXPECT_EQ(start("gr"), 0);
    // This lookup takes the bare English text instead of a key and searches the prog catalogue,
    // whose entries here have an empty category.
    EXPECT_STREQ(tul__nls_nlst_lyrx("Layer list"), "Lagenliste");
    const char *other = "Other";
    // Equal addresses again: a text that is not in prog comes back as the caller's own pointer.
    EXPECT_EQ(tul__nls_nlst_lyrx(other), other);
}

TEST_F(Catalogue, DefaultsOnlyWhenLanguageSupportIsAsked)
{
    put("C", "m.str", "$@1,GENERAL,\"Open\"\n");
    put("gr", "m.str", "$@1,GENERAL,\"Oeffnen\"\n");
    // With this variable set the translations put above are not used, although CORVANE_LANG names
    // gr. A key gives its default text and the whole-text lookup gives back its input.
    setenv("CORVANE_LANG_SUPPORT", "", 1);
    EXPECT_EQ(start("gr"), 0);
    EXPECT_STREQ(tul__nls_nlst("@$@#m@$@#GENERAL@$@#1@$@#Open"), "Open");
    EXPECT_STREQ(tul__nls_nlst_lyrx("Open"), "Open");
}

TEST_F(Catalogue, DamagedAndMissingFiles)
{
    // Number 0 breaks the rule that numbers are positive and ends the reading of a.str, so entry 2
    // behind it is not loaded. In b.str the entry without a text does the same to entry 3.
    put("C", "a.str", "$@1,GENERAL,\"one\"\n$@0,GENERAL,\"zero\"\n$@2,GENERAL,\"lost\"\n");
    put("C", "b.str", "$@1,GENERAL,\"b one\"\n$@2,GENERAL\n$@3,GENERAL,\"lost\"\n");
    put("C", "c.str", "");
    put("C", "d.str", "$@1,GENERAL,\"d one\"\n");
    // Number 9 has no English entry to attach to, so it is reported and dropped. Entry 1 before it
    // still counts, as the lookup of "one" shows.
    put("gr", "a.str", "$@1,GENERAL,\"eins\"\n$@9,GENERAL,\"neun\"\n");
    put("gr", "c.str", "");
    setenv("KELTO_NLS_MSG", "1", 1);
    LogFile log;
    Capture cap;
    EXPECT_EQ(start("gr"), 0);
    // The capture ends before the first expectation that follows, so that gtest's own messages do
    // not land in the captured output.
    cap.stop();
    std::string dir = root.path() + "/all/lang/";
    EXPECT_EQ(reports(log), "(num > 0) at code/tul/tul_nls N\n"
                            "(i < p->num) at code/tul/tul_nls N\n"
                            "Unable to locate source string  in file- " + dir + "gr/strings/a.str. Number is - N\n"
                            "Unable to find file - " + dir + "gr/strings/b.str\n"
                            "Unable to find file - " + dir + "gr/strings/d.str\n");
    std::string err = tul_test::strip_headers(cap.err());
    EXPECT_NE(err.find("Error reading translation file - " + dir + "gr/strings/b.str"), std::string::npos) << err;
    EXPECT_NE(err.find("File " + dir + "C/strings/c.str is empty"), std::string::npos) << err;
    EXPECT_STREQ(tul__nls_nlst("@$@#a@$@#GENERAL@$@#1@$@#one"), "eins");
    // This answer is the default text from the key, since the entry itself was not loaded.
    EXPECT_STREQ(tul__nls_nlst("@$@#a@$@#GENERAL@$@#2@$@#lost"), "lost");
}

TEST_F(Catalogue, BuildingCataloguesAfterLoading)
{
    put("C", "m.str", "$@1,GENERAL,\"Open\"\n");
    put("gr", "m.str", "$@1,GENERAL,\"Oeffnen\"\n");
    EXPECT_EQ(start("gr"), 0);
    // Adding a module that exists already returns its index and makes no second record.
    int m = tul__nls_add_module("m");
    // The answer is the next free number and not the last one used: with entry 1 loaded it is 2.
    EXPECT_EQ(tul__nls_last_id(m), 2);
    // A text counts as new unless the same module has it in the same category, so the same word
    // under MENU is new.
    EXPECT_FALSE(tul__nls_is_new("m", "GENERAL", "Open"));
    EXPECT_TRUE(tul__nls_is_new("m", "MENU", "Open"));
    EXPECT_TRUE(tul__nls_is_new("zz", "GENERAL", "Open"));
    int late = tul__nls_add_module("late");
    EXPECT_NE(late, m);
    EXPECT_EQ(tul__nls_add_module("m"), m); // indexes stay valid
    // The last argument is 1 for the English text and 0 for its translation, and the number before
    // the category joins the two. The English one goes in first so that the translation finds its
    // entry. The lengths 5 and 10 are those of the two words.
    EXPECT_EQ(tul__nls_add_str("x", late, 1, "GENERAL", "Close", 5, 1), 0);
    EXPECT_EQ(tul__nls_add_str("x", late, 1, "GENERAL", "Schliessen", 10, 0), 0);
    EXPECT_STREQ(tul__nls_nlst("@$@#late@$@#GENERAL@$@#1@$@#Close"), "Schliessen");
    EXPECT_STREQ(tul__nls_nlst("@$@#m@$@#GENERAL@$@#1@$@#Open"), "Oeffnen");
    EXPECT_EQ(tul__nls_last_id(late), 2);
    EXPECT_EQ(tul__nls_last_id(-1), -1);

    LogFile log;
    // A null text is refused, but the empty text in the next call is accepted. The index 999 after
    // that belongs to no module.
    EXPECT_EQ(tul__nls_add_str("x", late, 2, "GENERAL", nullptr, 0, 1), TUL_NLS_FAIL);
    EXPECT_EQ(tul__nls_add_str("x", late, 2, "GENERAL", "", 0, 1), 0);
    EXPECT_EQ(tul__nls_add_str("x", 999, 2, "GENERAL", "t", 1, 1), TUL_NLS_FAIL);
    EXPECT_EQ(tul__nls_add_module(nullptr), -1);
    // 120 letters do not fit the record's module field, so the name is stored cut. The search has
    // to cut it the same way, or each call with a long name would add another record.
    std::string long_name(120, 'n');
    int cut = tul__nls_add_module(long_name.c_str());
    EXPECT_EQ(tul__nls_add_module(long_name.c_str()), cut); // the cut record is found again
    EXPECT_EQ(reports(log), "(text_in != ((void *)0)) at code/tul/tul_nls N\n"
                            "(((ullong)(p) > 1000)) at code/tul/tul_nls N\n"
                            "(((ullong)(module) > 1000)) at code/tul/tul_nls N\n"
                            "(((module)?(int)strlen(module):0) <= (sizeof(t.module)-1)) at code/tul/tul_nls N\n");
}

TEST(NlsBuild, BuildModeLoadsEnglishAndRefusesAnEmptyRoot)
{
    TempDir root;
    std::string dir = root.path() + "/all";
    mkdir(dir.c_str(), 0755);
    // dir grows with each step and ends as the strings directory, where m.str is written next.
    for (const char *d : {"/lang", "/C", "/strings"})
        mkdir((dir += d).c_str(), 0755);
    ASSERT_TRUE(tul_test::write_file(dir + "/m.str", "$@1,GENERAL,\"Open\"\n$@2,GENERAL,\"Close\"\n"));
    unsetenv("CORVANE_LANG");
    LogFile log;
    // The refused call leaves nothing behind that would hinder the good call after it.
    EXPECT_EQ(tul__nls_init_for_build_nls(""), TUL_NLS_FAIL);
    EXPECT_EQ(reports(log), "(!((edir_path_input) ? (edir_path_input)[0]=='\\0' : 1)) at code/tul/tul_nls N\n");
    EXPECT_EQ(tul__nls_init_for_build_nls(root.path().c_str()), 0);
    EXPECT_EQ(tul__nls_lang(), 0);
    int m = tul__nls_add_module("m");
    EXPECT_EQ(tul__nls_last_id(m), 3);
    EXPECT_FALSE(tul__nls_is_new("m", "GENERAL", "Close"));
    // An argument of 1 asks for the English directory, whatever the current language is.
    EXPECT_STREQ(tul__nls_str_path(1), (root.path() + "/all/lang/C/strings").c_str());
}

TEST(NlsLang, TableLookups)
{
    // Here case does not count and several names lead to one language, in contrast to the validity
    // check below, which takes "english" but not "English".
    EXPECT_EQ(tul__nls_get_lang_by_text("KOR"), 4);
    EXPECT_EQ(tul__nls_get_lang_by_text("Big5"), 11);
    EXPECT_EQ(tul__nls_get_lang_by_text("chinese-SIMPLIFIED"), 3);
    EXPECT_EQ(tul__nls_get_lang_by_text("xx"), -1);
    EXPECT_STREQ(tul__nls_get_lang_text(5), "gr");
    EXPECT_STREQ(tul__nls_get_lang_text(-1), "C");
    // The return value is only the status; the answer comes through the pointer. The start value 9
    // is neither answer, so a call that wrote nothing would be noticed.
    tul_byte valid = 9;
    EXPECT_EQ(tul__nls_is_lang_text_valid("english", &valid), 0);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(tul__nls_is_lang_text_valid("English", &valid), 0);
    EXPECT_EQ(valid, 0);
    tul_nls_set_lang_enc(1, 2);
    EXPECT_EQ(tul__nls_is_lang_text_valid("ja", &valid), 0);
    EXPECT_EQ(valid, 1);
    // The codes run from 0 to 11, and -1 stands for the current language, so 12 and -2 are the
    // nearest values outside on either side.
    LogFile log;
    EXPECT_STREQ(tul__nls_get_lang_text(12), "ja"); // outside the table: the current one
    EXPECT_STREQ(tul__nls_get_lang_text(-2), "ja");
    EXPECT_EQ(reports(log), "(code >= -1 && code < TUL_NLS_NUM_LANGS) at code/tul/tul_nls N\n"
                            "(code >= -1 && code < TUL_NLS_NUM_LANGS) at code/tul/tul_nls N\n");
}

TEST(NlsLang, XmlNamesAndPosixLocales)
{
    struct {
        int lang, encoding;
        const char *xml, *posix;
    } cases[] = {
        {0, 0, "ISO-8859-1", "C"},         {1, 2, "Shift_JIS", "ja_JP.SJIS"},
        {1, 1, "EUC-JP", "ja_JP.eucJP"},   {2, 4, "Big5", "zh_TW.eucTW"},
        {3, 5, "GB2312", "zh_CN.GB2312"},  {4, 3, "EUC-KR", "ko_KR.eucKR"},
        {5, 0, "ISO-8859-1", "de_DE.ISO-8859-1"}, {11, 6, "Big5", "zh_TW.BIG5"},
    };
    for (const auto &c : cases) {
        // The XML name is taken from the current language and encoding, so these must be set
        // first, whereas the locale name is built from the arguments alone.
        tul_nls_set_lang_enc(c.lang, c.encoding);
        const char *xml = nullptr;
        EXPECT_EQ(tul__nls_encoding_xml(&xml), 0);
        EXPECT_STREQ(xml, c.xml) << c.lang;
        EXPECT_STREQ(tul_nls_posix_locale(c.lang, c.encoding), c.posix) << c.lang;
    }
}

TEST(NlsPaths, BuildersByLanguage)
{
    // The builders only put text together here, so nothing has to exist under /inst.
    setenv("CORVANE_EDIR", "/inst", 1);
    tul_nls_set_lang_enc(1, 2);
    tul_byte is_default = 9;
    EXPECT_STREQ(tul__nls_str_path(0), "/inst/all/lang/ja/strings");
    EXPECT_STREQ(tul__nls_str_path(1), "/inst/all/lang/C/strings");
    EXPECT_STREQ(tul__nls_tips_path(), "/inst/all/lang/ja/tips");
    EXPECT_STREQ(tul__nls_err_path(), "/inst/all/lang/ja/errs");
    EXPECT_STREQ(tul__nls_flows_path(), "/inst/all/lang/ja/flows");
    // This one takes the language as an argument and leaves the current one, Japanese, out of
    // account.
    EXPECT_STREQ(tul__nls_flow_path("gr"), "/inst/all/lang/gr/flows");
    EXPECT_STREQ(tul__nls_categories_desc_path(&is_default), "/inst/erfem/resources/lang/messages_ja.txt");
    EXPECT_EQ(is_default, 0);
    EXPECT_STREQ(tul__nls_qttrans_path(), "/inst/all/lang/ja/qt/qt_ja_JP.pm");
    tul_nls_set_lang_enc(5, 0);
    // German has no message file of its own in this table, so the general one is named and
    // is_default says so. For the Qt translations the answer in that case is a null pointer, which
    // a caller must test for.
    EXPECT_STREQ(tul__nls_categories_desc_path(&is_default), "/inst/erfem/resources/lang/messages.properties");
    EXPECT_EQ(is_default, 1);
    EXPECT_EQ(tul__nls_qttrans_path(), nullptr);
    // A path that would be cut names another place: the answer is empty instead.
    LogFile log;
    EXPECT_STREQ(tul__nls_flow_path(std::string(1100, 'x').c_str()), "");
    EXPECT_NE(reports(log).find(") at code/tul/tul_nls N\n"), std::string::npos);
}

TEST(NlsJis, ConversionsBothWays)
{
    // Worked for B0 A1: without the high bits it is row 30, column 21 in hex. Two rows share a
    // lead byte, so the lead is 81 + (30 - 21) / 2 = 88, and an even row adds 7E to the column,
    // giving 9F. Half-width katakana lose their 8E prefix, so lengths can change.
    struct {
        std::string euc, sjis;
    } cases[] = {
        {"\xa4\xa2", "\x82\xa0"},              // hiragana a
        {"\x8e\xb1", "\xb1"},                  // half-width katakana
        {"a\xb0\xa1z", "a\x88\x9f" "z"},       // the first kanji of level 1
        {"\xfe\xfe", "\xef\xfc"},              // the last cell
        {"", ""},
    };
    for (const auto &c : cases) {
        char *out = nullptr;
        EXPECT_EQ(tul__nls_euc2sjis(c.euc.c_str(), &out), 0);
        EXPECT_EQ(std::string(out), c.sjis);
        // The result is allocated for the caller, who must give it back through tul__mem_free.
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }
    tul_nls_set_lang_enc(1, 2); // Japanese in Shift_JIS: the checked forms run
    for (const auto &c : cases) {
        char *out = nullptr;
        EXPECT_EQ(tul__nls_native2global(c.sjis.c_str(), &out), 0);
        EXPECT_EQ(std::string(out), c.euc);
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }
    // Every JIS X 0208 cell goes there and back.
    for (int a = 0xa1; a <= 0xfe; a++)
        for (int b = 0xa1; b <= 0xfe; b++) {
            // 94 rows of 94 columns make 8836 cells, among them some with no character assigned.
            // The conversion must carry those through as well, so it cannot refuse a cell for
            // being unassigned.
            char euc[3] = {(char)a, (char)b, 0};
            char *s = nullptr, *e = nullptr;
            // A fatal assertion stops at the first bad cell, which keeps one mistake from filling
            // the output with thousands of failures.
            ASSERT_EQ(tul__nls_global2native(euc, &s), 0);
            ASSERT_EQ(tul__nls_native2global(s, &e), 0);
            ASSERT_STREQ(e, euc) << a << " " << b;
            tul__mem_free(s, 1, __FILE__, __LINE__);
            tul__mem_free(e, 1, __FILE__, __LINE__);
        }
    char *out = nullptr;
    // A null input still succeeds and allocates an empty text, so it has to be freed like the
    // others.
    EXPECT_EQ(tul__nls_global2native(nullptr, &out), 0); // null: the empty text
    EXPECT_STREQ(out, "");
    tul__mem_free(out, 1, __FILE__, __LINE__);
}

// A lead byte before the NUL is copied alone; nothing past the NUL is read.
TEST(NlsJis, LeadByteAtTheEnd)
{
    tul_nls_set_lang_enc(1, 2);
    for (const char *in : {"\xa4", "x\x8e", "\x82"}) {
        // The copy ends exactly at the NUL, so a memory checker can catch a read of one byte more.
        // Behind a string literal other readable data might hide it.
        std::unique_ptr<char[]> exact(new char[strlen(in) + 1]);
        memcpy(exact.get(), in, strlen(in) + 1);
        char *out = nullptr;
        // 82 is a lead byte in Shift_JIS and goes towards EUC-JP; A4 and 8E are lead bytes in
        // EUC-JP and go the other way.
        EXPECT_EQ(strlen(in) == 1 && in[0] == '\x82' ? tul__nls_native2global(exact.get(), &out)
                                                      : tul__nls_global2native(exact.get(), &out),
                  0);
        EXPECT_STREQ(out, in);
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }
}

TEST(NlsJis, CheckedFormsRefuseWhenNothingNeedsConverting)
{
    LogFile log;
    char *out = nullptr;
    EXPECT_EQ(tul__nls_global2native("x", &out), TUL_NLS_FAIL);
    // The report is about the arguments and not the encoding, so the arguments are checked first.
    // A null input would pass that check, a null output pointer does not.
    EXPECT_EQ(tul__nls_native2global("x", nullptr), TUL_NLS_FAIL);
    // A refused call leaves the output pointer alone, so there is nothing to free.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(reports(log),
              "(!tul__nls_native_encoding()) at code/tul/tul_nls N\n"
              "((((ullong)(in_str) > 1000) || in_str == ((void *)0)) && ((ullong)(out_str_p) > 1000)) at code/tul/tul_nls N\n");
}

TEST(NlsAttr, PromptsWithoutAMap)
{
    // Without a map the native prompt is used if it has any text, and the attribute name
    // otherwise.
    EXPECT_STREQ(tul__nls_nlsa_get_att_prompt("LAYER", "Layer name"), "Layer name");
    EXPECT_STREQ(tul__nls_nlsa_get_att_prompt("LAYER", ""), "LAYER");
    EXPECT_EQ(tul__nls_nlsa_get_att_name("Layer name"), nullptr);
    LogFile log;
    EXPECT_EQ(tul__nls_nlsa_get_att_prompt(nullptr, "x"), nullptr);
    EXPECT_EQ(reports(log), "(((ullong)(attr_name) > 1000) && ((ullong)(native_prompt) > 1000)) at code/tul/tul_nls N\n");
}

// The installation's <lang>/sysattr map turns attribute names into prompts and back,
// both ways without regard to case.
TEST_F(Catalogue, PromptsComeFromTheAttributeMap)
{
    // The empty catalogue is put only for the directories it creates, since sysattr is written
    // into all/lang/C.
    put("C", "x.str", "");
    // A line beginning with # is skipped, and either | or a tab separates the attribute from its
    // prompt.
    ASSERT_TRUE(tul_test::write_file(root.file("all/lang/C/sysattr"), "# attribute|prompt\nLAYER|Layer name\nCOLOR\tColour\n"));
    ASSERT_EQ(start(nullptr), 0);
    ASSERT_NE(tul_nls_state.attr_map, nullptr);
    EXPECT_STREQ(tul_nls_state.attr_map->name, "sysattr_map");
    EXPECT_STREQ(tul__nls_nlsa_get_att_prompt("layer", "native"), "Layer name");
    EXPECT_STREQ(tul__nls_nlsa_get_att_prompt("WIDTH", "Width"), "Width");
    EXPECT_STREQ(tul__nls_nlsa_get_att_prompt("WIDTH", ""), ""); // with a map, the native prompt even when empty
    EXPECT_STREQ(tul__nls_nlsa_get_att_name("colour"), "COLOR");
    EXPECT_EQ(tul__nls_nlsa_get_att_name("Width"), nullptr);
}

TEST_F(Catalogue, AttributeMapThatCannotBeReadFailsTheStartUp)
{
    put("C", "x.str", "");
    ASSERT_TRUE(tul_test::write_file(root.file("all/lang/C/sysattr"), "LAYER|Layer name\nWIDTH\n"));
    // The second line has no separator, and that error becomes the result of start-up. The good
    // first line is dropped too: no half-read map is kept, and prompts behave as they do without
    // one.
    EXPECT_EQ(start(nullptr), TUL_MAP_BAD_LINE);
    EXPECT_EQ(tul_nls_state.attr_map, nullptr);
    EXPECT_STREQ(tul__nls_nlsa_get_att_prompt("LAYER", "native"), "native");
}

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the built tool with the arguments (a shell text) and no inherited language.
ToolRun run_tool(const std::string &args)
{
    // The two output files live in this directory, so both are read within the return statement,
    // before tmp is destroyed.
    TempDir tmp;
    // The variables are removed so that --root and --lang alone decide the installation and the
    // language. args is passed to the shell as it stands, so callers quote their own words.
    std::string cmd = "env -u CORVANE_LANG -u KELTO_DIR -u CORVANE_DIR -u KELTO_EDIR -u CORVANE_EDIR '" +
                      std::string(TUL_BINARY_DIR) + "/tul' " + args + " >'" + tmp.file("out") + "' 2>'" +
                      tmp.file("err") + "'";
    // std::system returns a wait status and not the exit code, so it must be unpacked; -1 stands
    // for a shell that did not exit normally.
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, tul_test::read_file(tmp.file("out")),
            tul_test::read_file(tmp.file("err"))};
}

const std::string example_root = std::string(TUL_SOURCE_DIR) + "/examples/install";

} // namespace

TEST(NlsTool, MsgTranslatesForTheLanguage)
{
    // Single quotes keep the shell from expanding the $@ inside the keys.
    std::string keys = "'@$@#tul_err@$@#GENERAL@$@#631@$@#Error status = %d' "
                       "'@$@#tul_map@$@#GENERAL@$@#205@$@#unable to open file - %s' 'plain text'";
    ToolRun en = run_tool("msg --root '" + example_root + "' " + keys);
    EXPECT_EQ(en.status, 0) << en.err;
    // The texts are printed one to a line with %d and %s left in place, since they are formats and
    // not finished messages.
    EXPECT_EQ(en.out, "Error status = %d\nunable to open file - %s\nplain text\n");
    ToolRun de = run_tool("msg --root '" + example_root + "' --lang gr " + keys);
    EXPECT_EQ(de.status, 0) << de.err;
    EXPECT_EQ(de.out, "Fehlerstatus = %d\nDatei kann nicht ge\xf6" "ffnet werden - %s\nplain text\n");
    // Status 2 means wrong usage, here no key at all and then an unknown option. Asking for help
    // is no error and writes to standard output.
    EXPECT_EQ(run_tool("msg").status, 2);
    EXPECT_EQ(run_tool("msg --bogus x").status, 2);
    ToolRun help = run_tool("msg --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tul msg"), std::string::npos);
}

TEST(NlsTool, CheckCataloguesOfTheExampleInstallationFindsNothing)
{
    // A change to the example catalogues that repeats a number or leaves a translation without its
    // English text will fail here.
    ToolRun r = run_tool("check-catalogues --root '" + example_root + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(NlsTool, CheckCataloguesReportsWithFileAndLine)
{
    TempDir root;
    std::string lang = root.path() + "/all/lang";
    // The list names parents before their children, as mkdir makes a single level.
    for (const std::string &d : {root.path() + "/all", lang, lang + "/C", lang + "/C/strings", lang + "/C/errs",
                                 lang + "/gr", lang + "/gr/strings", lang + "/gr/errs"})
        mkdir(d.c_str(), 0755);
    ASSERT_TRUE(tul_test::write_file(lang + "/C/strings/m.str",
                                     "$@1,GENERAL,\"%s files\"\n$@2,GENERAL,\"%d of %d\"\n$@2,GENERAL,\"again\"\n"));
    // Entry 8 has no text and ends the reading, so entry 9 draws no report of its own although it
    // has no English text either. Entry 7 stands before the break and is reported.
    ASSERT_TRUE(tul_test::write_file(lang + "/gr/strings/m.str",
                                     "$@1,GENERAL,\"%d Dateien\"\n$@2,GENERAL,\"%d von %d\"\n"
                                     "$@7,GENERAL,\"sieben\"\n$@8,GENERAL\n$@9,GENERAL,\"lost\"\n"));
    ASSERT_TRUE(tul_test::write_file(lang + "/C/errs/a.err", "$1002 first\n"));
    ASSERT_TRUE(tul_test::write_file(lang + "/C/errs/b.err", "# b\n$1002 second\n$x not an entry\n"));
    // Codes in the errs files are compared across files as well as within one: 1002 repeats
    // between a.err and b.err, and 5 repeats inside ALL_ERRS.
    ASSERT_TRUE(tul_test::write_file(lang + "/gr/errs/ALL_ERRS", "$m $5 eins\n$m $5 zwei\n"));
    ToolRun r = run_tool("check-catalogues --root '" + root.path() + "'");
    EXPECT_EQ(r.status, 1);
    std::string c = lang + "/C/", g = lang + "/gr/";
    EXPECT_EQ(r.out, c + "strings/m.str:3: number 2 given twice (first at line 2)\n" +
                         c + "errs/b.err:2: code 1002 given twice (first in " + c + "errs/a.err:1)\n" +
                         c + "errs/b.err:3: line begins with \"$\" but is no entry (it continues the text before it)\n" +
                         g + "strings/m.str:4: unreadable entry (the rest of the file is not read)\n" +
                         g + "strings/m.str:1: entry 1: conversions %d differ from the English %s (" + c +
                         "strings/m.str:1)\n" +
                         g + "strings/m.str:3: entry 7 has no English text\n" +
                         g + "errs/ALL_ERRS:2: code 5 given twice (first in " + g + "errs/ALL_ERRS:1)\n");
    // The findings go to standard output and the count to standard error, so a script can take the
    // list alone.
    EXPECT_EQ(r.err, "tul check-catalogues: 7 problems\n");
}

// On a machine in EUC-JP the catalogue texts need no conversion.
TEST(NlsEucJp, TextsAsStoredAndTheCheckedConversionsRefuse)
{
    TUL_USE_LOCALE("ja_JP.eucJP");
    // The state is set directly and start-up is not run, so the texts below are fed in by hand,
    // the English one first.
    tul_nls_set_lang_enc(1, 1);
    EXPECT_TRUE(tul__nls_native_encoding());
    EXPECT_FALSE(tul__nls_lang_english());
    EXPECT_EQ(tul_nls_read_text("tul_err", "$@146,GENERAL,\"error while reading errors file - %s\"", 1), 0);
    EXPECT_EQ(tul_nls_read_text("tul_err", "$@146,GENERAL,\"\xa5\xa8\xa5\xe9\xa1\xbc - %s\"", 0), 0);
    EXPECT_STREQ(tul__nls_nlst(key_146), "\xa5\xa8\xa5\xe9\xa1\xbc - %s");
    const char *xml = nullptr;
    EXPECT_EQ(tul__nls_encoding_xml(&xml), 0);
    EXPECT_STREQ(xml, "EUC-JP");
    EXPECT_STREQ(tul_nls_posix_locale(1, 1), "ja_JP.eucJP");
    LogFile log;
    char *out = nullptr;
    // With language 1 and encoding 1 the catalogues and the machine agree, so the checked
    // conversion refuses even a valid Shift_JIS text.
    EXPECT_EQ(tul__nls_native2global("\x82\xa0", &out), TUL_NLS_FAIL);
    EXPECT_EQ(reports(log), "(!tul__nls_native_encoding()) at code/tul/tul_nls N\n");
}
