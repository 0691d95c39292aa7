// The judgement display: for the five frames of the shown frame's group, the
// marks the decision engine recorded, drawn as a small fixed-pitch table at
// (32, 32) over a darkened background.
#include "overlay/judgement_display.h"

#include <algorithm>
#include <map>

#include "core/settings.h"
#include "decide/decision_cache.h"
#include "platform/platform.h"

namespace {

constexpr int TEXT_X = 32;
constexpr int TEXT_Y = 32;
constexpr int WHITE = 255;

// Stored mark of save index s; a missing entry and 0 both show as a blank.
char mark_of(const std::map<int, char>& marks, int s) {
    const auto it = marks.find(s);
    return it == marks.end() || it->second == 0 ? ' ' : it->second;
}

// True only when the host offers get_frame_status, the call returns 1 and the frame has the delete
// flag set; any other answer shows no user mark.
bool user_drop_mark(EXFUNC* exfunc, void* editp, int frame) {
    if (!exfunc->get_frame_status) return false;
    FRAME_STATUS status = {};
    return exfunc->get_frame_status(editp, frame, &status) == 1 && (status.edit_flag & EDIT_FRAME_DEL_FRAME) != 0;
}

// Deletes the display font on every way out.
class DisplayFont {
public:
    DisplayFont() : font_(create_display_font()) {}
    ~DisplayFont() { delete_display_font(font_); }
    // Copying is forbidden so that each created font is deleted exactly once.
    DisplayFont(const DisplayFont&) = delete;
    DisplayFont& operator=(const DisplayFont&) = delete;
    HFONT get() const { return font_; }

private:
    HFONT font_;
};

// Halves the luma of the w x h rectangle at (x, y), cut to the picture.
void darken(const FILTER_PROC_INFO& fpip, int x, int y, int w, int h) {
    // Nothing is touched without an edit buffer, with an empty rectangle or with no row pitch.
    if (!fpip.ycp_edit || w <= 0 || h <= 0 || fpip.max_w <= 0) return;
    // The sums are taken in long long so that x + w cannot overflow int; each edge is the least of
    // the rectangle's, the picture's and the buffer's, so x = 32, w = 200 and fpip.w = 180 give
    // right = 180.
    const long long right =
        std::min({static_cast<long long>(x) + w, static_cast<long long>(fpip.w), static_cast<long long>(fpip.max_w)});
    const long long bottom =
        std::min({static_cast<long long>(y) + h, static_cast<long long>(fpip.h), static_cast<long long>(fpip.max_h)});
    for (long long row = y; row < bottom; ++row) {
        // Rows lie max_w pixels apart in the buffer, not w.
        PIXEL_YC* line = fpip.ycp_edit + row * fpip.max_w;
        for (long long col = x; col < right; ++col) line[col].y = static_cast<std::int16_t>(line[col].y / 2);
    }
}

}  // namespace

std::string judgement_text(const DecisionCacheState& decisions, EXFUNC* exfunc, void* editp, int saveno, int frame) {
    const int pos = group_pos(saveno);
    // Subtracting pos from both indices lets g + j and b + j walk the five save indices and their
    // edit frames together.
    const int g = saveno - pos;
    const int b = frame - pos;
    std::string mse = "MSE   : ";
    std::string ssim = "SSIM  : ";
    std::string scroll = "SCROLL: ";
    std::string drop = "DROP  :";
    std::string panic = "PANIC : ";
    std::string user = "USER  : ";
    std::string log;
    // While judging during editing is allowed, each missing group entry also adds a log line under
    // the table.
    const bool log_missing = get_check(no_judge_while_editing) == 0;

    // With pos = 2 the drop row comes out as "DROP  : o o[x]o o ", with the brackets around the
    // shown entry.
    drop += pos == 0 ? "[" : " ";
    for (int j = 0; j < 5; ++j) {
        const int s = g + j;
        const auto group_mark = decisions.group_marks.find(s);
        if (group_mark != decisions.group_marks.end()) {
            // The entry's stored flag picks x when true and o when false.
            drop += group_mark->second ? "x" : "o";
            (mse += ' ') += mark_of(decisions.mse_marks, s);
            (ssim += ' ') += mark_of(decisions.ssim_marks, s);
            (scroll += ' ') += mark_of(decisions.motion_marks, s);
            (panic += mark_of(decisions.panic_marks, s)) += ' ';
            // The user column reads the editor's delete flag on edit frame b + j; without exfunc
            // it stays blank.
            user += exfunc && user_drop_mark(exfunc, editp, b + j) ? "x " : "  ";
        } else {
            // With no group entry, every row shows a slash at this place.
            mse += " /";
            ssim += " /";
            scroll += " /";
            drop += " ";
            panic += "/ ";
            user += "/ ";
            if (log_missing) log += "except@" + std::to_string(s) + ": map::at\n";
        }
        // A bracket closes after entry pos and opens before it.
        drop += pos == j ? "]" : pos == j + 1 ? "[" : " ";
    }
    return mse + "\n" + ssim + "\n" + scroll + "\n" + user + "\n" + drop + "\n" + panic + "\n" + log;
}

void draw_judgement(const DecisionCacheState& decisions, EXFUNC* exfunc, FILTER_PROC_INFO* fpip, int saveno,
                    int frame) {
    // Nothing is drawn while the display check is off, without host functions or while the editor
    // is saving.
    if (get_check(show_judgement) == 0) return;
    if (!exfunc || !fpip) return;
    if (exfunc->is_saving && exfunc->is_saving(fpip->editp) == 1) return;
    std::string text = judgement_text(decisions, exfunc, fpip->editp, saveno, frame);
    if (!exfunc->draw_text) return;

    DisplayFont font;
    int w = 0, h = 0;
    // This first call passes no target buffer and collects w and h, which size the darkened
    // rectangle; the second call draws into ycp_edit.
    exfunc->draw_text(nullptr, TEXT_X, TEXT_Y, text.data(), WHITE, WHITE, WHITE, 0, font.get(), &w, &h);
    if (h > 0 && w > 0) darken(*fpip, TEXT_X, TEXT_Y, w, h);
    int drawn_w = 0, drawn_h = 0;
    exfunc->draw_text(fpip->ycp_edit, TEXT_X, TEXT_Y, text.data(), WHITE, WHITE, WHITE, 0, font.get(), &drawn_w,
                      &drawn_h);
}
