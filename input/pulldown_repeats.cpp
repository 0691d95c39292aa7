/*
 * Finds the frames whose kept field comes from the same picture as the kept field of the frame
 * before. Only repeats at least REPEAT_SPACING frames away from both neighbouring repeats are
 * listed to drop; the rest are only counted.
 */
#include "input/pulldown_repeats.h"

namespace {

int kept_picture(const FramePictures& f, int kept_parity) { return kept_parity == 0 ? f.top : f.bottom; }

}  // namespace

PulldownRepeats pulldown_repeats(const std::vector<FramePictures>& frames, int kept_parity) {
    std::vector<int> repeats;
    for (std::size_t n = 1; n < frames.size(); ++n)
        if (kept_picture(frames[n], kept_parity) == kept_picture(frames[n - 1], kept_parity))
            repeats.push_back(static_cast<int>(n));
    PulldownRepeats result;
    for (std::size_t i = 0; i < repeats.size(); ++i) {
        // Example with spacing 5 and repeats 3, 8, 10: 3 is kept, while 8 and 10 are two apart, so
        // both are counted.
        const bool near_before = i > 0 && repeats[i] - repeats[i - 1] < REPEAT_SPACING;
        const bool near_after = i + 1 < repeats.size() && repeats[i + 1] - repeats[i] < REPEAT_SPACING;
        if (near_before || near_after)
            ++result.left_to_pictures;
        else
            result.frames.push_back(repeats[i]);
    }
    return result;
}
