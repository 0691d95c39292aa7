// What the fuzz targets do with one input, shared with the test that replays
// the inputs that once broke them (tests/fixtures/fuzz/).  Each reads the
// bytes as a file the way the command would and must end with a result or a
// MediaError, never a crash, a hang or unbounded memory.
#pragma once

#include <cstddef>
#include <cstdint>

// The Y4M header parser, the reader on a regular file and on a pipe, and the
// video source over it.
void fuzz_y4m_input(const std::uint8_t* data, std::size_t size);

// A recording read through FFmpeg's libraries: the index pass, frames in
// order, a far jump and a frame behind the ring.
void fuzz_recording_input(const std::uint8_t* data, std::size_t size);
