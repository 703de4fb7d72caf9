// Internals shared by the network files of the OS layer (addresses, sockets, select).
#ifndef QUIL_NET_INTERNAL_H
#define QUIL_NET_INTERNAL_H

#include <sys/socket.h>

#include "quil.h"

namespace quil::net {

// Fills a socket address from a record; false for an unknown family.
bool ToSockaddr(const stru_QUIL_ADDR &addr, sockaddr_storage *out, socklen_t *len);

// Fills a record (address and port) from a socket address; false for a family other than IPv4 and IPv6.
bool FromSockaddr(const sockaddr *sa, stru_QUIL_ADDR *out);

// Records err as the calling thread's last socket error (read by Quil_SocketGetLastError).
void SetLastError(int err);

}  // namespace quil::net

#endif  // QUIL_NET_INTERNAL_H
