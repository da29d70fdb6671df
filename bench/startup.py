#!/usr/bin/env python3
"""Start-up figures of the real program on a virtual X display, each run with a fresh home.

  python3 bench/startup.py [--binary build/corvantine_vell] [--runs 5]

Per run: the time from exec to the first painted frame of the window (the program writes it to
VELL_FIRST_FRAME_FILE), the resident memory 10 s after start, and the CPU use over the next 20 s.
The shown runs start normally (a fresh home opens on the theme picker); the hidden runs start
with --minimized, as the autostart entry does, so the window stays in the tray. A window that
starts minimised stays hidden only where a notification area can bring it back, so the display
gets one: wmdocker (apt-get install wmdocker).
Prints the medians and each run's figures.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def start_display():
    for number in range(140, 200):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..", "build", "corvantine_vell"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} is not built: cmake --build build --target corvantine_vell")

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


if __name__ == "__main__":
    main()
