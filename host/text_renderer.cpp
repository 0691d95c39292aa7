/*
 * Draws Latin-1 text into a PIXEL_YC picture with one process-wide FreeType face found through
 * fontconfig. The first call of render_text or text_font_ready loads the face under the font's
 * mutex; a failure is kept as a message and never retried. Each byte's glyph is rendered once into
 * a 256-slot cache of coverage bitmaps. render_text splits the text into lines, measures its box
 * from the glyph advances, clips the box to the picture and blends each covered pixel toward the
 * colour in YC. draw_text_on_canvas adds the picture size last given to set_text_canvas.
 */
#include "host/text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/yc_rgb.h"

namespace {

struct Glyph {
    bool loaded = false;
    int left = 0, top = 0;  // bitmap position from the pen on the baseline
    int width = 0, rows = 0;
    int advance = 0;                     // pen movement in pixels
    std::vector<std::uint8_t> coverage;  // rows x width, 0..255
};

// Process-wide font state; every use holds `lock`.
struct TextFont {
    std::mutex lock;
    bool tried = false;   // loading was attempted
    bool ready = false;   // face usable
    std::string problem;  // why not
    std::string file;     // font file in use
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascender = 0;     // baseline below the top of a line, pixels
    int line_height = 0;  // pixels from one line to the next
    Glyph glyphs[256];    // by byte

    // The face is released before the library it belongs to.
    ~TextFont() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// A function-local static, built on the first call, so no font is looked for until text is first
// wanted.
TextFont& font() {
    static TextFont f;
    return f;
}

// The file and face index fontconfig matches for `family` with fixed spacing;
// false when the match is not monospaced.
bool match_monospace(const char* family, std::string& file, int& index) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (!pattern) return false;
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* path = nullptr;
    int spacing = FC_PROPORTIONAL;
    // FC_MONO and FC_CHARCELL pass while proportional and dual-width matches are refused, because
    // FcFontMatch returns the closest font even when it ignores the spacing asked for.
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
              FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO;
    if (ok) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    }
    FcPatternDestroy(match);
    return ok;
}

// Rounds a 26.6 fixed-point length up to whole pixels: 1000 is 15.625 pixels and gives 16.
int ceil_pixels(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

void load_font(TextFont& f) {
    f.tried = true;
    if (!FcInit()) {
        f.problem = "fontconfig could not be initialised";
        return;
    }
    std::string file;
    int index = 0;
    bool found = match_monospace("DejaVu Sans Mono", file, index) || match_monospace("monospace", file, index);
    // Only the file name is needed from fontconfig.
    FcFini();
    if (!found) {
        f.problem = "no monospace font found (install fonts-dejavu-core)";
        return;
    }
    if (FT_Init_FreeType(&f.library) != 0) {
        f.problem = "FreeType could not be initialised";
        return;
    }
    if (FT_New_Face(f.library, file.c_str(), index, &f.face) != 0 ||
        FT_Set_Pixel_Sizes(f.face, 0, TEXT_PIXEL_SIZE) != 0) {
        f.problem = "cannot load font " + file;
        return;
    }
    const FT_Size_Metrics& m = f.face->size->metrics;
    f.ascender = ceil_pixels(m.ascender);
    // FreeType gives the descender as a negative value, hence the sign change; a line is at least
    // as tall as ascent plus descent.
    f.line_height = std::max(ceil_pixels(m.height), f.ascender + ceil_pixels(-m.descender));
    f.file = file;
    f.ready = true;
}

// Bytes are Latin-1; tabs show as blanks, other control characters as nothing.
const Glyph& glyph(TextFont& f, unsigned char byte) {
    Glyph& g = f.glyphs[byte];
    if (g.loaded) return g;
    // Set before rendering, so a byte whose load fails stays an empty glyph with no advance and is
    // not tried again.
    g.loaded = true;
    if (byte < 32 && byte != '\t') return g;
    FT_ULong code = byte == '\t' ? ' ' : byte;
    if (FT_Load_Char(f.face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
    FT_GlyphSlot slot = f.face->glyph;
    // Rounds the 26.6 advance to the nearest pixel: 614 gives (614 + 32) >> 6 = 10.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const FT_Bitmap& bm = slot->bitmap;
    // Only 8-bit grey bitmaps are kept; any other mode leaves a glyph that moves the pen but draws
    // nothing.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
    // Copied row by row because the bitmap's pitch may differ from its width.
    for (int r = 0; r < g.rows; ++r)
        std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch, g.width,
                    g.coverage.begin() + static_cast<std::ptrdiff_t>(r) * g.width);
    return g;
}

struct Box {
    int x0, y0, x1, y1;  // half-open
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Lines of the text: pieces between line feeds, without a last empty piece.
std::vector<std::string> split_lines(const char* text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(*p);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

int line_width(TextFont& f, const std::string& line) {
    int width = 0;
    for (unsigned char ch : line) width += glyph(f, ch).advance;
    return width;
}

// Moves from toward to by alpha out of 4096, rounding to nearest: from 100 to 200 with alpha 2048
// gives 100 + ((204800 + 2048) >> 12) = 150.
inline std::int16_t blend(int from, int to, int alpha) {
    return static_cast<std::int16_t>(from + (((to - from) * alpha + 2048) >> 12));
}

void draw_lines(TextFont& f, const std::vector<std::string>& lines, PIXEL_YC* ycp, int max_w, const Box& clip, int x,
                int y, PIXEL_YC colour, int opacity) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int pen = x;
        // bitmap_top counts upward from the baseline, so the glyph's rows start at baseline - top.
        int baseline = y + static_cast<int>(i) * f.line_height + f.ascender;
        for (unsigned char ch : lines[i]) {
            const Glyph& g = glyph(f, ch);
            for (int r = 0; r < g.rows; ++r) {
                int py = baseline - g.top + r;
                for (int c = 0; c < g.width; ++c) {
                    int px = pen + g.left + c;
                    int coverage = g.coverage[static_cast<std::size_t>(r) * static_cast<std::size_t>(g.width) +
                                              static_cast<std::size_t>(c)];
                    if (coverage == 0 || !clip.contains(px, py)) continue;
                    // Scales coverage 0..255 and opacity 0..4096 back to 0..4096: full coverage at
                    // full opacity gives 4096, and coverage 128 gives 2056.
                    int alpha = (coverage * opacity + 127) / 255;
                    PIXEL_YC& p = ycp[static_cast<std::ptrdiff_t>(py) * max_w + px];
                    p = PIXEL_YC{blend(p.y, colour.y, alpha), blend(p.cb, colour.cb, alpha),
                                 blend(p.cr, colour.cr, alpha)};
                }
            }
            pen += g.advance;
        }
    }
}

// Holds the picture size until set_text_canvas replaces it whole.
TextCanvas Canvas;  // the picture of draw_text_on_canvas

}  // namespace

void render_text(PIXEL_YC* ycp, int max_w, int w, int h, int x, int y, const char* text, int r, int g, int b, int tr,
                 int* out_w, int* out_h) {
    int box_w = 0, box_h = 0;
    try {
        TextFont& f = font();
        // Held through measuring and drawing, since glyph() fills the shared cache.
        std::lock_guard<std::mutex> hold(f.lock);
        if (!f.tried) load_font(f);
        if (f.ready && text) {
            std::vector<std::string> lines = split_lines(text);
            // The box is as wide as the longest line's sum of advances and has one line_height per
            // line, so an empty line inside the text still adds height.
            for (const std::string& line : lines) box_w = std::max(box_w, line_width(f, line));
            box_h = static_cast<int>(lines.size()) * f.line_height;
            if (ycp && box_w > 0 && box_h > 0 && max_w >= w) {
                // The box cut to the picture; the sums are taken in long long so a large x or y
                // cannot overflow int. For example, x = -5, box_w 40 and w 720 give columns 0 to
                // 35.
                Box clip{std::max(x, 0), std::max(y, 0),
                         static_cast<int>(std::min<long long>(static_cast<long long>(x) + box_w, w)),
                         static_cast<int>(std::min<long long>(static_cast<long long>(y) + box_h, h))};
                // tr is clamped to 0..4096, so tr 1024 gives opacity 3072, and tr of 4096 or more
                // draws nothing.
                int opacity = 4096 - std::clamp(tr, 0, 4096);
                if (clip.x0 < clip.x1 && clip.y0 < clip.y1 && opacity > 0)
                    draw_lines(f, lines, ycp, max_w, clip, x, y, rgb_to_yc(r, g, b), opacity);
            }
        }
    } catch (...) {
        // Out of memory while caching a glyph: report no text.
        box_w = box_h = 0;
    }
    // Written even when nothing was drawn, or when the catch cleared the measure.
    if (out_w) *out_w = box_w;
    if (out_h) *out_h = box_h;
}

void set_text_canvas(int max_w, int w, int h) { Canvas = TextCanvas{max_w, w, h}; }

TextCanvas text_canvas() { return Canvas; }

void draw_text_on_canvas(PIXEL_YC* ycp, int x, int y, char* text, int r, int g, int b, int tr, HFONT, int* w, int* h) {
    render_text(ycp, Canvas.max_w, Canvas.w, Canvas.h, x, y, text, r, g, b, tr, w, h);
}

// Loads under the same lock as render_text, so whichever of the two comes first does the one load.
bool text_font_ready(std::string* problem, std::string* file) {
    TextFont& f = font();
    std::lock_guard<std::mutex> hold(f.lock);
    if (!f.tried) load_font(f);
    if (problem) *problem = f.problem;
    if (file) *file = f.file;
    return f.ready;
}
