// Standard input or another pipe copied as it comes into a temporary file (a
// save needs the frame count and the filter reads frames again), removed
// with its SpooledInput.  A recording stays compressed; Y4M is raw video.
//
// Only a stream whose first bytes are Y4M or a format FFmpeg's libraries
// recognise is kept, and the copy stops before the file system it is kept
// on is nearly full: an endless device or a stream of garbage never fills a
// disk.  The copy is named varnelo-input-PID-XXXXXX after the process that
// keeps it; copies left by processes that are gone are removed by the next
// copy made in the folder.
#pragma once

#include <cstdint>
#include <string>

class SpooledInput {
public:
    // Reads `source` ("-" for standard input) to its end.  Throws MediaError
    // naming the source.
    explicit SpooledInput(const std::string& source);
    ~SpooledInput();
    SpooledInput(const SpooledInput&) = delete;
    SpooledInput& operator=(const SpooledInput&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Bytes a copy leaves free on a file system of `total` bytes: a twentieth
// of it, at most 1 GiB.
std::uint64_t spool_reserve(std::uint64_t total);
