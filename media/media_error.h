// The one error type of the media pieces: a one-line message that names the
// file and the problem ("clip.y4m: frame 12 is truncated ...").
#pragma once

#include <stdexcept>
#include <string>

struct MediaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "<name>: <problem>".
inline MediaError media_error(const std::string& name, const std::string& problem) {
    return MediaError(name + ": " + problem);
}
