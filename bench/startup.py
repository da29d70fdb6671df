#!/usr/bin/env python3
"""Start-up figures of the real program on a virtual X display, each run with a fresh home.

  python3 bench/startup.py [--binary build/corvantine_vell] [--runs 5] [--idle-only]
                           [--stages picker,login,...] [--scales 1,1.5] [--themes official,auroraVivra]
                           [--sizes 1180x760,940x640]

Per run: the time from exec to the first painted frame of the window (the program writes it to
VELL_FIRST_FRAME_FILE), the resident memory 10 s after start, and the CPU use over the next 20 s.
The shown runs start normally (a fresh home opens on the theme picker); the hidden runs start
with --minimized, as the autostart entry does, so the window stays in the tray. A window that
starts minimised stays hidden only where a notification area can bring it back, so the display
gets one: wmdocker (apt-get install wmdocker).
Prints the medians and each run's figures.

Then the idle CPU of every stage, shown with the window active and left alone: the theme picker,
the sign-in views (e-mail login, code login, registration, forgotten password; reached by
clicking at their places in the window) and home, signed in against the development service
(devservice/server.js on its own ports 8443/8444: skipped when they are taken). Each at every
scale (QT_SCALE_FACTOR), theme and window size (a stage is reached at the start size, then the
window is resized with xdotool), next to the theme's backdrop alone at that size (the program with
its stage hidden, VELL_BENCH_BACKDROP_ONLY); the goal is no stage above its backdrop plus 2 % of a
core. Each run of a stage is measured over the same seconds as a run of its backdrop alone, each
program on a display of its own: a shared machine's speed drifts by as much as the goal over a
minute, and so weighs on both alike. The excess is the median of the pairs' differences. The home
stage takes the ports 8443/8444: run it under the trial lock
(flock /tmp/vell-trial.lock python3 bench/startup.py ...).
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def start_display(size="1920x1080"):
    for number in range(140, 200):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return server, f":{number}"
            if server.poll() is not None:
                break
            time.sleep(0.05)
        server.kill()
    sys.exit("no free X display for Xvfb")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime, fields 14 and 15 of the line, counted from the state field here.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def one_run(binary, display, hidden):
    home = tempfile.mkdtemp(prefix="vell-startup-")
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    probe = os.path.join(home, "first-frame")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               DISPLAY=display, QT_QPA_PLATFORM="xcb", VELL_FIRST_FRAME_FILE=probe)
    arguments = [binary] + (["--minimized"] if hidden else [])
    started = time.time()
    program = subprocess.Popen(arguments, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        first_frame = None
        if not hidden:
            deadline = started + 20
            while time.time() < deadline and program.poll() is None:
                if os.path.exists(probe) and os.path.getsize(probe) > 0:
                    with open(probe) as f:
                        first_frame = int(f.read()) - started * 1000
                    break
                time.sleep(0.005)
        time.sleep(max(0.0, started + 10 - time.time()))
        if program.poll() is not None:
            sys.exit(f"the program ended early with code {program.returncode}")
        rss = resident_mib(program.pid)
        cpu_before = cpu_seconds(program.pid)
        window_start = time.time()
        time.sleep(20)
        cpu = (cpu_seconds(program.pid) - cpu_before) / (time.time() - window_start) * 100
        return first_frame, rss, cpu
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        shutil.rmtree(home, ignore_errors=True)


# --- Idle CPU of each stage ---------------------------------------------------------------

WINDOW = (1180, 760)  # the program's window at start, in logical pixels

# Where each sign-in view is reached from the e-mail login view: clicks in logical window
# coordinates, as laid out at the start size.
EMAIL_FIELD = (888, 319)
PASSWORD_FIELD = (888, 414)
STAGE_CLICKS = {
    "login": [],
    "login-code": [(797, 209)],
    "registration": [(846, 692)],
    "forgot": [(775, 462)],
}


class Pointer:
    """Clicks and keys on an X display through XTest."""

    def __init__(self, display):
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeycodeToKeysym.restype = ctypes.c_ulong
        self.x11.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            sys.exit(f"cannot open the display {display}")

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)
        time.sleep(0.4)

    def key(self, name):
        keysym = self.x11.XStringToKeysym(name.encode())
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        shifted = self.x11.XKeycodeToKeysym(self.display, code, 0) != keysym
        shift = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(b"Shift_L"))
        if shifted:
            self.xtst.XTestFakeKeyEvent(self.display, shift, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        if shifted:
            self.xtst.XTestFakeKeyEvent(self.display, shift, 0, 0)
        self.x11.XFlush(self.display)
        time.sleep(0.03)

    def type(self, text):
        names = {"@": "at", ".": "period", "-": "minus", "_": "underscore"}
        for c in text:
            self.key(names.get(c, c))


def window_place(display, wait=0.0):
    """Left, top and width of the program's window on the screen, from xwininfo; waits up to
    `wait` seconds for it to appear (a loaded machine or an animated theme starts slower)."""
    deadline = time.time() + wait
    while True:
        place = _window_place(display)
        if place is not None or time.time() >= deadline:
            break
        time.sleep(0.25)
    if place is None:
        sys.exit("the program's window is not on the display")
    return place


def _window_place(display):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True).stdout
    places = []
    for line in tree.splitlines():
        fields = line.split()
        # ... "Corvantine Vell": (...)  WIDTHxHEIGHT+x+y  +X+Y (the last two: relative and absolute)
        if '"Corvantine Vell"' in line and len(fields) >= 2 and fields[-1].startswith("+"):
            width = int(fields[-2].split("x")[0])
            left, top = (int(v) for v in fields[-1].split("+")[1:3])
            places.append((width, left, top))
    if places:
        width, left, top = max(places)
        return left, top, width
    return None


def resize_window(display, size):
    """Resizes the program's window to `size` screen pixels and waits until it has that width."""
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--name", "^Corvantine Vell$"], env=env, capture_output=True, text=True)
    windows = found.stdout.split()
    if not windows:
        sys.exit("the program's window is not on the display")
    for window in windows:
        subprocess.run(["xdotool", "windowsize", window, str(size[0]), str(size[1])], env=env, capture_output=True)
    for _ in range(50):
        if window_place(display)[2] == size[0]:
            return
        time.sleep(0.1)
    sys.exit(f"the window did not take the size {size[0]}x{size[1]}")


def start_devservice(password):
    """The development service on its usual ports, or None when it cannot start there."""
    state = tempfile.mkdtemp(prefix="vell-startup-devservice-")
    ready = os.path.join(state, "ready.json")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devservice", "server.js")
    service = subprocess.Popen(["node", script], env=dict(os.environ, VELL_DEV_READY_FILE=ready, VELL_DEV_PASSWORD=password),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(ready):
            return service, state
        if service.poll() is not None:
            break
        time.sleep(0.1)
    service.kill()
    service.wait()
    shutil.rmtree(state, ignore_errors=True)
    return None, None


def idle_run(binary, display, screen, stage, scale, theme, size, password, settle, seconds, shots=None, together=None):
    """CPU use of the program left alone on `stage` (or its backdrop alone), in % of a core;
    measured from when every party of `together` (a threading.Barrier) is ready."""
    home = tempfile.mkdtemp(prefix="vell-startup-")
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    if stage != "picker":
        folder = os.path.join(home, ".config", "Corvantine", "Vell")
        os.makedirs(folder)
        with open(os.path.join(folder, "preferences.ini"), "w") as f:
            f.write(f"[General]\nlumvane.theme={theme}\nlumvane.themeChosen=true\n")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(scale))
    if stage == "backdrop":
        env["VELL_BENCH_BACKDROP_ONLY"] = "1"
    program = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pointer = Pointer(display)
    try:
        time.sleep(4)
        left, top, width = window_place(display, wait=20)
        # Logical window coordinates to the screen's; the window keeps its start size.
        ratio = width / WINDOW[0]
        at = lambda point: (left + point[0] * ratio, top + point[1] * ratio)
        if stage == "home":
            pointer.click(*at(EMAIL_FIELD))
            pointer.type("arash@vell.local")
            pointer.click(*at(PASSWORD_FIELD))
            pointer.type(password)
            pointer.key("Return")
        for point in STAGE_CLICKS.get(stage, []):
            pointer.click(*at(point))
        if tuple(size) != WINDOW:
            resize_window(display, (round(size[0] * ratio), round(size[1] * ratio)))
        # The pointer leaves the window, so no hover stays on; the window keeps the focus.
        pointer.xtst.XTestFakeMotionEvent(pointer.display, -1, 0, 0, 0)
        pointer.x11.XFlush(pointer.display)
        time.sleep(settle)
        if program.poll() is not None:
            sys.exit(f"the program ended early with code {program.returncode}")
        if shots:
            # To check by eye that each run shows the stage it measures.
            subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "x11_screenshot.py"),
                            os.path.join(shots, f"{theme}-{scale}-{size[0]}x{size[1]}-{stage}.png")],
                           env=dict(os.environ, DISPLAY=display))
        if together is not None:
            together.wait()
        before = cpu_seconds(program.pid)
        start = time.time()
        time.sleep(seconds)
        return (cpu_seconds(program.pid) - before) / (time.time() - start) * 100
    finally:
        pointer.close()
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        shutil.rmtree(home, ignore_errors=True)


def paired_runs(binary, displays, screen, stage, scale, theme, size, password, options):
    """Each run of `stage` beside a run of its backdrop alone over the same seconds: a list of
    (stage, backdrop) in % of a core."""
    pairs = []
    for _ in range(options.idle_runs):
        together = threading.Barrier(2)
        results = {}
        failures = []

        def run(which, display):
            try:
                results[which] = idle_run(binary, display, screen, which, scale, theme, size, password, options.settle,
                                          options.idle_seconds, options.shots, together)
            except BaseException as failure:  # the other side must not wait for this one for ever
                together.abort()
                failures.append(failure)

        threads = [threading.Thread(target=run, args=(which, display)) for which, display in zip((stage, "backdrop"), displays)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]
        pairs.append((results[stage], results["backdrop"]))
    return pairs


def idle_figures(binary, options):
    stages = options.stages.split(",")
    scales = [float(v) for v in options.scales.split(",")]
    themes = options.themes.split(",")
    sizes = [tuple(int(v) for v in size.split("x")) for size in options.sizes.split(",")]
    load_at_start = os.getloadavg()[0]
    password = secrets.token_urlsafe(12)
    service, state = start_devservice(password) if "home" in stages else (None, None)
    if "home" in stages and service is None:
        print("home skipped: the development service could not take ports 8443/8444", file=sys.stderr)
        stages = [s for s in stages if s != "home"]
    # Large enough for the window at 1.5x; one display for the stage, one for its backdrop alone.
    screen = (2560, 1600)
    servers = []
    rows = []
    try:
        for _ in range(2):
            servers.append(start_display(f"{screen[0]}x{screen[1]}"))
        displays = [display for _, display in servers]
        for theme in themes:
            for scale in scales:
                for size in sizes:
                    for stage in stages:
                        if stage == "picker" and theme != themes[0]:
                            continue  # a fresh home opens the picker in the default look
                        rows.append((theme, scale, size, stage,
                                     paired_runs(binary, displays, screen, stage, scale, theme, size, password, options)))
    finally:
        for server, _ in servers:
            server.terminate()
            server.wait()
        if service is not None:
            service.terminate()
            service.wait()
            shutil.rmtree(state, ignore_errors=True)

    print(f"idle CPU with the window active, {options.idle_seconds:.0f} s after {options.settle:.0f} s left alone, "
          f"% of a core (median of {options.idle_runs}; each stage beside its backdrop alone, each run's pair); "
          f"load average {load_at_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end")
    worst = None
    for theme, scale, size, stage, pairs in rows:
        excess = statistics.median(a - b for a, b in pairs)
        worst = excess if worst is None else max(worst, excess)
        runs = " ".join(f"{a:.2f}/{b:.2f}" for a, b in pairs)
        place = f"{size[0]}x{size[1]}"
        print(f"{theme:12} {scale:4.2f}x {place:9} {stage:13} {statistics.median(a for a, _ in pairs):7.2f} %  "
              f"backdrop {statistics.median(b for _, b in pairs):6.2f} %  {excess:+6.2f} over it  ({runs})")
    if worst is not None:
        print(f"largest excess over the backdrop alone: {worst:+.2f} % of a core (goal: at most +2)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..", "build", "corvantine_vell"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-only", action="store_true", help="only the idle CPU of the stages")
    parser.add_argument("--stages", default="picker,login,login-code,registration,forgot,home")
    parser.add_argument("--scales", default="1,1.5")
    parser.add_argument("--themes", default="official,auroraVivra")
    parser.add_argument("--sizes", default="1180x760,940x640", help="window sizes in logical pixels, the start size first")
    parser.add_argument("--idle-runs", type=int, default=2)
    parser.add_argument("--settle", type=float, default=6)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--shots", help="a folder for a screenshot of each idle run")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} is not built: cmake --build build --target corvantine_vell")
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)
    if shutil.which("xdotool") is None:
        sys.exit("the window is found and sized with xdotool: apt-get install xdotool")

    if options.idle_only:
        idle_figures(binary, options)
        return
    if shutil.which("wmdocker") is None:
        sys.exit("the hidden runs need a notification area: apt-get install wmdocker")
    server, display = start_display()
    tray = subprocess.Popen(["wmdocker"], env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shown = [one_run(binary, display, hidden=False) for _ in range(options.runs)]
        hidden = [one_run(binary, display, hidden=True) for _ in range(options.runs)]
    finally:
        tray.terminate()
        tray.wait()
        server.terminate()
        server.wait()

    for label, runs in (("shown", shown), ("hidden", hidden)):
        for first_frame, rss, cpu in runs:
            frame = f"{first_frame:.0f} ms" if first_frame is not None else "-"
            print(f"{label:6}  first frame {frame:>8}  resident {rss:6.1f} MiB  cpu {cpu:6.2f} %")
    frames = [run[0] for run in shown if run[0] is not None]
    if len(frames) < len(shown):
        print("some shown runs painted no frame within 20 s", file=sys.stderr)
    print()
    if frames:
        print(f"first frame (median of {len(frames)}): {statistics.median(frames):.0f} ms")
    print(f"resident memory at 10 s (median, shown / hidden): {statistics.median(r[1] for r in shown):.1f} / "
          f"{statistics.median(r[1] for r in hidden):.1f} MiB")
    print(f"CPU over 20 s (median, shown / hidden): {statistics.median(r[2] for r in shown):.2f} / "
          f"{statistics.median(r[2] for r in hidden):.2f} % of a core")
    print()
    idle_figures(binary, options)


if __name__ == "__main__":
    main()
