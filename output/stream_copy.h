// The input's audio and subtitle streams copied into the output unchanged:
// the very packets, with their timestamps moved by the output's start, and
// the streams' language and title tags and dispositions.  Packets are
// written in time order beside the video, so that the container's
// interleaving keeps only a few of them in memory.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "input/source_container.h"
#include "media/libav.h"
#include "output/container_writer.h"
#include "output/output_timing.h"
#include "output/video_output.h"

class StreamCopy {
public:
    // Chooses the streams of `source` and adds an output stream for each to
    // `output` (whose header is not written yet).  Throws OutputChoiceError
    // for an audio track the source lacks and an audio stream the container
    // cannot hold; a subtitle stream it cannot hold is left out with a note.
    StreamCopy(SourceContainer& source, const StreamChoice& choice, ContainerWriter& output,
               const OutputTiming& timing);
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    // Streams left out, and the end of a source that cannot be read to its
    // end, one line each.
    const std::vector<std::string>& notes() const { return notes_; }

    // The timing given, with the output's start moved back to the start of
    // the first packet copied where one that reaches into a part of the
    // source begins before it (a container that cannot hold negative times
    // would otherwise move every time of the file by the difference).  The
    // video is to be timed by it.
    const OutputTiming& timing() const { return timing_; }

    // Writes the packets that start before `until` (microseconds from the
    // output's start).  Call once the output's header is written.  Throws
    // MediaError.
    void copy_until(std::int64_t until);
    // Writes the packets left.
    void copy_rest() { copy_until(INT64_MAX); }

private:
    struct Copy {
        AVStream* output = nullptr;  // null: not copied
        std::int64_t shift = 0;      // the output's start in the input stream's time base
    };

    void choose(const StreamChoice& choice);
    void add_output_stream(AVStream* input);
    // Reads the packets of a part's start ahead and moves the output's start
    // back to the first of them (see timing()).
    void start_at_first_packet();
    // Reads the next packet of a copied stream to the end of ahead_; false at
    // the end.
    bool read_next();
    // Microseconds from the output's start at which packet p is due.
    std::int64_t due_time(const AVPacket* p) const;
    // Microseconds from the output's start at which packet p starts, or
    // INT64_MIN when it has no time.
    std::int64_t start_time(const AVPacket* p) const;
    bool in_window(const AVPacket* p) const;
    // Whether packet p lies so far past the copied part that the rest of
    // the file holds nothing for it.
    bool past_window(const AVPacket* p) const;

    SourceContainer& source_;
    ContainerWriter& output_;
    OutputTiming timing_;
    std::vector<Copy> copies_;  // by input stream index
    int copied_ = 0;
    std::vector<std::string> notes_;
    std::deque<AvPacket> ahead_;  // read, not written yet
    bool ended_ = false;
    std::int64_t last_time_ = 0;  // of the last packet copied, microseconds from the output's start
};
