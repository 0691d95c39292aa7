/*
 * Serves the frames of a Y4M file to the editor host one at a time. The constructor refuses input
 * that cannot be read again, or whose frame count does not fit an int. frame() reads and converts
 * a frame and keeps only the latest one, turning every failure into a stored error and a null.
 */
#include "cli/y4m_source_video.h"

#include <climits>
#include <new>

#include "cli/yc_convert.h"

Y4mSourceVideo::Y4mSourceVideo(Y4mReader& reader) : reader_(reader) {
    if (!reader_.random_access())
        throw media_error(reader_.name(), "frames must be readable again: give a regular file, not a pipe");
    const std::int64_t count = reader_.frame_count();
    if (count > INT_MAX)
        throw media_error(reader_.name(), std::to_string(count) + " frames are more than the editor can number (" +
                                              std::to_string(INT_MAX) + ")");
    frame_count_ = static_cast<int>(count);
}

const PIXEL_YC* Y4mSourceVideo::frame(int n) {
    // Once a read has failed, every later call returns null, so the first error stays the one
    // reported.
    if (n < 0 || n >= frame_count_ || failed()) return nullptr;
    // Asking for the held frame again reads nothing, and frames_read does not grow.
    if (n == loaded_frame_) return picture_.data();
    try {
        const PlanarFormat& format = reader_.format();
        samples_.resize(reader_.frame_bytes());
        picture_.resize(static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height));
        // The held frame is forgotten before reading, so a read that fails part way does not leave
        // the buffer passing as the old frame.
        loaded_frame_ = -1;
        if (!reader_.read_frame(n, samples_.data())) {
            error_ = reader_.name() + ": frame " + std::to_string(n) + " cannot be read";
            return nullptr;
        }
        ++frames_read_;
        planes_to_yc(format, samples_.data(), picture_.data(), format.width, 0, format.height);
        loaded_frame_ = n;
        return picture_.data();
    } catch (const MediaError& e) {
        error_ = e.what();
    } catch (const std::bad_alloc&) {
        error_ = reader_.name() + ": out of memory reading frame " + std::to_string(n);
    } catch (const std::exception& e) {
        error_ = reader_.name() + ": frame " + std::to_string(n) + " cannot be read (" + e.what() + ")";
    } catch (...) {
        error_ = reader_.name() + ": frame " + std::to_string(n) + " cannot be read";
    }
    return nullptr;
}
