// The pictures the review page shows of a frame: as the filter gets it from
// "自動" (the field matcher's picture; the source frame when the filter takes
// the source as it is), the source frame, or its two fields apart; reduced by
// averaging blocks of scale x scale pixels.  The filter itself is not called:
// its records of every frame are known from the whole run, and its own call
// for a picture would analyse the frames around it first.  On the host's
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_session.h"

enum class PictureView { matched, fields, source };

// The view of a request's name ("matched", "fields", "source"); nothing for
// another name.
std::optional<PictureView> picture_view_named(const std::string& name);

// Packed RGB rows of w x h pixels.
struct RgbPicture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
};

class ReviewPictures {
public:
    explicit ReviewPictures(FilterSession& session) : session_(session) {}

    // Frame n (inside the video) in `view`, each scale x scale block averaged
    // into one pixel (scale >= 1).  Throws MediaError when it cannot be read.
    RgbPicture picture(int n, PictureView view, int scale);
    // The source was read elsewhere since (the filter decided frames again):
    // where its reading stands is no longer known.
    void reading_moved() { newest_asked_ = -1; }

private:
    void read_towards(int n);
    const PIXEL_YC* matched_image(int n);
    FILTER* auto_filter();

    FilterSession& session_;
    FILTER* auto_filter_ = nullptr;
    bool searched_ = false;
    int newest_asked_ = -1;  // the newest frame the source was asked for since its reading started again
};
