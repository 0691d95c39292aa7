/*
 * Opens and drives one libavcodec video encoder. check_encoder_choice vets the user's choice
 * before anything is read: the name, the preset, the quality value, each option's value on a
 * scratch context, and a trial open at a small size. The VideoEncoder constructor repeats these
 * checks on the real context. It keeps the source's pixel format when the encoder lists it, else
 * takes the closest listed one, and then builds a frame pool and, when the formats differ, a
 * scaler. encode wraps the caller's planar samples as a frame, sends it and drains ready packets
 * to the sink; flush sends the end marker and drains what remains.
 */
#include "output/video_encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "media/media_error.h"
#include "media/pixel_formats.h"
#include "media/stderr_capture.h"
#include "output/encoder_settings_check.h"

namespace {

constexpr char DEFAULT_CODEC[] = "libx264";

const AVCodec* find_video_encoder(const std::string& output, const std::string& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    // A name that exists but belongs to an audio or subtitle encoder is refused like an unknown
    // name.
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        throw OutputChoiceError(output + ": --codec " + name + ": no video encoder of that name");
    return codec;
}

bool takes(const AVCodec* codec, AVPixelFormat format) {
    // A codec that lists no pixel formats is taken to accept any format.
    if (!codec->pix_fmts) return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

// The speed presets of libx264 and libx265, which print a wrong one on the
// terminal themselves rather than through the libraries' messages.
const char* const X26X_PRESETS[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

void check_preset(const std::string& output, const std::string& codec, const std::string& preset) {
    // An empty preset keeps the encoder's default, and other encoders' presets are left to their
    // opening. On a miss, `known` holds all ten names, because the loop only returns on a match.
    if (preset.empty() || (codec != "libx264" && codec != "libx265")) return;
    std::string known;
    for (const char* p : X26X_PRESETS) {
        if (preset == p) return;
        known += known.empty() ? p : std::string(", ") + p;
    }
    throw OutputChoiceError(output + ": --preset " + preset + ": " + codec + " knows " + known);
}

// The option that gave `key`, for messages.
std::string option_of(const std::string& key) {
    if (key == "crf") return "--crf";
    if (key == "preset") return "--preset";
    return "--encoder-opt " + key;
}

void set_options(AvDictionary& options, const EncoderChoice& choice, const std::string& codec) {
    // The user's --encoder-opt entries are set last, after threads, crf and preset. For libx265, a
    // user's x265-params gets log-level=error put in front, so the quieting stays when the user's
    // key is set over the default.
    options.set("threads", "auto");
    if (codec == "libx265") options.set("x265-params", "log-level=error");  // it prints on its own otherwise
    if (!choice.crf.empty()) options.set("crf", choice.crf);
    if (!choice.preset.empty()) options.set("preset", choice.preset);
    for (const auto& [key, value] : choice.options) {
        if (key == "x265-params" && codec == "libx265")
            options.set(key, std::string("log-level=error:") + value);
        else
            options.set(key, value);
    }
}

// The names an option takes for its values ("bt709, smpte170m, ..."), for
// messages; empty for an option without named values.
std::string named_values(const void* object, const AVOption* option) {
    std::string names;
    if (!option->unit) return names;
    // av_opt_next walks every option of the object, and the constants that share the option's unit
    // are its named values.
    for (const AVOption* o = nullptr; (o = av_opt_next(object, o));)
        if (o->type == AV_OPT_TYPE_CONST && o->unit && std::strcmp(o->unit, option->unit) == 0)
            names += (names.empty() ? "" : ", ") + std::string(o->name);
    return names;
}

// Whether `value` is the value of one of the option's named values.
bool is_named_value(const void* object, const AVOption* option, std::int64_t value) {
    for (const AVOption* o = nullptr; (o = av_opt_next(object, o));)
        if (o->type == AV_OPT_TYPE_CONST && o->unit && std::strcmp(o->unit, option->unit) == 0 &&
            o->default_val.i64 == value)
            return true;
    return false;
}

// The picture tags of the encoder's context are enums of the libraries, which
// read them as such: a number outside their values is no tag at all.
bool is_enum_tag(const std::string& key) {
    return key == "colorspace" || key == "color_primaries" || key == "color_trc" || key == "color_range" ||
           key == "chroma_sample_location";
}

// Checks every --encoder-opt value by the option's type and range on a
// context of its own, before the encoder's context takes any: a number
// outside the option's range, a word it does not take, and a number that is
// none of a picture tag's values are errors naming the option.  Options the
// encoder does not know are left to its opening, which names them.
void check_option_values(const std::string& output, const AVCodec* codec,
                         const std::vector<std::pair<std::string, std::string>>& given) {
    // A separate context takes the trial values, so the real context and the dictionary passed to
    // avcodec_open2 stay untouched.
    AvCodecContext scratch(avcodec_alloc_context3(codec));
    if (!scratch) throw std::bad_alloc();
    void* object = scratch.get();
    for (const auto& [key, value] : given) {
        void* holder = nullptr;
        // Searching children reaches the codec's private options, and `holder` is set to the
        // object that owns the option found.
        const AVOption* option = av_opt_find2(object, key.c_str(), nullptr, 0, AV_OPT_SEARCH_CHILDREN, &holder);
        if (!option || !holder) continue;
        // A value over 60 characters is shown as its first 40 followed by "...".
        const std::string shown = value.size() > 60 ? value.substr(0, 40) + "..." : value;
        const std::string where = output + ": --encoder-opt " + key + "=" + shown + ": ";
        const std::string names = named_values(holder, option);
        const int status = av_opt_set(holder, key.c_str(), value.c_str(), 0);
        // Takes any library message that the set left, so it does not appear in a later, unrelated
        // message.
        take_av_error_message();
        if (status == AVERROR(ERANGE)) {
            char range[96];
            // %.17g prints the limits of a double exactly, for example 0 to 51.
            std::snprintf(range, sizeof range, "%.17g to %.17g", option->min, option->max);
            throw OutputChoiceError(where + "out of range (" + range + ")");
        }
        if (status < 0)
            throw OutputChoiceError(where + "not a value of " + key +
                                    (names.empty() ? " (" + av_failure_text(status) + ")" : " (" + names + ")"));
        // An enum tag can take any integer within its range. Reading the stored number back and
        // requiring a named value catches a number such as colorspace=99 that matches no constant.
        std::int64_t number = 0;
        if (is_enum_tag(key) && option->unit && av_opt_get_int(holder, key.c_str(), 0, &number) >= 0 &&
            !is_named_value(holder, option, number))
            throw OutputChoiceError(where + std::to_string(number) + " is none of its values (" + names + ")");
    }
}

void apply_tags(AVCodecContext* c, const PictureTags& tags) {
    c->color_range = tags.range;
    c->color_primaries = tags.primaries;
    c->color_trc = tags.transfer;
    c->colorspace = tags.matrix;
    c->chroma_sample_location = tags.siting;
    // The sample aspect is set only when both parts are positive; 0/1 means the source did not
    // say.
    if (tags.sample_aspect.num > 0 && tags.sample_aspect.den > 0) c->sample_aspect_ratio = tags.sample_aspect;
    // The field order is always marked progressive, whatever the source says.
    c->field_order = AV_FIELD_PROGRESSIVE;
}

// The deepest samples among the pixel formats `codec` takes; 8 when it does
// not say.
int deepest_samples(const AVCodec* codec) {
    int deepest = 8;
    // This reads the depth of each listed format's first component. For example, a list of yuv420p
    // and yuv420p10le gives 10.
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
        if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f)) deepest = std::max(deepest, d->comp[0].depth);
    return deepest;
}

// Opens `codec` with `options` on small pictures, checking what was not
// taken as the real encoder's opening does.
void open_trial_encoder(const std::string& output, const AVCodec* codec, const std::string& name, AvDictionary& options,
                        const std::vector<std::pair<std::string, std::string>>& given) {
    AvCodecContext context(avcodec_alloc_context3(codec));
    if (!context) throw std::bad_alloc();
    AVCodecContext* c = context.get();
    c->width = 176;  // QCIF: a size every encoder of the libraries takes
    c->height = 144;
    // The first listed format is one the codec certainly takes, so only the options can make the
    // open fail.
    c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    take_av_error_message();
    take_av_warnings();
    // The encoder's own printed output is captured, so that a wrong setting is reported once, when
    // the real encoder opens.
    StderrCapture printed;  // a wrong setting is told by the real encoder's opening, once
    const int status = avcodec_open2(c, codec, options.address());
    printed.finish();
    // A failed open at this size says nothing certain about the settings, so it is passed over and
    // its messages are cleared.
    if (status < 0) {
        take_av_error_message();
        take_av_warnings();
        return;
    }
    // avcodec_open2 leaves in the dictionary the entries it did not use, so any entry left is an
    // option this encoder lacks; the first one is named.
    if (options.count() > 0)
        throw OutputChoiceError(output + ": " + option_of(options.first_key()) + ": " + name + " has no such option");
    check_settings_taken(output, name, given, take_av_warnings());
}

}  // namespace

void check_encoder_choice(const std::string& output, const EncoderChoice& choice) {
    keep_av_messages();
    // An empty codec name means libx264.
    const std::string name = choice.codec.empty() ? DEFAULT_CODEC : choice.codec;
    const AVCodec* codec = find_video_encoder(output, name);
    check_preset(output, name, choice.preset);
    // The picture depth is not known yet, so the quality value is checked against 8 bits and the
    // encoder's deepest format; the constructor later passes the real depth.
    check_quality_scale(output, name, choice.crf, 8, deepest_samples(codec));
    check_option_values(output, codec, choice.options);
    AvDictionary options;
    set_options(options, choice, name);
    // The trial runs on one thread, which overrides the "auto" that set_options gave.
    options.set("threads", "1");
    open_trial_encoder(output, codec, name, options, choice.options);
}

PictureTags picture_tags_of(const AVStream* stream) {
    PictureTags tags;
    // A null stream yields tags that are all unspecified.
    if (!stream) return tags;
    const AVCodecParameters* p = stream->codecpar;
    tags.range = p->color_range;
    tags.primaries = p->color_primaries;
    tags.transfer = p->color_trc;
    tags.matrix = p->color_space;
    tags.siting = p->chroma_location;
    // The stream's own sample aspect ratio wins when it is positive; otherwise the codec
    // parameters' ratio is used.
    tags.sample_aspect = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : p->sample_aspect_ratio;
    return tags;
}

VideoEncoder::VideoEncoder(const std::string& output, const PlanarFormat& format, AVRational frame_rate,
                           AVRational time_base, const PictureTags& tags, const EncoderChoice& choice,
                           bool global_header)
    : output_(output), format_(format), source_format_(pixel_format_of(format)) {
    keep_av_messages();
    const std::string name = choice.codec.empty() ? DEFAULT_CODEC : choice.codec;
    const AVCodec* codec = find_video_encoder(output, name);
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_) throw std::bad_alloc();
    frame_ = make_av_frame();
    packet_ = make_av_packet();

    AVCodecContext* c = context_.get();
    c->width = format.width;
    c->height = format.height;
    // avcodec_find_best_pix_fmt_of_list is only reached when the codec lists formats, because
    // takes() accepts any format when it lists none.
    c->pix_fmt = takes(codec, source_format_)
                     ? source_format_
                     : avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, source_format_, 0, nullptr);
    if (c->pix_fmt == AV_PIX_FMT_NONE)
        throw OutputChoiceError(output + ": " + name + " takes no picture format that " +
                                av_get_pix_fmt_name(source_format_) + " converts to");
    c->time_base = time_base;
    c->framerate = frame_rate;
    apply_tags(c, tags);
    // Asked for by containers that want the codec's setup data in the stream header rather than in
    // the packets.
    if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    check_preset(output, name, choice.preset);
    check_quality_scale(output, name, choice.crf, format.bit_depth);
    check_option_values(output, codec, choice.options);
    AvDictionary options;
    set_options(options, choice, name);
    // Clearing the library's messages here means a failure text holds only what this open reports.
    take_av_error_message();  // only the encoder's own reason goes into the message
    take_av_warnings();
    StderrCapture printed;
    const int status = avcodec_open2(c, codec, options.address());
    const std::string printed_text = printed.finish();
    if (status < 0)
        throw OutputChoiceError(output + ": the encoder cannot start (" +
                                (printed_text.empty() ? "" : printed_text + "; ") + av_failure_text(status) + ")");
    // A warning printed during an open that succeeded is kept as a note rather than shown
    // directly.
    if (!printed_text.empty()) library_notes_.push_back(name + " says: " + printed_text);
    // The open can succeed while leaving unused options behind, so this check follows it.
    if (options.count() > 0)
        throw OutputChoiceError(output + ": " + option_of(options.first_key()) + ": " + name + " has no such option");
    check_settings_taken(output, name, choice.options, take_av_warnings());

    // The pool's pictures take the encoder's pixel format, because they receive the converted
    // pictures.
    pool_ = std::make_unique<EncoderFramePool>(c->pix_fmt, c->width, c->height);
    // The scaler is only built when the formats differ; frame_for copies the samples otherwise.
    if (c->pix_fmt != source_format_) {
        scaler_.reset(sws_getContext(format.width, format.height, source_format_, c->width, c->height, c->pix_fmt,
                                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!scaler_) throw std::bad_alloc();
    }
}

const AVFrame* VideoEncoder::frame_for(const std::uint8_t* samples, std::int64_t pts) {
    // One contiguous buffer holds the planes at plane_offset(p), and the stride is the plane's
    // width times the bytes per sample, so rows are packed with no padding.
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < format_.plane_count(); ++p) {
        planes[p] = const_cast<std::uint8_t*>(samples) + format_.plane_offset(p);
        strides[p] = format_.plane_width(p) * format_.bytes_per_sample();
    }
    AVFrame* f = frame_.get();
    // The previous reference is dropped before the pool gives the frame a fresh picture.
    av_frame_unref(f);
    pool_->give(f);
    if (scaler_)
        sws_scale(scaler_.get(), planes, strides, 0, format_.height, f->data, f->linesize);
    else
        av_image_copy(f->data, f->linesize, const_cast<const std::uint8_t**>(planes), strides, source_format_,
                      format_.width, format_.height);
    f->pts = pts;
    // Every frame carries the tags of the context, so each one reaches the encoder with the same
    // description.
    f->color_range = context_->color_range;
    f->color_primaries = context_->color_primaries;
    f->color_trc = context_->color_trc;
    f->colorspace = context_->colorspace;
    f->chroma_location = context_->chroma_sample_location;
    f->sample_aspect_ratio = context_->sample_aspect_ratio;
    return f;
}

void VideoEncoder::fail(int status) const {
    throw media_error(output_,
                      std::string("the encoder ") + codec_name() + " failed (" + av_failure_text(status) + ")");
}

void VideoEncoder::send(const AVFrame* frame) {
    const int status = avcodec_send_frame(context_.get(), frame);
    if (status < 0) fail(status);
}

void VideoEncoder::drain(const PacketSink& sink, const std::function<void()>& between) {
    for (;;) {
        const int status = avcodec_receive_packet(context_.get(), packet_.get());
        // EAGAIN means the encoder needs more frames, and EOF comes after a flush has emptied it;
        // both end this round normally.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        if (status < 0) fail(status);
        sink(packet_.get());
        // The packet is reset after the sink has used it, so it can be reused for the next
        // receive.
        av_packet_unref(packet_.get());
        if (between) between();
    }
}

void VideoEncoder::encode(const std::uint8_t* samples, std::int64_t pts, const PacketSink& sink) {
    send(frame_for(samples, pts));
    // Drops this object's reference to the pool picture once the encoder has the frame.
    av_frame_unref(frame_.get());
    drain(sink, {});
}

void VideoEncoder::flush(const PacketSink& sink, const std::function<void()>& between) {
    // A null frame puts the encoder into draining, after which no more frames can be sent.
    send(nullptr);
    drain(sink, between);
}
