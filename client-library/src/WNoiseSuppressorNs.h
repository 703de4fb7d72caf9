// The entry points of webrtc-audio-processing's floating-point noise suppressor, whose package ships no header for
// them. The configure step checks that the library links with these.
#ifndef WNOISESUPPRESSORNS_H
#define WNOISESUPPRESSORNS_H

#include <cstddef>
#include <cstdint>

extern "C" {
typedef struct NsHandleT NsHandle;
NsHandle *WebRtcNs_Create(void);
int WebRtcNs_Init(NsHandle *handle, uint32_t fs);
int WebRtcNs_set_policy(NsHandle *handle, int mode);
void WebRtcNs_Analyze(NsHandle *handle, const float *spframe);
void WebRtcNs_Process(NsHandle *handle, const float *const *spframe, size_t num_bands, float *const *outframe);
void WebRtcNs_Free(NsHandle *handle);
}

#endif
