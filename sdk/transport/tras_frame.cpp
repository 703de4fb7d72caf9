// "#$" frame header, padding and the two body ciphers.
#include "tras_frame.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAesBytes = 16;

// The search stops at uiSize, so a field filled to its last byte without a NUL is legal and gives
// the full size; nothing behind the field is read.
size_t TextLen(const char *pcText, size_t uiSize) {
    const void *pvNul = std::memchr(pcText, 0, uiSize);
    return pvNul != nullptr ? static_cast<size_t>(static_cast<const char *>(pvNul) - pcText) : uiSize;
}

// Key or IV of AES: the first 16 bytes of the text, zero-filled behind a shorter text.
void AesBytes(const char *pcText, unsigned char aucOut[kAesBytes]) {
    std::memset(aucOut, 0, kAesBytes);
    size_t uiLen = TextLen(pcText, TRAS_ENC_TEXT_SIZE);
    std::memcpy(aucOut, pcText, uiLen < kAesBytes ? uiLen : kAesBytes);
}

// The record's Blowfish context, made from EncKey on first use. Two threads may meet here (the link's send side and
// its receiving thread share one record): the first published context wins and the loser deletes its own.
ST_KESTA_CRYPTO *BlowfishContext(stru_TRAS_ENC_INFO *pstruEnc) {
    // The acquire load pairs with the releasing exchange below, so a thread that sees the pointer
    // also sees the finished context behind it.
    ST_KESTA_CRYPTO *pstruCtx = __atomic_load_n(&pstruEnc->pstruBfCtx, __ATOMIC_ACQUIRE);
    if (pstruCtx != nullptr) return pstruCtx;
    size_t uiKeyLen = TextLen(pstruEnc->EncKey, sizeof(pstruEnc->EncKey));
    if (uiKeyLen == 0) return nullptr;
    ST_KESTA_CRYPTO *pstruNew =
        Kesta_CreateCrypto(reinterpret_cast<const unsigned char *>(pstruEnc->EncKey), static_cast<int>(uiKeyLen), 0);
    if (pstruNew == nullptr) return nullptr;
    // The exchange stores only over NULL. When another thread was faster, it writes that thread's
    // pointer into pstruExpected, which is why the losing path can return it without another load.
    ST_KESTA_CRYPTO *pstruExpected = nullptr;
    if (__atomic_compare_exchange_n(&pstruEnc->pstruBfCtx, &pstruExpected, pstruNew, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        return pstruNew;
    }
    Kesta_DeleteCrypto(pstruNew);
    return pstruExpected;
}

// The pointer is swapped out before the deletion, so the record never points at a deleted context
// and the next Blowfish use builds a new one. The delete call is made with NULL too, when no
// context was ever built.
void DropContext(stru_TRAS_ENC_INFO *pstruEnc) {
    ST_KESTA_CRYPTO *pstruCtx = __atomic_exchange_n(&pstruEnc->pstruBfCtx, nullptr, __ATOMIC_ACQ_REL);
    Kesta_DeleteCrypto(pstruCtx);
}

// Reads at most 20 bytes of the source and always writes all 24 of the target. The tail is
// therefore zero, which guarantees a closing NUL and lets Tras_EncInfoSet compare whole fields
// with memcmp.
void CopyText(char *pcDst, const char *pcSrc) {
    char acNew[TRAS_ENC_TEXT_SIZE] = {0};
    if (pcSrc != nullptr) {
        size_t uiLen = TextLen(pcSrc, TRAS_ENC_TEXT_MAX);
        std::memcpy(acNew, pcSrc, uiLen);
    }
    std::memcpy(pcDst, acNew, TRAS_ENC_TEXT_SIZE);
}

bool KeyIsEmpty(const stru_TRAS_ENC_INFO *pstruEnc) { return pstruEnc->EncKey[0] == '\0'; }

// Runs the cipher of ucType over a padded body; false when it can't run.
bool RunCipher(int iType, uint8_t *pucBody, uint32_t uiLen, stru_TRAS_ENC_INFO *pstruEnc, bool bEncrypt) {
    // Padded bodies are multiples of 16, so any other length, say 20, comes from a damaged or
    // foreign frame and is refused before a byte is changed.
    if (uiLen % 16 != 0) return false;
    if (iType == TRAS_ENC_BLOWFISH) {
        // An empty key gives no Blowfish key schedule at all. AES zero-fills a short key as the peers do.
        if (KeyIsEmpty(pstruEnc)) return false;
        ST_KESTA_CRYPTO *pstruCtx = BlowfishContext(pstruEnc);
        if (pstruCtx == nullptr) return false;
        int iLen = static_cast<int>(uiLen);
        // The two calls report success differently: enciphering returns the number of bytes done,
        // deciphering returns 0.
        return bEncrypt ? Kesta_CryptoBF_Encr(pstruCtx, pucBody, iLen) == iLen
                        : Kesta_CryptoBF_Decr(pstruCtx, pucBody, iLen) == 0;
    }
    if (iType == TRAS_ENC_AES) {
        unsigned char aucKey[kAesBytes];
        unsigned char aucIv[kAesBytes];
        // Key and IV are derived again for each body, so no chaining state passes from one frame
        // to the next and each frame can be deciphered on its own.
        AesBytes(pstruEnc->EncKey, aucKey);
        AesBytes(pstruEnc->EncLoad, aucIv);
        int iRet = bEncrypt ? Kesta_Aec_Encrypt(aucKey, aucIv, pucBody, pucBody, static_cast<int>(uiLen))
                            : Kesta_Aec_Decrypt(aucKey, aucIv, pucBody, pucBody, static_cast<int>(uiLen));
        std::memset(aucKey, 0, sizeof(aucKey));
        return iRet == 0;
    }
    return false;
}

}  // namespace

extern "C" uint32_t Tras_MsgPadLen(uint32_t uiBodyLen) {
    if (uiBodyLen == 0) return 0;
    // Adding 16 here would wrap round to a tiny length. The largest multiple of 16 is returned
    // instead, which Tras_MsgFrameLen then rejects as too long.
    if (uiBodyLen > UINT32_MAX - 16) return UINT32_MAX & ~15u;
    // A body that is already a multiple of 16 still grows by a full block: 5 gives 16, 15 gives
    // 16, 16 gives 32.
    return (uiBodyLen + 16) & ~15u;
}

extern "C" int Tras_MsgFrameLen(uint32_t uiBodyLen) {
    uint32_t uiPad = Tras_MsgPadLen(uiBodyLen);
    // The longest body that passes is 65519 bytes, padded to 65520; one of 65520 would need 65536,
    // which the 16-bit length field can't hold.
    if (uiPad > TRAS_MSG_BODY_MAX) return -1;
    return static_cast<int>(TRAS_MSG_HEAD_LEN + uiPad);
}

extern "C" void Tras_MsgHeadInit(stru_TRAS_MSG_HEAD *pstruHead, uint8_t ucClass, uint8_t ucCmd, uint16_t usLen) {
    if (pstruHead == nullptr) return;
    pstruHead->ucMagic0 = TRAS_MSG_MAGIC0;
    pstruHead->ucMagic1 = TRAS_MSG_MAGIC1;
    pstruHead->ucClass = ucClass;
    pstruHead->ucCmd = ucCmd;
    pstruHead->aucLen[0] = static_cast<uint8_t>(usLen >> 8);
    pstruHead->aucLen[1] = static_cast<uint8_t>(usLen & 0xFF);
    // Starts as plain; Tras_EncMsgBody sets the byte once the body really is enciphered.
    pstruHead->ucEncType = 0;
    pstruHead->ucRes = 0;
}

extern "C" uint16_t Tras_MsgHeadGetLen(const stru_TRAS_MSG_HEAD *pstruHead) {
    if (pstruHead == nullptr) return 0;
    // Put together byte by byte, so the result doesn't depend on the host's byte order: 0x01 0x40
    // gives 320.
    return static_cast<uint16_t>((pstruHead->aucLen[0] << 8) | pstruHead->aucLen[1]);
}

extern "C" int Tras_MsgHeadParse(const uint8_t *pucBuf, size_t uiLen, stru_TRAS_MSG_HEAD *pstruHead) {
    if (pucBuf == nullptr || uiLen < 2) return -1;
    // Tested as soon as two bytes are there, so a stream that is out of step is reported as -2 at
    // once instead of waiting for a full header.
    if (pucBuf[0] != TRAS_MSG_MAGIC0 || pucBuf[1] != TRAS_MSG_MAGIC1) return -2;
    if (uiLen < TRAS_MSG_HEAD_LEN) return -1;
    stru_TRAS_MSG_HEAD struHead;
    std::memcpy(&struHead, pucBuf, sizeof(struHead));
    // The header is handed out even when the result is -1 because the body is still incomplete.
    if (pstruHead != nullptr) *pstruHead = struHead;
    size_t uiFrame = TRAS_MSG_HEAD_LEN + Tras_MsgHeadGetLen(&struHead);
    // Bytes behind the frame are allowed. The result covers this frame only, so a caller can step
    // over it to the next one.
    return uiLen >= uiFrame ? static_cast<int>(uiFrame) : -1;
}

extern "C" void Tras_EncInfoSet(stru_TRAS_ENC_INFO *pstruEnc, int32_t iEncType, const char *pcKey, const char *pcLoad) {
    if (pstruEnc == nullptr) return;
    // Both texts are copied before the record is touched, so pcKey and pcLoad may point into the
    // record itself.
    char acKey[TRAS_ENC_TEXT_SIZE];
    char acLoad[TRAS_ENC_TEXT_SIZE];
    CopyText(acKey, pcKey);
    CopyText(acLoad, pcLoad);
    bool bSame = pstruEnc->EncType == iEncType && std::memcmp(acKey, pstruEnc->EncKey, sizeof(acKey)) == 0 &&
                 std::memcmp(acLoad, pstruEnc->EncLoad, sizeof(acLoad)) == 0;
    if (!bSame) {
        // Must come with every key change: BlowfishContext returns an existing context without
        // looking at EncKey, so a kept one would go on using the old key. It also means the record
        // must be zeroed or validly filled before its first Set, since its pointer is read here.
        DropContext(pstruEnc);
        pstruEnc->EncType = iEncType;
        std::memcpy(pstruEnc->EncKey, acKey, sizeof(acKey));
        std::memcpy(pstruEnc->EncLoad, acLoad, sizeof(acLoad));
    }
    std::memset(acKey, 0, sizeof(acKey));
    std::memset(acLoad, 0, sizeof(acLoad));
}

extern "C" void Tras_EncInfoClear(stru_TRAS_ENC_INFO *pstruEnc) {
    if (pstruEnc == nullptr) return;
    // Has to precede the memset, which would otherwise wipe the only pointer to the context and
    // leak it.
    DropContext(pstruEnc);
    std::memset(pstruEnc, 0, sizeof(*pstruEnc));
}

extern "C" int Tras_EncMsgBody(stru_TRAS_MSG_HEAD *pstruHead, uint8_t *pucBody, uint32_t uiLen,
                               stru_TRAS_ENC_INFO *pstruEnc) {
    if (pstruHead == nullptr || pstruEnc == nullptr || (uiLen > 0 && pucBody == nullptr)) return TRAS_ENC_REFUSED;
    if (pstruEnc->EncType == TRAS_ENC_NONE || uiLen == 0) return TRAS_ENC_PLAIN;
    // A type the header byte can't name would be read back as another cipher.
    if (pstruEnc->EncType != TRAS_ENC_BLOWFISH && pstruEnc->EncType != TRAS_ENC_AES) return TRAS_ENC_REFUSED;
    if (!RunCipher(pstruEnc->EncType, pucBody, uiLen, pstruEnc, true)) return TRAS_ENC_REFUSED;
    // Written only after the cipher succeeded, so the header never names a cipher for a body that
    // is still plain.
    pstruHead->ucEncType = static_cast<uint8_t>(pstruEnc->EncType);
    return TRAS_ENC_OK;
}

extern "C" int Tras_DecMsgBody(uint8_t ucEncType, uint8_t *pucBody, uint32_t uiLen, stru_TRAS_ENC_INFO *pstruEnc) {
    // Tested before the pointers, so a plain or empty body needs no record.
    if (ucEncType == TRAS_ENC_NONE || uiLen == 0) return TRAS_ENC_PLAIN;
    if (pucBody == nullptr || pstruEnc == nullptr) return TRAS_ENC_REFUSED;
    // The cipher follows the header byte, not the record's EncType; the record supplies only the
    // key and IV.
    return RunCipher(ucEncType, pucBody, uiLen, pstruEnc, false) ? TRAS_ENC_OK : TRAS_ENC_REFUSED;
}

extern "C" int Tras_MsgBuildFrame(uint8_t *pucOut, size_t uiCap, uint8_t ucClass, uint8_t ucCmd, const void *pvBody,
                                  uint32_t uiBodyLen, stru_TRAS_ENC_INFO *pstruEnc) {
    if (pucOut == nullptr || (uiBodyLen > 0 && pvBody == nullptr)) return -1;
    int iFrame = Tras_MsgFrameLen(uiBodyLen);
    if (iFrame < 0 || static_cast<size_t>(iFrame) > uiCap) return -1;
    uint32_t uiPad = static_cast<uint32_t>(iFrame) - TRAS_MSG_HEAD_LEN;
    uint8_t *pucBody = pucOut + TRAS_MSG_HEAD_LEN;
    // The body may already lie in the output (a caller that printed it in place); memmove copes with that.
    if (uiBodyLen > 0) std::memmove(pucBody, pvBody, uiBodyLen);
    // Each padding byte holds the number of padding bytes: a body of 5 is followed by eleven bytes
    // of value 11. An empty body gets none.
    std::memset(pucBody + uiBodyLen, static_cast<int>(uiPad - uiBodyLen), uiPad - uiBodyLen);
    stru_TRAS_MSG_HEAD struHead;
    Tras_MsgHeadInit(&struHead, ucClass, ucCmd, static_cast<uint16_t>(uiPad));
    if (pstruEnc != nullptr && uiPad > 0 && Tras_EncMsgBody(&struHead, pucBody, uiPad, pstruEnc) == TRAS_ENC_REFUSED) {
        return -1;
    }
    // The header goes in last because a body lying at the start of pucOut must first be moved out
    // of its place. After a refusal the moved plain body is still in the buffer, so callers wipe
    // it.
    std::memcpy(pucOut, &struHead, sizeof(struHead));
    return iFrame;
}

extern "C" int Tras_MsgPutToChain(stru_TRAS_SOCK_BUF *pstruChain, uint8_t ucClass, uint8_t ucCmd, const void *pvBody,
                                  uint32_t uiBodyLen, stru_TRAS_ENC_INFO *pstruEnc, int iMaySpan) {
    if (pstruChain == nullptr || (uiBodyLen > 0 && pvBody == nullptr)) return -1;
    int iFrame = Tras_MsgFrameLen(uiBodyLen);
    if (iFrame < 0) return -1;
    stru_TRAS_SOCK_BUF *pstruLast = pstruChain;
    while (pstruLast->pstruNext != nullptr) pstruLast = pstruLast->pstruNext;
    // New data goes behind the unsent bytes, which start at usOffset; space already sent at the
    // front of the chunk is not reused.
    size_t uiUsed = static_cast<size_t>(pstruLast->usOffset) + pstruLast->usLen;
    size_t uiFree = uiUsed < TRAS_SOCK_BUF_SIZE ? TRAS_SOCK_BUF_SIZE - uiUsed : 0;
    size_t uiFrame = static_cast<size_t>(iFrame);

    if (uiFrame <= uiFree) {
        uint8_t *pucAt = pstruLast->aucData + uiUsed;
        if (Tras_MsgBuildFrame(pucAt, uiFree, ucClass, ucCmd, pvBody, uiBodyLen, pstruEnc) < 0) {
            std::memset(pucAt, 0, uiFrame);  // no plain copy of a refused body stays behind
            return -1;
        }
        // The length grows only after the frame is complete, so a failed build leaves the chain's
        // content unchanged.
        pstruLast->usLen = static_cast<uint16_t>(pstruLast->usLen + uiFrame);
        return iFrame;
    }
    if (iMaySpan == 0) return 0;

    // Take every chunk the frame needs before touching the chain, so a pool that runs dry leaves it as it was.
    size_t uiRest = uiFrame - uiFree;
    // Rounds up. With 96 bytes free, a 4990-byte body makes a frame of 5000; the remaining 4904
    // bytes need 2 chunks, filled with 4096 and 808.
    size_t uiChunks = (uiRest + TRAS_SOCK_BUF_SIZE - 1) / TRAS_SOCK_BUF_SIZE;
    stru_TRAS_SOCK_BUF *pstruNewHead = nullptr;
    stru_TRAS_SOCK_BUF *pstruNewTail = nullptr;
    for (size_t i = 0; i < uiChunks; ++i) {
        stru_TRAS_SOCK_BUF *pstruChunk = TrasBase_PopSockBuf();
        if (pstruChunk == nullptr) {
            // The new chunks form their own NULL-ended list, so exactly these go back to the pool;
            // the list is empty when the first pop failed.
            TrasBase_PushSockBuf(pstruNewHead);
            return -1;
        }
        pstruChunk->pstruNext = nullptr;
        if (pstruNewTail == nullptr) {
            pstruNewHead = pstruChunk;
        } else {
            pstruNewTail->pstruNext = pstruChunk;
        }
        pstruNewTail = pstruChunk;
    }
    // The cipher works on one contiguous body, so a frame that spans chunks is built whole first
    // and cut up afterwards.
    auto *pucFrame = static_cast<uint8_t *>(Quil_MallocClr(uiFrame));
    if (pucFrame == nullptr) {
        TrasBase_PushSockBuf(pstruNewHead);
        return -1;
    }
    if (Tras_MsgBuildFrame(pucFrame, uiFrame, ucClass, ucCmd, pvBody, uiBodyLen, pstruEnc) < 0) {
        std::memset(pucFrame, 0, uiFrame);
        std::free(pucFrame);
        TrasBase_PushSockBuf(pstruNewHead);
        return -1;
    }
    // Nothing can fail from here on, so the chain is first changed at this point. With no free
    // space this copies zero bytes.
    std::memcpy(pstruLast->aucData + uiUsed, pucFrame, uiFree);
    pstruLast->usLen = static_cast<uint16_t>(pstruLast->usLen + uiFree);
    size_t uiPos = uiFree;
    for (stru_TRAS_SOCK_BUF *pstruChunk = pstruNewHead; pstruChunk != nullptr; pstruChunk = pstruChunk->pstruNext) {
        size_t uiPart = uiFrame - uiPos < TRAS_SOCK_BUF_SIZE ? uiFrame - uiPos : TRAS_SOCK_BUF_SIZE;
        std::memcpy(pstruChunk->aucData, pucFrame + uiPos, uiPart);
        pstruChunk->usOffset = 0;
        pstruChunk->usLen = static_cast<uint16_t>(uiPart);
        uiPos += uiPart;
    }
    // Linked once every new chunk is filled. The last one may be partly empty, and the next frame
    // continues there.
    pstruLast->pstruNext = pstruNewHead;
    std::free(pucFrame);
    return iFrame;
}
