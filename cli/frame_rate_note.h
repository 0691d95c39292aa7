// A note for a video whose frame rate says it is not telecined 30 fps video.
// The filter drops one frame in every five whatever it is given, so film
// that is already 24 fps, PAL at 25 or video at 60 loses pictures; the run
// goes on (the file may be wrong about its rate), but the user should know.
#pragma once

#include <string>

#include "input/video_timing.h"

// "NAME: 23.976 frames per second, ..." or empty when the rate is about 30
// frames per second or unknown.
std::string frame_rate_note(const VideoTiming& timing, const std::string& name);
