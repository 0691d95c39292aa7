// FFmpeg's functions as this program calls them, its libraries loaded when
// one of them is first called.
//
// Linked the usual way, the libraries and the hundred-odd libraries they
// need (codecs, network, fonts) are loaded and bound at every start: some
// 25 MB of memory that a run on a Y4M file never uses.  Each function here
// has the signature of the library's own (the compiler checks it against
// the library's header), finds the library's function once and calls it.
// A library that cannot be loaded makes the call throw MediaError.
//
// A function of the libraries that is not defined here fails at link time:
// add it below, to the part of its library.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "media/media_error.h"

namespace {

// Pastes the soname together at compile time from the major version of the headers this file is
// built with, so a major of 58 gives "libavutil.so.58"; AV_STRINGIFY expands the macro before
// quoting it, giving its number rather than its name. Loading that exact major keeps the
// structures and signatures the headers describe, which every wrapper below relies on.
#define VARNELO_SONAME(library, major) "lib" library ".so." AV_STRINGIFY(major)

// The values index the loaded and once arrays in library_handle, whose size is counted from
// avfilter, so an enumerator added after avfilter would index past their end unless that count is
// changed to start from it.
enum class Library { avutil, avcodec, avformat, swscale, avfilter };

const char* soname(Library library) {
    switch (library) {
    case Library::avutil: return VARNELO_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
    case Library::avcodec: return VARNELO_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
    case Library::avformat: return VARNELO_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
    case Library::swscale: return VARNELO_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR);
    case Library::avfilter: return VARNELO_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR);
    }
    // Reached only for a value outside the enumerators; it gives every path through the function a
    // return.
    return "";
}

// The handle of a library, loaded on the first call; throws MediaError when
// it cannot be loaded (and again on every later call).
void* library_handle(Library library) {
    // The result of one load: the handle, or null with the loader's message copied into a string,
    // since dlerror's text is only good until the next call into the loader.
    struct Loaded {
        void* handle;
        std::string error;
    };
    auto load = [](Library l) {
        // RTLD_NOW binds every symbol of the library at load time, so an unresolvable one fails
        // this dlopen rather than a later call; RTLD_LOCAL keeps its symbols from resolving those
        // of libraries loaded after it. The libraries it depends on are loaded along with it.
        void* handle = dlopen(soname(l), RTLD_NOW | RTLD_LOCAL);
        // dlerror is read straight after the failed dlopen, so the message is this load's.
        const char* error = handle ? nullptr : dlerror();
        return Loaded{handle, error ? error : ""};
    };
    // Each on its own first call: libavfilter (and what it needs) only for
    // a run that filters.
    constexpr int LIBRARIES = static_cast<int>(Library::avfilter) + 1;
    // One slot per library, living for the whole process; no handle is ever closed, so a function
    // pointer found through one stays valid for as long as the program runs.
    static Loaded loaded[LIBRARIES];
    static std::once_flag once[LIBRARIES];
    const int index = static_cast<int>(library);
    // call_once makes concurrent first callers wait for a single dlopen; a failed load is stored
    // just like a good one, so it is never retried and every later call throws with the same
    // message.
    std::call_once(once[index], [&] { loaded[index] = load(library); });
    const Loaded& l = loaded[index];
    if (!l.handle)
        throw MediaError("FFmpeg's library " + std::string(soname(library)) + " cannot be loaded (" + l.error + ")");
    return l.handle;
}

template <class Function>
Function find(Library library, const char* name) {
    // dlsym is asked through the library's own handle, which searches that library and its
    // dependencies but not this program, so it finds the library's function rather than the
    // wrapper of the same name below.
    void* symbol = dlsym(library_handle(library), name);
    if (!symbol) throw MediaError("FFmpeg's library " + std::string(soname(library)) + " has no function " + name);
    // POSIX lets a symbol's address be cast to a function pointer; Function is the pointer type of
    // the header's declaration, so each call made through it follows the library's own signature.
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

// The library's own function `name`, found on the first call.
#define LIBAV(library, name)                                                \
    ([]() {                                                                 \
        static const auto function = find<decltype(&name)>(library, #name); \
        return function;                                                    \
    }())

extern "C" {

// libavutil
AVBufferRef* av_buffer_pool_get(AVBufferPool* pool) { return LIBAV(Library::avutil, av_buffer_pool_get)(pool); }
// Each wrapper keeps its function pointer in a static local of its own lambda, found on the first
// call and initialized once even under concurrent calls; when find throws, that static stays
// uninitialized and the next call tries again, which rethrows the stored load failure or repeats
// the dlsym.
AVBufferPool* av_buffer_pool_init(size_t size, AVBufferRef* (*alloc)(size_t size)) {
    return LIBAV(Library::avutil, av_buffer_pool_init)(size, alloc);
}
// The library writes the null back into the caller's pool pointer itself; the wrapper only passes
// the pointer to it through.
void av_buffer_pool_uninit(AVBufferPool** pool) { LIBAV(Library::avutil, av_buffer_pool_uninit)(pool); }
// A structure returned by value, like this AVRational, comes back through a pointer of the
// header's exact type, so the call keeps the same return convention as the library's.
AVRational av_d2q(double d, int max) { return LIBAV(Library::avutil, av_d2q)(d, max); }
int av_dict_count(const AVDictionary* m) { return LIBAV(Library::avutil, av_dict_count)(m); }
// Called by AvDictionary's destructor even when the dictionary is empty, so the first such call
// loads libavutil if nothing has yet.
void av_dict_free(AVDictionary** m) { LIBAV(Library::avutil, av_dict_free)(m); }
AVDictionaryEntry* av_dict_get(const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags) {
    return LIBAV(Library::avutil, av_dict_get)(m, key, prev, flags);
}
int av_dict_set(AVDictionary** pm, const char* key, const char* value, int flags) {
    return LIBAV(Library::avutil, av_dict_set)(pm, key, value, flags);
}
const AVOption* av_opt_find2(void* obj, const char* name, const char* unit, int opt_flags, int search_flags,
                             void** target_obj) {
    return LIBAV(Library::avutil, av_opt_find2)(obj, name, unit, opt_flags, search_flags, target_obj);
}
int av_opt_get_int(void* obj, const char* name, int search_flags, int64_t* out_val) {
    return LIBAV(Library::avutil, av_opt_get_int)(obj, name, search_flags, out_val);
}
const AVOption* av_opt_next(const void* obj, const AVOption* prev) {
    return LIBAV(Library::avutil, av_opt_next)(obj, prev);
}
int av_opt_set(void* obj, const char* name, const char* val, int search_flags) {
    return LIBAV(Library::avutil, av_opt_set)(obj, name, val, search_flags);
}
// make_av_frame turns a null result into std::bad_alloc, but a libavutil that cannot be loaded
// comes out of this call as MediaError before any allocation is tried.
AVFrame* av_frame_alloc(void) { return LIBAV(Library::avutil, av_frame_alloc)(); }
// AvFrame's deleter; unique_ptr calls it only for a non-null frame.
void av_frame_free(AVFrame** frame) { LIBAV(Library::avutil, av_frame_free)(frame); }
int av_frame_is_writable(AVFrame* frame) { return LIBAV(Library::avutil, av_frame_is_writable)(frame); }
int av_frame_get_buffer(AVFrame* frame, int align) { return LIBAV(Library::avutil, av_frame_get_buffer)(frame, align); }
void av_frame_move_ref(AVFrame* dst, AVFrame* src) { LIBAV(Library::avutil, av_frame_move_ref)(dst, src); }
int av_frame_ref(AVFrame* dst, const AVFrame* src) { return LIBAV(Library::avutil, av_frame_ref)(dst, src); }
void av_frame_unref(AVFrame* frame) { LIBAV(Library::avutil, av_frame_unref)(frame); }
void av_free(void* ptr) { LIBAV(Library::avutil, av_free)(ptr); }
void av_max_alloc(size_t max) { LIBAV(Library::avutil, av_max_alloc)(max); }
// Takes the address of the pointer as void* and sets that pointer to null after freeing it;
// AvIoFreer passes &io->buffer, so the buffer is released before avio_context_free runs.
void av_freep(void* ptr) { LIBAV(Library::avutil, av_freep)(ptr); }
// Array parameters such as uint8_t* dst_data[4] adjust to plain pointers, as they do in the
// header; a wrapper whose parameters differ from its header's is a second C-linkage declaration of
// the same name and fails to compile.
void av_image_copy(uint8_t* dst_data[4], int dst_linesizes[4], const uint8_t* src_data[4], const int src_linesizes[4],
                   enum AVPixelFormat pix_fmt, int width, int height) {
    LIBAV(Library::avutil, av_image_copy)(dst_data, dst_linesizes, src_data, src_linesizes, pix_fmt, width, height);
}
int av_image_fill_arrays(uint8_t* dst_data[4], int dst_linesize[4], const uint8_t* src, enum AVPixelFormat pix_fmt,
                         int width, int height, int align) {
    return LIBAV(Library::avutil, av_image_fill_arrays)(dst_data, dst_linesize, src, pix_fmt, width, height, align);
}
int av_image_get_buffer_size(enum AVPixelFormat pix_fmt, int width, int height, int align) {
    return LIBAV(Library::avutil, av_image_get_buffer_size)(pix_fmt, width, height, align);
}
const char* av_get_pix_fmt_name(enum AVPixelFormat pix_fmt) {
    return LIBAV(Library::avutil, av_get_pix_fmt_name)(pix_fmt);
}
// keep_av_messages installs keep_message through this wrapper inside its call_once; if libavutil
// cannot be loaded, the MediaError leaves call_once without marking it done, so a later
// keep_av_messages tries again.
void av_log_set_callback(void (*callback)(void*, int, const char*, va_list)) {
    LIBAV(Library::avutil, av_log_set_callback)(callback);
}
void av_log_set_level(int level) { LIBAV(Library::avutil, av_log_set_level)(level); }
// AvIoFreer releases an I/O buffer with av_freep, the release that pairs with this allocator.
void* av_malloc(size_t size) { return LIBAV(Library::avutil, av_malloc)(size); }
AVRational av_mul_q(AVRational b, AVRational c) { return LIBAV(Library::avutil, av_mul_q)(b, c); }
const AVPixFmtDescriptor* av_pix_fmt_desc_get(enum AVPixelFormat pix_fmt) {
    return LIBAV(Library::avutil, av_pix_fmt_desc_get)(pix_fmt);
}
int av_reduce(int* dst_num, int* dst_den, int64_t num, int64_t den, int64_t max) {
    return LIBAV(Library::avutil, av_reduce)(dst_num, dst_den, num, den, max);
}
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) {
    return LIBAV(Library::avutil, av_rescale_q)(a, bq, cq);
}
// av_error_text's source of text; it fills the caller's buffer of AV_ERROR_MAX_STRING_SIZE bytes.
int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
    return LIBAV(Library::avutil, av_strerror)(errnum, errbuf, errbuf_size);
}

// libavcodec
AVPacket* av_packet_alloc(void) { return LIBAV(Library::avcodec, av_packet_alloc)(); }
// Packets belong to libavcodec, not libavutil, so the first packet made or freed loads libavcodec;
// dlopen brings libavutil in as its dependency, and a later library_handle for avutil gets that
// same loaded copy.
void av_packet_free(AVPacket** pkt) { LIBAV(Library::avcodec, av_packet_free)(pkt); }
void av_packet_rescale_ts(AVPacket* pkt, AVRational tb_src, AVRational tb_dst) {
    LIBAV(Library::avcodec, av_packet_rescale_ts)(pkt, tb_src, tb_dst);
}
void av_packet_unref(AVPacket* pkt) { LIBAV(Library::avcodec, av_packet_unref)(pkt); }
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    return LIBAV(Library::avcodec, avcodec_alloc_context3)(codec);
}
enum AVPixelFormat avcodec_find_best_pix_fmt_of_list(const enum AVPixelFormat* pix_fmt_list,
                                                     enum AVPixelFormat src_pix_fmt, int has_alpha, int* loss_ptr) {
    return LIBAV(Library::avcodec, avcodec_find_best_pix_fmt_of_list)(pix_fmt_list, src_pix_fmt, has_alpha, loss_ptr);
}
const AVCodec* avcodec_find_decoder(enum AVCodecID id) { return LIBAV(Library::avcodec, avcodec_find_decoder)(id); }
const AVCodec* avcodec_find_encoder_by_name(const char* name) {
    return LIBAV(Library::avcodec, avcodec_find_encoder_by_name)(name);
}
// Takes the address of the handle so the library can null it; AvCodecContextFreer passes the
// address of its own copy of the pointer, which leaves the unique_ptr's stored pointer untouched.
void avcodec_free_context(AVCodecContext** avctx) { LIBAV(Library::avcodec, avcodec_free_context)(avctx); }
const char* avcodec_get_name(enum AVCodecID id) { return LIBAV(Library::avcodec, avcodec_get_name)(id); }
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) {
    return LIBAV(Library::avcodec, avcodec_open2)(avctx, codec, options);
}
int avcodec_parameters_copy(AVCodecParameters* dst, const AVCodecParameters* src) {
    return LIBAV(Library::avcodec, avcodec_parameters_copy)(dst, src);
}
int avcodec_parameters_from_context(AVCodecParameters* par, const AVCodecContext* codec) {
    return LIBAV(Library::avcodec, avcodec_parameters_from_context)(par, codec);
}
int avcodec_parameters_to_context(AVCodecContext* codec, const AVCodecParameters* par) {
    return LIBAV(Library::avcodec, avcodec_parameters_to_context)(codec, par);
}
// Send and receive are forwarded unchanged, so their AVERROR(EAGAIN) and AVERROR_EOF returns reach
// the caller as the library gives them.
int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
    return LIBAV(Library::avcodec, avcodec_receive_frame)(avctx, frame);
}
int avcodec_receive_packet(AVCodecContext* avctx, AVPacket* avpkt) {
    return LIBAV(Library::avcodec, avcodec_receive_packet)(avctx, avpkt);
}
int avcodec_send_frame(AVCodecContext* avctx, const AVFrame* frame) {
    return LIBAV(Library::avcodec, avcodec_send_frame)(avctx, frame);
}
int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) {
    return LIBAV(Library::avcodec, avcodec_send_packet)(avctx, avpkt);
}

// libavformat
int av_find_best_stream(AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                        const AVCodec** decoder_ret, int flags) {
    return LIBAV(Library::avformat, av_find_best_stream)(ic, type, wanted_stream_nb, related_stream, decoder_ret,
                                                         flags);
}
// The first of the format functions to be called loads libavformat, and with it libavcodec, which
// it depends on.
const AVInputFormat* av_probe_input_format3(const AVProbeData* pd, int is_opened, int* score_ret) {
    return LIBAV(Library::avformat, av_probe_input_format3)(pd, is_opened, score_ret);
}
const AVOutputFormat* av_guess_format(const char* short_name, const char* filename, const char* mime_type) {
    return LIBAV(Library::avformat, av_guess_format)(short_name, filename, mime_type);
}
AVRational av_guess_frame_rate(AVFormatContext* ctx, AVStream* stream, AVFrame* frame) {
    return LIBAV(Library::avformat, av_guess_frame_rate)(ctx, stream, frame);
}
// After the first call, a wrapper costs a direct call only the guard check of its static and one
// call through a pointer.
int av_interleaved_write_frame(AVFormatContext* s, AVPacket* pkt) {
    return LIBAV(Library::avformat, av_interleaved_write_frame)(s, pkt);
}
int av_read_frame(AVFormatContext* s, AVPacket* pkt) { return LIBAV(Library::avformat, av_read_frame)(s, pkt); }
int av_seek_frame(AVFormatContext* s, int stream_index, int64_t timestamp, int flags) {
    return LIBAV(Library::avformat, av_seek_frame)(s, stream_index, timestamp, flags);
}
int av_write_trailer(AVFormatContext* s) { return LIBAV(Library::avformat, av_write_trailer)(s); }
AVFormatContext* avformat_alloc_context(void) { return LIBAV(Library::avformat, avformat_alloc_context)(); }
int avformat_alloc_output_context2(AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name,
                                   const char* filename) {
    return LIBAV(Library::avformat, avformat_alloc_output_context2)(ctx, oformat, format_name, filename);
}
// Used by AvInputCloser, which hands it the address of a local copy of the pointer.
void avformat_close_input(AVFormatContext** s) { LIBAV(Library::avformat, avformat_close_input)(s); }
int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
    return LIBAV(Library::avformat, avformat_find_stream_info)(ic, options);
}
// AvOutputFreer's call; it frees the context without closing its I/O context, which the owner
// closes first.
void avformat_free_context(AVFormatContext* s) { LIBAV(Library::avformat, avformat_free_context)(s); }
AVStream* avformat_new_stream(AVFormatContext* s, const AVCodec* c) {
    return LIBAV(Library::avformat, avformat_new_stream)(s, c);
}
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options) {
    return LIBAV(Library::avformat, avformat_open_input)(ps, url, fmt, options);
}
int avformat_query_codec(const AVOutputFormat* ofmt, enum AVCodecID codec_id, int std_compliance) {
    return LIBAV(Library::avformat, avformat_query_codec)(ofmt, codec_id, std_compliance);
}
int avformat_write_header(AVFormatContext* s, AVDictionary** options) {
    return LIBAV(Library::avformat, avformat_write_header)(s, options);
}
// The read, write and seek callbacks pass through unchanged; the library calls them later from
// inside its own reads, writes and seeks.
AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int64_t (*seek)(void* opaque, int64_t offset, int whence)) {
    return LIBAV(Library::avformat, avio_alloc_context)(buffer, buffer_size, write_flag, opaque, read_packet,
                                                        write_packet, seek);
}
int avio_closep(AVIOContext** s) { return LIBAV(Library::avformat, avio_closep)(s); }
// The second step of AvIoFreer, after the buffer has been freed through io->buffer.
void avio_context_free(AVIOContext** s) { LIBAV(Library::avformat, avio_context_free)(s); }
void avio_flush(AVIOContext* s) { LIBAV(Library::avformat, avio_flush)(s); }
int avio_open(AVIOContext** s, const char* url, int flags) {
    return LIBAV(Library::avformat, avio_open)(s, url, flags);
}

// libswscale
void sws_freeContext(struct SwsContext* swsContext) { LIBAV(Library::swscale, sws_freeContext)(swsContext); }
// Takes the old context and returns the one to use, freeing the old one when it cannot reuse it,
// so a caller keeps only the returned pointer.
struct SwsContext* sws_getCachedContext(struct SwsContext* context, int srcW, int srcH, enum AVPixelFormat srcFormat,
                                        int dstW, int dstH, enum AVPixelFormat dstFormat, int flags,
                                        SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param) {
    return LIBAV(Library::swscale, sws_getCachedContext)(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags,
                                                         srcFilter, dstFilter, param);
}
struct SwsContext* sws_getContext(int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                                  enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                                  const double* param) {
    return LIBAV(Library::swscale, sws_getContext)(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter,
                                                   dstFilter, param);
}
// The slice arrays keep the header's const placement, const uint8_t* const[], or the declaration
// would conflict with it.
int sws_scale(struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
    return LIBAV(Library::swscale, sws_scale)(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}

// libavfilter
int av_buffersink_get_frame_flags(AVFilterContext* ctx, AVFrame* frame, int flags) {
    // The first of these libavfilter calls in a run pays for loading libavfilter; until then none
    // of its symbols is looked up.
    return LIBAV(Library::avfilter, av_buffersink_get_frame_flags)(ctx, frame, flags);
}
int av_buffersrc_add_frame_flags(AVFilterContext* buffer_src, AVFrame* frame, int flags) {
    return LIBAV(Library::avfilter, av_buffersrc_add_frame_flags)(buffer_src, frame, flags);
}
// A filter name the library lacks gives null from the library, not MediaError; only a library or
// function that cannot be found throws.
const AVFilter* avfilter_get_by_name(const char* name) { return LIBAV(Library::avfilter, avfilter_get_by_name)(name); }
AVFilterGraph* avfilter_graph_alloc(void) { return LIBAV(Library::avfilter, avfilter_graph_alloc)(); }
int avfilter_graph_config(AVFilterGraph* graphctx, void* log_ctx) {
    return LIBAV(Library::avfilter, avfilter_graph_config)(graphctx, log_ctx);
}
int avfilter_graph_create_filter(AVFilterContext** filt_ctx, const AVFilter* filt, const char* name, const char* args,
                                 void* opaque, AVFilterGraph* graph_ctx) {
    return LIBAV(Library::avfilter, avfilter_graph_create_filter)(filt_ctx, filt, name, args, opaque, graph_ctx);
}
void avfilter_graph_free(AVFilterGraph** graph) { LIBAV(Library::avfilter, avfilter_graph_free)(graph); }
int avfilter_link(AVFilterContext* src, unsigned srcpad, AVFilterContext* dst, unsigned dstpad) {
    return LIBAV(Library::avfilter, avfilter_link)(src, srcpad, dst, dstpad);
}

}  // extern "C"
