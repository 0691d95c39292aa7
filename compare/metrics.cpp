// PLACEHOLDER until the measures land.
#include "compare/metrics.h"
void compare_frames(double* mse, double* ssim, const PIXEL_YC*, const PIXEL_YC*, int, int, int, int, int) {
    *mse = 0; *ssim = 1;
}
