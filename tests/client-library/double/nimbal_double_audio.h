// The double's audio side and play control: an audio source for every play task (PCM or G.711 cut in frames of a
// fixed size, or ADTS AAC split at its frame headers), the -100 of new parameters, NQ_PausePlay / NQ_ResumePlay
// state (video gives nothing and audio -1 while paused), the speed of Nq_SetStreamPlayScale (paced delivery runs at
// time stamp / speed on the OS layer's clock) and the file times of NQ_GetFileTimeDes.
#ifndef NIMBAL_DOUBLE_AUDIO_H
#define NIMBAL_DOUBLE_AUDIO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nimbal.h>

extern "C" {
#if !defined(ORV_SDK_HAS_NQ_GetFileTimeDes)
int NQ_GetFileTimeDes(uint32_t uiPlayId, uint32_t *puiFirst, uint32_t *puiLast);
#endif
}

namespace nqd {
namespace audio {

// Forgets the source, pause and speed state and the file times (nqd::media::reset() calls it).
void reset();

// The frames of an ADTS stream, each from its header to the next (a damaged header ends the split).
std::vector<std::string> splitAdts(const std::string &bytes);

// Frames of the whole file cut in pieces of frameBytes (the last may be shorter), stamps n * frameMs from startMs.
bool setSource(const std::string &path, size_t frameBytes, unsigned frameMs, unsigned startMs = 0);
// The frames of an ADTS AAC file; stamps from each frame's 1024 samples at its rate.
bool setAdtsSource(const std::string &path, unsigned startMs = 0);
// Given frames, stamps n * frameMs from startMs.
void setFrames(const std::vector<std::string> &frames, unsigned frameMs, unsigned startMs = 0);
// Appends given frames, stamps going on.
void appendFrames(const std::vector<std::string> &frames);
// The next pull gives -100 (new parameters) once.
void announceNewParameters();
// The pending count the pulls report instead of the frames left (-1: the frames left).
void setPending(int pending);
// Frames pulled so far, and frames not yet pulled.
int pulls();
size_t remaining();

// The pull behind NQ_GetAudioFrame.
int pull(uint32_t playId, bool known, uint8_t **data, uint32_t *length, uint32_t *timeStamp, uint32_t *pending,
         uint32_t *srcTimeStamp);

// Play control state of a task.
void setPaused(uint32_t playId, bool paused);
bool paused(uint32_t playId);
void setSpeed(uint32_t playId, double speed);
double speed(uint32_t playId);
// The bytes of every NQ_WriteAudioFrame call since the reset, in order.
void noteWritten(const char *data, size_t length);
std::vector<std::string> written();
// What NQ_GetFileTimeDes gives for every running task.
void setFileTimes(uint32_t first, uint32_t last);

}  // namespace audio
}  // namespace nqd

#endif
