// Platform layer: the socket layer's start-up and the IPv4 name lookups of the sockets.
//
// The sockets themselves are BSD sockets, used by the module directly.  What differs on
// Windows (the socket library must be started; names resolve through its own calls) and
// the separator of search-path lists live here.
#ifndef PLAT_SOCK_H
#define PLAT_SOCK_H

#include <stddef.h>
#include <stdint.h>

// The separator of the entries of a search-path variable such as PATH (':' here).
#define PLAT_PATH_LIST_SEP ":"

// Starts the process's socket layer, asking for the given version word.  Nothing needs
// starting with BSD sockets: returns 0, or the start-up's own error code on a platform
// where it can fail.
int plat_sock_start(int version);

// The first IPv4 address of a host name, in network byte order, and the length in bytes
// of the address the resolver answered with (4 for IPv4).  Only IPv4 answers are asked
// for.  Returns 0, or -1 when the name does not resolve.
int plat_sock_resolve4(const char *host, uint32_t *addr, int *addr_len);

// Room for the longest host name a reverse lookup answers, with its NUL.
#define PLAT_SOCK_NAME_MAX 1025

// The name of an IPv4 address (network byte order) by reverse lookup, written whole into
// buf (PLAT_SOCK_NAME_MAX bytes).  Returns 0, or -1 when the address has no name (buf is
// then left as it was).
int plat_sock_name_of4(uint32_t addr, char buf[PLAT_SOCK_NAME_MAX]);

#endif
