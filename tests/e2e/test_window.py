"""The main window as the window manager sees it: title, content area, minimum size, icon, focus."""
import os

from harness import testing
from harness.session import TITLE
from harness.waiting import WaitTimeout, wait_for

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINDOW_ICON = os.path.join(SOURCE_DIR, "icons", "window_icon.rgba")


class MainWindowTest(testing.SessionTest):
    session_name = "window"

    @classmethod
    def prepare(cls):
        cls.copy, cls.window = cls.session.start_running_copy()
        cls.desktop = cls.session.desktop

    def test_title_carries_the_em_dash(self):
        self.assertEqual(self.desktop.property_bytes(self.window, "_NET_WM_NAME"), TITLE.encode("utf-8"))
        self.assertEqual(len(TITLE), 30)
        self.assertEqual(len(TITLE.encode("utf-8")), 32)

    def test_content_area_is_1280_by_800(self):
        self.assertEqual(self.desktop.geometry(self.window)[2:], (1280, 800))

    def test_framed_normal_window_placed_by_the_system(self):
        # The window manager draws the frame and picks the position: the program asks for neither.
        extents = self.desktop.property_cardinals(self.window, "_NET_FRAME_EXTENTS")
        self.assertIsNotNone(extents)
        self.assertTrue(any(extents), extents)
        hints = self.desktop.property_text(self.window, "WM_NORMAL_HINTS")
        self.assertNotIn("specified location", hints)
        self.assertIn("_NET_WM_WINDOW_TYPE_NORMAL", self.desktop.property_text(self.window, "_NET_WM_WINDOW_TYPE"))

    def test_takes_the_keyboard_focus_when_created(self):
        self.assertEqual(self.desktop.active_window(), self.window)

    def test_icon_is_the_window_icon(self):
        with open(WINDOW_ICON, "rb") as raw:
            rgba = raw.read()
        self.assertEqual(len(rgba), 32 * 32 * 4)
        expected = [32, 32] + [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                               for i in range(0, len(rgba), 4)]
        icon = self.desktop.property_cardinals(self.window, "_NET_WM_ICON")
        self.assertIsNotNone(icon, "no _NET_WM_ICON")
        self.assertEqual(icon[:2], [32, 32], "the first icon is not 32 x 32")
        self.assertEqual(icon[:len(expected)], expected)
        self.assertEqual(len(icon), len(expected), "more than the one 32 x 32 icon")

    def test_minimum_content_area_is_900_by_600(self):
        self.assertEqual(self.desktop.min_size_hint(self.window), (900, 600))
        cases = [
            # requested size, content area the window manager allows
            ((1000, 700), (1000, 700)),
            ((500, 400), (900, 600)),
            ((1200, 300), (1200, 600)),
            ((600, 900), (900, 900)),
            ((1280, 800), (1280, 800)),
        ]
        for requested, allowed in cases:
            with self.subTest(requested=requested):
                self.desktop.resize(self.window, *requested)
                try:
                    wait_for(lambda: self.desktop.geometry(self.window)[2:] == allowed, 5, f"content area {allowed}")
                except WaitTimeout:
                    self.assertEqual(self.desktop.geometry(self.window)[2:], allowed)


if __name__ == "__main__":
    testing.main()
