/*
 * Builds the shell commands behind the media-file tests, one ffmpeg fixture and one ffprobe query,
 * and leaves running them to kesta_test.
 */
#include "mediafile_support.h"

namespace mediafile_test {

std::string MakeH264(const kesta_test::TempDir &dir, const std::string &name, int seconds, const std::string &extra) {
    return kesta_test::MakeStream(dir, name, "testsrc2=size=640x480:rate=25:duration=" + std::to_string(seconds),
                                  extra + " -c:v libx264 -profile:v baseline -bf 0 -g 25 -f h264");
}

std::string Probe(const std::string &path, const std::string &select, const std::string &entries, bool count,
                  const std::string &extra) {
    std::string cmd = "ffprobe -v error ";
    // extra has an effect only together with count; with count false it's dropped, so a plain
    // query never pays for decoding.
    if (count) cmd += extra + " ";
    if (!select.empty()) cmd += "-select_streams " + select + " ";
    return kesta_test::RunText(cmd + "-show_entries " + entries + " -of csv=p=0 '" + path + "'");
}

}  // namespace mediafile_test
