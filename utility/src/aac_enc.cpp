// AAC-LC encoding over Debian's vo-aacenc, and the G.711 (or PCM) to AAC converter built on it and the resampler.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

#include "av_internal.h"
#include "g711_internal.h"
#include "handle_registry.h"
#include "kesta.h"

using kesta::HandleKind;

struct ST_KESTA_VOAAC {
    // Registration takes the address of this member, while the liveness and release checks take
    // the handle pointer itself. As the first member it keeps both at the same address.
    kesta::HandleHead head;
    VO_HANDLE hCodec;
};

// Owns both the encoder and the resampler, and ReleaseConverter gives both back. The two vectors
// are sized once at allocation, so a conversion call does not grow them.
struct ST_KESTA_G711_AAC {
    kesta::HandleHead head;
    ST_KESTA_VOAAC *pstAac;
    ST_KESTA_AV_SCALER *pstResampler;  // only when the rates differ
    // Input format: 2 is A-law, 4 is mu-law and 1 is raw 16-bit PCM. The allocator refuses other
    // values, which lets the converter treat "neither 2 nor 4" as PCM.
    unsigned int uiInType;
    // Decoded samples of one call, and the resampled ones: sized for the largest block a call can give.
    std::vector<short> decoded;
    // Stays empty when the input and output rates are equal.
    std::vector<short> resampled;
};

namespace {

// Largest input of one call, in bytes. G.711 holds one sample per byte, so 2048 bytes fill the
// decoded buffer exactly, while PCM needs only 1024 of its entries.
constexpr unsigned kMaxG711In = 2048;
constexpr unsigned kAacBitRate = 32000;

VO_AUDIO_CODECAPI g_api;
// Its address goes to the codec at Init, so it must outlive the encoders, which is why it is not a
// local.
VO_MEM_OPERATOR g_mem;
std::once_flag g_api_once;

// The interface table and memory operators are process-wide: filled once, whichever thread makes the first encoder.
void FillApi() {
    std::call_once(g_api_once, [] {
        voGetAACEncAPI(&g_api);
        g_mem.Alloc = cmnMemAlloc;
        g_mem.Copy = cmnMemCopy;
        g_mem.Free = cmnMemFree;
        g_mem.Set = cmnMemSet;
        g_mem.Check = cmnMemCheck;
        g_mem.Compare = cmnMemCompare;
        g_mem.Move = cmnMemMove;
    });
}

bool LiveAac(const ST_KESTA_VOAAC *h) { return kesta::HandleIsLive(h, HandleKind::kVoaac); }

// Hands the codec one block of PCM, then pulls frames until it asks for more input. Returns the
// bytes written to out, or -1 on a codec error. Zero is a normal result: an AAC-LC frame needs
// 1024 samples per channel, so a short block may finish none and is held for later calls.
int EncodeAac(ST_KESTA_VOAAC *h, const unsigned char *pcm, unsigned int len, unsigned char *out, unsigned int size,
              unsigned int *frames) {
    if (frames != nullptr) {
        // Only the first entry is cleared. Entries past the frames made in this call keep their
        // old values, so the caller must use the returned total to know where to stop.
        frames[0] = 0;
    }
    VO_CODECBUFFER input{};
    input.Buffer = const_cast<unsigned char *>(pcm);
    input.Length = len;
    if (g_api.SetInputData(h->hCodec, &input) != VO_ERR_NONE) {
        std::printf("voaac task[%p] enc error\n", static_cast<void *>(h));
        return -1;
    }
    unsigned int total = 0;
    int count = 0;
    while (true) {
        VO_CODECBUFFER output{};
        VO_AUDIO_OUTPUTINFO info{};
        // Frames are packed back to back. After frames of 200 and 180 bytes in a 1000-byte buffer,
        // the next one starts at offset 380 with 620 bytes left.
        output.Buffer = out + total;
        output.Length = size - total;
        VO_U32 rc = g_api.GetOutputData(h->hCodec, &output, &info);
        // The usual way out of the loop: the codec has used up the input, which is not an error.
        if (rc == VO_ERR_INPUT_BUFFER_SMALL) {
            return static_cast<int>(total);
        }
        if (rc == VO_ERR_OUTPUT_BUFFER_SMALL) {
            std::printf("voaac task[%p] out buf is small or put too much data to enc uiInLen[%u], uiAacFrameSize[%u]\n",
                        static_cast<void *>(h), len, size - total);
            return static_cast<int>(total);
        }
        if (rc != VO_ERR_NONE) {
            std::printf("voaac task[%p] enc error\n", static_cast<void *>(h));
            return -1;
        }
        total += output.Length;
        // Frames beyond the array's limit are still written to out and counted in the total; just
        // their sizes go unreported.
        if (frames != nullptr && count < KESTA_VOAAC_MAX_FRAMES) {
            frames[count] = output.Length;
        }
        ++count;
    }
}

// The codec is closed before the struct that holds its handle is deleted. Callers must have
// released the handle from the registry first.
void FreeAac(ST_KESTA_VOAAC *h) {
    g_api.Uninit(h->hCodec);
    std::printf("voaac task[%p] free\n", static_cast<void *>(h));
    delete h;
}

bool LiveConverter(const ST_KESTA_G711_AAC *h) { return kesta::HandleIsLive(h, HandleKind::kG711Aac); }

// Also cleans up a half-built converter, so the members may still be null. The inner encoder was
// registered in its own right by its allocator, so it is freed only if the registry still gives it
// up here.
void ReleaseConverter(ST_KESTA_G711_AAC *h) {
    if (h->pstAac != nullptr && kesta::HandleRelease(h->pstAac, HandleKind::kVoaac)) {
        FreeAac(h->pstAac);
    }
    Kesta_Ffmpeg_Audio_ScaleFree(h->pstResampler);
    delete h;
}

}  // namespace

extern "C" {

KESTA_API ST_KESTA_VOAAC *Kesta_Voaac_EncoderAlloc(unsigned int uiChannels, unsigned int uiSampleRate,
                                                   unsigned int uiBitsPerSample, unsigned int uiBitRate) {
    if (uiBitsPerSample != 16) {
        std::printf("voaac uiBitsPerSample[%u] != 16\n", uiBitsPerSample);
        return nullptr;
    }
    // Must come before the first use of g_api, whose function pointers are filled here.
    FillApi();
    auto *h = new (std::nothrow) ST_KESTA_VOAAC{};
    if (h == nullptr) {
        std::printf("voaac handle alloc err\n");
        return nullptr;
    }
    VO_CODEC_INIT_USERDATA user{};
    user.memflag = VO_IMF_USERMEMOPERATOR;
    user.memData = &g_mem;
    if (g_api.Init(&h->hCodec, VO_AUDIO_CodingAAC, &user) != VO_ERR_NONE || h->hCodec == nullptr) {
        std::printf("voaac handle alloc err\n");
        delete h;
        return nullptr;
    }
    AACENC_PARAM param{};
    param.sampleRate = static_cast<int>(uiSampleRate);
    param.bitRate = static_cast<int>(uiBitRate);
    param.nChannels = static_cast<short>(uiChannels);
    // Puts an ADTS header on each frame, so the output can be split into frames without outside
    // information.
    param.adtsUsed = 1;
    // The check uses the unsigned argument, not the narrowed field: 65537 channels would become 1
    // in a 16-bit short and pass.
    if (uiChannels < 1 || uiChannels > 2 ||
        g_api.SetParam(h->hCodec, VO_PID_AAC_ENCPARAM, &param) != VO_ERR_NONE) {
        std::printf("voaac SetParam error uiBitRate[%u], uiChannels[%u], uiSampleRate[%u]\n", uiBitRate, uiChannels,
                    uiSampleRate);
        g_api.Uninit(h->hCodec);
        delete h;
        return nullptr;
    }
    // Registered last, so a handle counts as live only once its codec is fully set up. Earlier
    // failures therefore undo their work by hand, without touching the registry.
    if (!kesta::HandleRegister(&h->head, HandleKind::kVoaac)) {
        g_api.Uninit(h->hCodec);
        delete h;
        return nullptr;
    }
    std::printf("voaac task[%p] create\n", static_cast<void *>(h));
    return h;
}

KESTA_API int Kesta_Voaac_EncodeFrame(ST_KESTA_VOAAC *pstHandle, const unsigned char *pucPcm, unsigned int uiPcmLen,
                                      unsigned char *pucOut, unsigned int uiOutSize, unsigned int *puiFrameSize) {
    if (!LiveAac(pstHandle) || pucPcm == nullptr || pucOut == nullptr) {
        std::printf("voaac task[%p] enc error\n", static_cast<void *>(pstHandle));
        return -1;
    }
    return EncodeAac(pstHandle, pucPcm, uiPcmLen, pucOut, uiOutSize, puiFrameSize);
}

KESTA_API int Kesta_Voaac_EncoderFree(ST_KESTA_VOAAC *pstHandle) {
    // A handle that the registry does not give up is left untouched, so -1 means nothing was
    // freed.
    if (!kesta::HandleRelease(pstHandle, HandleKind::kVoaac)) {
        return -1;
    }
    FreeAac(pstHandle);
    return 0;
}

KESTA_API ST_KESTA_G711_AAC *Kesta_Format_G711ToAacAlloc(unsigned int uiInType, unsigned int uiInRate,
                                                         unsigned int uiOutRate, unsigned int uiChannels,
                                                         unsigned int uiBitsPerSample) {
    if (uiInType != 1 && uiInType != 2 && uiInType != 4) {
        return nullptr;
    }
    auto *h = new (std::nothrow) ST_KESTA_G711_AAC{};
    if (h == nullptr) {
        return nullptr;
    }
    h->uiInType = uiInType;
    h->pstAac = Kesta_Voaac_EncoderAlloc(uiChannels, uiOutRate, uiBitsPerSample, kAacBitRate);
    if (h->pstAac == nullptr) {
        delete h;
        return nullptr;
    }
    try {
        h->decoded.resize(kMaxG711In);
        if (uiInRate != uiOutRate) {
            // Up-sampling one block gives up to out/in times its samples, plus what the resampler held back.
            size_t most = static_cast<size_t>(kMaxG711In) * uiOutRate / (uiInRate == 0 ? 1 : uiInRate) + 256;
            h->resampled.resize(most);
        }
    } catch (...) {
        // A failed resize throws, and the exception must not cross the C interface, so it becomes
        // a null return.
        ReleaseConverter(h);
        return nullptr;
    }
    if (uiInRate != uiOutRate) {
        h->pstResampler = Kesta_Ffmpeg_Audio_ScaleAlloc(1, 2, static_cast<int>(uiInRate), 1, 2,
                                                        static_cast<int>(uiOutRate));
        if (h->pstResampler == nullptr) {
            ReleaseConverter(h);
            return nullptr;
        }
    }
    if (!kesta::HandleRegister(&h->head, HandleKind::kG711Aac)) {
        ReleaseConverter(h);
        return nullptr;
    }
    return h;
}

KESTA_API int Kesta_Format_G711ToAac(ST_KESTA_G711_AAC *pstHandle, const unsigned char *pucIn, unsigned int uiInLen,
                                     unsigned char *pucOut, unsigned int uiOutSize, int *piAacLen) {
    // A refused call leaves piAacLen unwritten; later failures set it to -1.
    if (!LiveConverter(pstHandle) || pucIn == nullptr || pucOut == nullptr || piAacLen == nullptr ||
        uiInLen > kMaxG711In) {
        return -1;
    }
    short *samples = pstHandle->decoded.data();
    unsigned int count;
    if (pstHandle->uiInType == 2) {
        kesta::DecodeAlaw(pucIn, uiInLen, samples);
        count = uiInLen;
    } else if (pstHandle->uiInType == 4) {
        kesta::DecodeUlaw(pucIn, uiInLen, samples);
        count = uiInLen;
    } else {
        // PCM: the bytes as they are, half as many samples (never the stale rest of the buffer).
        std::memcpy(samples, pucIn, uiInLen & ~1u);
        count = uiInLen / 2;
    }
    if (pstHandle->pstResampler != nullptr) {
        const unsigned char *const src[1] = {reinterpret_cast<const unsigned char *>(samples)};
        // Lengths here are in samples, not bytes: count goes in, the vector's size is the room for
        // output, and the result replaces count.
        int made = Kesta_Ffmpeg_Audio_ScaleFrame(pstHandle->pstResampler, src, static_cast<int>(count),
                                                 reinterpret_cast<unsigned char *>(pstHandle->resampled.data()),
                                                 static_cast<int>(pstHandle->resampled.size()), nullptr);
        if (made < 0) {
            *piAacLen = -1;
            return -1;
        }
        samples = pstHandle->resampled.data();
        count = static_cast<unsigned>(made);
    }
    // The encoder wants bytes, hence two per sample. A result of 0 still counts as success and
    // means no frame was completed yet.
    int n = EncodeAac(pstHandle->pstAac, reinterpret_cast<const unsigned char *>(samples), count * 2, pucOut,
                      uiOutSize, nullptr);
    *piAacLen = n;
    return n < 0 ? -1 : 0;
}

KESTA_API int Kesta_Format_G711ToAacFree(ST_KESTA_G711_AAC *pstHandle) {
    if (!kesta::HandleRelease(pstHandle, HandleKind::kG711Aac)) {
        return -1;
    }
    ReleaseConverter(pstHandle);
    return 0;
}

}  // extern "C"
