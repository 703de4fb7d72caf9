// File receivers of the stream channels: a picture into a buffer of the announced size, a log file into the folder
// the application named. Both the size and the name come from the peer, so both are checked before anything is
// allocated or created.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quil.h"
#include "transport/tras_stream_channel_recv.h"

// Assembles a picture or a log file that arrives in pieces. An open call readies the destination,
// then each accepted piece is appended at uiRecv, and the piece that brings uiRecv to uiSize sets
// ucDone and calls the hook. The piece id is not looked at here, so the caller must pass pieces in
// order and once each. A finished log is closed at once, while a picture stays in the record until
// release or the next open.
#define TRAS_RX_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", (level), __VA_ARGS__)

namespace {

constexpr uint32_t kFilePieceHead = 12;

// Releases first because the memset would lose the old buffer and handle. The record must
// therefore be zeroed or opened before: stray pointer values would be freed or closed.
void Reset(stru_TRAS_RX_FILE *pstruFile, uint16_t usChanId, uint32_t uiSize) {
    TrasStreamRx_FileRelease(pstruFile);
    std::memset(pstruFile, 0, sizeof(*pstruFile));
    pstruFile->usChanId = usChanId;
    pstruFile->uiSize = uiSize;
}

}  // namespace

int TrasStreamRx_FileOpenPicture(stru_TRAS_RX_FILE *pstruFile, uint16_t usChanId, uint32_t uiSize) {
    if (pstruFile == nullptr) return -1;
    Reset(pstruFile, usChanId, uiSize);
    if (uiSize > TRAS_RX_PICTURE_MAX) {
        TRAS_RX_LOG(QUIL_LOG_ERR, "chanid %u picture size %u too big", usChanId, uiSize);
        return -1;
    }
    // Rounds up to a multiple of 8 above the size: 10 gives 16, 16 gives 24 and 0 gives 8. At
    // least one zero byte thus follows the picture, and an empty one still gets a buffer.
    pstruFile->pucPicture = static_cast<uint8_t *>(std::calloc(1, (uiSize + 8u) & ~7u));
    if (pstruFile->pucPicture == nullptr) {
        TRAS_RX_LOG(QUIL_LOG_ERR, "chanid %u can not find so close it", usChanId);
        return -1;
    }
    return 0;
}

int TrasStreamRx_FileOpenLog(stru_TRAS_RX_FILE *pstruFile, uint16_t usChanId, const char *pcFolder, const char *pcName,
                             uint32_t uiSize) {
    if (pstruFile == nullptr) return -1;
    Reset(pstruFile, usChanId, uiSize);
    if (pcFolder == nullptr || Quil_IdCheck(QUIL_ID_FILENAME, pcName) != 0) {
        TRAS_RX_LOG(QUIL_LOG_ERR, "chanid %u log file name refused", usChanId);
        return -1;
    }
    int iLen = std::snprintf(pstruFile->acPath, sizeof(pstruFile->acPath), "%s/%s", pcFolder, pcName);
    // snprintf returns the length it needed, so a value at or above the buffer size means the path
    // was cut.
    if (iLen < 0 || static_cast<size_t>(iLen) >= sizeof(pstruFile->acPath)) {
        pstruFile->acPath[0] = '\0';
        TRAS_RX_LOG(QUIL_LOG_ERR, "chanid %u log file path too long", usChanId);
        return -1;
    }
    pstruFile->hFile = Quil_FileOpen(pstruFile->acPath, QUIL_FILE_WRITE);
    if (pstruFile->hFile == nullptr) {
        TRAS_RX_LOG(QUIL_LOG_ERR, "chanid %u can not find so close it", usChanId);
        return -1;
    }
    return 0;
}

void TrasStreamRx_FileRelease(stru_TRAS_RX_FILE *pstruFile) {
    if (pstruFile == nullptr) return;
    std::free(pstruFile->pucPicture);
    pstruFile->pucPicture = nullptr;
    if (pstruFile->hFile != nullptr) Quil_FileClose(pstruFile->hFile);
    pstruFile->hFile = nullptr;
}

int TrasStreamRx_WriteFile(stru_TRAS_RX_FILE *pstruFile, const uint8_t *pucPkt, uint32_t uiLen,
                           PFUN_TRAS_FILE_STATUS pfunHook) {
    if (pstruFile == nullptr || pucPkt == nullptr || uiLen < kFilePieceHead || pstruFile->ucDone != 0) return -1;
    if (pstruFile->pucPicture == nullptr && pstruFile->hFile == nullptr) return -1;
    // Header plus the big-endian body length: bytes 01 04 give 8 + 260 = 268, of which 256 are
    // file data.
    uint32_t uiTotal = 8u + ((static_cast<uint32_t>(pucPkt[4]) << 8) | pucPkt[5]);
    if (uiTotal > uiLen) uiTotal = uiLen;
    if (uiTotal < kFilePieceHead) return -1;
    const uint8_t *pucData = pucPkt + kFilePieceHead;
    const uint32_t uiPiece = uiTotal - kFilePieceHead;
    // Summed in 64 bits so that it can't wrap; a piece that overshoots is refused whole and uiRecv
    // stays.
    if (static_cast<uint64_t>(pstruFile->uiRecv) + uiPiece > pstruFile->uiSize) {
        TRAS_RX_LOG(QUIL_LOG_WARN, "chanid %u file piece beyond the size %u", pstruFile->usChanId, pstruFile->uiSize);
        return -1;
    }
    if (pstruFile->pucPicture != nullptr) {
        std::memcpy(pstruFile->pucPicture + pstruFile->uiRecv, pucData, uiPiece);
    } else if (uiPiece > 0 && Quil_FileWrite(pstruFile->hFile, pucData, uiPiece) != static_cast<int>(uiPiece)) {
        return -1;
    }
    pstruFile->uiRecv += uiPiece;
    if (pstruFile->uiRecv == pstruFile->uiSize) {
        pstruFile->ucDone = 1;
        if (pstruFile->pucPicture != nullptr) {
            TRAS_RX_LOG(QUIL_LOG_INFO, "chanid %u recv jpg file end", pstruFile->usChanId);
            if (pfunHook != nullptr) pfunHook(pstruFile->usChanId, pstruFile->pucPicture, pstruFile->uiSize, 0);
        } else {
            Quil_FileClose(pstruFile->hFile);
            pstruFile->hFile = nullptr;
            TRAS_RX_LOG(QUIL_LOG_INFO, "chanid %u recv log file end", pstruFile->usChanId);
            if (pfunHook != nullptr) pfunHook(pstruFile->usChanId, nullptr, 0, 0);
        }
    }
    // An empty piece reports 1 because the ordering reads 0 as a packet that must stay queued.
    return uiPiece > 0 ? static_cast<int>(uiPiece) : 1;
}
