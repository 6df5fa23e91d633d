"""The start page in the real window: what it shows against the clock (screenshots, kept under the
build folder), its hand-over to the mock's panel at about 6.6 s, and that going back from the panel
does not return to it."""
import os
import time
import unittest
import urllib.parse

from harness import testing
from harness.session import HAND_OVER_DELAY, Session
from harness.waiting import wait_for

BACKGROUND = (0xF6, 0xF6, 0xF7)
ORANGE = (0xE8, 0x5D, 0x26)


def near(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def dark(colour):
    return max(colour) < 60


class StartPageTest(unittest.TestCase):
    """One start, watched from the first frame to the panel."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session("start-page").__enter__()
        try:
            cls._watch_one_start()
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    @classmethod
    def _watch_one_start(cls):
        session = cls.session
        cls.copy, cls.window = session.start_running_copy()
        # The scene's clock starts with the page's first frame: the first time its grey shows.
        cls.shown = wait_for(lambda: near(session.desktop.window_pixel(cls.window, 5, 5), BACKGROUND)
                             and time.monotonic(), 20, "the start page's first frame")
        folder = testing.artifacts_dir("screenshots")
        cls.shots = {}
        for moment in (1.0, 3.5, 5.0, 6.2):
            delay = cls.shown + moment - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            taken = time.monotonic() - cls.shown
            path = os.path.join(folder, f"start-page-{moment:.1f}s.png")
            session.desktop.screenshot(cls.window, path)
            cls.shots[moment] = (path, taken)
        cls.panel = session.wait_for_panel(cls.copy)

    def shot(self, moment):
        path, taken = self.shots[moment]
        self.assertLess(abs(taken - moment), 0.6, f"the {moment} s screenshot was taken at {taken:.2f} s")
        return path

    def test_at_1_s_the_text_on_the_grey_ground(self):
        path = self.shot(1.0)
        desktop = self.session.desktop
        self.assertTrue(near(desktop.pixel(path, 5, 5), BACKGROUND))
        self.assertGreater(desktop.colour_share(path, lambda c: near(c, BACKGROUND, 3)), 0.80)
        self.assertGreater(desktop.colour_share(path, dark), 0.005, "no heading text")
        self.assertLess(desktop.colour_share(path, lambda c: near(c, ORANGE, 30)), 0.01)

    def test_at_3_5_s_the_rider_rides_in_on_grey(self):
        path = self.shot(3.5)
        desktop = self.session.desktop
        self.assertTrue(near(desktop.pixel(path, 5, 5), BACKGROUND))
        text_only = desktop.colour_share(self.shot(1.0), dark)
        self.assertGreater(desktop.colour_share(path, dark), text_only + 0.01, "no black rider beside the text")

    def test_at_5_s_the_rider_near_the_centre_before_the_orange(self):
        path = self.shot(5.0)
        desktop = self.session.desktop
        self.assertTrue(near(desktop.pixel(path, 5, 5), BACKGROUND))
        self.assertLess(desktop.colour_share(path, lambda c: near(c, ORANGE, 30)), 0.05)
        # The silhouette stands over the middle of the window.
        self.assertTrue(dark(desktop.pixel(path, 640, 160)) or dark(desktop.pixel(path, 620, 200))
                        or dark(desktop.pixel(path, 660, 120)), "nothing black at the centre above the text")

    def test_at_6_2_s_the_orange_logo_screen(self):
        path = self.shot(6.2)
        desktop = self.session.desktop
        self.assertTrue(near(desktop.pixel(path, 5, 5), ORANGE, 4))
        self.assertGreater(desktop.colour_share(path, lambda c: near(c, ORANGE, 4)), 0.85)
        self.assertGreater(desktop.colour_share(path, lambda c: min(c) > 235), 0.001, "no white logo")
        self.assertGreater(min(desktop.pixel(path, 676, 400)), 235, "the logo's white rim is not at the centre")

    def test_start_page_comes_from_the_program_itself(self):
        before_panel = [r for r in self.session.mock.requests() if r.time < self.panel["time"]
                        and r.path != "/mirobe/"]
        self.assertEqual(before_panel, [], "the start page fetched something from the network")
        self.assertEqual(self.session.mock.requests("/mirobe/")[0].method, "GET")

    def test_hands_over_to_the_panel_at_6_6_s(self):
        first = self.session.mock.requests("/mirobe/")[0]
        since_start = first.time - self.copy.started
        since_shown = first.time - self.shown
        self.assertGreaterEqual(since_start, HAND_OVER_DELAY)
        # The timer starts while the head is parsed, a moment before the first frame.
        self.assertLess(abs(since_shown - HAND_OVER_DELAY), 1.0, f"panel requested {since_shown:.2f} s after the first frame")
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
        # From the panel, back has nowhere to go: the panel stays and no start page plays again.
        asked = time.monotonic()
        mock.run_in_page("history.back(); setTimeout(function () { e2eReport('still-here', history.length); }, 1500)")
        report = mock.wait_for_report("still-here", 10, after=asked)
        self.assertTrue(report["href"].endswith("/mirobe/"))
        panel_loads = len(mock.requests("/mirobe/"))
        time.sleep(HAND_OVER_DELAY + 1)
        self.assertEqual(len(mock.requests("/mirobe/")), panel_loads, "the start page played again")
        self.assertTrue(self.copy.running())


if __name__ == "__main__":
    testing.main()
