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


# The user's list as kept in a dotfiles folder, comments and spacing of its own included.
USER_LIST = ("# minhas escolhas\n[Default Applications]\n# o programa de teste\n"
             "text/x-e2e-probe = e2e-other.desktop\n\n[Added Associations]\nimage/png=e2e-other.desktop;\n").encode()


def link_user_list(session, mode):
    """Makes the user's mimeapps.list a link into a dotfiles folder; gives the file it links to."""
    dotfiles = os.path.join(session.home, "dotfiles")
    os.makedirs(dotfiles)
    target = os.path.join(dotfiles, "mimeapps.list")
    with open(target, "wb") as lists:
        lists.write(USER_LIST)
    os.chmod(target, mode)
    os.remove(session.user_mimeapps)
    os.symlink("../dotfiles/mimeapps.list", session.user_mimeapps)
    return target


class RegistrationTest(unittest.TestCase):
    def test_running_copy_writes_entry_and_default_handler(self):
        with Session("registration") as session:
            # A stale entry from an older location is rewritten with the current path, and the
            # older install's handler line in the user's list is replaced.
            with open(session.desktop_entry, "w", encoding="utf-8") as stale:
                stale.write("[Desktop Entry]\nType=Application\nName=Old\nExec=/opt/antigo/ravoquelm-mirobe %u\n")
            with open(session.user_mimeapps, "w", encoding="utf-8") as lists:
                lists.write("[Default Applications]\nx-scheme-handler/ravoquelm-mirobe=ravoquelm-antigo.desktop;\n"
                            "text/x-e2e-probe=e2e-other.desktop\n")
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

            with open(session.user_mimeapps, "rb") as lists:
                self.assertEqual(lists.read(), b"[Default Applications]\nx-scheme-handler/ravoquelm-mirobe=" +
                                 ENTRY_NAME.encode() + b"\ntext/x-e2e-probe=e2e-other.desktop\n")
            self.assertIn(f"Default application for \u201cx-scheme-handler/ravoquelm-mirobe\u201d: {ENTRY_NAME}",
                          gio_default(session, "x-scheme-handler/ravoquelm-mirobe"))
            self.assertIn("e2e-browser.desktop", gio_default(session, "x-scheme-handler/https"))

            # A later copy hands over before the setup hook: it registers nothing.
            os.remove(session.desktop_entry)
            code, later = session.later_copy()
            self.assertEqual(code, 0, later.stderr())
            self.assertFalse(os.path.exists(session.desktop_entry), "a later copy wrote the desktop entry")

    def test_a_linked_list_is_edited_where_it_lies(self):
        with Session("registration-linked") as session:
            target = link_user_list(session, 0o640)
            copy, _ = session.start_running_copy()
            self.assertTrue(os.path.islink(session.user_mimeapps))
            with open(target, "rb") as lists:
                self.assertEqual(lists.read(), USER_LIST.replace(
                    b"e2e-other.desktop\n", b"e2e-other.desktop\nx-scheme-handler/ravoquelm-mirobe=" +
                    ENTRY_NAME.encode() + b"\n", 1))
            self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
            self.assertEqual(sorted(os.listdir(os.path.dirname(target))), ["mimeapps.list"])
            self.assertIn(ENTRY_NAME, gio_default(session, "x-scheme-handler/ravoquelm-mirobe"))
            self.assertNotIn("is not registered", copy.stderr())

    def test_a_read_only_linked_list_is_left_alone_and_said_so(self):
        with Session("registration-read-only") as session:
            target = link_user_list(session, 0o444)
            copy, _ = session.start_running_copy()
            self.assertTrue(os.path.islink(session.user_mimeapps))
            with open(target, "rb") as lists:
                self.assertEqual(lists.read(), USER_LIST)
            self.assertEqual(os.stat(target).st_mode & 0o7777, 0o444)
            # The registration runs before the window is built: its line is written by now.
            lines = [line for line in copy.stderr().splitlines() if "ravoquelm-mirobe" in line]
            self.assertEqual(lines, [f"the link scheme ravoquelm-mirobe is not registered: cannot make the entry the "
                                     f"scheme's default handler: {target} is read-only"])
            self.assertTrue(copy.running())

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
            lines = [line for line in copy.stderr().splitlines() if "is not registered" in line]
            self.assertEqual(len(lines), 1, copy.stderr())
            self.assertIn(f"cannot create {applications}", lines[0])


if __name__ == "__main__":
    testing.main()
