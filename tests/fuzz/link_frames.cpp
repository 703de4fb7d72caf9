// The link's stream reader, fed as a socket would: the input cut at two points taken from its first bytes, each
// piece read into the receive chunk as far as it has room. Every frame handed on must be a frame of the input (its
// header and body next to each other there, the length as the header says, the body inside the received bytes),
// and junk without "#$" followed by a frame must give that frame.
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "transport/tras_base.h"
#include "transport/tras_dispatch.h"
#include "transport/link_seam.h"
#include "transport/tras_link.h"

namespace {

const uint8_t *g_pucStream = nullptr;
size_t g_uiStreamLen = 0;
stru_TRAS_LINK *g_pstruLink = nullptr;
unsigned g_uiMarkers = 0;

constexpr uint8_t kMarkClass = 0x7E;
constexpr uint8_t kMarkCmd = 0x7F;

}  // namespace

// The link hands whole frames to the dispatcher; the fuzz target is linked with --wrap so they pass through here.
extern "C" int __real_Tras_RecvPlatFrame(const stru_TRAS_MSG_HEAD *, uint8_t *, uint32_t, stru_TRAS_ENC_INFO *);
extern "C" int __wrap_Tras_RecvPlatFrame(const stru_TRAS_MSG_HEAD *pstruHead, uint8_t *pucBody, uint32_t uiLen,
                                         stru_TRAS_ENC_INFO *pstruEnc) {
    FUZZ_CHECK(pstruHead->ucMagic0 == TRAS_MSG_MAGIC0 && pstruHead->ucMagic1 == TRAS_MSG_MAGIC1, "no magic");
    FUZZ_CHECK(Tras_MsgHeadGetLen(pstruHead) == uiLen && uiLen > 0, "body of %u for a header of %u", uiLen,
               Tras_MsgHeadGetLen(pstruHead));
    stru_TRAS_SOCK_BUF *b = g_pstruLink->pstruRecvBuf;
    if (pucBody >= b->aucData && pucBody < b->aucData + sizeof(b->aucData)) {
        FUZZ_CHECK(pucBody + uiLen <= b->aucData + b->usOffset + b->usLen, "body runs past the received bytes");
    }
    // Reading the whole body lets ASan see a large frame's buffer overrun.
    std::string frame(reinterpret_cast<const char *>(pstruHead), TRAS_MSG_HEAD_LEN);
    frame.append(reinterpret_cast<const char *>(pucBody), uiLen);
    FUZZ_CHECK(memmem(g_pucStream, g_uiStreamLen, frame.data(), frame.size()) != nullptr,
               "a %u-byte frame that is not in the input", uiLen);
    if (pstruHead->ucClass == kMarkClass && pstruHead->ucCmd == kMarkCmd) {
        ++g_uiMarkers;
    }
    return __real_Tras_RecvPlatFrame(pstruHead, pucBody, uiLen, pstruEnc);
}

namespace {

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
    fuzzutil::Quiet();
    if (Tras_Init() != 0 || (g_pstruLink = TrasLink_GetLink()) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    TrasLink_Reset(g_pstruLink);
    size_t auiLens[3];
    fuzzutil::Split(pucData, uiSize, 2, auiLens);
    g_pucStream = pucData;
    g_uiStreamLen = uiSize;
    Feed(pucData, auiLens[0]);
    Feed(pucData + auiLens[0], auiLens[1]);
    Feed(pucData + auiLens[0] + auiLens[1], auiLens[2]);

    // Junk without a frame start, then one frame: the reader finds the frame.
    TrasLink_Reset(g_pstruLink);
    std::string stream(reinterpret_cast<const char *>(pucData), uiSize > 6000 ? 6000 : uiSize);
    for (char &c : stream) {
        c = c == '#' ? 'x' : c;
    }
    uint8_t aucMark[64];
    static const char kBody[] = "{\"METHOD\":\"7E7F\"}";
    int iMark = Tras_MsgBuildFrame(aucMark, sizeof(aucMark), kMarkClass, kMarkCmd, kBody, sizeof(kBody) - 1, nullptr);
    stream.append(reinterpret_cast<const char *>(aucMark), static_cast<size_t>(iMark));
    g_pucStream = reinterpret_cast<const uint8_t *>(stream.data());
    g_uiStreamLen = stream.size();
    g_uiMarkers = 0;
    Feed(g_pucStream, g_uiStreamLen);
    FUZZ_CHECK(g_uiMarkers == 1, "%u frames behind %zu bytes of junk", g_uiMarkers, stream.size() - iMark);
    return 0;
}
