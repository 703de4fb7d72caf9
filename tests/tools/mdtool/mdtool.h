// mdtool: the media engine's file parts as a command, for tests that judge their output with ffmpeg and ffprobe.
#ifndef MDTOOL_H
#define MDTOOL_H

/* The subcommands of mdtool_file.cpp. Each gets argv from its own name on and returns the exit status. */
int mdtool_mux_main(int argc, char **argv);
int mdtool_demux_main(int argc, char **argv);
int mdtool_mp4info_main(int argc, char **argv);
int mdtool_play_local_main(int argc, char **argv);
/* ps-des, in mdtool_ps.cpp. */
int mdtool_ps_des_main(int argc, char **argv);
int mdtool_ps_mp4_main(int argc, char **argv);

/* tf-convert (mdtool_tfconvert.cpp): memory-card recordings to MP4 by day, time range or list of files. */
int mdtool_tf_convert_main(int argc, char **argv);
/* download (mdtool_record.cpp): a memory-card download by time from a device on the local network. */
int mdtool_download_main(int argc, char **argv);
/* record-live (mdtool_record.cpp): a live recording of a stream the tool produces, faster than real time. */
int mdtool_record_live_main(int argc, char **argv);

/* The cloud subcommands (play-cloud, cloud-file) live in mdtool_cloud.cpp, built when that file is present. */
int mdtool_cloud_main(int argc, char **argv);

#endif
