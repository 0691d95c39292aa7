// What the headers of an MPEG-2 (or MPEG-1) video packet say of its
// pictures, read without decoding: where they stand in display order, and
// the fields they show.  A frame picture shows two fields, or three when it
// repeats its first field (the soft pulldown of DVDs and some broadcasts); a
// field picture shows one.
#pragma once

#include <cstddef>
#include <cstdint>

struct Mpeg2Packet {
    bool found = false;          // the packet holds a picture header
    int temporal_reference = 0;  // of its first picture: its place in display order within its GOP
    int fields = 2;              // fields the packet's pictures display
    bool top_first = true;       // parity of the first of them
    bool closed_gop = false;     // a GOP header with closed_gop set comes before the first picture
};

// Reads the headers of one packet.  `progressive_sequence` carries the flag
// of the last sequence extension from packet to packet (false at the start).
// Data past `size` is never read.
Mpeg2Packet scan_mpeg2_packet(const std::uint8_t* data, std::size_t size, bool& progressive_sequence);
