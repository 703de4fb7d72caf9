// The three transport threads, the steps table of the transport parts and the socket registration of the selects.
#include <mutex>
#include <vector>

#include "transport/peer_seam.h"
#include "transport/tras_base.h"

// Runs the transport on three threads: one works through the parts' steps and the base sockets,
// one sends, and one receives on the slot sockets. A select is rebuilt on every pass: Register
// empties it and asks each part, the parts answer through TrasSelect_AddSock, and after the wait
// Dispatch calls back the owners of ready sockets. Steps, waits and select parts sit in tables
// shared under two mutexes and are copied out before use, so no part is called with a lock held.
// The loops run until ucRunning falls.
struct stru_TRAS_SELECT {
    struct Entry {
        int iSock;
        // Decides both the set and the callback: 1 waits in the write set for pfunConnected, 0 in
        // the read set for pfunReadable.
        uint8_t ucConnecting;
        PFUN_TRAS_SOCK_CONNECTED pfunConnected;
        PFUN_TRAS_SOCK_READABLE pfunReadable;
        void *pvOwner;
    };
    std::vector<Entry> entries;
    // Stays -1 while no socket is registered; the passes use it to skip the select.
    int iMaxSock = -1;
    QUIL_FDSET hRead = nullptr;
    QUIL_FDSET hWrite = nullptr;
};

namespace {

constexpr uint32_t kProcSelectMs = 20;
constexpr uint32_t kProcIdleSleepMs = 10;
constexpr uint32_t kNoNetSleepMs = 20;
constexpr uint32_t kSendIdleRounds = 20;
constexpr uint32_t kSendSleepMs = 10;
constexpr uint32_t kTunnelSelectMs = 50;
constexpr uint32_t kTunnelIdleSleepMs = 10;
constexpr uint32_t kTunnelErrorSleepMs = 100;
constexpr size_t kProcStack = 0x200000;
constexpr size_t kSendStack = 0x200000;
constexpr size_t kTunnelStack = 0x400000;
constexpr int kThreadPriority = 2;

// The steps table and the waits outlive the context; parts fill them once, before the threads start.
std::mutex g_stepsMutex;
stru_TRAS_STEPS g_struSteps;
stru_TRAS_WAITS g_struWaits;

struct SelectPart {
    PFUN_TRAS_SOCK_REGISTER pfunRegister;
    void *pvOwner;
};
std::mutex g_partsMutex;
std::vector<SelectPart> g_aParts[2];

// A pass works on its own copy, so a table filled meanwhile takes effect on the next pass. A step
// may also call TrasBase_FillSteps, which would deadlock if the mutex were still held.
stru_TRAS_STEPS Steps() {
    std::lock_guard<std::mutex> lock(g_stepsMutex);
    return g_struSteps;
}

void Wait(uint32_t uiMs) {
    void (*pfunSleep)(uint32_t) = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_stepsMutex);
        // Only the pointer is read under the lock; sleeping with it held would stop the other
        // threads from reading their steps.
        pfunSleep = g_struWaits.pfunSleep;
    }
    if (pfunSleep != nullptr) {
        pfunSleep(uiMs);
    } else {
        Quil_Sleep(uiMs);
    }
}

int QuilSelect(stru_TRAS_SELECT *pstruSel, uint32_t uiMs) {
    // Select expects the highest descriptor plus one: with sockets 5 and 9 it gets 10.
    return Quil_SocketSelect(pstruSel->iMaxSock + 1, pstruSel->hRead, pstruSel->hWrite, nullptr,
                             static_cast<int>(uiMs));
}

int Select(stru_TRAS_SELECT *pstruSel, uint32_t uiMs) {
    int (*pfunSelect)(stru_TRAS_SELECT *, uint32_t) = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_stepsMutex);
        pfunSelect = g_struWaits.pfunSelect;
    }
    return pfunSelect != nullptr ? pfunSelect(pstruSel, uiMs) : QuilSelect(pstruSel, uiMs);
}

// Asks every part of one select for its sockets of this pass.
void Register(int iWhich, stru_TRAS_SELECT *pstruSel) {
    // Everything starts empty on each pass, because select overwrites the sets with its result and
    // parts may have closed sockets since.
    pstruSel->entries.clear();
    pstruSel->iMaxSock = -1;
    Quil_InetFDZero(pstruSel->hRead);
    Quil_InetFDZero(pstruSel->hWrite);
    std::vector<SelectPart> parts;
    {
        std::lock_guard<std::mutex> lock(g_partsMutex);
        // The registration functions run on a copy without the lock, so a part may add or remove
        // parts from inside one; the change counts from the next pass.
        parts = g_aParts[iWhich];
    }
    for (const SelectPart &part : parts) {
        part.pfunRegister(pstruSel, part.pvOwner);
    }
}

// Hands the ready sockets to their parts: a connecting socket's result comes from SO_ERROR.
void Dispatch(stru_TRAS_SELECT *pstruSel) {
    // The callbacks run while this loop walks the entries, so they must not add sockets to the
    // same select: a growing vector would invalidate the loop. New sockets are registered on the
    // next pass.
    for (const stru_TRAS_SELECT::Entry &e : pstruSel->entries) {
        if (e.ucConnecting) {
            // A connecting socket becomes writable when the attempt ends, whether it worked or
            // not, so the pending error has to tell the two apart. Failing to read that error
            // counts as a failed connect.
            if (Quil_InetFDIsSet(e.iSock, pstruSel->hWrite) == 1) {
                int iError = 0;
                int iResult = (Quil_SocketGetPendingError(e.iSock, &iError) == 0 && iError == 0) ? 0 : -1;
                e.pfunConnected(e.pvOwner, e.iSock, iResult);
            }
        } else if (Quil_InetFDIsSet(e.iSock, pstruSel->hRead) == 1) {
            e.pfunReadable(e.pvOwner, e.iSock);
        }
    }
}

struct SelectHolder {
    stru_TRAS_SELECT sel;
    SelectHolder() {
        sel.hRead = Quil_InetFDCreate();
        sel.hWrite = Quil_InetFDCreate();
    }
    ~SelectHolder() {
        Quil_InetFDDelete(sel.hRead);
        Quil_InetFDDelete(sel.hWrite);
    }
    // Either set may have failed to be created, so this is checked before the select is used.
    bool Ok() const { return sel.hRead != nullptr && sel.hWrite != nullptr; }
};

// One base select: returns -1 on a select error, else 0.
int ProcBaseSock(stru_TRAS_SELECT *pstruSel) {
    Register(TRAS_SELECT_BASE, pstruSel);
    // With nothing to wait for, the short sleep takes the place of the select's timeout and keeps
    // the thread from spinning.
    if (pstruSel->iMaxSock < 1) {
        Wait(kProcIdleSleepMs);
        return 0;
    }
    int iReady = Select(pstruSel, kProcSelectMs);
    if (iReady < 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Select Listen Socket Error. iReady is 0. errno %d", Quil_SocketGetLastError());
        return -1;
    }
    if (iReady > 0) {
        Dispatch(pstruSel);
    }
    return 0;
}

template <typename F, typename... A>
void RunStep(F pfun, A... args) {
    // Parts that aren't installed leave their entry null, and such a step is skipped.
    if (pfun != nullptr) {
        pfun(args...);
    }
}

void ApplyNetChange(stru_TRAS_BASE *b, const stru_TRAS_STEPS &s) {
    // The one missing step that gets logged; the others are skipped silently.
    if (s.pfunLocalLanNetChange != nullptr) {
        s.pfunLocalLanNetChange();
    } else {
        TRAS_LOG(QUIL_LOG_ERR, "Local is NULl.");
    }
    RunStep(s.pfunNatNetChange);
    RunStep(s.pfunLinkNetChange);
    TrasBase_CloseAllP2PSlot();
    RunStep(s.pfunOldLanNetChange);
    TrasBase_CloseAllOldSlot();
    RunStep(s.pfunPeerNetChange);
    // Cleared only after all steps have run, so they still see the change as pending while they
    // work.
    TRAS_FLAG_SET(b->ucNetChange, 0);
    TRAS_LOG(QUIL_LOG_INFO, "net work change proc ok");
}

void ProcPass(stru_TRAS_BASE *b, stru_TRAS_SELECT *pstruSel, int64_t llNow) {
    const stru_TRAS_STEPS s = Steps();
    if (TRAS_FLAG_GET(b->ucNetChange)) {
        ApplyNetChange(b, s);
    }
    uint8_t ucNetType = TRAS_FLAG_GET(b->ucNetType);
    // Without a network only the slot steps run, so that open slots can still be worked on. No
    // socket is registered and the sleep paces the loop.
    if (ucNetType == TRAS_NET_NONE) {
        RunStep(s.pfunP2PSlotProc, llNow);
        RunStep(s.pfunOldSlotProc, llNow);
        Wait(kNoNetSleepMs);
        return;
    }
    // Without a link part to ask, the link counts as not suspended.
    bool bSuspended = s.pfunLinkIsSuspended != nullptr && s.pfunLinkIsSuspended() != 0;
    // Server link and NAT work need more than a local network, and they pause while the link is
    // suspended. The LAN, peer and slot steps below run in either case.
    if (ucNetType != TRAS_NET_LOCAL_ONLY && !bSuspended) {
        RunStep(s.pfunLinkProcessStatus, llNow);
        RunStep(s.pfunLinkSendBuffer);
        RunStep(s.pfunNatGetLocalIP, llNow);
    }
    // The flag is read again because a new change may have come in since the start of the pass;
    // the old LAN step then waits until that change has been handled.
    if (!TRAS_FLAG_GET(b->ucNetChange) && !TRAS_FLAG_GET(b->ucLanSearch)) {
        RunStep(s.pfunOldLanProc, llNow);
    }
    RunStep(s.pfunLocalLanSearchDevice, llNow);
    RunStep(s.pfunPeerProcStatus, llNow);
    RunStep(s.pfunP2PSlotProc, llNow);
    RunStep(s.pfunOldSlotProc, llNow);
    RunStep(s.pfunUpdateProc, llNow);
    // The select comes last and also paces the loop: it waits up to 20 ms for a socket, or sleeps
    // 10 ms when there is none.
    ProcBaseSock(pstruSel);
}

void SendPass(uint32_t *puiCounter) {
    const stru_TRAS_STEPS s = Steps();
    if (s.pfunP2PSlotSend != nullptr) {
        *puiCounter += s.pfunP2PSlotSend();
    }
    // A pass in which the stream channel sends nothing, or isn't installed, sets the counter
    // straight to the limit, which leads to a sleep unless the old slot step lowers it.
    if (s.pfunStreamChannelSend != nullptr && s.pfunStreamChannelSend() > 0) {
        *puiCounter += 1;
    } else {
        *puiCounter = kSendIdleRounds;
    }
    if (s.pfunOldSlotSend != nullptr) {
        s.pfunOldSlotSend(puiCounter);
    }
    // Even a busy sender pauses: if the stream channel sends on each pass and the other steps add
    // nothing, the counter goes from 1 to 20 and the twentieth pass sleeps 10 ms.
    if (*puiCounter >= kSendIdleRounds) {
        *puiCounter = 0;
        Wait(kSendSleepMs);
    }
}

void TunnelPass(stru_TRAS_SELECT *pstruSel) {
    Register(TRAS_SELECT_SLOT, pstruSel);
    if (pstruSel->iMaxSock <= 0) {
        Wait(kTunnelIdleSleepMs);
        return;
    }
    int iReady = Select(pstruSel, kTunnelSelectMs);
    if (iReady < 0) {
        // A failing select returns at once, so without this longer pause the loop would spin on
        // the error.
        Wait(kTunnelErrorSleepMs);
        return;
    }
    if (iReady > 0) {
        Dispatch(pstruSel);
    }
}

int ProcThread(void *pvArg) {
    auto *b = static_cast<stru_TRAS_BASE *>(pvArg);
    SelectHolder holder;
    if (!holder.Ok()) {
        return -1;
    }
    // The time is read once per pass, so the steps of one pass all work with the same value.
    int64_t llNow = Quil_Time();
    while (TRAS_FLAG_GET(b->ucRunning)) {
        ProcPass(b, &holder.sel, llNow);
        llNow = Quil_Time();
    }
    return 0;
}

int SendThread(void *pvArg) {
    auto *b = static_cast<stru_TRAS_BASE *>(pvArg);
    // The counter lives across passes, so it adds up the work done since the last sleep.
    uint32_t uiCounter = 0;
    while (TRAS_FLAG_GET(b->ucRunning)) {
        SendPass(&uiCounter);
    }
    return 0;
}

int TunnelThread(void *pvArg) {
    auto *b = static_cast<stru_TRAS_BASE *>(pvArg);
    SelectHolder holder;
    if (!holder.Ok()) {
        return -1;
    }
    while (TRAS_FLAG_GET(b->ucRunning)) {
        TunnelPass(&holder.sel);
    }
    return 0;
}

}  // namespace

// ---- steps and waits ----

void TrasBase_FillSteps(const stru_TRAS_STEPS *pstruSteps) {
    std::lock_guard<std::mutex> lock(g_stepsMutex);
    if (pstruSteps == nullptr) {
        g_struSteps = {};
        return;
    }
    // Each part fills only its own entries, so merge what is given.
    const auto *pvSrc = reinterpret_cast<void *const *>(pstruSteps);
    // The table is walked as an array of pointers and only given entries are copied. If one part
    // fills the link steps and another the NAT steps, both stay. A null entry never removes a
    // step; only passing a null table clears them, all at once. The struct must therefore hold
    // nothing but function pointers.
    auto *pvDst = reinterpret_cast<void **>(&g_struSteps);
    static_assert(sizeof(stru_TRAS_STEPS) % sizeof(void *) == 0, "the steps table holds function pointers only");
    for (size_t i = 0; i < sizeof(stru_TRAS_STEPS) / sizeof(void *); ++i) {
        if (pvSrc[i] != nullptr) {
            pvDst[i] = pvSrc[i];
        }
    }
}

void TrasBase_ClearSteps(void) { TrasBase_FillSteps(nullptr); }

void TrasBase_SetWaits(const stru_TRAS_WAITS *pstruWaits) {
    std::lock_guard<std::mutex> lock(g_stepsMutex);
    // Unlike the steps, the waits are replaced as a whole: an entry left null goes back to the
    // real sleep or select.
    g_struWaits = pstruWaits == nullptr ? stru_TRAS_WAITS{} : *pstruWaits;
}

// ---- socket registration ----

int TrasSelect_AddSock(stru_TRAS_SELECT *pstruSel, int iSock, uint8_t ucConnecting,
                       PFUN_TRAS_SOCK_CONNECTED pfunConnected, PFUN_TRAS_SOCK_READABLE pfunReadable, void *pvOwner) {
    // Only the callback for the chosen mode is required, as Dispatch never calls the other one for
    // this entry.
    if (pstruSel == nullptr || iSock < 0 || (ucConnecting ? pfunConnected == nullptr : pfunReadable == nullptr)) {
        return -1;
    }
    // The entry is added only once the set has taken the socket, so the entries and the sets
    // always agree.
    if (Quil_InetFDSet(iSock, ucConnecting ? pstruSel->hWrite : pstruSel->hRead) != 0) {
        return -1;
    }
    pstruSel->entries.push_back(
        {iSock, static_cast<uint8_t>(ucConnecting ? 1 : 0), pfunConnected, pfunReadable, pvOwner});
    if (iSock > pstruSel->iMaxSock) {
        pstruSel->iMaxSock = iSock;
    }
    return 0;
}

uint32_t TrasSelect_Count(const stru_TRAS_SELECT *pstruSel) {
    return pstruSel == nullptr ? 0 : static_cast<uint32_t>(pstruSel->entries.size());
}

int TrasSelect_Has(const stru_TRAS_SELECT *pstruSel, int iSock, uint8_t ucConnecting) {
    if (pstruSel == nullptr) {
        return 0;
    }
    for (const stru_TRAS_SELECT::Entry &e : pstruSel->entries) {
        // Stored modes are 0 or 1, so the argument is reduced the same way before comparing. The
        // same socket waiting in the other mode is not a match.
        if (e.iSock == iSock && e.ucConnecting == (ucConnecting ? 1 : 0)) {
            return 1;
        }
    }
    return 0;
}

int TrasBase_AddSelectPart(int iWhich, PFUN_TRAS_SOCK_REGISTER pfunRegister, void *pvOwner) {
    if ((iWhich != TRAS_SELECT_BASE && iWhich != TRAS_SELECT_SLOT) || pfunRegister == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_partsMutex);
    // The same pair isn't looked for first: added twice, it is asked twice per pass and has to be
    // removed twice.
    g_aParts[iWhich].push_back({pfunRegister, pvOwner});
    return 0;
}

int TrasBase_RemoveSelectPart(int iWhich, PFUN_TRAS_SOCK_REGISTER pfunRegister, void *pvOwner) {
    if (iWhich != TRAS_SELECT_BASE && iWhich != TRAS_SELECT_SLOT) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_partsMutex);
    std::vector<SelectPart> &parts = g_aParts[iWhich];
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        // Function and owner must both match, so two owners can share one registration function.
        if (it->pfunRegister == pfunRegister && it->pvOwner == pvOwner) {
            parts.erase(it);
            return 0;
        }
    }
    return -1;
}

// ---- single passes (tests) ----

void TrasBase_ProcPass(stru_TRAS_BASE *pstruBase, int64_t llNow) {
    if (pstruBase == nullptr) {
        return;
    }
    // Each call builds its own sets, so a single pass runs without the threads and leaves nothing
    // behind for the next.
    SelectHolder holder;
    if (holder.Ok()) {
        ProcPass(pstruBase, &holder.sel, llNow);
    }
}

void TrasBase_SendPass(stru_TRAS_BASE *pstruBase, uint32_t *puiCounter) {
    if (pstruBase != nullptr && puiCounter != nullptr) {
        SendPass(puiCounter);
    }
}

void TrasBase_TunnelPass(stru_TRAS_BASE *pstruBase) {
    if (pstruBase == nullptr) {
        return;
    }
    SelectHolder holder;
    if (holder.Ok()) {
        TunnelPass(&holder.sel);
    }
}

// ---- threads ----

int TrasLoops_StartThreads(stru_TRAS_BASE *b) {
    // Raised before the first thread is created, since a loop that found it at 0 would end at
    // once.
    TRAS_FLAG_SET(b->ucRunning, 1);
    if (Quil_ThreadCreate("TrasBaseProcThread", kThreadPriority, kProcStack, ProcThread, b, 0, &b->hProcThread) != 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Tras Init Create ProcThread Error.");
        // The handle is set to null on failure so that the clean-up below deletes only threads
        // that were really created.
        b->hProcThread = nullptr;
    } else if (Quil_ThreadCreate("TrasBaseSendThread", kThreadPriority, kSendStack, SendThread, b, 0,
                                 &b->hSendThread) != 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Tras Init Create SendThread Error.");
        b->hSendThread = nullptr;
    } else if (Quil_ThreadCreate("TunnelRecvThread", kThreadPriority, kTunnelStack, TunnelThread, b, 0,
                                 &b->hTunnelThread) != 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Tras Init Create TunnelSendThread Error.");
        b->hTunnelThread = nullptr;
    } else {
        return 0;
    }
    // Lowered before the threads are deleted, so that the loops already running come to their end.
    TRAS_FLAG_SET(b->ucRunning, 0);
    QUIL_THREAD *made[] = {&b->hSendThread, &b->hTunnelThread, &b->hProcThread};
    for (QUIL_THREAD *h : made) {
        if (*h != nullptr) {
            Quil_ThreadDelete(*h);
            *h = nullptr;
        }
    }
    return -1;
}

void TrasLoops_StopThreads(stru_TRAS_BASE *b) {
    // Makes a second stop, or one after a failed start, do nothing: in both cases the flag is
    // already down and the handles are null.
    if (!TRAS_FLAG_GET(b->ucRunning)) {
        return;
    }
    TRAS_FLAG_SET(b->ucRunning, 0);
    Quil_ThreadDelete(b->hSendThread);
    b->hSendThread = nullptr;
    TRAS_LOG(QUIL_LOG_INFO, "Stop the SendThread success.");
    Quil_ThreadDelete(b->hTunnelThread);
    b->hTunnelThread = nullptr;
    TRAS_LOG(QUIL_LOG_INFO, "Stop the RecvThread success.");
    Quil_ThreadDelete(b->hProcThread);
    b->hProcThread = nullptr;
    TRAS_LOG(QUIL_LOG_INFO, "Stop the ProcThread success.");
}

void TrasLoops_RunDestroySteps(void) {
    // The peers go first and the server link last. The table itself stays filled;
    // TrasBase_ClearSteps empties it.
    const stru_TRAS_STEPS s = Steps();
    RunStep(s.pfunPeerDestroy);
    RunStep(s.pfunP2PSlotDestroy);
    RunStep(s.pfunStreamChannelDestroy);
    RunStep(s.pfunOldSlotDestroy);
    RunStep(s.pfunLocalLanDestroy);
    RunStep(s.pfunNatDestroy);
    RunStep(s.pfunLinkDestroy);
}
