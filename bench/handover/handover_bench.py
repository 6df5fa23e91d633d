#!/usr/bin/env python3
"""A later copy of the program beside a minimal client: the wall time from start to exit 0 (the
running copy having handled the message), both sending the same hand-over to the same running
copy, alternately, over at least 20 runs each. Prints the medians and their ratio with the target
(at most 3 times the minimal client)."""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 3.0
LINK = "ravoquelm-mirobe://entrar?codigo=a%26b%23c%2Bd+e"
IDENTIFIER = "com.ravoquelm.mirobe"


def timed_run(argv, env, cwd):
    started = time.monotonic_ns()
    code = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=30).returncode
    spent = (time.monotonic_ns() - started) / 1e9
    if code != 0:
        raise RuntimeError(f"{argv[0]} ended with {code}")
    return spent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--runs", type=int, default=max(20, int(os.environ.get("MIROBE_BENCH_RUNS", "30"))))
    options = parser.parse_args()
    sys.path.insert(0, options.harness)
    from harness.desktop import Desktop
    from harness.waiting import wait_for

    home = tempfile.mkdtemp(prefix="mirobe-bench-handover-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    running = None
    try:
        with Desktop(home, with_window_manager=True) as desktop:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "DISPLAY": desktop.display,
                   "LANG": "C.UTF-8", "XDG_DATA_HOME": os.path.join(home, "data"),
                   "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                   "XDG_RUNTIME_DIR": runtime, "NO_AT_BRIDGE": "1", "GIO_USE_VFS": "local",
                   "GSETTINGS_BACKEND": "memory"}
            socket_path = os.path.join(runtime, f"{IDENTIFIER}@x11:{desktop.display}-siw")
            running = subprocess.Popen([options.program], env=env, cwd=home, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            wait_for(lambda: desktop.windows_of(running.pid), 30, "the running copy's window")
            wait_for(lambda: os.path.exists(socket_path), 10, "the hand-over socket")
            time.sleep(1.0)
            contenders = {
                "later copy": [options.program, LINK],
                "minimal client": [options.client, socket_path, options.program, LINK],
            }
            times = {name: [] for name in contenders}
            for name, argv in contenders.items():  # warm the file cache
                timed_run(argv, env, home)
            for run in range(options.runs):
                order = list(contenders) if run % 2 == 0 else list(reversed(contenders))
                for name in order:
                    times[name].append(timed_run(contenders[name], env, home))
                    time.sleep(0.05)
            if running.poll() is not None:
                raise RuntimeError("the running copy ended during the runs")
    finally:
        if running is not None and running.poll() is None:
            os.killpg(running.pid, signal.SIGKILL)
            running.wait()
        shutil.rmtree(home, ignore_errors=True)

    print(f"hand-over, {options.runs} runs each (medians)")
    for name, spent in times.items():
        print(f"  {name:15s} {statistics.median(spent) * 1000:7.2f} ms   (min {min(spent) * 1000:.2f}, "
              f"max {max(spent) * 1000:.2f})")
    ratio = statistics.median(times["later copy"]) / statistics.median(times["minimal client"])
    print(f"  ratio           {ratio:.2f}  (target <= {TARGET:.1f}: {'met' if ratio <= TARGET else 'MISSED'})")


if __name__ == "__main__":
    main()
