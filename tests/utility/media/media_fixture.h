// Fixtures for the media front ends: streams made by ffmpeg at test time, split into packets by FFmpeg's own
// parsers, and the judges' outputs (framemd5 lines, raw pictures and samples).
#ifndef KESTA_TESTS_MEDIA_FIXTURE_H
#define KESTA_TESTS_MEDIA_FIXTURE_H

#include <string>
#include <vector>

#include "../crypto/tool_runner.h"

namespace kesta_test {

// Makes <dir>/<name> with "ffmpeg -f lavfi -i <source> <args>"; returns its path.
std::string MakeStream(const TempDir &dir, const std::string &name, const std::string &source,
                       const std::string &args);

// Splits an elementary stream into the packets a demuxer would give, with the parser of the codec name
// ("h264", "hevc", "mpeg4", "mjpeg", "aac", "mp3").
std::vector<Bytes> SplitPackets(const Bytes &stream, const std::string &codec);

// The MD5 column of "ffmpeg -i <path> -f framemd5 -" for the video stream.
std::vector<std::string> FrameMd5s(const std::string &path);

// MD5 (lowercase hex) of planar 4:2:0 planes packed row by row without padding, as framemd5 packs them.
std::string PackedMd5(unsigned char *const planes[3], const int lines[3], int width, int height);
// The same planes packed into one I420 buffer.
Bytes PackI420(unsigned char *const planes[3], const int lines[3], int width, int height);

// Peak signal-to-noise ratio of two equally long 8-bit buffers (infinite when equal).
double Psnr8(const unsigned char *a, const unsigned char *b, size_t n);
double Psnr16(const short *a, const short *b, size_t n);

// NAL units of an Annex B stream (start codes removed).
std::vector<Bytes> NalUnits(const Bytes &stream);

}  // namespace kesta_test

#endif
