"""One test's private world: a home and XDG folders under a temporary folder, a display, the mock
service, the fake browser registered as the default handler of http, https and mailto, and every
copy of the program started in it. Closing the session ends every process that carries the
session's mark in its environment, so nothing outlives a test."""
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import uuid

from .desktop import Desktop
from .mock_service import MockService
from .waiting import MARGIN, wait_for

IDENTIFIER = "com.ravoquelm.mirobe"
TITLE = "RavoQuelm \u2014 Mirobe de Controle"
LINK_SCHEME = "ravoquelm-mirobe"
HAND_OVER_DELAY = 6.6
PR_SET_CHILD_SUBREAPER = 36
HARNESS_DIR = os.path.dirname(os.path.abspath(__file__))

_subreaper_set = False


def adopt_orphans():
    """Makes this process the subreaper of everything it starts, so nothing escapes to init."""
    global _subreaper_set
    if not _subreaper_set:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        _subreaper_set = True


class Settings:
    program = None
    service_origin = None
    artifacts = None


class ProgramCopy:
    """One started copy of the program."""

    def __init__(self, session, args, name, env, cwd, executable=None):
        self.session = session
        self.name = name
        self.stdout_path = os.path.join(session.root, f"{name}.out")
        self.stderr_path = os.path.join(session.root, f"{name}.err")
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([executable or Settings.program, *args], env=env, cwd=cwd, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.process.pid
        self.ended = None

    def wait(self, timeout):
        try:
            code = self.process.wait(timeout * MARGIN)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} still runs after {timeout * MARGIN} s; stderr: {self.stderr()!r}")
        if self.ended is None:
            self.ended = time.monotonic()
        return code

    def running(self):
        return self.process.poll() is None

    def stderr(self):
        with open(self.stderr_path, "rb") as err:
            return err.read().decode("utf-8", errors="replace")

    def window(self, timeout=20):
        return self.session.desktop.wait_for_window(self.pid, timeout)

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                self.process.wait(5)


class Session:
    """Use as a context manager; see the module's description."""

    def __init__(self, name, with_window_manager=True, with_display=True):
        adopt_orphans()
        self.name = name
        self.mark = uuid.uuid4().hex
        self.root = tempfile.mkdtemp(prefix=f"mirobe-e2e-{name}-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.cache_home = os.path.join(self.home, ".cache")
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.browser_record = os.path.join(self.root, "browser.jsonl")
        self.desktop = Desktop(self.root, with_window_manager) if with_display else None
        origin = urllib.parse.urlsplit(Settings.service_origin)
        self.mock = MockService(origin.hostname, origin.port, self.mark)
        self.copies = []
        self._helpers = []
        self._other_window = None

    def __enter__(self):
        try:
            self._make_folders()
            self._register_fake_browser()
            if self.desktop is not None:
                self.desktop.start()
            self.mock.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # --- set-up --------------------------------------------------------------------------------

    def _make_folders(self):
        for folder in (self.data_home, self.config_home, self.cache_home, os.path.join(self.data_home, "applications")):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700)
        os.chmod(self.runtime_dir, 0o700)

    def _register_fake_browser(self):
        applications = os.path.join(self.data_home, "applications")
        script = os.path.join(HARNESS_DIR, "fake_browser.py")
        with open(os.path.join(applications, "e2e-browser.desktop"), "w", encoding="utf-8") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                        f"Exec={sys.executable} {script} {self.browser_record} {Settings.service_origin} %u\n"
                        "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                        "NoDisplay=true\n")
        with open(os.path.join(applications, "mimeapps.list"), "w", encoding="utf-8") as lists:
            lists.write("[Default Applications]\n"
                        "x-scheme-handler/http=e2e-browser.desktop\n"
                        "x-scheme-handler/https=e2e-browser.desktop\n"
                        "x-scheme-handler/mailto=e2e-browser.desktop\n")
        # The user's own list holds an unrelated choice that the program must keep.
        with open(os.path.join(applications, "e2e-other.desktop"), "w", encoding="utf-8") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
                        "MimeType=text/x-e2e-probe;\nNoDisplay=true\n")
        with open(self.user_mimeapps, "w", encoding="utf-8") as lists:
            lists.write("[Default Applications]\ntext/x-e2e-probe=e2e-other.desktop\n")

    @property
    def user_mimeapps(self):
        return os.path.join(self.config_home, "mimeapps.list")

    @property
    def data_folder(self):
        return os.path.join(self.data_home, IDENTIFIER)

    @property
    def desktop_entry(self):
        return os.path.join(self.data_home, "applications", f"{IDENTIFIER}.desktop")

    @property
    def hand_over_socket(self):
        # The running copy's socket is named after its login session, here the session's display.
        session = f"@x11:{self.desktop.display}" if self.desktop is not None else ""
        return os.path.join(self.runtime_dir, f"{IDENTIFIER}{session}-siw")

    def environment(self, **overrides):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "GSETTINGS_BACKEND": "memory",
            "MIROBE_E2E_SESSION": self.mark,
        }
        # Under sanitizers the end-to-end run looks for memory errors; leaks are the unit tests'
        # business and would change the exit codes these tests check.
        env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "detect_leaks=0")
        for passed in ("UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if passed in os.environ:
                env[passed] = os.environ[passed]
        if self.desktop is not None:
            env["DISPLAY"] = self.desktop.display
        for key, value in overrides.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    # --- the program ---------------------------------------------------------------------------

    def start(self, *args, name=None, env=None, cwd=None, executable=None):
        name = name or f"copy-{len(self.copies) + 1}"
        copy = ProgramCopy(self, list(args), name, env or self.environment(), cwd or self.home, executable)
        self.copies.append(copy)
        return copy

    def start_running_copy(self, *args, timeout=20, executable=None):
        """Starts the first copy and waits for its window; returns (copy, window id)."""
        copy = self.start(*args, name="running", executable=executable)
        try:
            window = copy.window(timeout)
        except AssertionError:
            raise AssertionError(f"no window; exit {copy.process.poll()}; stderr: {copy.stderr()!r}")
        return copy, window

    def wait_for_panel(self, copy, timeout=HAND_OVER_DELAY + 12):
        """Waits for the panel page to load in the web view (after the start page's hand-over)."""
        return self.mock.wait_for_report("load", timeout, lambda r: urllib.parse.urlsplit(r["href"]).path == "/mirobe/"
                                         and r["time"] >= copy.started)

    def later_copy(self, *args, timeout=20, name=None):
        """Starts a later copy, waits for it to end and returns (exit code, copy)."""
        copy = self.start(*args, name=name)
        return copy.wait(timeout), copy

    def distractor(self):
        """Another application's window, to take the focus away from the program's."""
        title = f"e2e-outra-{len(self.copies)}-{time.monotonic_ns()}"
        process = subprocess.Popen(["xmessage", "-title", title, "-name", title, "outra janela"],
                                   env=self.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self._helpers.append(process)
        return wait_for(lambda: (self.desktop.windows_named(f"^{title}$") or [None])[0], 15, "the other window")

    def bring_forward_other_window(self):
        """Makes another window the active one and checks that it is."""
        if self._other_window is None:
            self._other_window = self.distractor()
        self.desktop.activate(self._other_window)
        wait_for(lambda: self.desktop.active_window() == self._other_window, 5, "the other window to be active")
        return self._other_window

    def wait_until_active(self, window, timeout=5):
        return wait_for(lambda: self.desktop.active_window() == window, timeout, f"window {window} to be active")

    def browser_events(self, event=None):
        if not os.path.exists(self.browser_record):
            return []
        entries = []
        with open(self.browser_record, encoding="utf-8") as record:
            for line in record:
                try:
                    entries.append(json.loads(line))
                except ValueError:
                    pass  # a line the browser is still writing
        return [e for e in entries if event is None or e["event"] == event]

    def opened_addresses(self):
        return [address for e in self.browser_events("opened") for address in e["addresses"]]

    # --- tear-down -----------------------------------------------------------------------------

    def close(self):
        for copy in self.copies:
            copy.stop()
        for helper in self._helpers:
            if helper.poll() is None:
                helper.kill()
            helper.wait(5)
        self._end_marked_processes()
        self.mock.stop()
        if self.desktop is not None:
            self.desktop.stop()
        self._reap_adopted()
        if os.environ.get("MIROBE_E2E_KEEP") != "1":
            shutil.rmtree(self.root, ignore_errors=True)

    def _marked_processes(self):
        marker = f"MIROBE_E2E_SESSION={self.mark}".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                continue
        return found

    def _end_marked_processes(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = self._marked_processes()
            if not pids:
                return
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            try:
                wait_for(lambda: not self._marked_processes_alive(), 5, "the session's processes to end")
            except AssertionError:
                continue
            return

    def _marked_processes_alive(self):
        alive = []
        for pid in self._marked_processes():
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                        alive.append(pid)
            except OSError:
                pass
        return alive

    def _reap_adopted(self):
        """Collects the zombies of adopted processes (never a child that a Popen object still owns)."""
        owned = {copy.pid for copy in self.copies} | {helper.pid for helper in self._helpers}
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in owned:
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == os.getpid() and fields[0] == "Z":
                try:
                    os.waitpid(int(entry), os.WNOHANG)
                except ChildProcessError:
                    pass
