#!/usr/bin/env python3
"""Film frame numbers stamped into and read from 8-bit 4:2:0 Y4M streams.

  film_frames_lost.py stamp < film.y4m > stamped.y4m
      writes the number of every frame (from 0) into the top rows of its
      luma, inside the border the filters leave out of their measures, as
      12 blocks of 8 x 8 pixels, black for 0 and white for 1.
  film_frames_lost.py read FILE.y4m
      prints the numbers read from every frame of FILE, one per line.
"""
import sys

BITS, BLOCK, LEFT = 12, 8, 24


def frames(stream):
    header = stream.readline()
    fields = header.split()
    width = int(next(f[1:] for f in fields if f.startswith(b"W")))
    height = int(next(f[1:] for f in fields if f.startswith(b"H")))
    size = width * height * 3 // 2
    yield header
    while True:
        tag = stream.readline()
        if not tag:
            return
        data = bytearray(stream.read(size))
        if len(data) < size:
            return
        yield (tag, data, width)


def stamp():
    out = sys.stdout.buffer
    source = frames(sys.stdin.buffer)
    out.write(next(source))
    for number, (tag, data, width) in enumerate(source):
        for bit in range(BITS):
            value = 235 if (number >> bit) & 1 else 16
            x = LEFT + bit * BLOCK
            for y in range(BLOCK):
                data[y * width + x:y * width + x + BLOCK] = bytes([value]) * BLOCK
        out.write(tag)
        out.write(data)


def read(path):
    with open(path, "rb") as f:
        source = frames(f)
        next(source)
        for tag, data, width in source:
            centre = (BLOCK // 2) * width + LEFT + BLOCK // 2
            print(sum(1 << bit for bit in range(BITS) if data[centre + bit * BLOCK] >= 128))


if __name__ == "__main__":
    stamp() if sys.argv[1] == "stamp" else read(sys.argv[2])
