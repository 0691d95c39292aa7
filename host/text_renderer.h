// Text for the editor's draw_text: a fixed-pitch face found with fontconfig
// ("DejaVu Sans Mono", else any monospace face) rendered by FreeType at a
// fixed pixel size.  Each line feed starts a new line; a line feed at the end
// of the text adds no empty line.  Bytes are Latin-1 characters.
#pragma once

#include <string>

#include "editor_api/host_types.h"

constexpr int TEXT_PIXEL_SIZE = 16;

// Measures `text`, and draws it unless ycp is null: the top left corner of
// the text box at (x, y) of an image with row stride max_w whose picture is
// w x h.  Each glyph pixel moves luma and chroma toward the colour (r, g, b)
// by its coverage times the opacity (4096 - tr) / 4096, tr being the
// transparency 0 (opaque) to 4096.  Only pixels inside both the picture and
// the measured box change (none when max_w < w).  Writes the box's width and height through out_w
// and out_h (each may be null); 0 x 0 when no font could be loaded.
// Never throws.
void render_text(PIXEL_YC* ycp, int max_w, int w, int h, int x, int y, const char* text, int r, int g, int b, int tr,
                 int* out_w, int* out_h);

// The picture that draw_text_on_canvas draws into, since the editor's
// draw_text takes no size.
struct TextCanvas {
    int max_w = 0;  // row stride in pixels
    int w = 0;      // picture width
    int h = 0;      // picture height
};
void set_text_canvas(int max_w, int w, int h);
TextCanvas text_canvas();

// render_text in the shape of the editor's draw_text, on the canvas set
// last; the font argument is not used.
void draw_text_on_canvas(PIXEL_YC* ycp, int x, int y, char* text, int r, int g, int b, int tr, HFONT font, int* w,
                         int* h);

// Whether a font is loaded (loading it on first use); otherwise `problem`
// says why.  `file` receives the font file in use.
bool text_font_ready(std::string* problem = nullptr, std::string* file = nullptr);
