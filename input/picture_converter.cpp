/*
 * Turns decoded pictures into planes of int16 editor values in one fixed layout. convert() first
 * asks converted() for a picture in that layout: the decoder's own frame when it already fits,
 * otherwise a frame that libswscale scaled into a buffer the converter keeps and reuses. It then
 * copies all rows or one field's rows, plane by plane. nearest_layout() picks that layout from a
 * pixel format.
 */
#include "input/picture_converter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "media/media_error.h"
#include "media/parallel_rows.h"
#include "media/pixel_formats.h"
#include "media/yc_convert.h"

namespace {

// True only when the picture can be read as it is: an exact format with the layout's chroma and
// depth at the layout's size. A change of size alone is enough to send a picture through
// libswscale.
bool fits(const AVFrame& picture, const PlanarFormat& layout) {
    const ExactFormat* e = exact_format(static_cast<AVPixelFormat>(picture.format));
    return e && e->chroma == layout.chroma && e->bit_depth == layout.bit_depth && picture.width == layout.width &&
           picture.height == layout.height;
}

}  // namespace

PlanarFormat nearest_layout(AVPixelFormat format, int width, int height, bool& exact) {
    PlanarFormat layout;
    layout.width = width;
    layout.height = height;
    if (const ExactFormat* e = exact_format(format)) {
        exact = true;
        layout.chroma = e->chroma;
        layout.bit_depth = e->bit_depth;
        return layout;
    }
    exact = false;
    // A format that is not read as is gets a layout from its descriptor. More than 8 bits gives
    // 10, RGB gives 4:4:4, one or two components give mono, halved height gives 4:2:0, and halved
    // width alone gives 4:2:2.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d) return layout;
    layout.bit_depth = d->comp[0].depth > 8 ? 10 : 8;
    if (d->flags & AV_PIX_FMT_FLAG_RGB)
        layout.chroma = ChromaLayout::c444;
    else if (d->nb_components <= 2)
        layout.chroma = ChromaLayout::mono;
    else if (d->log2_chroma_h >= 1)
        layout.chroma = ChromaLayout::c420;
    else if (d->log2_chroma_w >= 1)
        layout.chroma = ChromaLayout::c422;
    else
        layout.chroma = ChromaLayout::c444;
    return layout;
}

const AVFrame& PictureConverter::converted(const AVFrame& picture, const std::string& name) {
    if (fits(picture, layout_)) return picture;
    const AVPixelFormat target = pixel_format_of(layout_);
    // The cached context is kept while the source size, format and target stay the same, so a
    // steady stream builds its scaler once.
    scaler_.reset(sws_getCachedContext(scaler_.release(), picture.width, picture.height,
                                       static_cast<AVPixelFormat>(picture.format), layout_.width, layout_.height,
                                       target, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) throw media_error(name, "cannot convert its pixels to a planar layout");
    if (!scaled_) scaled_ = make_av_frame();
    // The buffer is allocated once. layout_ never changes, so its format and size stay right for
    // every later picture.
    if (!scaled_->data[0]) {
        scaled_->format = target;
        scaled_->width = layout_.width;
        scaled_->height = layout_.height;
        if (av_frame_get_buffer(scaled_.get(), 0) < 0) throw std::bad_alloc();
    }
    if (sws_scale(scaler_.get(), picture.data, picture.linesize, 0, picture.height, scaled_->data, scaled_->linesize) <=
        0)
        throw media_error(name, "cannot convert its pixels to a planar layout");
    return *scaled_;
}

void PictureConverter::convert(const AVFrame& picture, PictureRows rows, const FramePlanes& out, bool with_team,
                               const std::string& name) {
    const AVFrame& source = converted(picture, name);
    const int first = rows == PictureRows::bottom_field ? 1 : 0;
    const int step = rows == PictureRows::all ? 1 : 2;
    std::int16_t* planes[3] = {out.y, out.cb, out.cr};
    for (int plane = 0; plane < layout_.plane_count(); ++plane) {
        const int width = layout_.plane_width(plane);
        const int height = layout_.plane_height(plane);
        // Rows taken are first, first+step, and so on below height. With height 5, the bottom
        // field takes rows 1 and 3 ((5-1+1)/2 = 2), the top field takes rows 0, 2 and 4 (3), and
        // all rows gives 5.
        const int count = height > first ? (height - first + step - 1) / step : 0;
        const std::ptrdiff_t in_stride = static_cast<std::ptrdiff_t>(source.linesize[plane]) * step;
        const std::ptrdiff_t out_stride = static_cast<std::ptrdiff_t>(width) * step;
        const std::uint8_t* in = source.data[plane] + static_cast<std::ptrdiff_t>(source.linesize[plane]) * first;
        // The output planes are packed at the plane's width, and the taken rows land at the same
        // row numbers they had in the picture.
        std::int16_t* o = planes[plane] + static_cast<std::ptrdiff_t>(width) * first;
        auto band = [&](int begin, int end) {
            sample_rows_to_yc(in + in_stride * begin, in_stride, width, end - begin, plane == 0, layout_.bit_depth,
                              o + out_stride * begin, out_stride);
        };
        for_row_bands_if(with_team, count, band);
    }
}
