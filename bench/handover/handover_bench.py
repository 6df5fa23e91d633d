#!/usr/bin/env python3
"""A later copy of the program beside a minimal C client that sends the same hand-over to the same
running copy: the wall time from start to exit 0 (the running copy having handled the message and
answered), in alternating pairs. Idle: each start after the running copy has settled. Back to
back: each start as soon as the one before it has ended, while the running copy still works on
the link it was handed. Prints medians, minimums and the ratios of the medians with the targets
(at most 1.5 times the client idle, 2.5 times back to back)."""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

IDLE_TARGET = 1.5
BACK_TO_BACK_TARGET = 2.5
IDLE_SETTLE = 0.4  # long enough for the load a link starts to fail (the bench has no service)
LINK = "ravoquelm-mirobe://entrar?codigo=a%26b%23c%2Bd+e"
IDENTIFIER = "com.ravoquelm.mirobe"


def timed_start(argv, env):
    """Seconds from spawning argv to its exit, which must be 0."""
    started = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0), (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    spent = (time.perf_counter_ns() - started) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv[0]} ended with {os.waitstatus_to_exitcode(status)}")
    return spent


def run_pairs(contenders, pairs, settle, env):
    times = {name: [] for name in contenders}
    for pair in range(pairs):
        order = list(contenders) if pair % 2 == 0 else list(reversed(contenders))
        for name in order:
            if settle:
                time.sleep(settle)
            times[name].append(timed_start(contenders[name], env))
    return times


def report(title, times, target, pairs):
    print(f"{title}, {pairs} alternating pairs")
    for name, spent in times.items():
        print(f"  {name:15s} median {statistics.median(spent) * 1000:7.2f} ms   min {min(spent) * 1000:7.2f} ms")
    ratio = statistics.median(times["later copy"]) / statistics.median(times["minimal client"])
    minimum_ratio = min(times["later copy"]) / min(times["minimal client"])
    print(f"  ratio of medians {ratio:.2f}   of minimums {minimum_ratio:.2f}   "
          f"(target <= {target:.1f}: {'met' if ratio <= target else 'MISSED'})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--pairs", type=int, default=max(30, int(os.environ.get("MIROBE_BENCH_RUNS", "30"))))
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
            # The running copy's socket is named after the session, here its display.
            socket_path = os.path.join(runtime, f"{IDENTIFIER}@x11:{desktop.display}-siw")
            running = subprocess.Popen([options.program], env=env, cwd=home, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            wait_for(lambda: desktop.windows_of(running.pid), 30, "the running copy's window")
            wait_for(lambda: os.path.exists(socket_path), 10, "the hand-over socket")
            time.sleep(1.0)
            os.chdir(home)
            contenders = {
                "later copy": [options.program, LINK],
                "minimal client": [options.client, socket_path, options.program, LINK],
            }
            for argv in contenders.values():  # warm the file cache
                timed_start(argv, env)
            idle = run_pairs(contenders, options.pairs, IDLE_SETTLE, env)
            time.sleep(IDLE_SETTLE)
            back_to_back = run_pairs(contenders, options.pairs, 0, env)
            if running.poll() is not None:
                raise RuntimeError("the running copy ended during the runs")
    finally:
        if running is not None and running.poll() is None:
            os.killpg(running.pid, signal.SIGKILL)
            running.wait()
        shutil.rmtree(home, ignore_errors=True)

    report("hand-over, idle", idle, IDLE_TARGET, options.pairs)
    report("hand-over, back to back", back_to_back, BACK_TO_BACK_TARGET, options.pairs)


if __name__ == "__main__":
    main()
