// The installation's environment file: each input is written to an in-memory file
// that KELTO_ENV_FILE names, and the file is applied to the process environment.
//
// Checked: no crash or sanitizer report, every tracked block is given back, and
// an assignment line on its own (NAME=value without "%") sets NAME and, for a
// KELTO_ name, its CORVANE_ twin.  The environment is put back after each input,
// so that no input sees what an earlier one set.
#include "fuzz_common.h"
#include "tul_kelto.h"

#include <sys/mman.h>

#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace {

std::vector<std::pair<std::string, std::string>> saved_env;
// The file lives in memory (no disk write per input); the reader opens it
// through its /proc/self/fd name like any other path.
int env_fd = -1;
std::string env_path;

void save_env()
{
    for (char **e = environ; e != nullptr && *e != nullptr; e++) {
        const char *eq = strchr(*e, '=');
        if (eq != nullptr && eq != *e)
            saved_env.emplace_back(std::string(*e, (size_t)(eq - *e)), std::string(eq + 1));
    }
}

void restore_env()
{
    clearenv();
    for (const auto &[name, value] : saved_env)
        setenv(name.c_str(), value.c_str(), 1);
}

bool write_file(const uint8_t *data, size_t size)
{
    if (ftruncate(env_fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(env_fd, data + done, size - done, (off_t)done);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

void trim(std::string &s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The effect a lone line must have: NAME=value with a plain name and value.
void check_single_line(const uint8_t *data, size_t size)
{
    std::string line((const char *)data, size);
    if (line.find_first_of(std::string("\r\n%\0", 4)) != std::string::npos)
        return;
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    trim(name);
    trim(value);
    if (name.empty() || value.empty() || name[0] == '#' || name.find('=') != std::string::npos)
        return;
    std::string lower = name.substr(0, 4);
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    if (lower == "rem ")
        return;
    const char *got = getenv(name.c_str());
    FUZZ_ASSERT(got != nullptr && value == got);
    if (name.size() >= 7 && name.compare(0, 6, "KELTO_") == 0) {
        const char *twin = getenv(("CORVANE_" + name.substr(6)).c_str());
        FUZZ_ASSERT(twin != nullptr && value == twin);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    env_fd = memfd_create("env_file", MFD_CLOEXEC);
    if (env_fd < 0) {
        perror("memfd_create");
        abort();
    }
    env_path = "/proc/self/fd/" + std::to_string(env_fd);
    save_env();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A line may name earlier values twice or more, so a value can double with
    // every line up to the reader's 32,767-character limit.  glibc keeps every
    // value ever given to setenv, so a few references per input keep the
    // memory of a long run small.
    size_t refs = 0;
    for (size_t i = 0; i < size; i++)
        refs += data[i] == '%';
    if (refs > 16 || size > 16384)
        return 0;
    if (!write_file(data, size))
        abort();

    int64_t blocks = fuzz::blocks_in_use();
    setenv("KELTO_ENV_FILE", env_path.c_str(), 1);
    int status = tul__kelto_init_env_vars();
    if (status == 0)
        check_single_line(data, size);
    FUZZ_ASSERT(fuzz::blocks_in_use() == blocks);
    restore_env();
    return 0;
}
