"""The web view's data folder: created on the first start, reused with its cookies on the next."""
import os
import unittest

from harness import testing
from harness.mock_service import COOKIE_NAME
from harness.session import Session


def close_by_the_window_manager(session, copy, window):
    """Closes the window as a user does (Alt+F4 through openbox) and returns the exit code."""
    session.desktop.activate(window)
    session.desktop.key("alt+F4")
    return copy.wait(20)


class DataFolderTest(unittest.TestCase):
    def test_created_then_reused_with_its_cookies(self):
        with Session("data-folder") as session:
            self.assertFalse(os.path.lexists(session.data_folder))
            copy, window = session.start_running_copy()
            session.wait_for_panel(copy)
            self.assertTrue(os.path.isdir(session.data_folder))
            first = session.mock.requests("/mirobe/")[0]
            self.assertIsNone(first.cookie(COOKIE_NAME), "a cookie before the service set one")
            # The page's own later requests carry the cookie the panel answer set.
            polls = session.mock.wait_for_request("/e2e/poll", 10)
            cookie = polls[-1].cookie(COOKIE_NAME)
            self.assertIsNotNone(cookie)
            marker = os.path.join(session.data_folder, "e2e-marker")
            with open(marker, "w") as out:
                out.write("kept")
            self.assertEqual(close_by_the_window_manager(session, copy, window), 0)

            again, _ = session.start_running_copy()
            session.wait_for_panel(again)
            second = [r for r in session.mock.requests("/mirobe/") if r.time > again.started]
            self.assertEqual(second[0].cookie(COOKIE_NAME), cookie, "the second start lost the cookie")
            with open(marker) as kept:
                self.assertEqual(kept.read(), "kept")

    def test_anything_at_the_path_counts_as_present(self):
        with Session("data-folder-file") as session:
            with open(session.data_folder, "w") as blocker:
                blocker.write("a file where the folder would be")
            copy, window = session.start_running_copy()
            self.assertIsNotNone(window)
            session.wait_for_panel(copy)
            self.assertTrue(copy.running())
            with open(session.data_folder) as blocker:
                self.assertEqual(blocker.read(), "a file where the folder would be")

    def test_missing_parents_are_created(self):
        with Session("data-folder-parents") as session:
            data_home = os.path.join(session.root, "nova", "pasta", "share")
            copy = session.start(env=session.environment(XDG_DATA_HOME=data_home))
            copy.window()
            self.assertTrue(os.path.isdir(os.path.join(data_home, "com.ravoquelm.mirobe")))


if __name__ == "__main__":
    testing.main()
