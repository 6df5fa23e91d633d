"""Starts the round-trip build of the program on a private display, waits for its page to report
its samples to a local listener and prints them as one JSON line.
Usage: run_round_trip.py PROGRAM REPORT_ORIGIN"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from harness.session import Session, Settings  # noqa: E402


def main():
    Settings.program = os.path.abspath(sys.argv[1])
    Settings.service_origin = sys.argv[2]
    with Session("bridge-bench", with_window_manager=False) as session:
        copy, _ = session.start_running_copy()
        report = session.mock.wait_for_report("round-trip", 120)["data"]
        if "error" in report:
            sys.exit(f"the page failed: {report['error']}; stderr: {copy.stderr()!r}")
        print(json.dumps(report["samples"]))


if __name__ == "__main__":
    main()
