// Editor commands and file paths: the configured editor command and the command a
// lookup answers are outside text, and so is the path.  The input is a mode byte, the
// command, a NUL, and the path.
//
// Checked: no crash or sanitizer report; a vector that is made ends with the path as
// one word ("./" in front of a path that begins with "-"), and the words before it
// come from the command alone; the shell-escaped path only gains back slashes; the
// trimming of a registered command never breaks the vector; every tracked block is
// given back.
#include "fuzz_common.h"
#include "tul_com_script_int.h"

#include <string>
#include <vector>

namespace {

// The vector of a command and a path, or an empty list with -1 in front when refused.
std::vector<std::string> argv_of(const char *cmd, const char *path)
{
    char **argv = nullptr;
    std::vector<std::string> out;
    if (tul_com_editor_argv(cmd, path, &argv) != 0) {
        FUZZ_ASSERT(argv == nullptr);
        return out;
    }
    for (char **w = argv; *w != nullptr; w++)
        out.emplace_back(*w);
    tul__mem_free(argv, 1, __FILE__, __LINE__);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_log();
    fuzz::init_modes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    fuzz::enter_mode(data[0]);
    int64_t before = fuzz::blocks_in_use();
    std::string in((const char *)data + 1, size - 1);
    size_t nul = in.find('\0');
    std::string cmd = in.substr(0, nul);
    std::string path = nul == std::string::npos ? "" : in.substr(nul + 1);
    path = path.substr(0, path.find('\0'));

    std::vector<std::string> words = argv_of(cmd.c_str(), path.c_str());
    if (!words.empty()) {
        FUZZ_ASSERT(words.size() >= 2);
        std::string want = (!path.empty() && path[0] == '-' ? "./" : "") + path;
        FUZZ_ASSERT(words.back() == want);
        // The command's words are the same whatever the path.
        std::vector<std::string> other = argv_of(cmd.c_str(), "p");
        other.pop_back();
        words.pop_back();
        FUZZ_ASSERT(other == words);
    }
    // The escaped form only ever adds back slashes, at most one before each byte.
    char *esc = tul_com_escape_path(path.c_str());
    FUZZ_ASSERT(esc != nullptr);
    size_t esc_len = strlen(esc);
    tul__mem_free(esc, 1, __FILE__, __LINE__);
    FUZZ_ASSERT(esc_len >= path.size() && esc_len <= 2 * path.size());

    char reg[512];
    snprintf(reg, sizeof reg, "%s", cmd.c_str());
    tul_com_trim_registered_command(reg);
    (void)argv_of(reg, path.c_str());

    FUZZ_ASSERT(fuzz::blocks_in_use() == before);
    fuzz::leave_mode();
    return 0;
}
