/*
 * Splits interlaced frames into one picture per field by running them through a buffer, yadif and
 * buffersink filter graph. bob() keeps the graph between calls while frame n is the last one fed,
 * so calling it for n and then n + 1 feeds each frame once. Any other call runs start() and primes
 * the graph with n - 1 and n. Then bob() feeds n + 1, or the end, and expects exactly two pictures
 * back. Input frames are reused once the filter lets them go, and picture_ receives every output.
 */
#include "media/field_bob.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cstring>
#include <string>

#include "media/libav.h"
#include "media/media_error.h"
#include "media/pixel_formats.h"

namespace {

// Every libav failure becomes a MediaError naming the stage that failed and the library's text for
// the code.
MediaError bob_error(const std::string& what, int code) {
    return MediaError("the field deinterlacer (FFmpeg's yadif): " + what + ": " + av_failure_text(code));
}

// Negative codes are libav failures; zero and positive results pass.
void check(int code, const char* what) {
    if (code < 0) throw bob_error(what, code);
}

}  // namespace

FieldBob::FieldBob(const PlanarFormat& format, bool top_first) : format_(format), top_first_(top_first) {}

// Both calls take the pointer's address and do nothing on null, so an object whose start() never
// ran needs no special case.
FieldBob::~FieldBob() {
    avfilter_graph_free(&graph_);
    av_frame_free(&picture_);
}

// buffer -> yadif (a picture per field, every frame, the field order given)
// -> buffersink.
void FieldBob::start() {
    // The old graph owned source_ and sink_, so they are cleared with it. last_fed_ and ended_ are
    // reset so that bob() sees nothing fed yet.
    avfilter_graph_free(&graph_);
    source_ = sink_ = nullptr;
    last_fed_ = -1;
    ended_ = false;
    keep_av_messages();
    const AVPixelFormat pixel_format = pixel_format_of(format_);
    if (pixel_format == AV_PIX_FMT_NONE) throw MediaError("the field deinterlacer takes 8- or 10-bit video only");
    graph_ = avfilter_graph_alloc();
    // picture_ outlives restarts and is allocated only the first time.
    if (!picture_) picture_ = av_frame_alloc();
    if (!graph_ || !picture_) throw std::bad_alloc();
    const std::string source_args =
        "video_size=" + std::to_string(format_.width) + 'x' + std::to_string(format_.height) +
        ":pix_fmt=" + std::to_string(static_cast<int>(pixel_format)) + ":time_base=1001/30000:pixel_aspect=1/1";
    // send_field gives one picture per field, deint=all treats every frame as interlaced, and
    // parity sets which field comes first.
    const std::string bob_args = std::string("mode=send_field:deint=all:parity=") + (top_first_ ? "tff" : "bff");
    AVFilterContext* bob = nullptr;
    check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "frames", source_args.c_str(), nullptr,
                                       graph_),
          "source");
    check(avfilter_graph_create_filter(&bob, avfilter_get_by_name("yadif"), "bob", bob_args.c_str(), nullptr, graph_),
          "yadif");
    check(
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "pictures", nullptr, nullptr, graph_),
        "sink");
    check(avfilter_link(source_, 0, bob, 0), "link");
    check(avfilter_link(bob, 0, sink_, 0), "link");
    // Configuration comes after every filter is created and linked.
    check(avfilter_graph_config(graph_, nullptr), "setup");
}

// A frame to hand in: one of ours the filter holds no more, else a new one.
// The filter holds three at most (the frames before and after the one it
// bobs), so a few are made and then reused: fresh memory for every frame
// would have the kernel zero its pages each time.
AVFrame* FieldBob::free_input() {
    // A frame becomes writable again once the filter has dropped its reference and only ours is
    // left.
    for (AvFrame& frame : inputs_)
        if (av_frame_is_writable(frame.get())) return frame.get();
    AvFrame frame = make_av_frame();
    frame->format = pixel_format_of(format_);
    frame->width = format_.width;
    frame->height = format_.height;
    // Alignment 0 lets libav choose, so linesize may exceed a row's bytes; the copies therefore go
    // row by row.
    check(av_frame_get_buffer(frame.get(), 0), "frame");
    inputs_.push_back(std::move(frame));
    return inputs_.back().get();
}

void FieldBob::feed(int k, const std::uint8_t* samples) {
    AVFrame* frame = free_input();
    // The pts is the frame number, which keeps yadif's output in frame order.
    frame->pts = k;
    for (int p = 0; p < format_.plane_count(); ++p) {
        const std::size_t row_bytes =
            static_cast<std::size_t>(format_.plane_width(p)) * static_cast<std::size_t>(format_.bytes_per_sample());
        // The caller's samples are packed planes without row padding, each starting at
        // plane_offset(p).
        const std::uint8_t* in = samples + format_.plane_offset(p);
        for (int row = 0; row < format_.plane_height(p); ++row)
            std::memcpy(frame->data[p] + static_cast<std::ptrdiff_t>(row) * frame->linesize[p], in + row * row_bytes,
                        row_bytes);
    }
    // KEEP_REF gives the filter its own reference, so the frame stays in inputs_ and can be reused
    // once that reference goes.
    check(av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF), "frame in");
    last_fed_ = k;
}

void FieldBob::feed_end() {
    // A null frame ends the stream, so yadif can emit the last frame's pictures without a next
    // neighbour.
    check(av_buffersrc_add_frame_flags(source_, nullptr, 0), "end");
    ended_ = true;
}

// n below 0 drains the pictures without copying any; the count is still returned.
int FieldBob::take_pictures(int n, std::uint8_t* earlier, std::uint8_t* later) {
    int taken = 0;
    for (;;) {
        const int code = av_buffersink_get_frame_flags(sink_, picture_, 0);
        // EAGAIN means the graph needs more input, and EOF comes after the end; either one ends
        // this drain.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
        check(code, "picture out");
        // The first picture is the earlier field and the second the later one. Any further
        // pictures are counted but not copied, and bob() then throws.
        std::uint8_t* target = taken == 0 ? earlier : taken == 1 ? later : nullptr;
        ++taken;
        if (n >= 0 && target) {
            for (int p = 0; p < format_.plane_count(); ++p) {
                const std::size_t row_bytes = static_cast<std::size_t>(format_.plane_width(p)) *
                                              static_cast<std::size_t>(format_.bytes_per_sample());
                std::uint8_t* out = target + format_.plane_offset(p);
                for (int row = 0; row < format_.plane_height(p); ++row)
                    std::memcpy(out + row * row_bytes,
                                picture_->data[p] + static_cast<std::ptrdiff_t>(row) * picture_->linesize[p],
                                row_bytes);
            }
        }
        // Unreferencing frees picture_ to receive the next output.
        av_frame_unref(picture_);
    }
    return taken;
}

void FieldBob::bob(int n, const FrameSamples& samples, std::uint8_t* earlier, std::uint8_t* later) {
    // For example, bob(4) fed frame 5 as its neighbour, so bob(5) only has to feed 6. A jump, a
    // repeat or a call after the end restarts the graph.
    if (!graph_ || ended_ || last_fed_ != n) {
        start();
        // Frame n - 1 is fed only as yadif's earlier neighbour; whatever it yields is not frame
        // n's and is dropped.
        if (const std::uint8_t* before = samples(n - 1)) {
            feed(n - 1, before);
            take_pictures(-1, nullptr, nullptr);
        }
        const std::uint8_t* own = samples(n);
        if (!own) throw MediaError("the field deinterlacer has no frame " + std::to_string(n));
        feed(n, own);
        take_pictures(-1, nullptr, nullptr);  // those of the frame before
    }
    // yadif emits frame n's pictures only once it has n + 1 or the end of the stream.
    if (const std::uint8_t* after = samples(n + 1))
        feed(n + 1, after);
    else
        feed_end();
    const int taken = take_pictures(n, earlier, later);
    // There is one picture per field, so anything other than two is an error.
    if (taken != 2)
        throw MediaError("the field deinterlacer made " + std::to_string(taken) + " pictures of frame " +
                         std::to_string(n) + " instead of 2");
}
