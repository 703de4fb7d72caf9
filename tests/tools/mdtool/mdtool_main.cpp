// mdtool <subcommand> [arguments]: one table of subcommands; each prints its own usage on bad arguments.
#include <cstdio>
#include <cstring>

#include "mdtool.h"

namespace {

// Ties a name typed on the command line to its entry point and to the line shown in the general
// usage.
struct Command {
    const char *name;
    int (*main)(int argc, char **argv);
    const char *usage;
};

// The order here is the order of the printed usage. Two names may share one function, which then
// tells them apart by argv[0].
const Command kCommands[] = {
    {"mux", mdtool_mux_main, "mux -o OUT [--h265|--jpeg] [--fps N] [--video ES] [--alaw|--ulaw|--pcm|--aac FILE]"},
    {"demux", mdtool_demux_main, "demux [--annexb] IN VIDEO_OUT [AUDIO_OUT]"},
    {"mp4info", mdtool_mp4info_main, "mp4info IN"},
    {"play-local", mdtool_play_local_main, "play-local IN VIDEO_OUT [AUDIO_OUT] [--seek MS]"},
    {"play-ps", mdtool_play_local_main, "play-ps IN VIDEO_OUT [AUDIO_OUT] [--seek MS]"},
    {"ps-des", mdtool_ps_des_main, "ps-des IN [--seek MS] [--video-out FILE] [--audio-out FILE]"},
    {"ps-mp4", mdtool_ps_mp4_main, "ps-mp4 IN OUT.mp4"},
    {"tf-convert", mdtool_tf_convert_main, "tf-convert --work DIR --out DIR (--card ROOT --cam N --day DAY | ... | FILE...)"},
    {"record-live", mdtool_record_live_main,
     "record-live --work DIR --video ES.h264 --alaw A.alaw --seconds N --out NAME [--streams K] [--jump-at S]"},
    {"download", mdtool_download_main,
     "download --work DIR --token TOKEN --device GID:DID --list-from TIME --from TIME --to TIME --out DIR"},
#ifdef MDTOOL_HAS_CLOUD
    /* the cloud subcommands share one entry, which reads its own name from argv[0] */
    {"play-cloud", mdtool_cloud_main, "play-cloud ... (see mdtool_cloud.cpp)"},
    {"cloud-file", mdtool_cloud_main, "cloud-file ... (see mdtool_cloud.cpp)"},
    {"cloud-list", mdtool_cloud_main, "cloud-list ... (see mdtool_cloud.cpp)"},
#endif
};

}  // namespace

// Runs the first table entry whose name equals argv[1] exactly and passes its exit status on.
int main(int argc, char **argv) {
    if (argc >= 2) {
        for (const Command &c : kCommands) {
            if (strcmp(argv[1], c.name) == 0) {
                // Dropping the program name makes the subcommand argv[0]: "mdtool demux a b" calls
                // mdtool_demux_main with argc 3, and its own arguments begin at 1.
                return c.main(argc - 1, argv + 1);
            }
        }
    }
    // Reached with no subcommand or an unknown one; 2 is also what the subcommands return for bad
    // arguments.
    fprintf(stderr, "usage: mdtool <subcommand> ...\n");
    for (const Command &c : kCommands) {
        fprintf(stderr, "  mdtool %s\n", c.usage);
    }
    return 2;
}
