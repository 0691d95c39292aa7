/*
 * Draws a tune result as one PNG, stacked top to bottom: titles, an MSE panel with the chosen
 * levels, two drop strips, an SSIM panel, a frame axis and a legend. Canvas holds pixels in the
 * editor's PIXEL_YC format so the shared text renderer can draw into the same buffer; they become
 * RGB only at the end. Layout maps frame indices to columns and Scale maps values to rows.
 * write_tune_plot fixes every vertical position and widens the plot to fit the settings line
 * before sizing the canvas, because the canvas cannot grow once created.
 */
#include "tune/tune_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/text_renderer.h"
#include "media/media_error.h"
#include "media/yc_rgb.h"
#include "output/png_writer.h"
#include "tune/tune_search.h"

namespace {

struct Rgb {
    int r, g, b;
};

const Rgb WHITE{255, 255, 255}, BLACK{0, 0, 0}, GRID{222, 222, 222}, FRAME_LINE{120, 120, 120};
const Rgb MSE_SERIES{50, 50, 50}, REPEAT_LEVEL{0, 150, 60}, CHANGE_LEVEL{215, 40, 40};
const Rgb SSIM_SERIES{0, 130, 150}, SSIM_LEVEL{200, 0, 200};
const Rgb TUNED_DROP{30, 90, 230}, DEFAULT_DROP{240, 120, 0}, CADENCE_MARK{160, 0, 40};

// An image in the editor's pixels, so that the command's text renderer draws
// into it; turned into RGB at the end.
class Canvas {
public:
    // Starts all white; the pixel count is computed in size_t.
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h, rgb_to_yc(255, 255, 255)) {}
    int w() const { return w_; }
    int h() const { return h_; }

    void dot(int x, int y, Rgb c) {
        // Clips to the canvas, so every drawing call may pass coordinates that fall outside it.
        if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<std::size_t>(y) * w_ + x] = rgb_to_yc(c.r, c.g, c.b);
    }
    void rect(int x0, int y0, int x1, int y1, Rgb c) {
        // Both corners are inclusive.
        for (int y = std::max(y0, 0); y <= std::min(y1, h_ - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, w_ - 1); ++x) dot(x, y, c);
    }
    void hline(int x0, int x1, int y, Rgb c, int dash = 0) {
        for (int x = x0; x <= x1; ++x)
            if (dash == 0 || (x - x0) / dash % 2 == 0) dot(x, y, c);
    }
    void vline(int x, int y0, int y1, Rgb c) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) dot(x, y, c);
    }
    void line(int x0, int y0, int x1, int y1, Rgb c) {
        // Integer error-term line stepping; both endpoints are drawn, and each step moves x, y or
        // both by one.
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            dot(x0, y0, c);
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
    }
    // Draws text with its top left corner at (x, y); returns its width.
    int text(int x, int y, const std::string& s, Rgb c) {
        int tw = 0, th = 0;
        render_text(px_.data(), w_, w_, h_, x, y, s.c_str(), c.r, c.g, c.b, 0, &tw, &th);
        return tw;
    }
    int text_width(const std::string& s) {
        int tw = 0, th = 0;
        // Draws nothing of its own and uses only the width the renderer reports back.
        render_text(nullptr, w_, w_, h_, 0, 0, s.c_str(), 0, 0, 0, 0, &tw, &th);
        return tw;
    }
    std::vector<std::uint8_t> rgb() const { return yc_image_to_rgb(px_.data(), w_, w_, h_); }

private:
    int w_, h_;
    std::vector<PIXEL_YC> px_;
};

// A value axis of one panel: value v at row top + (hi - v) / (hi - lo) x height.
struct Scale {
    double lo, hi;
    int top, height;
    int row(double v) const {
        // Values outside lo to hi clamp to the edge rows; hi maps to top and lo to top + height -
        // 1. With lo -60, hi 0, top 100 and height 300, the value -30 gives t 0.5 and row 100 +
        // lround(149.5) = 250.
        const double t = (hi - std::clamp(v, lo, hi)) / (hi - lo);
        return top + static_cast<int>(std::lround(t * (height - 1)));
    }
};

// A step of 1, 2 or 5 times a power of ten giving about `target` ticks.
double tick_step(double span, int target) {
    // Example: span 60 with target 8 gives raw 7.5 and power 1. The multipliers 1, 2 and 5 fall
    // short, so the step is 10. The 10 in the list covers raw values above 5 x power.
    const double raw = span / std::max(target, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

std::string number(double v, int decimals) {
    if (std::fabs(v) < 1e-9) v = 0;  // no "-0.0"
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

struct Layout {
    int left = 96, right = 24;
    int plot_w = 0;
    int frames = 0;
    int first = 0;
    int x_of(double frame_index) const {
        // Frame 0 maps to left and the last frame to left + plot_w - 1. The max keeps a range of
        // one frame or fewer from dividing by zero.
        return left + static_cast<int>(std::lround(frame_index * (plot_w - 1) / std::max(frames - 1, 1)));
    }
};

void value_axis(Canvas& c, const Layout& l, const Scale& s, double step, int decimals) {
    c.rect(l.left, s.top, l.left + l.plot_w - 1, s.top + s.height - 1, Rgb{250, 250, 250});
    // Ticks fall on multiples of step inside lo to hi; the 1e-9 lets hi itself through despite
    // rounding in the repeated addition. Each label is right-aligned 6 pixels left of the plot.
    for (double v = std::ceil(s.lo / step) * step; v <= s.hi + 1e-9; v += step) {
        const int y = s.row(v);
        c.hline(l.left, l.left + l.plot_w - 1, y, GRID);
        const std::string t = number(v, decimals);
        c.text(l.left - 6 - c.text_width(t), y - TEXT_PIXEL_SIZE / 2 - 2, t, BLACK);
    }
    c.vline(l.left - 1, s.top, s.top + s.height - 1, BLACK);
    c.hline(l.left - 1, l.left + l.plot_w - 1, s.top + s.height, BLACK);
}

void value_axis_label(Canvas& c, const Layout& l, const Scale& s, const std::string& label) {
    // The panel's name on a patch of its own, above whatever the series draws there.
    const int tw = c.text_width(label);
    c.rect(l.left + 2, s.top + 2, l.left + tw + 10, s.top + TEXT_PIXEL_SIZE + 6, WHITE);
    c.text(l.left + 6, s.top + 3, label, BLACK);
}

void series(Canvas& c, const Layout& l, const Scale& s, const std::vector<double>& values, Rgb colour) {
    // Pair i lies between frames i and i + 1.
    int px = 0, py = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The first point is a single dot; each later point is joined by a line from the previous
        // one.
        const int x = l.x_of(i + 0.5), y = s.row(values[i]);
        if (i > 0)
            c.line(px, py, x, y, colour);
        else
            c.dot(x, y, colour);
        px = x, py = y;
    }
}

void drop_strip(Canvas& c, const Layout& l, int top, int height, const std::vector<unsigned char>& keep, Rgb colour,
                const std::string& label) {
    c.rect(l.left, top, l.left + l.plot_w - 1, top + height - 1, Rgb{245, 245, 245});
    for (std::size_t i = 0; i < keep.size(); ++i)
        if (!keep[i]) c.vline(l.x_of(static_cast<double>(i)), top + 1, top + height - 2, colour);
    c.text(l.left - 6 - c.text_width(label), top + (height - TEXT_PIXEL_SIZE) / 2 - 2, label, colour);
}

// The proposed drop marks, as ticks just above the strip they act on.
void mark_ticks(Canvas& c, const Layout& l, int strip_top, const std::vector<int>& frames) {
    // Ticks run from 7 to 2 pixels above the strip, in the gap between it and the MSE panel.
    for (int f : frames) c.vline(l.x_of(static_cast<double>(f)), strip_top - 7, strip_top - 2, CADENCE_MARK);
}

int legend_item(Canvas& c, int x, int y, Rgb colour, const std::string& text, bool bar = false) {
    if (bar)
        c.rect(x + 10, y + 3, x + 12, y + TEXT_PIXEL_SIZE, colour);
    else
        c.rect(x, y + TEXT_PIXEL_SIZE / 2, x + 22, y + TEXT_PIXEL_SIZE / 2 + 1, colour);
    // Returns the x where the next item starts, past the swatch, the text and a 24-pixel gap. bar
    // draws a narrow upright swatch instead of a short line.
    return x + 30 + c.text(x + 28, y, text, BLACK) + 24;
}

}  // namespace

void write_tune_plot(const TuneResult& r, const std::string& name, const std::string& path) {
    std::string problem;
    if (!text_font_ready(&problem)) throw MediaError("cannot draw the plot's text: " + problem);
    // frames is 0 or less for an empty range; the plot is still drawn with "no frames" in the
    // title and no frame ticks.
    const int frames = r.last - r.first + 1;
    Layout l;
    l.frames = frames;
    l.first = r.first;
    // Four pixels per frame, kept between 1000 and 2400: 300 frames give 1200.
    l.plot_w = std::clamp(frames * 4, 1000, 2400);

    const int line_h = TEXT_PIXEL_SIZE + 6;
    const int title_top = 10, mse_top = title_top + 2 * line_h + 10, mse_h = 300;
    const int strip_h = 16, strip1 = mse_top + mse_h + 10, strip2 = strip1 + strip_h + 4;
    const int ssim_top = strip2 + strip_h + 12, ssim_h = 150;
    const int axis_top = ssim_top + ssim_h + 4, legend_top = axis_top + line_h + 12;
    const TuneSetting& chosen = r.chosen.setting;
    std::string values = "chosen:";
    for (int k = 0; k < TUNE_DIMENSIONS; ++k)
        values += std::string("  ") + tune_dimensions()[k].id + " " + std::to_string(chosen.value[k]);
    int values_w = 0, values_h = 0;
    render_text(nullptr, 0, 0, 0, 0, 0, values.c_str(), 0, 0, 0, 0, &values_w, &values_h);
    // The settings line must fit above the plot, so its measured width can only widen the plot.
    l.plot_w = std::max(l.plot_w, values_w + 8);
    const bool marked = !r.cadence.frames.empty();
    // The legend has a fourth line only when there are drop marks to explain.
    Canvas c(l.left + l.plot_w + l.right, legend_top + (marked ? 4 : 3) * line_h + 10);

    // mse_same and mse_diff are dB values drawn on the MSE axis. ssim_diff is in hundredths, so 87
    // is drawn at 0.87.
    const double repeat_db = chosen.value[0], change_db = chosen.value[1];
    const double ssim_level = chosen.value[2] / 100.0;

    // Titles.
    const std::string frames_shown =
        frames > 0 ? "frames " + std::to_string(r.first) + " to " + std::to_string(r.last) : "no frames";
    c.text(l.left, title_top, "varnelo tune: " + name + ", " + frames_shown, BLACK);
    c.text(l.left, title_top + line_h, values, BLACK);

    // MSE panel.
    std::vector<double> db = r.basis.db;
    // The range covers at least -50 to -20, both levels and every pair. It is then padded by 1 dB
    // and rounded out to tens within -90 to 0. With levels -44/-32 and pairs from -47 to -12, lo
    // -50 and hi -12 become -60 and -10.
    double lo = std::min(repeat_db, -50.0), hi = std::max(change_db, -20.0);
    for (double v : db) lo = std::min(lo, v), hi = std::max(hi, v);
    Scale mse{std::max(std::floor((lo - 1) / 10) * 10, -90.0), std::min(std::ceil((hi + 1) / 10) * 10, 0.0), mse_top,
              mse_h};
    value_axis(c, l, mse, tick_step(mse.hi - mse.lo, 8), 0);
    series(c, l, mse, db, MSE_SERIES);
    c.hline(l.left, l.left + l.plot_w - 1, mse.row(repeat_db), REPEAT_LEVEL, 8);
    c.hline(l.left, l.left + l.plot_w - 1, mse.row(change_db), CHANGE_LEVEL, 8);
    value_axis_label(c, l, mse, "MSE of frames n and n+1, dB");

    // The upper strip shows the marked run's keeps when there is one, else the chosen setting's
    // own keeps.
    drop_strip(c, l, strip1, strip_h, r.marked.keep.empty() ? r.chosen.keep : r.marked.keep, TUNED_DROP, "tuned");
    mark_ticks(c, l, strip1, r.cadence.frames);
    const std::string baseline = r.baseline.setting == default_tune_setting() ? "defaults" : "as given";
    drop_strip(c, l, strip2, strip_h, r.baseline.keep, DEFAULT_DROP, baseline);

    // SSIM panel.
    double slo = ssim_level;
    for (double v : r.ssim) slo = std::min(slo, v);
    // The lower end covers the level and every value, lowered by 0.02 and floored to a tenth; the
    // top is fixed at 1.0. With level 0.87 and a smallest value of 0.81, it becomes 0.7.
    Scale ssim{std::floor((slo - 0.02) * 10) / 10, 1.0, ssim_top, ssim_h};
    const double ssim_step = tick_step(ssim.hi - ssim.lo, 4);
    // Labels get two decimals when the step is finer than 0.1, otherwise one.
    value_axis(c, l, ssim, ssim_step, ssim_step < 0.1 - 1e-9 ? 2 : 1);
    series(c, l, ssim, r.ssim, SSIM_SERIES);
    c.hline(l.left, l.left + l.plot_w - 1, ssim.row(ssim_level), SSIM_LEVEL, 8);
    value_axis_label(c, l, ssim, "smallest block SSIM of frames n and n+1");

    // Frame axis, below the SSIM panel and marked on both panels.
    const double fstep = std::max(1.0, tick_step(std::max(frames - 1, 1), 12));
    for (double f = 0; f <= frames - 1 + 1e-9; f += fstep) {
        const int x = l.x_of(f);
        c.vline(x, ssim_top + ssim_h, ssim_top + ssim_h + 4, BLACK);
        c.vline(x, mse_top + mse_h, mse_top + mse_h + 4, BLACK);
        const std::string t = std::to_string(r.first + static_cast<int>(f));
        c.text(x - c.text_width(t) / 2, axis_top + 2, t, BLACK);
    }
    c.text(l.left + l.plot_w - c.text_width("frame") - 2, axis_top + line_h - 2, "frame", FRAME_LINE);

    // Legend.
    int x = l.left;
    x = legend_item(c, x, legend_top, MSE_SERIES, "MSE");
    x = legend_item(c, x, legend_top, REPEAT_LEVEL, "repeat level mse_same " + std::to_string(chosen.value[0]));
    x = legend_item(c, x, legend_top, CHANGE_LEVEL, "change level mse_diff " + std::to_string(chosen.value[1]));
    x = l.left;
    x = legend_item(c, x, legend_top + line_h, SSIM_SERIES, "SSIM");
    x = legend_item(c, x, legend_top + line_h, SSIM_LEVEL, "SSIM level ssim_diff " + std::to_string(chosen.value[2]));
    x = l.left;
    x = legend_item(c, x, legend_top + 2 * line_h, TUNED_DROP, "dropped by the chosen setting", true);
    // Names the baseline as in the lower strip and shows its values in compact form.
    legend_item(c, x, legend_top + 2 * line_h, DEFAULT_DROP,
                "dropped by the " + (baseline == "defaults" ? baseline : "settings as given") + " " +
                    tune_compact(r.baseline.setting),
                true);
    if (marked)
        legend_item(c, l.left, legend_top + 3 * line_h, CADENCE_MARK,
                    "drop mark that keeps the cadence (" + std::to_string(r.cadence.frames.size()) +
                        "), obeyed by the chosen setting's drops above",
                    true);

    const std::vector<std::uint8_t> rgb = c.rgb();
    write_png_rgb(path, rgb.data(), c.w(), c.h());
}
