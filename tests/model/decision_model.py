#!/usr/bin/env python3
"""A second, separately written model of Varnelo's keep/drop decisions.

It replays a save as the editor drives it (for each frame of the save, which
starts on the grid of groups from frame 0, up to LEAD_IN_GROUPS groups of
five before the group holding the range's first frame, in
order: the host's keep question, and for a kept frame the filter's look-ahead
over frames frame-1 .. frame+3) on the pair measures that the program
recorded, and answers keep or drop for every frame of the range.  The
measures are inputs here, the decisions are not: the change flags, the group
analyses, the cycle and the fallback for groups without a repeat are all
worked out again from the measures, the settings and the user's drop marks.

Inputs come from `varnelo decimate ... --log LOG.csv --log-measures PAIRS.csv`:
PAIRS.csv has one line per measured pair n (frames n and n + 1) with its MSE,
its smallest block SSIM and, where the program ran the block shift test on
the pair, its outcome ("*" moved, "=" not).

Used as a library by run_model_check.py, or on its own:

  decision_model.py --log LOG.csv --measures PAIRS.csv --frames N
                    [--range A:B] [--set ID=VALUE ...] [--drop-mark 12,40-44]

prints "frame,keep" lines, and with --compare checks them (and the records
the log shows) against the log; exit status 1 on any difference.
"""

import argparse
import collections
import csv
import sys

TRACK_IDS = ["mse_same", "mse_diff", "ssim_diff", "small_motion"]
TRACK_DEFAULTS = {"mse_same": -44, "mse_diff": -32, "ssim_diff": 87, "small_motion": 2}
CHECK_IDS = ["reset_settings", "clear_cache", "prefer_cycle", "pre_deinterlace", "afs_vfr",
             "keep_cycle_on_panic", "no_judge_while_editing", "show_judgement"]
CHECK_DEFAULTS = {"prefer_cycle": 0, "pre_deinterlace": 1, "afs_vfr": 1, "keep_cycle_on_panic": 0,
                  "no_judge_while_editing": 0, "show_judgement": 0}


class MissingInput(Exception):
    """The model needs a measure or a block shift outcome that the program never produced."""


def trunc_div(a, b):
    """Integer division rounding toward zero, as C does."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def trunc_mod(a, b):
    return a - trunc_div(a, b) * b


# ---------------------------------------------------------------------------
# Settings, as the settings window leaves them after a list of changes.

def apply_settings(changes):
    """changes: list of (id, value) in the order given.  Returns the settings
    dict.  Moving one MSE level past the other drags the moved one back to the
    other's value, as the filter's update handler does."""
    s = dict(TRACK_DEFAULTS)
    s.update(CHECK_DEFAULTS)
    for name, value in changes:
        if name not in s:
            raise ValueError("unknown setting " + name)
        s[name] = value
        a, b = s["mse_same"], s["mse_diff"]
        if name in ("mse_same", "mse_diff") and a > b:
            if name == "mse_same":
                s["mse_same"] = b
            else:
                s["mse_diff"] = a
    return s


# ---------------------------------------------------------------------------
# Five-flag window classification.

def classify(f):
    """(kind, phase, unique) of five change flags, earliest first."""
    longest = 0
    run = 0
    for x in f:
        run = run + 1 if x == 0 else 0
        longest = max(longest, run)
    kind = 5 if longest == 5 else longest + 1
    phase = 0
    if longest == 1:
        phase = f.index(0)
    elif longest == 2:
        starts = [p for p in range(4) if f[p] == 0 and f[p + 1] == 0]
        phase = starts[-1]
    elif longest in (3, 4):
        for p in range(5):
            if all(f[q] == 0 for q in range(p, p + longest)):
                phase = p
                break
    unique = 0 if longest == 1 and f.count(0) >= 2 else 1
    return kind, phase, unique


# The whole mapping written out by hand, to check classify() against.
CLASSIFY_TABLE = """
00000 5 0 1|00001 5 0 1|00010 4 0 1|00011 4 0 1|00100 3 3 1|00101 3 0 1|00110 3 0 1|00111 3 0 1
01000 4 2 1|01001 3 2 1|01010 2 0 0|01011 2 0 0|01100 3 3 1|01101 2 0 0|01110 2 0 0|01111 2 0 1
10000 5 1 1|10001 4 1 1|10010 3 1 1|10011 3 1 1|10100 3 3 1|10101 2 1 0|10110 2 1 0|10111 2 1 1
11000 4 2 1|11001 3 2 1|11010 2 2 0|11011 2 2 1|11100 3 3 1|11101 2 3 1|11110 2 4 1|11111 1 0 1
"""


def check_classify_table():
    bad = []
    for entry in CLASSIFY_TABLE.replace("\n", "|").split("|"):
        if not entry.strip():
            continue
        bits, kind, phase, unique = entry.split()
        flags = [int(c) for c in bits]
        want = (int(kind), int(phase), int(unique))
        if classify(flags) != want:
            bad.append((bits, classify(flags), want))
    return bad


# ---------------------------------------------------------------------------
# The save.

class Model:
    def __init__(self, settings, frame_count, mse, ssim, moved, drop_marks):
        self.s = settings
        self.frame_count = frame_count
        self.mse = mse            # pair n -> float
        self.ssim = ssim          # pair n -> float
        self.moved = moved        # pair n -> bool, where the program ran the block shift test
        self.drop_marks = set(drop_marks)
        self.same_level = 10.0 ** (settings["mse_same"] / 10.0)
        self.diff_level = 10.0 ** (settings["mse_diff"] / 10.0)
        self.ssim_level = settings["ssim_diff"] / 100.0
        self.divisions = min(max(settings["small_motion"], 0), 9)
        # The filter's records, all emptied when a save starts.
        self.measured = set()
        self.change_flags = {}
        self.mse_marks = {}
        self.ssim_marks = {}
        self.motion_marks = {}
        self.group_marks = {}
        self.panic_marks = {}
        self.block_tests = set()  # pairs whose block shift outcome was used
        self.rules = collections.Counter()  # which rule settled each group, each fallback

    # -- measures -----------------------------------------------------------
    def ensure_metrics(self, n):
        # A pair measured here but not by the program shows in compare().
        self.measured.add(n)

    def measures(self, n):
        if n not in self.mse or n not in self.ssim:
            raise MissingInput("pair %d is judged here but the program has no measures of it" % n)
        return self.mse[n], self.ssim[n]

    # -- one pair -----------------------------------------------------------
    def judge(self, i, n, s):
        if n in self.measured and n in self.change_flags:
            return
        self.ensure_metrics(n)
        mse, ssim = self.measures(n)
        if mse < self.same_level:
            self.mse_marks[s] = "="
        elif mse < self.diff_level:
            self.mse_marks[s] = "?"
        else:
            self.mse_marks[s] = "|"
        self.ssim_marks[s] = "|" if ssim < self.ssim_level else "="
        if mse < self.same_level:
            flag = 0
        elif mse >= self.diff_level:
            flag = 1
        elif ssim < self.ssim_level:
            flag = 1
        elif self.divisions == 0:
            flag = 0
        else:
            if n not in self.moved:
                raise MissingInput("pair %d needs the block shift test here, but the program did not run it" % n)
            self.block_tests.add(n)
            self.rules["block shift moved" if self.moved[n] else "block shift still"] += 1
            if self.moved[n]:
                self.motion_marks[s] = "*"
                flag = 1
            else:
                self.motion_marks[s] = "="
                flag = 0
        self.change_flags[n] = flag
        if i <= 4:
            self.group_marks[s] = False

    # -- one group ----------------------------------------------------------
    def user_position(self, base):
        for j in range(5):
            frame = base + j
            if frame < 0 or frame >= self.frame_count:
                return -2
            if frame in self.drop_marks:
                return j
        return -1

    def analyse_group(self, saveno, frame):
        g0 = trunc_div(saveno, 5) * 5
        base = frame - (saveno - g0)
        for i in range(10):
            self.judge(i, base + i, g0 + i)
        cf = self.change_flags
        a = [cf[base + j] for j in range(5)]
        c = [cf[base + j] | cf[base + 5 + j] for j in range(5)]
        r1 = classify(a)
        r2 = classify(c)
        user = self.user_position(base)
        if r2[0] == 2 and r2[2] == 1:
            kind, phase, f, own = 2, r2[1], c, False
        else:
            kind, phase, f, own = r1[0], r1[1], a, True

        if user >= 0:
            result = user
            self.rules["user mark"] += 1
        elif user == -2:
            self.rules["no frame status"] += 1
            return self.complete(g0, -2)
        elif own and kind == 1:
            self.rules["no repeat"] += 1
            return self.complete(g0, -1)
        else:
            cycle = 0
            for p in (4, 3, 2, 1):
                key = g0 - 5 + p
                if key < 0:
                    continue
                if key not in self.group_marks:
                    self.group_marks[key] = False
                if self.group_marks[key]:
                    cycle = p
                    break

            def droppable(p):
                return f[p] == 0 or (p > 0 and f[p - 1] == 0)

            if cycle:
                self.rules["cycle from previous group"] += 1
            if not own:
                self.rules["pattern of both groups"] += 1
            if self.s["prefer_cycle"] and droppable(cycle):
                result = cycle
                self.rules["prefer cycle"] += 1
            elif kind >= 3:
                self.rules["run of %d repeats" % (kind - 1)] += 1
                last = phase + kind - 1
                result = phase if cycle <= phase else last if cycle >= phase + kind else cycle
            else:
                # Boundary: the group's first frame repeats the frame before the
                # group.  A flag not judged yet counts as a change.
                before = cf.get(base - 1, 1)
                if cycle == 0 and a[0] == 0 and base >= 2 and base - 1 not in cf:
                    self.rules["boundary: flag before the group not judged"] += 1
                if cycle == 0 and a[0] == 0 and base >= 2 and before == 0:
                    result = 4
                    self.rules["boundary"] += 1
                elif a[4] == 0 and a[0] == 0:
                    result = 4
                    self.rules["pair"] += 1
                else:
                    self.rules["nearest repeat"] += 1
                    up = [p for p in range(cycle, 5) if droppable(p)]
                    down = [p for p in range(0, cycle) if droppable(p)]
                    result = up[0] if up else down[-1]
        self.group_marks[g0 + result] = True
        return self.complete(g0, result)

    def complete(self, g0, result):
        for s in range(g0, g0 + 5):
            self.group_marks.setdefault(s, False)
        return result

    # -- fallback for a group without a choice --------------------------------
    def panic(self, group_start, group_pos, frame):
        r = -1
        if self.s["keep_cycle_on_panic"]:
            for j in range(group_start, group_start + 5):
                if self.group_marks.get(j - 5) is True:
                    r = j - group_start
                    self.rules["fallback: previous drop"] += 1
                    self.panic_marks[j] = "x"
                    break
            if r == -1:
                for j in range(group_start, group_start + 5):
                    if self.panic_marks.get(j - 5) == "x":
                        r = j - group_start
                        self.rules["fallback: previous fallback"] += 1
                        self.panic_marks[j] = "x"
                        break
        if r == -1:
            f0 = frame - group_pos
            best = f0
            for n in range(f0 + 1, f0 + 5):
                if self.measures(n)[0] < self.measures(best)[0]:
                    best = n
            r = best - f0
            self.rules["fallback: least MSE"] += 1
            self.panic_marks[group_start + r] = "x"
        return r

    # -- one question ---------------------------------------------------------
    def decide_frame(self, saveno, frame, for_save):
        gpos = trunc_mod(saveno, 5)
        gstart = saveno - gpos
        self.ensure_metrics(frame + 8)
        k = -1
        absent = False
        for j in range(5):
            key = gstart + j
            if key not in self.group_marks:
                absent = True
                continue
            if self.group_marks[key]:
                k = j
                break
        if absent:
            k = self.analyse_group(saveno, frame)
        if 0 <= k <= 4:
            return 0 if saveno == gstart + k else 1
        if k == -2:
            return 1
        r = self.panic(gstart, gpos, frame)
        if for_save:
            return 0 if saveno == gstart + r else 1
        return 1

    def save(self, first, last):
        """Keep (1) or drop (0) for every frame first..last, in order."""
        keep = {}
        for frame in range(first, last + 1):
            keep[frame] = self.decide_frame(frame - first, frame, True)
            if keep[frame]:
                for j in range(5):
                    m = frame - 1 + j
                    if m >= 0:
                        self.decide_frame(m - first, m, False)
        return keep


# ---------------------------------------------------------------------------
# Files.

def read_measures(path, with_flags=False):
    mse, ssim, moved, flags = {}, {}, {}, {}
    with open(path, newline="") as fh:
        for row in csv.DictReader(fh):
            n = int(row["pair"])
            mse[n] = float(row["mse"])
            ssim[n] = float(row["ssim"])
            if row["motion"] in ("*", "="):
                moved[n] = row["motion"] == "*"
            if row["change"]:
                flags[n] = int(row["change"])
    return (mse, ssim, moved, flags) if with_flags else (mse, ssim, moved)


def read_log(path):
    with open(path, newline="") as fh:
        return list(csv.DictReader(fh))


def parse_frames(text):
    frames = set()
    for item in text.split(","):
        dash = item.find("-", 1)
        if dash < 0:
            frames.add(int(item))
        else:
            frames.update(range(int(item[:dash]), int(item[dash + 1:]) + 1))
    return frames


def parse_range(text, frame_count):
    first, _, last = text.partition(":")
    return int(first), int(last) if last else frame_count - 1


# Groups of five the command's save reads before the group holding a range's
# first frame, for the filter's memory of the cadence; their frames are
# decided but not written.
LEAD_IN_GROUPS = 12


def save_start(first):
    """The first frame of the save of a range that starts at first: on the
    grid of groups of the whole save (from frame 0), LEAD_IN_GROUPS groups
    before the group holding first, frame 0 at the most."""
    return max(max(first, 0) // 5 - LEAD_IN_GROUPS, 0) * 5


def run(settings_changes, frame_count, first, last, drop_marks, measures_path):
    mse, ssim, moved = read_measures(measures_path)
    model = Model(apply_settings(settings_changes), frame_count, mse, ssim, moved, drop_marks)
    keep = model.save(save_start(first), last)
    return model, {n: k for n, k in keep.items() if n >= first}


def compare(model, keep, log_rows, measures_path, first):
    """Differences between the model and the program, as text lines."""
    diffs = []
    mse, _, moved, flags = read_measures(measures_path, with_flags=True)
    frames = [int(r["frame"]) for r in log_rows]
    if frames != sorted(keep):
        diffs.append("log frames %s..%s differ from the range" % (frames[:1], frames[-1:]))
    for row in log_rows:
        n = int(row["frame"])
        if n not in keep:
            continue
        s = n - save_start(first)
        got = int(row["keep"])
        if got != keep[n]:
            diffs.append("frame %d: program %s, model %s" % (n, "keeps" if got else "drops",
                                                              "keeps" if keep[n] else "drops"))

        def record(name, value, program):
            if value != program:
                diffs.append("frame %d: %s program %r, model %r" % (n, name, program, value))

        record("change flag", str(model.change_flags[n]) if n in model.change_flags else "", row["change"])
        record("mse mark", model.mse_marks.get(s, ""), row["mse_mark"])
        record("ssim mark", model.ssim_marks.get(s, ""), row["ssim_mark"])
        record("motion mark", model.motion_marks.get(s, ""), row["motion_mark"])
        gm = model.group_marks.get(s)
        record("group drop", "" if gm is None else ("1" if gm else "0"), row["group_drop"])
        record("panic", "1" if model.panic_marks.get(s) == "x" else "0", row["panic"])
        if row["mse"] and float(row["mse"]) != mse.get(n):
            diffs.append("frame %d: the log's MSE %s is not the measure %r" % (n, row["mse"], mse.get(n)))
    if flags != model.change_flags:
        pairs = sorted(n for n in set(flags) | set(model.change_flags) if flags.get(n) != model.change_flags.get(n))
        diffs.append("change flags differ for pairs %s (program %s, model %s)"
                     % (pairs[:10], [flags.get(n) for n in pairs[:10]], [model.change_flags.get(n) for n in pairs[:10]]))
    program_pairs = set(mse)
    if model.measured != program_pairs:
        only_p = sorted(program_pairs - model.measured)
        only_m = sorted(model.measured - program_pairs)
        diffs.append("measured pairs differ: program only %s, model only %s" % (only_p[:10], only_m[:10]))
    if set(model.block_tests) != set(moved):
        diffs.append("block shift tests differ: program only %s, model only %s"
                     % (sorted(set(moved) - model.block_tests)[:10], sorted(model.block_tests - set(moved))[:10]))
    return diffs


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--log", required=True)
    ap.add_argument("--measures", required=True)
    ap.add_argument("--frames", type=int, required=True, help="frame count of the video")
    ap.add_argument("--range", default=None)
    ap.add_argument("--set", action="append", default=[])
    ap.add_argument("--drop-mark", action="append", default=[])
    ap.add_argument("--compare", action="store_true")
    args = ap.parse_args(argv)
    changes = []
    for item in args.set:
        name, _, value = item.partition("=")
        changes.append((name, int(value)))
    first, last = parse_range(args.range, args.frames) if args.range else (0, args.frames - 1)
    marks = set()
    for text in args.drop_mark:
        marks |= parse_frames(text)
    model, keep = run(changes, args.frames, first, last, marks, args.measures)
    if not args.compare:
        for n in sorted(keep):
            print("%d,%d" % (n, keep[n]))
        return 0
    diffs = compare(model, keep, read_log(args.log), args.measures, first)
    for d in diffs:
        print(d)
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
