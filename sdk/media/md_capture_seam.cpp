// Capture-cache seam: forwards to the capture module's slots, or takes the failure path until it is present.
#include "media/md_capture_seam.h"

#include "transport/seam_util.h"

namespace {
// One table serves the audio and video wrappers below. Static storage starts it zeroed, so each
// slot is null until the first fill.
stru_MD_CAPTURE_SLOTS g_struCaptureSlots;
}

void MdCapture_FillSlots(const stru_MD_CAPTURE_SLOTS *pstruSlots) { SEAM_FILL(g_struCaptureSlots, pstruSlots); }

stru_MD_CAP_READ_HANDLE *Md_AudioCreatReadHandle(uint32_t uiMicId) {
    // The second macro argument is the result for an empty slot, here a null handle.
    SEAM_FORWARD(g_struCaptureSlots.pfunAudioCreatReadHandle, nullptr, uiMicId);
}
stru_MD_CAP_NODE *MD_AudioGetCurData(stru_MD_CAP_READ_HANDLE *pstruReader) {
    // Null can mean that no node is ready or that the slot is empty; the caller can't tell which
    // from the result.
    SEAM_FORWARD(g_struCaptureSlots.pfunAudioGetCurData, nullptr, pstruReader);
}
void Md_AudioSetNodeUsed(stru_MD_CAP_READ_HANDLE *pstruReader) {
    SEAM_RUN(g_struCaptureSlots.pfunAudioSetNodeUsed, pstruReader);
}
void Md_AudioShiftNextNode(stru_MD_CAP_READ_HANDLE *pstruReader) {
    // Keep the pointer from MD_AudioGetCurData before this call: the reader moves on, yet
    // Md_AudioSetNodeUsedEx still needs that node to end the hold.
    SEAM_RUN(g_struCaptureSlots.pfunAudioShiftNextNode, pstruReader);
}
void Md_AudioSetNodeUsedEx(stru_MD_CAP_READ_HANDLE *pstruReader, stru_MD_CAP_NODE *pstruNode) {
    SEAM_RUN(g_struCaptureSlots.pfunAudioSetNodeUsedEx, pstruReader, pstruNode);
}
int Md_AudioDestroyReadHandle(stru_MD_CAP_READ_HANDLE *pstruReader) {
    SEAM_FORWARD(g_struCaptureSlots.pfunAudioDestroyReadHandle, -1, pstruReader);
}
stru_MD_CAP_READ_HANDLE *Md_VideoCreatReadHandle(uint32_t uiCamId, uint32_t uiStream, int iStartMode) {
    // The camera, stream and start mode pass through unchecked; range checks are left to the
    // slot's function.
    SEAM_FORWARD(g_struCaptureSlots.pfunVideoCreatReadHandle, nullptr, uiCamId, uiStream, iStartMode);
}
stru_MD_CAP_NODE *Md_VideoGetOneNode(stru_MD_CAP_READ_HANDLE *pstruReader) {
    SEAM_FORWARD(g_struCaptureSlots.pfunVideoGetOneNode, nullptr, pstruReader);
}
void Md_VideoSetNodeUsed(stru_MD_CAP_READ_HANDLE *pstruReader) {
    SEAM_RUN(g_struCaptureSlots.pfunVideoSetNodeUsed, pstruReader);
}
void Md_VideoShiftNextNode(stru_MD_CAP_READ_HANDLE *pstruReader) {
    SEAM_RUN(g_struCaptureSlots.pfunVideoShiftNextNode, pstruReader);
}
// The node is passed explicitly because the reader has already shifted past it.
void Md_VideoSetNodeUsedEx(stru_MD_CAP_READ_HANDLE *pstruReader, stru_MD_CAP_NODE *pstruNode) {
    SEAM_RUN(g_struCaptureSlots.pfunVideoSetNodeUsedEx, pstruReader, pstruNode);
}
int Md_VideoDestroyReadHandle(stru_MD_CAP_READ_HANDLE *pstruReader) {
    SEAM_FORWARD(g_struCaptureSlots.pfunVideoDestroyReadHandle, -1, pstruReader);
}
