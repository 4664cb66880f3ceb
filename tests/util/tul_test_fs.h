// The report texts of the file module as its tests compare them (line numbers as "N").
#pragma once

#include <string>

namespace tul_test {

inline std::string fs_internal(const std::string &cond) { return "(" + cond + ") at code/tul/tul_fs N\n"; }
inline std::string fs_sys(const std::string &call, const std::string &err)
{
    return "System " + call + " call error : " + err + " at code/tul/tul_fs N\n";
}
inline std::string fs_path_report(int err, const std::string &path)
{
    return "file/dir causing error #" + std::to_string(err) + " : " + path + "\n";
}

} // namespace tul_test
