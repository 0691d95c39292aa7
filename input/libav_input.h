// A video file opened with FFmpeg's libraries: the container read, its video
// stream chosen, the other streams left unread, and its packets read one
// after another.  The index pass and every decoder open the file the same
// way, so that they meet the same packets in the same order.
#pragma once

#include <string>

#include "media/libav.h"

struct VideoInput {
    AvInput format;
    int stream = -1;  // index of the video stream in format->streams
    AVStream* video() const { return format->streams[stream]; }
};

// Opens `path`, reads what the container says of its streams and chooses
// the video stream (not a cover picture).  Throws MediaError naming `name`:
// the file cannot be opened or read, has no video stream, or its video has
// no decoder here.  The file's I/O, here and in read_video_packet(), ends
// at an interrupt (media/interrupt.h) with Interrupted.
VideoInput open_video_input(const std::string& path, const std::string& name);

// Opens `path` for reading, its I/O ending at an interrupt with Interrupted,
// and reads what the container says of its streams.  Throws MediaError
// naming `name`: `open_fails` or `streams_fail`, then the library's reason as
// `reason` words it.
AvInput open_container_input(const std::string& path, const std::string& name, const std::string& open_fails,
                             const std::string& streams_fail, std::string (*reason)(int));

// The next packet of the video stream with data, into `packet` (unreferenced
// first).  False at the end of the file, and at a read error, which ends the
// stream for every reader alike.
bool read_video_packet(VideoInput& input, AVPacket* packet);

// The libraries' own messages go unprinted: the command reports problems in
// its own words, one line each.
void quiet_libav_logs();
