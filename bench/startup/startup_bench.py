#!/usr/bin/env python3
"""Start-up beside a bare WebKitGTK window: the time from start to the start page's load-finished
(reported by a GTK module loaded into both) and the resident memory of the whole process tree,
engine processes included, once the page is shown. Prints medians and their ratios with the
targets (time at most 1.10, memory at most 1.05 times the bare window's)."""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TIME_TARGET = 1.10
MEMORY_TARGET = 1.05
SHOWN_SETTLE = 1.5  # after load-finished: painted and idle, well before the 6.6 s hand-over


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def memory_kib(pid, field):
    """The sum of one smaps_rollup field (Rss, Pss) over the process and its descendants."""
    total = 0
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total


def measure(argv, display, probe):
    home = tempfile.mkdtemp(prefix="mirobe-bench-startup-")
    out = os.path.join(home, "probe.out")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "DISPLAY": display, "LANG": "C.UTF-8",
           "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_RUNTIME_DIR": runtime, "NO_AT_BRIDGE": "1",
           "GIO_USE_VFS": "local", "GSETTINGS_BACKEND": "memory", "GTK_MODULES": probe, "MIROBE_LOAD_PROBE_OUT": out}
    started = time.monotonic_ns()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 30
        finished = uri = None
        while finished is None:
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError(f"{argv[0]} never reported a finished load")
            if os.path.exists(out):
                with open(out) as lines:
                    for line in lines:
                        if line.startswith("finished "):
                            finished, uri = int(line.split()[1]), line.split()[2]
            time.sleep(0.005)
        time.sleep(SHOWN_SETTLE)
        return (finished - started) / 1e9, memory_kib(process.pid, "Rss"), memory_kib(process.pid, "Pss"), uri
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare-window", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("MIROBE_BENCH_RUNS", "7")))
    options = parser.parse_args()
    sys.path.insert(0, options.harness)
    from harness.desktop import Desktop

    workdir = tempfile.mkdtemp(prefix="mirobe-bench-display-")
    contenders = {"program": [options.program], "bare window": [options.bare_window, "file://" + options.page]}
    results = {name: [] for name in contenders}
    try:
        with Desktop(workdir, with_window_manager=False) as desktop:
            for name in contenders:  # one unmeasured start each warms the file cache
                measure(contenders[name], desktop.display, options.probe)
            for run in range(options.runs):
                order = list(contenders) if run % 2 == 0 else list(reversed(contenders))
                for name in order:
                    results[name].append(measure(contenders[name], desktop.display, options.probe))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print(f"start-up, {options.runs} runs each (medians)")
    for name in contenders:
        print(f"  {name:12s} load-finished {median(name, 0) * 1000:7.1f} ms   resident {median(name, 1) / 1024:7.1f} MiB"
              f"   proportional {median(name, 2) / 1024:7.1f} MiB   page {results[name][0][3]}")
    time_ratio = median("program", 0) / median("bare window", 0)
    rss_ratio = median("program", 1) / median("bare window", 1)
    pss_ratio = median("program", 2) / median("bare window", 2)
    print(f"  time ratio     {time_ratio:.3f}  (target <= {TIME_TARGET:.2f}: {'met' if time_ratio <= TIME_TARGET else 'MISSED'})")
    print(f"  memory ratio   {rss_ratio:.3f}  (target <= {MEMORY_TARGET:.2f}: {'met' if rss_ratio <= MEMORY_TARGET else 'MISSED'})"
          f"   proportional-set ratio {pss_ratio:.3f}")


if __name__ == "__main__":
    main()
