#!/usr/bin/env python3
"""Comb energy of every plane of an 8-bit 4:2:0 Y4M file.

  plane_comb.py FILE.y4m [FRAMES]
      prints "Y U V": the mean over the frames (the first FRAMES, default
      all) of the mean second vertical difference |above + below - 2 here|
      of each plane, in 8-bit codes.  Rows woven from two moments alternate
      and make it large; a whole picture's own texture keeps it small.
      Chroma rows alternate fields as luma rows do, so a picture whose
      chroma still shows two moments keeps a high U and V.
"""
import sys


def frames(path, limit):
    with open(path, "rb") as f:
        fields = f.readline().split()
        width = int(next(x[1:] for x in fields if x.startswith(b"W")))
        height = int(next(x[1:] for x in fields if x.startswith(b"H")))
        size = width * height * 3 // 2
        count = 0
        while limit is None or count < limit:
            if not f.readline():
                return
            data = f.read(size)
            if len(data) < size:
                return
            count += 1
            yield data, width, height


def plane_comb(data, offset, w, h):
    total = 0
    for y in range(1, h - 1):
        above = data[offset + (y - 1) * w: offset + y * w]
        here = data[offset + y * w: offset + (y + 1) * w]
        below = data[offset + (y + 1) * w: offset + (y + 2) * w]
        total += sum(abs(a + c - 2 * b) for a, b, c in zip(above, here, below))
    return total / (w * (h - 2))


def main():
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else None
    sums, n = [0.0, 0.0, 0.0], 0
    for data, w, h in frames(sys.argv[1], limit):
        cw, ch = w // 2, h // 2
        sums[0] += plane_comb(data, 0, w, h)
        sums[1] += plane_comb(data, w * h, cw, ch)
        sums[2] += plane_comb(data, w * h + cw * ch, cw, ch)
        n += 1
    print(" ".join("%.2f" % (s / max(n, 1)) for s in sums))


if __name__ == "__main__":
    main()
