// Sockets: the free-port search, accepting and connecting, whole-buffer reads and writes,
// the read time-out, and the start-up.  Everything talks over 127.0.0.1 inside the test
// process; KELTO_IP_ADDRESS pins the address that host names resolve to.
#include "tul_com_sock.h"
#include "tul_log.h"
#include "tul_unix.h"
#include "tul_test_report.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tul_test::LogRecord;
using tul_test::internal_entry;

namespace {

// Source path as the library's log entries are expected to give it, without a file extension. The
// expected entries below are built from it, so they fail together if the library's path text
// changes.
const char *const src = "code/tul/tul_com";
// What tul__com_try_connect is expected to store when it made no connection. The accept test also
// starts its results from it.
constexpr uint64_t no_socket = UINT64_MAX;

// Builds the expected entry for a failed system call. The wording comes from strerror, so the
// comparison follows the platform's message for the error number and needs no fixed text.
std::string sys_entry(const char *call, int err)
{
    return std::string("5|INTERNAL|System ") + call + " call error : " + strerror(err) + " at " + src + " N";
}

// A socket listening on 127.0.0.1:port, or -1 when the port is taken.
int hold_port(int port)
{
    // SO_REUSEADDR is not set, so a port that is already in use makes bind fail, which is how a
    // caller learns that it is taken.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port counts as held only when both bind and listen succeed. On failure the descriptor is
    // closed before -1 goes back, so a failed try leaves nothing open to disturb the descriptor
    // counts in the tests.
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A run of consecutive ports on 127.0.0.1, all held (busy) until released.  The runs lie
// below the ephemeral range, spread by process id so that parallel cases miss each other.
struct Ports {
    // First port of the run. It stays valid after release and drop, so port(i) can still name a
    // port that has been freed.
    int base = 0;
    // One listening descriptor per port in port order, with -1 for a released one. Empty means
    // that no run is held, which the constructor uses as its signal to try again.
    std::vector<int> fds;

    // Looks for n neighbouring ports that can all be held at the same time. The test is reported
    // as failed when 200 starting points gave no complete run.
    explicit Ports(int n)
    {
        // A try that met a taken port has emptied fds through drop, so the loop goes on; a
        // complete run leaves fds filled and ends it.
        for (int attempt = 0; attempt < 200 && fds.empty(); attempt++) {
            // Gives a base from 12000 to 29999. With process id 1000 the first try is 37000 %
            // 18000 = 1000, so base 13000; the second is 37997 % 18000 = 1997, so base 13997. The
            // unsigned arithmetic keeps the remainder from going negative.
            base = 12000 + (int)(((unsigned)getpid() * 37u + (unsigned)attempt * 997u) % 18000u);
            for (int i = 0; i < n; i++) {
                int fd = hold_port(base + i);
                if (fd < 0) {
                    // The ports already taken in this try are given back, as a run with a gap is
                    // of no use.
                    drop();
                    break;
                }
                fds.push_back(fd);
            }
        }
        EXPECT_EQ((int)fds.size(), n) << "no run of free ports";
    }
    ~Ports() { drop(); }
    int port(int i) const { return base + i; }
    // Frees one port for the code under test while the others stay busy. The index must belong to
    // a held run, and the same port must not be released twice.
    void release(int i)
    {
        close(fds[i]);
        // The mark keeps drop from closing this number again. By then it may belong to another
        // socket that was opened in the meantime.
        fds[i] = -1;
    }
    // Shared by the retry in the constructor and by the destructor. Clearing the vector makes a
    // second call do nothing.
    void drop()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        fds.clear();
    }
};

// One free port that nobody listens on: connections to it are refused.
int refused_port()
{
    // The port is held just long enough to learn a number that can be bound. The destructor closes
    // the listener on return, after the result has been computed.
    Ports p(1);
    return p.port(0);
}

// Asks the kernel which port the socket is bound to, so the tests need not trust the number the
// library reports. For an accepted socket this is the listener's port.
int local_port(int fd)
{
    struct sockaddr_in sa = {};
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

std::string local_addr(int fd)
{
    struct sockaddr_in sa = {};
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    char buf[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof(buf));
    return buf;
}

bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Counts the entries of the process's descriptor directory. The result includes "." and ".." and
// the descriptor that opendir itself uses, so it is not the exact number of open files; the same
// surplus is in each call, and the tests compare two counts.
int open_fds()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
}

// The library's traceback line, as the log callback receives it.
const std::string traceback_prefix = std::string("1||Status raised : module - ") + src + ", line - ";

// Looks at the start of the entry alone, because the line number that follows the prefix changes
// with the library's source.
bool is_traceback(const std::string &e) { return e.rfind(traceback_prefix, 0) == 0; }

// Base of the socket tests. It pins the environment, records the log and closes the descriptors a
// test handed to keep, also when an ASSERT ended the test early.
class Sock : public ::testing::Test {
protected:
    // Environment variables belong to the process and outlast a test, so the ones that steer the
    // socket code are set or removed again here. PATH is not among them; tests that depend on it
    // set it themselves.
    void SetUp() override
    {
        setenv("KELTO_IP_ADDRESS", "127.0.0.1", 1);
        unsetenv("KELTO_DEBUG");
        unsetenv("KELTO_SHORT_DELAY");
    }
    void TearDown() override
    {
        for (int fd : opened)
            close(fd);
    }
    // Hands a descriptor to TearDown for closing and returns it as the int that the system calls
    // take. A test that closes such a descriptor itself must also take it out of opened, or the
    // number would be closed twice.
    int keep(uint64_t sd)
    {
        opened.push_back((int)sd);
        return (int)sd;
    }

    // A server socket on a free port and one connected pair (client, accepted).
    void connected_pair(int *client, int *server, char *peer_name = nullptr, int peer_size = 0)
    {
        // Finds a free port by holding it and letting it go at once, so that the library can bind
        // it in the next step.
        Ports p(1);
        p.release(0);
        int port = 0;
        uint64_t listen_sd = 0, c = 0, s = 0;
        // The end of the range is exclusive, so port + 1 as the end allows exactly this one port.
        ASSERT_EQ(tul__com_create_socket(p.port(0), p.port(0) + 1, &port, &listen_sd), 0);
        keep(listen_sd);
        // Connecting before accepting works on a single thread: the kernel completes the
        // connection for a listening socket and queues it until accept fetches it.
        ASSERT_EQ(tul__com_connect(0, 1, "127.0.0.1", (uint16_t)port, &c), 0);
        *client = keep(c);
        char name[256];
        // A caller that does not care for the peer's name gets the local buffer used in its place,
        // because tul__com_accept refuses a null name.
        ASSERT_EQ(tul__com_accept((int)listen_sd, &s, peer_name ? peer_name : name,
                                  peer_name ? peer_size : (int)sizeof(name)), 0);
        *server = keep(s);
    }

    // Descriptors that TearDown closes, in the order they were kept. After connected_pair they are
    // listener, client, accepted socket, and some tests remove entries by that position.
    std::vector<int> opened;
    LogRecord log;
};

// The same with debug output on for the module (KELTO_DEBUG is read once per process).
class SockDebug : public Sock {
protected:
    void SetUp() override
    {
        // The base has to run first: it removes KELTO_DEBUG, so the other order would leave debug
        // output off.
        Sock::SetUp();
        setenv("KELTO_DEBUG", "tul_com", 1);
    }
};

// ---- Listening ------------------------------------------------------------------------

TEST_F(SockDebug, CreateSocketTakesTheFirstFreePortOfTheRange)
{
    struct Case {
        const char *name;
        std::vector<int> busy;   // offsets held busy in a run of three ports
        int first, end;          // the range, as offsets
        int status;
        int port;                // offset bound
    };
    // The end offset is exclusive, but the first port is tried whatever the end is. With offsets 0
    // and 1 busy and the range 0 to 3, offset 2 is bound; with the range 2 to 1, offset 2 is still
    // tried and, being free, bound.
    const Case cases[] = {
        {"first two busy", {0, 1}, 0, 3, 0, 2},
        {"first free", {1, 2}, 0, 3, 0, 0},
        {"all busy", {0, 1, 2}, 0, 3, TUL_COM_NO_PORT, -1},
        {"end not above first: first still tried", {1, 2}, 0, 0, 0, 0},
        {"end not above first, first busy", {0}, 0, 0, TUL_COM_NO_PORT, -1},
        {"end below first", {1}, 2, 1, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Holding the whole run first and then releasing the free ports makes sure that the ports
        // meant to be free really could be bound a moment ago.
        Ports ports(3);
        std::vector<bool> busy(3, false);
        for (int b : c.busy)
            busy[b] = true;
        for (int i = 0; i < 3; i++)
            if (!busy[i])
                ports.release(i);
        log.clear();

        // Marker values that no successful call would give here: a failed search has to leave both
        // results exactly as they were.
        int port = -7;
        uint64_t sd = 12345;
        int fds_before = open_fds();
        EXPECT_EQ(tul__com_create_socket(ports.port(c.first), ports.port(c.end), &port, &sd), c.status);

        std::vector<std::string> want;
        // Repeats the expected search to find which busy ports get an entry. It stops at the first
        // free port or at the end, but always looks at the first. With all three busy it yields
        // three entries; with the range 0 to 0 and offset 0 busy it yields one, since offset 1 is
        // not below the end.
        for (int i = c.first; i < 3 && (i == c.first || i < c.end) && busy[i]; i++)
            want.push_back("4||Port " + std::to_string(ports.port(i)) + " is busy\n");
        if (c.status == 0) {
            EXPECT_EQ(port, ports.port(c.port));
            // Stops the test here if the result was not written; otherwise the marker would go to
            // keep and be closed as if it were a descriptor.
            ASSERT_NE(sd, 12345u);
            int fd = keep(sd);
            EXPECT_EQ(local_port(fd), ports.port(c.port));
            EXPECT_EQ(local_addr(fd), "127.0.0.1") << "listens on the one address, not on all";
            EXPECT_TRUE(cloexec(fd));
            int listening = 0;
            socklen_t len = sizeof(listening);
            // SO_ACCEPTCONN reads 1 for a socket on which listen was called, which tells a
            // listening socket from one that is merely bound.
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len);
            EXPECT_EQ(listening, 1);
        } else {
            EXPECT_EQ(port, -7);
            EXPECT_EQ(sd, 12345u);
            EXPECT_EQ(open_fds(), fds_before) << "the socket is closed when no port was free";
            want.push_back(internal_entry("status == 0", src));
            want.push_back(sys_entry("bind", EADDRINUSE));
        }
        EXPECT_EQ(log.entries_from(3), want);
    }
}

TEST_F(Sock, CreateSocketFailures)
{
    int port = -7;
    uint64_t sd = 12345;
    EXPECT_EQ(tul__com_create_socket(1, 2, nullptr, &sd), TUL_COM_FAIL);
    // The guard asks for addresses above 1000, so 1000 is the highest value it still refuses. The
    // null pointer above tests the other end.
    EXPECT_EQ(tul__com_create_socket(1, 2, &port, (uint64_t *)1000), TUL_COM_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{
        "((ullong)(port_p) > 1000) && ((ullong)(sock_p) > 1000)",
        "((ullong)(port_p) > 1000) && ((ullong)(sock_p) > 1000)"}));

    // The host's address cannot be had: 5001 with a traceback, and no socket left open.
    setenv("KELTO_IP_ADDRESS", "127.000.000.00001", 1);
    // The override has 17 characters, more than the 15 of the longest ordinary dotted address, so
    // the length check fails before a port is tried.
    log.clear();
    int fds_before = open_fds();
    EXPECT_EQ(tul__com_create_socket(20000, 20001, &port, &sd), TUL_COM_FAIL);
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0],
              internal_entry("((forced)?(int)strlen(forced):0) <= (sizeof(com_sock_state.addr_text)-1)", src));
    EXPECT_TRUE(is_traceback(log.entries()[1])) << log.entries()[1];
    EXPECT_EQ(open_fds(), fds_before);

    // Ports outside 1..65535 are never bound (0 would let the system choose one).
    setenv("KELTO_IP_ADDRESS", "127.0.0.1", 1);
    // Cut to 16 bits, -5 would become 65531 and 65536 would become 0, both of which bind could
    // accept. The range therefore has to be checked on the full int.
    for (int first : {0, -5, 65536}) {
        SCOPED_TRACE(first);
        log.clear();
        EXPECT_EQ(tul__com_create_socket(first, first + 1, &port, &sd), TUL_COM_NO_PORT);
        EXPECT_EQ(log.entries_from(3), (std::vector<std::string>{internal_entry("status == 0", src),
                                                                 sys_entry("bind", EINVAL)}));
    }
    // Without debug output a busy port is not mentioned.
    Ports busy(2);
    log.clear();
    // Both ports of the range are held, so the search runs to its end. The two entries expected
    // below are the same as with debug output on, but without the "is busy" entries before them.
    EXPECT_EQ(tul__com_create_socket(busy.port(0), busy.port(2), &port, &sd), TUL_COM_NO_PORT);
    EXPECT_EQ(log.entries_from(3), (std::vector<std::string>{internal_entry("status == 0", src),
                                                             sys_entry("bind", EADDRINUSE)}));
    EXPECT_EQ(port, -7);
    EXPECT_EQ(sd, 12345u);
}

// ---- Accepting and connecting ---------------------------------------------------------

TEST_F(Sock, ConnectAndAcceptNameTheCaller)
{
    // What the resolver calls 127.0.0.1, asked independently of the library.
    struct sockaddr_in lo = {};
    lo.sin_family = AF_INET;
    lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char expect[NI_MAXHOST];
    // NI_NAMEREQD makes the lookup fail when the address has no name instead of returning the
    // dotted text. In that case tul__com_accept is expected to report "Unknown".
    if (getnameinfo(reinterpret_cast<sockaddr *>(&lo), sizeof(lo), expect, sizeof(expect), nullptr, 0,
                    NI_NAMEREQD) != 0)
        strcpy(expect, "Unknown");

    Ports p(1);
    p.release(0);
    int port = 0;
    uint64_t listen_sd = 0;
    ASSERT_EQ(tul__com_create_socket(p.port(0), p.port(0) + 1, &port, &listen_sd), 0);
    keep(listen_sd);

    // A dotted text and a name that KELTO_IP_ADDRESS sends to 127.0.0.1.
    for (const char *host : {"127.0.0.1", "server.example"}) {
        SCOPED_TRACE(host);
        log.clear();
        uint64_t c = no_socket, s = no_socket;
        ASSERT_EQ(tul__com_connect(0, 1, host, (uint16_t)port, &c), 0);
        int client = keep(c);
        EXPECT_TRUE(cloexec(client));
        char name[NI_MAXHOST + 1];
        // Filling the buffer leaves no terminator in it, so the string comparison below can
        // succeed only if tul__com_accept writes one itself.
        memset(name, 'x', sizeof(name));
        ASSERT_EQ(tul__com_accept((int)listen_sd, &s, name, (int)sizeof(name)), 0);
        int server = keep(s);
        EXPECT_STREQ(name, expect);
        EXPECT_TRUE(cloexec(server));
        int on = 0;
        socklen_t len = sizeof(on);
        ASSERT_EQ(getsockopt(server, SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
        EXPECT_EQ(on, 1) << "keep-alive on the accepted socket";
        EXPECT_EQ(local_port(server), port);
        EXPECT_TRUE(log.entries().empty());
    }

    // A name too long for the caller's buffer is reported and cut.
    uint64_t c = 0, s = 0;
    ASSERT_EQ(tul__com_connect(0, 1, "127.0.0.1", (uint16_t)port, &c), 0);
    keep(c);
    // Room for three characters and the terminator: a caller named "localhost" has to come back as
    // "loc". The call still succeeds and the connection is usable.
    char small[4] = "zzz";
    log.clear();
    ASSERT_EQ(tul__com_accept((int)listen_sd, &s, small, (int)sizeof(small)), 0);
    keep(s);
    EXPECT_EQ(std::string(small), std::string(expect).substr(0, 3));
    if (strlen(expect) > 3)
        EXPECT_EQ(log.conditions(src), (std::vector<std::string>{
            "((host_ent->h_name)?(int)strlen(host_ent->h_name):0) <= (hostname_len-1)"}));
}

TEST_F(Sock, AcceptFailures)
{
    char name[64] = "kept";
    uint64_t s = 12345;
    // The descriptor 0 does not matter in these three calls: each has one bad argument, and the
    // guard is the one condition logged for it.
    EXPECT_EQ(tul__com_accept(0, nullptr, name, 64), TUL_COM_FAIL);
    EXPECT_EQ(tul__com_accept(0, &s, (char *)16, 64), TUL_COM_FAIL);
    EXPECT_EQ(tul__com_accept(0, &s, name, 0), TUL_COM_FAIL);
    const std::string guard =
        "((ullong)(new_sock_p) > 1000) && ((ullong)(hostname) > 1000) && hostname_len > 0";
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{guard, guard, guard}));

    // A socket that does not listen, and no socket at all: 5003, with accept's own error.
    int plain = socket(AF_INET, SOCK_STREAM, 0);
    opened.push_back(plain);
    struct Case {
        int sock;
        int err;
    };
    // The first descriptor is open but listen was not called on it, which accept answers with
    // EINVAL; the second number is not open, which gives EBADF.
    for (Case c : {Case{plain, EINVAL}, Case{987, EBADF}}) {
        SCOPED_TRACE(c.sock);
        log.clear();
        EXPECT_EQ(tul__com_accept(c.sock, &s, name, 64), TUL_COM_ACCEPT_FAIL);
        EXPECT_EQ(log.entries_from(3), (std::vector<std::string>{internal_entry("status == 0", src),
                                                                 sys_entry("setsockopt", c.err)}));
    }
    EXPECT_EQ(s, 12345u);
    EXPECT_STREQ(name, "kept");
}

// Connections refused on every attempt: 5009, the attempts closed, and the entries that
// debug output adds.
void connect_without_listener(LogRecord &log, bool debug)
{
    // The port is chosen before the descriptors are counted, so the short-lived listener behind it
    // does not enter the comparison.
    int port = refused_port();
    int fds_before = open_fds();
    for (int attempts : {3, 0}) {
        SCOPED_TRACE(attempts);
        log.clear();
        uint64_t sd = 12345;
        EXPECT_EQ(tul__com_connect(4, attempts, "127.0.0.1", (uint16_t)port, &sd), TUL_COM_NO_CONNECTION);
        EXPECT_EQ(sd, 12345u);
        EXPECT_EQ(open_fds(), fds_before) << "failed attempts are closed";

        std::vector<std::string> want;
        if (debug)
            want.push_back("1||tul__com_connect(hostname => 127.0.0.1,\n"
                           "                         ip_addr     => 127.0.0.1,\n"
                           "                         ");
        // Debug output adds one entry per attempt, and the summary entry follows once after the
        // last. Three attempts therefore give five entries with debug output, counting the one for
        // the call itself, and one entry without it.
        for (int i = 0; debug && i < attempts; i++)
            want.push_back("5|INTERNAL|errno:" + std::to_string(ECONNREFUSED));
        if (attempts > 0) {
            want.push_back(std::string("5|INTERNAL|connect:") + strerror(ECONNREFUSED));
            EXPECT_EQ(log.entries(), want);
        } else {
            // No attempt: the text of whatever error number is current.
            ASSERT_EQ(log.entries().size(), want.size() + 1);
            EXPECT_EQ(log.entries().back().rfind("5|INTERNAL|connect:", 0), 0u) << log.entries().back();
        }
    }
}

TEST_F(Sock, ConnectWithoutAListener) { connect_without_listener(log, false); }
TEST_F(SockDebug, ConnectWithoutAListener) { connect_without_listener(log, true); }

TEST_F(Sock, ConnectRefusals)
{
    uint64_t sd = 12345;
    struct Case {
        int timeout, attempts;
        const char *host;
        uint64_t *out;
        const char *cond;
    };
    // Each row spoils a single argument, so the logged condition shows which check refused the
    // call. A retry count or time-out of 0 is accepted elsewhere; -1 is the first value refused.
    const Case cases[] = {
        {0, -1, "127.0.0.1", &sd, "num_retries >=0"},
        {-1, 1, "127.0.0.1", &sd, "timeout >=0"},
        {0, 1, (const char *)1000, &sd, "((ullong)(hostname) > 1000)"},
        {0, 1, "127.0.0.1", nullptr, "((ullong)(ret_sd) > 1000)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cond);
        // Both functions have the same signature and must refuse the same arguments with the same
        // condition text, although the probe is otherwise silent.
        for (auto call : {tul__com_connect, tul__com_try_connect}) {
            log.clear();
            EXPECT_EQ(call(c.timeout, c.attempts, c.host, 1, c.out), TUL_COM_FAIL);
            EXPECT_EQ(log.entries(), (std::vector<std::string>{internal_entry(c.cond, src)}));
        }
    }
    EXPECT_EQ(sd, 12345u);

    // A name that does not resolve: 5001 with a traceback; the probe only says -1.
    unsetenv("KELTO_IP_ADDRESS");
    // With the override removed the name goes to the real resolver. The ".invalid" domain is
    // reserved and has no hosts, so the lookup fails on a normally configured system.
    log.clear();
    EXPECT_EQ(tul__com_connect(0, 1, "no-such-host.invalid", 1, &sd), TUL_COM_FAIL);
    EXPECT_EQ(sd, 12345u);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(is_traceback(log.entries()[0])) << log.entries()[0];
    log.clear();
    // The probe returns 0 even though nothing was reached: its status covers the arguments alone,
    // and the outcome is in sd.
    EXPECT_EQ(tul__com_try_connect(0, 1, "no-such-host.invalid", 1, &sd), 0);
    EXPECT_EQ(sd, no_socket);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(SockDebug, TryConnectProbesAndClosesAgain)
{
    Ports p(1);   // listening, so connections succeed
    int fds_before = open_fds();

    uint64_t sd = 12345;
    // The name "somewhere" reaches the held port because KELTO_IP_ADDRESS overrides the lookup.
    // Nobody accepts the connection; the listener's queue is enough for it to succeed.
    EXPECT_EQ(tul__com_try_connect(0, 2, "somewhere", (uint16_t)p.port(0), &sd), 0);
    // The value serves as a yes or no. The descriptor behind it is already closed, so it must not
    // be used or handed to keep.
    EXPECT_NE(sd, no_socket);
    EXPECT_NE(sd, 12345u);
    EXPECT_EQ(open_fds(), fds_before) << "the probe connection is closed at once";

    sd = 12345;
    EXPECT_EQ(tul__com_try_connect(0, 3, "127.0.0.1", (uint16_t)refused_port(), &sd), 0);
    EXPECT_EQ(sd, no_socket);
    sd = 12345;
    // The port does have a listener, so the missing connection can come only from the attempt
    // count of 0.
    EXPECT_EQ(tul__com_try_connect(0, 0, "127.0.0.1", (uint16_t)p.port(0), &sd), 0);
    EXPECT_EQ(sd, no_socket) << "no attempts, no connection";
    EXPECT_EQ(open_fds(), fds_before);
    EXPECT_TRUE(log.entries().empty()) << "the probe writes nothing, even with debug output on";
}

// ---- Address lookup -------------------------------------------------------------------

TEST_F(Sock, HostAddr)
{
    setenv("KELTO_IP_ADDRESS", "10.0.0.5", 1);
    // The override applies to whatever host is asked for, including "localhost", which would
    // otherwise give 127.0.0.1.
    EXPECT_STREQ(tul__com_host_addr("anything"), "10.0.0.5");
    EXPECT_STREQ(tul__com_host_addr("localhost"), "10.0.0.5");

    unsetenv("KELTO_IP_ADDRESS");
    EXPECT_STREQ(tul__com_host_addr("localhost"), "127.0.0.1");
    EXPECT_STREQ(tul__com_host_addr("192.168.1.2"), "192.168.1.2");
    const char *a = tul__com_host_addr("127.0.0.1");
    EXPECT_STREQ(a, "127.0.0.1");
    EXPECT_EQ(tul__com_host_addr("no-such-host.invalid"), nullptr);
    EXPECT_EQ(tul__com_host_addr(""), nullptr);
    // Neither a lookup that finds nothing nor an empty name leaves an entry. The caller has just
    // the null result to go by, unlike the bad pointer below, which is logged.
    EXPECT_TRUE(log.entries().empty());

    EXPECT_EQ(tul__com_host_addr((const char *)1000), nullptr);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{"((ullong)(hostname) > 1000)"}));

    // An address that does not fit its field is refused rather than cut into another one.
    setenv("KELTO_IP_ADDRESS", "255.255.255.2550", 1);
    log.clear();
    EXPECT_EQ(tul__com_host_addr("x"), nullptr);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{
        "((forced)?(int)strlen(forced):0) <= (sizeof(com_sock_state.addr_text)-1)"}));
    setenv("KELTO_IP_ADDRESS", "255.255.255.255", 1);
    EXPECT_STREQ(tul__com_host_addr("x"), "255.255.255.255");
}

TEST_F(Sock, ConnectUsesDottedTextsAsTheyAre)
{
    // KELTO_IP_ADDRESS points nowhere useful: a dotted host text must not be looked up.
    setenv("KELTO_IP_ADDRESS", "10.255.255.1", 1);
    Ports p(1);
    uint64_t sd = 0;
    ASSERT_EQ(tul__com_connect(0, 1, "127.0.0.1", (uint16_t)p.port(0), &sd), 0);
    keep(sd);

    // Four numbers, but no address: every attempt fails without a lookup.
    setenv("KELTO_IP_ADDRESS", "127.0.0.1", 1);
    log.clear();
    // KELTO_IP_ADDRESS now names the address where the held port listens, so a lookup would have
    // led to a connection. The failure with EINVAL shows that the dotted text was used directly.
    EXPECT_EQ(tul__com_connect(0, 2, "127.0.0.256", (uint16_t)p.port(0), &sd), TUL_COM_NO_CONNECTION);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{std::string("5|INTERNAL|connect:") + strerror(EINVAL)}));
}

// ---- Reading and writing --------------------------------------------------------------

TEST_F(Sock, FullReadOfAPeerThatClosesEarly)
{
    int client = -1, server = -1;
    connected_pair(&client, &server);
    ASSERT_EQ(send(client, "abcd", 4, 0), 4);
    ASSERT_EQ(tul__unix_close_socket((uint64_t)client), 0);
    // The kept descriptors are listener, client and accepted socket, so position 1 is the client.
    opened.erase(opened.begin() + 1);   // closed above

    // Ten dots and the terminator. A read of up to ten bytes leaves the terminator in place, and
    // the remaining dots show how far the buffer was written.
    char buf[11] = "..........";
    EXPECT_EQ(tul__com_full_read(server, buf, 10), TUL_COM_CLOSED) << "a short read is no success";
    EXPECT_STREQ(buf, "abcd......");
    EXPECT_EQ(tul__com_full_read(server, buf, 1), TUL_COM_CLOSED);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(Sock, FullReadTimesOutAfterTheShortDelay)
{
    setenv("KELTO_SHORT_DELAY", "1", 1);
    unsetenv("PATH");
    // KELTO_SHORT_DELAY takes effect when tul__com_init runs, so it has to be set before this
    // call. Without PATH the call has no search path to extend.
    ASSERT_EQ(tul__com_init(), 0);
    ASSERT_EQ(tul__com_get_short_delay(), 1);
    int client = -1, server = -1;
    connected_pair(&client, &server);

    ASSERT_EQ(send(client, "xy", 2, 0), 2);
    char buf[5] = "....";
    // Two of four bytes arrive and then nothing for a second. The time-out gives the same status
    // as a closed peer, and the bytes received so far stay in the buffer.
    EXPECT_EQ(tul__com_full_read(server, buf, 4), TUL_COM_CLOSED) << "silent longer than the delay";
    EXPECT_STREQ(buf, "xy..");
    // The connection itself is still good.
    ASSERT_EQ(send(client, "zw", 2, 0), 2);
    // The first two bytes were consumed by the read that timed out, so this one starts with "zw"
    // and writes it at the front of the buffer. A caller that goes on after a time-out must
    // account for such bytes.
    EXPECT_EQ(tul__com_full_read(server, buf, 2), 0);
    EXPECT_STREQ(buf, "zw..");
}

TEST_F(Sock, ReadAndWriteArguments)
{
    int client = -1, server = -1;
    connected_pair(&client, &server);
    // Nothing to move: 0 at once, whatever the buffer.
    EXPECT_EQ(tul__com_full_read(server, nullptr, 0), 0);
    // A negative length counts as nothing to do, the same as 0, and the null buffer is not refused
    // because there is nothing to store.
    EXPECT_EQ(tul__com_full_read(server, nullptr, -3), 0);
    EXPECT_EQ(tul__com_write(client, nullptr, 0), 0);
    EXPECT_TRUE(log.entries().empty());

    EXPECT_EQ(tul__com_full_read(server, (void *)1000, 1), TUL_COM_FAIL);
    EXPECT_EQ(tul__com_write(client, (const void *)1000, 1), TUL_COM_FAIL);
    EXPECT_EQ(log.conditions(src), (std::vector<std::string>{"((ullong)(buf) > 1000)", "((ullong)(buf) > 1000)"}));

    // No such descriptor.
    log.clear();
    char buf[4];
    // A failed read is reported by its status alone, whereas the failed write below also leaves an
    // entry with the system's error text.
    EXPECT_EQ(tul__com_full_read(987, buf, 4), TUL_COM_READ_FAIL);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(tul__com_write(987, "abcd", 4), TUL_COM_WRITE_FAIL);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{sys_entry("write", EBADF)}));
}

TEST_F(Sock, WriteToAPeerThatHasGone)
{
    // Without MSG_NOSIGNAL the default SIGPIPE would end this process.
    int client = -1, server = -1;
    connected_pair(&client, &server);
    ASSERT_EQ(close(server), 0);
    // The accepted socket was kept last and has just been closed by hand, so TearDown must not see
    // it.
    opened.pop_back();

    std::vector<char> chunk(65536, 'q');
    int st = 0;
    // The first write after the peer closed can still succeed, since the kernel takes the bytes
    // before it learns that nobody wants them. Writing is repeated until the status changes, at
    // most 100 times.
    for (int i = 0; i < 100 && st == 0; i++)
        st = tul__com_write(client, chunk.data(), (int)chunk.size());
    EXPECT_EQ(st, TUL_COM_CLOSED);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(Sock, WriteThatWouldBlock)
{
    int client = -1, server = -1;
    connected_pair(&client, &server);
    // On a blocking socket the write below would wait forever once the buffers are full, because
    // this same thread is the only possible reader.
    ASSERT_EQ(fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK), 0);
    // Far more than the two socket buffers hold while nobody reads.
    std::vector<char> big(64 << 20, 'b');
    EXPECT_EQ(tul__com_write(client, big.data(), (int)big.size()), TUL_COM_WOULD_BLOCK);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{sys_entry("write", EAGAIN)}));
}

TEST_F(Sock, ThreadPeerMovesWholeBuffersInPieces)
{
    int client = -1, server = -1;
    connected_pair(&client, &server);

    // Larger than the socket buffers, so both sides loop over partial sends and receives.
    std::vector<unsigned char> out(3 << 20);
    // The first term repeats every 256 bytes, so alone it would not show a block stored at the
    // wrong place. The second adds 1 for every 4096 bytes: offsets 0 and 256 both hold 0, but
    // offset 4096 holds 1.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)(i * 131 + (i >> 12));
    std::vector<unsigned char> in(out.size(), 0);
    int read_st = -1;
    // Reading needs its own thread: 3 MB do not fit the socket buffers, so a write with no reader
    // beside it would not return.
    std::thread reader([&] { read_st = tul__com_full_read(client, in.data(), (int)in.size()); });
    // The first bytes trickle in, in small writes.
    int sent = 0, st = 0;
    // The five pieces are 19 bytes together. The reader has to join them into its single buffer,
    // and the large write afterwards continues at offset 19.
    for (int piece : {1, 2, 3, 5, 8})
        if (st == 0) {
            st = tul__com_write(server, out.data() + sent, piece);
            sent += piece;
        }
    EXPECT_EQ(st, 0);
    EXPECT_EQ(tul__com_write(server, out.data() + sent, (int)out.size() - sent), 0);
    // The reader's status and buffer may be looked at only after the join, which also makes its
    // writes visible to this thread.
    reader.join();
    EXPECT_EQ(read_st, 0);
    EXPECT_TRUE(in == out);

    // And back the other way.
    std::vector<unsigned char> back(out.size(), 0);
    int write_st = -1;
    // The roles change: the socket that connected now writes and the accepted one reads, so both
    // functions are tested at both ends.
    std::thread writer([&] { write_st = tul__com_write(client, out.data(), (int)out.size()); });
    EXPECT_EQ(tul__com_full_read(server, back.data(), (int)back.size()), 0);
    writer.join();
    EXPECT_EQ(write_st, 0);
    EXPECT_TRUE(back == out);
    EXPECT_TRUE(log.entries().empty());
}

// ---- Start-up -------------------------------------------------------------------------

TEST_F(Sock, InitPutsTheToolsFirstInPath)
{
    tul_test::TempDir inst;
    setenv("KELTO_EDIR", inst.path().c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    ASSERT_EQ(tul__com_init(), 0);
    EXPECT_EQ(std::string(getenv("PATH")), inst.path() + "/nv/bin:/usr/bin:/bin");
    // SetUp removed KELTO_SHORT_DELAY, so this is the default delay.
    EXPECT_EQ(tul__com_get_short_delay(), 5);
    EXPECT_EQ(tul__unix_start_sockets(), 0);
    EXPECT_TRUE(log.entries_from(3).empty());

    // No PATH, or an empty one: nothing is added.
    unsetenv("PATH");
    ASSERT_EQ(tul__com_init(), 0);
    EXPECT_EQ(getenv("PATH"), nullptr);
    setenv("PATH", "", 1);
    ASSERT_EQ(tul__com_init(), 0);
    EXPECT_STREQ(getenv("PATH"), "");
}

TEST_F(Sock, InitTakesTheShortDelayFromTheEnvironment)
{
    unsetenv("PATH");
    // The default is there before the first tul__com_init, so a caller that asks early does not
    // get 0.
    EXPECT_EQ(tul__com_get_short_delay(), 5);
    // In order: a value that is not 1 to 99 leaves the delay as it was.
    struct Case {
        const char *value;
        int delay;
    };
    // The order of the rows matters, as each starts from the delay the previous one left: "0"
    // keeps 5 at first but keeps 7 after "7". The whole text must be a number, so "12x" and " 7"
    // are refused, while the leading zero of "01" is accepted.
    const Case cases[] = {{"0", 5}, {"100", 5}, {"abc", 5}, {"12x", 5}, {"", 5}, {"-3", 5}, {" 7", 5},
                          {"7", 7}, {"0", 7}, {"99", 99}, {"01", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.value + "'");
        setenv("KELTO_SHORT_DELAY", c.value, 1);
        ASSERT_EQ(tul__com_init(), 0);
        EXPECT_EQ(tul__com_get_short_delay(), c.delay);
    }
    // Refused values are passed over silently; a wrong setting shows only in the delay that is
    // still in force.
    EXPECT_TRUE(log.entries().empty());
}

} // namespace

// ---- Fault injection ------------------------------------------------------------------

#include "tul_fault.h"

namespace {

using tul_test::Fx;

// Gives the operation a known starting point. PATH has to be set and not empty, because
// tul__com_init adds nothing otherwise and the check would fail.
void inst_and_path(Fx &c)
{
    setenv("KELTO_EDIR", c.dir.c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
}

} // namespace

TUL_OOM_OPS(com_sock,
    {"init", inst_and_path,
     [](Fx &c) {
         std::string want = c.dir + "/nv/bin:";
         // PATH is tested for null first, since a std::string must not be built from a null
         // pointer. Just its beginning is compared, so the check does not depend on what follows
         // the tools directory.
         return TUL_WHOLE(tul__com_init(), getenv("PATH") != nullptr && std::string(getenv("PATH")).rfind(want, 0) == 0);
     },
     nullptr},
);
