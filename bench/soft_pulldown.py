#!/usr/bin/env python3
"""Flags the progressive 24000/1001 pictures of an MPEG-2 elementary stream
for soft pulldown as DVDs do: 30000/1001 in the sequence header, an
interlaced sequence, and by display order top-first with the first field
repeated, bottom-first, bottom-first repeated, top-first.

    bench/soft_pulldown.py IN.m2v OUT.m2v
"""
import sys

TOP_FIRST = (True, False, False, True)
REPEAT = (True, False, True, False)


def soft_pulldown(es: bytearray) -> bytearray:
    gop_first = gop_pictures = shown = 0
    i = 0
    while True:
        i = es.find(b"\x00\x00\x01", i)
        if i < 0 or i + 8 >= len(es):
            return es
        code, b = es[i + 3], i + 4
        if code == 0xB3:  # sequence header: frame rate code 4
            es[b + 3] = (es[b + 3] & 0xF0) | 4
        elif code == 0xB8:  # GOP header
            gop_first += gop_pictures
            gop_pictures = 0
        elif code == 0x00:  # picture header: its place in display order
            shown = gop_first + ((es[b] << 2) | (es[b + 1] >> 6))
            gop_pictures += 1
        elif code == 0xB5 and es[b] >> 4 == 1:  # sequence extension: not progressive
            es[b + 1] &= 0xF7
        elif code == 0xB5 and es[b] >> 4 == 8:  # picture coding extension
            k = shown % 4
            es[b + 3] = (es[b + 3] & ~0x82 & 0xFF) | (0x80 if TOP_FIRST[k] else 0) | (0x02 if REPEAT[k] else 0)
            es[b + 4] |= 0x80  # progressive_frame
        i += 1


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        data = bytearray(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(soft_pulldown(data))
