/*
 * Gives tests temporary files, captured standard streams, a log file to read back and text helpers
 * for exact comparison. Capture and LogFile each own a TempDir member, so their destructors
 * restore the streams or close the log before the directory is removed. A file that cannot be read
 * shows up as empty text, not as an error.
 */
#include <grp.h>
#include "tul_test_util.h"

#include "tul_log.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace tul_test {

bool drop_root()
{
    if (geteuid() != 0)
        return true;
    // Groups go first and the user last, because once the user is no longer root the process may
    // not change its groups. Setting the real, effective and saved ids together leaves no root id
    // to return to.
    const gid_t nobody_gid = 65534;
    const uid_t nobody_uid = 65534;
    return setgroups(0, nullptr) == 0 && setresgid(nobody_gid, nobody_gid, nobody_gid) == 0 &&
           setresuid(nobody_uid, nobody_uid, nobody_uid) == 0 && geteuid() == nobody_uid;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tul_test_XXXXXX";
    char *made = mkdtemp(tmpl.data());
    path_ = made ? made : "";
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

Capture::Capture()
{
    // Text buffered before the switch must go out to the old streams, or it would land in the
    // capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    int o = open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
    active_ = true;
}

void Capture::stop()
{
    if (!active_)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    active_ = false;
}

Capture::~Capture() { stop(); }

std::string Capture::out()
{
    // Output still in stdio's buffer has not reached the file yet.
    std::fflush(stdout);
    return read_file(dir_.file("out"));
}

std::string Capture::err()
{
    std::fflush(stderr);
    return read_file(dir_.file("err"));
}

LogFile::LogFile(const char *proc_name, const char *login)
{
    path_ = dir_.file("test.log");
    status_ = tul__log_open(path_.c_str(), proc_name, 0, login);
}

LogFile::~LogFile() { tul__log_close(nullptr); }

std::string strip_headers(const std::string &text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a line feed ends at the end of the text.
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (text.compare(pos, 12, "*********** ") != 0)
            out.append(text, pos, end - pos);
        pos = end;
    }
    return out;
}

bool matches(const std::string &text, const std::string &re) { return std::regex_match(text, std::regex(re)); }

std::string escape(const std::string &s)
{
    // The replacement is a back slash and the whole match, so "a.b" becomes "a\.b".
    return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

} // namespace tul_test
