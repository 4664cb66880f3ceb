// Shell services: file and folder dialogs (through a stand-in user), the commands of
// file types and the viewer (through a fake xdg-open on PATH), read-only file views,
// the console and the process queries.
#include "tul_windows.h"
#include "tul_windows_int.h"
#include "tul_log.h"
#include "tul_mem.h"
#include "plat_shell.h"
#include "tul_fault.h"
#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>
#include "tul_test_valgrind.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tul_test::Fx;
using tul_test::LogRecord;
using tul_test::TempDir;
using tul_test::internal_entry;
using tul_test::read_file;
using tul_test::write_file;

namespace {

// Expected log entries carry this source name, both those built by internal_entry and the system
// error lines written out in full below.
const char *const src = "code/tul/tul_windows";
using strings = std::vector<std::string>;

// ---- a stand-in user for the dialogs -------------------------------------------------

struct seen_file_dialog {
    // Counts calls of both dialogs. A test that must prove no dialog was shown sets it to 0 first,
    // because earlier tests leave their count here.
    int calls = 0;
    int save = -1, options = -1, filter_index = -1;
    std::string filters;  // the laid-out buffer up to its double NUL, NULs kept
    std::string title, initial_dir, proposed;
};
// Shared by both answer functions and not cleared between tests. A field is meaningful only after
// a call in the same test that fills it; the folder answer leaves save, options, filter_index,
// filters and proposed as they were.
seen_file_dialog seen;

// What the stand-in answers.
struct {
    // Kept from test to test, so a test sets the fields its result depends on. The initial values
    // act as a user who cancels with the first filter pair selected.
    int chosen = 0;
    std::string file, typed;
    int filter_index = 1;
    std::string folder;
} answer;

int answer_file(plat_file_dialog *d)
{
    seen.calls++;
    seen.save = d->save;
    seen.options = d->options;
    seen.filter_index = d->filter_index;
    seen.filters.clear();
    // A null filter pointer leaves the recorded string empty, while an empty list would record a
    // single NUL, so a test can tell the two apart.
    if (d->filters != nullptr) {
        const char *p = d->filters;
        while (*p != '\0') {
            // The explicit length copies the NUL of each piece as well; a plain append of p would
            // stop before it and run the pieces together.
            seen.filters.append(p, strlen(p) + 1);
            p += strlen(p) + 1;
        }
        seen.filters.push_back('\0');
    }
    seen.title = d->title;
    // The marker keeps a null directory apart from an empty one, which a std::string alone could
    // not do.
    seen.initial_dir = d->initial_dir != nullptr ? d->initial_dir : "<null>";
    seen.proposed = d->file;
    // The typed pattern and the index are handed back on cancel too, since the filter result is
    // expected to change even when no file was chosen.
    snprintf(d->custom_filter, sizeof(d->custom_filter), "%s", answer.typed.c_str());
    d->filter_index = answer.filter_index;
    // A cancelled dialog leaves the proposed name in the structure, as it came in.
    if (answer.chosen)
        snprintf(d->file, sizeof(d->file), "%s", answer.file.c_str());
    return answer.chosen;
}

int answer_folder(plat_folder_dialog *d)
{
    seen.calls++;
    seen.title = d->title;
    seen.initial_dir = d->initial_dir != nullptr ? d->initial_dir : "<null>";
    if (answer.chosen)
        snprintf(d->path, sizeof(d->path), "%s", answer.folder.c_str());
    return answer.chosen;
}

// Has static storage, so the pointer that tests install stays valid for the tests after them.
const plat_dialog_answerer user = {answer_file, answer_folder};

// ---- a fake xdg-open ------------------------------------------------------------------

// Puts an xdg-open into dir that writes its current directory and its arguments, one a
// line, into dir/record, and makes PATH hold dir alone.  Returns the script's path.
std::string fake_xdg_open(const std::string &dir)
{
    std::string script = dir + "/xdg-open";
    std::string record = dir + "/record";
    // The record is written under a temporary name and then renamed, so a reader that sees the
    // record sees all of it. "$@" in quotes keeps an argument with blanks on one line. mv needs
    // its full path because PATH no longer holds the system directories.
    write_file(script, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record +
                           ".tmp' && /bin/mv '" + record + ".tmp' '" + record + "'\n");
    chmod(script.c_str(), 0755);
    // With a single directory on PATH, an xdg-open installed on the machine cannot be found and
    // started by mistake.
    setenv("PATH", dir.c_str(), 1);
    return script;
}

// The lines the fake wrote, once it has written them (empty after 10 s without).
strings wait_record(const std::string &dir)
{
    std::string record = dir + "/record";
    // Existence is enough to wait for, because the fake renames the finished record into place.
    for (int i = 0; i < 1000 && access(record.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    strings lines;
    std::string text = read_file(record), line;
    // A line counts once its newline is read; text after the last newline would be dropped. An
    // argument that itself holds a newline would come back as two lines.
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    return lines;
}

// Resolves symbolic links, so that a temporary directory reached through a link compares equal to
// the paths the kernel reports. It throws for a path that does not exist, so callers pass existing
// files only.
std::string real(const std::string &path) { return std::filesystem::canonical(path).string(); }

// ---- open descriptors and mappings ---------------------------------------------------

// Whether the process still has the file open or mapped.
bool holds(const std::string &path)
{
    std::string want = real(path);
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error code overload does not throw when a descriptor vanishes during the walk, such
        // as one that closes between listing and reading. It gives an empty path then, which
        // matches nothing.
        if (std::filesystem::read_symlink(e.path(), ec).string() == want)
            return true;
    }
    // A mapping outlives the descriptor it was made from, so the descriptor list alone would not
    // show that a view was released. The search is for a substring: a mapped file whose path
    // merely begins with this one would count too.
    return read_file("/proc/self/maps").find(want) != std::string::npos;
}

} // namespace

// ==== file dialog ======================================================================

TEST(WindowsFileDialog, LaysOutFiltersAndDefaultTitles)
{
    plat_dialog_set_answerer(&user);
    // A flat list of name and pattern pairs ended by a null pointer. Several patterns in one
    // string are separated by blanks here and by semicolons in the buffer the dialog gets.
    const char *filters[] = {"Text", "*.txt *.log", "All", "*.*", nullptr};
    struct row {
        int mode;
        int save;
        int options;
        const char *title;
    } rows[] = {
        {TUL_WINDOWS_DIALOG_OPEN, 0, PLAT_DIALOG_HIDE_READ_ONLY | PLAT_DIALOG_KEEP_CURRENT_DIR, "Open File..."},
        {0, 1, PLAT_DIALOG_HIDE_READ_ONLY | PLAT_DIALOG_KEEP_CURRENT_DIR | PLAT_DIALOG_ASK_OVERWRITE, "Save File..."},
        {11, 1, PLAT_DIALOG_HIDE_READ_ONLY | PLAT_DIALOG_KEEP_CURRENT_DIR | PLAT_DIALOG_ASK_OVERWRITE, "Save File..."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        char file[513] = "draft.txt";
        // Neither of the two answers, so the 0 expected below shows that the call stored the flag
        // itself.
        int ok = 7;
        ASSERT_EQ(tul__windows_show_file_dialog(nullptr, "/data", filters, nullptr, r.mode, file, nullptr, &ok), 0);
        // The length is given because the literal holds NULs: 5 bytes for "Text", 12 for
        // "*.txt;*.log", 4 for "All", 4 for "*.*", each with its NUL, and 1 closing NUL make 26.
        EXPECT_EQ(seen.filters, std::string("Text\0*.txt;*.log\0All\0*.*\0\0", 26));
        // Filter pairs are counted from 1, so this preselects "Text".
        EXPECT_EQ(seen.filter_index, 1);
        EXPECT_EQ(seen.save, r.save);
        EXPECT_EQ(seen.options, r.options);
        EXPECT_EQ(seen.title, r.title);
        EXPECT_EQ(seen.initial_dir, "/data");
        EXPECT_EQ(seen.proposed, "draft.txt");
        EXPECT_EQ(ok, 0);
    }
    // A title of the caller's is shown as it is.
    char file[513] = "";
    int ok = 0;
    ASSERT_EQ(tul__windows_show_file_dialog(nullptr, nullptr, nullptr, "Pick one", 10, file, nullptr, &ok), 0);
    EXPECT_EQ(seen.title, "Pick one");
    // Empty without even a closing NUL, so a null filter list reaches the dialog as a null pointer
    // and not as an empty list.
    EXPECT_EQ(seen.filters, "");
    EXPECT_EQ(seen.initial_dir, "<null>");
}

TEST(WindowsFileDialog, AnswersOfTheUser)
{
    plat_dialog_set_answerer(&user);
    const char *filters[] = {"Text", "*.txt", "Sources", "*.c *.h", nullptr};
    // A typed pattern wins over the index: "*.rst" with index 2 gives "*.rst", not "Sources".
    // Without one, the index picks the name of a pair, so 2 gives "Sources"; 5 lies past the two
    // pairs and gives an empty string instead of leaving "old".
    struct row {
        const char *what;
        int chosen;
        const char *typed;
        int index;
        const char *file_after;
        const char *filter_after;
    } rows[] = {
        {"cancelled", 0, "", 1, "keep.txt", "Text"},
        {"chosen, second pair", 1, "", 2, "/home/u/a b.c", "Sources"},
        {"chosen, typed pattern", 1, "*.md", 1, "/home/u/a b.c", "*.md"},
        {"cancelled after a typed pattern", 0, "*.rst", 2, "keep.txt", "*.rst"},
        {"an index past the pairs", 1, "", 5, "/home/u/a b.c", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        answer.chosen = r.chosen;
        answer.typed = r.typed;
        answer.filter_index = r.index;
        answer.file = "/home/u/a b.c";
        char file[513] = "keep.txt";
        char filter[1000] = "old";
        int ok = 7;
        ASSERT_EQ(tul__windows_show_file_dialog(nullptr, nullptr, filters, nullptr, 10, file, filter, &ok), 0);
        EXPECT_EQ(ok, r.chosen);
        EXPECT_STREQ(file, r.file_after);
        EXPECT_STREQ(filter, r.filter_after);
    }
}

TEST(WindowsFileDialog, WithoutAUserItCancels)
{
    plat_dialog_set_answerer(nullptr);
    const char *filters[] = {"All", "*.*", nullptr};
    char file[513] = "keep.txt";
    char filter[1000] = "";
    // Starts as "chosen", so the 0 below must have been written by the call.
    int ok = 1;
    ASSERT_EQ(tul__windows_show_file_dialog(nullptr, "/tmp", filters, nullptr, 10, file, filter, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(file, "keep.txt");
    // The filter result is filled in even though nobody answered: it names the first pair.
    EXPECT_STREQ(filter, "All");
    char dir[513] = "keep";
    ok = 1;
    ASSERT_EQ(tul__windows_open_dir_select(nullptr, "/tmp", nullptr, dir, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(dir, "keep");
}

TEST(WindowsFileDialog, FilterListThatDoesNotFit)
{
    plat_dialog_set_answerer(&user);
    // "a\0" + pattern + "\0" and the closing NUL: a pattern of 995 bytes is the longest.
    std::string fits(995, 'x'), too_long(996, 'x');
    const char *ok_list[] = {"a", fits.c_str(), nullptr};
    const char *long_list[] = {"a", too_long.c_str(), nullptr};
    char file[513] = "keep.txt";
    int ok = 7;
    ASSERT_EQ(tul__windows_show_file_dialog(nullptr, nullptr, ok_list, nullptr, 10, file, nullptr, &ok), 0);
    // 2 bytes for "a" and its NUL, 996 for the pattern and its NUL, and 1 closing NUL, 999 in all.
    // One more pattern byte is refused below.
    EXPECT_EQ(seen.filters.size(), 2u + 996u + 1u);

    LogRecord log;
    seen.calls = 0;
    ok = 7;
    EXPECT_EQ(tul__windows_show_file_dialog(nullptr, nullptr, long_list, nullptr, 10, file, nullptr, &ok),
              TUL_WINDOWS_FAIL);
    EXPECT_EQ(log.entries_from(3), strings{internal_entry("p < sizeof(formatFilters)-1", src)});
    EXPECT_EQ(seen.calls, 0);
    // A refused call leaves the flag and the name alone, unlike a cancelled one, which sets the
    // flag to 0.
    EXPECT_EQ(ok, 7);
    EXPECT_STREQ(file, "keep.txt");
}

// ==== folder chooser ===================================================================

TEST(WindowsDirSelect, ChosenFolderAndHeading)
{
    plat_dialog_set_answerer(&user);
    answer.chosen = 1;
    answer.folder = "/srv/jobs";
    char dir[513] = "";
    int ok = 0;
    ASSERT_EQ(tul__windows_open_dir_select(nullptr, "/srv", nullptr, dir, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(dir, "/srv/jobs");
    // A null title gives this default heading; a title of the caller's replaces it, as the second
    // call shows.
    EXPECT_EQ(seen.title, "Please select or type in a legal directory");
    EXPECT_EQ(seen.initial_dir, "/srv");

    answer.chosen = 0;
    ok = 1;
    ASSERT_EQ(tul__windows_open_dir_select(nullptr, nullptr, "Output", dir, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(dir, "/srv/jobs");
    EXPECT_EQ(seen.title, "Output");
}

// ==== guards ============================================================================

TEST(WindowsGuards, PointerArgumentsOfOneThousandAreRefused)
{
    // The highest address the guards refuse, as they ask for more than 1000. It points to no
    // object, so a call that read through it before its guard would crash the test.
    char *bad = reinterpret_cast<char *>(1000);
    char buf[1025];
    int flag = 0;
    tul_byte handled = 7;
    char *text = nullptr;
    int size = -1;
    // Must stand before the table: the functions under test run while the rows are being
    // initialised, not in the loop.
    LogRecord log;
    // Each status is the result of a finished call. A braced list is evaluated from left to right,
    // so the log entries appear in row order and can be compared with a list built by walking the
    // rows.
    struct row {
        const char *what;
        int status;
        std::string cond;
    } rows[] = {
        {"file dialog", tul__windows_show_file_dialog(nullptr, nullptr, nullptr, nullptr, 10, bad, nullptr, &flag),
         "((ullong)(file_name) > 1000) && ((ullong)(success_p) > 1000)"},
        {"folder chooser", tul__windows_open_dir_select(nullptr, nullptr, nullptr, buf, reinterpret_cast<int *>(1000)),
         "((ullong)(path) > 1000) && ((ullong)(success_p) > 1000)"},
        {"command of a type", tul__windows_get_cmd_by_file_ext(bad, buf), "((ullong)(ext) > 1000)"},
        {"viewer", tul__windows_activate_viewer(bad, &handled),
         "((ullong)(user_path) > 1000) && ((ullong)(handled_p) > 1000)"},
        {"shared file", tul__windows_shared_file_read(nullptr, "/etc/hostname", &text, reinterpret_cast<int *>(1000)),
         "((ullong)(path) > 1000) && ((ullong)(text_p) > 1000) && ((ullong)(size_p) > 1000)"},
    };
    strings want;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.status, TUL_WINDOWS_FAIL);
        want.push_back(internal_entry(r.cond, src));
    }
    EXPECT_EQ(log.entries_from(3), want);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(handled, 7);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, -1);
}

// ==== commands of file types ============================================================

TEST(WindowsCmdByExt, XdgOpenOnPathOrNone)
{
    TempDir tmp;
    std::string script = fake_xdg_open(tmp.path());
    char cmd[512] = "old";
    ASSERT_EQ(tul__windows_get_cmd_by_file_ext("pdf", cmd), 0);
    EXPECT_EQ(std::string(cmd), "\"" + script + "\" \"%1\"");
    // The command buffer is optional; with null, the caller learns only whether there is a
    // program.
    EXPECT_EQ(tul__windows_get_cmd_by_file_ext("pdf", nullptr), 0);
    strcpy(cmd, "old");
    // An empty extension has no program even while xdg-open can be found, and the buffer is
    // cleared instead of keeping its old text.
    EXPECT_EQ(tul__windows_get_cmd_by_file_ext("", cmd), TUL_WINDOWS_NO_PROGRAM);
    EXPECT_STREQ(cmd, "");

    // Not executable, or not on PATH at all: no program for any type.
    chmod(script.c_str(), 0644);
    for (const char *path : {tmp.path().c_str(), "", "relative/dir"}) {
        SCOPED_TRACE(path);
        setenv("PATH", path, 1);
        // Put back for each PATH, so that the empty string below proves this call cleared the
        // buffer.
        strcpy(cmd, "old");
        EXPECT_EQ(tul__windows_get_cmd_by_file_ext("nosuchext", cmd), TUL_WINDOWS_NO_PROGRAM);
        EXPECT_STREQ(cmd, "");
    }
}

// ==== the viewer's command ===============================================================

TEST(WindowsViewerCommand, CompositionAndWords)
{
    // One variable is set and one is surely unset: the first is replaced by its value in the
    // command, the second stays as the text between its percent signs.
    setenv("TUL_WIN_BIN", "/usr/local/bin", 1);
    unsetenv("TUL_WIN_UNSET");
    // The line is the text form and argv the words really passed, and they are checked apart
    // because the line is ambiguous: "/opt/v --file=%1 --x" gives the line "/opt/v --file=/d/a
    // b.txt --x" only if the rest after the path is kept, whereas the table expects the path to
    // end it. The blank inside the path never splits a word.
    struct row {
        const char *program;
        const char *path;
        const char *line;  // null: nothing to start
        strings argv;
    } rows[] = {
        {"\"/opt/v\" \"%1\"", "/d/a b.txt", "\"/opt/v\" \"/d/a b.txt\"", {"/opt/v", "/d/a b.txt"}},
        {"/opt/v %1", "/d/a b.txt", "/opt/v /d/a b.txt", {"/opt/v", "/d/a b.txt"}},
        {"/opt/v --file=%1 --x", "/d/a b.txt", "/opt/v --file=/d/a b.txt", {"/opt/v", "--file=/d/a b.txt"}},
        {"/opt/v", "/d/a b.txt", "/opt/v /d/a b.txt", {"/opt/v", "/d/a b.txt"}},
        {"\"/opt/my v\"", "/d/x.txt", "\"/opt/my v\" /d/x.txt", {"/opt/my v", "/d/x.txt"}},
        {"C:\\Windows\\FontView.exe", "/d/f.ttf", "C:\\Windows\\FontView.exe \"/d/f.ttf\"",
         {"C:\\Windows\\FontView.exe", "/d/f.ttf"}},
        {"%TUL_WIN_BIN%/v \"%1\"", "/d/x.txt", "/usr/local/bin/v \"/d/x.txt\"", {"/usr/local/bin/v", "/d/x.txt"}},
        {"%TUL_WIN_UNSET%/v %% %1", "/d/x.txt", "%TUL_WIN_UNSET%/v %% /d/x.txt",
         {"%TUL_WIN_UNSET%/v", "%%", "/d/x.txt"}},
        // The path is the caller's file: its quotes, blanks, back slashes and "%" signs stay.
        {"/opt/v \"%1\"", "/d/\"q\" %TUL_WIN_BIN%\\", "/opt/v \"/d/\"q\" %TUL_WIN_BIN%\\\"",
         {"/opt/v", "/d/\"q\" %TUL_WIN_BIN%\\"}},
        {"/opt/v \"%1\"", "/d/line\nend.txt", "/opt/v \"/d/line\nend.txt\"", {"/opt/v", "/d/line\nend.txt"}},
        // Only the command's first line counts; a line end before the path drops it.
        {"/opt/v -a\r\n-b %1", "/d/x.txt", "/opt/v -a", {"/opt/v", "-a"}},
        {"\n%1", "/d/x.txt", nullptr, {}},
        {" \n", "/d/x.txt", nullptr, {}},
        {"%1", "/d/x.txt", "/d/x.txt", {"/d/x.txt"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.program);
        tul_windows_viewer_cmd cmd;
        // Success does not mean there is something to start: a command whose first line is blank
        // also returns 0, with a null line. A caller has to test the line before it uses argv.
        ASSERT_EQ(tul_windows_viewer_cmd_make(r.program, r.path, &cmd), 0);
        if (r.line == nullptr) {
            EXPECT_EQ(cmd.line, nullptr);
        } else {
            ASSERT_NE(cmd.line, nullptr);
            EXPECT_STREQ(cmd.line, r.line);
            strings argv;
            // The words end with a null pointer, as the exec functions require.
            for (char **w = cmd.argv; *w != nullptr; w++)
                argv.push_back(*w);
            EXPECT_EQ(argv, r.argv);
        }
        // Runs for the rows with nothing to start as well, so the free function has to accept that
        // state.
        tul_windows_viewer_cmd_free(&cmd);
    }
}

TEST(WindowsViewerCommand, LineLongerThan999IsRefused)
{
    // The command has no place for the path, so a blank and the path are appended: 990 + 1 + 8 is
    // 999 and fits, 990 + 1 + 9 is 1000 and is refused.
    std::string prog(990, 'p');
    struct row {
        std::string path;
        bool ok;
    } rows[] = {{std::string(8, 'f'), true}, {std::string(9, 'f'), false}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.path.size());
        LogRecord log;
        tul_windows_viewer_cmd cmd;
        int st = tul_windows_viewer_cmd_make(prog.c_str(), r.path.c_str(), &cmd);
        if (r.ok) {
            EXPECT_EQ(st, 0);
            ASSERT_NE(cmd.line, nullptr);
            EXPECT_EQ(strlen(cmd.line), 999u);
            EXPECT_EQ(log.entries_from(3), strings{});
        } else {
            EXPECT_EQ(st, TUL_WINDOWS_FAIL);
            // The structure is in a defined state after a refusal too, which lets the free call
            // below serve both rows.
            EXPECT_EQ(cmd.line, nullptr);
            EXPECT_EQ(log.entries_from(3),
                      strings{internal_entry("((parsed_command)?(int)strlen(parsed_command):0) <= (sizeof(command)-1)",
                                             src)});
        }
        tul_windows_viewer_cmd_free(&cmd);
    }
}

// ==== starting the viewer =================================================================

TEST(WindowsViewer, StartsXdgOpenWithThePathAsOneArgument)
{
    // The script and the start directory are kept in different places, so the first recorded line
    // can only match if the viewer was started in TMPDIR.
    TempDir tmp, run_dir;
    std::string script = fake_xdg_open(tmp.path());
    setenv("TMPDIR", run_dir.path().c_str(), 1);
    // Blanks would split the name, quotes would be eaten and %PATH% would be replaced if the
    // finished command were parsed again after the path was put in.
    std::string file = tmp.file("a b \"c\" %PATH%.txt");
    write_file(file, "x");
    // The viewer function takes a writable string, so the name is copied into a buffer with its
    // own NUL.
    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');
    LogRecord log;
    tul_byte handled = 7;
    ASSERT_EQ(tul__windows_activate_viewer(path.data(), &handled), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_STREQ(path.data(), file.c_str()); // the slashes stay
    EXPECT_EQ(log.entries_from(3), strings{"3||(1) " + script + " " + file + "\n"});
    // Exactly two lines: the directory the fake ran in, then the whole file name as its only
    // argument.
    EXPECT_EQ(wait_record(tmp.path()), (strings{real(run_dir.path()), file}));
}

TEST(WindowsViewer, ProgramPathWithABlankIsQuoted)
{
    TempDir tmp;
    // The blank is in the program's directory this time, not in the file name.
    std::filesystem::create_directory(tmp.file("my bin"));
    std::string script = fake_xdg_open(tmp.file("my bin"));
    std::string file = tmp.file("r.pdf");
    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');
    LogRecord log;
    tul_byte handled = 0;
    ASSERT_EQ(tul__windows_activate_viewer(path.data(), &handled), 0);
    EXPECT_EQ(handled, 1);
    // The logged command has quotes around the program because of the blank; without them the
    // program's path would read as two words.
    EXPECT_EQ(log.entries_from(3), strings{"3||(1) \"" + script + "\" " + file + "\n"});
    strings rec = wait_record(tmp.file("my bin"));
    // The wait returns no lines when it times out, so the size is checked before the second line
    // is read.
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[1], file);
}

TEST(WindowsViewer, NothingStartedWithoutExtensionOrProgram)
{
    TempDir tmp;
    fake_xdg_open(tmp.path());
    struct row {
        const char *what;
        const char *path;
        bool program;
    } rows[] = {
        {"no dot", "/d/README", true},
        {"no program on PATH", "/d/r.pdf", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // The first row keeps the fake on PATH, so only the missing extension can stop the start.
        // The second row takes PATH away for good and therefore has to come last.
        if (!r.program)
            setenv("PATH", "/nonexistent", 1);
        std::string p = r.path;
        LogRecord log;
        tul_byte handled = 7;
        // Having nothing to start is not an error: the status is 0, the flag is cleared and
        // nothing is logged at the levels read here.
        ASSERT_EQ(tul__windows_activate_viewer(p.data(), &handled), 0);
        EXPECT_EQ(handled, 0);
        EXPECT_EQ(log.entries_from(3), strings{});
    }
    // Give a mistaken start the time to write its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(access(tmp.file("record").c_str(), F_OK), 0);
}

TEST(WindowsViewer, AProgramThatCannotStartLeavesTheFlagClear)
{
    TUL_SKIP_START_FAILURES_UNDER_VALGRIND();
    // The temporary directory is where the viewer starts: one that is gone fails the start.
    TempDir tmp;
    // The program can be found, so the lookup succeeds and the failure comes from the start
    // itself.
    fake_xdg_open(tmp.path());
    setenv("TMPDIR", tmp.file("gone").c_str(), 1);
    std::string p = "/d/r.pdf";
    LogRecord log;
    tul_byte handled = 7;
    // A failed start still returns 0; the caller sees it in the cleared flag, and the reason goes
    // to the log.
    ASSERT_EQ(tul__windows_activate_viewer(p.data(), &handled), 0);
    EXPECT_EQ(handled, 0);
    strings got = log.entries_from(3);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "5|INTERNAL|System CreateProcess call error : No such file or directory at " + std::string(src) +
                          " N");
}

// ==== shared file read =====================================================================

TEST(WindowsSharedFile, TextUpToTheFirstNul)
{
    TempDir tmp;
    // 3 << 20 is 3145728 bytes, enough to span many pages. The NUL in the second copy sits at
    // 1572864 + 7 = 1572871, which is also the length of the text expected from it.
    std::string big(3 << 20, 'z');
    std::string big_nul = big;
    big_nul[(3 << 20) / 2 + 7] = '\0';
    struct row {
        const char *what;
        std::string content;
        std::string text;
    } rows[] = {
        {"NUL inside", std::string("ab\0cd", 5), "ab"},
        {"no NUL", "hello\n", "hello\n"},
        {"NUL first", std::string("\0xyz", 4), ""},
        {"several steps", big, big},
        {"NUL after the first step", big_nul, big.substr(0, (3 << 20) / 2 + 7)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string path = tmp.file("shared");
        ASSERT_TRUE(write_file(path, r.content));
        char *text = nullptr;
        int size = -1;
        ASSERT_EQ(tul__windows_shared_file_read("JobMap", path.c_str(), &text, &size), 0);
        ASSERT_NE(text, nullptr);
        // The size leaves out the closing NUL, which is checked separately behind the text.
        EXPECT_EQ(size, (int)r.text.size());
        EXPECT_EQ(std::string(text, (size_t)size), r.text);
        EXPECT_EQ(text[size], '\0');
        // The text belongs to the caller and is released through the library's own free.
        tul__mem_free(text, 1, "tests/tul_windows_test", __LINE__);
        // The text is a copy: once the call returns, neither a descriptor nor a mapping of the
        // file remains.
        EXPECT_FALSE(holds(path));
    }
}

TEST(WindowsSharedFile, FilesThatCannotBeMapped)
{
    TempDir tmp;
    write_file(tmp.file("empty"), "");
    std::filesystem::create_directory(tmp.file("dir"));
    // An empty file belongs with the missing file and the directory because a mapping of length 0
    // is not possible. The three give the same status, log nothing here and leave both results as
    // they were.
    for (const std::string &path : {tmp.file("empty"), tmp.file("missing"), tmp.file("dir")}) {
        SCOPED_TRACE(path);
        LogRecord log;
        char *text = nullptr;
        int size = -1;
        EXPECT_EQ(tul__windows_shared_file_read(nullptr, path.c_str(), &text, &size), TUL_WINDOWS_NO_VIEW);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(size, -1);
        EXPECT_EQ(log.entries_from(3), strings{});
    }
    // Asked only of a file that exists, since resolving the missing path would throw.
    EXPECT_FALSE(holds(tmp.file("empty")));
}

TEST(WindowsSharedFile, ViewOfAFileThatChangesSize)
{
    TempDir tmp;
    std::string path = tmp.file("f");
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    ASSERT_TRUE(write_file(path, std::string(3 * page, 'x')));
    plat_file_view v;
    ASSERT_EQ(plat_view_open(path.c_str(), &v), 0);
    ASSERT_EQ(v.size, 3 * page);

    // Cut after mapping: the pages past the new end are not touched, the one holding
    // the end reads as zeros behind it.
    ASSERT_EQ(truncate(path.c_str(), (off_t)(page + 10)), 0);
    // The filler differs from both the file's bytes and zero, so the zero found behind the new end
    // was really copied.
    std::vector<char> buf(3 * page, '?');
    // The file now ends 10 bytes into its second page, so two pages can be read: with pages of
    // 4096 bytes, 4106 bytes give 8192. Touching the third page of the mapping would raise SIGBUS.
    EXPECT_EQ(plat_view_copy(&v, 0, buf.data(), buf.size()), 2 * page);
    EXPECT_EQ(std::string(buf.data(), page + 10), std::string(page + 10, 'x'));
    EXPECT_EQ(buf[page + 10], '\0');
    // This offset lies in the third page, wholly past the new end, so nothing is copied.
    EXPECT_EQ(plat_view_copy(&v, 2 * page + 1, buf.data(), 5), 0u);

    // Grown after mapping: the view keeps the size it was made with.
    ASSERT_TRUE(write_file(path, std::string(5 * page, 'y')));
    EXPECT_EQ(plat_view_copy(&v, 0, buf.data(), buf.size()), 3 * page);
    // Two bytes before the end of the view, a request for 100 is cut to 2, although the file
    // itself now goes on.
    EXPECT_EQ(plat_view_copy(&v, 3 * page - 2, buf.data(), 100), 2u);
    plat_view_close(&v);
    EXPECT_FALSE(holds(path));
}

// ==== console and processes ===================================================================

TEST(WindowsProcess, ConsoleParentAndImagePath)
{
    EXPECT_EQ(tul__windows_show_console(0), 0);
    EXPECT_EQ(tul__windows_show_console(1), 0);
    EXPECT_EQ(tul__windows_get_parent_pid(), (int)getppid());

    char name[1025] = "old";
    ASSERT_EQ(tul__windows_get_process_name_by_pid((int)getpid(), name), 0);
    // The kernel's own link for this process gives the expected path, so the test does not depend
    // on where its program lies.
    EXPECT_EQ(std::string(name), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(tul__windows_get_process_name_by_pid((int)getpid(), nullptr), 0);

    LogRecord log;
    strcpy(name, "old");
    // Linux process ids stay far below INT_MAX, so this one cannot belong to a running process.
    EXPECT_EQ(tul__windows_get_process_name_by_pid(INT_MAX, name), TUL_WINDOWS_FAIL);
    EXPECT_STREQ(name, "old");
    EXPECT_EQ(log.entries_from(3), strings{"5|INTERNAL|System process image name call error : No such file or "
                                           "directory at " + std::string(src) + " N"});
}

TEST(WindowsProcess, ImagePathIsCutTo1024)
{
    // The image path of a program whose own path is longer than the field.
    TempDir tmp;
    std::string dir = tmp.path();
    // Adds 201 characters a turn until the path is past the 1024 that fit. Each directory name
    // stays at 200 because common file systems allow 255 bytes in one name.
    while (dir.size() < 1100)
        dir += "/" + std::string(200, 'd');
    std::filesystem::create_directories(dir);
    std::string exe = dir + "/sleeper";
    std::filesystem::copy_file("/bin/sleep", exe);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The argument bounds the child's life to about 5 seconds, even if the test ends before it
        // kills the child.
        execl(exe.c_str(), "sleeper", "5", (char *)nullptr);
        // Leaves the child at once if the exec failed, without running the exit handlers and
        // buffered output it inherited from the test.
        _exit(127);
    }
    // Wait until the child runs the copy, not this test any more.
    char name[1025];
    // Between fork and exec the child still has the test's own image, so a successful query is not
    // enough; the start of the path must match the copy's directory. The wait lasts 5 s at most.
    for (int i = 0; i < 500; i++) {
        if (tul__windows_get_process_name_by_pid((int)pid, name) == 0 && strncmp(name, dir.c_str(), 20) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(tul__windows_get_process_name_by_pid((int)pid, name), 0);
    // The first 1024 bytes are kept and the call still succeeds; the buffer's last byte is for the
    // NUL.
    EXPECT_EQ(std::string(name), exe.substr(0, 1024));
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay as a zombie until the test program
    // ends.
    waitpid(pid, nullptr, 0);
}

// ==== out of memory ============================================================================

namespace {

// Global because the operations below are lambdas without captures: one fills the command and
// another frees it.
tul_windows_viewer_cmd oom_cmd;
std::string oom_file;

void shared_file(Fx &c)
{
    oom_file = c.dir + "/shared";
    write_file(oom_file, std::string("ab\0cd", 5));
}

void viewer_setup(Fx &c) { fake_xdg_open(c.dir); }

} // namespace

// Each entry gives a name, a preparation or null, the operation, and a cleanup or null. The
// operation passes its status together with a check of the complete result, so a success with a
// partial result can be told apart.
TUL_OOM_OPS(windows,
    {"shared_file_read", shared_file,
     [](Fx &c) {
         return TUL_WHOLE(tul__windows_shared_file_read(nullptr, oom_file.c_str(), &c.text, &c.n),
                          c.n == 2 && strcmp(c.text, "ab") == 0);
     },
     tul_test::free_text},
    {"viewer_command", nullptr,
     [](Fx &c) {
         (void)c;
         // The test of the line comes first, since argv may be read only when there is a command.
         return TUL_WHOLE(tul_windows_viewer_cmd_make("\"/opt/v\" \"%1\"", "/d/a b.txt", &oom_cmd),
                          oom_cmd.line != nullptr && strcmp(oom_cmd.argv[1], "/d/a b.txt") == 0);
     },
     [](Fx &c) {
         (void)c;
         tul_windows_viewer_cmd_free(&oom_cmd);
     }},
    {"activate_viewer", viewer_setup,
     [](Fx &c) {
         (void)c;
         // An array and not a literal, because the function takes a writable string.
         char path[] = "/d/r.pdf";
         tul_byte handled = 0;
         return TUL_WHOLE(tul__windows_activate_viewer(path, &handled), handled == 1);
     },
     nullptr},
);
