#include "core/settings.h"

//                                   mse_same mse_diff ssim_diff small_motion
int track_default_values[TRACK_COUNT] = {-44, -32, 87, 2};
int track_min_values[TRACK_COUNT] = {-60, -60, 0, 0};
int track_max_values[TRACK_COUNT] = {0, 0, 100, 9};
// A default of -1 makes the editor show the entry as a button.
int check_default_values[CHECK_COUNT] = {-1, -1, 0, 1, 1, 0, 0, 0};

int get_track(int i) {
    const FILTER* fp = ProcContext.filter;
    if (fp && fp->track) return fp->track[i];
    return track_default_values[i];
}

int get_check(int i) {
    const FILTER* fp = ProcContext.filter;
    if (fp && fp->check) return fp->check[i];
    return check_default_values[i];
}
