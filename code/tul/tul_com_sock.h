/* Plain TCP connections over IPv4: a server side that listens on the first free port of
 * a range and accepts callers, a client side that connects with a number of attempts,
 * and reads and writes of whole buffers.  There is no framing: both ends agree on
 * lengths themselves.
 *
 * Sockets are handed out as 64-bit values and taken in as ints; ports are in host order.
 * The address texts live in one module buffer that the next lookup overwrites, so
 * lookups must not run on several threads at once; reads and writes on different
 * sockets may.  Closing a socket is the caller's business (tul__unix_close_socket). */
#ifndef TUL_COM_SOCK_H
#define TUL_COM_SOCK_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Starts the socket layer, puts the installation's tool directory (installation
 * directory + "/nv/bin") in front of PATH when PATH is set, and takes the short delay
 * from KELTO_SHORT_DELAY (1 to 99 seconds).  0 or 5001. */
TUL_API int tul__com_init(void);
/* The read time-out in seconds: 5 unless tul__com_init took another from the environment. */
TUL_API int tul__com_get_short_delay(void);

/* A listening socket on the address of the local host name (or KELTO_IP_ADDRESS), on
 * the first port from first_port up that is free, tried while below end_port; the first
 * port is tried in any case.  Sets *port_p and *sock_p.  0, 5001, or 5004 when no port
 * was free. */
TUL_API int tul__com_create_socket(int first_port, int end_port, int *port_p, uint64_t *sock_p);
/* Waits for a caller on a listening socket; sets *new_sock_p and the caller's host name
 * (cut to hostname_len - 1 bytes; "Unknown" when its address has no name).  Keep-alive is
 * on for the new socket.  0, 5001 or 5003. */
TUL_API int tul__com_accept(int listen_sock, uint64_t *new_sock_p, char *hostname, int hostname_len);
/* Connects to a host (a dotted address, or a name that is looked up) with up to
 * num_retries attempts, one right after the other.  timeout is checked, not used.
 * 0 and *ret_sd, 5001, or 5009 when no attempt succeeded. */
TUL_API int tul__com_connect(int timeout, int num_retries, const char *hostname, uint16_t port, uint64_t *ret_sd);
/* The same quietly, as a probe: answers 0 once the arguments pass; *ret_sd is
 * (uint64_t)-1 when no attempt succeeded, another value when one did.  The probe
 * connection is closed again at once. */
TUL_API int tul__com_try_connect(int timeout, int num_retries, const char *hostname, uint16_t port,
                                 uint64_t *ret_sd);
/* The IPv4 address of a host name in dotted form (the value of KELTO_IP_ADDRESS for
 * every name when it is set), or null when the name does not resolve.  The text lives
 * in a module buffer until the next lookup. */
TUL_API const char *tul__com_host_addr(const char *hostname);

/* Reads exactly count bytes, waiting at most the short delay for each piece.  0; 5010
 * when the other end closes or is silent for longer; 5005 on another failure.  The
 * bytes received before a failure are in buf. */
TUL_API int tul__com_full_read(int sock, void *buf, int count);
/* Writes all count bytes.  0; 5010 when the other end has gone; 5011 when the write
 * would block; 5008 on another failure. */
TUL_API int tul__com_write(int sock, const void *buf, int count);

/* Starts the operating system's socket layer once for the process.  Always 0. */
TUL_API int tul__unix_start_sockets(void);

TUL_END_DECLS

#endif
