// Whether the first bytes of a stream are a container or elementary stream
// FFmpeg's libraries read, told from the bytes alone (a pipe has no name to
// go by), as their own probe does.
#pragma once

#include <cstddef>
#include <string>

// The short name of the format the bytes are recognised as ("mpegts"),
// empty when none.  Loads FFmpeg's libraries; throws MediaError when they
// cannot be loaded.
std::string recognised_container(const char* bytes, std::size_t size);
