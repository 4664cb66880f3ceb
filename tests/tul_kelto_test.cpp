// Installation layout: directories from the environment, the layered lookup,
// design centres, the environment file and the start-up walk.
#include "tul_kelto.h"
#include "tul_kelto_int.h"
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_str.h"
#include "tul_str_list.h"
#include "tul_unix.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tul_test::LogFile;
using tul_test::TempDir;

namespace {

// Runs f in a fresh child process (the module computes its directories once per
// process) and gives back the text it produced.
std::string in_child(const std::function<std::string()> &f)
{
    // The parent reads from p[0] and the child writes to p[1]. Text is all that comes back, so the
    // callers pack their results into a string and do the checking in the parent, where a failed
    // expectation counts for the test.
    int p[2];
    if (pipe(p) != 0)
        return "<pipe failed>";
    // fork copies unwritten stdio buffers. Without these flushes, any flush in the child would
    // print the parent's pending text a second time.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string r = f();
        ssize_t off = 0;
        // write may take just part of the data, so the loop goes on from the offset reached. An
        // error or a zero result ends it and the parent gets a shorter text.
        while (off < (ssize_t)r.size()) {
            ssize_t w = write(p[1], r.data() + off, r.size() - off);
            if (w <= 0)
                break;
            off += w;
        }
        close(p[1]);
        // _exit ends the child without unwinding the caller's stack or running exit handlers, so a
        // temporary directory owned by the test stays in place for the parent, and the child does
        // not run on into the remaining tests.
        _exit(0);
    }
    // The parent's copy of the write end must be closed before the loop below, since read reports
    // end of file only once no writer is left.
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid. In the other order, a child whose text exceeds the
    // pipe's capacity would block in write while the parent waits for it to end.
    while ((n = read(p[0], buf, sizeof(buf))) > 0)
        out.append(buf, (size_t)n);
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A crash or a non-zero exit adds a marker to the text, so a comparison with the expected
    // string fails even when the child had already sent the right answer.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        out += "<child failed>";
    return out;
}

// A null value removes the variable, while an empty string sets it to nothing. The test tables use
// both, because the module has to treat the two cases alike in several places.
void set_env(const char *name, const char *value)
{
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
}

// The text given for an unset variable keeps it apart from one that is set but empty, which comes
// back as "".
std::string env_or(const char *name, const char *none = "<unset>")
{
    const char *v = getenv(name);
    return v != nullptr ? v : none;
}

void mkdirs(const std::string &p) { fs::create_directories(p); }

void touch(const std::string &p)
{
    fs::create_directories(fs::path(p).parent_path());
    tul_test::write_file(p, "x");
}

std::string host()
{
    // The zeroed array and the size less one keep the name terminated even when gethostname fills
    // the space it was given and adds no terminator.
    char h[256] = "";
    gethostname(h, sizeof(h) - 1);
    return h;
}

// An installation tree in a temporary directory: root with sys, hosts/<host>,
// tmp, share, the release e100 with all/ and get/, and a home with .corvane.
struct Install {
    // The members are initialised in the order of their declaration and each path builds on
    // earlier ones, so dir must stay before root, root before edir, and edir before all. dir also
    // goes last on destruction.
    TempDir dir;
    std::string root = dir.path() + "/inst";
    std::string edir = root + "/e100";
    std::string all = edir + "/all";
    std::string sys = root + "/sys";
    std::string hostd = root + "/hosts/" + host();
    std::string user = root + "/home/.corvane";

    Install()
    {
        // create_directories makes missing parents too, so "e100/all" brings e100 and
        // "sys/design_centers" brings sys. sys/adm is left out on purpose of the layout: tests
        // that look for it make it themselves.
        for (const std::string &d : {all, edir + "/get", sys + "/design_centers", hostd, user,
                                     root + "/tmp", root + "/share"})
            mkdirs(d);
    }
    // Points the environment at the tree.
    void use() const
    {
        // Call this before the first call that asks the module for a directory. A result that the
        // module has already kept does not follow a later change of the variables.
        set_env("KELTO_DIR", root.c_str());
        set_env("KELTO_EDIR", edir.c_str());
        set_env("KELTO_HOME", (root + "/home").c_str());
        // Variables inherited from the shell that runs the tests could outrank or extend the tree,
        // so they are removed. HOME may stay, since KELTO_HOME is set and is taken first.
        for (const char *v : {"CORVANE_DIR", "CORVANE_EDIR", "CORVANE_TMP", "CORVANE_SHAREDIR",
                              "KELTO_DC_DIR", "KELTO_ADM_DIR", "KELTO_ENV_FILE", "KELTO_DEBUG_ENV_FILE",
                              "KELTO_DEBUG_VALUES", "DC"})
            unsetenv(v);
    }
};

// Asks for the candidate path and for its containing directory with the same arguments and folds
// both answers into one string, such as "found /r/sys" or "missing /r/e100/all". The status is the
// first non-zero one of the two calls, and path receives the full candidate.
std::string dir_of(int mode, const char *name, std::string *path = nullptr, int size = 513, int *status = nullptr)
{
    std::vector<char> p((size_t)size, '\0'), d((size_t)size, '\0');
    tul_byte found = 7, found2 = 7;
    int st = tul__kelto_get_dir(mode, name, p.data(), size, &found);
    int st2 = tul__kelto_get_containing_dir(mode, name, d.data(), size, &found2);
    if (status != nullptr)
        *status = st != 0 ? st : st2;
    if (path != nullptr)
        *path = p.data();
    // Both calls must report the same flag. If they do not, the extra words make the comparison in
    // the test fail.
    return std::string(found ? "found " : "missing ") + (found == found2 ? "" : "<flags differ> ") + d.data();
}

} // namespace

// ---------------------------------------------------------------- directories

TEST(KeltoDirs, RootFromEnvironment)
{
    // KELTO_DIR is taken before CORVANE_DIR, an empty value counts as unset, and "/corvane" is the
    // default. Backslashes become slashes and enclosing single quotes are dropped: with "" and
    // "E:\inst" the first variable is passed over and the second gives "E:/inst".
    struct Case {
        const char *kelto, *corvane, *want;
    } cases[] = {
        {"", "E:\\inst", "E:/inst"},
        {nullptr, nullptr, "/corvane"},
        {"", "", "/corvane"},
        {"/a", "/b", "/a"},
        {nullptr, "/b/c", "/b/c"},
        {"'/x y'", nullptr, "/x y"},
    };
    for (const Case &c : cases) {
        // Each row needs its own process, because the root found for the first row would otherwise
        // answer for the rest.
        std::string got = in_child([&] {
            set_env("KELTO_DIR", c.kelto);
            set_env("CORVANE_DIR", c.corvane);
            return std::string(tul__kelto_get_root(nullptr));
        });
        EXPECT_EQ(got, c.want) << (c.kelto ? c.kelto : "-") << " / " << (c.corvane ? c.corvane : "-");
    }
}

TEST(KeltoDirs, RootWithRelativePartSharesOneBuffer)
{
    set_env("KELTO_DIR", "E:\\inst");
    // The result points into a buffer that the next call with a relative part overwrites. After
    // the "/tmp" call the older pointer a reads "E:/inst/tmp" as well, so a caller that needs the
    // text for longer has to copy it first.
    const char *a = tul__kelto_get_root("/sys");
    EXPECT_STREQ(a, "E:/inst/sys");
    const char *b = tul__kelto_get_root("/tmp");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "E:/inst/tmp");
    EXPECT_STREQ(tul__kelto_get_root(nullptr), "E:/inst");
}

TEST(KeltoDirs, InstallationDirectory)
{
    // A relative value is joined to the root, while one with a leading slash or a drive letter is
    // taken as it is. KELTO_EDIR goes before CORVANE_EDIR and empty counts as unset, so "" and
    // "sub\e2" under "E:/inst" give "E:/inst/sub/e2".
    struct Case {
        const char *kelto, *corvane, *want;
    } cases[] = {
        {"e100", nullptr, "E:/inst/e100"},
        {"F:/rel/e100", nullptr, "F:/rel/e100"},
        {"/x/e100", nullptr, "/x/e100"},
        {"", "sub\\e2", "E:/inst/sub/e2"},
        {"/k", "/c", "/k"},
    };
    for (const Case &c : cases) {
        std::string got = in_child([&] {
            set_env("KELTO_DIR", "E:/inst");
            set_env("KELTO_EDIR", c.kelto);
            set_env("CORVANE_EDIR", c.corvane);
            return std::string(tul__kelto_get_epath());
        });
        EXPECT_EQ(got, c.want) << (c.kelto ? c.kelto : "-");
    }
}

TEST(KeltoDirs, InstallationDirectoryUnsetIsAnError)
{
    LogFile log;
    set_env("KELTO_DIR", "/r");
    unsetenv("KELTO_EDIR");
    unsetenv("CORVANE_EDIR");
    // With neither variable set, the relative part is empty and the join leaves "/r/" with its
    // trailing slash. The caller gets this text rather than a null pointer, and the log is where
    // the error shows.
    EXPECT_STREQ(tul__kelto_get_epath(), "/r/");
    EXPECT_NE(log.text().find("$CORVANE_EDIR is not defined\n"), std::string::npos) << log.text();
}

TEST(KeltoDirs, SetEpathLeavesComputedDirectoryAndKeltoEdirWins)
{
    set_env("KELTO_DIR", "/r");
    set_env("KELTO_EDIR", "/k");
    unsetenv("CORVANE_EDIR");
    EXPECT_STREQ(tul__kelto_get_epath(), "/k");
    // The setter succeeds and writes CORVANE_EDIR to the environment, but the directory computed
    // by the call above stays "/k". KELTO_EDIR, which is still set, would outrank the new value in
    // any case.
    EXPECT_EQ(tul__kelto_set_epath("/other"), 0);
    EXPECT_EQ(env_or("CORVANE_EDIR"), "/other");
    EXPECT_STREQ(tul__kelto_get_epath(), "/k");
    EXPECT_EQ(tul__kelto_set_epath(nullptr), TUL_KELTO_FAIL);
}

TEST(KeltoDirs, UserDirectoryFromHomeList)
{
    // Directory a exists but has no ".corvane" in it, while b has one. This shows that the search
    // tests for the ".corvane" directory and not just for the home itself.
    TempDir t;
    std::string a = t.path() + "/a", b = t.path() + "/b";
    mkdirs(a);
    mkdirs(b + "/.corvane");
    // KELTO_HOME is a list separated by semicolons. When no entry holds a ".corvane", the one
    // under the first entry is made together with its missing parents, which is why the last row
    // expects "new/x/.corvane" and not the one under b.
    struct Case {
        std::string kelto_home;
        const char *home;
        std::string want;
        bool created;
    } cases[] = {
        {a + ";" + b, nullptr, b + "/.corvane", false},    // the first that exists
        {a + "/;" + b + "/", nullptr, b + "/.corvane", false}, // one trailing slash dropped
        {"", b.c_str(), b + "/.corvane", false},           // HOME when KELTO_HOME is empty
        {t.path() + "/new/x;" + b + "/nope", nullptr, t.path() + "/new/x/.corvane", true},
    };
    for (const Case &c : cases) {
        std::string got = in_child([&] {
            set_env("KELTO_HOME", c.kelto_home.c_str());
            set_env("HOME", c.home);
            return std::string(tul__kelto_get_user_dir());
        });
        EXPECT_EQ(got, c.want) << c.kelto_home;
        // What the child creates on disk outlasts it, so the parent can check it here. The other
        // rows start from a directory that is already there.
        if (c.created) {
            EXPECT_TRUE(fs::is_directory(c.want));
        }
    }
}

TEST(KeltoDirs, UserDirectoryWithoutHomeIsEmpty)
{
    LogFile log;
    unsetenv("KELTO_HOME");
    unsetenv("HOME");
    // Without any home the caller gets an empty string and not a null pointer, and both failed
    // conditions go to the log.
    EXPECT_STREQ(tul__kelto_get_user_dir(), "");
    std::string text = log.text();
    // The log quotes the failed condition with its macros expanded, so NULL appears as ((void
    // *)0). The expected text has to be spelled the same way.
    EXPECT_NE(text.find("(home != ((void *)0)) at code/tul/tul_kelto "), std::string::npos) << text;
    EXPECT_NE(text.find("(status==0) at code/tul/tul_kelto "), std::string::npos) << text;
    // Cached like any other result.
    set_env("HOME", "/somewhere");
    // The empty result was kept at the first call, so setting HOME afterwards changes nothing
    // within this process.
    EXPECT_STREQ(tul__kelto_get_user_dir(), "");
}

TEST(KeltoDirs, TemporaryDirectory)
{
    TempDir t;
    mkdirs(t.path() + "/withtmp/tmp");
    mkdirs(t.path() + "/sys_tmp");
    // CORVANE_TMP comes first and need not exist, it only has its backslashes turned. Next is
    // "tmp" under the root, if that directory exists. Last is the system's directory, which comes
    // back with a trailing slash, unlike the other two.
    struct Case {
        const char *corvane_tmp;
        std::string root;
        std::string want;
    } cases[] = {
        {"C:\\t\\x", t.path() + "/withtmp", "C:/t/x"},
        {nullptr, t.path() + "/withtmp", t.path() + "/withtmp/tmp"},
        {nullptr, t.path() + "/none", t.path() + "/sys_tmp/"}, // the system's, via TMPDIR
    };
    for (const Case &c : cases) {
        std::string got = in_child([&] {
            set_env("CORVANE_TMP", c.corvane_tmp);
            set_env("KELTO_DIR", c.root.c_str());
            set_env("TMPDIR", (t.path() + "/sys_tmp").c_str());
            return std::string(tul__kelto_get_tmp());
        });
        EXPECT_EQ(got, c.want);
    }
}

TEST(KeltoDirs, TemporaryOverride)
{
    set_env("CORVANE_TMP", "/computed");
    EXPECT_STREQ(tul__kelto_get_tmp(), "/computed");
    // An override is stored exactly as given, backslashes included, whereas a CORVANE_TMP value is
    // normalised. It hides the computed directory without replacing it, so passing null brings
    // "/computed" back.
    EXPECT_EQ(tul__kelto_set_tmp("D:\\not\\normalised"), 0);
    EXPECT_STREQ(tul__kelto_get_tmp(), "D:\\not\\normalised");
    EXPECT_EQ(tul__kelto_set_tmp(nullptr), 0);
    EXPECT_STREQ(tul__kelto_get_tmp(), "/computed");
}

TEST(KeltoDirs, SystemDirectoryIsCreatedShareAndHostAreComputed)
{
    TempDir t;
    set_env("KELTO_DIR", t.path().c_str());
    unsetenv("CORVANE_SHAREDIR");
    // Asking for the system directory creates it as a side effect. The share directory below is
    // just a computed name, and the caller must not assume that it exists.
    EXPECT_EQ(tul__kelto_get_sys(), t.path() + "/sys");
    EXPECT_TRUE(fs::is_directory(t.path() + "/sys"));
    EXPECT_EQ(tul__kelto_get_share_dir(), t.path() + "/share");
    EXPECT_FALSE(fs::exists(t.path() + "/share"));
    EXPECT_EQ(tul__kelto_get_host_name(), host());
    // The host directory is the host level's candidate; it is not created.
    char p[513];
    // The found flag is optional here: null is accepted by the lookup. No name is given, so the
    // result is the level's directory itself.
    ASSERT_EQ(tul__kelto_get_dir(TUL_LEVEL_HOST, nullptr, p, sizeof(p), nullptr), 0);
    EXPECT_EQ(std::string(p), t.path() + "/hosts/" + host());
    EXPECT_FALSE(fs::exists(p));
}

TEST(KeltoDirs, ShareDirectoryFromEnvironment)
{
    set_env("KELTO_DIR", "/r");
    set_env("CORVANE_SHAREDIR", "S:\\share");
    EXPECT_STREQ(tul__kelto_get_share_dir(), "S:/share");
}

TEST(KeltoDirs, OverlongSystemDirectoryIsNotCreated)
{
    TempDir t;
    // An existing root of 510 characters: root + "/sys" would be cut to root + "/s".
    std::string root = t.path();
    // Each round adds a slash and up to 100 characters, so no single name gets too long for the
    // file system. The last round adds exactly what is left: at 434 characters, 76 remain, giving
    // one slash and 75 letters.
    while (root.size() < 510)
        root += "/" + std::string(std::min<size_t>(100, 510 - root.size() - 1), 'r');
    ASSERT_EQ(root.size(), 510u);
    mkdirs(root);
    set_env("KELTO_DIR", root.c_str());
    LogFile log;
    std::string sys = tul__kelto_get_sys();
    // The full name would have 514 characters and is cut at 512. The cut text is still returned,
    // but neither it nor the full name may appear on disk, since a cut path names a different
    // directory.
    EXPECT_EQ(sys, root + "/s");
    EXPECT_FALSE(fs::exists(root + "/s"));
    EXPECT_FALSE(fs::exists(root + "/sys"));
    EXPECT_NE(log.text().find("Path length exceeds 512 symbols"), std::string::npos) << log.text();
}

// ---------------------------------------------------------------- layered lookup

TEST(KeltoLookup, SearchOrderFoundFlagAndNotFoundRule)
{
    Install in;
    // "both" lies at two levels to show which is taken first. Every other name lies at one level,
    // so a hit proves that this level was searched.
    touch(in.user + "/both");
    touch(in.sys + "/both");
    touch(in.sys + "/only_sys");
    touch(in.hostd + "/only_host");
    touch(in.all + "/only_all");
    mkdirs(in.sys + "/design_centers/alpha");
    touch(in.sys + "/design_centers/alpha/only_dc");
    in.use();
    const int all = TUL_LEVEL_USER | TUL_LEVEL_DC | TUL_LEVEL_HOST | TUL_LEVEL_SYS | TUL_LEVEL_KELTO;
    // The mode is a set of bits and carries no order: the search order belongs to the module. A
    // miss still returns the installation's "all" directory, even for "only_all", which does exist
    // there but whose level was not asked for. The caller therefore has to go by the flag and not
    // by the directory.
    struct Case {
        int mode;
        const char *name;
        std::string want_dir;
        std::string want_path;
    } cases[] = {
        {all, "both", "found " + in.user, in.user + "/both"},
        {TUL_LEVEL_SYS | TUL_LEVEL_USER, "both", "found " + in.user, in.user + "/both"},
        {TUL_LEVEL_SYS | TUL_LEVEL_KELTO, "both", "found " + in.sys, in.sys + "/both"},
        {all, "only_host", "found " + in.hostd, in.hostd + "/only_host"},
        {all, "only_all", "found " + in.all, in.all + "/only_all"},
        // Not found: the last candidate and the installation's shared directory.
        {TUL_LEVEL_HOST | TUL_LEVEL_SYS, "nowhere", "missing " + in.all, in.sys + "/nowhere"},
        {TUL_LEVEL_HOST | TUL_LEVEL_SYS, "only_all", "missing " + in.all, in.sys + "/only_all"},
        // No current design centre: the level is skipped, not failed.
        {TUL_LEVEL_DC | TUL_LEVEL_KELTO, "only_dc", "missing " + in.all, in.all + "/only_dc"},
        // No name: the directory itself.
        {TUL_LEVEL_HOST, nullptr, "found " + in.hostd, in.hostd},
        {TUL_LEVEL_SYS, "", "found " + in.sys, in.sys},
    };
    for (const Case &c : cases) {
        std::string path;
        // Set to -1 so that the 0 checked below must come from the calls. A name that is found
        // nowhere is an ordinary answer with status 0.
        int st = -1;
        EXPECT_EQ(dir_of(c.mode, c.name, &path, 513, &st), c.want_dir) << c.mode << " " << (c.name ? c.name : "-");
        EXPECT_EQ(path, c.want_path);
        EXPECT_EQ(st, 0);
    }

    // This comes after the table on purpose, since one row there needs a process without a current
    // design centre. From here on the same lookup also finds "only_dc".
    ASSERT_EQ(tul__kelto_set_current_dc("alpha"), 0);
    std::string path;
    EXPECT_EQ(dir_of(all, "only_dc", &path), "found " + in.sys + "/design_centers/alpha");
    EXPECT_EQ(path, in.sys + "/design_centers/alpha/only_dc");
}

TEST(KeltoLookup, BadArgumentsAreInternalFailures)
{
    Install in;
    in.use();
    LogFile log;
    char p[64];
    tul_byte found = 5;
    // 0x20 lies outside the five level bits 0x01 to 0x10, so the mode selects no level. The next
    // calls fail on a size of zero and on null buffers.
    EXPECT_EQ(tul__kelto_get_dir(0x20, "x", p, sizeof(p), &found), TUL_KELTO_FAIL);
    EXPECT_EQ(tul__kelto_get_dir(TUL_LEVEL_SYS, "x", p, 0, &found), TUL_KELTO_FAIL);
    EXPECT_EQ(tul__kelto_get_containing_dir(TUL_LEVEL_SYS, "x", nullptr, 10, &found), TUL_KELTO_FAIL);
    EXPECT_EQ(tul__kelto_dfm2_dir(TUL_LEVEL_SYS, nullptr), TUL_KELTO_FAIL);
    // The flag still holds 5: a call that is refused leaves the caller's variable alone, so it
    // must not be read after a failure.
    EXPECT_EQ(found, 5);
    std::string text = log.text();
    EXPECT_NE(text.find("(mode & (0x01 | 0x02 | 0x04 | 0x08 | 0x10)) at code/tul/tul_kelto "), std::string::npos)
        << text;
    // The pointer check compares the address with 1000, so it turns away small bogus addresses as
    // well as null.
    EXPECT_NE(text.find("(((ullong)(path) > 1000) && path_size > 0) at code/tul/tul_kelto "), std::string::npos);
    EXPECT_NE(text.find("(((ullong)(path) > 1000)) at code/tul/tul_kelto "), std::string::npos);
}

TEST(KeltoLookup, CandidateLongerThanBufferCountsAsAbsent)
{
    Install in;
    in.use();
    // user/abc exists; the candidate user/abcdef cut to the buffer would name it.
    touch(in.user + "/abc");
    touch(in.user + "/both");
    touch(in.sys + "/both");
    LogFile log;
    // The buffer has room for exactly this text and its terminator. "abcdef" cut to that size
    // becomes the existing "abc", yet the lookup must answer missing, as the file asked for is not
    // there.
    std::string cut = in.user + "/abc";
    std::string path;
    EXPECT_EQ(dir_of(TUL_LEVEL_USER, "abcdef", &path, (int)cut.size() + 1), "missing " + in.all);
    EXPECT_EQ(path, cut);
    EXPECT_NE(log.text().find("(((tmp_path)?(int)strlen(tmp_path):0) <= (path_size - 1)) at code/tul/tul_kelto "),
              std::string::npos)
        << log.text();
    // The user level does not fit, the system level does: found there.
    std::string in_sys = in.sys + "/both";
    // The next check needs a buffer that holds the system path but not the user path. "/sys" has 4
    // characters and "/home/.corvane" has 14, so the system path is ten shorter. The assertion
    // guards this if the layout in Install changes.
    ASSERT_LT(in_sys.size(), (in.user + "/both").size());
    EXPECT_EQ(dir_of(TUL_LEVEL_USER | TUL_LEVEL_SYS, "both", &path, (int)in_sys.size() + 1), "found " + in.sys);
    EXPECT_EQ(path, in_sys);
}

TEST(KeltoLookup, DesignCentreDataDirectory)
{
    Install in;
    in.use();
    // Only the system level gets an "adm" directory. The user level is tried without success
    // first, and the host level alone has to fail.
    mkdirs(in.sys + "/adm");
    LogFile log;
    char p[512];
    EXPECT_EQ(tul__kelto_dfm2_dir(TUL_LEVEL_USER | TUL_LEVEL_SYS, p), 0);
    EXPECT_EQ(std::string(p), in.sys + "/adm");
    // Unlike the plain lookup, where a miss has status 0, this call treats a missing directory as
    // a failure and logs the last path tried.
    EXPECT_EQ(tul__kelto_dfm2_dir(TUL_LEVEL_HOST, p), TUL_KELTO_FAIL);
    EXPECT_NE(log.text().find("dfm2 folder " + in.hostd + "//adm is not defined\n"), std::string::npos) << log.text();
    // Only the design-centre level and none current: nothing tried, and the
    // entry does not show what the caller's buffer held before.
    memset(p, 'x', sizeof(p));
    EXPECT_EQ(tul__kelto_dfm2_dir(TUL_LEVEL_DC, p), TUL_KELTO_FAIL);
    EXPECT_STREQ(p, "");
    EXPECT_NE(log.text().find("dfm2 folder  is not defined\n"), std::string::npos) << log.text();
    EXPECT_STREQ(tul__kelto_get_dfm2_prefix(), "__ff");
}

TEST(KeltoLookup, SupplierDirectory)
{
    TempDir t;
    touch(t.path() + "/file");
    // An unset variable and a path that does not exist both give status 0, flag 0 and an empty
    // path. A path that exists but is a plain file is a logged failure, and only a real directory
    // sets the flag.
    struct Case {
        const char *value;
        int status;
        int flag;
        std::string path;
        bool logged;
    } cases[] = {
        {nullptr, 0, 0, "", false},
        {"/no/such/dir", 0, 0, "", false},
        {"FILE", TUL_KELTO_FAIL, 0, "", true},
        {"DIR", 0, 1, t.path(), false},
    };
    for (const Case &c : cases) {
        std::string got = in_child([&] {
            std::string v = c.value == nullptr ? "" : c.value;
            // The words FILE and DIR in the table become paths in the temporary directory here,
            // because those paths are known only at run time.
            if (v == "FILE")
                v = t.path() + "/file";
            if (v == "DIR")
                v = t.path();
            set_env("KELTO_ADM_DIR", c.value == nullptr ? nullptr : v.c_str());
            LogFile log;
            // The buffer and the flag start with rubbish, so the table also proves that the call
            // clears both when it finds no directory.
            char p[513] = "junk";
            tul_byte flag = 9;
            int st = tul__kelto_dfm2_supplier_dir(p, &flag);
            bool logged = log.text().find("Environment SUPPLIER_DIR doesn't point to a folder: " + v + " \n") !=
                          std::string::npos;
            // Status, flag, path and log result travel as one line, for example "0,0,,quiet" for
            // the unset variable.
            return std::to_string(st) + "," + std::to_string(flag) + "," + p + "," + (logged ? "logged" : "quiet");
        });
        EXPECT_EQ(got, std::to_string(c.status) + "," + std::to_string(c.flag) + "," + c.path + "," +
                           (c.logged ? "logged" : "quiet"));
    }
}

// ---------------------------------------------------------------- design centres

TEST(KeltoDc, CurrentDesignCentreAndRecentFile)
{
    Install in;
    in.use();
    std::string recent = in.user + "/recent_dc";
    // The buffer starts with other text to show that a missing recent file empties it and is not
    // an error.
    char name[65] = "junk";
    EXPECT_EQ(tul__kelto_get_last_current_dc(name), 0); // no file yet
    EXPECT_STREQ(name, "");

    // Setting the name has three effects that must stay in step: the name kept in the process, the
    // DC variable and the recent file, which holds the bare name without a line feed.
    EXPECT_EQ(tul__kelto_set_current_dc("alpha"), 0);
    EXPECT_EQ(env_or("DC"), "alpha");
    EXPECT_EQ(tul_test::read_file(recent), "alpha");
    ASSERT_EQ(tul__kelto_get_current_dc(name), 0);
    EXPECT_STREQ(name, "alpha");
    ASSERT_EQ(tul__kelto_get_last_current_dc(name), 0);
    EXPECT_STREQ(name, "alpha");

    // An empty name means no current design centre. DC is removed from the environment, while the
    // recent file stays and is emptied, so the last name then reads as "".
    EXPECT_EQ(tul__kelto_set_current_dc(""), 0);
    EXPECT_EQ(env_or("DC"), "<unset>");
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_EQ(tul_test::read_file(recent), "");
    ASSERT_EQ(tul__kelto_get_last_current_dc(name), 0);
    EXPECT_STREQ(name, "");
    // Rewritten through a temporary file that does not stay behind.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(in.user))
        names.push_back(e.path().filename().string());
    // The comparison is of the whole directory, so a leftover of any name would fail it, not just
    // one with the expected suffix.
    EXPECT_EQ(names, std::vector<std::string>{"recent_dc"});

    // Something already under the temporary name is neither followed nor replaced.
    std::string outside = in.dir.path() + "/outside";
    tul_test::write_file(outside, "keep");
    // This is a name the rewrite would use for its temporary file, with this process's own id, so
    // the test has to run the setter in the same process. The link leads to a file outside the
    // tree, which would lose its "keep" if the link were followed.
    std::string planted = recent + "." + std::to_string(getpid()) + ".0.tmp";
    fs::create_symlink(outside, planted);
    EXPECT_EQ(tul__kelto_set_current_dc("beta"), 0);
    EXPECT_EQ(tul_test::read_file(recent), "beta");
    EXPECT_EQ(tul_test::read_file(outside), "keep");
    EXPECT_TRUE(fs::is_symlink(planted));
}

TEST(KeltoDc, RecentFileFirstLineOnly)
{
    Install in;
    in.use();
    // The carriage return has to go along with the line feed, or the name would be "beta\r" and
    // match no directory.
    tul_test::write_file(in.user + "/recent_dc", "beta\r\nsecond\n");
    char name[65];
    ASSERT_EQ(tul__kelto_get_last_current_dc(name), 0);
    EXPECT_STREQ(name, "beta");
    // A first line of 100 characters without a line feed is cut to 63, which leaves room in the
    // caller's 65-byte buffer.
    tul_test::write_file(in.user + "/recent_dc", std::string(100, 'n'));
    ASSERT_EQ(tul__kelto_get_last_current_dc(name), 0);
    EXPECT_EQ(std::string(name), std::string(63, 'n'));
}

TEST(KeltoDc, RewriteKeepsOldContentWhenTheDirectoryIsReadOnly)
{
    // Root may write to a directory whatever its mode bits say, which would defeat the test. The
    // rights are dropped before the tree is built, so that the tree belongs to the user who then
    // works in it.
    ASSERT_TRUE(tul_test::drop_root()) << "a read-only directory needs a user without root's rights";
    Install in;
    in.use();
    std::string recent = in.user + "/recent_dc";
    tul_test::write_file(recent, "old");
    // Without write permission on the directory no new file can be made in it, although recent_dc
    // itself stays writable. The old content surviving shows that the file is not truncated in
    // place.
    chmod(in.user.c_str(), 0555);
    // A file that cannot be made is skipped without a failure; DC is still set.
    EXPECT_EQ(tul__kelto_set_current_dc("gamma"), 0);
    // Write permission is given back before the checks, since the temporary directory cannot be
    // removed with a read-only directory holding a file.
    chmod(in.user.c_str(), 0755);
    EXPECT_EQ(env_or("DC"), "gamma");
    EXPECT_EQ(tul_test::read_file(recent), "old");
}

TEST(KeltoDc, OverlongRecentFilePathIsRefused)
{
    TempDir t;
    // A home whose ".corvane" fits in 512 characters while ".corvane/recent_dc" does not.
    std::string home = t.path();
    // At 495 characters, "/.corvane" makes 504, which fits in 512, and "/recent_dc" makes 514,
    // which does not.
    while (home.size() < 495) {
        std::string part = "/" + std::string(std::min<size_t>(100, 495 - home.size() - 1), 'h');
        // With one character left, the part would be a lone slash, so the loop stops at 494. The
        // sums still work: 503 fits and 513 does not.
        if (part.size() < 2)
            break;
        home += part;
    }
    std::string user = home + "/.corvane";
    // These two assertions check the premises of the test. A very long temporary path would break
    // them and should be reported as that, not as a fault in the module.
    ASSERT_LE(user.size(), 512u);
    ASSERT_GT((user + "/recent_dc").size(), 512u);
    mkdirs(user);
    set_env("KELTO_HOME", home.c_str());
    set_env("KELTO_DIR", t.path().c_str());
    LogFile log;
    EXPECT_EQ(tul__kelto_get_user_dir(), user);
    // The path is refused before anything is written. A cut path would have created a file with a
    // shortened name, so the directory has to stay empty.
    EXPECT_EQ(tul__kelto_set_current_dc("alpha"), TUL_KELTO_FAIL);
    EXPECT_TRUE(fs::is_empty(user));
    EXPECT_NE(log.text().find("Path length exceeds 512 symbols"), std::string::npos) << log.text();
}

TEST(KeltoDc, NamesAreCutToTheirField)
{
    Install in;
    in.use();
    LogFile log;
    std::string long_name(70, 'd');
    // A name that is too long is cut and logged, but the call still returns 0. From 70 characters,
    // 64 are kept, which is the field's size less its terminator, and DC receives the same cut
    // text.
    EXPECT_EQ(tul__kelto_set_current_dc(long_name.c_str()), 0);
    char name[65];
    tul__kelto_get_current_dc(name);
    EXPECT_EQ(std::string(name), long_name.substr(0, 64));
    EXPECT_EQ(env_or("DC"), long_name.substr(0, 64));
    EXPECT_NE(log.text().find("(((dc_name_p)?(int)strlen(dc_name_p):0) <= (sizeof(kelto.current_dc)-1))"),
              std::string::npos)
        << log.text();

    EXPECT_EQ(tul__kelto_set_current_checklist("check1"), 0);
    // The checklist name is kept by its own pair of calls and is read back into the same buffer,
    // replacing the design centre's name.
    tul__kelto_get_current_chklist(name);
    EXPECT_STREQ(name, "check1");
    EXPECT_EQ(tul__kelto_set_current_dc(nullptr), TUL_KELTO_FAIL);
}

TEST(KeltoDc, DesignCentreDirectoryListAndPath)
{
    Install in;
    in.use();
    // "beta" is made before "alpha" and a plain file lies beside them. The list must come back
    // sorted and with directories only, whatever order the file system gives.
    mkdirs(in.sys + "/design_centers/beta");
    mkdirs(in.sys + "/design_centers/alpha");
    touch(in.sys + "/design_centers/notes.txt");
    char p[513];
    ASSERT_EQ(tul__kelto_get_dc_dir(p), 0);
    EXPECT_EQ(std::string(p), in.sys + "/design_centers");
    ASSERT_EQ(tul__kelto_get_dc_path("beta", p), 0);
    EXPECT_EQ(std::string(p), in.sys + "/design_centers/beta");
    char **list = nullptr;
    int n = -1;
    ASSERT_EQ(tul__kelto_get_dc_list(&list, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(list[0], "alpha");
    EXPECT_STREQ(list[1], "beta");
    // The caller owns the list and its texts and frees both with this call, which needs the count
    // that came with them.
    tul__str_list_text_free(list, n);

    // Computed on every call: a changed KELTO_DC_DIR is seen at once.
    set_env("KELTO_DC_DIR", (in.root + "/none").c_str());
    ASSERT_EQ(tul__kelto_get_dc_dir(p), 0);
    EXPECT_EQ(std::string(p), in.root + "/none");
    // The list and the count start with wrong values, so the null and the 0 below must have been
    // written by the call. A directory that does not exist is an empty list and not an error.
    list = (char **)p;
    n = 3;
    ASSERT_EQ(tul__kelto_get_dc_list(&list, &n), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0);
}

// ---------------------------------------------------------------- environment file

TEST(KeltoEnvFile, Lines)
{
    TempDir t;
    std::string file = t.file("env");
    // Blanks around names and values are trimmed, "%NAME%" is replaced by the variable's value,
    // and an empty value removes the variable. "P" shows three cases at once: "%%" and an unset
    // variable both expand to nothing and "%A%%A%" gives "xx", so the result is "||xx".
    tul_test::write_file(file, "A = x\n"
                               "B=%A%y\n"
                               "Q=%A\n"
                               "D=\n"
                               "rem E=1\n"
                               "REM  E2=1\n"
                               "#F=1\n"
                               "KELTO_G=1\n"
                               "CORVANE_H=1\n"
                               "KELTO_=1\n"
                               "no assignment here\n"
                               "\n"
                               "P=%%|%UNSET_VAR%|%A%%A%\r\n"
                               "\tT\t=\t in tabs \t\n"
                               "Z=last line without end");
    set_env("KELTO_ENV_FILE", file.c_str());
    // Q and D have values beforehand, so that a line that is skipped (Q keeps "before") can be
    // told from one that removes its variable (D).
    set_env("Q", "before");
    set_env("D", "before");
    unsetenv("UNSET_VAR");
    tul_test::Capture cap;
    EXPECT_EQ(tul__kelto_init_env_vars(), 0);
    cap.stop();
    EXPECT_EQ(cap.out(), "Error detected in env file, see line: 3.\n");
    // A KELTO_ name is set a second time under CORVANE_, as KELTO_G shows, but not the other way
    // round, as CORVANE_H shows. The bare prefix "KELTO_" gets no twin. Comment lines are also
    // looked up under the names they would have set.
    struct Want {
        const char *name, *value;
    } wants[] = {
        {"A", "x"},          {"B", "xy"},       {"Q", "before"},        {"D", "<unset>"},
        {"rem E", "<unset>"}, {"E", "<unset>"}, {"REM  E2", "<unset>"}, {"#F", "<unset>"},
        {"F", "<unset>"},    {"KELTO_G", "1"},  {"CORVANE_G", "1"},     {"CORVANE_H", "1"},
        {"KELTO_H", "<unset>"}, {"KELTO_", "1"}, {"CORVANE_", "<unset>"}, {"P", "||xx"},
        {"T", "in tabs"},    {"Z", "last line without end"},
    };
    for (const Want &w : wants)
        EXPECT_EQ(env_or(w.name), w.value) << w.name;
}

TEST(KeltoEnvFile, LongLinesAndExpansionsAreWhole)
{
    TempDir t;
    std::string file = t.file("env");
    // 5 + 495 + 7 bytes: a 500-byte line buffer would read "aSPLIT=1" as a second line.
    std::string long_value = std::string(495, 'a') + "SPLIT=1";
    std::string big(3000, 'b');
    // The last line is short as written but expands to 7 times 3000 characters plus "<", 21,001 in
    // all. That stays below the limit of 32,767 that the next test goes beyond.
    tul_test::write_file(file, "LONG=" + long_value + "\nBIG=" + big +
                                   "\nHUGE=%BIG%%BIG%%BIG%%BIG%%BIG%%BIG%%BIG%<\n");
    set_env("KELTO_ENV_FILE", file.c_str());
    EXPECT_EQ(tul__kelto_init_env_vars(), 0);
    EXPECT_EQ(env_or("LONG"), long_value);
    EXPECT_EQ(env_or("aSPLIT"), "<unset>");
    std::string huge;
    for (int i = 0; i < 7; i++)
        huge += big;
    EXPECT_EQ(env_or("HUGE"), huge + "<");
}

// A value that doubles on every line would exhaust the memory: past the
// platform's 32,767 characters the line is an error and the value stays.
TEST(KeltoEnvFile, ExpansionPastTheVariableLimitIsAnError)
{
    TempDir t;
    std::string file = t.file("env");
    std::string text = "A=" + std::string(1024, 'x') + "\n";
    for (int i = 0; i < 40; i++)
        text += "A=%A%%A%\n";
    text += "B=" + std::string(32767, 'y') + "\nC=%B%\nD=%B%z\n";
    tul_test::write_file(file, text);
    set_env("KELTO_ENV_FILE", file.c_str());
    tul_test::Capture cap;
    EXPECT_EQ(tul__kelto_init_env_vars(), 0);
    cap.stop();
    std::string want;
    for (int line = 6; line <= 41; line++)
        want += "Error detected in env file, see line: " + std::to_string(line) + ".\n";
    want += "Error detected in env file, see line: 44.\n";
    EXPECT_EQ(cap.out(), want);
    EXPECT_EQ(env_or("A"), std::string(16384, 'x')); // four doublings fit, the fifth does not
    EXPECT_EQ(env_or("C").size(), 32767u);
    EXPECT_EQ(env_or("D"), "<unset>");
}

TEST(KeltoEnvFile, EmptyNameStopsTheReading)
{
    TempDir t;
    std::string file = t.file("env");
    tul_test::write_file(file, "BEFORE=1\n = x\nAFTER=1\n");
    set_env("KELTO_ENV_FILE", file.c_str());
    LogFile log;
    // A line whose name is empty after trimming fails the whole call, unlike a bad expansion,
    // which costs one line. Variables set by earlier lines are not taken back, so BEFORE stays.
    EXPECT_EQ(tul__kelto_init_env_vars(), TUL_UNIX_FAIL);
    EXPECT_EQ(env_or("BEFORE"), "1");
    EXPECT_EQ(env_or("AFTER"), "<unset>");
}

TEST(KeltoEnvFile, UnreadableFileAppliesNothing)
{
    // A file that cannot be read is not a failure, and it is reported only on request.
    // KELTO_DEBUG_VALUES is a list separated by commas in which "env_file" or "all" turns the
    // message on. Whole words count, so "env" does not match.
    struct Case {
        const char *debug;
        bool logged;
    } cases[] = {{nullptr, false}, {"x,env_file", true}, {"all", true}, {"env", false}};
    for (const Case &c : cases) {
        std::string got = in_child([&] {
            set_env("KELTO_ENV_FILE", "/no/such/env_file");
            set_env("KELTO_DEBUG_VALUES", c.debug);
            LogFile log;
            int st = tul__kelto_init_env_vars();
            bool logged = log.text().find("Error reading environment variables file: /no/such/env_file\n") !=
                          std::string::npos;
            return std::to_string(st) + (logged ? " logged" : " quiet");
        });
        EXPECT_EQ(got, std::string("0") + (c.logged ? " logged" : " quiet")) << (c.debug ? c.debug : "-");
    }
}

TEST(KeltoEnvFile, GetEnvVarTrims)
{
    struct Case {
        const char *value;
        const char *want;
    } cases[] = {{" \t x y \t", "x y"}, {"", nullptr}, {" \t ", nullptr}, {nullptr, nullptr}, {"v", "v"}};
    for (const Case &c : cases) {
        set_env("KV_TEST", c.value);
        // The pointer starts with a made-up address, so a null result proves that the call wrote
        // it. A value made up of blanks alone counts as no value, and blanks inside a value are
        // kept.
        char *v = (char *)1234;
        ASSERT_EQ(tul__kelto_get_env_var("KV_TEST", &v), 0);
        if (c.want == nullptr) {
            EXPECT_EQ(v, nullptr) << (c.value ? c.value : "-");
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_STREQ(v, c.want);
            // The trimmed text is an allocated copy that belongs to the caller and goes back
            // through the module's own free function.
            tul__mem_free(v, 1, "tests/tul_kelto_test", __LINE__);
        }
    }
    LogFile log;
    char *v = nullptr;
    EXPECT_EQ(tul__kelto_get_env_var("", &v), TUL_KELTO_FAIL);
    // KV_TEST still holds "v" from the last row, so the null pointer is the one thing wrong with
    // this call.
    EXPECT_EQ(tul__kelto_get_env_var("KV_TEST", nullptr), TUL_KELTO_FAIL);
    std::string text = log.text();
    EXPECT_NE(text.find("(!((name) ? (name)[0]=='\\0' : 1)) at code/tul/tul_kelto "), std::string::npos) << text;
    EXPECT_NE(text.find("(((ullong)(value_p) > 1000)) at code/tul/tul_kelto "), std::string::npos) << text;
}

// ---------------------------------------------------------------- start-up

TEST(KeltoStartup, WalkUpFromTheExecutable)
{
    TempDir t;
    std::string a = t.path() + "/a";
    mkdirs(a + "/inst/e100/get/bin");
    mkdirs(a + "/inst/sys");
    // sys met before get: no installation.
    mkdirs(a + "/early/sys");
    mkdirs(a + "/early/x/bin");
    mkdirs(a + "/getsys/get");
    mkdirs(a + "/getsys/sys");
    // get with no sys above it: the walk reaches the file-system root, whose
    // /sys does not make it an installation root.
    mkdirs(a + "/nosys/get/bin");
    // The walk climbs from the executable's directory. The first directory that contains "get"
    // becomes edir, and from there the first that contains "sys" becomes root; one directory may
    // be both, as in "getsys". For ".../inst/e100/get/bin/app" that is e100 and then inst. A bare
    // "app" has no directory to start from.
    struct Case {
        std::string exe;
        int found;
        std::string edir, root;
    } cases[] = {
        {a + "/inst/e100/get/bin/app", 1, a + "/inst/e100", a + "/inst"},
        {a + "/inst/e100/app", 1, a + "/inst/e100", a + "/inst"},
        {a + "/early/x/bin/app", 0, "", a + "/early"},
        {a + "/getsys/app", 1, a + "/getsys", a + "/getsys"},
        {a + "/nosys/get/bin/app", 0, a + "/nosys", ""},
        {"app", 0, "", ""},
    };
    for (const Case &c : cases) {
        char edir[TUL_KELTO_EXE_SIZE], root[TUL_KELTO_EXE_SIZE];
        EXPECT_EQ(tul_kelto_find_install(c.exe.c_str(), edir, root), c.found) << c.exe;
        // edir is compared in every row, also when the walk fails: in "nosys" it is already filled
        // when no root turns up. root is checked only after success, so callers should rely on it
        // only then.
        EXPECT_EQ(std::string(edir), c.edir) << c.exe;
        if (c.found) {
            EXPECT_EQ(std::string(root), c.root) << c.exe;
        }
    }
    // A relative path starts from the current directory.
    char cwd[1024];
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end of the test.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir((a + "/inst/e100").c_str()), 0);
    char edir[TUL_KELTO_EXE_SIZE], root[TUL_KELTO_EXE_SIZE];
    // The leading "./" does not show up in the result. The call below starts from sys and keeps
    // its "..", so equal directories may come back as different texts.
    EXPECT_EQ(tul_kelto_find_install("./get/bin/app", edir, root), 1);
    EXPECT_EQ(std::string(edir), a + "/inst/e100");
    EXPECT_EQ(std::string(root), a + "/inst");
    ASSERT_EQ(chdir((a + "/inst/sys").c_str()), 0);
    EXPECT_EQ(tul_kelto_find_install("../e100/get/bin/app", edir, root), 1);
    EXPECT_EQ(std::string(edir), a + "/inst/sys/../e100");
    EXPECT_EQ(chdir(cwd), 0);
}

// The tree for the start-up tests: an installation with its own env_file and a user file named by
// KELTO_ENV_FILE. Both set B, which tells which file was applied last, and only the user file sets
// A. The executable is never created, since the walk looks just at the directories.
struct StartupTree {
    TempDir t;
    std::string root = t.path() + "/inst";
    std::string edir = root + "/e100";
    std::string exe = edir + "/get/bin/app";
    std::string user_file = t.path() + "/user_env";

    StartupTree()
    {
        mkdirs(edir + "/get/bin");
        mkdirs(root + "/sys");
        // FROM_INST expands KELTO_DIR, so it comes out right only if the start-up sets that
        // variable before it reads this file.
        tul_test::write_file(edir + "/env_file", "B=inst\nFROM_INST=%KELTO_DIR%\n");
        tul_test::write_file(user_file, "A=user\nB=user\n");
        for (const char *v : {"A", "B", "FROM_INST", "KELTO_DIR", "KELTO_EDIR", "KELTO_DEBUG_ENV_FILE"})
            unsetenv(v);
        set_env("KELTO_ENV_FILE", user_file.c_str());
    }
};

TEST(KeltoStartup, SmartAppliesUserFileThenInstallationFile)
{
    StartupTree s;
    // The second argument turns the user file on. It is read first and the installation file
    // second, so B ends as "inst" while A, which the installation file does not mention, stays
    // "user".
    EXPECT_EQ(tul_kelto_init_from_exe(s.exe.c_str(), 1), 0);
    EXPECT_EQ(env_or("KELTO_EDIR"), s.edir);
    EXPECT_EQ(env_or("KELTO_DIR"), s.root);
    EXPECT_EQ(env_or("A"), "user");
    EXPECT_EQ(env_or("B"), "inst");
    EXPECT_EQ(env_or("FROM_INST"), s.root);
    // Reading the installation's file must not leave the variable pointing at that file: the
    // user's setting is there again afterwards.
    EXPECT_EQ(env_or("KELTO_ENV_FILE"), s.user_file);
}

TEST(KeltoStartup, NoEnvFileSkipsTheUserFile)
{
    StartupTree s;
    EXPECT_EQ(tul_kelto_init_from_exe(s.exe.c_str(), 0), 0);
    EXPECT_EQ(env_or("A"), "<unset>");
    EXPECT_EQ(env_or("B"), "inst");
    // With the user file turned off its variable is removed too, so that a later reading of the
    // environment file does not pick it up after all.
    EXPECT_EQ(env_or("KELTO_ENV_FILE"), "<unset>");
}

TEST(KeltoStartup, DebugEnvFileReplacesEverything)
{
    StartupTree s;
    // With this variable set, its value goes into KELTO_ENV_FILE and the start-up ends there.
    // There is no walk, as KELTO_EDIR stays unset, and neither file is applied.
    set_env("KELTO_DEBUG_ENV_FILE", "/dbg/env");
    EXPECT_EQ(tul_kelto_init_from_exe(s.exe.c_str(), 1), 0);
    EXPECT_EQ(env_or("KELTO_ENV_FILE"), "/dbg/env");
    EXPECT_EQ(env_or("KELTO_EDIR"), "<unset>");
    EXPECT_EQ(env_or("A"), "<unset>");
    EXPECT_EQ(env_or("B"), "<unset>");
}

TEST(KeltoStartup, NoInstallationFoundLeavesTheVariables)
{
    StartupTree s;
    // A failed walk is not an error. The status is 0, the two directory variables stay unset and
    // the user file is applied all the same.
    EXPECT_EQ(tul_kelto_init_from_exe((s.t.path() + "/elsewhere/app").c_str(), 1), 0);
    EXPECT_EQ(env_or("KELTO_EDIR"), "<unset>");
    EXPECT_EQ(env_or("KELTO_DIR"), "<unset>");
    EXPECT_EQ(env_or("A"), "user");
    EXPECT_EQ(env_or("KELTO_ENV_FILE"), s.user_file);
    // The real executable's walk runs the same way.
    EXPECT_EQ(tul__kelto_init_env_vars_smart(), 0);
    EXPECT_EQ(env_or("KELTO_ENV_FILE"), s.user_file);
    // This entry behaves like the start-up with the user file turned off, so KELTO_ENV_FILE is
    // gone afterwards.
    EXPECT_EQ(tul__kelto_init_env_vars_4nimb(), 0);
    EXPECT_EQ(env_or("KELTO_ENV_FILE"), "<unset>");
}

// ---------------------------------------------------------------- the bundled tree

TEST(KeltoBundled, ExampleInstallation)
{
    std::string root = std::string(TUL_SOURCE_DIR) + "/examples/install";
    ASSERT_TRUE(fs::is_directory(root + "/sys"));
    std::string exe = root + "/e100/get/bin/app"; // need not exist: only its directories are probed
    for (const char *v : {"KELTO_DIR", "CORVANE_DIR", "KELTO_EDIR", "CORVANE_EDIR", "KELTO_HOME", "KELTO_ENV_FILE",
                          "KELTO_DEBUG_ENV_FILE", "KELTO_DC_DIR", "CORVANE_TMP", "CORVANE_SHAREDIR"})
        unsetenv(v);
    // All the variables were cleared above, so what the checks below find has to come from this
    // call and from the tree itself.
    ASSERT_EQ(tul_kelto_init_from_exe(exe.c_str(), 0), 0);
    EXPECT_STREQ(tul__kelto_get_root(nullptr), root.c_str());
    EXPECT_EQ(std::string(tul__kelto_get_epath()), root + "/e100");
    // HOME is not cleared, so a result inside the tree shows that the start-up supplied
    // KELTO_HOME, which is taken before HOME.
    EXPECT_EQ(std::string(tul__kelto_get_user_dir()), root + "/home/.corvane");
    EXPECT_EQ(std::string(tul__kelto_get_tmp()), root + "/tmp");
    EXPECT_EQ(std::string(tul__kelto_get_share_dir()), root + "/share");
    char **list = nullptr;
    int n = 0;
    ASSERT_EQ(tul__kelto_get_dc_list(&list, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(list[0], "alpha");
    EXPECT_STREQ(list[1], "beta");
    tul__str_list_text_free(list, n);
    char name[65];
    ASSERT_EQ(tul__kelto_get_last_current_dc(name), 0);
    EXPECT_STREQ(name, "alpha");
    char p[513];
    tul_byte found = 0;
    // "adm" is looked up as a name, so the answer is the directory that holds it, sys, and not
    // sys/adm.
    ASSERT_EQ(tul__kelto_get_containing_dir(TUL_LEVEL_USER | TUL_LEVEL_HOST | TUL_LEVEL_SYS | TUL_LEVEL_KELTO,
                                            "adm", p, sizeof(p), &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(p), root + "/sys");
}

// The tool's lookup reads the recent design centre but writes it only when told to.
TEST(KeltoBundled, ToolFindLeavesTheRecentFileUnlessToldTheDesignCentre)
{
    std::string tool = std::string(TUL_BINARY_DIR) + "/tul";
    if (!fs::exists(tool))
        GTEST_SKIP() << "the tool is not built";
    TempDir t;
    std::string root = t.path() + "/install";
    // The tool runs on a copy, because the last step changes recent_dc and the bundled tree has to
    // stay as it is for the other tests.
    fs::copy(std::string(TUL_SOURCE_DIR) + "/examples/install", root, fs::copy_options::recursive);
    std::string recent = root + "/home/.corvane/recent_dc";
    for (const char *v : {"KELTO_DIR", "CORVANE_DIR", "KELTO_EDIR", "CORVANE_EDIR", "KELTO_HOME", "KELTO_ENV_FILE",
                          "KELTO_DEBUG_ENV_FILE", "KELTO_DC_DIR", "DC"})
        unsetenv(v);
    // Runs the tool through the shell and returns its output followed by "exit" and the code.
    // Error output is merged in, so one string covers both the message and the status. The root is
    // quoted in case its path contains blanks.
    auto run = [&](const std::string &args) {
        std::string out;
        FILE *p = popen((tool + " find " + args + " --root '" + root + "' 2>&1").c_str(), "r");
        if (p == nullptr)
            return std::string("<popen failed>");
        char buf[1024];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        // pclose gives a wait status and not the exit code, so it has to be taken apart. A tool
        // that was ended by a signal shows as -1.
        int st = pclose(p);
        return out + "exit " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    };
    struct stat before{}, after{};
    ASSERT_EQ(stat(recent.c_str(), &before), 0);
    // The design centre of recent_dc ("alpha") is searched...
    EXPECT_EQ(run(".keep --levels dc,sys"), "dc\t" + root + "/sys/design_centers/alpha/.keep\nexit 0");
    EXPECT_EQ(run("adm"), "sys\t" + root + "/sys/adm\nexit 0");
    // A miss gives exit code 1 and names the last candidate, which again lies under alpha, the
    // name read from recent_dc.
    EXPECT_EQ(run("nowhere --levels dc"),
              "tul find: nowhere not found (last tried: " + root + "/sys/design_centers/alpha/nowhere)\nexit 1");
    // ... and its file is not touched, not even rewritten with the same name.
    ASSERT_EQ(stat(recent.c_str(), &after), 0);
    // The inode number changes when a file is replaced by renaming a new one over it, and the
    // modification time changes when it is written in place. Together they reveal a rewrite even
    // with identical content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(tul_test::read_file(recent), "alpha");
    // --dc makes the design centre current, and so recent.
    EXPECT_EQ(run(".keep --dc beta --levels dc"), "dc\t" + root + "/sys/design_centers/beta/.keep\nexit 0");
    EXPECT_EQ(tul_test::read_file(recent), "beta");
}

// A NUL byte inside a line ends that line's value; the line itself still ends
// only at its line feed, so the next line is read on its own.
TEST(KeltoEnvFile, NulEndsTheValueNotTheLine)
{
    TempDir t;
    std::string file = t.file("env");
    // A digit straight after "\0" would be read as part of the octal escape, so the bytes that
    // follow the NULs here must not be digits.
    const char text[] = "A=1\0junk\nB=2\nC=\0x\nD=4\0\0\nE=5";
    // The explicit length is needed, as a string built from the pointer alone would end at the
    // first NUL. The subtraction leaves out the terminator that the literal adds itself.
    tul_test::write_file(file, std::string(text, sizeof(text) - 1));
    set_env("KELTO_ENV_FILE", file.c_str());
    set_env("C", "before");
    for (const char *v : {"A", "B", "D", "E"})
        unsetenv(v);
    EXPECT_EQ(tul__kelto_init_env_vars(), 0);
    EXPECT_EQ(env_or("A"), "1");
    EXPECT_EQ(env_or("B"), "2");
    EXPECT_EQ(env_or("C"), "<unset>"); // an empty value removes the variable
    EXPECT_EQ(env_or("D"), "4");
    EXPECT_EQ(env_or("E"), "5");
}

// Without an installation directory there is no installation file to read: the
// start-up tries no "/env_file" at the file-system root.
TEST(KeltoStartup, NoInstallationReadsNoRootEnvFile)
{
    StartupTree s;
    // With "all" a file that cannot be read is reported, so an attempt to open "/env_file" would
    // leave its name in the captured output. Without this setting the test would pass whether or
    // not the attempt was made.
    set_env("KELTO_DEBUG_VALUES", "all");
    tul_test::Capture cap;
    EXPECT_EQ(tul_kelto_init_from_exe((s.t.path() + "/elsewhere/app").c_str(), 0), 0);
    cap.stop();
    unsetenv("KELTO_DEBUG_VALUES");
    // Both streams are searched, so the check does not depend on which one carries the message.
    EXPECT_EQ(cap.err().find("/env_file"), std::string::npos) << cap.err();
    EXPECT_EQ(cap.out().find("/env_file"), std::string::npos) << cap.out();
    EXPECT_EQ(env_or("KELTO_ENV_FILE"), "<unset>");
}
