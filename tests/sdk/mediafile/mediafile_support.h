// Helpers of the media-file tests: fixtures made by ffmpeg and questions put to ffprobe.
#ifndef MEDIAFILE_SUPPORT_H
#define MEDIAFILE_SUPPORT_H

#include <string>

#include "media_fixture.h"

namespace mediafile_test {

// testsrc2 640x480 at 25 fps for the given seconds as baseline H.264 without B-frames (key frame every 25),
// with extra ffmpeg output arguments placed before the codec's.
std::string MakeH264(const kesta_test::TempDir &dir, const std::string &name, int seconds, const std::string &extra);

// "ffprobe -show_entries <entries>" of the selected stream ("" for the whole file) as CSV lines without keys;
// count decodes every frame (-count_frames) unless extra names another counting switch.
std::string Probe(const std::string &path, const std::string &select, const std::string &entries, bool count,
                  const std::string &extra = "-count_frames");

}  // namespace mediafile_test

#endif
