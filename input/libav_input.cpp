/*
 * Opens a container through libavformat with an interrupt callback installed before the open, so
 * every later read can be cut off by the run's interrupt. It then narrows the file to one
 * decodable video stream and reads that stream's packets. open_video_input() builds on
 * open_container_input(), and read_video_packet() pulls packets from the VideoInput it returns.
 * AVERROR_EXIT from any call becomes Interrupted, and other failures become a MediaError naming
 * the file.
 */
#include "input/libav_input.h"

#include <mutex>
#include <new>

#include "media/interrupt.h"
#include "media/media_error.h"
#include "media/program_streams.h"

// call_once sets the log level a single time, even when several threads open files at once.
void quiet_libav_logs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {

// The interrupt callback of the files we read (AVIOInterruptCB): the
// libraries' I/O asks it while it waits and between reads, and a nonzero
// answer, given once the run is interrupted (media/interrupt.h), ends the
// read with AVERROR_EXIT.
int give_up_reading(void*) { return should_give_up() ? 1 : 0; }

}  // namespace

AvInput open_container_input(const std::string& path, const std::string& name, const std::string& open_fails,
                             const std::string& streams_fail, std::string (*reason)(int)) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    // The callback is set before avformat_open_input, so that the open itself can be interrupted.
    raw->interrupt_callback = AVIOInterruptCB{give_up_reading, nullptr};
    int status = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);  // frees raw when it fails
    if (status == AVERROR_EXIT) throw Interrupted();
    if (status < 0) throw media_error(name, open_fails + " (" + reason(status) + ")");
    AvInput input(raw);
    status = avformat_find_stream_info(raw, nullptr);
    if (status == AVERROR_EXIT) throw Interrupted();
    if (status < 0) throw media_error(name, streams_fail + " (" + reason(status) + ")");
    return input;
}

VideoInput open_video_input(const std::string& path, const std::string& name) {
    quiet_libav_logs();
    VideoInput input;
    input.format = open_container_input(path, name, "cannot open", "cannot read the streams", av_error_text);
    AVFormatContext* raw = input.format.get();
    input.stream = choose_video_stream(raw);
    if (input.stream < 0) throw media_error(name, "no video stream");
    const AVCodecParameters* par = input.video()->codecpar;
    if (par->codec_id == AV_CODEC_ID_NONE || !avcodec_find_decoder(par->codec_id)) {
        const char* codec = avcodec_get_name(par->codec_id);
        throw media_error(name, std::string("no decoder for its video (") + (codec ? codec : "unknown codec") + ")");
    }
    // Other streams are marked AVDISCARD_ALL so the demuxer drops their packets; read_video_packet
    // still filters by stream_index.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (static_cast<int>(i) != input.stream) raw->streams[i]->discard = AVDISCARD_ALL;
    return input;
}

bool read_video_packet(VideoInput& input, AVPacket* packet) {
    constexpr int MAX_RETRIES = 1000;  // "try again" from a file that never delivers
    for (int retries = 0;;) {
        av_packet_unref(packet);
        const int status = av_read_frame(input.format.get(), packet);
        if (status == AVERROR_EXIT) throw Interrupted();
        // EAGAIN is retried until the thousandth one, which falls through as an error and ends the
        // stream like any other failure.
        if (status == AVERROR(EAGAIN) && ++retries < MAX_RETRIES) continue;
        if (status < 0) return false;
        // Packets of other streams and empty packets are skipped by looping again.
        if (packet->stream_index == input.stream && packet->size > 0) return true;
    }
}
