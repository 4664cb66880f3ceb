// The socket layer's start-up and IPv4 name lookups (POSIX: getaddrinfo, getnameinfo).
#include "plat_sock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

int plat_sock_start(int version)
{
    (void)version;   // BSD sockets are always ready
    return 0;
}

// A result of 0 is not yet an address: when the first answer is not a full IPv4 one, addr and
// addr_len are both set to 0, so callers must also check the length. On -1 neither output is
// written.
int plat_sock_resolve4(const char *host, uint32_t *addr, int *addr_len)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // Fixing one socket type keeps getaddrinfo from listing the same address once for each type;
    // only the first entry is read below.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr)
        return -1;
    int rc = -1;
    if (res->ai_addr != nullptr) {
        if (res->ai_family == AF_INET && res->ai_addrlen >= sizeof(struct sockaddr_in)) {
            const struct sockaddr_in *in = reinterpret_cast<const struct sockaddr_in *>(res->ai_addr);
            *addr = in->sin_addr.s_addr;
            *addr_len = (int)sizeof(in->sin_addr);
        } else {
            *addr = 0;
            *addr_len = 0;   // not an IPv4 answer
        }
        rc = 0;
    }
    freeaddrinfo(res);
    return rc;
}

int plat_sock_name_of4(uint32_t addr, char buf[PLAT_SOCK_NAME_MAX])
{
    static_assert(PLAT_SOCK_NAME_MAX >= NI_MAXHOST, "room for every name getnameinfo gives");
    struct sockaddr_in in;
    memset(&in, 0, sizeof(in));
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = addr;
    char name[PLAT_SOCK_NAME_MAX];
    // NI_NAMEREQD makes an address without a name fail; otherwise the call would succeed with the
    // numeric text as the name.
    if (getnameinfo(reinterpret_cast<const struct sockaddr *>(&in), sizeof(in), name, sizeof(name), nullptr, 0,
                    NI_NAMEREQD) != 0)
        return -1;
    memcpy(buf, name, strlen(name) + 1);
    return 0;
}
