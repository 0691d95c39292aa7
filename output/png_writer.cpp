/*
 * Encodes an 8-bit RGB picture to PNG bytes in memory with libpng, and can save them through
 * OutputFile. encode_png routes libpng's output into a vector and its errors into a message
 * buffer, both reached from libpng callbacks through one PngSink. png_rgb_bytes checks the size,
 * clamps the level and turns a failure into media_error.
 */
#include "output/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <vector>

#include "media/media_error.h"
#include "media/output_file.h"

namespace {

// libpng receives this as both its I/O pointer and its error pointer. message keeps libpng's text
// for the thrown error.
struct PngSink {
    std::vector<std::uint8_t>* bytes;
    char message[200];
};

void sink_write(png_structp png, png_bytep data, png_size_t length) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (...) {
        failed = true;
    }
    // An exception from the vector becomes png_error, so it leaves through libpng's long jump
    // rather than through libpng's C frames.
    if (failed) png_error(png, "out of memory");
}

void sink_flush(png_structp) {}

void on_png_error(png_structp png, png_const_charp message) {
    PngSink* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    snprintf(sink->message, sizeof sink->message, "%s", message ? message : "unknown error");
    // This jumps back to the setjmp in encode_png. Warnings are dropped by on_png_warning.
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Encodes into sink->bytes; false with sink->message on failure.  Only plain
// locals live here: libpng reports errors by long jump.
bool encode_png(PngSink* sink, const std::uint8_t* rgb, int width, int height, int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
    if (!png) {
        snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // When info is null, the || skips setjmp. Any later libpng error lands here with info set.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) snprintf(sink->message, sizeof sink->message, "out of memory");
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, sink, sink_write, sink_flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    // Rows are width * 3 bytes apart, computed in size_t because sizes up to 1000000 x 1000000
    // overflow int.
    for (int y = 0; y < height; ++y)
        png_write_row(png,
                      const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> png_rgb_bytes(const std::string& name, const std::uint8_t* rgb, int width, int height,
                                        int level) {
    if (width < 1 || height < 1 || width > 1000000 || height > 1000000)
        throw media_error(name,
                          "cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    std::vector<std::uint8_t> bytes;
    PngSink sink{&bytes, {0}};
    // The level is clamped, so -1 becomes 0 and 12 becomes 9.
    if (!encode_png(&sink, rgb, width, height, level < 0 ? 0 : level > 9 ? 9 : level))
        throw media_error(name, std::string("PNG encoding failed (") + sink.message + ")");
    return bytes;
}

void write_png_rgb(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    // The picture is fully encoded before OutputFile is created, so an encoding failure throws
    // before any file object exists.
    const std::vector<std::uint8_t> bytes = png_rgb_bytes(path, rgb, width, height);
    OutputFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}
