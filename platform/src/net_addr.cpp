// Address records, name resolution, byte order, and the local addresses (interfaces or a test list).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "net_internal.h"
#include "quil_internal.h"

namespace quil::net {

// Converts between the library's address records and socket addresses, parses and prints IP text,
// resolves host names, and lists the machine's own addresses. Records keep the port in host order
// and the address bytes in network order. Lookups turn each system result into a record and add it
// to a fixed-size list without duplicates. The local, broadcast and multicast queries first
// consult one shared set of overrides, guarded by its own mutex, which the test setters fill or
// clear.
bool ToSockaddr(const stru_QUIL_ADDR &addr, sockaddr_storage *out, socklen_t *len) {
    std::memset(out, 0, sizeof(*out));
    if (addr.usFamily == QUIL_AF_INET) {
        auto *sin = reinterpret_cast<sockaddr_in *>(out);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(addr.usPort);
        std::memcpy(&sin->sin_addr, addr.aucAddr, 4);
        *len = sizeof(*sin);
        return true;
    }
    if (addr.usFamily == QUIL_AF_INET6) {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(out);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(addr.usPort);
        std::memcpy(&sin6->sin6_addr, addr.aucAddr, 16);
        *len = sizeof(*sin6);
        return true;
    }
    return false;
}

// Zeroing the record first leaves the 12 bytes after an IPv4 address at zero, which SameAddr
// relies on when it compares all 16. An address of any other family gives false and an empty
// record.
bool FromSockaddr(const sockaddr *sa, stru_QUIL_ADDR *out) {
    std::memset(out, 0, sizeof(*out));
    if (sa->sa_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(sa);
        out->usFamily = QUIL_AF_INET;
        out->usPort = ntohs(sin->sin_port);
        std::memcpy(out->aucAddr, &sin->sin_addr, 4);
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        out->usFamily = QUIL_AF_INET6;
        out->usPort = ntohs(sin6->sin6_port);
        std::memcpy(out->aucAddr, &sin6->sin6_addr, 16);
        return true;
    }
    return false;
}

}  // namespace quil::net

namespace {

using quil::net::FromSockaddr;

// Addresses that tests put in place of the machine's, so network tests never depend on (or reach) a real network.
struct TestAddrs {
    std::mutex lock;
    bool have_local = false;
    std::vector<stru_QUIL_ADDR> local;
    bool have_broadcast = false;
    stru_QUIL_ADDR broadcast{};
    bool have_multicast = false;
    stru_QUIL_ADDR multicast{};
};

// The static is built on first use, and the language makes that first call thread-safe.
TestAddrs &Overrides() {
    static TestAddrs overrides;
    return overrides;
}

// Tries IPv4 text first, then IPv6. The port stays 0 for the caller to fill in.
bool ParseIp(const char *ip, stru_QUIL_ADDR *out) {
    std::memset(out, 0, sizeof(*out));
    if (inet_pton(AF_INET, ip, out->aucAddr) == 1) {
        out->usFamily = QUIL_AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, ip, out->aucAddr) == 1) {
        out->usFamily = QUIL_AF_INET6;
        return true;
    }
    return false;
}

bool FamilyWanted(int families, uint16_t family) {
    return families == QUIL_AI_ANY || (families == QUIL_AI_IPV4 && family == QUIL_AF_INET) ||
           (families == QUIL_AI_IPV6 && family == QUIL_AF_INET6);
}

bool SameAddr(const stru_QUIL_ADDR &a, const stru_QUIL_ADDR &b) {
    return a.usFamily == b.usFamily && a.usPort == b.usPort && std::memcmp(a.aucAddr, b.aucAddr, 16) == 0;
}

// Appends unless already listed or the list is full.
void AddUnique(stru_QUIL_HOST_LIST *list, const stru_QUIL_ADDR &addr) {
    for (uint32_t i = 0; i < list->uiCount; ++i) {
        if (SameAddr(list->astruAddr[i], addr)) return;
    }
    // When the list is full, further addresses are dropped without an error.
    if (list->uiCount < QUIL_HOST_LIST_MAX) list->astruAddr[list->uiCount++] = addr;
}

// Appends to the list without clearing it, so callers pass an empty one. Success means at least
// one usable address: a lookup that yields only other families returns -1.
int Resolve(const char *host, uint16_t port, int socktype, int family, int flags, stru_QUIL_HOST_LIST *list) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = socktype;
    // No AI_ADDRCONFIG: it hides loopback names on a host (or namespace) whose only interface is lo.
    hints.ai_flags = flags | AI_NUMERICSERV;
    // The largest port, 65535, takes five digits and a terminator, so eight bytes are enough.
    char service[8];
    std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo *res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0 || res == nullptr) return -1;
    for (addrinfo *ai = res; ai != nullptr; ai = ai->ai_next) {
        stru_QUIL_ADDR addr;
        if (ai->ai_addr != nullptr && FromSockaddr(ai->ai_addr, &addr)) AddUnique(list, addr);
    }
    freeaddrinfo(res);
    return list->uiCount > 0 ? 0 : -1;
}

// Tests the first ten bits: fe80 and febf match, since 0xbf & 0xc0 is 0x80, while fec0 does not.
bool IsLinkLocal6(const stru_QUIL_ADDR &addr) {
    // fe80::/10 needs an interface index that the record has no room for.
    return addr.usFamily == QUIL_AF_INET6 && addr.aucAddr[0] == 0xfe && (addr.aucAddr[1] & 0xc0) == 0x80;
}

}  // namespace

extern "C" {

uint16_t Quil_InetHtons(uint16_t usHost) { return htons(usHost); }
uint32_t Quil_InetHtonl(uint32_t uiHost) { return htonl(uiHost); }
uint16_t Quil_InetNtohs(uint16_t usNet) { return ntohs(usNet); }
uint32_t Quil_InetNtohl(uint32_t uiNet) { return ntohl(uiNet); }

int Quil_InetAddr(const char *pcIp, uint16_t usPort, stru_QUIL_ADDR *pstruAddr) {
    if (pcIp == nullptr || pstruAddr == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // Parsing into a local leaves the caller's record untouched when the text is not an address.
    stru_QUIL_ADDR addr;
    if (!ParseIp(pcIp, &addr)) return -1;
    addr.usPort = usPort;
    *pstruAddr = addr;
    return 0;
}

char *Quil_InetAddrNtoa(const stru_QUIL_ADDR *pstruAddr, char *pcBuf, size_t uiSize) {
    if (pstruAddr == nullptr || pcBuf == nullptr || uiSize == 0) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    int af = pstruAddr->usFamily == QUIL_AF_INET ? AF_INET : pstruAddr->usFamily == QUIL_AF_INET6 ? AF_INET6 : -1;
    char text[INET6_ADDRSTRLEN];
    // Text is built in a buffer large enough for either family, then copied only if it fits with
    // its terminator. An unknown family or a short buffer gives an empty string, not null; null is
    // kept for bad arguments.
    if (af < 0 || inet_ntop(af, pstruAddr->aucAddr, text, sizeof(text)) == nullptr || std::strlen(text) >= uiSize) {
        pcBuf[0] = '\0';
        return pcBuf;
    }
    std::memcpy(pcBuf, text, std::strlen(text) + 1);
    return pcBuf;
}

int Quil_InetGetAddrInfo(const char *pcHost, uint16_t usPort, int iSockType, int iFamilies,
                         stru_QUIL_HOST_LIST *pstruList) {
    if (pstruList == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // Cleared before the other checks, so a call that fails on them still leaves an empty list.
    std::memset(pstruList, 0, sizeof(*pstruList));
    if ((iSockType != QUIL_SOCK_TCP && iSockType != QUIL_SOCK_UDP) || iFamilies < QUIL_AI_ANY ||
        iFamilies > QUIL_AI_IPV6) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int family = iFamilies == QUIL_AI_IPV4 ? AF_INET : iFamilies == QUIL_AI_IPV6 ? AF_INET6 : AF_UNSPEC;
    int socktype = iSockType == QUIL_SOCK_TCP ? SOCK_STREAM : SOCK_DGRAM;
    bool passive = pcHost == nullptr || pcHost[0] == '\0';
    return Resolve(passive ? nullptr : pcHost, usPort, socktype, family, passive ? AI_PASSIVE : 0, pstruList);
}

void Quil_InetClearHostList(stru_QUIL_HOST_LIST *pstruList) {
    if (pstruList != nullptr) std::memset(pstruList, 0, sizeof(*pstruList));
}

int Quil_InetGetHostByName(const char *pcHost, stru_QUIL_HOST_LIST *pstruList) {
    if (pstruList != nullptr) std::memset(pstruList, 0, sizeof(*pstruList));
    if (pcHost == nullptr || pcHost[0] == '\0' || pstruList == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // One socket kind, so that each address comes back once.
    if (Resolve(pcHost, 0, SOCK_STREAM, AF_UNSPEC, 0, pstruList) != 0) return -1;
    return static_cast<int>(pstruList->uiCount);
}

// Returns the number of addresses listed, which may be 0, or -1 on failure.
int Quil_InetGetLocalAddrs(int iFamilies, stru_QUIL_HOST_LIST *pstruList) {
    if (pstruList == nullptr || iFamilies < QUIL_AI_ANY || iFamilies > QUIL_AI_IPV6) {
        quil::LogBadArg(__func__);
        return -1;
    }
    std::memset(pstruList, 0, sizeof(*pstruList));
    {
        TestAddrs &o = Overrides();
        std::lock_guard<std::mutex> guard(o.lock);
        if (o.have_local) {
            for (const stru_QUIL_ADDR &addr : o.local) {
                if (FamilyWanted(iFamilies, addr.usFamily)) AddUnique(pstruList, addr);
            }
            // An active override ends the call here even if the family filter left nothing, so the
            // real interfaces are not read.
            return static_cast<int>(pstruList->uiCount);
        }
    }
    ifaddrs *ifs = nullptr;
    if (getifaddrs(&ifs) != 0) return -1;
    for (ifaddrs *ifa = ifs; ifa != nullptr; ifa = ifa->ifa_next) {
        stru_QUIL_ADDR addr;
        // An interface entry may have no address, and on Linux some carry link-layer ones, which
        // FromSockaddr rejects. Interfaces that are down are skipped too.
        if (ifa->ifa_addr == nullptr || (ifa->ifa_flags & IFF_UP) == 0 || !FromSockaddr(ifa->ifa_addr, &addr)) {
            continue;
        }
        addr.usPort = 0;
        if (FamilyWanted(iFamilies, addr.usFamily) && !IsLinkLocal6(addr)) AddUnique(pstruList, addr);
    }
    freeifaddrs(ifs);
    return static_cast<int>(pstruList->uiCount);
}

int Quil_InetGetOneLocalIp(char *pcOut, size_t uiSize) {
    // INET_ADDRSTRLEN is 16, room for the longest dotted address and its terminator, so the later
    // conversion cannot run short.
    if (pcOut == nullptr || uiSize < INET_ADDRSTRLEN) {
        if (pcOut != nullptr && uiSize > 0) pcOut[0] = '\0';
        quil::LogBadArg(__func__);
        return -1;
    }
    pcOut[0] = '\0';
    stru_QUIL_HOST_LIST list;
    // Covers both a failed query and a machine with no IPv4 address; the output is already an
    // empty string.
    if (Quil_InetGetLocalAddrs(QUIL_AI_IPV4, &list) <= 0) return -1;
    const stru_QUIL_ADDR *pick = &list.astruAddr[0];
    for (uint32_t i = 0; i < list.uiCount; ++i) {
        if (list.astruAddr[i].aucAddr[0] != 127) {
            pick = &list.astruAddr[i];
            break;
        }
    }
    Quil_InetAddrNtoa(pick, pcOut, uiSize);
    return 0;
}

int Quil_InetGetBroadcastAddr(uint16_t usPort, stru_QUIL_ADDR *pstruAddr) {
    if (pstruAddr == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    stru_QUIL_ADDR addr{};
    addr.usFamily = QUIL_AF_INET;
    std::memset(addr.aucAddr, 0xff, 4);
    {
        TestAddrs &o = Overrides();
        std::lock_guard<std::mutex> guard(o.lock);
        if (o.have_broadcast) addr = o.broadcast;
    }
    // Set after the override is copied, so the caller's port replaces the one stored there.
    addr.usPort = usPort;
    *pstruAddr = addr;
    return 0;
}

int Quil_InetGetMulticastAddr(const char *pcGroup, uint16_t usPort, stru_QUIL_ADDR *pstruAddr) {
    if (pcGroup == nullptr || pstruAddr == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    stru_QUIL_ADDR addr;
    // The group is parsed even when an override will replace it, so malformed text fails in either
    // case.
    if (!ParseIp(pcGroup, &addr)) return -1;
    {
        TestAddrs &o = Overrides();
        std::lock_guard<std::mutex> guard(o.lock);
        if (o.have_multicast) addr = o.multicast;
    }
    addr.usPort = usPort;
    *pstruAddr = addr;
    return 0;
}

// Replaces the whole override list at once. A null array or a count of 0 removes the override and
// brings back the real interfaces; one bad entry returns -1 and leaves the earlier list in place.
int Quil_TestSetLocalAddrs(const char *const *ppcIps, uint32_t uiCount) {
    std::vector<stru_QUIL_ADDR> addrs;
    if (ppcIps != nullptr && uiCount > 0) {
        if (uiCount > QUIL_HOST_LIST_MAX) return -1;
        for (uint32_t i = 0; i < uiCount; ++i) {
            stru_QUIL_ADDR addr;
            if (ppcIps[i] == nullptr || !ParseIp(ppcIps[i], &addr)) return -1;
            addrs.push_back(addr);
        }
    }
    TestAddrs &o = Overrides();
    std::lock_guard<std::mutex> guard(o.lock);
    // Must come before the swap, after which addrs holds the old list.
    o.have_local = !addrs.empty();
    o.local.swap(addrs);
    return 0;
}

int Quil_TestSetBroadcastAddr(const char *pcIp) {
    stru_QUIL_ADDR addr{};
    // Null clears the override. Other text must be IPv4, as broadcast does not exist in IPv6.
    if (pcIp != nullptr && (!ParseIp(pcIp, &addr) || addr.usFamily != QUIL_AF_INET)) return -1;
    TestAddrs &o = Overrides();
    std::lock_guard<std::mutex> guard(o.lock);
    o.have_broadcast = pcIp != nullptr;
    o.broadcast = addr;
    return 0;
}

// Accepts either family, and null clears the override. Parsing happens before the lock, so bad
// text changes nothing.
int Quil_TestSetMulticastAddr(const char *pcIp) {
    stru_QUIL_ADDR addr{};
    if (pcIp != nullptr && !ParseIp(pcIp, &addr)) return -1;
    TestAddrs &o = Overrides();
    std::lock_guard<std::mutex> guard(o.lock);
    o.have_multicast = pcIp != nullptr;
    o.multicast = addr;
    return 0;
}

}  // extern "C"
