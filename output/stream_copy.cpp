/*
 * Copies the source's audio and subtitle packets into an output container beside the video. The
 * constructor chooses the streams, adds an output stream for each and has the demuxer drop the
 * others. It may also read the first packets ahead to move the output's start earlier. copy_until
 * then writes packets in due order, first those held in ahead_ and then freshly read ones, each
 * moved by its stream's shift and rescaled to the output stream's time base.
 */
#include "output/stream_copy.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "media/interrupt.h"
#include "media/media_error.h"
#include "media/program_streams.h"

namespace {

// How far behind one another in time a file may store its streams' packets:
// a copy of part of the source stops reading this far past the part's end.
constexpr std::int64_t FILE_ORDER_SLACK = 10 * AV_TIME_BASE;
// How far past a part's start the first packets of its copied streams are
// looked for.
constexpr std::int64_t FIRST_PACKETS_REACH = AV_TIME_BASE;

const char* kind_of(const AVStream* s) { return s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitle"; }

// "audio stream 2 (aac)": the input's stream number, as FFmpeg's tools count them.
std::string describe(const AVStream* s) {
    return std::string(kind_of(s)) + " stream " + std::to_string(s->index) + " (" +
           avcodec_get_name(s->codecpar->codec_id) + ")";
}

// Whether the stream says enough of itself to be written: a known codec, and
// for audio a sample rate (a stream with no packets near the start may have
// none).
bool described(const AVStream* s) {
    const AVCodecParameters* p = s->codecpar;
    return p->codec_id != AV_CODEC_ID_NONE && (p->codec_type != AVMEDIA_TYPE_AUDIO || p->sample_rate > 0);
}

void copy_tag(const AVStream* from, AVStream* to, const char* key) {
    if (const AVDictionaryEntry* e = av_dict_get(from->metadata, key, nullptr, 0))
        av_dict_set(&to->metadata, key, e->value, 0);
}

std::int64_t packet_time(const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; }

}  // namespace

StreamCopy::StreamCopy(SourceContainer& source, const StreamChoice& choice, ContainerWriter& output,
                       const OutputTiming& timing)
    : source_(source), output_(output), timing_(timing) {
    // There is one entry per input stream, so copies_[stream_index] finds a packet's output
    // stream.
    copies_.resize(source_.context()->nb_streams);
    choose(choice);
    // Every stream not copied, the video included, is marked for the demuxer to drop. This comes
    // before the read-ahead, although read_next still filters by copies_.
    for (unsigned i = 0; i < source_.context()->nb_streams; ++i)
        if (!copies_[i].output) source_.context()->streams[i]->discard = AVDISCARD_ALL;
    start_at_first_packet();
}

void StreamCopy::start_at_first_packet() {
    // There is nothing to do without copied streams, or without a window start, as in a
    // whole-source save where copy_from stays INT64_MIN.
    if (copied_ == 0 || timing_.copy_from == INT64_MIN) return;
    // The packets up to a little past the part's start, until every copied
    // stream has one there.
    std::vector<bool> seen(copies_.size(), false);
    int streams_seen = 0;
    // earliest starts at 0, so only a packet starting before the output's start moves it.
    std::int64_t earliest = 0;
    while (streams_seen < copied_ && read_next()) {
        const AVPacket* p = ahead_.back().get();
        const std::int64_t start = start_time(p);
        if (start != INT64_MIN) earliest = std::min(earliest, start);
        if (!seen[static_cast<std::size_t>(p->stream_index)]) {
            seen[static_cast<std::size_t>(p->stream_index)] = true;
            ++streams_seen;
        }
        // Reading stops once a packet starts more than FIRST_PACKETS_REACH past copy_from, even if
        // some streams are still unseen.
        if (start != INT64_MIN && start > timing_.copy_from + FIRST_PACKETS_REACH) break;
    }
    if (earliest >= 0) return;
    // For example, a packet starting at -40000 µs moves origin back 40 ms and adds 40000 to
    // video_start and to both window ends, so the window covers the same source time. due_time
    // reads origin afresh, so packets already in ahead_ follow the move.
    const std::int64_t lead = -earliest;
    timing_.origin -= lead;
    timing_.video_start += lead;
    timing_.copy_from += lead;
    if (timing_.copy_until != INT64_MAX) timing_.copy_until += lead;
    for (unsigned i = 0; i < copies_.size(); ++i)
        if (copies_[i].output)
            copies_[i].shift = av_rescale_q(timing_.origin, AV_TIME_BASE_Q, source_.context()->streams[i]->time_base);
}

void StreamCopy::choose(const StreamChoice& choice) {
    const AVFormatContext* in = source_.context();
    const int video = source_.video() ? source_.video()->index : -1;
    // Without a video stream every stream counts as ours; otherwise plays_with_video decides.
    const auto ours = [&](unsigned i) { return video < 0 || plays_with_video(in, video, static_cast<int>(i)); };
    std::vector<AVStream*> audio;
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && ours(i)) audio.push_back(in->streams[i]);
    // Tracks count our audio streams from 1 in input order. With three of them, --audio-track 0 or
    // 4 is refused.
    for (int track : choice.audio_tracks)
        if (track < 1 || track > static_cast<int>(audio.size()))
            throw OutputChoiceError("--audio-track " + std::to_string(track) + ": " + source_.name() + " has " +
                                    (audio.empty()       ? "no audio streams"
                                     : audio.size() == 1 ? "one audio stream"
                                                         : std::to_string(audio.size()) + " audio streams"));
    const std::vector<int>& tracks = choice.audio_tracks;
    int of_other_programs = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* s = in->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE) && !ours(i)) {
            ++of_other_programs;
            continue;
        }
        bool wanted = false;
        bool named = false;  // chosen by the user by its number
        if (type == AVMEDIA_TYPE_AUDIO && choice.audio) {
            const int track = static_cast<int>(std::find(audio.begin(), audio.end(), s) - audio.begin()) + 1;
            named = std::find(tracks.begin(), tracks.end(), track) != tracks.end();
            // When no track is given, every audio stream of ours is wanted. With choice.audio
            // false no audio is wanted, and types other than audio and subtitle never are.
            wanted = tracks.empty() || named;
        } else if (type == AVMEDIA_TYPE_SUBTITLE) {
            wanted = choice.subtitles;
        }
        if (!wanted) continue;
        if (!described(s)) {
            // A stream the user named by number is an error, while one taken by default is left
            // out with a note.
            if (named) throw OutputChoiceError(source_.name() + ": " + describe(s) + " cannot be read");
            notes_.push_back(source_.name() + ": " + describe(s) + " says too little of itself to copy: left out");
            continue;
        }
        if (!output_.can_hold(s->codecpar->codec_id)) {
            if (type == AVMEDIA_TYPE_AUDIO)
                throw OutputChoiceError(output_.name() + ": the " + output_.format_name() + " container cannot hold " +
                                        describe(s) + " of " + source_.name() +
                                        " (choose another container, --audio-track or --no-audio)");
            notes_.push_back(output_.name() + ": the " + output_.format_name() + " container cannot hold " +
                             describe(s) + ": left out");
            continue;
        }
        add_output_stream(s);
    }
    if (of_other_programs > 0)
        notes_.push_back(source_.name() + ": " + std::to_string(of_other_programs) +
                         (of_other_programs == 1 ? " audio or subtitle stream" : " audio and subtitle streams") +
                         " of other programs left out");
}

void StreamCopy::add_output_stream(AVStream* input) {
    AVStream* out = output_.add_stream();
    if (avcodec_parameters_copy(out->codecpar, input->codecpar) < 0) throw std::bad_alloc();
    out->codecpar->codec_tag = 0;  // the container's own tag for the codec
    // The muxer may change time_base when it writes the header, so copy_until rescales to whatever
    // time base the stream has then.
    out->time_base = input->time_base;
    out->disposition = input->disposition;
    copy_tag(input, out, "language");
    copy_tag(input, out, "title");
    Copy& copy = copies_[static_cast<std::size_t>(input->index)];
    copy.output = out;
    // This is origin in the input's time base, subtracted from every pts and dts. For example,
    // 10010000 µs at 1/48000 is 480480.
    copy.shift = av_rescale_q(timing_.origin, AV_TIME_BASE_Q, input->time_base);
    ++copied_;
}

bool StreamCopy::read_next() {
    // One packet is reused across skipped reads, and av_packet_unref below clears it before the
    // next av_read_frame.
    AvPacket packet = make_av_packet();
    while (!ended_) {
        const int status = av_read_frame(source_.context(), packet.get());
        if (status == AVERROR_EXIT) throw Interrupted();
        if (status == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        if (status < 0) {
            // A recording damaged at its end keeps the sound up to there rather than losing the whole run.
            char at[32];
            // last_time_ is the latest due time copied, so 12345678 µs prints as 12.346.
            std::snprintf(at, sizeof at, "%.3f", static_cast<double>(last_time_) / AV_TIME_BASE);
            notes_.push_back(source_.name() + ": cannot be read past " + at + " s (" + av_failure_text(status) +
                             "): the audio and subtitles end there");
            ended_ = true;
            break;
        }
        if (packet->stream_index >= 0 && static_cast<std::size_t>(packet->stream_index) < copies_.size() &&
            copies_[static_cast<std::size_t>(packet->stream_index)].output) {
            // A copied packet inside the window is kept. One far enough past the window ends
            // reading for good, and every other packet is dropped.
            if (in_window(packet.get())) {
                ahead_.push_back(std::move(packet));
                return true;
            }
            if (past_window(packet.get())) ended_ = true;
        }
        av_packet_unref(packet.get());
    }
    return false;
}

std::int64_t StreamCopy::due_time(const AVPacket* p) const {
    const std::int64_t t = packet_time(p);
    if (t == AV_NOPTS_VALUE) return INT64_MIN;  // no time of its own: goes with what came before
    const AVStream* in = source_.context()->streams[p->stream_index];
    // Times are relative to origin, so a packet before the output's start is negative.
    return av_rescale_q(t, in->time_base, AV_TIME_BASE_Q) - timing_.origin;
}

std::int64_t StreamCopy::start_time(const AVPacket* p) const {
    const std::int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (pts == AV_NOPTS_VALUE) return INT64_MIN;
    const AVStream* in = source_.context()->streams[p->stream_index];
    return av_rescale_q(pts, in->time_base, AV_TIME_BASE_Q) - timing_.origin;
}

bool StreamCopy::in_window(const AVPacket* p) const {
    if (timing_.copy_from == INT64_MIN && timing_.copy_until == INT64_MAX) return true;
    const std::int64_t start = start_time(p);
    if (start == INT64_MIN) return true;
    const AVStream* in = source_.context()->streams[p->stream_index];
    const std::int64_t end = start + av_rescale_q(p->duration, in->time_base, AV_TIME_BASE_Q);
    // With a duration, a packet that overlaps copy_from is kept: a start of -15000 with duration
    // 21333 ends at 6333 > 0. Without a duration, the packet must start at or after copy_from.
    const bool reaches_window = p->duration > 0 ? end > timing_.copy_from : start >= timing_.copy_from;
    return reaches_window && start < timing_.copy_until;
}

bool StreamCopy::past_window(const AVPacket* p) const {
    const std::int64_t t = due_time(p);
    // Streams may be stored up to FILE_ORDER_SLACK apart, so reading stops only at a packet due
    // more than 10 s after copy_until.
    return timing_.copy_until != INT64_MAX && t != INT64_MIN && t > timing_.copy_until + FILE_ORDER_SLACK;
}

void StreamCopy::copy_until(std::int64_t until) {
    if (copied_ == 0) return;
    for (;;) {
        if (ahead_.empty() && !read_next()) return;
        AVPacket* p = ahead_.front().get();
        const std::int64_t due = due_time(p);
        // The first packet due at or after `until` stays in ahead_ for the next call.
        if (due >= until) return;
        if (due != INT64_MIN) last_time_ = std::max(last_time_, due);
        const Copy& copy = copies_[static_cast<std::size_t>(p->stream_index)];
        // The shift is subtracted in the input's time base, before rescaling to the output
        // stream's time base.
        if (p->pts != AV_NOPTS_VALUE) p->pts -= copy.shift;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= copy.shift;
        av_packet_rescale_ts(p, source_.context()->streams[p->stream_index]->time_base, copy.output->time_base);
        p->stream_index = copy.output->index;
        // The input's byte position means nothing in the output, so -1 marks it unknown.
        p->pos = -1;
        output_.write(p);
        ahead_.pop_front();
    }
}
