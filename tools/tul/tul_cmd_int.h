// What main() needs of the shared pieces, beyond tul_cmd.h.
#pragma once

// Hands the library's log entries to standard error under the name of cmd (see
// tul_cmd.h), counting the errors among them.
void tul_take_library_log(const char *cmd);
