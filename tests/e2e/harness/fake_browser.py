"""A stand-in for the user's default browser, registered for http, https and mailto in the test's
private XDG folders. It records the address it was given; for an address of the mock service it
fetches it as a browser would and, when the service sends it back to a ravoquelm-mirobe link,
opens that link with `gio open`, so the program's second copy starts from its registered desktop
entry. It adopts that copy (child subreaper) to record the copy's exit status.

Usage (from its desktop entry): fake_browser.py RECORD_FILE MOCK_ORIGIN URL..."""
import ctypes
import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.request

PR_SET_CHILD_SUBREAPER = 36
ADOPTION_LIMIT = 30.0


def record(path, entry):
    entry["time"] = time.time()
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


class NoRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def follow_sign_in(address):
    """The return link the service answers the sign-in with, or None."""
    opener = urllib.request.build_opener(NoRedirects)
    request = urllib.request.Request(address, headers={"User-Agent": "e2e-fake-browser"})
    try:
        opener.open(request, timeout=10)
    except urllib.error.HTTPError as answer:
        location = answer.headers.get("Location", "")
        if 300 <= answer.code < 400 and location.startswith("ravoquelm-mirobe:"):
            return location
    return None


def command_of(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            text = stat.read()
        return text[text.index("(") + 1:text.rindex(")")]
    except (OSError, ValueError):
        return "?"


def reap_adopted(path):
    """Waits for every process this one adopted and records how each ended."""
    deadline = time.monotonic() + ADOPTION_LIMIT
    while time.monotonic() < deadline:
        try:
            seen = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return
        if seen is None:
            time.sleep(0.02)
            continue
        command = command_of(seen.si_pid)
        _, status = os.waitpid(seen.si_pid, 0)
        entry = {"event": "child-exit", "command": command, "pid": seen.si_pid}
        if os.WIFEXITED(status):
            entry["exit_code"] = os.WEXITSTATUS(status)
        else:
            entry["signal"] = os.WTERMSIG(status)
        record(path, entry)
    record(path, {"event": "adoption-timeout"})


def main():
    record_path, mock_origin, addresses = sys.argv[1], sys.argv[2], sys.argv[3:]
    record(record_path, {"event": "opened", "addresses": addresses})
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    for address in addresses:
        if not address.startswith(mock_origin + "/"):
            continue
        link = follow_sign_in(address)
        if link is None:
            continue
        record(record_path, {"event": "return-link", "link": link})
        # The copy that gio starts inherits these streams: a file, so nothing waits on a pipe.
        with open(record_path + ".gio-output", "ab") as output:
            opened = subprocess.run(["gio", "open", link], stdout=output, stderr=output, timeout=20)
        record(record_path, {"event": "gio-open", "exit_code": opened.returncode})
    reap_adopted(record_path)


if __name__ == "__main__":
    main()
