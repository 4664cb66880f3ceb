// The error module: the catalogue of status codes, the extended error text, the
// error sound and the runtime's error text.
#include "tul_cfg.h"
#include "tul_err.h"
#include "tul_err_int.h"
#include "tul_log.h"
#include "tul_nls_int.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tul_test::Capture;
using tul_test::LogFile;
using tul_test::reports;
using tul_test::strip_headers;
using tul_test::TempDir;
using tul_test::write_file;

namespace {

// Errors files in a directory of their own.
class ErrFiles : public ::testing::Test {
protected:
    // Built anew with the fixture object for each test, so no test sees the catalogue files of
    // another.
    TempDir dir;
    // The environment outlives a test within one process, and the duplicates test ends with this
    // variable set. Clearing it here keeps the reads of the other tests from being affected by it.
    void SetUp() override { unsetenv("TUL_ERR_REPORT_DUPLICATES"); }
    // ASSERT_TRUE needs a function returning void and leaves put() alone: the test body goes on
    // after a failed write, which is still recorded as a failure.
    void put(const std::string &name, const std::string &text) { ASSERT_TRUE(write_file(dir.file(name), text)); }
    // A null text comes back as "<null>", which keeps a code that is not found apart from a code
    // whose text is empty. The module name is treated the same way.
    std::string text_of(int code, std::string *module = nullptr)
    {
        const char *m = nullptr;
        const char *t = tul__err_get(code, &m);
        if (module != nullptr)
            *module = m != nullptr ? m : "<null>";
        return t != nullptr ? t : "<null>";
    }
};

} // namespace

TEST_F(ErrFiles, OneModulePerFileWithContinuationLines)
{
    // Covers the line forms at once: comment and blank lines are skipped, a line without "$"
    // continues the entry above it with its outer blanks removed, a tab may follow the code, and
    // 1004 has no text at all.
    put("tul_mem.err", "# comment\n\n$1002 damaged block\n   see log  \n$1003\t  not in the table \n$1004\n");
    put("tul_log.txt", "$4004 not matched by the pattern\n");
    EXPECT_EQ(tul__err_read(dir.path().c_str(), "*.err"), 0);
    std::string module;
    EXPECT_EQ(text_of(1002, &module), "damaged block\nsee log");
    EXPECT_EQ(module, "tul_mem");
    EXPECT_EQ(text_of(1003), "not in the table");
    EXPECT_EQ(text_of(1004), "");
    // Code 0 has a text although no file defines it. The lookup gives it no module, while
    // tul__err_mess below names tul_err for it.
    EXPECT_EQ(text_of(0, &module), "OK");
    EXPECT_EQ(module, "<null>");
    char mess[TUL_ERR_MESS_SIZE];
    tul__err_mess(1002, mess);
    EXPECT_STREQ(mess, "tul_mem-1002-damaged block\nsee log");
    tul__err_mess(0, mess);
    EXPECT_STREQ(mess, "tul_err-0-OK");
    LogFile log;
    EXPECT_EQ(text_of(4004), "<null>");
    tul__err_mess(4004, mess);
    EXPECT_STREQ(mess, "Error status = 4004");
    // The first report comes from text_of(4004). The other two come from tul__err_mess, which
    // looks the code up itself and then finds the null text failing its pointer check before
    // falling back to "Error status = 4004".
    EXPECT_TRUE(tul_test::matches(strip_headers(log.text()),
                                  "\\(found == 1 && \\(\\(err_ind\\) >= 0 && \\(err_ind\\) < \\(num_errs_table\\)\\)\\) at code/tul/tul_err \\d+\n"
                                  "Error number not found: 4004\n"
                                  "\\(found == 1 .* at code/tul/tul_err \\d+\n"
                                  "Error number not found: 4004\n"
                                  "\\(\\(\\(ullong\\)\\(err_text\\) > 1000\\)\\) at code/tul/tul_err \\d+\n"))
        << log.text();
}

TEST_F(ErrFiles, CombinedFileIsReadInsteadOfTheSingleFiles)
{
    // In the combined file the module name stands before the code in each entry, since the file
    // name no longer tells it. The carriage returns must not reach the stored text.
    put("ALL_ERRS", "$tul_log $4004 cannot open log\n$tul_mem $1002   damaged\r\nblock\r\n");
    // This file matches the pattern too, so 1003 would be found if the single files were read
    // beside ALL_ERRS.
    put("tul_mem.err", "$1003 single file\n");
    EXPECT_EQ(tul__err_read(dir.path().c_str(), "*.err"), 0);
    std::string module;
    EXPECT_EQ(text_of(4004, &module), "cannot open log");
    EXPECT_EQ(module, "tul_log");
    EXPECT_EQ(text_of(1002, &module), "damaged\nblock");
    EXPECT_EQ(module, "tul_mem");
    LogFile log;
    EXPECT_EQ(text_of(1003), "<null>");
}

TEST_F(ErrFiles, FirstTextOfACodeWinsAndDuplicatesAreReportedOnRequest)
{
    put("a.err", "$1002 first\n");
    put("b.err", "$1002 second\n");
    // An unset variable, an empty value and "NO" leave duplicates unreported; "yes" reports them.
    // The text that is kept is the same in all four cases.
    struct {
        const char *env;
        bool reported;
    } cases[] = {{nullptr, false}, {"yes", true}, {"NO", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env != nullptr)
            setenv("TUL_ERR_REPORT_DUPLICATES", c.env, 1);
        else
            unsetenv("TUL_ERR_REPORT_DUPLICATES");
        LogFile log;
        // The catalogue is read again in every round. The single report expected for "yes" also
        // shows that entries of the round before do not count as duplicates.
        EXPECT_EQ(tul__err_read(dir.path().c_str(), "*.err"), 0);
        EXPECT_EQ(text_of(1002), "first");
        EXPECT_EQ(strip_headers(log.text()), c.reported ? "Error number duplicated: 1002\n   Found in modules a and b\n" : "");
    }
}

// A line longer than the reader's buffer goes whole: its tail starts no entry.
TEST_F(ErrFiles, OverlongLineIsDiscardedWhole)
{
    // The first part has 11 + 487 = 498 characters, so "$1003" begins at offset 498. A reader that
    // took the rest of the line as a new line could mistake it for an entry.
    std::string line = "$1002 long " + std::string(487, 'x') + "$1003 false entry";
    put("m.err", "$1001 kept\n" + line + "\nafter\n");
    EXPECT_EQ(tul__err_read(dir.path().c_str(), "*.err"), 0);
    // The discarded line does not close the entry before it, so "after" still continues 1001.
    EXPECT_EQ(text_of(1001), "kept\nafter");
    LogFile log;
    EXPECT_EQ(text_of(1002), "<null>");
    EXPECT_EQ(text_of(1003), "<null>");
}

TEST_F(ErrFiles, LongNamesAndTextsAreKeptWithinTheirFields)
{
    std::string module(150, 'm');
    // The entry line has 3 + 495 = 498 characters and is still read whole. Its text of 495 plus a
    // newline leaves room for 3 of the 300 continuation characters, which gives the 499 expected
    // below.
    put(module + ".err", "$7 " + std::string(498 - 3, 't') + "\n" + std::string(300, 'u') + "\n");
    LogFile log;
    EXPECT_EQ(tul__err_read(dir.path().c_str(), "*.err"), 0);
    std::string got;
    EXPECT_EQ(text_of(7, &got).size(), 499u);
    EXPECT_EQ(got, std::string(99, 'm'));
    // The 16 extra bytes are filled with 'z', so a write just past TUL_ERR_MESS_SIZE shows up in
    // the check of the first of them.
    char mess[TUL_ERR_MESS_SIZE + 16];
    memset(mess, 'z', sizeof mess);
    tul__err_mess(7, mess);
    // The message is the module name cut to 99, two dashes and the one-digit code (3 together),
    // and the 499 characters of text: 601 in all.
    EXPECT_EQ(strlen(mess), 99u + 3 + 499);
    EXPECT_EQ(mess[TUL_ERR_MESS_SIZE], 'z');
    // The continuation does not fit: cut, with the report of the cut.
    EXPECT_EQ(reports(log), "(((s2)?(int)strlen(s2):0) <= n-len) at code/tul/tul_str N\n"
                            "(((s2)?(int)strlen(s2):0) <= n-len) at code/tul/tul_str N\n");
}

TEST_F(ErrFiles, GuardsAndMissingDirectory)
{
    LogFile log;
    EXPECT_EQ(tul__err_read(nullptr, "*"), -1);
    EXPECT_NE(tul__err_read((dir.path() + "/none").c_str(), "*.err"), 0);
    // The expected report is searched for, not compared with the whole log, so reports about the
    // missing directory do not disturb the check.
    EXPECT_NE(reports(log).find("(path != ((void *)0) && wild != ((void *)0)) at code/tul/tul_err N\n"),
              std::string::npos);
}

// Translations come from the language's errs directory, under the same module only.
TEST_F(ErrFiles, TranslationsForTheLanguage)
{
    std::string root = dir.path() + "/root";
    std::string errs = root + "/all/lang/gr/errs";
    // mkdir makes one level at a time, so the list has to run from the root down to errs.
    for (const std::string &d : {root, root + "/all", root + "/all/lang", root + "/all/lang/gr", errs})
        mkdir(d.c_str(), 0755);
    put("tul_mem.err", "$1002 damaged block\n$1003 not in the table\n");
    // The literal is split after \xe4 because the "d" that follows is a hexadecimal digit and
    // would be taken into the escape. The entry for 1003 carries another module name than the base
    // file's tul_mem, so it must not replace that text.
    ASSERT_TRUE(write_file(errs + "/ALL_ERRS", "$tul_mem $1002 besch\xe4" "digter Block\n$tul_log $1003 anderes Modul\n"));
    setenv("CORVANE_EDIR", root.c_str(), 1);
    tul_nls_set_lang_enc(5, 0);
    EXPECT_EQ(tul__err_read(dir.path().c_str(), "*.err"), 0);
    EXPECT_EQ(text_of(1002), "besch\xe4" "digter Block");
    EXPECT_EQ(text_of(1003), "not in the table");
}

// The combined file is stored in EUC-JP and shown in Shift_JIS.
TEST_F(ErrFiles, JapaneseCombinedFileIsConverted)
{
    std::string root = dir.path() + "/root";
    std::string errs = root + "/all/lang/ja/errs";
    for (const std::string &d : {root, root + "/all", root + "/all/lang", root + "/all/lang/ja", errs})
        mkdir(d.c_str(), 0755);
    put("tul_mem.err", "$1002 damaged block\n");
    // Four two-byte characters. Conversion changes both bytes of a pair: a5 d6 here has to come
    // out as 83 75 below.
    ASSERT_TRUE(write_file(errs + "/ALL_ERRS", "$tul_mem $1002 \xa5\xd6\xa5\xed\xa5\xc3\xa5\xaf\n"));
    TUL_USE_LOCALE("ja_JP.SJIS");
    setenv("CORVANE_EDIR", root.c_str(), 1);
    tul_nls_set_lang_enc(1, 2);
    EXPECT_EQ(tul__err_read(dir.path().c_str(), "*.err"), 0);
    EXPECT_EQ(text_of(1002), "\x83\x75\x83\x8d\x83\x62\x83\x4e");
}

TEST(ErrVars, SoundAndAudioPaths)
{
    std::string longer(600, 'p');
    // The first name is spelt in other letter case than in the sound tests below. An unknown name
    // and a null name do not make the call fail, and neither does the 600-character path, which is
    // too long and is reported.
    tul_err_var vars[] = {{"tul_fsnSOUNDpath", "/s.wav"}, {"Tul_fsNaudioPath", longer.c_str()}, {"other", "x"}, {nullptr, "y"}};
    LogFile log;
    EXPECT_EQ(tul__err_set_vars(vars, 4), 0);
    EXPECT_EQ(tul__err_set_vars(nullptr, 1), -1);
    EXPECT_EQ(tul__err_set_vars(vars, -1), -1);
    EXPECT_EQ(reports(log), "(((args[i].val)?(int)strlen(args[i].val):0) <= (sizeof (audio_path) - 1)) at code/tul/tul_err N\n"
                            "(args != ((void *)0) && num_args >= 0) at code/tul/tul_err N\n"
                            "(args != ((void *)0) && num_args >= 0) at code/tul/tul_err N\n");
}

namespace {

int param_registered = 0, param_enabled = 0, param_calls = 0;
std::string param_update;

int test_param(int *registered, int *enabled)
{
    // Counted before the nested call, so a sound started again from here would raise the count
    // above the 1 that the test expects.
    param_calls++;
    *registered = param_registered;
    *enabled = param_enabled;
    tul__err_sound(); // a report inside the sound must not start it again
    return 0;
}

int test_update(const char *value)
{
    param_update = value;
    return 0;
}

} // namespace

// The player is a configured command given the sound file (touch makes it visible).
TEST(ErrSound, PlaysUnlessTheParameterSaysNo)
{
    TempDir dir;
    std::string played = dir.file("played");
    tul_err_var vars[] = {{"Tul_fsNsoundPath", played.c_str()}};
    ASSERT_EQ(tul__err_set_vars(vars, 1), 0);
    setenv("TUL_SOUND_PLAYER", "touch", 1);
    tul_err_set_sound_param_fns(test_param, test_update);
    struct {
        // The second case shows that the enabled value has no say while the parameter is not
        // registered: 0 and 0 still plays.
        int registered, enabled;
        bool plays;
    } cases[] = {{1, 0, false}, {0, 0, true}, {1, 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.registered) + std::to_string(c.enabled));
        // The file left by an earlier round would pass for a sound played in this one.
        unlink(played.c_str());
        param_registered = c.registered;
        param_enabled = c.enabled;
        param_calls = 0;
        tul__err_sound();
        // The file is looked for directly after the call, so the test relies on the player command
        // having finished when tul__err_sound returns.
        EXPECT_EQ(access(played.c_str(), F_OK) == 0, c.plays);
        EXPECT_EQ(param_calls, 1);
    }
    tul_err_set_sound_param_fns(nullptr, nullptr); // the configuration's answer: not registered
    unlink(played.c_str());
    tul__err_sound();
    EXPECT_EQ(access(played.c_str(), F_OK), 0);
}

// Through the layered configuration: a registered "no" silences the sound, the toggle
// writes the user layer, and a parameter of that name with another type is not read.
TEST(ErrSound, ReadsAndTogglesTheConfigurationParameter)
{
    TempDir dir;
    std::string played = dir.file("played"), user = dir.file("user.cfg");
    tul_err_var vars[] = {{"Tul_fsNsoundPath", played.c_str()}};
    ASSERT_EQ(tul__err_set_vars(vars, 1), 0);
    setenv("TUL_SOUND_PLAYER", "touch", 1);
    ASSERT_EQ(tul__cfg_init(dir.file("sys.cfg").c_str(), dir.file("host.cfg").c_str(), nullptr,
                            user.c_str(), nullptr, nullptr), 0);
    tul_cfg_prm p{};
    p.type = TUL_CFG_BOOL;
    p.name = "error_sound_enable";
    p.loc_mask = TUL_CFG_USER | TUL_CFG_SYS;
    // Registered with the default "no" and with no value set before, the parameter silences the
    // first sound. The toggle then has to turn it to "yes" for the second one to play.
    p.def_val = "no";
    p.spare = -1;
    ASSERT_EQ(tul__cfg_add_prms(&p, 1), 0);
    tul__err_sound();
    EXPECT_NE(access(played.c_str(), F_OK), 0);
    tul__err_toggle_sound_param();
    EXPECT_NE(tul_test::read_file(user).find("error_sound_enable"), std::string::npos);
    tul__err_sound();
    EXPECT_EQ(access(played.c_str(), F_OK), 0);
    tul__cfg_free();
}

TEST(ErrSound, ParameterOfAnotherTypeIsNotRead)
{
    TempDir dir;
    ASSERT_EQ(tul__cfg_init(dir.file("s").c_str(), dir.file("h").c_str(), nullptr, dir.file("u").c_str(),
                            nullptr, nullptr), 0);
    tul_cfg_prm p{};
    p.type = TUL_CFG_TEXT;
    p.name = "error_sound_enable";
    p.loc_mask = TUL_CFG_USER;
    p.max_len = 100;
    p.def_val = "no";
    p.spare = -1;
    ASSERT_EQ(tul__cfg_add_prms(&p, 1), 0);
    // Neither value is 0 or 1, so the 0 expected in registered must have been written by the call.
    // A parameter of another type counts as not registered and is no error.
    int registered = 7, enabled = 7;
    EXPECT_EQ(tul_err_sound_param(&registered, &enabled), 0);
    EXPECT_EQ(registered, 0);
    tul__cfg_free();
}

TEST(ErrSound, ToggleFlipsARegisteredParameter)
{
    tul_err_set_sound_param_fns(test_param, test_update);
    struct {
        int registered, enabled;
        const char *update;
    } cases[] = {{1, 1, "no"}, {1, 0, "yes"}, {0, 0, ""}};
    for (const auto &c : cases) {
        param_registered = c.registered;
        param_enabled = c.enabled;
        param_update = "";
        tul__err_toggle_sound_param();
        EXPECT_EQ(param_update, c.update);
    }
}

TEST(ErrExt, RecordAddAndAskByCode)
{
    EXPECT_EQ(tul__err_ext_get(-1), nullptr); // nothing recorded yet
    tul__err_ext(5, "x %d", 7);
    // With -1 the part is added under the code already recorded, here 5, on a line of its own.
    tul__err_ext_add(-1, "y");
    EXPECT_STREQ(tul__err_ext_get(5), "x 7\ny");
    EXPECT_EQ(tul__err_ext_get(6), nullptr);
    tul__err_ext_add(9, "z%s", "!"); // an explicit code moves the text to that code
    EXPECT_EQ(tul__err_ext_get(5), nullptr);
    EXPECT_STREQ(tul__err_ext_get(9), "x 7\ny\nz!");
    tul__err_ext(3, "fresh");  // replaces, not adds
    EXPECT_STREQ(tul__err_ext_get(3), "fresh");
    tul__err_ext_reset();
    EXPECT_EQ(tul__err_ext_get(3), nullptr);
    EXPECT_EQ(tul__err_ext_get(-1), nullptr);
    tul__err_ext_add(4, "alone"); // after a reset the new part stands alone
    EXPECT_STREQ(tul__err_ext_get(4), "alone");
}

TEST(ErrExt, MessageKeysShowTheirDefaultAndLeftoverKeysAreReported)
{
    Capture cap;
    // The text after the last separator of the key is the default, and it is the format that
    // receives the arguments.
    tul__err_ext(12, "@$@#tul_x@$@#GENERAL@$@#3@$@#bad name %s", "n1");
    EXPECT_STREQ(tul__err_ext_get(12), "bad name n1");
    EXPECT_EQ(cap.err(), "");
    // Here the key arrives as an argument, not as the format, so it is still in the finished text.
    // It is kept as it is and reported on the error output.
    tul__err_ext(13, "%s", "@$@#tul_x@$@#GENERAL@$@#4@$@#raw");
    cap.stop();
    EXPECT_STREQ(tul__err_ext_get(13), "@$@#tul_x@$@#GENERAL@$@#4@$@#raw");
    EXPECT_NE(strip_headers(cap.err()).find("(p == ((void *)0)) at code/tul/tul_err "), std::string::npos)
        << cap.err();
}

TEST(ErrExt, BadFormatIsReportedAndChangesNothing)
{
    tul__err_ext(1, "kept");
    Capture cap;
    tul__err_ext(2, nullptr);
    // The check accepts pointer values above 1000, so 1000 is the highest value it refuses.
    tul__err_ext_add(2, (const char *)1000);
    cap.stop();
    EXPECT_STREQ(tul__err_ext_get(1), "kept");
    std::string err = strip_headers(cap.err());
    EXPECT_NE(err.find("(((ullong)(fmt) > 1000)) at code/tul/tul_err "), std::string::npos) << err;
}

// A part is formatted into 10,000 bytes, the joined text into 20,000.
TEST(ErrExt, LongTextsAreCut)
{
    std::string big(15000, 'a');
    tul__err_ext(1, "%s", big.c_str());
    EXPECT_EQ(std::string(tul__err_ext_get(1)), std::string(9999, 'a'));
    std::string b(15000, 'b');
    tul__err_ext_add(-1, "%s", b.c_str());
    std::string joined = tul__err_ext_get(1);
    // Two parts of 9999 and the newline make 19999, which with the terminator fills the 20,000
    // bytes exactly. The third part below therefore adds nothing.
    EXPECT_EQ(joined.size(), 19999u);
    EXPECT_EQ(joined, std::string(9999, 'a') + "\n" + std::string(9999, 'b'));
    tul__err_ext_add(-1, "%s", b.c_str());
    joined = tul__err_ext_get(1);
    EXPECT_EQ(joined.size(), 19999u);
    EXPECT_EQ(joined.substr(0, 9999), std::string(9999, 'a'));
}

TEST(ErrSound, FlagSwitchesTheSound)
{
    // Other tests in the same process also request sounds, so the counter is compared with its
    // value at the start.
    int start = tul_err_sound_requests();
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), start + 1);
    tul__err_sound_enable(0);
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), start + 1);
    tul__err_sound_enable(1);
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), start + 2);
}

TEST(ErrUnix, TextOfTheCurrentErrorNumber)
{
    // errno is set directly before the call, since a library call in between could change it.
    errno = ENOENT;
    EXPECT_STREQ(tul__err_unix(), "No such file or directory");
    errno = EACCES;
    EXPECT_STREQ(tul__err_unix(), "Permission denied");
}

TEST(ErrTool, CodesOfTheExampleInstallation)
{
    std::string root = std::string(TUL_SOURCE_DIR) + "/examples/install";
    TempDir tmp;
    auto run = [&](const std::string &args, std::string *out, std::string *err) {
        // The language and directory variables of the caller are removed, so that --root and
        // --lang alone decide what is read. Paths are quoted for the shell.
        std::string cmd = "env -u CORVANE_LANG -u KELTO_DIR -u CORVANE_DIR -u KELTO_EDIR -u CORVANE_EDIR '" +
                          std::string(TUL_BINARY_DIR) + "/tul' err --root '" + root + "' " + args + " >'" +
                          tmp.file("out") + "' 2>'" + tmp.file("err") + "'";
        int rc = std::system(cmd.c_str());
        *out = tul_test::read_file(tmp.file("out"));
        *err = tul_test::read_file(tmp.file("err"));
        // std::system returns a wait status, from which the exit code has to be taken. A shell
        // that did not exit normally gives -1, which matches none of the expected codes.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    std::string out, err;
    EXPECT_EQ(run("1002 4004", &out, &err), 0) << err;
    EXPECT_EQ(out, "1002\ttul_mem\tdamaged memory block\n\tsee the log for the block's allocation\n"
                   "4004\ttul_log\tcannot open log file\n");
    EXPECT_EQ(run("--lang gr 4004 99 0", &out, &err), 1);
    // An unknown code does not stop the run: 0 after it is still printed, with an empty module
    // column, and the exit code becomes 1.
    EXPECT_EQ(out, "4004\ttul_log\tProtokolldatei kann nicht ge\xf6" "ffnet werden\n0\t\tOK\n");
    EXPECT_EQ(err, "tul err: no text for code 99\n");
    // A malformed code and a missing code list are both usage errors with exit code 2, apart from
    // the 1 for a code without text.
    EXPECT_EQ(run("12x", &out, &err), 2);
    EXPECT_EQ(run("", &out, &err), 2);
}
