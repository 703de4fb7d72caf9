// The link's stream reader, fed as a socket would: the input cut at two points taken from its first bytes (after a
// repeat count of the last piece), each piece read into the receive chunk as far as it has room. Every frame handed
// on must be a frame of the input (its header and body next to each other there, the length as the header says, the
// body inside the received bytes), and junk without "#$" followed by a frame must give that frame.
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "transport/tras_base.h"
#include "transport/link_seam.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_link.h"

namespace {

std::string g_stream;  // every byte the socket delivers in this run
stru_TRAS_LINK *g_pstruLink = nullptr;
unsigned g_uiMarkers = 0;

constexpr uint8_t kMarkClass = 0x7E;
constexpr uint8_t kMarkCmd = 0x7F;

// The link's frame hook: every frame it gathers is checked here, then goes on to the real dispatcher.
void Record(const stru_TRAS_MSG_HEAD *pstruHead, const uint8_t *pucBody, uint32_t uiLen) {
    FUZZ_CHECK(pstruHead->ucMagic0 == TRAS_MSG_MAGIC0 && pstruHead->ucMagic1 == TRAS_MSG_MAGIC1, "no magic");
    FUZZ_CHECK(Tras_MsgHeadGetLen(pstruHead) == uiLen, "body of %u for a header of %u", uiLen,
               Tras_MsgHeadGetLen(pstruHead));
    stru_TRAS_SOCK_BUF *b = g_pstruLink->pstruRecvBuf;
    if (pucBody >= b->aucData && pucBody < b->aucData + sizeof(b->aucData)) {
        FUZZ_CHECK(pucBody + uiLen <= b->aucData + b->usOffset + b->usLen, "body runs past the received bytes");
    }
    // Reading the whole body lets ASan see a large frame's buffer overrun.
    std::string frame(reinterpret_cast<const char *>(pstruHead), TRAS_MSG_HEAD_LEN);
    frame.append(reinterpret_cast<const char *>(pucBody), uiLen);
    FUZZ_CHECK(memmem(g_stream.data(), g_stream.size(), frame.data(), frame.size()) != nullptr,
               "a %u-byte frame that is not in the input", uiLen);
    if (pstruHead->ucClass == kMarkClass && pstruHead->ucCmd == kMarkCmd) {
        ++g_uiMarkers;
    }
    Tras_RecvPlatFrame(pstruHead, reinterpret_cast<uint8_t *>(&frame[TRAS_MSG_HEAD_LEN]), uiLen,
                       &g_pstruLink->struSessionEnc);
}

// What the link's readable handler does with bytes from the socket, a chunk's room at a time.
void Feed(const uint8_t *pucData, size_t uiLen) {
    stru_TRAS_LINK *l = g_pstruLink;
    while (uiLen > 0) {
        stru_TRAS_SOCK_BUF *b = l->pstruRecvBuf;
        if (b->usOffset > 0) {
            std::memmove(b->aucData, b->aucData + b->usOffset, b->usLen);
            b->usOffset = 0;
        }
        size_t uiFree = TRAS_SOCK_BUF_SIZE - b->usLen;
        FUZZ_CHECK(uiFree > 0, "the receive chunk is full and the reader takes nothing from it");
        size_t uiTake = uiLen < uiFree ? uiLen : uiFree;
        std::memcpy(b->aucData + b->usLen, pucData, uiTake);
        b->usLen = static_cast<uint16_t>(b->usLen + uiTake);
        pucData += uiTake;
        uiLen -= uiTake;
        TrasLink_ProcRecv(l);
        if (l->ucStatus == TRAS_LINK_ST_ERROR) {
            // The status step closes the socket and resets the link; the rest arrives on a new connection.
            TrasLink_Reset(l);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (Tras_Init() != 0 || (g_pstruLink = TrasLink_GetLink()) == nullptr) {
        std::abort();
    }
    TrasLink_TestSetFrameHook(Record);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 1) {
        return 0;
    }
    // The last piece comes up to 16 times, so streams past a 16-bit length come from small inputs; past one frame
    // of the largest length and a chunk more, a longer stream finds nothing new and only slows the target down.
    unsigned uiRepeat = 1 + (pucData[0] & 0x0F);
    ++pucData;
    --uiSize;
    size_t auiLens[3];
    fuzzutil::Split(pucData, uiSize, 2, auiLens);
    while (uiRepeat > 1 && uiSize + (uiRepeat - 1) * auiLens[2] > 8 + 0xFFFF + TRAS_SOCK_BUF_SIZE) {
        --uiRepeat;
    }
    const uint8_t *pucLast = pucData + auiLens[0] + auiLens[1];
    g_stream.assign(reinterpret_cast<const char *>(pucData), uiSize);
    for (unsigned i = 1; i < uiRepeat; ++i) {
        g_stream.append(reinterpret_cast<const char *>(pucLast), auiLens[2]);
    }
    TrasLink_Reset(g_pstruLink);
    Feed(pucData, auiLens[0]);
    Feed(pucData + auiLens[0], auiLens[1]);
    for (unsigned i = 0; i < uiRepeat; ++i) {
        Feed(pucLast, auiLens[2]);
    }

    // Junk without a frame start, then one frame: the reader finds the frame.
    TrasLink_Reset(g_pstruLink);
    g_stream.assign(reinterpret_cast<const char *>(pucData), uiSize > 6000 ? 6000 : uiSize);
    for (char &c : g_stream) {
        c = c == '#' ? 'x' : c;
    }
    uint8_t aucMark[64];
    static const char kBody[] = "{\"METHOD\":\"7E7F\"}";
    int iMark = Tras_MsgBuildFrame(aucMark, sizeof(aucMark), kMarkClass, kMarkCmd, kBody, sizeof(kBody) - 1, nullptr);
    g_stream.append(reinterpret_cast<const char *>(aucMark), static_cast<size_t>(iMark));
    g_uiMarkers = 0;
    Feed(reinterpret_cast<const uint8_t *>(g_stream.data()), g_stream.size());
    FUZZ_CHECK(g_uiMarkers == 1, "%u frames behind %zu bytes of junk", g_uiMarkers, g_stream.size() - iMark);
    return 0;
}
