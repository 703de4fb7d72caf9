// Cloud PS file sessions: kind 13 downloads a PS file from a URL to a local path, kind 14 keeps a cloud PS file in
// the cloud cache with a progress file (.inf) so that a download resumes, and seeks with the file's trailing index.
// A whole local file (kind 13 over an existing file, kind 14 once complete) is played through the PS reader into
// the session's caches.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "media/cloud/md_cloud_session.h"
#include "media/file/md_ps_reader.h"

// Moves a PS recording between a URL, a file on disk and the player caches. The creators only fill
// a session record and set CS_INIT; the init step then picks local playing or a download and the
// seek step redirects either one. Downloaded bytes pass through Store, which writes the file and
// keeps the resume counters, or fills the index block while a seek is fetching it. The steps share
// the session record: uiCacheState is 0 for local playing, 1 for a new download, 2 for one
// extending the downloaded start of the file and 3 for a range elsewhere.
#define CL_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CLOUD", (level), __VA_ARGS__)

namespace {

constexpr uint32_t kSaveStep = 512000;
// The saved resume mark stays this many bytes behind the received count, so a resumed download
// fetches the last stretch again.
constexpr uint32_t kResumeBack = 10240;
constexpr uint32_t kMaxRedirects = 5;

// A null source gives an empty string; a source that is too long is cut, and the result is still
// terminated.
void Copy(char *pcDst, size_t uiSize, const char *pcSrc) { std::snprintf(pcDst, uiSize, "%s", pcSrc ? pcSrc : ""); }

// Fixes the byte order of the .inf counters whatever the host: 512000 (0x0007D000) is stored as 00
// D0 07 00.
void PutLe(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned first, because shifting it by 24 as an int could run into
// the sign bit.
uint32_t GetLe(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t GetBe(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// "<dir>/<name>.ps" / ".inf" of a kind-14 session.
bool PsPath(const stru_MD_CLOUD_STREAM_TASK *s, const char *pcExt, std::string *out) {
    char ac[1024];
    // The file name must pass the check before it becomes part of a path. On failure the output
    // string is left untouched.
    if (Quil_IdCheck(QUIL_ID_FILENAME, s->acFileName) != 0 ||
        Md_Cloud_DayDir(ac, sizeof(ac), s->acDid, s->iChannel, s->acDay, nullptr) != 0) {
        return false;
    }
    *out = std::string(ac) + "/" + s->acFileName + pcExt;
    return true;
}

// Returns an empty string when no valid cache path can be built; callers test for that before
// opening.
std::string FilePath(const stru_MD_CLOUD_STREAM_TASK *s) {
    if (s->uiKind == MD_CLOUD_KIND_PS) return s->acLocalPath;
    std::string p;
    PsPath(s, ".ps", &p);
    return p;
}

// Splits the URL into plain flag, host ("name[:port]") and path (after the first '/' behind "//"). false when the
// URL is unusable for a request line.
bool SplitUrl(stru_MD_CLOUD_STREAM_TASK *s) {
    const char *u = s->acUrl;
    const char *sl = std::strstr(u, "//");
    if (sl == nullptr || !Md_Cloud_SafeText(u)) return false;
    s->uiPlain = std::strncmp(u, "https://", 8) == 0 ? 0 : 1;
    const char *h = sl + 2;
    const char *p = std::strchr(h, '/');
    std::string host = p != nullptr ? std::string(h, p) : std::string(h);
    if (host.empty()) return false;
    // A redirect sends the session through here again with a new URL, so the previous copies are
    // released first.
    std::free(s->pcHost);
    std::free(s->pcPath);
    s->pcHost = Quil_StrCpyAlloc(host.c_str());
    s->pcPath = Quil_StrCpyAlloc(p != nullptr ? p + 1 : "");
    return s->pcHost != nullptr && s->pcPath != nullptr;
}

// The file starts with the total size and the resume mark, four bytes each. Opening for update
// comes first so that an index block stored behind them survives; the file is created only when
// that open fails.
void WriteInf(stru_MD_CLOUD_STREAM_TASK *s) {
    std::string p;
    if (!PsPath(s, ".inf", &p)) return;
    QUIL_FILE f = Quil_FileOpen(p.c_str(), QUIL_FILE_UPDATE);
    if (f == nullptr) f = Quil_FileOpen(p.c_str(), QUIL_FILE_CREATE_RDWR);
    if (f == nullptr) return;
    uint8_t b[8];
    PutLe(b, s->uiTotal);
    PutLe(b + 4, s->uiDown);
    Quil_FileWrite(f, b, 8);
    Quil_FileClose(f);
}

void SaveDownInf(stru_MD_CLOUD_STREAM_TASK *s, uint32_t n) {
    // Only sequential downloading moves the resume mark. In state 3 the bytes land beyond a gap,
    // and counting them would claim data the file does not have.
    if (s->uiKind != MD_CLOUD_KIND_PS_CACHE || (s->uiCacheState != 1 && s->uiCacheState != 2)) return;
    s->uiProgress += n;
    if (s->uiProgress >= s->uiNextSave) {
        // With 512000 bytes counted and a save due, the mark becomes 501760 and the next save is
        // due at 1024000, or at the total if that is smaller.
        s->uiDown = s->uiProgress > kResumeBack ? s->uiProgress - kResumeBack : 0;
        if (s->uiDown > s->uiTotal) s->uiDown = s->uiTotal;
        WriteInf(s);
        const uint32_t next = s->uiProgress + kSaveStep;
        s->uiNextSave = next < s->uiTotal ? next : s->uiTotal;
    }
}

// Clearing ucHeader makes the receiver treat the next bytes on a new connection as a response
// header.
void CloseConn(stru_MD_CLOUD_STREAM_TASK *s) {
    Md_Cloud_ConnClose(&s->struConn);
    s->struConn.ucHeader = 0;
}

void Progress(stru_MD_CLOUD_STREAM_TASK *s) {
    if (s->uiKind != MD_CLOUD_KIND_PS || s->struConn.uiToRecv == 0) return;
    // Widened to 64 bits because the product would overflow 32 bits from about 43 million bytes
    // on.
    const uint64_t pct = static_cast<uint64_t>(s->struConn.uiRecv) * 100 / s->struConn.uiToRecv;
    if (pct < s->struConn.uiMark && s->struConn.uiMark != 0) return;
    // The mark holds the last reported percentage plus one, with 0 for none yet. After a report at
    // 5 percent it is 6, so further calls at 5 percent return early and the callback runs at most
    // once per percent.
    s->struConn.uiMark = static_cast<uint32_t>(pct) + 1;
    CL_LOG(QUIL_LOG_INFO, "playid %u have down Len %u/%u", s->uiPlayId, s->struConn.uiRecv, s->struConn.uiToRecv);
    if (PFUN_MD_CLOUD_Progress pf = Md_Cloud_ProgressCb()) pf(s->uiPlayId, s->struConn.uiRecv, s->struConn.uiToRecv);
}

// Takes body bytes only. While uiIdxState is 1 they belong to the index block and must not reach
// the cache file or the resume counters.
void Store(stru_MD_CLOUD_STREAM_TASK *s, const uint8_t *p, uint32_t n) {
    if (n == 0) return;
    if (s->uiIdxState == 1) {
        const uint32_t room = MD_CLOUD_IDX_LEN - s->uiIdxGot;
        // Bytes beyond the index block are counted as received but not copied, which keeps the
        // copy inside aucIdx.
        const uint32_t k = n < room ? n : room;
        std::memcpy(s->aucIdx + s->uiIdxGot, p, k);
        s->uiIdxGot += k;
        s->struConn.uiRecv += n;
        if (s->uiIdxGot >= MD_CLOUD_IDX_LEN) {
            CloseConn(s);
            // State 2 tells the receiver to stop reading this connection, and the seek step that
            // the block is ready to convert.
            s->uiIdxState = 2;
        }
        return;
    }
    if (s->hCache != nullptr) Quil_FileWrite(s->hCache, p, n);
    // uiWritten is a position in the file, starting at the offset the request began from, while
    // uiRecv counts only the bytes of the current response.
    s->uiWritten += n;
    s->struConn.uiRecv += n;
    SaveDownInf(s, n);
    Progress(s);
}

}  // namespace

// Ends in CS_RUN for local playing, CS_CONNECT for a download, or CS_OVER after reporting (1, -1).
// A redirect brings the session back here, so handles from an earlier run are closed or reused.
void Md_Cloud_ProcStreamPsInitStatus(stru_MD_CLOUD_STREAM_TASK *s) {
    bool bLocal = false;
    if (s->uiKind == MD_CLOUD_KIND_PS_CACHE) {
        if (s->acFileName[0] == 0) {
            const char *sl = std::strrchr(s->acUrl, '/');
            Copy(s->acFileName, sizeof(s->acFileName), sl != nullptr ? sl + 1 : "");
        }
        Md_Cloud_MakeDayDir(s->acDid, s->iChannel, s->acDay, nullptr);
        s->uiCacheState = 1;
        std::string ps, inf;
        // Progress counts only when the .ps file itself is there; an .inf alone starts a new
        // download.
        if (PsPath(s, ".ps", &ps) && PsPath(s, ".inf", &inf) && Quil_FileExists(ps.c_str())) {
            char *pc = nullptr;
            int n = Quil_FileLoad(inf.c_str(), &pc);
            if (n >= 8) {
                const uint8_t *b = reinterpret_cast<const uint8_t *>(pc);
                s->uiTotal = GetLe(b);
                s->uiDown = GetLe(b + 4);
                s->uiProgress = s->uiDown;
                s->uiCacheState = 2;
                const uint32_t next = s->uiDown + kSaveStep;
                s->uiNextSave = next < s->uiTotal ? next : s->uiTotal;
                // The index is optional: the file must hold 8 + 4104 = 4112 bytes for it to be
                // taken. It was stored already converted, so it is usable as it is and must not go
                // through Md_Cloud_CheckPsIndex again.
                if (n >= 8 + MD_CLOUD_IDX_LEN) {
                    std::memcpy(s->aucIdx, b + 8, MD_CLOUD_IDX_LEN);
                    s->uiIdxPresent = s->uiIdxValid = 1;
                }
                // A total of 0 means the size was never learned, so it must not pass as a finished
                // file.
                bLocal = s->uiDown >= s->uiTotal && s->uiTotal > 0;
            }
            std::free(pc);
        }
    } else {
        s->uiCacheState = 1;
        // Only sessions made for a local file play it. A download session goes to the network even
        // when its target path already exists.
        bLocal = s->uiLocalFile == 1 && Quil_FileExists(s->acLocalPath);
    }
    const std::string path = FilePath(s);
    if (path.empty()) {
        Md_Cloud_Report(s, 1, -1);
        Md_Cloud_SetState(s, CS_OVER);
        return;
    }
    if (bLocal) {
        s->uiCacheState = 0;
        s->iLocalRead = 1;
        s->hReadBack = Quil_FileOpen(path.c_str(), QUIL_FILE_READ);
        Md_Cloud_SetState(s, CS_RUN);
        CL_LOG(QUIL_LOG_INFO, "session %u play ps from lcoal", s->uiSessionId);
        return;
    }
    s->iLocalRead = 0;
    if (s->hCache != nullptr) Quil_FileClose(s->hCache);
    // Resuming needs both the saved progress and a file that opens for update. Otherwise the
    // download starts over from byte 0 in a new file.
    if (s->uiCacheState == 2 && (s->hCache = Quil_FileOpen(path.c_str(), QUIL_FILE_UPDATE)) != nullptr) {
        Quil_FileSeek(s->hCache, s->uiDown, QUIL_SEEK_SET);
    } else {
        s->uiCacheState = 1;
        s->uiDown = 0;
        s->hCache = Quil_FileOpen(path.c_str(), QUIL_FILE_CREATE_RDWR);
    }
    // Reading uses its own handle so that its position is independent of the writer's. It is
    // opened after the writer, which may just have created the file.
    if (s->hReadBack == nullptr) s->hReadBack = Quil_FileOpen(path.c_str(), QUIL_FILE_READ);
    // The size is unknown until the response header arrives. The largest value keeps the receive
    // loop running long enough to read that header.
    s->struConn.uiRangeEnd = s->struConn.uiToRecv = 0xFFFFFFFFu;
    s->struConn.uiRecv = 0;
    s->struConn.uiMark = 0;
    s->uiWritten = s->struConn.uiRangeStart = s->uiDown;
    s->struDes.uiComplete = 0;
    s->uiReadBack = 0;
    if (!SplitUrl(s) || s->hCache == nullptr) {
        Md_Cloud_Report(s, 1, -1);
        Md_Cloud_SetState(s, CS_OVER);
        return;
    }
    Md_Cloud_SetState(s, CS_CONNECT);
    CL_LOG(QUIL_LOG_INFO, "session %u play ps from net", s->uiSessionId);
}

// Returns the bytes read in this call, 0 when nothing is waiting, -1 on failure, -101 when the
// response has been received in full and -102 when a redirect has put the session back to CS_INIT.
int Md_Cloud_RecvPsDataFromNet(stru_MD_CLOUD_STREAM_TASK *s) {
    stru_MD_CLOUD_CONN *c = &s->struConn;
    if (c->pstruSsl == nullptr && c->iSock < 0) return 0;  // nothing open (after a seek inside the file)
    int iGot = 0;
    while (c->uiRecv < c->uiToRecv) {
        // Header bytes gather behind what earlier reads left, since a header may arrive in pieces.
        // Body bytes are stored at once, so each read may reuse the buffer from its start.
        uint8_t *buf = s->aucBuf + (c->ucHeader ? 0 : s->uiBufLen);
        const uint32_t room = c->ucHeader ? MD_CLOUD_RECV_BUF : MD_CLOUD_RECV_BUF - s->uiBufLen;
        if (room == 0) return -1;  // a header that never ends
        int n = Md_Cloud_ConnRead(c, buf, room, static_cast<int>(s->uiPlain));
        if (n < 0) return -1;
        if (n == 0) break;
        iGot += n;
        if (c->ucHeader) {
            Store(s, buf, static_cast<uint32_t>(n));
            // Store has just closed the connection, so another read must not be tried.
            if (s->uiIdxState == 2) return iGot;
            continue;
        }
        s->uiBufLen += static_cast<uint32_t>(n);
        const uint32_t h = Md_Cloud_HttpHeadLen(s->aucBuf, s->uiBufLen);
        if (h == 0) continue;
        const int code = Md_Cloud_HttpStatus(s->aucBuf, h);
        const uint32_t body = s->uiBufLen - h;
        if (code >= 200 && code <= 299) {
            char len[32];
            uint32_t L = 0;
            if (Md_Cloud_HttpHeader(s->aucBuf, h, "Content-Length", len, sizeof(len))) {
                L = static_cast<uint32_t>(std::strtoul(len, nullptr, 10));
            }
            // A body this short is taken for an error answer, not a PS file. A missing
            // Content-Length leaves L at 0 and ends here too. Only an answer containing errCode is
            // reported from here.
            if (L < 100) {
                const bool bErr = memmem(s->aucBuf, s->uiBufLen, "errCode", 7) != nullptr;
                if (bErr) Md_Cloud_Report(s, 1, -10);
                return -1;
            }
            c->uiRangeEnd = c->uiToRecv = L;
            // State 1 asked for the file from its start, so this length is the whole size. On a
            // resume or a range it covers only the requested part, and uiTotal must keep its
            // earlier value.
            if (s->uiCacheState == 1) {
                s->uiTotal = L;
                s->uiDown = 0;
                if (s->uiKind == MD_CLOUD_KIND_PS_CACHE) {
                    s->uiProgress = 0;
                    s->uiNextSave = L < kSaveStep ? L : kSaveStep;
                    // Written before any body byte, so that a download broken off before its first
                    // periodic save still leaves progress to start from.
                    WriteInf(s);
                }
                s->uiCacheState = 2;
            }
            c->ucHeader = 1;
            s->uiBufLen = 0;
            CL_LOG(QUIL_LOG_INFO, "session %u connect s3 ok need recv file size %u have recv len %u", s->uiSessionId,
                   L, body);
            uint8_t tmp[MD_CLOUD_RECV_BUF];
            // Body bytes that came with the header go to Store like later ones. They fit because
            // the header and body together never exceed the receive buffer: 4096 bytes read with a
            // 300-byte header leave 3796.
            std::memcpy(tmp, s->aucBuf + h, body);
            Store(s, tmp, body);
            if (s->uiIdxState == 2) return iGot;
            continue;
        }
        if (code >= 300 && code <= 399) {
            char loc[600];
            // The new address must fit acUrl with its terminator. Five redirects are followed and
            // the sixth ends the session with a report.
            if (!Md_Cloud_HttpHeader(s->aucBuf, h, "Location", loc, sizeof(loc)) || std::strlen(loc) > 511 ||
                ++s->uiRedirects > kMaxRedirects || !Md_Cloud_SafeText(loc)) {
                Md_Cloud_Report(s, 1, -1);
                return -1;
            }
            Copy(s->acUrl, sizeof(s->acUrl), loc);
            CloseConn(s);
            s->uiBufLen = 0;
            s->iUrlState = URL_NONE;
            // The init step splits the new URL and opens the files again, so the state changes
            // only after the address, buffer and URL state are in place.
            Md_Cloud_SetState(s, CS_INIT);
            return -102;
        }
        Md_Cloud_Report(s, 1, -10);
        CL_LOG(QUIL_LOG_ERR, "session %u recv http code %d", s->uiSessionId, code);
        return -1;
    }
    if (c->ucHeader && c->uiRecv >= c->uiToRecv && s->uiIdxState == 0) {
        if (s->uiKind == MD_CLOUD_KIND_PS_CACHE) {
            s->uiNextSave = 0;
            SaveDownInf(s, kResumeBack);
            // A mark equal to the total is what the init step looks for when it chooses local
            // playing, so this last write turns later sessions to the file on disk.
            s->uiDown = s->uiTotal;
            WriteInf(s);
        }
        if (s->hCache != nullptr) Quil_FileClose(s->hCache);
        // Cleared after closing so that a later init step does not close the same handle again.
        s->hCache = nullptr;
        CloseConn(s);
        s->struDes.uiComplete = 1;
        return -101;
    }
    return iGot;
}

// Turns the big-endian block into host-order numbers and its 90 kHz times into milliseconds, in
// place. It must run once on a freshly loaded block, since converted numbers would be misread;
// both callers set uiIdxPresent first to ensure that.
int Md_Cloud_CheckPsIndex(stru_MD_CLOUD_STREAM_TASK *s) {
    static const uint8_t kHead[12] = {0, 0, 1, 0xBE, 0x10, 0x02, 0x00, 0x01, 'i', 'd', 'e', 'x'};
    // Cleared first, so that a rejected block leaves the seek step estimating the position
    // instead.
    s->uiIdxValid = 0;
    if (std::memcmp(s->aucIdx, kHead, sizeof(kHead)) != 0) return -1;
    uint32_t n = GetBe(s->aucIdx + 12);
    // The entries start at offset 16 and take 8 bytes each: 16 + 8 * 511 is exactly 4104.
    if (n > 511) return -1;  // more entries than the block holds
    uint8_t out[MD_CLOUD_IDX_LEN];
    std::memcpy(out, s->aucIdx, MD_CLOUD_IDX_LEN);
    std::memcpy(out + 12, &n, 4);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t pos = GetBe(s->aucIdx + 16 + 8 * i);
        // A stored time of 180000 ticks becomes 2000 ms.
        const uint32_t ms = GetBe(s->aucIdx + 20 + 8 * i) / 90;
        std::memcpy(out + 16 + 8 * i, &pos, 4);
        std::memcpy(out + 20 + 8 * i, &ms, 4);
    }
    std::memcpy(s->aucIdx, out, MD_CLOUD_IDX_LEN);
    s->uiIdxValid = s->uiIdxPresent = 1;
    std::string inf;
    if (PsPath(s, ".inf", &inf)) {
        QUIL_FILE f = Quil_FileOpen(inf.c_str(), QUIL_FILE_UPDATE);
        if (f != nullptr) {
            // Skips the two counters so that storing the index leaves the resume state intact.
            Quil_FileSeek(f, 8, QUIL_SEEK_SET);
            Quil_FileWrite(f, s->aucIdx, MD_CLOUD_IDX_LEN);
            Quil_FileClose(f);
        }
    }
    return 0;
}

// Returns 0 while the index is still arriving, otherwise 1. A seek may need several calls: the
// first can start an index download, and iSeekReq stays set until a later call has found the
// position and moved there.
int Md_Cloud_ProcSeekPsStatus(stru_MD_CLOUD_STREAM_TASK *s) {
    stru_MD_CLOUD_CONN *c = &s->struConn;
    if (s->uiKind == MD_CLOUD_KIND_PS_CACHE && s->uiIdxPresent == 0) {
        if (s->uiIdxState == 0) {
            if (s->struDes.uiComplete || (s->uiDown >= s->uiTotal && s->uiTotal > 0)) {
                QUIL_FILE f = Quil_FileOpen(FilePath(s).c_str(), QUIL_FILE_READ);
                // The size test comes before the subtraction, which would wrap around for a file
                // smaller than the index.
                if (f != nullptr && s->uiTotal >= MD_CLOUD_IDX_LEN &&
                    Quil_FileSeek(f, s->uiTotal - MD_CLOUD_IDX_LEN, QUIL_SEEK_SET) == 0) {
                    Quil_FileRead(f, s->aucIdx, MD_CLOUD_IDX_LEN);
                }
                if (f != nullptr) Quil_FileClose(f);
                s->uiIdxPresent = 1;
                Md_Cloud_CheckPsIndex(s);
            } else if (s->uiTotal >= MD_CLOUD_IDX_LEN) {
                // The running download is dropped because the index needs a request of its own for
                // the last 4104 bytes of the file.
                CloseConn(s);
                c->uiRangeStart = s->uiTotal - MD_CLOUD_IDX_LEN;
                c->uiRecv = 0;
                c->uiToRecv = MD_CLOUD_IDX_LEN;
                s->uiIdxGot = 0;
                s->uiIdxState = 1;
                s->uiCacheState = 3;  // the request asks a range; what arrives goes to the index block
                Md_Cloud_SetState(s, CS_CONNECT);
                return 1;
            }
        } else if (s->uiIdxState == 1) {
            return 0;
        } else {
            s->uiIdxPresent = 1;
            // uiCacheState is still 3 here, which makes the code below open a new connection for
            // the wanted position even when it lies in the part already downloaded.
            s->uiIdxState = 0;
            Md_Cloud_CheckPsIndex(s);
        }
    }
    uint32_t pos = 0;
    uint32_t t = s->uiSeekTime;
    if (s->uiIdxValid) {
        uint32_t n = 0;
        std::memcpy(&n, s->aucIdx + 12, 4);
        // k equal to n means no entry was found.
        uint32_t k = n;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t ms;
            std::memcpy(&ms, s->aucIdx + 20 + 8 * i, 4);
            // Takes the first entry at or after the wanted time: with entries at 0, 4000 and 8000
            // ms, a seek to 5000 goes to the one at 8000.
            if (ms >= t) {
                k = i;
                break;
            }
        }
        // A time past the last entry uses the one before last, which leaves something to play: k
        // is 8 for ten entries. With one or two entries the last is used.
        if (k == n && n > 0) k = n <= 2 ? n - 1 : n - 2;
        if (n > 0) std::memcpy(&pos, s->aucIdx + 16 + 8 * k, 4);
        CL_LOG(QUIL_LOG_INFO, "find postion %u seek stamp %u find %u ,index %u", pos, t, k, n);
    } else if (s->uiDuration > 0) {
        // A seek to or past the end is moved back to six seconds before it, when the recording is
        // longer than that.
        if (t >= s->uiDuration && s->uiDuration > 6000) t = s->uiDuration - 6000;
        // Without an index the position assumes an even data rate: 6000000 bytes over 60000 ms is
        // 100 bytes per ms, so 30000 ms gives 3000000. The product is formed in 64 bits.
        pos = static_cast<uint32_t>(static_cast<uint64_t>(s->uiTotal / s->uiDuration) * t);
    }
    // Bytes still in the buffer belong to the old position.
    s->uiBufLen = 0;
    if (s->iLocalRead) {
        if (s->hReadBack != nullptr) Quil_FileSeek(s->hReadBack, pos, QUIL_SEEK_SET);
        Md_Cloud_SeekPsFile(s, t);
    } else if (s->uiDown < s->uiTotal) {
        c->uiRecv = 0;
        // The target is not on disk yet, so a range request starts there and the cache file is
        // written from that offset. State 3 keeps uiDown at the end of the part without gaps.
        if (pos > s->uiDown) {
            c->uiRangeStart = pos;
            if (s->hCache != nullptr) Quil_FileSeek(s->hCache, pos, QUIL_SEEK_SET);
            s->uiCacheState = 3;
            CloseConn(s);
            s->uiWritten = pos;
            Md_Cloud_SetState(s, CS_CONNECT);
        } else {
            c->uiRangeStart = s->uiDown;
            // The target is already on disk. A sequential download still open is left running;
            // after a jump, or with no connection, downloading continues from the resume mark.
            if (s->uiCacheState == 3 || (c->pstruSsl == nullptr && c->iSock < 0)) {
                if (s->hCache != nullptr) Quil_FileSeek(s->hCache, s->uiDown, QUIL_SEEK_SET);
                s->uiCacheState = 2;
                // Bytes after the mark are received again, so the count must go back to it or they
                // would be counted twice.
                s->uiProgress = s->uiDown;
                CloseConn(s);
                s->uiWritten = s->uiDown;
                Md_Cloud_SetState(s, CS_CONNECT);
            }
        }
        if (Md_Cloud_State(s) == CS_CONNECT) c->uiToRecv = s->uiTotal - c->uiRangeStart;
        if (s->hReadBack != nullptr) Quil_FileSeek(s->hReadBack, pos, QUIL_SEEK_SET);
    }
    CL_LOG(QUIL_LOG_INFO, "session %u seek postion %u ok", s->uiSessionId, pos);
    // Cleared only once the position is settled, so the early returns above keep the seek pending.
    s->iSeekReq = 0;
    s->iPause = 0;
    return 1;
}

// ---- creation ----

namespace {
stru_MD_CLOUD_STREAM_TASK *NewPs(const char *pcUrl) {
    // 511 characters is the most acUrl holds with its terminator. Checking before a record is
    // taken means a refused call uses none up.
    if (pcUrl == nullptr || pcUrl[0] == 0 || std::strlen(pcUrl) > 511) return nullptr;
    return Md_Cloud_TakeTask();
}
}  // namespace

uint32_t Md_Cloud_CreatStreamPs(const char *pcDid, const char *pcDay, int32_t iChannel, const char *pcUrl,
                                const char *pcFileName, const char *pcText1, const char *pcText2) {
    uint16_t a[12] = {};
    if (pcFileName == nullptr ||
        std::sscanf(pcFileName, "%04hu%02hu%02hu%02hu%02hu%02hu-%04hu%02hu%02hu%02hu%02hu%02hu", &a[0], &a[1], &a[2],
                    &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11]) != 12 ||
        Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) {
        return 0;
    }
    stru_MD_CLOUD_STREAM_TASK *s = NewPs(pcUrl);
    if (s == nullptr) return 0;
    Md_Cloud_Lock();
    s->uiKind = MD_CLOUD_KIND_PS_CACHE;
    Copy(s->acDid, sizeof(s->acDid), pcDid);
    Copy(s->acDay, sizeof(s->acDay), pcDay);
    s->iChannel = iChannel;
    Copy(s->acUrl, sizeof(s->acUrl), pcUrl);
    std::string name(pcFileName);
    // The extension is removed because PsPath adds its own.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ps") == 0) name.resize(name.size() - 3);
    Copy(s->acFileName, sizeof(s->acFileName), name.c_str());
    stru_QUIL_SYSTIME st{a[0], a[1], a[2], a[3], a[4], a[5], 0, 0}, en{a[6], a[7], a[8], a[9], a[10], a[11], 0, 0};
    const int64_t d = Quil_SysTimetoTime(&en) - Quil_SysTimetoTime(&st);
    // A name running from 10:00:00 to 10:01:30 gives 90000 ms. An end not after the start gives
    // 1000, so the seek estimate still has a divisor.
    s->uiDuration = d > 0 ? static_cast<uint32_t>(d * 1000) : 1000;
    Copy(s->acText1, sizeof(s->acText1), pcText1);
    Copy(s->acText2, sizeof(s->acText2), pcText2);
    s->iFirstPending = 1;
    // Set after the other fields, because the worker threads act on the state and must find the
    // record filled in.
    Md_Cloud_SetState(s, CS_INIT);
    // Read under the lock, so that nothing touches the record once it has been released.
    const uint32_t id = s->uiSessionId;
    char acLog[600];
    Quil_LogUrl(pcUrl, acLog, sizeof(acLog));
    CL_LOG(QUIL_LOG_INFO, "session %u creat cloud play task peer %s url %s,filename %s", id, pcDid, acLog,
           s->acFileName);
    Md_Cloud_UnLock();
    return id;
}

uint32_t Md_Cloud_DownStreamPs(const char *pcDid, uint32_t uiPlayId, const char *pcLocalPath, const char *pcUrl) {
    // The length limit is what acLocalPath holds with its terminator, so the path is never cut to
    // a different file.
    if (pcLocalPath == nullptr || pcLocalPath[0] == 0 || std::strlen(pcLocalPath) > 255) return 0;
    stru_MD_CLOUD_STREAM_TASK *s = NewPs(pcUrl);
    if (s == nullptr) return 0;
    Md_Cloud_Lock();
    s->uiKind = MD_CLOUD_KIND_PS;
    s->uiLocalFile = 0;
    s->uiPlayId = uiPlayId;
    Copy(s->acDid, sizeof(s->acDid), pcDid);
    Copy(s->acUrl, sizeof(s->acUrl), pcUrl);
    Copy(s->acLocalPath, sizeof(s->acLocalPath), pcLocalPath);
    s->iFirstPending = 1;
    Md_Cloud_SetState(s, CS_INIT);
    const uint32_t id = s->uiSessionId;
    char acLog[600];
    Quil_LogUrl(pcUrl, acLog, sizeof(acLog));
    CL_LOG(QUIL_LOG_INFO, "session %u creat cloud play task peer %s url %s,filepath %s", id, pcDid, acLog,
           pcLocalPath);
    Md_Cloud_UnLock();
    return id;
}

namespace {

// Makes a session without a URL. The name lands in acDid, under which the player caches are
// opened, and bFormat changes only the log line.
uint32_t LocalPs(const char *pcName, const char *pcLocalPath, bool bFormat) {
    if (pcLocalPath == nullptr || pcLocalPath[0] == 0 || std::strlen(pcLocalPath) > 255 ||
        !Quil_FileExists(pcLocalPath)) {
        return 0;
    }
    stru_MD_CLOUD_STREAM_TASK *s = Md_Cloud_TakeTask();
    if (s == nullptr) return 0;
    Md_Cloud_Lock();
    s->uiKind = MD_CLOUD_KIND_PS;
    s->uiLocalFile = 1;
    Copy(s->acDid, sizeof(s->acDid), pcName);
    Copy(s->acLocalPath, sizeof(s->acLocalPath), pcLocalPath);
    s->iFirstPending = 1;
    Md_Cloud_SetState(s, CS_INIT);
    const uint32_t id = s->uiSessionId;
    if (bFormat) {
        CL_LOG(QUIL_LOG_INFO, "session %u format ps to mp4,file path %s", id, pcLocalPath);
    } else {
        CL_LOG(QUIL_LOG_INFO, "session %u creat local ps play task, filepath %s", id, pcLocalPath);
    }
    Md_Cloud_UnLock();
    return id;
}

}  // namespace

uint32_t Md_Cloud_PlayLocalPs(const char *pcName, const char *pcLocalPath) {
    return LocalPs(pcName, pcLocalPath, false);
}

uint32_t Md_Cloud_FormatStreamPs(const char *pcName, const char *pcLocalPath) {
    return LocalPs(pcName, pcLocalPath, true);
}

// ---- playing the local file into the caches ----

namespace {

constexpr uint32_t kMaxPsFrame = 2u * 1024 * 1024;  // a frame header promising more is damage
// Bounds one pass to 256 reads of at most 64 KB, 16 MB in all, so a long file does not keep the
// calling thread.
constexpr int kPiecesPerPass = 256;

// Reader state kept between passes. There is one frame buffer: pieces fill it while bOpen is set,
// and while bWhole is set nothing more may be read, or the waiting frame would be overwritten. The
// session owns it through pvPsPlay until Md_Cloud_ClosePsFile.
struct PsPlay {
    stru_RD_MPEGPS_READER *pstruReader = nullptr;
    std::vector<uint8_t> frame;  // the frame being put together
    uint32_t uiGot = 0, uiLen = 0, uiKind = 0, uiTs = 0, uiType = 0;
    bool bOpen = false;   // a frame is being put together
    bool bWhole = false;  // a whole frame waits for its cache
    bool bNeedKey = true;
    bool bHaveFirst = false;
    uint32_t uiFirstTs = 0;  // the file's first video time stamp
    bool bSkip = false;
    uint32_t uiSkipTo = 0;  // ms from uiFirstTs
    bool bEndTold = false;
    uint8_t aucPiece[65536];
};

PsPlay *Play(stru_MD_CLOUD_STREAM_TASK *s) { return static_cast<PsPlay *>(s->pvPsPlay); }

// Also runs after each seek, when the cache writers already exist and are kept. Video is required;
// without an audio writer the audio frames are dropped later.
bool OpenPsFile(stru_MD_CLOUD_STREAM_TASK *s, PsPlay *p) {
    const std::string path = FilePath(s);
    p->pstruReader = path.empty() ? nullptr : Rd_MpegPs_OpenReader(path.c_str());
    if (p->pstruReader == nullptr) return false;
    stru_MD_STREAM_INF inf{};
    stru_NQ_AUDIO_PARAM audio{};
    Rd_MpegPs_GetStreamDes(p->pstruReader, &inf, &audio);
    if (s->apstruVideo[0] == nullptr) {
        s->apstruVideo[0] = Md_VideoPlayCreatWriteHandle(s->acDid, s->uiSessionId * 16, &inf.struVideo);
        if (s->apstruVideo[0] != nullptr) {
            Md_VideoPlaySetExtInfo(s->apstruVideo[0], inf.uiLensType, &inf.struCircle, &inf.struDistortion);
        }
    }
    if (s->pstruAudio == nullptr) s->pstruAudio = Md_AudioPlayCreatWriteHandle(s->acDid, s->uiSessionId, &audio);
    return s->apstruVideo[0] != nullptr;
}

// The whole frame to its cache: true when taken or dropped, false while the cache is full.
bool Offer(stru_MD_CLOUD_STREAM_TASK *s, PsPlay *p, int *piFirst) {
    const bool bVideo = p->uiKind == RD_MPEGPS_VIDEO;
    const bool bKey = bVideo && p->uiType == 1;
    // Taken from the first video frame even if that frame is dropped. A seek does not clear it, so
    // skip times keep the same base when the file is read again.
    if (bVideo && !p->bHaveFirst) {
        p->bHaveFirst = true;
        p->uiFirstTs = p->uiTs;
    }
    // Audio waits for the key frame as well, so sound does not start ahead of the picture.
    bool bDrop = (bVideo && p->bNeedKey && !bKey) || (!bVideo && p->bNeedKey);
    if (p->bSkip) {
        // With a first stamp of 1000 and a seek to 5000 ms, a key frame stamped 5500 is dropped
        // (4500 ms in) and one stamped 6500 ends the skip.
        if (bKey && p->uiTs - p->uiFirstTs >= p->uiSkipTo) {
            p->bSkip = false;
        } else {
            bDrop = true;
        }
    }
    if (!bDrop && bVideo) {
        uint8_t *dst = Md_VideoPlayGetFrameBuff(s->apstruVideo[0], p->uiLen);
        // bWhole stays set, so the same frame is offered on the next pass. A key frame that has
        // just ended a skip still passes then, since bSkip is already off.
        if (dst == nullptr) return false;
        std::memcpy(dst, p->frame.data(), p->uiLen);
        Md_VideoPlaySetFrameInfo(s->apstruVideo[0], p->uiLen, bKey ? MD_FRAME_KEY : 0, p->uiTs, MD_NODE_FRAME);
        p->bNeedKey = false;
        if (s->iFirstPending) {
            s->iFirstPending = 0;
            *piFirst = 1;
        }
    } else if (!bDrop && s->pstruAudio != nullptr) {
        uint8_t *dst = Md_AudioPlayGetFrameBuff(s->pstruAudio, p->uiLen);
        if (dst == nullptr) return false;
        std::memcpy(dst, p->frame.data(), p->uiLen);
        Md_AudioPlaySetFrameInfo(s->pstruAudio, p->uiLen, p->uiTs, MD_NODE_FRAME);
    }
    p->bWhole = false;
    return true;
}

}  // namespace

// Sets *piFirst to 1 with the first video frame delivered and to -1 when the file fails before
// one, at most once per session, since iFirstPending is cleared with it.
int Md_Cloud_PlayPsFile(stru_MD_CLOUD_STREAM_TASK *s, int *piFirst) {
    *piFirst = 0;
    PsPlay *p = Play(s);
    if (p == nullptr) {
        p = new (std::nothrow) PsPlay;
        if (p == nullptr) return 0;
        s->pvPsPlay = p;
    }
    if (p->pstruReader == nullptr && !OpenPsFile(s, p)) {
        CL_LOG(QUIL_LOG_ERR, "session %u can't read the ps file", s->uiSessionId);
        if (s->iFirstPending) {
            s->iFirstPending = 0;
            *piFirst = -1;
        }
        return -1;
    }
    // The waiting frame goes first, both to keep the order and because reading on would reuse its
    // buffer.
    if (p->bWhole && !Offer(s, p, piFirst)) return 0;
    int iMoved = 0;
    for (int i = 0; i < kPiecesPerPass; ++i) {
        uint32_t n = sizeof(p->aucPiece), kind = 0, ts = 0, flags = 0, flen = 0;
        const int r = Rd_MpegPs_Read(p->pstruReader, p->aucPiece, &n, &kind, &ts, &flags, &flen);
        if (r == RD_MPEGPS_END) {
            if (p->bEndTold) return 0;  // told once; a seek starts the file again
            CL_LOG(QUIL_LOG_INFO, "session %u ps file played out", s->uiSessionId);
            // Remembered so that the end is returned once; later passes return 0 until a seek
            // clears it.
            p->bEndTold = true;
            if (s->iFirstPending) {  // not one frame: that was no PS file
                s->iFirstPending = 0;
                *piFirst = -1;
            }
            return RD_MPEGPS_END;
        }
        if (r != 0) {
            if (s->iFirstPending) {
                // Damage before a single frame: no PS file, rather than a walk through it a few bytes at a time.
                CL_LOG(QUIL_LOG_ERR, "session %u ps file damaged before its first frame", s->uiSessionId);
                s->iFirstPending = 0;
                *piFirst = -1;
                return -1;
            }
            // Damage: what was being put together is lost, and video goes on from the next key frame.
            p->bOpen = false;
            p->bNeedKey = true;
            // A damaged read still uses up one turn of the loop, so a badly damaged file cannot
            // hold the pass.
            continue;
        }
        iMoved += static_cast<int>(n);
        if ((flags & RD_MPEGPS_FRAME_START) != 0) {
            // An empty or oversized frame is not opened. Its pieces are skipped until the next
            // frame start, and video waits for a key frame.
            p->bOpen = flen > 0 && flen <= kMaxPsFrame;
            if (!p->bOpen) p->bNeedKey = true;
            // The buffer only grows, so it settles at the largest frame seen.
            if (p->frame.size() < flen && p->bOpen) p->frame.resize(flen);
            p->uiGot = 0;
            p->uiLen = flen;
            p->uiKind = kind;
            p->uiTs = ts;
            p->uiType = flags >> 4;
        }
        if (!p->bOpen) continue;
        // A piece of another kind, or one that would run past the announced length, spoils the
        // frame. The length test also keeps the copy below inside the buffer.
        if (kind != p->uiKind || p->uiGot + n > p->uiLen) {
            p->bOpen = false;
            p->bNeedKey = true;
            continue;
        }
        std::memcpy(p->frame.data() + p->uiGot, p->aucPiece, n);
        p->uiGot += n;
        if ((flags & RD_MPEGPS_FRAME_END) == 0) continue;
        p->bOpen = false;
        // A frame that ends short of its announced length is not passed on.
        if (p->uiGot != p->uiLen) continue;
        p->bWhole = true;
        // The pass ends with the first frame, so that the readers the first status opens begin at it.
        if (!Offer(s, p, piFirst) || *piFirst != 0) break;
    }
    return iMoved;
}

// There is no jump inside the reader: it is closed, and the next pass reads from the start,
// dropping frames until a key frame reaches uiFromMs. Before the first pass there is no reader
// state to reset.
void Md_Cloud_SeekPsFile(stru_MD_CLOUD_STREAM_TASK *s, uint32_t uiFromMs) {
    PsPlay *p = Play(s);
    if (p == nullptr) return;
    Rd_MpegPsCloseReader(p->pstruReader);
    p->pstruReader = nullptr;  // opened again at the start on the next pass
    p->bOpen = p->bWhole = false;
    p->bNeedKey = true;
    p->bSkip = true;
    p->uiSkipTo = uiFromMs;
    p->bEndTold = false;
}

void Md_Cloud_ClosePsFile(stru_MD_CLOUD_STREAM_TASK *s) {
    PsPlay *p = Play(s);
    if (p == nullptr) return;
    Rd_MpegPsCloseReader(p->pstruReader);
    delete p;
    // Cleared so that a second close does nothing and a later pass would start with fresh state.
    s->pvPsPlay = nullptr;
}
