// The Y4M header that describes the frames of a video read through FFmpeg's
// libraries, for writing them (or the frames a filter keeps) as Y4M.
#pragma once

#include "input/libav_source_video.h"
#include "media/y4m_header.h"

Y4mHeader y4m_header_of(LibavSourceVideo& video);
