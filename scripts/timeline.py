#!/usr/bin/env python3
"""The timeline of the launcher's start, up to its first frame.

Starts the launcher of a game folder N times (one more start first, not
counted, fills its font cache as a player's first start does) with the
timeline shim preloaded (bench/startup/timeline_shim.c), each start in the
game folder with its own runtime, configuration and cache folders, and the
bench's stand-in for Wine (WINE=startup_child, as `make bench` starts it).
Prints, for every step seen in most starts, its median time from the
launcher's spawn and, on the main thread, the median time since the step
before it, ranked.

  scripts/timeline.py --game <folder with tarnis-launcher> [--runs 20]
                      [--build build/release] [--bare]

--bare times the bench's bare Xlib program (the same picture) instead.

Run it where DISPLAY names an X server (under xvfb-run, say).
"""
import argparse
import collections
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def Median(values):
    return statistics.median(values) if values else float("nan")


def Quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))] if ordered else float("nan")


def Run(command, game, env, out, timeout=10.0):
    """One start: the shim's lines, the main thread's id and the spawn time."""
    if os.path.exists(out):
        os.unlink(out)
    t0 = time.monotonic_ns()
    child = subprocess.Popen(command, cwd=game, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    until = time.monotonic() + timeout
    while not os.path.exists(out) and time.monotonic() < until and child.poll() is None:
        time.sleep(0.002)
    # What comes after the first frame (the font check, the second put) too.
    time.sleep(0.4)
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(5)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    if not os.path.exists(out):
        return None
    lines = []
    main = None
    with open(out) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 3:
                continue
            ns, thread, what = int(parts[0]), int(parts[1]), parts[2]
            if what == "pid":
                main = thread
                continue
            lines.append((ns - t0, thread, what))
    return main, lines


def Key(what, game, cache):
    """The step a line marks; None for what is not followed."""
    m = re.match(r"open (.*) = (-?\d+)$", what)
    if m:
        path, fd = m.group(1), int(m.group(2))
        failed = "" if fd >= 0 else " (missing)"
        if path.startswith(game + "/"):
            return "open " + path[len(game) + 1:] + failed
        if path.startswith(cache + "/"):
            return "open cache " + path[len(cache) + 1:] + failed
        if re.search(r"\.(ttf|otf|pfb|ttc|pcf(\.gz)?)$", path, re.I):
            return "open font " + os.path.basename(path) + failed
        if path.startswith(("/etc/fonts", "/usr/share/fontconfig", "/var/cache/fontconfig")) or "fontconfig" in path:
            return "open fontconfig's files"
        if not path.startswith("/"):
            return "open " + path + failed
        return None
    if re.match(r"XNextEvent \d+$", what):
        names = {"12": "Expose", "19": "MapNotify", "22": "ConfigureNotify", "28": "PropertyNotify",
                 "9": "FocusIn", "15": "VisibilityNotify", "21": "ReparentNotify"}
        code = what.split()[1]
        return "event " + names.get(code, code)
    return what


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--bare", action="store_true", help="bare Xlib (the bench's startup_bare_x11) instead")
    parser.add_argument("--cold", action="store_true",
                        help="every start with an empty cache folder (no font remembered), as a player's first start")
    args = parser.parse_args()
    game = os.path.realpath(args.game)
    launcher = os.path.join(game, "tarnis-launcher")
    build = os.path.realpath(args.build)
    shim = os.path.join(build, "bench/startup/startup_timeline_shim.so")
    child = os.path.join(build, "bench/startup/startup_child")
    for path in (launcher, shim, child):
        if not os.path.exists(path):
            sys.exit("timeline: %s is missing" % path)
    command = [launcher]
    if args.bare:
        command = [os.path.join(build, "bench/startup/startup_bare_x11"), os.path.join(game, "launcher/background.bmp")]

    scratch = tempfile.mkdtemp(prefix="tarnis-timeline-")
    try:
        cache = os.path.join(scratch, "cache")
        os.makedirs(cache)
        runs = []
        for number in range(args.runs + 1):
            runtime = os.path.join(scratch, "run-%d" % number)
            os.makedirs(runtime, mode=0o700)
            if args.cold:
                cache = os.path.join(runtime, "cache")
                os.makedirs(cache)
            env = dict(os.environ)
            env.update({
                "LD_PRELOAD": shim,
                "TARNIS_TIMELINE_OUT": os.path.join(scratch, "timeline"),
                "XDG_RUNTIME_DIR": runtime,
                "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
                "XDG_CACHE_HOME": cache,
                "WINE": child,
            })
            got = Run(command, game, env, env["TARNIS_TIMELINE_OUT"])
            if got and number > 0:
                runs.append(got)
            # The X server is still busy with the start before for a while:
            # a start right after it waits 20-30 ms for its display.
            time.sleep(0.5)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if not runs:
        sys.exit("timeline: no start wrote its timeline")

    # Per start: the first time of each step, up to the end of the first put.
    firsts = []
    frames = []
    for main_thread, lines in runs:
        others = {}
        seen = {}
        frame = None
        for ns, thread, what in lines:
            if what.startswith(("XShmPutImage done", "XPutImage done")) and frame is None:
                frame = ns
            key = Key(what, game, cache)
            if key is None:
                continue
            if thread == main_thread:
                where = "main"
            else:
                others.setdefault(thread, "thread %d" % (len(others) + 1))
                where = others[thread]
            key = (where, key)
            if key not in seen:
                seen[key] = ns
        if frame is None:
            continue
        frames.append(frame / 1e6)
        firsts.append({k: v / 1e6 for k, v in seen.items() if v <= frame})
    if not frames:
        sys.exit("timeline: no start put a picture")
    common = collections.Counter(k for f in firsts for k in f)
    keys = [k for k, n in common.items() if n * 2 >= len(firsts)]
    keys.sort(key=lambda k: Median([f[k] for f in firsts if k in f]))

    print("%d starts; first put done at %.2f ms (median; %.2f-%.2f p10-p90) after the spawn"
          % (len(frames), Median(frames), Quantile(frames, 0.1), Quantile(frames, 0.9)))
    print("\n%-9s %-52s %9s %9s" % ("thread", "step (first time)", "median", "p10-p90"))
    for where, key in keys:
        values = [f[(where, key)] for f in firsts if (where, key) in f]
        print("%-9s %-52s %9.2f %4.2f-%.2f" % (where, key[:52], Median(values), Quantile(values, 0.1),
                                             Quantile(values, 0.9)))

    # On the main thread: the time from each step to the next, ranked.
    mains = [k for k in keys if k[0] == "main"]
    gaps = []
    for before, after in zip([None] + mains, mains):
        values = []
        for f in firsts:
            if after in f and (before is None or before in f):
                values.append(f[after] - (f[before] if before else 0.0))
        gaps.append((Median(values), before[1] if before else "spawn", after[1]))
    print("\nmain thread, from one step to the next (median ms), ranked:")
    for value, before, after in sorted(gaps, reverse=True):
        print("%8.2f  %s -> %s" % (value, before[:40], after[:40]))


if __name__ == "__main__":
    main()
