/*
 * Presents a file decoded with FFmpeg as frames for a FrameRing. The constructor opens the file
 * once to build the VideoIndex and read the aspect ratio and field order, then drops that input.
 * It then decodes the first picture to fix the layout and builds the ring over two Loaders, each
 * making its decoder and converter on first use. Loaders note frames that did not decode, were
 * concealed or had another size in FrameRuns, which the warning methods word.
 */
#include "input/libav_source_video.h"

#include <iterator>
#include <new>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "media/media_error.h"
#include "media/y4m_header.h"

namespace {

// Runs of undecoded frames a warning names before it only counts the rest.
constexpr std::size_t RUNS_NAMED = 20;

std::string layout_text(const PlanarFormat& f) {
    const char* chroma = f.chroma == ChromaLayout::c420   ? "4:2:0"
                         : f.chroma == ChromaLayout::c422 ? "4:2:2"
                         : f.chroma == ChromaLayout::c444 ? "4:4:4"
                                                          : "monochrome";
    return std::to_string(f.bit_depth) + "-bit " + chroma;
}

// A picture flagged interlaced gives its order by top_field_first whatever the container says;
// otherwise the container's field order is mapped, a mixed order going by its first field.
FieldOrder said_field_order(const AVFrame& picture, AVFieldOrder container_order) {
    if (picture.interlaced_frame) return picture.top_field_first ? FieldOrder::top_first : FieldOrder::bottom_first;
    switch (container_order) {
    case AV_FIELD_PROGRESSIVE: return FieldOrder::progressive;
    case AV_FIELD_TT:
    case AV_FIELD_TB: return FieldOrder::top_first;
    case AV_FIELD_BB:
    case AV_FIELD_BT: return FieldOrder::bottom_first;
    default: return FieldOrder::unknown;
    }
}

// Whether a picture like `like` can be allocated now.  A decoder that could
// not get memory for a picture only fails to deliver it, which would read as
// a damaged packet.
bool picture_memory_available(const AVFrame& like) {
    // A throwaway frame of the same format and size; only whether its buffer can be allocated
    // matters.
    AvFrame probe = make_av_frame();
    probe->format = like.format;
    probe->width = like.width;
    probe->height = like.height;
    return av_frame_get_buffer(probe.get(), 0) >= 0;
}

}  // namespace

LibavSourceVideo::LibavSourceVideo(const std::string& path, LibavOptions options, std::string name)
    : path_(path),
      name_(name.empty() ? path : std::move(name)),
      ahead_(*this, options.decoder_threads, false),
      on_demand_(*this, options.decoder_threads, true) {
    VideoInput input = open_video_input(path_, name_);
    index_ = std::make_unique<VideoIndex>(input, name_, options.poll);
    const AVStream* stream = input.video();
    // The stream's sample aspect ratio is preferred, the codec parameters' one only when the
    // stream gives none, and neither is kept unless both parts are positive.
    AVRational aspect =
        stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : stream->codecpar->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        aspect_num_ = aspect.num;
        aspect_den_ = aspect.den;
    }
    const AVFieldOrder container_order = stream->codecpar->field_order;
    // container_order is copied out above because the stream it comes from belongs to input, which
    // is reset here.
    input = VideoInput{};
    open_first_picture();
    if (options.accept_layout) options.accept_layout(layout_);
    // Field pairs found by the index decide the order; otherwise the first picture and the
    // container decide it.
    field_order_ =
        index_->fields_paired() ? index_->paired_field_order() : said_field_order(*first_picture_, container_order);
    ring_ = std::make_unique<FrameRing>(layout_, index_->frame_count(), options.read_ahead, ahead_, on_demand_, name_);
}

LibavSourceVideo::~LibavSourceVideo() = default;

void LibavSourceVideo::open_first_picture() {
    int number = -1;
    const AVFrame* first = ahead_.decoder().first_picture(number);
    if (!first) throw media_error(name_, "nothing in its video decodes");
    if (first->width < 1 || first->height < 1 || first->width > Y4M_MAX_DIMENSION || first->height > Y4M_MAX_DIMENSION)
        throw media_error(name_, "pictures of " + std::to_string(first->width) + "x" + std::to_string(first->height) +
                                     " (1 to " + std::to_string(Y4M_MAX_DIMENSION) + " each way are read)");
    first_picture_ = make_av_frame();
    // A reference keeps the first picture beyond the decoder's later pictures; it stands in for a
    // missing picture and sizes the memory probe.
    if (av_frame_ref(first_picture_.get(), first) < 0) throw std::bad_alloc();
    full_range_ = first->color_range == AVCOL_RANGE_JPEG;
    chroma_location_ = first->chroma_location;
    bool exact = true;
    const AVPixelFormat format = static_cast<AVPixelFormat>(first->format);
    layout_ = nearest_layout(format, first->width, first->height, exact);
    if (!exact) {
        const char* format_name = av_get_pix_fmt_name(format);
        conversion_ =
            std::string("pixel format ") + (format_name ? format_name : "unknown") + " read as " + layout_text(layout_);
    }
}

PictureDecoder& LibavSourceVideo::Loader::decoder() {
    if (!decoder_) decoder_ = std::make_unique<PictureDecoder>(video_.path_, video_.name_, *video_.index_, threads_);
    return *decoder_;
}

const AVFrame& LibavSourceVideo::Loader::picture(int c, int n) {
    bool missed = false;
    // The checks below name why picture c was missed, in order: a file cut short gives an error,
    // and no memory gives bad_alloc. Only otherwise is the frame counted as undecoded.
    const AVFrame* f = decoder().picture(c, missed);
    if (missed && decoder().cut_short())
        throw media_error(video_.name_,
                          "frame " + std::to_string(n) + " cannot be read: the file was cut short while it was read");
    if (missed && !picture_memory_available(*video_.first_picture_)) throw std::bad_alloc();
    if (missed) video_.undecoded_.add(n);
    if (f && !missed && f->decode_error_flags != 0) video_.concealed_.add(n);
    // compare_exchange from 0 keeps only the first odd size, packed as width in the high 32 bits
    // and height in the low, while every frame with an odd size is noted.
    if (f && (f->width != video_.layout_.width || f->height != video_.layout_.height)) {
        std::uint64_t none = 0;
        video_.other_size_.compare_exchange_strong(
            none, static_cast<std::uint64_t>(f->width) << 32 | static_cast<std::uint32_t>(f->height));
        video_.resized_.add(n);
    }
    return f ? *f : *video_.first_picture_;
}

void LibavSourceVideo::Loader::load(int n, const FramePlanes& out) {
    // The converter is made on the first load, after open_first_picture has fixed layout_.
    if (!converter_) converter_ = std::make_unique<PictureConverter>(video_.layout_);
    const FramePictures pictures = video_.index_->frame_pictures(n);
    // Equal top and bottom name one whole picture; otherwise the frame is woven from fields of two
    // pictures.
    if (pictures.top == pictures.bottom) {
        converter_->convert(picture(pictures.top, n), PictureRows::all, out, with_team_, video_.name_);
        return;
    }
    // The top field is taken before the decoder moves on to the bottom one's picture.
    converter_->convert(picture(pictures.top, n), PictureRows::top_field, out, with_team_, video_.name_);
    converter_->convert(picture(pictures.bottom, n), PictureRows::bottom_field, out, with_team_, video_.name_);
}

int LibavSourceVideo::undecoded_count() const { return undecoded_.count(); }

// "NAME: frame 7 <one>; <one_then>" or "NAME: 3 frames <many> (7-9);
// <many_then>"; empty when `frames` holds none.
std::string LibavSourceVideo::runs_note(const FrameRuns& frames, const Wording& wording) const {
    int count = 0;
    const std::string runs = frames.text(RUNS_NAMED, count);
    if (count == 0) return "";
    if (count == 1) return name_ + ": frame " + runs + " " + wording.one + "; " + wording.one_then;
    return name_ + ": " + std::to_string(count) + " frames " + wording.many + " (" + runs + "); " + wording.many_then;
}

std::string LibavSourceVideo::undecoded_warning() const {
    return runs_note(undecoded_, {"did not decode", "it shows the picture decoded before it", "did not decode",
                                  "each shows the picture decoded before it"});
}

std::string LibavSourceVideo::resized_warning() const {
    const std::uint64_t other = other_size_.load();
    // This unpacks other_size_, so a stored (1920 << 32) | 1080 reads 1920x1080; while it is still
    // 0, resized_ is empty and runs_note returns "".
    const std::string size = std::to_string(other >> 32) + "x" + std::to_string(other & 0xFFFFFFFFu);
    const std::string scaled =
        "scaled to the video's " + std::to_string(layout_.width) + "x" + std::to_string(layout_.height);
    return runs_note(resized_,
                     {"has a picture of " + size, "it is " + scaled, "have pictures of " + size, "they are " + scaled});
}

std::string LibavSourceVideo::concealed_warning() const {
    return runs_note(concealed_, {"was damaged", "its picture is partly concealed", "were damaged",
                                  "their pictures are partly concealed"});
}
