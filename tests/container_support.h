// Helpers of the tests of encoded outputs: fixtures made with the ffmpeg
// program at test time, and containers read back with libavformat (streams,
// tags, every packet) and their video decoded with libavcodec.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "media/libav.h"
#include "media/planar_format.h"

extern char** environ;

// Runs `ffmpeg -hide_banner -loglevel error -nostdin -y ARGS...`; true when it succeeded.
inline bool run_ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffmpeg's arguments for film at 24000/1001 telecined 3:2 to 30000/1001,
// with this much sound; `filters` go after the telecine.
inline std::vector<std::string> telecined_film(const std::string& size, double seconds,
                                               const std::string& filters = "") {
    return {"-f",  "lavfi",
            "-i",  "testsrc2=size=" + size + ":rate=24000/1001",
            "-f",  "lavfi",
            "-i",  "sine=frequency=300:sample_rate=48000",
            "-vf", "telecine=pattern=23" + filters,
            "-t",  std::to_string(seconds)};
}

// `args` followed by `more`.
inline std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ffmpeg's arguments for a source made of the video of `video_input` (the
// arguments of input 0), two audio tracks (AC-3 "jpn" "Main" at 48 kHz and
// MP2 "eng" "Commentary" at 44.1 kHz) and the SubRip file `subtitles` ("eng"
// "Signs"), written to `path`; `video_options` go between the inputs and the
// other streams' codecs.
inline std::vector<std::string> with_two_audio_tracks_and_subtitles(std::vector<std::string> video_input,
                                                                    const std::string& subtitles,
                                                                    const std::vector<std::string>& video_options,
                                                                    const std::string& path) {
    std::vector<std::string> args = std::move(video_input);
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                             "sine=frequency=660:sample_rate=44100", "-i", subtitles, "-map", "0:v", "-map", "1:a",
                             "-map", "2:a", "-map", "3:s"});
    args.insert(args.end(), video_options.begin(), video_options.end());
    args.insert(args.end(),
                {"-c:a:0", "ac3", "-c:a:1", "mp2", "-c:s", "srt", "-metadata:s:a:0", "language=jpn", "-metadata:s:a:0",
                 "title=Main", "-metadata:s:a:1", "language=eng", "-metadata:s:a:1", "title=Commentary",
                 "-metadata:s:s:0", "language=eng", "-metadata:s:s:0", "title=Signs", path});
    return args;
}

struct PacketReadback {
    std::int64_t pts = 0, dts = 0, duration = 0;
    std::string data;
};

struct StreamReadback {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    AVRational time_base{0, 1};
    AVRational frame_rate{0, 1};
    std::string language, title;
    int disposition = 0;
    int format = -1;  // pixel format of video
    int profile = 0;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVChromaLocation siting = AVCHROMA_LOC_UNSPECIFIED;
    AVRational sample_aspect{0, 1};
    std::vector<PacketReadback> packets;  // in file order

    double seconds(std::int64_t ts) const { return static_cast<double>(ts) * av_q2d(time_base); }
    // Earliest start and latest end of its packets, in seconds.
    double start() const {
        double t = 1e300;
        for (const PacketReadback& p : packets) t = std::min(t, seconds(p.pts));
        return t;
    }
    double end() const {
        double t = -1e300;
        for (const PacketReadback& p : packets) t = std::max(t, seconds(p.pts + p.duration));
        return t;
    }
};

struct ContainerReadback {
    std::string format;
    std::vector<StreamReadback> streams;

    std::vector<const StreamReadback*> of_type(AVMediaType type) const {
        std::vector<const StreamReadback*> found;
        for (const StreamReadback& s : streams)
            if (s.type == type) found.push_back(&s);
        return found;
    }
};

inline std::string tag_of(const AVStream* s, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(s->metadata, key, nullptr, 0);
    return e ? e->value : "";
}

// Every stream of `path` and every packet, as libavformat reads them.
inline ContainerReadback read_container(const std::string& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path);
    AvInput in(opened);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) throw std::runtime_error("no stream info in " + path);
    ContainerReadback r;
    r.format = in->iformat->name;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* s = in->streams[i];
        const AVCodecParameters* p = s->codecpar;
        StreamReadback sr;
        sr.type = p->codec_type;
        sr.codec = avcodec_get_name(p->codec_id);
        sr.time_base = s->time_base;
        sr.frame_rate = s->avg_frame_rate;
        sr.language = tag_of(s, "language");
        sr.title = tag_of(s, "title");
        sr.disposition = s->disposition;
        sr.format = p->format;
        sr.profile = p->profile;
        sr.range = p->color_range;
        sr.primaries = p->color_primaries;
        sr.transfer = p->color_trc;
        sr.matrix = p->color_space;
        sr.siting = p->chroma_location;
        sr.sample_aspect = s->sample_aspect_ratio.num > 0 ? s->sample_aspect_ratio : p->sample_aspect_ratio;
        r.streams.push_back(sr);
    }
    AvPacket packet = make_av_packet();
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        PacketReadback pr;
        pr.pts = packet->pts;
        pr.dts = packet->dts;
        pr.duration = packet->duration;
        pr.data.assign(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        r.streams[static_cast<std::size_t>(packet->stream_index)].packets.push_back(std::move(pr));
        av_packet_unref(packet.get());
    }
    return r;
}

// The video of `path` decoded, each picture as samples of `format` (planes
// one after the other, rows without padding).
inline std::vector<std::vector<std::uint8_t>> decode_video(const std::string& path, const PlanarFormat& format) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path);
    AvInput in(opened);
    avformat_find_stream_info(in.get(), nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) throw std::runtime_error("no video in " + path);
    AvCodecContext decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), in->streams[index]->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) throw std::runtime_error("cannot decode " + path);
    std::vector<std::vector<std::uint8_t>> pictures;
    AvPacket packet = make_av_packet();
    AvFrame frame = make_av_frame();
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            std::vector<std::uint8_t> samples(format.frame_bytes());
            for (int p = 0; p < format.plane_count(); ++p) {
                const std::size_t row = std::size_t(format.plane_width(p)) * format.bytes_per_sample();
                for (int y = 0; y < format.plane_height(p); ++y)
                    std::memcpy(samples.data() + format.plane_offset(p) + row * y,
                                frame->data[p] + std::ptrdiff_t(frame->linesize[p]) * y, row);
            }
            pictures.push_back(std::move(samples));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        receive();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return pictures;
}

// An AAC frame without its ADTS header, as containers other than transport
// streams keep it.
inline std::string without_adts_header(const std::string& packet) {
    if (packet.size() < 7 || static_cast<unsigned char>(packet[0]) != 0xFF ||
        (static_cast<unsigned char>(packet[1]) & 0xF0) != 0xF0)
        return packet;
    const bool has_crc = (packet[1] & 1) == 0;
    return packet.substr(has_crc ? 9 : 7);
}
