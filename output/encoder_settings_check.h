// Encoder settings the encoders would take without a word: a quality
// outside their scale (libx264 and libx265 clamp it), and options they do
// not know inside x264-params or x265-params (they only warn).  Each is an
// error naming the option, before any frame is encoded.
#pragma once

#include <string>
#include <vector>

// Throws OutputChoiceError when --crf `crf` is no number inside the scale
// of `codec` (libx264: 0 to 51, and 6 more a bit above 8; libx265: 0 to 51)
// for pictures of `bit_depth`.  Other encoders check their own.
void check_quality_scale(const std::string& output, const std::string& codec, const std::string& crf, int bit_depth);
// The same before the pictures are known: --crf `crf` is taken when it lies
// inside the scale for pictures of `deepest` bits, and the message gives the
// scales of `least_depth` and `deepest`.
void check_quality_scale(const std::string& output, const std::string& codec, const std::string& crf, int least_depth,
                         int deepest);

// Throws OutputChoiceError when one of the encoder's warnings while it
// opened says it did not take a setting given with --encoder-opt.
void check_settings_taken(const std::string& output, const std::string& codec,
                          const std::vector<std::pair<std::string, std::string>>& options,
                          const std::vector<std::string>& warnings);
