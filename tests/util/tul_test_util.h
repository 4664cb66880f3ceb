// Small helpers shared by the tests: capture of the standard streams, temporary
// directories, and a log file whose text can be asserted exactly.
#pragma once

#include <string>

namespace tul_test {

// A case that needs permissions to bind (an unreadable directory, a read-only one)
// calls this first: under root it makes the process an unprivileged user (nobody),
// for good, and answers false only when that fails.  Each case runs in its own
// process, so no later case inherits the change.
bool drop_root();

// Reads a whole file ("" when it cannot be read).
std::string read_file(const std::string &path);
// Writes a whole file; true on success.
bool write_file(const std::string &path, const std::string &text);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Redirects descriptors 1 and 2 into files while it lives (or until stop()),
// so what the library writes there can be compared byte for byte.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    void stop();           // restores the streams; out()/err() still answer
    std::string out();     // what reached descriptor 1 so far
    std::string err();     // what reached descriptor 2 so far

private:
    TempDir dir_;
    int saved_out_ = -1, saved_err_ = -1;
    bool active_ = false;
};

// Opens a log file in a temporary directory with tul__log_open; text() is its content.
// The log is closed at the end (tul__log_close(nullptr)).
class LogFile {
public:
    explicit LogFile(const char *proc_name = "test", const char *login = "tester");
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;
    int status() const { return status_; } // what tul__log_open returned
    const std::string &path() const { return path_; }
    std::string text() const { return read_file(path_); }

private:
    TempDir dir_;
    std::string path_;
    int status_ = -1;
};

// The text with every header line ("*********** ...\n") removed.
std::string strip_headers(const std::string &text);

// Whether the whole text matches the regular expression.
bool matches(const std::string &text, const std::string &re);
// The text with every regular-expression special character escaped.
std::string escape(const std::string &s);

} // namespace tul_test
