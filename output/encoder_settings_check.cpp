/*
 * Rejects, with OutputChoiceError before encoding, two encoder settings that libx264 and libx265
 * would otherwise accept silently: a --crf outside the encoder's scale, and an option the encoder
 * refused while it opened. Each error message names the output and the option.
 */
#include "output/encoder_settings_check.h"

#include <cstdlib>

#include "output/video_output.h"

namespace {

// How libx264 and libx265 say, as warnings, that a key of their parameter
// string was not taken.
const char* const REFUSALS[] = {"Error parsing option", "Unknown option", "Invalid value", "Bad value"};

// A warning is a refusal when any REFUSALS phrase occurs anywhere in it, not only at its start.
bool is_refusal(const std::string& warning) {
    for (const char* refusal : REFUSALS)
        if (warning.find(refusal) != std::string::npos) return true;
    return false;
}

// The top of the --crf scale of libx264 or libx265 for pictures of `bit_depth`.
int quality_top(const std::string& codec, int bit_depth) {
    // The top grows by 6 for each bit above 8. For 10-bit pictures it is 51 + 6 * 2 = 63, and 8
    // bits or fewer keep 51.
    if (codec == "libx264") return 51 + 6 * (bit_depth > 8 ? bit_depth - 8 : 0);
    return 51;
}

}  // namespace

void check_quality_scale(const std::string& output, const std::string& codec, const std::string& crf, int bit_depth) {
    check_quality_scale(output, codec, crf, bit_depth, bit_depth);
}

void check_quality_scale(const std::string& output, const std::string& codec, const std::string& crf, int least_depth,
                         int deepest) {
    if (crf.empty() || (codec != "libx264" && codec != "libx265")) return;
    const int least_top = quality_top(codec, least_depth), top = quality_top(codec, deepest);
    char* end = nullptr;
    const double value = std::strtod(crf.c_str(), &end);
    // The whole string must parse, so "20x" fails because end stops at 'x'. Negative values fail
    // too. The bound is the top for `deepest`, so with libx264 and deepest 10, --crf 60 passes.
    if (end != crf.c_str() && *end == '\0' && value >= 0 && value <= top) return;
    std::string scale = "0 to " + std::to_string(least_top);
    if (top > least_top)
        scale += ", or to " + std::to_string(top) + " for " + std::to_string(deepest) + "-bit pictures";
    throw OutputChoiceError(output + ": --crf " + crf + ": " + codec + " takes " + scale + " (lower is better)");
}

void check_settings_taken(const std::string& output, const std::string& codec,
                          const std::vector<std::pair<std::string, std::string>>& options,
                          const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        if (!is_refusal(warning)) continue;
        std::string option = "--encoder-opt";
        // Every key ending in "-params" is named, because the warning does not say which key it
        // refused. Only the first refusal is thrown.
        for (const auto& [key, value] : options)
            if (key.size() > 7 && key.compare(key.size() - 7, 7, "-params") == 0) option += " " + key;
        throw OutputChoiceError(output + ": " + option + ": " + codec + " did not take it (" + warning + ")");
    }
}
