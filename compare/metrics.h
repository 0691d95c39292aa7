// compare_frames: mean squared luma difference and smallest 64 x 64 block SSIM
// of two images over a region, on the OpenMP thread team.
#pragma once

#include "editor_api/host_types.h"

struct DiffJob {
    double sum_sq_diff;     // sum of squared scaled differences
    const PIXEL_YC* ycp_a;  // first image (frame n)
    const PIXEL_YC* ycp_b;  // second image (frame n + 1)
    int x0, y0, x1, y1;     // region, x1 and y1 exclusive
    int line_w;             // row stride of both images in pixels
};

struct SsimJob {
    double min_ssim;        // smallest block SSIM so far
    int cell;               // sampling step in pixels (1)
    int block;              // block size in pixels (64)
    const PIXEL_YC* ycp_a;  // first image
    const PIXEL_YC* ycp_b;  // second image
    int x0, y0;             // region's top-left corner
    int line_w;             // row stride in pixels
    int blocks_x;           // whole blocks across the region
    int blocks_y;           // whole blocks down the region
    int offset_x;           // left remainder that centres the grid
    int offset_y;           // top remainder that centres the grid
};

// Requires x1 > x0 and y1 > y0.
void compare_frames(double* mse, double* ssim, const PIXEL_YC* ycp_a, const PIXEL_YC* ycp_b, int x0, int y0, int x1,
                    int y1, int line_w);
