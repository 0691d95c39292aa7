"""Small synthetic clips for the decision model check, written as Y4M
(4:2:0, flat chroma) with the standard library only.

A clip is a list of scenes.  A scene shows film pictures of a textured
picture panned by `pan` pixels per picture; in every five frames counted from
the scene's first one the frame at `repeat` shows the picture of the frame
before it (-1: no repeat, native video), and `hold` > 1 holds every drawing
for that many pictures (animation on twos, threes; 0: a still).  `combed`
weaves the repeat the way a field-matched telecine leaves it: the repeated
frame takes its even lines from the previous picture and its odd lines from
the next one.  Every frame gets its own noise of +-`noise` steps, so repeats
are close but not equal.
"""

import functools
import operator
import random

WIDTH, HEIGHT = 320, 240
TEX_W, TEX_H = 720, 300


@functools.lru_cache(maxsize=None)
def texture(seed):
    """Smooth random texture, TEX_W x TEX_H rows of bytes (values 30..225): a
    coarse random grid interpolated bilinearly, with a few sharp bars."""
    rnd = random.Random(seed)
    cell = 6
    gw, gh = TEX_W // cell + 2, TEX_H // cell + 2
    grid = [[rnd.randint(40, 210) for _ in range(gw)] for _ in range(gh)]
    # Interpolate every grid row along x once, then blend rows along y.
    xs = [divmod(x, cell) for x in range(TEX_W)]
    lines = [[g[gx] * (cell - fx) + g[gx + 1] * fx for gx, fx in xs] for g in grid]
    bars = [(x // 23) % 9 == 0 for x in range(TEX_W)]
    rows = []
    for y in range(TEX_H):
        gy, fy = divmod(y, cell)
        top, bot = lines[gy], lines[gy + 1]
        row = [225 if bar else (t * (cell - fy) + b * fy) // (cell * cell) for t, b, bar in zip(top, bot, bars)]
        rows.append(bytes(row))
    return rows


def noise_patterns(seed, amplitude, count=7):
    rnd = random.Random(seed)
    n = WIDTH * HEIGHT
    return [[rnd.randint(-amplitude, amplitude) for _ in range(n)] for _ in range(count)]


def picture(tex, offset):
    x0 = int(offset) % (TEX_W - WIDTH)
    y0 = (TEX_H - HEIGHT) // 2
    return b"".join(tex[y0 + y][x0:x0 + WIDTH] for y in range(HEIGHT))


def add_noise(luma, pattern):
    # Texture values stay within 30..225, so small noise needs no clamping.
    if pattern is None:
        return luma
    return bytes(map(operator.add, luma, pattern))


def weave(even_src, odd_src):
    out = bytearray(even_src)
    for y in range(1, HEIGHT, 2):
        out[y * WIDTH:(y + 1) * WIDTH] = odd_src[y * WIDTH:(y + 1) * WIDTH]
    return bytes(out)


def scene_frames(scene, seed):
    """Luma planes of one scene."""
    tex = texture(seed)
    frames = scene.get("frames", 0)
    repeat = scene.get("repeat", 2)
    hold = scene.get("hold", 1)
    pan = scene.get("pan", 4.0)
    codes = scene.get("codes")
    if codes:
        frames = len(codes)
    pics = []  # film picture number of every video frame
    p = 0
    for i in range(frames):
        if i > 0 and (codes[i] == "r" if codes else repeat >= 0 and i % 5 == repeat):
            pics.append(pics[-1])
        else:
            pics.append(p)
            p += 1
    planes = []
    cache = {}

    def film(k):
        if k not in cache:
            drawing = 0 if hold == 0 else k // max(hold, 1)
            if scene.get("alternate"):
                drawing %= 2
            cache[k] = picture(tex, 40 + drawing * pan)
        return cache[k]

    for i, k in enumerate(pics):
        if scene.get("combed") and i > 0 and pics[i - 1] == k:
            planes.append(weave(film(k), film(k + 1)))
        else:
            planes.append(film(k))
    return planes


def write_clip(path, scenes, noise=2, seed=1):
    patterns = noise_patterns(seed * 7919, noise) if noise > 0 else None
    chroma = bytes([128]) * (WIDTH // 2 * HEIGHT // 2 * 2)
    count = 0
    with open(path, "wb") as fh:
        fh.write(b"YUV4MPEG2 W%d H%d F30000:1001 Ip A1:1 C420jpeg\n" % (WIDTH, HEIGHT))
        for number, scene in enumerate(scenes):
            for luma in scene_frames(scene, seed * 31 + number % 2):
                pattern = patterns[count % len(patterns)] if patterns else None
                fh.write(b"FRAME\n")
                fh.write(add_noise(luma, pattern))
                fh.write(chroma)
                count += 1
    return count


# The clips of the check: name -> (scenes, noise).  A scene given by `codes`
# has one letter per frame: "n" a new picture, "r" the picture of the frame
# before; `alternate` makes the new pictures flip between two drawings, so
# that all their pairs measure the same.
CLIPS = {
    # Clean telecine with grain, repeats at position 2; 67 frames, so the last
    # group runs past the end of the video.
    "telecine": ([{"frames": 67, "repeat": 2, "pan": 5}], 2),
    # Repeats at position 1, long enough that the save of a range near its
    # end starts on a group past frame 0: that save's first group then
    # follows a pair it never measured.
    "late": ([{"frames": 100, "repeat": 1, "pan": 5}], 2),
    # A cut in the middle of a group moves the repeats from position 1 to 3.
    "cut": ([{"frames": 33, "repeat": 1, "pan": 5}, {"frames": 37, "repeat": 3, "pan": -6}], 2),
    # Pan, a still stretch, pan again; the stretch has no repeats of its own.
    "still": ([{"frames": 25, "repeat": 4, "pan": 5}, {"frames": 20, "repeat": -1, "hold": 0},
               {"frames": 25, "repeat": 4, "pan": 5}], 1),
    # Animation held on twos and threes over the telecine.
    "held": ([{"frames": 35, "repeat": 0, "hold": 2, "pan": 7}, {"frames": 35, "repeat": 2, "hold": 3, "pan": 7}], 2),
    # A slow pan of one pixel per picture: pairs between the MSE levels,
    # where the SSIM and the block shift test decide.
    "slowpan": ([{"frames": 60, "repeat": 3, "pan": 1}], 3),
    # Half-pixel-like creep and sub-step motion with weaker noise.
    "creep": ([{"frames": 45, "repeat": 1, "pan": 0.5}, {"frames": 20, "repeat": -1, "pan": 1}], 1),
    # Combed telecine, native video without repeats in the middle (groups
    # without any repeat), then telecine again.
    "combed": ([{"frames": 30, "repeat": 2, "pan": 4, "combed": True}, {"frames": 22, "repeat": -1, "pan": 4},
                {"frames": 23, "repeat": 0, "pan": 4, "combed": True}], 2),
    # Noise-free groups of chosen shapes: a run that the cycle sits just past;
    # a steady cadence; a group without a repeat, a run dropped at its start
    # and a group whose first frame repeats the frame before it; repeats at
    # both ends; two isolated repeats; a still; then groups without a repeat
    # whose pairs all measure the same, then telecine again.
    "shapes": ([{"codes": "nnnnr" "nrrnn" "nnnnn" "nnrnn" "nnrnn" "nnnnn" "nrrrn" "rrnrn" "nnnnn" "nrnnn" "rnnnn"
                 "nrnrn" "nrrrr" "rrrrr", "pan": 6},
                {"codes": "n" * 15, "pan": 9, "alternate": True},
                {"codes": "nnrnn" * 2, "pan": 6}], 0),
}
