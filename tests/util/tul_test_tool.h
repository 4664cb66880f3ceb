// Running the built tul tool from a test: its exit status and both output streams.
#pragma once

#include "tul_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace tul_test {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string tool_path() { return std::string(TUL_BINARY_DIR) + "/tul"; }

inline bool tool_built() { return std::filesystem::exists(tool_path()); }

// Runs "tul ARGS" through the shell (ARGS quoted by the caller) in the C locale.
inline ToolRun run_tool(const std::string &args)
{
    ToolRun r;
    TempDir dir;
    std::string cmd = "LC_ALL=C '" + tool_path() + "' " + args + " >'" + dir.file("out") + "' 2>'" +
                      dir.file("err") + "' </dev/null";
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(dir.file("out"));
    r.err = read_file(dir.file("err"));
    return r;
}

} // namespace tul_test
