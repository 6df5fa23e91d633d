"""The link scheme's registration in the user's XDG folders, written by every running copy."""
import configparser
import os
import subprocess
import unittest

from harness import testing
from harness.session import IDENTIFIER, Session, Settings
from harness.waiting import wait_for

ENTRY_NAME = f"{IDENTIFIER}.desktop"


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser


def gio_default(session, mime_type):
    done = subprocess.run(["gio", "mime", mime_type], env=session.environment(), capture_output=True, timeout=10)
    return done.stdout.decode("utf-8", errors="replace")


class RegistrationTest(unittest.TestCase):
    def test_running_copy_writes_entry_and_default_handler(self):
        with Session("registration") as session:
            # A stale entry from an older location is rewritten with the current path.
            with open(session.desktop_entry, "w", encoding="utf-8") as stale:
                stale.write("[Desktop Entry]\nType=Application\nName=Old\nExec=/opt/antigo/ravoquelm-mirobe %u\n")
            # Started through a link to the executable: the entry names the resolved path.
            link = os.path.join(session.root, "atalho")
            os.symlink(Settings.program, link)
            copy, _ = session.start_running_copy(executable=link)

            entry = read_desktop_entry(session.desktop_entry)["Desktop Entry"]
            self.assertEqual(entry["Exec"], f'"{os.path.realpath(Settings.program)}" %u')
            self.assertEqual(entry["MimeType"], "x-scheme-handler/ravoquelm-mirobe;")
            self.assertEqual(entry["Type"], "Application")
            self.assertIn("URL:com.ravoquelm.mirobe protocol", entry.get("Comment", ""))
            self.assertTrue(entry.get("Icon"))

            lists = read_desktop_entry(session.user_mimeapps)
            self.assertEqual(lists["Default Applications"]["x-scheme-handler/ravoquelm-mirobe"], ENTRY_NAME)
            self.assertEqual(lists["Default Applications"]["text/x-e2e-probe"], "e2e-other.desktop",
                             "an unrelated choice of the user was lost")
            self.assertIn(f"Default application for \u201cx-scheme-handler/ravoquelm-mirobe\u201d: {ENTRY_NAME}",
                          gio_default(session, "x-scheme-handler/ravoquelm-mirobe"))
            self.assertIn("e2e-browser.desktop", gio_default(session, "x-scheme-handler/https"))

            # A later copy hands over before the setup hook: it registers nothing.
            os.remove(session.desktop_entry)
            code, later = session.later_copy()
            self.assertEqual(code, 0, later.stderr())
            self.assertFalse(os.path.exists(session.desktop_entry), "a later copy wrote the desktop entry")

    def test_registration_failure_does_not_stop_the_window(self):
        with Session("registration-blocked") as session:
            applications = os.path.join(session.data_home, "applications")
            for name in os.listdir(applications):
                os.remove(os.path.join(applications, name))
            os.rmdir(applications)
            with open(applications, "w") as blocker:
                blocker.write("not a folder")
            copy, window = session.start_running_copy()
            self.assertIsNotNone(window)
            session.wait_for_panel(copy)
            self.assertTrue(copy.running())


if __name__ == "__main__":
    testing.main()
