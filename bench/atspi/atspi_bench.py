#!/usr/bin/python3
# What the screen readers' bridge costs on Linux (linux/AtSpi.cpp), with the
# accessibility bus on: in a session of its own (a session bus, the
# accessibility bus, assistive technologies said to be on), the launcher is
# started RUNS times with the bridge and RUNS times without it
# (TARNIS_NO_ACCESSIBILITY), interleaved, and measured:
#   - registered: from the bridge's start (after the first frame) to the
#     registry's answer to Embed, from the bridge's own trace;
#   - first answer: a client's first question to the window once it is on the
#     bus (the window's name, nothing cached), and the median of 200 more;
#   - memory: the launcher's proportional set size (Pss) and its resident
#     size once the menu is up and was read, with against without.
# Run under an X server (scripts/bench.sh starts Xvfb when there is none).
#
#   atspi_bench.py <game folder with tarnis-launcher> [RUNS]
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

CAPTION_WAIT = 20.0


def smaps(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1]] = int(parts[1])
    return values


def mapped(pid, name):
    with open("/proc/%d/maps" % pid) as f:
        return name in f.read()


def find_app(pid, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.005)
    return None


def run(game, bridge):
    env = dict(os.environ)
    env["TARNIS_ATSPI_TRACE"] = "1"
    # No Wine: the registry job would make Wine's default prefix in this home.
    env["WINE"] = os.path.join(game, "no-wine", "wine")
    if not bridge:
        env["TARNIS_NO_ACCESSIBILITY"] = "1"
    launcher = subprocess.Popen([os.path.join(game, "tarnis-launcher")], cwd=game, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, bufsize=1)
    stamps = {}

    def read_trace():
        for line in launcher.stderr:
            if line.startswith("atspi: "):
                stamps.setdefault(line.split()[1], time.monotonic())

    reader = threading.Thread(target=read_trace, daemon=True)
    reader.start()
    result = {}
    try:
        if bridge:
            app = find_app(launcher.pid, CAPTION_WAIT)
            if app is None:
                raise RuntimeError("the launcher did not come onto the bus")
            start = time.monotonic()
            window = app.get_child_at_index(0)
            window.get_name()
            result["first"] = (time.monotonic() - start) * 1000
            times = []
            for _ in range(200):
                Atspi.Accessible.clear_cache(window)
                t = time.monotonic()
                window.get_name()
                times.append((time.monotonic() - t) * 1000)
            result["median"] = statistics.median(times)
            if "start" in stamps and "embedded" in stamps:
                result["registered"] = (stamps["embedded"] - stamps["start"]) * 1000
        else:
            time.sleep(1.0)
        time.sleep(0.5)
        result.update(smaps(launcher.pid))
        result["glib"] = mapped(launcher.pid, "libglib-2.0")
    finally:
        launcher.terminate()
        launcher.wait(10)
    return result


def main():
    # Absolute: the launcher is started in its game folder by its path.
    game = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tempfile.mkdtemp(prefix="tarnis-atspi-bench-")
    runtime = os.path.join(root, "run")
    os.mkdir(runtime, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    os.environ["XDG_CONFIG_HOME"] = os.path.join(root, "config")
    os.environ["TARNIS_LOCK_DIR"] = os.path.join(root, "locks")
    os.environ["SDL_AUDIODRIVER"] = "disk"
    os.environ["SDL_DISKAUDIOFILE"] = "/dev/null"
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    address = "unix:path=" + os.path.join(runtime, "bus")
    helpers = [subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + address],
                                start_new_session=True, stdout=subprocess.DEVNULL)]
    try:
        while not os.path.exists(os.path.join(runtime, "bus")):
            time.sleep(0.01)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        helpers.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                        start_new_session=True))
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus"]
        while subprocess.call(ask + ["org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) != 0:
            time.sleep(0.05)
        subprocess.check_call(ask + ["org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                     "string:IsEnabled", "variant:boolean:true"], stdout=subprocess.DEVNULL)
        with_bridge, without = [], []
        for _ in range(runs):
            with_bridge.append(run(game, True))
            without.append(run(game, False))

        def median(rows, key):
            values = [r[key] for r in rows if key in r]
            return statistics.median(values) if values else float("nan")

        print("bridge on the accessibility bus, %d runs each (medians):" % runs)
        print("  registered (bridge start to Embed answered): %.2f ms" % median(with_bridge, "registered"))
        print("  first answer to a client (window name):      %.2f ms" % median(with_bridge, "first"))
        print("  later answers (name, nothing cached):        %.3f ms" % median(with_bridge, "median"))
        print("  Pss with / without the bridge: %.0f / %.0f KiB (%+.0f KiB)" %
              (median(with_bridge, "Pss"), median(without, "Pss"),
               median(with_bridge, "Pss") - median(without, "Pss")))
        print("  Rss with / without the bridge: %.0f / %.0f KiB (%+.0f KiB)" %
              (median(with_bridge, "Rss"), median(without, "Rss"),
               median(with_bridge, "Rss") - median(without, "Rss")))
        print("  GLib mapped: %s" % any(r["glib"] for r in with_bridge + without))
    finally:
        for helper in reversed(helpers):
            try:
                os.killpg(helper.pid, 15)
            except ProcessLookupError:
                pass
            helper.wait(10)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
