// Small recordings made at test time with FFmpeg, as users have them: a
// telecined interlaced MPEG-2 transport stream with audio, the same cut in
// the middle of a GOP or with transport packets lost, soft-telecined MPEG-2,
// H.264 in MKV, 10-bit HEVC, and a packet that does not decode.  Each comes
// with the reference FFmpeg decodes from it, as Y4M.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/libav.h"
#include "tests/fixture_cache.h"
#include "tests/media_test_support.h"

inline bool have_ffmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Runs ffmpeg quietly with `args`; true when it succeeded.
inline bool ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Film pictures at 24000/1001 fps with motion and detail, `size` WxH.
inline std::string film_source(const std::string& size) {
    return "-f lavfi -i testsrc2=size=" + size + ":rate=24000/1001";
}

// The frames FFmpeg decodes from `input`, one for each picture it delivers,
// as Y4M; `options` go before the output (filters, a pixel format).
inline bool decode_reference(const std::string& input, const std::string& y4m, const std::string& options = "") {
    return ffmpeg("-i '" + input + "' -an -vsync passthrough " + options + " -strict -1 -f yuv4mpegpipe '" + y4m + "'");
}

// Copies every stream of `in` into `out` (container from its name) packet
// for packet; `edit` sees each video packet with its number and may change
// it, or drop it by returning false.
inline bool remux(const std::string& in, const std::string& out, const std::function<bool(int, AVPacket&)>& edit) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, in.c_str(), nullptr, nullptr) < 0) return false;
    AvInput input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return false;
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, nullptr, out.c_str()) < 0) return false;
    AvOutput output(made);
    const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(made, nullptr);
        if (!s || avcodec_parameters_copy(s->codecpar, raw->streams[i]->codecpar) < 0) return false;
        s->codecpar->codec_tag = 0;
        s->time_base = raw->streams[i]->time_base;
    }
    if (avio_open(&made->pb, out.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    bool ok = avformat_write_header(made, nullptr) >= 0;
    AvPacket packet = make_av_packet();
    for (int n = 0; ok && av_read_frame(raw, packet.get()) >= 0;) {
        const int stream = packet->stream_index;
        bool keep = true;
        if (stream == video) keep = edit(n++, *packet);
        av_packet_rescale_ts(packet.get(), raw->streams[stream]->time_base, made->streams[stream]->time_base);
        if (keep) ok = av_interleaved_write_frame(made, packet.get()) >= 0;
        av_packet_unref(packet.get());
    }
    ok = av_write_trailer(made) >= 0 && ok;
    avio_closep(&made->pb);
    return ok;
}

// An MPEG-2 elementary stream of progressive 24000/1001 pictures flagged as
// a DVD's soft pulldown does it: 30000/1001 in the sequence header, an
// interlaced sequence, and by display order the pattern top-first with the
// first field repeated, bottom-first, bottom-first repeated, top-first.
inline std::string soft_pulldown(std::string es) {
    auto byte = [&](std::size_t i) -> std::uint8_t& { return reinterpret_cast<std::uint8_t&>(es[i]); };
    int gop_first = 0, gop_pictures = 0, shown = 0;
    for (std::size_t i = 0; i + 8 < es.size(); ++i) {
        if (byte(i) != 0 || byte(i + 1) != 0 || byte(i + 2) != 1) continue;
        const std::size_t b = i + 4;
        switch (byte(i + 3)) {
        case 0xB3:  // sequence header: frame rate code 4
            byte(b + 3) = static_cast<std::uint8_t>((byte(b + 3) & 0xF0) | 4);
            break;
        case 0xB8:  // GOP header
            gop_first += gop_pictures;
            gop_pictures = 0;
            break;
        case 0x00:  // picture header: its place in display order
            shown = gop_first + ((byte(b) << 2) | (byte(b + 1) >> 6));
            ++gop_pictures;
            break;
        case 0xB5:
            if ((byte(b) >> 4) == 1) byte(b + 1) &= 0xF7;  // progressive_sequence off
            if ((byte(b) >> 4) == 8) {
                static const bool top_first[4] = {true, false, false, true};
                static const bool repeat[4] = {true, false, true, false};
                const int k = shown % 4;
                byte(b + 3) = static_cast<std::uint8_t>((byte(b + 3) & ~0x82) | (top_first[k] ? 0x80 : 0) |
                                                        (repeat[k] ? 0x02 : 0));
                byte(b + 4) |= 0x80;  // progressive_frame
            }
            break;
        }
    }
    return es;
}

// Sets the forbidden bit of every slice NAL unit of an H.264 packet of an
// MKV (four-byte lengths): the decoder makes nothing of them.
inline void break_slices(AVPacket& p) {
    for (int i = 0; i + 4 < p.size;) {
        const int length = (p.data[i] << 24) | (p.data[i + 1] << 16) | (p.data[i + 2] << 8) | p.data[i + 3];
        const int type = p.data[i + 4] & 0x1F;
        if (type == 1 || type == 5) p.data[i + 4] |= 0x80;
        i += 4 + length;
    }
}

// The recordings of a test suite, made once in a scratch directory:
//   telecined.ts  hard-telecined, interlaced-coded MPEG-2 transport stream
//                 with MP2 audio, 352x240, open GOPs of 12 with two
//                 B-frames: 120 frames
//   soft.ts       soft-telecined MPEG-2 with audio: 48 pictures, 60 frames
//   soft.vob      the same in a program stream
//   h264.mkv      H.264 with three B-frames, GOPs of 30, AAC audio: 90 frames
//   hevc10.mp4    10-bit HEVC, 256x144: 60 frames
//   nv12.mkv      raw NV12 pictures: 30 frames
//   broken.mkv    h264.mkv whose packet 20 (a B-frame) does not decode
//   blank.mkv     h264.mkv of which nothing decodes
//   stalled.mkv   h264.mkv whose clock stalls: from packet 20 on (in the
//                 middle of the first GOP) every video packet carries the
//                 times of packet 20
//   backward.mkv  h264.mkv whose clock runs backward in its second GOP: the
//                 presentation times of packets 40 on lie before packet 30's
//   resized.h264  raw H.264 of 30 frames of 320x240, then 30 of 352x288
//   resized.ts    the same in a transport stream
//   strange.avi   video of a codec no decoder knows
//   sound.mka     audio only
//   huge.mkv      two grey FFV1 pictures of 16384x4100, larger than the filter
//                 measures
//   programs.ts   a channel's whole transport stream: a small MPEG-2 picture
//                 at a higher bit rate with AAC sound, listed first, then
//                 telecined.ts (its video and MP2 sound) as a program of its
//                 own
// and NAME.y4m, what FFmpeg decodes from NAME (soft.ts: played out as fields
// with its repeatfields filter; nv12.mkv: as yuv420p).
struct Recordings {
    ScratchDir dir;
    std::string path(const std::string& name) const { return dir.file(name); }

    // Makes the recordings named; false when one cannot be made.  Each is
    // made once per build of the tests (tests/fixture_cache.h) and copied
    // here with the files it was made from.
    bool make(const std::vector<std::string>& names) const {
        for (const std::string& name : names)
            if (!make_kept(name)) return false;
        return true;
    }

    // The file with its first `fraction` cut away at a transport packet
    // boundary: the recording starts in the middle of a GOP.
    void cut_head(const std::string& from, const std::string& to, double fraction) const {
        const std::string bytes = read_bytes(path(from));
        const std::size_t cut = static_cast<std::size_t>(bytes.size() * fraction) / 188 * 188;
        write_bytes(path(to), bytes.substr(cut));
    }

private:
    bool make_kept(const std::string& name) const {
        const Recordings alone;
        return make_fixtures_once("recording " + name, alone.dir.path(), [&] { return alone.make_one(name); }) &&
               copy_directory_files(alone.dir.path(), dir.path());
    }

    bool make_one(const std::string& name) const {
        const std::string out = "'" + path(name) + "'";
        if (name == "telecined.ts")
            return ffmpeg(film_source("352x240") + " -f lavfi -i sine=sample_rate=48000 -vf telecine -frames:v 120 " +
                          "-c:v mpeg2video -flags +ilme+ildct -top 1 -bf 2 -g 12 -b:v 3M -c:a mp2 -shortest " + out) &&
                   decode_reference(path(name), path(name + ".y4m"));
        if (name == "soft.ts" || name == "soft.vob")
            return make_soft_telecined(name) &&
                   decode_reference(path(name), path(name + ".y4m"), name == "soft.ts" ? "-vf repeatfields" : "");
        if (name == "h264.mkv")
            return ffmpeg(film_source("320x240") + " -f lavfi -i sine -vf telecine -frames:v 90 -c:v libx264 " +
                          "-preset fast -bf 3 -g 30 -c:a aac -shortest " + out) &&
                   decode_reference(path(name), path(name + ".y4m"));
        if (name == "hevc10.mp4")
            return ffmpeg(film_source("256x144") + " -vf telecine -frames:v 60 -pix_fmt yuv420p10le -c:v libx265 " +
                          "-x265-params log-level=error:keyint=20:bframes=3 " + out) &&
                   decode_reference(path(name), path(name + ".y4m"));
        if (name == "nv12.mkv")
            return ffmpeg(film_source("320x240") + " -vf telecine -frames:v 30 -pix_fmt nv12 -c:v rawvideo " + out) &&
                   decode_reference(path(name), path(name + ".y4m"), "-pix_fmt yuv420p");
        if (name == "broken.mkv")
            return make_one("h264.mkv") &&
                   remux(path("h264.mkv"), path(name),
                         [](int n, AVPacket& p) {
                             if (n == 20) break_slices(p);
                             return true;
                         }) &&
                   decode_reference(path(name), path(name + ".y4m"));
        if (name == "sound.mka") return ffmpeg("-f lavfi -i sine=duration=0.5 -c:a flac " + out);
        if (name == "huge.mkv")
            return ffmpeg("-f lavfi -i color=gray:size=16384x4100:rate=30 -frames:v 2 -c:v ffv1 -pix_fmt gray " + out);
        if (name == "programs.ts") {
            const std::string phone = "'" + path("phone.ts") + "'";
            return make_one("telecined.ts") &&
                   ffmpeg("-f lavfi -i testsrc2=size=160x96:rate=15 -f lavfi -i sine=sample_rate=48000 -t 4 " +
                          std::string("-c:v mpeg2video -b:v 6M -minrate 6M -maxrate 6M -bufsize 2M -c:a aac ") +
                          phone) &&
                   ffmpeg("-i " + phone + " -i '" + path("telecined.ts") + "' -map 0:v -map 0:a -map 1:v -map 1:a " +
                          "-c copy -program title=phone:st=0:st=1 -program title=main:st=2:st=3 " + out) &&
                   decode_reference(path(name), path(name + ".y4m"));
        }
        if (name == "blank.mkv")
            return make_one("h264.mkv") && remux(path("h264.mkv"), path(name), [](int, AVPacket& p) {
                       break_slices(p);
                       return true;
                   });
        if (name == "stalled.mkv" || name == "backward.mkv") {
            const bool stall = name == "stalled.mkv";
            std::int64_t pts = 0, dts = 0, first = 0;
            return make_one("h264.mkv") &&
                   remux(path("h264.mkv"), path(name),
                         [&](int n, AVPacket& p) {
                             if (n == 0) first = p.pts;
                             if (stall && n == 20) pts = p.pts, dts = p.dts;
                             if (stall && n >= 20) p.pts = pts, p.dts = dts;
                             if (!stall && n == 30) pts = p.pts;
                             // The container keeps presentation times only.
                             if (!stall) p.dts = first - 1000 + n;
                             if (!stall && n >= 40) p.pts -= pts - first;
                             return true;
                         }) &&
                   decode_reference(path(name), path(name + ".y4m"));
        }
        if (name == "resized.h264" || name == "resized.ts") {
            const std::string ending = name.substr(name.find('.'));
            std::string both;
            for (const char* size : {"320x240", "352x288"}) {
                const std::string part = path(std::string(size) + ending);
                if (!ffmpeg(film_source(size) + " -vf telecine -frames:v 30 -c:v libx264 -bf 2 '" + part + "'"))
                    return false;
                both += read_bytes(part);
            }
            write_bytes(path(name), both);
            return true;
        }
        if (name == "strange.avi") {
            // MPEG-4 video under a four-character code no decoder knows.
            if (!ffmpeg(film_source("64x48") + " -frames:v 5 -c:v mpeg4 -vtag FMP4 " + out)) return false;
            std::string avi = read_bytes(path(name));
            for (std::size_t at = avi.find("FMP4"); at != std::string::npos; at = avi.find("FMP4", at))
                avi.replace(at, 4, "ZQZQ");
            write_bytes(path(name), avi);
            return true;
        }
        return false;
    }

    // 48 progressive pictures flagged for soft pulldown, with audio.
    bool make_soft_telecined(const std::string& name) const {
        const std::string es = path(name + ".m2v");
        if (!ffmpeg(film_source("352x240") + " -frames:v 48 -c:v mpeg2video -bf 2 -g 12 -b:v 3M -f mpeg2video '" + es +
                    "'"))
            return false;
        write_bytes(es, soft_pulldown(read_bytes(es)));
        return ffmpeg("-fflags +genpts -f mpegvideo -i '" + es +
                      "' -f lavfi -i sine=sample_rate=48000 -c:v copy -c:a mp2 -shortest '" + path(name) + "'");
    }
};

// A test suite on recordings: Suite::make_recordings(Recordings&) makes the
// suite's recordings once, before its first test; every test is skipped
// without ffmpeg and fails when they could not be made.
template <class Suite>
class RecordingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_ffmpeg()) return;
        files = new Recordings;
        made = Suite::make_recordings(*files);
    }
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }
    void SetUp() override {
        if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(made) << "the recordings could not be made";
    }

    static std::string path(const std::string& name) { return files->path(name); }

    static inline Recordings* files = nullptr;
    static inline bool made = false;
};
