// Sockets: plain TCP over IPv4 for the applications.
//
// A server calls tul__com_create_socket, which binds the address of the local host name
// (or KELTO_IP_ADDRESS) on the first free port of a range and listens, then
// tul__com_accept for each caller.  A client calls tul__com_connect, which makes a fresh
// socket for each of its attempts.  Both then move whole buffers: tul__com_full_read
// waits at most the short delay for every piece and reads exactly the count asked for,
// tul__com_write sends until everything is out.  There is no framing; a short read is
// never success.
//
// Descriptors are made with SOCK_CLOEXEC, so child processes do not inherit
// connections, and sends carry MSG_NOSIGNAL, so a peer that has gone gives a status
// instead of a SIGPIPE that would end the process.
#define TUL_SRC "code/tul/tul_com"
#include "tul_frame.h"
#include "tul_hold_int.h"
#include "tul_com_sock.h"
#include "tul_kelto.h"
#include "tul_nls.h"
#include "tul_unix.h"

#include "plat_sock.h"
#include "plat_sys.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int init_version = 5;        // the version word tul__com_init asks for
constexpr int start_version = 0x0101;  // 1.1, asked for by tul__unix_start_sockets
constexpr int listen_backlog = 5;
constexpr int host_name_size = 100;    // the local host name's buffer

struct {
    char addr_text[16];     // the last lookup's answer, "%u.%u.%u.%u"
    int short_delay = 5;    // read time-out in seconds
    bool started = false;   // the socket layer has been started
} com_sock_state;

// Whether a text reads as four decimal numbers separated by dots.  With addr given,
// also converts it (network order); false when a number is above 255.
bool read_dotted(const char *text, uint32_t *addr = nullptr)
{
    uint32_t value = 0;
    const char *s = text;
    for (int part = 0; part < 4; part++) {
        if (part > 0 && *s++ != '.')
            return false;
        if (*s < '0' || *s > '9')
            return false;
        unsigned n = 0;
        for (; *s >= '0' && *s <= '9'; s++)
            n = std::min(n * 10 + (unsigned)(*s - '0'), 256u);   // 256: too big, without overflow
        if (n > 255 && addr != nullptr)
            return false;
        value = (value << 8) | (n & 0xff);
    }
    if (*s != '\0')
        return false;
    if (addr != nullptr)
        *addr = htonl(value);
    return true;
}

// The IPv4 socket address of a dotted address text (port still 0); false when the text
// is no address.
bool socket_address(const char *addr_text, struct sockaddr_in *sa)
{
    memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    uint32_t addr = 0;
    if (!read_dotted(addr_text, &addr))
        return false;
    sa->sin_addr.s_addr = addr;
    return true;
}

int new_tcp_socket(void) { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Closes a socket of our own without disturbing errno, which a report may still need.
void close_keep_errno(int sd)
{
    if (sd < 0)
        return;
    int err = errno;
    close(sd);
    errno = err;
}

// The attempts of a connection: a fresh socket for each, one right after the other.
// Returns the connected socket, or -1 with errno from the last attempt.
int connect_attempts(int num_retries, const char *ip_addr, uint16_t port, bool debug)
{
    struct sockaddr_in sa;
    bool addr_ok = socket_address(ip_addr, &sa);
    sa.sin_port = htons(port);
    for (int i = 0; i < num_retries; i++) {
        int sd = new_tcp_socket();
        int rc = -1;
        if (!addr_ok)
            errno = EINVAL;
        else if (sd >= 0)
            rc = connect(sd, reinterpret_cast<const struct sockaddr *>(&sa), sizeof(sa));
        if (rc == 0)
            return sd;
        int err = errno;
        if (debug)
            tul__log_write("INTERNAL", tul__nls_nlst("@$@#tul_com@$@#GENERAL@$@#896@$@#errno:%d"), err);
        if (sd >= 0)
            close(sd);
        errno = err;
    }
    return -1;
}

// The address to connect to: a dotted text as it is, anything else looked up.  Copied,
// since the lookup's buffer is shared.  False when the name does not resolve.
bool connect_address(const char *hostname, char (&ip_addr)[sizeof(com_sock_state.addr_text)])
{
    const char *addr = read_dotted(hostname) ? hostname : tul__com_host_addr(hostname);
    if (addr == nullptr)
        return false;
    tul__str_ncpy(ip_addr, addr, (int)sizeof(ip_addr) - 1);
    return true;
}

} // namespace

extern "C" {

TUL_API int tul__unix_start_sockets(void)
{
    if (!com_sock_state.started && plat_sock_start(start_version) == 0)
        com_sock_state.started = true;
    return 0;
}

TUL_API int tul__com_init(void)
{
    int err = plat_sock_start(init_version);
    if (err != 0) {
        tul__log_write("INTERNAL", tul__nls_nlst("@$@#tul_com@$@#GENERAL@$@#127@$@#WSAStartup error err=%d\n"), err);
        return TUL_COM_FAIL;
    }
    com_sock_state.started = true;

    // The installation's tools come first for every child process.
    const char *path = getenv("PATH");
    if (path != nullptr && path[0] != '\0') {
        const char *edir = tul__kelto_get_epath();
        if (edir != nullptr && edir[0] != '\0') {
            held_text value;
            bool built = value.append(edir) && value.append("/nv/bin" PLAT_PATH_LIST_SEP) && value.append(path);
            TUL_GUARD(TUL_COM_FAIL, built);
            TUL_CALL(tul__unix_putenv("PATH", value.c_str()));
        }
    }

    const char *delay = getenv("KELTO_SHORT_DELAY");
    if (delay != nullptr) {
        int value = 0;
        const char *end = delay + strlen(delay);
        auto [stop, ec] = std::from_chars(delay, end, value);
        if (ec == std::errc() && stop == end && value >= 1 && value <= 99)
            com_sock_state.short_delay = value;
    }
    return 0;
}

TUL_API int tul__com_get_short_delay(void) { return com_sock_state.short_delay; }

TUL_API const char *tul__com_host_addr(const char *hostname)
{
    TUL_GUARD(nullptr, TUL_PTR_OK(hostname));
    char *out = com_sock_state.addr_text;

    // One address for every name: for hosts whose own name resolves to the wrong interface.
    const char *forced = getenv("KELTO_IP_ADDRESS");
    if (forced != nullptr && forced[0] != '\0') {
        // A cut address would name another host: refused, as a name that does not resolve.
        TUL_GUARD_LEN(nullptr, forced, com_sock_state.addr_text);
        memcpy(out, forced, strlen(forced) + 1);
        return out;
    }

    uint32_t addr = 0;
    int addr_len = 0;
    if (plat_sock_resolve4(hostname, &addr, &addr_len) != 0)
        return nullptr;
    TUL_GUARD_TEXT(nullptr, addr_len == 4, "hostent->h_length == 4");
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&addr);
    snprintf(out, sizeof(com_sock_state.addr_text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return out;
}

TUL_API int tul__com_create_socket(int first_port, int end_port, int *port_p, uint64_t *sock_p)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(port_p) && TUL_PTR_OK(sock_p));
    // A socket that cannot be made shows in the bind below.
    int sd = new_tcp_socket();

    char host[host_name_size];
    int err = plat_host_name(host, sizeof(host));
    int status = err == 0 ? 0 : -1;
    if (!TUL_CHECK(status >= 0)) {
        errno = err;
        TUL_SYSFAIL("gethostname");
        close_keep_errno(sd);
        return TUL_COM_FAIL;
    }
    const char *addr = tul__com_host_addr(host);
    if (addr == nullptr) {
        close_keep_errno(sd);
        TUL_TRACE();
        return TUL_COM_FAIL;
    }
    struct sockaddr_in sa;
    bool addr_ok = socket_address(addr, &sa);

    bool debug = tul__log_print_debug("tul_com") != 0;
    int64_t port = first_port;   // 64 bits: the range may end at INT_MAX
    for (;;) {
        status = -1;
        // Port 0 would let the system choose, and another number would wrap: neither
        // is the port asked for.
        if (!addr_ok || port < 1 || port > 65535) {
            errno = EINVAL;
        } else {
            sa.sin_port = htons((uint16_t)port);
            status = bind(sd, reinterpret_cast<const struct sockaddr *>(&sa), sizeof(sa));
        }
        if (status == 0)
            break;
        if (debug) {
            int bind_err = errno;
            tul__log_write("WARNING", tul__nls_nlst("@$@#tul_com@$@#GENERAL@$@#605@$@#Port %d is busy\n"), (int)port);
            errno = bind_err;
        }
        if (++port >= end_port)
            break;
    }
    if (!TUL_CHECK(status == 0)) {
        TUL_SYSFAIL("bind");
        close_keep_errno(sd);
        return TUL_COM_NO_PORT;
    }
    status = listen(sd, listen_backlog);
    if (!TUL_CHECK(status == 0)) {
        TUL_SYSFAIL("listen");
        close_keep_errno(sd);
        return TUL_COM_FAIL;
    }
    *port_p = (int)port;
    *sock_p = (uint64_t)sd;
    return 0;
}

TUL_API int tul__com_accept(int listen_sock, uint64_t *new_sock_p, char *hostname, int hostname_len)
{
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(new_sock_p) && TUL_PTR_OK(hostname) && hostname_len > 0);
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    socklen_t peer_len = sizeof(peer);
    int sd = accept4(listen_sock, reinterpret_cast<struct sockaddr *>(&peer), &peer_len, SOCK_CLOEXEC);
    // A failed accept is reported as the failed keep-alive step, with accept's error.
    int status = -1;
    if (sd >= 0) {
        char name[PLAT_SOCK_NAME_MAX];
        if (peer.sin_family == AF_INET && plat_sock_name_of4(peer.sin_addr.s_addr, name) == 0) {
            (void)TUL_CHECK_TEXT(strlen(name) <= (size_t)hostname_len - 1,
                                 "((host_ent->h_name)?(int)strlen(host_ent->h_name):0) <= (hostname_len-1)");
            tul__str_ncpy(hostname, name, hostname_len - 1);
        } else {
            tul__str_ncpy(hostname, "Unknown", hostname_len - 1);
        }
        int on = 1;
        status = setsockopt(sd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    }
    if (!TUL_CHECK(status == 0)) {
        TUL_SYSFAIL("setsockopt");
        // Not handed out, so not the caller's to close.
        close_keep_errno(sd);
        return TUL_COM_ACCEPT_FAIL;
    }
    *new_sock_p = (uint64_t)sd;
    return 0;
}

TUL_API int tul__com_connect(int timeout, int num_retries, const char *hostname, uint16_t port, uint64_t *ret_sd)
{
    TUL_GUARD(TUL_COM_FAIL, num_retries >=0);
    TUL_GUARD(TUL_COM_FAIL, timeout >=0);
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(hostname));
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(ret_sd));
    char ip_addr[sizeof(com_sock_state.addr_text)];
    if (!connect_address(hostname, ip_addr)) {
        TUL_TRACE();
        return TUL_COM_FAIL;
    }
    bool debug = tul__log_print_debug("tul_com") != 0;
    if (debug)
        tul__log_write("NONE",
                       "tul__com_connect(hostname => %s,\n                         ip_addr     => %s,\n"
                       "                         ",
                       hostname, ip_addr);
    int sd = connect_attempts(num_retries, ip_addr, port, debug);
    if (sd < 0) {
        tul__log_write("INTERNAL", tul__nls_nlst("@$@#tul_com@$@#GENERAL@$@#901@$@#connect:%s"), tul__err_unix());
        return TUL_COM_NO_CONNECTION;
    }
    *ret_sd = (uint64_t)sd;
    return 0;
}

TUL_API int tul__com_try_connect(int timeout, int num_retries, const char *hostname, uint16_t port,
                                 uint64_t *ret_sd)
{
    TUL_GUARD(TUL_COM_FAIL, num_retries >=0);
    TUL_GUARD(TUL_COM_FAIL, timeout >=0);
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(hostname));
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(ret_sd));
    char ip_addr[sizeof(com_sock_state.addr_text)];
    int sd = connect_address(hostname, ip_addr) ? connect_attempts(num_retries, ip_addr, port, false) : -1;
    if (sd >= 0)
        close(sd);
    *ret_sd = (uint64_t)(int64_t)sd;
    return 0;
}

TUL_API int tul__com_full_read(int sock, void *buf, int count)
{
    if (count < 1)
        return 0;
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(buf));
    char *p = static_cast<char *>(buf);
    int got = 0;
    while (got < count) {
        struct pollfd pfd = {sock, POLLIN, 0};
        int ready = poll(&pfd, 1, com_sock_state.short_delay * 1000);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return TUL_COM_READ_FAIL;
        }
        if (ready == 0)
            return TUL_COM_CLOSED;   // silent for longer than the short delay
        ssize_t n = recv(sock, p + got, (size_t)(count - got), 0);
        if (n == 0)
            return TUL_COM_CLOSED;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return TUL_COM_READ_FAIL;
        }
        got += (int)n;
    }
    return 0;
}

TUL_API int tul__com_write(int sock, const void *buf, int count)
{
    if (count < 1)
        return 0;
    TUL_GUARD(TUL_COM_FAIL, TUL_PTR_OK(buf));
    const char *p = static_cast<const char *>(buf);
    int sent = 0;
    while (sent < count) {
        ssize_t n = send(sock, p + sent, (size_t)(count - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += (int)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A reset is how a peer that closed with data unread shows here: gone, as EPIPE.
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
            return TUL_COM_CLOSED;
        int err = n < 0 ? errno : EIO;   // a send of nothing would never end the loop
        errno = err;
        TUL_SYSFAIL("write");
        return err == EAGAIN || err == EWOULDBLOCK ? TUL_COM_WOULD_BLOCK : TUL_COM_WRITE_FAIL;
    }
    return 0;
}

} // extern "C"
