// The update list, the RV_ exports and the update step of every task.
#include <atomic>
#include <cstring>

#include "transport/tras_old_lan.h"
#include "update/update_internal.h"

namespace upd {
namespace {

// Bounds the waits in states 4, 6 and 11, counted from llStateTime. The comparison is strict, so
// 15 s elapsed still waits and 16 s fails.
constexpr int64_t kAnswerTimeoutS = 15;
// Counted from llRequestTime, not from the state's start: it limits a device's silence while it
// downloads and the resends of the start request.
constexpr int64_t kDeviceTimeoutS = 180;
// Running out is no failure: state 14 moves on to the version wait either way.
constexpr int64_t kInstallWaitS = 11;
constexpr int64_t kVersionWaitS = 240;
constexpr int64_t kProgressS = 1; // progress goes out every second, within the 2 s and 3 s asked
// Limits the send calls per task in one step, because every task is stepped under the same mutex
// and a long image would hold up the others.
constexpr int kPacketSteps = 21;
// Exclusive bound: a device reporting exactly this version still gets its image from this side.
constexpr uint32_t kSelfDownloadSdk = 0x1010106;

struct Notices {
    PFUN_RV_CHECK_NOTICE pfunCheck = nullptr;
    PFUN_RV_DOWN_NOTICE pfunDown = nullptr;
    PFUN_RV_UPDATE_NOTICE pfunUpdate = nullptr;
    uint32_t uiUser = 0;
};

// Guards g_notices alone, apart from the update mutex, so setting callbacks does not wait for a
// step in progress.
std::mutex g_noticeMutex;
Notices g_notices;
std::atomic<bool> g_bInstalled{false};

// Rounds down, so 199 of 200 gives 99. The product is widened to 64 bits because 50,000,000 * 100
// no longer fits in 32. An unknown size of 0 gives 0 instead of a division by zero.
uint32_t Percent(uint32_t uiPart, uint32_t uiWhole) {
    return uiWhole == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(uiPart) * 100 / uiWhole);
}

// Changing the state restarts its timeout, since the waits measure from llStateTime. Calling this
// again for the same state would extend the wait.
void SetState(Task *t, uint8_t ucState, int64_t llNow) {
    t->ucState = ucState;
    t->llStateTime = llNow;
}

// Resets one run but keeps ucChecked, the size, sign, URLs and version, which a retry needs. It
// closes nothing, so CloseAllLocked has to come first or an open transfer would outlive its
// counters.
void ClearRun(Task *t) {
    t->ucRequest = kReqNone;
    t->ucConnect = kConnNone;
    t->ucDeviceDownloads = 0;
    t->ucReqAnswer = 0;
    t->ucStartAnswer = 0;
    t->ucDownResult = kDownNone;
    t->ucSendResult = 0;
    t->ucVersionReport = 0;
    t->uiDownloaded = 0;
    t->uiSent = 0;
    t->uiPacketLen = 0;
    t->uiPacketOffset = 0;
    t->uiRecvLen = 0;
    t->llRequestTime = 0;
    // The key belongs to a single run; the next request answer writes a new one.
    std::memset(t->aucKey, 0, sizeof(t->aucKey));
}

// The image is there with the checked size and MD5.
bool ImageReady(const Task *t) {
    std::string strImage;
    // The order matters: the sign is validated before it is used, and the cheap size comparison
    // spares hashing a file of the wrong length.
    return SignIsValid(t->acFileSign) && ImagePath(t, &strImage) &&
           Quil_FileSize(strImage.c_str()) == static_cast<int64_t>(t->uiFileSize) &&
           FileMatchesSign(strImage.c_str(), t->acFileSign);
}

// The download step moves a verified temporary file to the image's name; a bad one is removed.
void FinishDownload(Task *t, Events &ev, int64_t llNow) {
    std::string strTmp, strImage, strDir;
    bool bPaths = TmpPath(t, &strTmp) && ImagePath(t, &strImage) && TaskDir(t, &strDir);
    // The hash is checked before the rename, so this step gives the image's name only to content
    // that matched the sign. A failed rename takes the failure path below.
    if (bPaths && FileMatchesSign(strTmp.c_str(), t->acFileSign) &&
        Quil_FileRename(strTmp.c_str(), strImage.c_str()) == 0) {
        Quil_DirRecurRmv(strDir.c_str());
        UPD_LOG(QUIL_LOG_INFO, "update client check file crc success, device[%s]", t->acDid);
        Down(ev, t, 100, 0);
        SetState(t, 2, llNow);
        return;
    }
    // If a path could not be built, nothing is deleted, as the strings may not name the task's own
    // files.
    if (bPaths) {
        Quil_FileRemove(strTmp.c_str());
        Quil_DirRecurRmv(strDir.c_str());
    }
    UPD_LOG(QUIL_LOG_ERR, "update client check file crc fail, filecrc[%s] ,device[%s]", t->acFileSign, t->acDid);
    // The result of -1 marks the failure, not the percentage: a complete file with a wrong MD5
    // reports 100 and -1. State 17 then adds an update notice with phase 6.
    Down(ev, t, static_cast<int>(Percent(t->uiDownloaded, t->uiFileSize)), -1);
    SetState(t, 17, llNow);
}

// Handles state 0, where a request starts work. A device that downloads the image itself also
// stays here until StatusLocked sees 100 percent and moves it to state 2.
void StepIdle(Task *t, Events &ev, int64_t llNow) {
    switch (t->ucRequest) {
        case kReqDownload:
            // Without a finished check the request is dropped, and the application gets no
            // callback for it.
            if (!t->ucChecked) {
                UPD_LOG(QUIL_LOG_WARN, "update client start download file, but not check version, device[%s]",
                        t->acDid);
                t->ucRequest = kReqNone;
                return;
            }
            // RV_DownVersion can put a task back to state 0 in the middle of a run, so whatever
            // that run left open is closed before a new download begins.
            CloseAllLocked(t);
            // An image already on disk skips the download: the application sees 100 percent at
            // once and the task waits in state 2.
            if (ImageReady(t)) {
                Down(ev, t, 100, 0);
                t->uiDownloaded = t->uiFileSize;
                SetState(t, 2, llNow);
                return;
            }
            if (StartDownloadLocked(t, ev)) {
                SetState(t, 1, llNow);
                t->ucDownResult = kDownRunning;
                // Counting from now puts the first progress notice one second after the start.
                t->llProgressTime = llNow;
            } else {
                Down(ev, t, 0, -1);
                SetState(t, 17, llNow);
            }
            return;
        case kReqUpdate:
            // A failed update keeps what the check found, so it can be tried again with the image at hand.
            if (!t->ucChecked) {
                UPD_LOG(QUIL_LOG_WARN, "update client start update version, but not check version, device[%s]",
                        t->acDid);
                t->ucRequest = kReqNone;
            } else if (!t->ucDeviceDownloads && ImageReady(t)) {
                // ClearRun zeroed the counter after the failed run. The request stays set, so
                // state 2 finds it on the next step and goes on to state 3.
                t->uiDownloaded = t->uiFileSize;
                SetState(t, 2, llNow);
            } else {
                UPD_LOG(QUIL_LOG_WARN, "update client start update version, but no image, device[%s]", t->acDid);
                t->ucRequest = kReqNone;
            }
            return;
        case kReqCancel:
            if (t->ucDeviceDownloads) {
                std::vector<uint8_t> m = LegacyMsg(TRAS_UPDATE_CMD_CANCEL, {});
                // If the send fails, the state and the request stay as they are, so the next step
                // tries the cancel again.
                if (Ops().pfunSendLegacy(t->acDid, m.data(), static_cast<uint32_t>(m.size())) > 0) {
                    SetState(t, 17, llNow);
                }
            } else {
                SetState(t, 17, llNow);
            }
            return;
        case kReqFailed:
            if (t->ucDeviceDownloads) {
                SetState(t, 17, llNow);
            }
            return;
        default:
            break;
    }
    // StatusLocked renews llRequestTime with each progress report, so this ends a download after
    // more than 180 s of silence, however long the whole download takes.
    if (t->ucDeviceDownloads && llNow - t->llRequestTime > kDeviceTimeoutS) {
        Down(ev, t, 0, -1);
        UPD_LOG(QUIL_LOG_ERR, "upgrade time out close");
        SetState(t, 17, llNow);
    }
}

// Polls ucDownResult and turns it into notices and state changes; the transfer itself does not run
// in this step.
void StepDownloading(Task *t, Events &ev, int64_t llNow) {
    if (t->ucDownResult == kDownRunning && llNow - t->llProgressTime >= kProgressS) {
        t->llProgressTime = llNow;
        Down(ev, t, static_cast<int>(Percent(t->uiDownloaded, t->uiFileSize)), 0);
    }
    if (t->ucDownResult == kDownDone) {
        FinishDownload(t, ev, llNow);
        return;
    }
    if (t->ucDownResult == kDownFailed) {
        Down(ev, t, static_cast<int>(Percent(t->uiDownloaded, t->uiFileSize)), -1);
        SetState(t, 17, llNow);
        return;
    }
    // Tested after the results, so a download that finished before the cancel is still verified
    // and renamed. State 2 then sees the same cancel on the next step.
    if (t->ucRequest == kReqCancel || t->ucRequest == kReqFailed) {
        SetState(t, 17, llNow);
    }
}

// Asks the device to begin. When this side holds the image, the request is sent once and a failed
// send ends the run. When the device fetched the image, the start request is repeated on each step
// until it is sent or 180 s have passed.
void StepAsk(Task *t, int64_t llNow) {
    if (!t->ucDeviceDownloads) {
        std::vector<uint8_t> m = UpdateRequest(t, 0);
        if (Ops().pfunSendLegacy(t->acDid, m.data(), static_cast<uint32_t>(m.size())) > 0) {
            SetState(t, 4, llNow);
            UPD_LOG(QUIL_LOG_INFO, "update client send update version req to device ok, wait for rsp, device[%s]",
                    t->acDid);
        } else {
            SetState(t, 17, llNow);
            UPD_LOG(QUIL_LOG_ERR, "update client send update version req to device err, device[%s]", t->acDid);
        }
        return;
    }
    // RV_UpdateVersion sets the time to 0, which marks the first attempt here.
    if (t->llRequestTime == 0) {
        t->llRequestTime = llNow; // the update request starts the 180 s of resends
    }
    std::vector<uint8_t> m = StartRequest(t);
    if (Ops().pfunSendLegacy(t->acDid, m.data(), static_cast<uint32_t>(m.size())) > 0) {
        SetState(t, 4, llNow);
        UPD_LOG(QUIL_LOG_INFO, "upgrade send reset image req OK ");
    } else if (llNow - t->llRequestTime > kDeviceTimeoutS) {
        UPD_LOG(QUIL_LOG_ERR, "upgrade reset image time out close");
        SetState(t, 17, llNow);
    }
}

// ucReqAnswer is filled in by TrasUpdate_ProcLegacyCmd. For a device that fetched the image itself
// only the timeout applies here, because its start answer changes the state directly.
void StepWaitAnswer(Task *t, int64_t llNow) {
    if (!t->ucDeviceDownloads && t->ucReqAnswer == 2) {
        UPD_LOG(QUIL_LOG_WARN, "update client recv update version rsp, code [%d] is reject update, device[%s]", 2,
                t->acDid);
        SetState(t, 17, llNow);
    } else if (!t->ucDeviceDownloads && t->ucReqAnswer == 1) {
        UPD_LOG(QUIL_LOG_INFO, "update client recv update version rsp, code [%d] is agree update, device[%s]", 1,
                t->acDid);
        SetState(t, 5, llNow);
    } else if (llNow - t->llStateTime > kAnswerTimeoutS) {
        // Reached only when no answer is stored, so one that arrived late but before this step
        // still counts.
        UPD_LOG(QUIL_LOG_ERR, "update client recv update version rsp timeout, device[%s]", t->acDid);
        SetState(t, 17, llNow);
    }
}

// Sends the image in batches over the direct socket. ucSendResult is 0 while sending, 1 when
// finished and 2 on failure.
void StepSendImage(Task *t, Events &ev, int64_t llNow) {
    if (t->ucSendResult == 1) {
        Update(ev, t, 3, 100, 0);
        SetState(t, 13, llNow);
        UPD_LOG(QUIL_LOG_INFO, "update client send file to device[%s] updateprocess finish", t->acDid);
        return;
    }
    if (t->ucSendResult == 2) {
        Update(ev, t, 3, static_cast<int>(Percent(t->uiSent, t->uiFileSize)), -1);
        SetState(t, 17, llNow);
        return;
    }
    // A result that appears in mid-batch stops the loop and is reported by the branches above on
    // the next step.
    for (int i = 0; i < kPacketSteps && t->ucSendResult == 0; ++i) {
        if (SendImageStepLocked(t) < 0) {
            UPD_LOG(QUIL_LOG_ERR, "update client send file to device[%s] updateprocess error", t->acDid);
            Update(ev, t, 3, static_cast<int>(Percent(t->uiSent, t->uiFileSize)), -1);
            SetState(t, 17, llNow);
            return;
        }
    }
    if (llNow - t->llProgressTime >= kProgressS) {
        t->llProgressTime = llNow;
        Update(ev, t, 3, static_cast<int>(Percent(t->uiSent, t->uiFileSize)), 0);
    }
}

// Advances one task by at most one batch of work. An image sent from here passes through states 0,
// 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15 and 16; one the device fetched goes 0, 2, 3, 4, 14, 15,
// 16. Failures and cancels end in 17, and both 16 and 17 return to 0.
void StepTask(Task *t, Events &ev, int64_t llNow) {
    // A cancel also ends an update under way; a device that fetched the image itself is told to stop.
    if (t->ucRequest == kReqCancel && t->ucState >= 3 && t->ucState <= 15) {
        if (t->ucDeviceDownloads) {
            std::vector<uint8_t> m = LegacyMsg(TRAS_UPDATE_CMD_CANCEL, {});
            // The result is ignored: unlike a cancel in state 0, this one ends the run here even
            // if the device could not be told.
            Ops().pfunSendLegacy(t->acDid, m.data(), static_cast<uint32_t>(m.size()));
        }
        UPD_LOG(QUIL_LOG_INFO, "update client update device[%s] cancelled in state %u", t->acDid,
                static_cast<unsigned>(t->ucState));
        // The switch below then runs case 17 in the same pass, so the sockets close and the notice
        // is queued without waiting for another step.
        SetState(t, 17, llNow);
    }
    switch (t->ucState) {
        case 0:
            StepIdle(t, ev, llNow);
            break;
        case 1:
            StepDownloading(t, ev, llNow);
            break;
        case 2:
            // The verified image can wait here without a time limit until the application asks for
            // the update or cancels.
            if (t->ucRequest == kReqUpdate) {
                UPD_LOG(QUIL_LOG_INFO, "upgrade change status to update req");
                SetState(t, 3, llNow);
            } else if (t->ucRequest == kReqCancel || t->ucRequest == kReqFailed) {
                SetState(t, 17, llNow);
            }
            break;
        case 3:
            StepAsk(t, llNow);
            break;
        case 4:
            StepWaitAnswer(t, llNow);
            break;
        case 5:
            // True only means the attempt is under way; state 6 reads its outcome from ucConnect.
            if (ConnectLocked(t, llNow)) {
                SetState(t, 6, llNow);
            } else {
                SetState(t, 17, llNow);
            }
            break;
        case 6:
            if (t->ucConnect == kConnConnected) {
                UPD_LOG(QUIL_LOG_INFO, "update client connect device[%s] updateprocess success", t->acDid);
                SetState(t, 10, llNow);
            } else if (t->ucConnect == kConnFailed || t->ucConnect == kConnError) {
                UPD_LOG(QUIL_LOG_ERR, "update client connect device[%s] updateprocess error", t->acDid);
                SetState(t, 17, llNow);
            } else if (llNow - t->llStateTime > kAnswerTimeoutS) {
                UPD_LOG(QUIL_LOG_ERR, "update client connect device[%s] updateprocess timeout", t->acDid);
                SetState(t, 17, llNow);
            }
            break;
        case 10:
            if (SendStartLocked(t)) {
                UPD_LOG(QUIL_LOG_INFO,
                        "update client send start update version req to device updateprocess ok,  wait for rsp, "
                        "device[%s]",
                        t->acDid);
                SetState(t, 11, llNow);
            } else {
                // The socket is closed at once; state 17 cleans up the rest of the run on the next
                // step.
                CloseSockLocked(t);
                UPD_LOG(QUIL_LOG_ERR,
                        "update client send start update version req to device updateprocess error, device[%s]",
                        t->acDid);
                SetState(t, 17, llNow);
            }
            break;
        case 11:
            if (t->ucStartAnswer == 1) {
                UPD_LOG(QUIL_LOG_INFO, "update client recv start update version rsp from device, agree, device[%s]",
                        t->acDid);
                SetState(t, 12, llNow);
                // Restarts the progress interval, whose last value may date from the download.
                t->llProgressTime = llNow;
            } else if (t->ucStartAnswer == 2) {
                UPD_LOG(QUIL_LOG_ERR,
                        "update client recv start update version rsp from device, disagree, device[%s]", t->acDid);
                SetState(t, 17, llNow);
            } else if (t->ucConnect != kConnConnected || llNow - t->llStateTime > kAnswerTimeoutS) {
                // A lost connection also ends the wait here, without using up the 15 s.
                UPD_LOG(QUIL_LOG_ERR,
                        "update client recv start update version rsp from device, time out, device[%s]", t->acDid);
                SetState(t, 17, llNow);
            }
            break;
        case 12:
            StepSendImage(t, ev, llNow);
            break;
        case 13:
            // State 13 lasts a single step so that the phase 4 notice goes out once; state 14 is
            // entered again on each step while it waits.
            SetState(t, 14, llNow);
            Update(ev, t, 4, 0, 0);
            UPD_LOG(QUIL_LOG_INFO, "update client wait device[%s] updateprocess update", t->acDid);
            break;
        case 14:
            // StatusLocked sets this request when the device reports status 5, which ends the
            // install wait early.
            if (t->ucRequest == kReqReboot) {
                SetState(t, 15, llNow);
            } else if (llNow - t->llStateTime > kInstallWaitS) {
                UPD_LOG(QUIL_LOG_INFO,
                        "update client wait device[%s] update time out, may be device has reboot,  move next,wait "
                        "for device reboot",
                        t->acDid);
                SetState(t, 15, llNow);
            }
            break;
        case 15:
            // The report may have been stored during state 14 already, and is then judged on the
            // first step in this state.
            if (t->ucVersionReport == 1) {
                UPD_LOG(QUIL_LOG_ERR, "update client recv device[%s] version not update, error", t->acDid);
                SetState(t, 17, llNow);
            } else if (t->ucVersionReport == 2) {
                UPD_LOG(QUIL_LOG_INFO, "update client recv device[%s] version update success", t->acDid);
                SetState(t, 16, llNow);
            } else if (llNow - t->llStateTime > kVersionWaitS) {
                UPD_LOG(QUIL_LOG_ERR, "update client wait recv device[%s] version time out", t->acDid);
                SetState(t, 17, llNow);
            }
            break;
        case 16:
            Update(ev, t, 5, 0, 0);
            UPD_LOG(QUIL_LOG_INFO, "update client update device[%s] complete", t->acDid);
            CloseAllLocked(t);
            ClearRun(t);
            // Success uses up the check: a further download or update is refused until a new check
            // has run. Case 17 leaves this set so that a failed run can be repeated.
            t->ucChecked = 0;
            t->uiFileSize = 0;
            SetState(t, 0, llNow);
            break;
        // Common end of failures, timeouts and cancels, including those of a download, so the
        // application gets this phase 6 notice after a failed download notice as well.
        case 17:
            Update(ev, t, 6, 0, -1);
            UPD_LOG(QUIL_LOG_ERR, "update client update device[%s] error", t->acDid);
            CloseAllLocked(t);
            ClearRun(t);
            SetState(t, 0, llNow);
            break;
        default:
            // Values without a case, such as 7 to 9, go through the failure path, which brings the
            // task back to state 0.
            SetState(t, 17, llNow);
            break;
    }
}

// Looking one character past the limit tells a DID that is too long from one that just fits,
// without reading a longer string to its end.
bool DidFits(const char *pcDid) {
    return pcDid != nullptr && strnlen(pcDid, TRAS_UPDATE_DID_MAX + 1) <= TRAS_UPDATE_DID_MAX &&
           Quil_IdCheck(QUIL_ID_DEVICE, pcDid) == 0;
}

}  // namespace

// A function-local static is built on first use, so the mutex exists even if another file's static
// initialiser asks for it.
std::mutex &Mutex() {
    static std::mutex m;
    return m;
}

// The list holds pointers, so a task keeps its address when the vector grows.
std::vector<Task *> &Tasks() {
    static std::vector<Task *> v;
    return v;
}

Task *FindLocked(const char *pcDid, bool bCreate) {
    // A DID that does not fit the task's field is refused, never cut: a cut one could find another device's task.
    if (!DidFits(pcDid)) {
        return nullptr;
    }
    for (Task *t : Tasks()) {
        if (std::strcmp(t->acDid, pcDid) == 0) {
            return t;
        }
    }
    if (!bCreate) {
        return nullptr;
    }
    Task *t = new (std::nothrow) Task;
    if (t == nullptr) {
        return nullptr;
    }
    // The terminator is not copied: acDid starts zeroed and has one byte more than the longest DID
    // accepted, so a zero always remains.
    std::memcpy(t->acDid, pcDid, std::strlen(pcDid));
    Tasks().push_back(t);
    return t;
}

Task *FindBySeqLocked(uint32_t uiSeq, bool bCheck) {
    // Zero means no check or download yet. Without this test it would match the first task that
    // has never started one.
    if (uiSeq == 0) {
        return nullptr;
    }
    for (Task *t : Tasks()) {
        if ((bCheck ? t->uiCheckSeq : t->uiDownSeq) == uiSeq) {
            return t;
        }
    }
    return nullptr;
}

uint32_t NextSeqLocked() {
    static uint32_t s_uiSeq = 0;
    // Wraps from 4294967295 to 1, because FindBySeqLocked reserves 0. The counter relies on the
    // caller holding the update mutex.
    if (++s_uiSeq == 0) {
        s_uiSeq = 1;
    }
    return s_uiSeq;
}

// Only queues the notice. The DID is copied into the event, so Fire can use it after the lock is
// released.
void Down(Events &ev, const Task *t, int iPercent, int iResult) {
    Event e{Event::kDown, t->acDid};
    e.iA = iPercent;
    e.iB = iResult;
    ev.push_back(e);
}

// Fills iA, iB and iC with phase, percent and result, the order in which Fire passes them on.
void Update(Events &ev, const Task *t, int iPhase, int iPercent, int iResult) {
    Event e{Event::kUpdate, t->acDid};
    e.iA = iPhase;
    e.iB = iPercent;
    e.iC = iResult;
    ev.push_back(e);
}

// Copies the callbacks first and calls them with neither mutex held, so a callback may itself call
// RV_ functions that lock. Notices go out in the order they were queued, and clearing the list
// keeps them from being sent twice.
void Fire(Events &events) {
    Notices n;
    {
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        n = g_notices;
    }
    for (const Event &e : events) {
        switch (e.eKind) {
            case Event::kCheck:
                if (n.pfunCheck != nullptr) {
                    // The info pointer refers to the queued event, which is destroyed at the end
                    // of Fire, so the application has to copy what it wants to keep.
                    n.pfunCheck(e.strDid.c_str(), e.iA, e.bInfo ? &e.struInfo : nullptr, static_cast<uint32_t>(e.iB),
                                e.iC);
                }
                break;
            case Event::kDown:
                if (n.pfunDown != nullptr) {
                    n.pfunDown(e.strDid.c_str(), e.iA, e.iB);
                }
                break;
            case Event::kUpdate:
                if (n.pfunUpdate != nullptr) {
                    n.pfunUpdate(e.strDid.c_str(), e.iA, e.iB, e.iC);
                }
                break;
        }
    }
    events.clear();
}

// Handles a status message from either entry point below. Status 2 is progress of the device's own
// download; other codes are passed to the application as the update phase.
int StatusLocked(Task *t, uint8_t ucStatus, uint8_t ucValue, Events &ev, int64_t llNow) {
    UPD_LOG(QUIL_LOG_INFO, "update client recv update version status[%d],dev status %u  value[%d], device[%s]",
            static_cast<int>(ucStatus), static_cast<unsigned>(t->ucState), static_cast<int>(ucValue), t->acDid);
    if (ucStatus == 2) {
        // Download progress of a device that fetches the image itself.
        if (t->ucDeviceDownloads) {
            // A value above 100 cannot be a percentage and counts as a failed download; StepIdle
            // then ends the run through kReqFailed.
            if (ucValue > 100) {
                Down(ev, t, ucValue, -1);
                t->ucRequest = kReqFailed;
            } else {
                Down(ev, t, ucValue, 0);
                t->ucRequest = kReqNone;
                // Only an idle task moves to state 2, so a repeated 100 cannot pull a running
                // update back.
                if (ucValue == 100 && t->ucState == 0) {
                    t->ucState = 2;
                }
            }
            t->llRequestTime = llNow;
        }
    } else {
        Update(ev, t, ucStatus, ucValue, 0);
        if (ucStatus == 17) {
            t->ucRequest = kReqFailed;
        } else if (ucStatus == 5) {
            t->ucRequest = kReqReboot;
        }
    }
    // Each status message restarts the current state's timeout, so a device that keeps reporting
    // is not given up during a slow install.
    t->llStateTime = llNow;
    return 0;
}

}  // namespace upd

using namespace upd;

// The pointer outlives the lock taken here: it stays valid until TrasUpdate_Destroy, but its
// fields still have to be used under the update mutex.
void *TrasUpdate_FindTask(const char *pcDid, int iCreate) {
    std::lock_guard<std::mutex> lock(Mutex());
    return FindLocked(pcDid, iCreate != 0);
}

void TrasUpdate_DeviceVersionUpdate(const char *pcDid, const char *pcVersion) {
    if (pcVersion == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindLocked(pcDid, false);
    // Only the first version reported after the image was handed over counts; one reported earlier
    // would be the old version and end the run as failed.
    if (t == nullptr || (t->ucState != 14 && t->ucState != 15) || t->ucVersionReport != 0) {
        return;
    }
    // Stores 2 when the device runs the version held in the task and 1 when it differs; 0 stays
    // reserved for no report yet.
    t->ucVersionReport = std::strncmp(pcVersion, t->acVersion, sizeof(t->acVersion)) == 0 ? 2 : 1;
    UPD_LOG(QUIL_LOG_INFO, "check version local %s new version %s", pcVersion, t->acVersion);
}

int TrasUpdate_ProcUpdateStatus(const char *pcDid, uint8_t ucStatus, uint8_t ucValue) {
    Events ev;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Task *t = FindLocked(pcDid, false);
        if (t == nullptr) {
            UPD_LOG(QUIL_LOG_WARN,
                    "update client recv update version status, but not find device in update device list, "
                    "device[%s]",
                    pcDid == nullptr ? "" : pcDid);
            return -1;
        }
        StatusLocked(t, ucStatus, ucValue, ev, Quil_Time());
    }
    // The lock's block has ended, so the callbacks run without the update mutex.
    Fire(ev);
    return 0;
}

uint32_t TrasUpdate_LegacyMinLength(uint8_t ucSubType) {
    switch (ucSubType) {
        case TRAS_UPDATE_CMD_REQ_RSP:
            // Eight header bytes, the result at offset 8 and the key at offsets 9 to 72 make 73
            // bytes.
            return 8 + 1 + 64;
        case TRAS_UPDATE_CMD_START_RSP:
            return 9;
        case TRAS_UPDATE_CMD_STATUS:
            // The status is at offset 8 and its value at offset 9, so ten bytes are needed.
            return 10;
        default:
            return 8;
    }
}

int TrasUpdate_ProcLegacyCmd(const char *pcDid, const uint8_t *m, uint32_t uiLen) {
    // The test against 8 must come first, since the subtype at m[3] is read to find the full
    // minimum. The fixed offsets used below are then all inside the message.
    if (m == nullptr || uiLen < 8 || uiLen < TrasUpdate_LegacyMinLength(m[3])) {
        return -1;
    }
    Events ev;
    int iRet = 0;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Task *t = FindLocked(pcDid, false);
        if (t == nullptr) {
            UPD_LOG(QUIL_LOG_WARN, "update answer %u from a device without an update task", static_cast<unsigned>(m[3]));
            return -1;
        }
        int64_t llNow = Quil_Time();
        switch (m[3]) {
            case TRAS_UPDATE_CMD_REQ_RSP:
                std::memcpy(t->aucKey, m + 9, sizeof(t->aucKey));
                if (!t->ucDeviceDownloads) {
                    // The device's 0 for agreement becomes 1 and other values become 2, because 0
                    // in ucReqAnswer means that no answer has come.
                    t->ucReqAnswer = m[8] == 0 ? 1 : 2;
                }
                break;
            case TRAS_UPDATE_CMD_START_RSP:
                // Only the answer to the start request this side sent over the slot moves the task on.
                if (!t->ucDeviceDownloads || t->ucState != 4) {
                    iRet = -1;
                    break;
                }
                if (m[8] == 0) {
                    Update(ev, t, 4, 100, 0);
                    // The device already has the image, so the connect and send states are skipped
                    // and the install wait begins.
                    SetState(t, 14, llNow);
                } else {
                    Update(ev, t, 4, 0, -1);
                    SetState(t, 17, llNow);
                }
                break;
            case TRAS_UPDATE_CMD_STATUS:
                StatusLocked(t, m[8], m[9], ev, llNow);
                break;
            default:
                iRet = -1;
                break;
        }
    }
    Fire(ev);
    return iRet;
}

// Steps all tasks under one lock and fires the notices afterwards. llNow must come from the same
// clock as Quil_Time, because times stored by the other entry points are compared with it.
void TrasUpdate_ProcStatus(int64_t llNow) {
    Events ev;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        for (Task *t : Tasks()) {
            StepTask(t, ev, llNow);
        }
    }
    Fire(ev);
}

// The view is filled by position, so the order of the values must follow the order of its fields.
int TrasUpdate_TestView(const char *pcDid, stru_TRAS_UPDATE_VIEW *v) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindLocked(pcDid, false);
    if (t == nullptr || v == nullptr) {
        return -1;
    }
    *v = {t->ucRequest,     t->ucConnect,    t->ucChecked,   t->ucDownResult, t->ucVersionReport,
          t->ucState,       t->ucReqAnswer,  t->ucStartAnswer, t->ucSendResult, t->ucDeviceDownloads,
          t->uiFileSize,    t->uiDownloaded, t->uiSent,      t->iSock,        {}};
    std::memcpy(v->aucKey, t->aucKey, sizeof(v->aucKey));
    return 0;
}

void TrasUpdate_Install(void) {
    stru_TRAS_STEPS struSteps = {};
    struSteps.pfunUpdateProc = TrasUpdate_ProcStatus;
    TrasBase_FillSteps(&struSteps);
    // Repeated calls fill in the step again but add the select part only once; the exchange
    // decides this atomically.
    if (!g_bInstalled.exchange(true)) {
        TrasBase_AddSelectPart(TRAS_SELECT_BASE, TrasUpdate_RegisterSocks, nullptr);
    }
}

void TrasUpdate_Destroy(void) {
    // The select part is removed before the tasks are freed, and before the update mutex is taken.
    // Pointers from TrasUpdate_FindTask are invalid after this function.
    if (g_bInstalled.exchange(false)) {
        TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, TrasUpdate_RegisterSocks, nullptr);
    }
    std::lock_guard<std::mutex> lock(Mutex());
    for (Task *t : Tasks()) {
        CloseAllLocked(t);
        std::memset(t->aucKey, 0, sizeof(t->aucKey));
        delete t;
    }
    Tasks().clear();
}

// ---- exports ----

int RV_SetNoticeFunc(PFUN_RV_CHECK_NOTICE pfunCheck, PFUN_RV_DOWN_NOTICE pfunDown, PFUN_RV_UPDATE_NOTICE pfunUpdate,
                     uint32_t uiUser) {
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    // The set is replaced as a whole under the lock, so Fire cannot mix old and new callbacks. A
    // Fire that has already made its copy still calls the old ones.
    g_notices = {pfunCheck, pfunDown, pfunUpdate, uiUser};
    return 0;
}

int RV_CheckVersion(const char *pcDid) { return StartCheck(pcDid); }

int RV_DownVersion(const char *pcDid) {
    stru_TRAS_UPDATE_DEV struDev = {};
    // The device is queried before the update mutex is taken, so the lookup does not hold up the
    // tasks.
    if (!DidFits(pcDid) || Ops().pfunDeviceInfo(pcDid, &struDev) != 0 || !struDev.ucHasCamera0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindLocked(pcDid, false);
    if (t == nullptr) {
        return -1;
    }
    t->ucState = 0;
    // Both conditions are needed: a newer device without storage still gets its image downloaded
    // here.
    if (struDev.uiSdkVersion > kSelfDownloadSdk && struDev.uiStorageStatus != 0) {
        t->ucDeviceDownloads = 1;
        // Starts the 180 s of allowed silence that StepIdle watches until the device's first
        // progress report.
        t->llRequestTime = Quil_Time();
        std::vector<uint8_t> m = UpdateRequest(t, 1);
        // A failed send is only logged and the call still returns 0; with no progress coming in,
        // the silence limit ends the attempt.
        int iSent = Ops().pfunSendLegacy(t->acDid, m.data(), static_cast<uint32_t>(m.size()));
        UPD_LOG(QUIL_LOG_INFO, "update client %p nty device %s status %u download file", static_cast<void *>(t),
                t->acDid, iSent > 0 ? 0u : 1u);
    } else {
        t->ucDeviceDownloads = 0;
        // Only records the request; the next StepIdle starts the download, so a return of 0 does
        // not mean that it has begun.
        t->ucRequest = kReqDownload;
        UPD_LOG(QUIL_LOG_INFO, "update client start download file, device[%s] version %0x storage %u", t->acDid,
                struDev.uiSdkVersion, struDev.uiStorageStatus);
    }
    return 0;
}

int RV_CancelDownVersion(const char *pcDid) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindLocked(pcDid, false);
    if (t == nullptr) {
        return -1;
    }
    // Replaces a request not yet acted on. The cancel takes effect in the next step, according to
    // the state the task is in then.
    t->ucRequest = kReqCancel;
    UPD_LOG(QUIL_LOG_INFO, "update client cancel download file, device[%s] status %u ", t->acDid,
            static_cast<unsigned>(t->ucState));
    return 0;
}

int RV_UpdateVersion(const char *pcDid) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindLocked(pcDid, false);
    if (t == nullptr) {
        return -1;
    }
    // Makes StepAsk start a fresh 180 s of resends; the old time may come from the device's
    // download.
    t->llRequestTime = 0;
    t->ucRequest = kReqUpdate;
    UPD_LOG(QUIL_LOG_INFO, "update %p client start update version, device[%s] upgrade type %u ",
            static_cast<void *>(t), t->acDid, static_cast<unsigned>(t->ucDeviceDownloads));
    return 0;
}

int RV_GetCanUpdateToRvDevList(void) { return TrasOldLan_SendUpdateDiscovery(); }
