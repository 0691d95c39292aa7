#!/usr/bin/env python3
"""Film pictures a range keeps against the whole save, at consecutive starts.

  range_film_starts.py VARNELO CLIP.ts LAST FIRST [COUNT] [-- DECIMATE-OPTIONS]
      CLIP's film pictures carry their numbers (bench/film_frames_lost.py
      stamp, before the telecine).  Saves frames 0..LAST and then, for each
      of COUNT (default 5) consecutive starts from FIRST, frames START..LAST,
      and prints per start the film pictures of the part's frames that the
      whole save shows and the part does not (lost), those the part shows
      more often (doubled), and the part's own lost pictures against the
      film (every picture between its first and last shown).
      DECIMATE-OPTIONS go to every save (--vfr, --plugin-defaults); with
      --vfr a timecode file is written beside the Y4M, as it needs.
"""
import collections
import csv
import os
import subprocess
import sys
import tempfile

BITS, BLOCK, LEFT = 12, 8, 24


def pictures(path):
    out = []
    with open(path, "rb") as f:
        fields = f.readline().split()
        width = int(next(x[1:] for x in fields if x.startswith(b"W")))
        height = int(next(x[1:] for x in fields if x.startswith(b"H")))
        size = width * height * 3 // 2
        while f.readline():
            data = f.read(size)
            if len(data) < size:
                break
            centre = (BLOCK // 2) * width + LEFT + BLOCK // 2
            out.append(sum(1 << bit for bit in range(BITS) if data[centre + bit * BLOCK] >= 128))
    return out


def save(varnelo, clip, first, last, work, options):
    out, log = os.path.join(work, "out.y4m"), os.path.join(work, "log.csv")
    if "--vfr" in options:
        options = options + ["--timecodes", os.path.join(work, "times.txt")]
    subprocess.run([varnelo, "decimate", "-y", clip, "-o", out, "--log", log, "--range", "%d:%d" % (first, last),
                    "--quiet"] + options, check=True)
    with open(log, newline="") as fh:
        kept = [int(r["frame"]) for r in csv.DictReader(fh) if r["keep"] == "1"]
    return pictures(out), kept


def main():
    args, options = sys.argv[1:], []
    if "--" in args:
        args, options = args[:args.index("--")], args[args.index("--") + 1:]
    varnelo, clip, last, first = args[0], args[1], int(args[2]), int(args[3])
    count = int(args[4]) if len(args) > 4 else 5
    with tempfile.TemporaryDirectory() as work:
        whole, whole_kept = save(varnelo, clip, 0, last, work, options)
        print("whole save: %d pictures, %d lost against the film" %
              (len(whole), len(set(range(whole[0], whole[-1] + 1)) - set(whole))))
        for start in range(first, first + count):
            part, _ = save(varnelo, clip, start, last, work, options)
            expected = collections.Counter(p for p, k in zip(whole, whole_kept) if k >= start and p > part[0])
            shown = collections.Counter(p for p in part if p > part[0])
            lost = sum(max(n - shown[p], 0) for p, n in expected.items())
            doubled = sum(max(n - expected[p], 0) for p, n in shown.items())
            own = len(set(range(part[0], part[-1] + 1)) - set(part))
            print("start %d: lost %d, doubled %d against the whole save; %d lost against the film" %
                  (start, lost, doubled, own))


if __name__ == "__main__":
    main()
