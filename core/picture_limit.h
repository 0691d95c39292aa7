// The largest picture the filter works on.  The editor's buffer of a frame
// holds max_w x max_h pixels; above this many the filter allocates no frame
// image and measures nothing, so a host must not offer larger pictures.
#pragma once

constexpr int MAX_IMAGE_SIDE = 8192;  // the limit as a square, for messages
constexpr long long MAX_IMAGE_PIXELS = static_cast<long long>(MAX_IMAGE_SIDE) * MAX_IMAGE_SIDE;
