"""What every end-to-end test file shares: its command line and the unittest entry."""
import argparse
import os
import shutil
import sys
import unittest
import urllib.parse

from .session import Session, Settings


class SessionTest(unittest.TestCase):
    """Tests that share one session: `prepare` readies it before the first test; the session closes
    after the last, or at once when `prepare` fails."""

    session_name = "session"
    session_class = Session

    @classmethod
    def setUpClass(cls):
        cls.session = cls.session_class(cls.session_name).__enter__()
        try:
            cls.prepare()
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        cls.session.close()


class RunningCopyTest(SessionTest):
    """Tests that share one running copy, started on its panel before the first test."""

    session_name = "running-copy"

    @classmethod
    def prepare(cls):
        cls.copy, cls.window = cls.session.start_running_copy()
        cls.session.wait_for_panel(cls.copy)


def main():
    """Reads --program, --service-origin and --artifacts, then runs the file's tests."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--program", required=True)
    parser.add_argument("--service-origin", required=True)
    parser.add_argument("--artifacts", default=None)
    known, rest = parser.parse_known_args()
    Settings.program = os.path.abspath(known.program)
    Settings.service_origin = known.service_origin.rstrip("/")
    Settings.artifacts = known.artifacts
    check_environment()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


def check_environment():
    origin = urllib.parse.urlsplit(Settings.service_origin)
    if origin.scheme != "http" or origin.hostname != "127.0.0.1" or origin.port is None:
        sys.exit(f"the program must be built with SERVICE_ORIGIN=http://127.0.0.1:<port>, not {Settings.service_origin}")
    if not os.access(Settings.program, os.X_OK):
        sys.exit(f"no program at {Settings.program}")
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import", "convert", "gio")
               if shutil.which(tool) is None]
    if missing:
        sys.exit("missing tools: " + ", ".join(missing))


def artifacts_dir(*parts):
    base = Settings.artifacts or os.path.join(os.path.dirname(Settings.program), "e2e-artifacts")
    path = os.path.join(base, *parts)
    os.makedirs(path, exist_ok=True)
    return path
