// Which streams of a file belong to the film: the video stream to read, and
// the streams that play with it.  A transport stream recorded whole carries
// every program of its channel (the main one, a small picture for phones,
// their sound each); the film is the largest picture and its own program's
// sound and subtitles.
#pragma once

#include "media/libav.h"

// The video stream to read: the largest picture that is not a cover
// picture (the libraries' choice among equals); a cover picture only when
// there is nothing else; -1 when the file has no video.
int choose_video_stream(const AVFormatContext* format);

// Whether stream `s` plays with the video stream `video`: always, unless
// the file lists programs and `s` is in none of those holding the video.
bool plays_with_video(const AVFormatContext* format, int video, int s);
