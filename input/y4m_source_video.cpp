/*
 * Presents a Y4M reader to the editor as a SourceVideo. The constructor refuses pipes, counts the
 * frames once, and hands a FrameRing two loaders: one for read-ahead and one for frames asked for
 * on demand. A loader reads one frame's raw samples while holding the shared mutex, then converts
 * each plane into the output planes outside the lock, one band of rows at a time.
 */
#include "input/y4m_source_video.h"

#include <climits>

#include "media/parallel_rows.h"
#include "media/yc_convert.h"

Y4mSourceVideo::Y4mSourceVideo(Y4mReader& reader, ReadAhead read_ahead) : reader_(reader) {
    if (!reader_.random_access())
        throw media_error(reader_.name(), "frames must be readable again: give a regular file, not a pipe");
    // frame_count throws for a file that ends inside a frame, so a broken file fails here rather
    // than at the first read.
    const std::int64_t count = reader_.frame_count();
    // The ring and the host number frames with int, so the cast below needs the count to fit.
    if (count > INT_MAX)
        throw media_error(reader_.name(), std::to_string(count) + " frames are more than the editor can number (" +
                                              std::to_string(INT_MAX) + ")");
    ring_ = std::make_unique<FrameRing>(reader_.format(), static_cast<int>(count), read_ahead, ahead_, on_demand_,
                                        reader_.name());
}

Y4mSourceVideo::~Y4mSourceVideo() = default;

FieldOrder Y4mSourceVideo::field_order() {
    const std::string& tag = reader_.header().interlace;
    if (tag == "t") return FieldOrder::top_first;
    if (tag == "b") return FieldOrder::bottom_first;
    if (tag == "p") return FieldOrder::progressive;
    // Any other value of the tag gives unknown.
    return FieldOrder::unknown;
}

void Y4mSourceVideo::Loader::load(int n, const FramePlanes& out) {
    Y4mReader& reader = video_.reader_;
    const PlanarFormat& f = reader.format();
    samples_.resize(reader.frame_bytes());
    // Only the read is locked, because the reader serves one thread at a time. Each loader has its
    // own samples_, so the two loaders can convert at the same time.
    bool read;
    {
        std::lock_guard<std::mutex> lock(video_.io_mutex_);
        read = reader.read_frame(n, samples_.data());
    }
    // read_frame returns false only when the file has no frame n.
    if (!read) throw media_error(reader.name(), "frame " + std::to_string(n) + " cannot be read");
    ++video_.frames_read_;
    std::int16_t* planes[3] = {out.y, out.cb, out.cr};
    // Only the format's planes are converted, so out needs cb and cr only when plane_count()
    // reaches them.
    for (int plane = 0; plane < f.plane_count(); ++plane)
        for_row_bands_if(with_team_, f.plane_height(plane), [&](int begin, int end) {
            samples_to_yc_plane(f, plane, samples_.data(), planes[plane], begin, end);
        });
}
