"""Files dragged from outside over the window: the shell takes the drag and tells the window's
page each step (enter and drop with the paths, over, leave), in a test build whose start page
listens. The page stays the page: nothing dropped is loaded. The drag comes from a small X client
that speaks the drag protocol to the window itself, so no pointer is involved.
Run: test_drag_drop.py --program <mirobe-drag-drop-e2e> --xdnd-source <xdnd_source> --service-origin ..."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))

from harness import testing  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

XDND_SOURCE = None
URIS = "file:///tmp/arrastado/relatorio.pdf\r\nfile:///tmp/arrastado/com%20espa%C3%A7o.txt\r\nhttps://exemplo.com/x\r\n"
PATHS = ["/tmp/arrastado/relatorio.pdf", "/tmp/arrastado/com espa\u00e7o.txt"]


class DragDropTest(testing.SessionTest):
    session_name = "drag-drop"

    @classmethod
    def prepare(cls):
        cls.copy, cls.window = cls.session.start_running_copy()
        cls.token = cls.session.mock.wait_for_report("drag-ready", 30)["data"]["token"]

    def drag(self, ending, x, y):
        """Drags the list to (x, y) of the web view, then (x + 10, y + 5), and drops or leaves there."""
        left, top, _, _ = self.session.desktop.geometry(self.window)
        started = time.monotonic()
        done = subprocess.run([XDND_SOURCE, str(self.window), ending, str(left + x), str(top + y), URIS],
                              env=self.session.environment(), capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return started, done.stdout.decode().splitlines()

    def steps(self, started, count):
        def arrived():
            found = [r["data"] for r in self.session.mock.reports("drag") if r["time"] >= started]
            return sorted(found, key=lambda step: step["order"]) if len(found) >= count else None
        return wait_for(arrived, 20, f"{count} drag events in the page")

    def test_a_drop_is_told_to_the_page_with_the_paths_and_the_position(self):
        started, answers = self.drag("drop", 100, 120)
        self.assertEqual(answers, ["status 1 copy", "status 1 copy", "finished 1"])
        steps = self.steps(started, 3)
        self.assertEqual([(s["event"], s["payload"]) for s in steps], [
            ("window:drag-enter", {"paths": PATHS, "position": {"x": 100, "y": 120}}),
            ("window:drag-over", {"position": {"x": 110, "y": 125}}),
            ("window:drag-drop", {"paths": PATHS, "position": {"x": 110, "y": 125}}),
        ])
        # Still the same document: nothing was loaded in its place, and the page saw no drop itself.
        self.assertEqual({s["token"] for s in steps}, {self.token})
        self.assertEqual(self.session.mock.reports("page-drop"), [])
        self.assertEqual(len(self.session.mock.reports("drag-ready")), 1)

    def test_a_drag_that_leaves_is_told_as_leave(self):
        started, answers = self.drag("leave", 300, 200)
        self.assertEqual(answers, ["status 1 copy", "status 1 copy"])
        steps = self.steps(started, 3)
        self.assertEqual([(s["event"], s["payload"]) for s in steps], [
            ("window:drag-enter", {"paths": PATHS, "position": {"x": 300, "y": 200}}),
            ("window:drag-over", {"position": {"x": 310, "y": 205}}),
            ("window:drag-leave", None),
        ])


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--xdnd-source", required=True)
    known, rest = parser.parse_known_args()
    XDND_SOURCE = os.path.abspath(known.xdnd_source)
    sys.argv = [sys.argv[0], *rest]
    testing.main()
