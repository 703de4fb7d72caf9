// UPnP port forwarding over Debian's libminiupnpc: discover the gateway, map a port with a finite lease, read the
// mapping back, and remove it again; each request runs on a detached worker and reports through its callback.
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kesta.h"
#include "upnp_internal.h"

namespace {

// The worker's buffers and the libminiupnpc calls all run inside these 65536 bytes, which
// StartDetached rounds up to whole pages and raises to the pthreads minimum if needed.
constexpr size_t kWorkerStack = 0x10000;
constexpr int kDiscoverMs = 2000;
// The kinds of device a gateway answers to, asked one after another: the discovery wait is shared between them, so a
// network without a gateway is known after kDiscoverMs in all.
const char *const kDeviceTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                    "urn:schemas-upnp-org:service:WANIPConnection:1",
                                    "urn:schemas-upnp-org:service:WANPPPConnection:1", "upnp:rootdevice", nullptr};
// Must equal the number of entries before the nullptr in kDeviceTypes, because it divides the
// wait: 2000 / 4 gives each type 500 ms.
constexpr int kDeviceTypeCount = 4;
constexpr unsigned char kTtl = 100;

// Read by the worker when it runs, not when the request is made, hence atomic. While set, a
// request ends with result 1, the same as when no device answers.
std::atomic<bool> g_bSearchOff{false};

// Start fills one of these on the heap and hands it to Worker, which owns it from then on and
// deletes it after the callback. The protocol is copied in, so the caller's string need not
// outlive the call.
struct Request {
    char acProto[16];
    int iExtPort;
    int iInPort;
    uint32_t uiUser;
    bool bRemove;
    PFUN_KESTA_UPNP_RESULT pfunCb;
};

bool ProtoOk(const char *pc) { return strcasecmp(pc, "TCP") == 0 || strcasecmp(pc, "UDP") == 0; }

// The mapping of step 5: -1 bad arguments, -2 refused or lost, 0 mapped and read back.
int Redirect(const UPNPUrls &urls, const IGDdatas &data, const Request &r, const char *pcLan, char *pcExt) {
    // These checks run only after a gateway was found, so a bad port or an empty protocol reaches
    // the caller as -1 through the callback, not as a failed start.
    if (r.iExtPort <= 0 || r.iInPort <= 0 || pcLan[0] == '\0' || r.acProto[0] == '\0') {
        std::printf("Wrong arguments\n");
        return -1;
    }
    if (!ProtoOk(r.acProto)) {
        std::printf("invalid protocol\n");
        return -1;
    }
    // Room for three letters and the NUL. Any case is accepted but the gateway gets upper case:
    // "tcp" becomes "TCP".
    char acProto[4];
    std::snprintf(acProto, sizeof(acProto), "%s", strcasecmp(r.acProto, "TCP") == 0 ? "TCP" : "UDP");
    std::string ext = std::to_string(r.iExtPort);
    std::string in = std::to_string(r.iInPort);
    char acExtIp[40] = {};
    // Failure here does not stop the mapping; the request can still end with 0 and an empty
    // external address.
    if (UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, acExtIp) == UPNPCOMMAND_SUCCESS) {
        std::printf("ExternalIPAddress = %s\n", acExtIp);
    } else {
        std::printf("GetExternalIPAddress failed.\n");
    }
    std::string lease = std::to_string(KESTA_UPNP_LEASE_S);
    // The nullptr remote host leaves the mapping open to any peer. Nothing here renews the lease,
    // so a mapping needed for longer has to be requested again.
    int iRet = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, ext.c_str(), in.c_str(), pcLan, nullptr,
                                   acProto, nullptr, lease.c_str());
    if (iRet != UPNPCOMMAND_SUCCESS) {
        std::printf("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", ext.c_str(), in.c_str(), pcLan, iRet,
                    strupnperror(iRet));
        return -2;
    }
    // The library receives no lengths for these buffers, so none may be smaller than it expects;
    // acIntPort, for example, holds five digits and the NUL.
    char acIntClient[40] = {};
    char acIntPort[6] = {};
    char acDesc[80] = {};
    char acEnabled[4] = {};
    char acDuration[16] = {};
    iRet = UPNP_GetSpecificPortMappingEntry(urls.controlURL, data.first.servicetype, ext.c_str(), acProto, nullptr,
                                            acIntClient, acIntPort, acDesc, acEnabled, acDuration);
    if (iRet != UPNPCOMMAND_SUCCESS) {
        std::printf("GetSpecificPortMappingEntry() failed with code %d (%s)\n", iRet, strupnperror(iRet));
        return -2;
    }
    std::printf("InternalIP:Port = %s:%s\n", acIntClient, acIntPort);
    std::printf("external %s:%s %s is redirected to internal %s:%s (duration=%s)\n", acExtIp, ext.c_str(), acProto,
                acIntClient, acIntPort, acDuration);
    // 40 is the size of acExt in Worker; pcExt carries no length, so the two must change together.
    std::snprintf(pcExt, 40, "%s", acExtIp);
    return 0;
}

// The gateway finds the mapping by external port, protocol and remote host, so these must match
// what Redirect sent. Returns -1 for bad arguments, -2 when the gateway refuses.
int Remove(const UPNPUrls &urls, const IGDdatas &data, const Request &r) {
    if (r.iExtPort <= 0 || !ProtoOk(r.acProto)) {
        return -1;
    }
    std::string ext = std::to_string(r.iExtPort);
    int iRet = UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, ext.c_str(),
                                      strcasecmp(r.acProto, "TCP") == 0 ? "TCP" : "UDP", nullptr);
    if (iRet != UPNPCOMMAND_SUCCESS) {
        std::printf("DeletePortMapping(%s) failed with code %d (%s)\n", ext.c_str(), iRet, strupnperror(iRet));
        return -2;
    }
    return 0;
}

void *Worker(void *pvArg) {
    Request *r = static_cast<Request *>(pvArg);
    char acLan[64] = "unset";
    char acExt[40] = {};
    // Stays 1 when the search is off or finds nothing, becomes 2 when devices answer but none is a
    // gateway, and otherwise takes the result of Remove or Redirect.
    int iResult = 1;
    if (!g_bSearchOff) {
        int iError = 0;
        UPNPDev *pstruDevs = upnpDiscoverDevices(kDeviceTypes, kDiscoverMs / kDeviceTypeCount, nullptr, nullptr,
                                                 UPNP_LOCAL_PORT_ANY, 0, kTtl, &iError, 0);
        if (pstruDevs != nullptr) {
            UPNPUrls urls = {};
            IGDdatas data = {};
            char acFound[64] = {};
            // Any non-zero answer goes on, even a gateway that reports no connection; its reply to
            // the command then decides.
            int iIgd = UPNP_GetValidIGD(pstruDevs, &urls, &data, acFound, 40);
            if (iIgd == 0) {
                iResult = 2;
            } else {
                std::snprintf(acLan, sizeof(acLan), "%s", acFound);
                iResult = r->bRemove ? Remove(urls, data, *r) : Redirect(urls, data, *r, acLan, acExt);
                // Only a failed mapping reports the loopback address; a removal, or a search
                // without a gateway, leaves the external address empty.
                if (iResult != 0 && !r->bRemove) {
                    std::snprintf(acExt, sizeof(acExt), "%s", "127.0.0.1");
                }
                FreeUPNPUrls(&urls);
            }
            freeUPNPDevlist(pstruDevs);
        }
    }
    if (r->pfunCb != nullptr) {
        // Runs on the worker thread, and both address strings live on its stack, so the callback
        // must copy what it wants to keep.
        r->pfunCb(iResult, acLan, acExt, r->iExtPort, r->iInPort, r->uiUser);
    }
    delete r;
    return nullptr;
}

// Returns 1 once the worker is started, which says nothing about the mapping, and 0 when it could
// not start, in which case the callback is never called.
int Start(const char *pcProto, int iPort, uint32_t uiUser, bool bRemove, PFUN_KESTA_UPNP_RESULT pfunCb) {
    Request *r = new (std::nothrow) Request{};
    if (r == nullptr) {
        return 0;
    }
    std::snprintf(r->acProto, sizeof(r->acProto), "%s", pcProto != nullptr ? pcProto : "");
    r->iExtPort = iPort;
    r->iInPort = iPort;
    r->uiUser = uiUser;
    r->bRemove = bRemove;
    r->pfunCb = pfunCb;
    // On success r belongs to the worker, which may already have deleted it, so it must not be
    // touched afterwards; on failure it is still ours to delete.
    if (kesta_upnp::StartDetached(kWorkerStack, Worker, r) != 0) {
        delete r;
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" KESTA_API int Kesta_UpnpDetectAndPortForward(const char *pcProto, int iPort, int /*iUnused*/,
                                                        uint32_t uiUser, PFUN_KESTA_UPNP_RESULT pfunCb) {
    return Start(pcProto, iPort, uiUser, false, pfunCb);
}

extern "C" KESTA_API int Kesta_UpnpRemovePortForward(const char *pcProto, int iPort, uint32_t uiUser,
                                                     PFUN_KESTA_UPNP_RESULT pfunCb) {
    return Start(pcProto, iPort, uiUser, true, pfunCb);
}

extern "C" KESTA_API void Kesta_UpnpTestSetSearchOff(int iOff) { g_bSearchOff = iOff != 0; }

extern "C" KESTA_API void Kesta_UpnpTestFailThreads(int iFail) { kesta_upnp::SetFailThreads(iFail != 0); }
