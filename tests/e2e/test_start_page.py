"""The start page in the real window: its first frame (kept as a screenshot under the build
folder), that it fetches nothing, its hand-over to the mock's panel about 6.6 s after that frame,
and that going back from the panel does not return to it. What the scene shows at given moments is
checked in tests/page, where its animations are paused at those moments."""
import os
import time
import urllib.parse

from harness import testing
from harness.session import HAND_OVER_DELAY
from harness.waiting import wait_for

BACKGROUND = (0xF6, 0xF6, 0xF7)
# The window's own ground before the page draws: close to the page's, so told apart exactly.
WINDOW_GROUND = (0xF6, 0xF5, 0xF4)
# The page's timer starts before its first frame, which a busy machine may draw seconds later, so
# the frame bounds the hand-over from above only; a busy machine may also run the timer late.
LATEST = HAND_OVER_DELAY + 3.0


def near(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class StartPageTest(testing.SessionTest):
    """One start, watched from the first frame to the panel."""

    session_name = "start-page"

    @classmethod
    def prepare(cls):
        session = cls.session
        cls.copy, cls.window = session.start_running_copy()
        # The page's first frame: the first time the page's own grey shows in the window.
        cls.shown = wait_for(lambda: near(session.desktop.window_pixel(cls.window, 5, 5), BACKGROUND, 1)
                             and time.monotonic(), 20, "the start page's first frame")
        cls.first_frame = os.path.join(testing.artifacts_dir("screenshots"), "start-page-first-frame.png")
        session.desktop.screenshot(cls.window, cls.first_frame)
        cls.panel = session.wait_for_panel(cls.copy)

    def test_first_frame_is_the_page_on_its_own_ground(self):
        self.assertFalse(near(WINDOW_GROUND, BACKGROUND, 1), "the window's ground would pass for the page's")
        self.assertTrue(near(self.session.desktop.pixel(self.first_frame, 5, 5), BACKGROUND, 1))

    def test_start_page_comes_from_the_program_itself(self):
        # Up to the panel's own request: the panel's agent polls and reports at once, so its
        # requests can reach the mock before its load report does.
        panel_request = self.session.mock.requests("/mirobe/")[0]
        before_panel = [r for r in self.session.mock.requests() if r.time < panel_request.time]
        self.assertEqual(before_panel, [], "the start page fetched something from the network")
        self.assertEqual(panel_request.method, "GET")

    def test_hands_over_to_the_panel_at_6_6_s(self):
        first = self.session.mock.requests("/mirobe/")[0]
        since_start = first.time - self.copy.started
        since_shown = first.time - self.shown
        self.assertGreaterEqual(since_start, HAND_OVER_DELAY, f"panel requested {since_start:.2f} s after the start")
        self.assertLess(since_shown, LATEST, f"panel requested {since_shown:.2f} s after the first frame")
        self.assertEqual(urllib.parse.urlsplit(self.panel["href"]).path, "/mirobe/")

    def test_zz_going_back_does_not_return_to_the_start_page(self):
        mock = self.session.mock
        self.assertEqual(self.panel["data"]["historyLength"], 1, "the start page stayed in the history")
        # Control: back works in this web view, from a second page to the panel.
        mock.run_in_page("location.href = '/e2e/segunda'")
        mock.wait_for_report("load", 10, lambda r: r["href"].endswith("/e2e/segunda"))
        asked = time.monotonic()
        mock.run_in_page("history.back()")
        mock.wait_for_page("/mirobe/", 10, after=asked)
        panel_loads = len(mock.requests("/mirobe/"))
        # From the panel, back has nowhere to go: the same document answers two rounds of the
        # page agent after the press, and the history keeps its length.
        asked = time.monotonic()
        mock.run_in_page("window.e2eDocument = 'before-back'; e2eReport('back-asked', history.length); history.back();")
        length = mock.wait_for_report("back-asked", 10, after=asked)["data"]
        for round_number in (1, 2):
            asked = time.monotonic()
            mock.run_in_page(f"e2eReport('still-here-{round_number}', [window.e2eDocument, history.length])")
            report = mock.wait_for_report(f"still-here-{round_number}", 10, after=asked)
            self.assertTrue(report["href"].endswith("/mirobe/"), report)
            self.assertEqual(report["data"], ["before-back", length])
        self.assertEqual(len(mock.requests("/mirobe/")), panel_loads, "the start page played again")
        self.assertTrue(self.copy.running())


if __name__ == "__main__":
    testing.main()
