// The callbacks the editor drives the filter with, and the per-frame driver.
// Every callback is a wall: whatever fails inside it, the editor gets a sound
// answer (keep the frame, report the call handled) and never an exception.
#include "plugin/callbacks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "afs/afs_server.h"
#include "compare/frame_cache.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "decide/decision_service.h"
#include "overlay/judgement_display.h"
#include "platform/platform.h"
#include "plugin/filter_state.h"
#include "plugin/frame_source.h"

namespace {

// A save whose frames cannot be judged for want of memory keeps them all: the
// user hears of it once per save, not by a box per frame.  Editing goes on
// silently.
void report_image_shortage(const FrameImageShortage& shortage) {
    if (!ProcContext.saving || image_shortage_reported) return;
    image_shortage_reported = true;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Not enough memory for the frame images (%d x %d pixels each).\n"
                  "Frames that cannot be judged are saved without dropping.",
                  shortage.max_w, shortage.max_h);
    show_message(text, "[auf] varnelo");
}

// Runs body; any exception ends the call with the fallback answer.
template <typename Body>
BOOL guarded(BOOL fallback, Body body) {
    try {
        return body();
    } catch (const FrameImageShortage& shortage) {
        try {
            report_image_shortage(shortage);
        } catch (...) {
            // Not even the message could be had: the answer still stands.
        }
        return fallback;
    } catch (...) {
        return fallback;
    }
}

// Outside a save the editor may unload the library between any two calls:
// no OpenMP worker may be left waiting in its code.  During a save the
// workers stay for the next frame.
void release_workers_outside_save() {
    if (!ProcContext.saving) release_worker_threads();
}

bool judging_suspended() { return !ProcContext.saving && get_check(no_judge_while_editing) != 0; }

// The decisions for frames frame - 1 .. frame + PROC_LOOK_AHEAD.  While
// saving they are the answers the save gets, the panic rule's drop included,
// since the status published from them must follow what the save drops.
void look_ahead(FILTER* fp, FILTER_PROC_INFO* fpip, int k[5]) {
    static_assert(PROC_LOOK_AHEAD + 2 == 5, "the afs status takes the decisions of five frames");
    for (int j = 0; j < 5; ++j) {
        const int m = fpip->frame - 1 + j;
        k[j] = m < 0 ? 0 : decide_frame(fp, fpip->editp, m - ProcContext.save_first_frame, m, ProcContext.saving);
    }
}

}  // namespace

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip) {
    if (!fpip) return TRUE;
    CurrentFilterScope scope(fp);
    const BOOL result = guarded(TRUE, [&] {
        std::memcpy(&ProcContext.info, fpip, sizeof(FILTER_PROC_INFO));
        get_predeint(fp, fpip);
        if (!judging_suspended()) {
            int k[5];
            look_ahead(fp, fpip, k);
            publish_afs_status(filter_state().afs_server, ProcContext, k, fpip->frame);
        }
        if (fp && fp->exfunc)
            draw_judgement(filter_state().decision_cache, fp->exfunc, fpip, fpip->frame - ProcContext.save_first_frame,
                           fpip->frame);
        return TRUE;
    });
    release_workers_outside_save();
    return result;
}

BOOL func_is_saveframe(FILTER* fp, void* editp, int saveno, int frame, int /*fps*/, int /*edit_flag*/, int /*inter*/) {
    CurrentFilterScope scope(fp);
    const BOOL keep = guarded(TRUE, [&]() -> BOOL {
        if (judging_suspended()) return TRUE;
        return decide_frame(fp, editp, saveno, frame, true);
    });
    release_workers_outside_save();
    return keep;
}

BOOL func_save_start(FILTER* fp, int s, int e, void* /*editp*/) {
    ProcContext.save_first_frame = s;
    ProcContext.save_last_frame = e;
    {
        CurrentFilterScope scope(fp);
        guarded(TRUE, [&] {
            clear_all();
            begin_afs_publication(filter_state().afs_server);
            image_shortage_reported = false;
            find_predeint_filter(fp);
            return TRUE;
        });
    }
    ProcContext.saving = true;
    return TRUE;
}

BOOL func_save_end(FILTER* fp, void* /*editp*/) {
    ProcContext.saving = false;
    CurrentFilterScope scope(fp);
    guarded(TRUE, [&] {
        close_afs_publication(filter_state().afs_server);
        return TRUE;
    });
    release_worker_threads();
    return TRUE;
}

namespace {

// The frame images, and so every measure taken on them, were made with the
// other pre_deinterlace setting than fp has now.
bool pictures_made_otherwise(const FILTER* fp) {
    if (FrameCache.made_with_pre_deinterlace < 0) return false;
    const int now = fp->check ? fp->check[pre_deinterlace] : check_default_values[pre_deinterlace];
    return (now != 0) != (FrameCache.made_with_pre_deinterlace != 0);
}

}  // namespace

BOOL func_update(FILTER* fp, int status) {
    if (!fp || !fp->track) return FALSE;
    return guarded(TRUE, [&] {
        if (pictures_made_otherwise(fp))
            clear_all();
        else
            clear_decisions();
        const int a = fp->track[mse_same];
        const int b = fp->track[mse_diff];
        if (a <= b) return TRUE;
        if (status == FILTER_UPDATE_STATUS_TRACK + mse_same) {
            fp->track[mse_same] = b;
        } else if (status == FILTER_UPDATE_STATUS_TRACK + mse_diff) {
            fp->track[mse_diff] = a;
        } else {
            const double m = (static_cast<double>(a) + b) * 0.5;
            fp->track[mse_same] = static_cast<int>(std::floor(m));
            fp->track[mse_diff] = static_cast<int>(std::ceil(m));
        }
        if (fp->exfunc && fp->exfunc->filter_window_update) fp->exfunc->filter_window_update(fp);
        return TRUE;
    });
}

namespace {

int frame_count(FILTER* fp, void* editp) {
    return fp && fp->exfunc && fp->exfunc->get_frame_n ? fp->exfunc->get_frame_n(editp) : 0;
}

void update_window(FILTER* fp) {
    if (fp && fp->exfunc && fp->exfunc->filter_window_update) fp->exfunc->filter_window_update(fp);
}

BOOL reset_to_defaults(FILTER* fp) {
    if (!fp) return FALSE;
    if (fp->track && fp->track_default)
        for (int i = 0; i < fp->track_n; ++i) fp->track[i] = fp->track_default[i];
    if (fp->check && fp->check_default)
        for (int i = 0; i < fp->check_n; ++i) fp->check[i] = fp->check_default[i];
    update_window(fp);
    return TRUE;
}

}  // namespace

BOOL func_WndProc(HWND /*hwnd*/, UINT message, WPARAM wparam, LPARAM /*lparam*/, void* editp, FILTER* fp) {
    return guarded(FALSE, [&]() -> BOOL {
        switch (message) {
        case WM_COMMAND:
            if (wparam == static_cast<WPARAM>(MID_FILTER_BUTTON + reset_settings)) return reset_to_defaults(fp);
            if (wparam == static_cast<WPARAM>(MID_FILTER_BUTTON + clear_cache)) {
                clear_all();
                update_window(fp);
                return TRUE;
            }
            return FALSE;
        case WM_FILTER_UPDATE:
            if (frame_count(fp, editp) == known_frame_n) return FALSE;
            clear_all();
            known_frame_n = frame_count(fp, editp);
            return TRUE;
        case WM_FILTER_FILE_OPEN:
        case WM_FILTER_FILE_UPDATE:
            clear_all();
            known_frame_n = frame_count(fp, editp);
            return TRUE;
        default: return FALSE;
        }
    });
}
