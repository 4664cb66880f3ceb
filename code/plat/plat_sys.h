// Platform layer: host, user and system identity, temporary directory, full paths.
#ifndef PLAT_SYS_H
#define PLAT_SYS_H

#include <stddef.h>

// The local host name.  Returns 0 or an errno value (ENAMETOOLONG when it does not fit).
int plat_host_name(char *buf, size_t size);

// The official (canonical) name of a host by name resolution, cut to size-1 bytes.
// Returns 0, or -1 when the name does not resolve.
int plat_canon_name(const char *host, char *buf, size_t size);

// The name of the user the process runs as.  Returns 0 or an errno value.
int plat_user_name(char *buf, size_t size);

// The kernel's identity (uname).  Fields are NUL-terminated and cut to their size.
struct plat_uname_info {
    char sysname[257];
    char release[257];
    char version[257];
    char machine[257];
};
int plat_uname(plat_uname_info *u);

// The distribution's name from /etc/os-release (then /usr/lib/os-release): PRETTY_NAME,
// else NAME and VERSION.  Returns 0, or -1 when neither file gives a name.
int plat_os_release_name(char *buf, size_t size);

// Word size of the machine the kernel runs on: 64, 32, or 0 when the machine is not
// one this layer knows.
int plat_machine_bits(const char *machine);

// The temporary directory ($TMPDIR when set and not empty, else /tmp) with a trailing "/".
// Returns 0, or ENAMETOOLONG when it does not fit.
int plat_temp_dir(char *buf, size_t size);

// Makes a path absolute (below the current directory when relative) and resolves ".",
// ".." and repeated separators as text, without touching the file system beyond the
// current directory.  Back slashes count as separators.  Returns 0, or an errno value
// (ERANGE when the result does not fit).
int plat_full_path(const char *path, char *buf, size_t size);

#endif
