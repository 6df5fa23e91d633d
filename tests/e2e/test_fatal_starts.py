"""Starts that cannot open the window end with exit code 101 and their message, and show nothing."""
import os
import time
import unittest

from harness import testing
from harness.session import Session
from harness.waiting import deadline_after

SETUP_FAILURE = "Failed to setup app: error encountered during setup hook: "
START_FAILURE = "erro ao iniciar o Mirobe do RavoQuelm: "


class FatalStartTest(unittest.TestCase):
    def run_to_end(self, session, copy, timeout=30):
        """Waits for the copy to end, watching all along that it never shows a window."""
        windows = []
        deadline = deadline_after(timeout)
        while copy.running() and time.monotonic() < deadline:
            if session.desktop is not None:
                windows += session.desktop.windows_of(copy.pid)
            time.sleep(0.05)
        return copy.wait(1), windows

    def test_uncreatable_data_folder(self):
        def under_a_file(session):
            blocker = os.path.join(session.root, "um-arquivo")
            with open(blocker, "w") as f:
                f.write("not a folder")
            return os.path.join(blocker, "share")

        def read_only_folder(session):
            folder = os.path.join(session.root, "somente-leitura")
            os.makedirs(folder)
            os.chmod(folder, 0o500)
            probe = os.path.join(folder, "probe")
            try:
                os.mkdir(probe)  # privileged users write anyway: then this row proves nothing
                os.rmdir(probe)
                return None
            except OSError:
                return os.path.join(folder, "share")

        cases = [
            ("data home under a regular file", under_a_file),
            ("data home inside a read-only folder", read_only_folder),
            ("data home inside /proc", lambda session: "/proc/self/mirobe-e2e/share"),
        ]
        for name, make_data_home in cases:
            with self.subTest(name), Session("fatal-data") as session:
                data_home = make_data_home(session)
                if data_home is None:
                    self.skipTest(f"{name}: this user can write into read-only folders")
                copy = session.start(env=session.environment(XDG_DATA_HOME=data_home))
                code, windows = self.run_to_end(session, copy)
                self.assertEqual(code, 101, copy.stderr())
                self.assertIn(SETUP_FAILURE, copy.stderr())
                self.assertEqual(windows, [], "a window was shown")
                self.assertEqual(session.mock.requests(), [], "the start page or the panel was loaded")
                os.chmod(session.root, 0o700)
                for folder, _, _ in os.walk(session.root):
                    os.chmod(folder, 0o700)

    def test_no_display(self):
        cases = [
            ("DISPLAY unset", {"DISPLAY": None}),
            ("DISPLAY names no server", {"DISPLAY": ":4093"}),
        ]
        for name, overrides in cases:
            with self.subTest(name), Session("fatal-display", with_display=False) as session:
                copy = session.start(env=session.environment(WAYLAND_DISPLAY=None, **overrides))
                code, _ = self.run_to_end(session, copy)
                self.assertEqual(code, 101, copy.stderr())
                self.assertIn(START_FAILURE, copy.stderr())
                # It ended before the setup hook: nothing registered.
                self.assertFalse(os.path.exists(session.desktop_entry))

    def test_a_failed_start_leaves_nothing_that_takes_the_next_start(self):
        with Session("fatal-then-normal") as session:
            failed = session.start(env=session.environment(DISPLAY=None, WAYLAND_DISPLAY=None), name="no-display")
            self.assertEqual(failed.wait(30), 101)
            copy, window = session.start_running_copy()
            self.assertTrue(copy.running())
            self.assertIsNotNone(window)


if __name__ == "__main__":
    testing.main()
