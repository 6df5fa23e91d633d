"""Later starts when something is wrong around them: a first copy still starting, a running copy
that is stopped, a link as long as the system passes, arguments too long to carry, and runtime
folders that cannot serve. A later start then hands its link over all the same, or ends with a
non-zero code and one line saying why; it never hangs and never opens a second window unsaid."""
import contextlib
import os
import shutil
import signal
import tempfile
import time
import unittest

from harness import testing
from harness.session import IDENTIFIER, Session
from harness.waiting import wait_for

# The longest argument Linux passes: 32 pages, its NUL included.
LONGEST_ARGUMENT = 128 * 1024 - 1
HAND_OVER_BOUND = "the running copy did not take the hand-over within 10 s"


def link(code, length=None):
    text = f"ravoquelm-mirobe://entrar?codigo={code}"
    if length is not None:
        text += "&resto=" + "r" * (length - len(text) - len("&resto="))
    return text


def holds_lock(path):
    """Whether a process holds the flock on the file (as /proc/locks lists it)."""
    try:
        inode = str(os.stat(path).st_ino)
    except FileNotFoundError:
        return False
    with open("/proc/locks", encoding="ascii") as locks:
        for line in locks:
            fields = line.split()
            if len(fields) > 5 and fields[1] == "FLOCK" and fields[5].rsplit(":", 1)[-1] == inode:
                return True
    return False


def stderr_lines(copy):
    return [line for line in copy.stderr().splitlines() if line]


class LaterStartFaultTest(unittest.TestCase):
    """One session for the file's cases; each case starts and ends its own running copy."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session("later-start-faults").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def codes_since(self, moment):
        return [e["codigo"] for e in self.session.mock.exchanges() if e["time"] >= moment]

    def wait_for_code(self, code, since):
        wait_for(lambda: [code] in self.codes_since(since), 20, f"the exchange of {code}")

    @contextlib.contextmanager
    def case(self):
        """Ends every copy the case started, passed or not, so that none serves the next case."""
        first = len(self.session.copies)
        try:
            yield
        finally:
            for copy in self.session.copies[first:]:
                copy.stop()

    def assert_one_window(self):
        # A window the copy has just built is shown once the window manager has mapped it.
        shown = wait_for(lambda: self.session.desktop.windows_named("^RavoQuelm"), 30, "the window to be shown")
        self.assertEqual(len(shown), 1, "a second window appeared")

    def test_a_later_start_a_moment_after_the_first_hands_its_link_over(self):
        # The race is started, not waited out: the later copy starts while the first is still
        # coming up, from the moment the first holds the lock and at a few offsets after it, and
        # every trial must hold.
        lock = self.session.hand_over_socket[:-len("-siw")] + "-sim"
        offsets = [0, 0.01, 0.025, 0.05, 0.1] * 2
        for trial, offset in enumerate(offsets):
            with self.subTest(trial=trial, offset=offset), self.case():
                started = time.monotonic()
                first = self.session.start(name=f"race-first-{trial}")
                wait_for(lambda: holds_lock(lock), 20, "the first copy's lock")
                time.sleep(offset)
                code = f"corrida-{trial}"
                later = self.session.start(link(code), name=f"race-later-{trial}")
                self.assertEqual(later.wait(60), 0, later.stderr())
                self.assertEqual(stderr_lines(later), [])
                first.window(30)
                self.wait_for_code(code, started)
                self.assertTrue(first.running(), first.stderr())
                self.assert_one_window()

    def test_copies_started_at_once_leave_one_running_copy(self):
        for trial in range(3):
            with self.subTest(trial=trial), self.case():
                copies = [self.session.start(link(f"juntas-{trial}-{n}"), name=f"together-{trial}-{n}")
                          for n in range(8)]
                # Every copy but one hands over and ends with 0; the one left runs the window.
                wait_for(lambda: sum(copy.running() for copy in copies) <= 1, 60, "the later copies to end")
                running = [copy for copy in copies if copy.running()]
                self.assertEqual(len(running), 1, [(c.name, c.process.poll(), c.stderr()) for c in copies])
                for copy in copies:
                    if copy is not running[0]:
                        self.assertEqual(copy.wait(5), 0, copy.stderr())
                running[0].window(30)
                self.assert_one_window()

    def test_a_stopped_running_copy_fails_the_later_start_with_a_line(self):
        with self.case():
            running, _ = self.session.start_running_copy()
            self.session.wait_for_panel(running)
            os.kill(running.pid, signal.SIGSTOP)
            try:
                later = self.session.start(link("parada"), name="to-a-stopped-copy")
                code = later.wait(60)
            finally:
                os.kill(running.pid, signal.SIGCONT)
            self.assertEqual(code, 101)
            self.assertEqual(len(stderr_lines(later)), 1, later.stderr())
            self.assertTrue(stderr_lines(later)[0].endswith(HAND_OVER_BOUND), later.stderr())
            # Once it goes on, the running copy serves the next start, and not the one that gave up.
            since = time.monotonic()
            code, after = self.session.later_copy(link("depois-da-parada"))
            self.assertEqual(code, 0, after.stderr())
            self.wait_for_code("depois-da-parada", since)
            self.assertEqual(self.codes_since(since), [["depois-da-parada"]])

    def test_the_longest_link_arrives_and_too_much_is_refused_with_a_line(self):
        with self.case():
            running, _ = self.session.start_running_copy()
            since = time.monotonic()
            code, later = self.session.later_copy(link("longo", LONGEST_ARGUMENT))
            self.assertEqual(code, 0, later.stderr())
            self.wait_for_code("longo", since)

            code, too_much = self.session.later_copy(*[link(f"demais-{n}", LONGEST_ARGUMENT) for n in range(9)])
            self.assertEqual(code, 101)
            lines = stderr_lines(too_much)
            self.assertEqual(len(lines), 1, lines)
            self.assertIn("bytes to hand over; the running copy takes at most 1048576", lines[0])
            since = time.monotonic()
            code, after = self.session.later_copy(link("depois-do-demais"))
            self.assertEqual(code, 0, after.stderr())
            self.wait_for_code("depois-do-demais", since)
            self.assertEqual(self.codes_since(since), [["depois-do-demais"]])
            self.assertTrue(running.running())
            self.assert_one_window()

    def test_a_runtime_folder_that_cannot_serve_is_said_and_passed_over(self):
        name = f"{IDENTIFIER}@x11:{self.session.desktop.display}"

        def at(entry, make):
            def prepare(folder):
                os.mkdir(folder, 0o700)
                make(os.path.join(folder, entry))
            return prepare

        def with_mode(mode):
            def prepare(folder):
                os.mkdir(folder, 0o700)
                os.chmod(folder, mode)
            return prepare

        def dangling(path):
            os.symlink("/nonexistent/mirobe", path)

        def plain_file(path):
            with open(path, "w"):
                pass

        cases = [  # what stands at the runtime folder, what the notice says (None: it serves)
            ("missing: made private", lambda folder: None, None),
            ("a dangling link", lambda folder: os.symlink("/nonexistent/mirobe", folder), "is a symbolic link"),
            ("open to other users", with_mode(0o755), "is open to other users"),
            ("not writable", with_mode(0o500), "is not writable"),
            ("a directory at the lock", at(f"{name}-sim", os.mkdir), "is taken by a directory"),
            ("a dangling link at the lock", at(f"{name}-sim", dangling), "is taken by something other than a file"),
            ("a directory at the socket", at(f"{name}-siw", os.mkdir), "is taken by a directory"),
            ("a dangling link at the socket", at(f"{name}-siw", dangling), None),
            ("a plain file at the socket", at(f"{name}-siw", plain_file), None),
        ]
        for number, (what, prepare, notice) in enumerate(cases):
            with self.subTest(what), self.case():
                # Short, so that the socket's path fits where the copies meet.
                base = tempfile.mkdtemp(prefix="mirobe-e2e-")
                self.addCleanup(shutil.rmtree, base, True)
                runtime = os.path.join(base, "runtime")
                prepare(runtime)
                fallback = os.path.join(base, f"{IDENTIFIER}-{os.geteuid()}")
                env = self.session.environment(XDG_RUNTIME_DIR=runtime, TMPDIR=base)
                since = time.monotonic()
                running = self.session.start(name=f"folder-running-{number}", env=env)
                running.window(30)
                later = self.session.start(link(f"pasta-{number}"), name=f"folder-later-{number}", env=env)
                self.assertEqual(later.wait(30), 0, later.stderr())
                self.wait_for_code(f"pasta-{number}", since)
                self.assert_one_window()
                for copy in (running, later):
                    said = [line for line in stderr_lines(copy) if "runtime folder" in line]
                    if notice is None:
                        # The first copy makes a missing folder and says so; the later one finds it.
                        made = f"the runtime folder {runtime} was missing; it was made with mode 0700"
                        self.assertEqual(said, [made] if copy is running and what.startswith("missing") else [])
                        continue
                    self.assertEqual(len(said), 1, copy.stderr())
                    self.assertTrue(said[0].startswith("the runtime folder cannot serve: "), said[0])
                    self.assertIn(notice, said[0])
                    self.assertTrue(said[0].endswith(f"; later starts meet in {fallback}"), said[0])
                self.assertEqual(stderr_lines(later), said)
                self.assertEqual(os.path.exists(fallback), notice is not None)
                if notice is not None:
                    self.assertEqual(os.stat(fallback).st_mode & 0o777, 0o700)
                if os.path.isdir(runtime):
                    os.chmod(runtime, 0o700)


if __name__ == "__main__":
    testing.main()
