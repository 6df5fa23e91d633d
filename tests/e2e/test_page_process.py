"""The engine's process for the page ends under a running window (here: killed): the window loads
its page again and says so, at once the first time and later while the process keeps ending."""
import os
import signal
import time

from harness import hostile, testing
from harness.waiting import wait_for

REPORT = "the page process of window `main` ended (crashed); its page is loaded again"


def web_processes(pid):
    """The engine's page processes started by the program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                name, fields = stat.read().rsplit(")", 1)
            if int(fields.split()[1]) == pid and name.endswith("(WebKitWebProces"):
                found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


class PageProcessTest(hostile.HostilePanelTest):
    session_name = "page-process"

    def kill_page_processes(self):
        processes = web_processes(self.copy.pid)
        self.assertTrue(processes, "no page process found")
        killed = time.monotonic()
        for process in processes:
            os.kill(process, signal.SIGKILL)
        return killed

    def wait_for_panel_after(self, moment, timeout):
        return self.session.mock.wait_for_report("load", timeout, lambda r: r["href"].endswith("/mirobe/"), after=moment)

    def test_a_killed_page_process_loads_the_panel_again(self):
        mock = self.session.mock
        # The panel's address is what loads again, not the start page.
        first = self.kill_page_processes()
        self.wait_for_panel_after(first, 20)
        wait_for(lambda: REPORT + "\n" in self.copy.stderr(), 10, "the report of the first end")
        self.assertGreater(mock.requests("/mirobe/", engine_only=True)[-1].time, first)
        self.panel_document_token()  # the panel works again
        # At once again: a second end soon after waits before it loads, and says so.
        second = self.kill_page_processes()
        self.wait_for_panel_after(second, 20)
        lines = [line for line in self.copy.stderr().splitlines() if "page process" in line]
        self.assertEqual(lines, [REPORT, REPORT + " in 1 s, as it keeps ending"])
        self.panel_document_token()
        self.assertTrue(self.copy.running())
        self.assertEqual(self.session.shown_windows(self.copy.pid), [self.window])


if __name__ == "__main__":
    testing.main()
