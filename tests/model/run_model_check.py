#!/usr/bin/env python3
"""Compares `varnelo decimate` frame by frame with the separately written
decision model (decision_model.py) on small synthetic clips, under many
settings, save ranges and user drop marks.

usage: run_model_check.py VARNELO [--work DIR] [--no-demo] [--jobs N]

Every case runs `varnelo decimate` with --log and --log-measures, replays the
save in the model from the measured pairs and reports every frame whose keep
or drop, change flag, marks, group drop or fallback mark differ, and any pair
that one side measured or tested for motion and the other did not.  The
clips are made here, plus the clip of `varnelo demo` (--no-demo leaves it
out).  Exit status 1 when a case differs.
"""

import argparse
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no cache files in the source tree

import decision_model  # noqa: E402
import model_clips  # noqa: E402

# Settings every clip is saved with (whole video).
SETTINGS = [
    [],
    ["prefer_cycle=1"],
    ["keep_cycle_on_panic=1"],
    ["prefer_cycle=1", "keep_cycle_on_panic=1"],
    ["mse_same=-52", "mse_diff=-24"],
    ["mse_same=-40", "mse_diff=-36", "small_motion=1", "keep_cycle_on_panic=1"],
    ["mse_same=-38", "mse_diff=-38"],
    ["ssim_diff=0"],
    ["ssim_diff=100"],
    ["ssim_diff=100", "mse_diff=-20", "small_motion=9"],
    ["small_motion=0"],
    ["small_motion=9"],
    ["small_motion=9", "prefer_cycle=1", "keep_cycle_on_panic=1"],
    ["pre_deinterlace=0"],
    # One MSE level moved past the other: the filter drags it back.
    ["mse_diff=-50"],
    ["mse_same=-20", "keep_cycle_on_panic=1"],
    # Steps of the save that must not touch the decisions.
    ["show_judgement=1", "keep_cycle_on_panic=1"],
    ["afs_vfr=0", "no_judge_while_editing=1"],
]

# Settings the ranges and the drop marks are tried with.
RANGE_SETTINGS = [
    [],
    ["prefer_cycle=1"],
    ["keep_cycle_on_panic=1"],
    ["ssim_diff=100", "small_motion=9", "keep_cycle_on_panic=1"],
]


# Rules that the cases must reach between them.
REQUIRED_RULES = [
    "block shift moved", "block shift still", "user mark", "no frame status", "no repeat",
    "cycle from previous group", "pattern of both groups", "prefer cycle", "run of 2 repeats", "run of 3 repeats",
    "run of 4 repeats", "boundary", "boundary: flag before the group not judged", "pair", "nearest repeat",
    "fallback: previous drop", "fallback: previous fallback", "fallback: least MSE",
]


def ranges_for(frames):
    return [None, "2:", "7:", "13:%d" % (frames - 12), "0:%d" % (frames - 9), "1:%d" % (frames - 5),
            "%d:" % (frames - 7)]


def marks_for(frames):
    # One frame; two frames of one group (from 0 and from 7); a run over a
    # group boundary; the last frame.
    return ["11", "21,23", "27,29", "33-37", str(frames - 1)]


def frame_count(path):
    with open(path, "rb") as fh:
        header = fh.readline().split()
    w = int([t for t in header if t.startswith(b"W")][0][1:])
    h = int([t for t in header if t.startswith(b"H")][0][1:])
    colour = ([t[1:] for t in header if t.startswith(b"C")] or [b"420jpeg"])[0]
    if colour.startswith(b"420"):
        size = w * h * 3 // 2
    elif colour.startswith(b"422"):
        size = w * h * 2
    elif colour.startswith(b"444"):
        size = w * h * 3
    else:
        size = w * h
    with open(path, "rb") as fh:
        first_line = len(fh.readline())
    # Frames carry no parameters here: "FRAME\n" and the samples.
    return (os.path.getsize(path) - first_line) // (size + 6)


def run_case(varnelo, work, case):
    name, clip, frames, settings, rng, marks = case
    base = os.path.join(work, name)
    args = [varnelo, "decimate", clip, "-o", base + ".y4m", "--log", base + ".csv", "--log-measures",
            base + ".pairs.csv", "--quiet", "--plugin-defaults"]
    for s in settings:
        args += ["--set", s]
    if rng:
        args += ["--range", rng]
    if marks:
        args += ["--drop-mark", marks]
    env = dict(os.environ, OMP_WAIT_POLICY="passive", OMP_NUM_THREADS=os.environ.get("MODEL_CHECK_THREADS", "2"))
    done = subprocess.run(args, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        return name, ["varnelo failed (%d): %s" % (done.returncode, done.stderr.strip())], None
    os.remove(base + ".y4m")
    changes = [(k, int(v)) for k, v in (s.split("=") for s in settings)]
    first, last = decision_model.parse_range(rng, frames) if rng else (0, frames - 1)
    drop = decision_model.parse_frames(marks) if marks else set()
    try:
        model, keep = decision_model.run(changes, frames, first, last, drop, base + ".pairs.csv")
    except decision_model.MissingInput as e:
        return name, ["model: %s" % e], None
    diffs = decision_model.compare(model, keep, decision_model.read_log(base + ".csv"), base + ".pairs.csv", first)
    return name, diffs, model.rules


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("varnelo")
    ap.add_argument("--work", default=None, help="keep the files here (default: a temporary directory)")
    ap.add_argument("--no-demo", action="store_true", help="leave out the clip of 'varnelo demo'")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = ap.parse_args(argv)
    varnelo = os.path.abspath(args.varnelo)

    bad = decision_model.check_classify_table()
    if bad:
        print("model: the window classification disagrees with its table: %s" % bad)
        return 1

    work = args.work or tempfile.mkdtemp(prefix="varnelo-model-")
    os.makedirs(work, exist_ok=True)
    try:
        clips = {}
        for name, (scenes, noise) in model_clips.CLIPS.items():
            path = os.path.join(work, name + ".y4m")
            clips[name] = (path, model_clips.write_clip(path, scenes, noise))
        if not args.no_demo:
            subprocess.run([varnelo, "demo", "-o", os.path.join(work, "demo")], check=True,
                           stdout=subprocess.DEVNULL, env=dict(os.environ, OMP_WAIT_POLICY="passive"))
            path = os.path.join(work, "demo", "demo_input.y4m")
            clips["demo"] = (path, frame_count(path))

        cases = []
        for clip, (path, frames) in clips.items():
            assert frame_count(path) == frames, clip

            def add(settings, rng=None, marks=None):
                label = "%s %s%s%s" % (clip, " ".join(settings) or "defaults", " --range " + rng if rng else "",
                                       " --drop-mark " + marks if marks else "")
                name = "%s-%d" % (clip, len(cases))
                cases.append((name, path, frames, settings, rng, marks, label))

            for settings in SETTINGS:
                add(settings)
            if clip == "demo":  # a long clip: the settings and a few ranges only
                for rng in ranges_for(frames)[1:4]:
                    add([], rng)
                continue
            for settings in RANGE_SETTINGS:
                for rng in ranges_for(frames)[1:]:
                    add(settings, rng)
            for settings in RANGE_SETTINGS[:3]:
                for marks in marks_for(frames):
                    add(settings, None, marks)
                    add(settings, "7:", marks)

        failed = 0
        rules = collections.Counter()
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = pool.map(lambda c: (c[6], run_case(varnelo, work, c[:6])), cases)
            for label, (name, diffs, dropped) in results:
                if diffs:
                    failed += 1
                    print("DIFFERS: %s (files %s.*)" % (label, os.path.join(work, name)))
                    for d in diffs[:12]:
                        print("    " + d)
                    if len(diffs) > 12:
                        print("    ... %d more" % (len(diffs) - 12))
                else:
                    rules.update(dropped)
        print("decision model check: %d cases on %d clips; rules met in the cases that agree:" % (len(cases), len(clips)))
        for rule in sorted(rules):
            print("    %-45s %d" % (rule, rules[rule]))
        # A check whose cases never reach a rule cannot catch a misreading of it.
        unmet = [r for r in REQUIRED_RULES if not rules[r]]
        if unmet:
            failed += 1
            print("DIFFERS: no case reaches %s" % ", ".join(unmet))
        print("%d passed, %d failed" % (len(cases) - failed, failed))
        return 1 if failed else 0
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
