#include "inspect/review_pictures.h"

#include <algorithm>
#include <cstring>

#include "cli/session_read_ahead.h"
#include "core/settings.h"
#include "media/media_error.h"
#include "media/parallel_rows.h"
#include "media/yc_rgb.h"

std::optional<PictureView> picture_view_named(const std::string& name) {
    if (name == "matched") return PictureView::matched;
    if (name == "fields") return PictureView::fields;
    if (name == "source") return PictureView::source;
    return std::nullopt;
}

namespace {

// Row y of the reduced picture: each block of scale x scale pixels of the
// image's rows (source_row maps a reduced row's rows to the image's)
// averaged into one RGB pixel.
template <class SourceRow>
void shrink_row(const PIXEL_YC* image, int stride, int w, int h, int scale, const SourceRow& source_row, int y,
                std::uint8_t* rgb) {
    const int out_w = std::max(w / scale, 1);
    for (int x = 0; x < out_w; ++x) {
        long sum[3] = {0, 0, 0};
        int count = 0;
        for (int dy = 0; dy < scale && y * scale + dy < h; ++dy) {
            const PIXEL_YC* row = image + static_cast<std::ptrdiff_t>(source_row(y * scale + dy)) * stride;
            for (int dx = 0; dx < scale && x * scale + dx < w; ++dx, ++count) {
                const PIXEL_YC& p = row[x * scale + dx];
                sum[0] += p.y;
                sum[1] += p.cb;
                sum[2] += p.cr;
            }
        }
        const PIXEL_YC mean{static_cast<short>(sum[0] / count), static_cast<short>(sum[1] / count),
                            static_cast<short>(sum[2] / count)};
        yc_to_rgb(mean, rgb + static_cast<std::size_t>(x) * 3);
    }
}

// The picture's rows (with `fields`, the even ones above the odd ones), a
// block of scale x scale pixels averaged into one, as RGB.
RgbPicture shrunk_rgb(const PIXEL_YC* image, int stride, int w, int h, bool fields, int scale) {
    RgbPicture out;
    out.w = std::max(w / scale, 1);
    out.h = std::max(h / scale, 1);
    const int top_rows = (h + 1) / 2;
    const auto source_row = [&](int y) { return !fields ? y : y < top_rows ? 2 * y : 2 * (y - top_rows) + 1; };
    out.rgb.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h) * 3);
    for_row_bands(out.h, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            shrink_row(image, stride, w, h, scale, source_row, y, &out.rgb[static_cast<std::size_t>(y) * out.w * 3]);
    });
    return out;
}

}  // namespace

FILTER* ReviewPictures::auto_filter() {
    if (!searched_) {
        searched_ = true;
        EXFUNC* exfunc = session_.host().exfunc();
        for (int i = 0; exfunc->get_filterp; ++i) {
            FILTER* f = exfunc->get_filterp(i);
            if (!f) break;
            if (f->name && std::strcmp(f->name, AUTO_DEINTERLACE_NAME) == 0 && f->func_proc) {
                auto_filter_ = f;
                break;
            }
        }
    }
    return auto_filter_;
}

// The source keeps the frames just behind the newest one asked for and reads
// ahead of it; a frame further behind is decoded from its key frame again for
// every window that holds it.  A frame away from the last ones asked for
// starts the reading again there: the frames of the group and its neighbours
// are then decoded once, forward from one key frame.
void ReviewPictures::read_towards(int n) {
    const int window_first = std::max(n - MATCH_NEIGHBOURS, 0), window_last = n + MATCH_NEIGHBOURS;
    if (newest_asked_ < 0 || window_first < newest_asked_ - RECORDING_READ_AHEAD.behind) {
        session_.host().video().restart_reading();
        newest_asked_ = window_last;
    }
    newest_asked_ = std::max(newest_asked_, window_last);
}

// The picture the filter gets of frame n: "自動"'s when the filter asks for
// it (pre_deinterlace), else the source frame; in the host's proc buffer.
const PIXEL_YC* ReviewPictures::matched_image(int n) {
    const FILTER* plugin = session_.filter();
    FILTER* interlace_remover = auto_filter();
    if (!plugin || !plugin->check || !plugin->check[pre_deinterlace] || !interlace_remover)
        return session_.host().source_image(n);
    FILTER_PROC_INFO info = session_.host().make_proc_info(n);
    if (!interlace_remover->func_proc(interlace_remover, &info)) {
        session_.check_video();  // the read error or the interrupt, with its message
        return nullptr;
    }
    return info.ycp_edit;
}

RgbPicture ReviewPictures::picture(int n, PictureView view, int scale) {
    const HostGeometry g = session_.host().geometry();
    read_towards(n);
    const PIXEL_YC* image = view == PictureView::matched ? matched_image(n) : session_.host().source_image(n);
    if (!image) throw MediaError(session_.input_name() + ": frame " + std::to_string(n) + " cannot be read");
    return shrunk_rgb(image, g.max_w, g.w, g.h, view == PictureView::fields, std::max(scale, 1));
}
