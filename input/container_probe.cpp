#include "input/container_probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <climits>
#include <vector>

std::string recognised_container(const char* bytes, std::size_t size) {
    if (size == 0) return "";
    // The cap keeps both buf_size and the padded length within int; bytes past it are not probed.
    if (size > INT_MAX - AVPROBE_PADDING_SIZE) size = INT_MAX - AVPROBE_PADDING_SIZE;
    // The probes read up to AVPROBE_PADDING_SIZE bytes past the end.
    std::vector<unsigned char> padded(size + AVPROBE_PADDING_SIZE, 0);
    std::copy(bytes, bytes + size, padded.begin());
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = static_cast<int>(size);
    probe.mime_type = "";
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    // A score of 0 means no format claimed the bytes.
    return format && score > 0 ? format->name : "";
}
