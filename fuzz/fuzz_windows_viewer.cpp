// The command a viewer is started with, composed from a file type's command and a
// file path (no process is started).
//
// Input: the command, a NUL, the path (up to a second NUL).  Checked for every pair:
//  - the answer is 0 or the internal failure, and a line is at most 999 bytes;
//  - a line always comes with at least one word, and a failure with neither;
//  - a command without quotes, "%" signs, line ends or the font viewer's name gives
//    its blank-separated runs and then the path as one word of its own, whatever the
//    path holds;
//  - every block goes back to the allocator.
#include "fuzz_common.h"
#include "tul_windows_int.h"

#include <string>
#include <strings.h>
#include <vector>

namespace {

// The runs of bytes other than blank and tab: the words of a command without quotes.
std::vector<std::string> blank_runs(const std::string &line)
{
    std::vector<std::string> out;
    for (size_t at = line.find_first_not_of(" \t"); at != std::string::npos;) {
        size_t end = line.find_first_of(" \t", at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz::quiet_log();
        ready = true;
    }
    const char *text = (const char *)data;
    size_t plen = strnlen(text, size);
    std::string program(text, plen);
    std::string path;
    if (plen < size)
        path.assign(text + plen + 1, strnlen(text + plen + 1, size - plen - 1));

    int64_t before = fuzz::blocks_in_use();
    tul_windows_viewer_cmd cmd;
    int st = tul_windows_viewer_cmd_make(program.c_str(), path.c_str(), &cmd);
    FUZZ_ASSERT(st == 0 || st == TUL_WINDOWS_FAIL);
    if (st != 0)
        FUZZ_ASSERT(cmd.line == nullptr && cmd.argv == nullptr);
    if (cmd.line != nullptr) {
        FUZZ_ASSERT(strlen(cmd.line) <= 999);
        FUZZ_ASSERT(cmd.argv != nullptr && cmd.argv[0] != nullptr);
    }

    bool plain = program.find_first_of("\"%\r\n") == std::string::npos;
    const char *base = program.c_str();
    for (const char *p = base; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    plain = plain && strcasecmp(base, "fontview.exe") != 0;
    if (plain && st == 0) {
        std::vector<std::string> want = blank_runs(program);
        want.push_back(path);
        std::vector<std::string> got;
        for (char **w = cmd.argv; w != nullptr && *w != nullptr; w++)
            got.emplace_back(*w);
        FUZZ_ASSERT(cmd.line != nullptr || strlen(program.c_str()) + 1 + path.size() > 999);
        if (cmd.line != nullptr)
            FUZZ_ASSERT(got == want);
    }
    tul_windows_viewer_cmd_free(&cmd);
    FUZZ_ASSERT(fuzz::blocks_in_use() == before);
    return 0;
}
