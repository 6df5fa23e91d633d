"""Two hundred later copies at once: every one ends with 0 after the running copy handled its
message, and the running copy goes on serving."""
import time
import unittest

from harness import testing
from harness.session import Session
from harness.waiting import wait_for

LATER_COPIES = 200


class LoadTest(unittest.TestCase):
    def test_two_hundred_later_copies_at_once(self):
        with Session("load") as session:
            running, window = session.start_running_copy()
            session.wait_for_panel(running)
            codes = [f"carga-{n:03d}" for n in range(LATER_COPIES)]
            started = time.monotonic()
            copies = [session.start(f"ravoquelm-mirobe://entrar?codigo={code}", name=f"load-{n:03d}")
                      for n, code in enumerate(codes)]
            exits = [copy.wait(120) for copy in copies]
            took = time.monotonic() - started
            failed = {copy.name: (code, copy.stderr()[-300:]) for copy, code in zip(copies, exits) if code != 0}
            self.assertEqual(failed, {}, "later copies that did not end with 0")
            self.assertTrue(running.running(), "the running copy ended")
            self.assertEqual(session.desktop.windows_named("^RavoQuelm"), [window], "a later copy opened a window")

            # Each later copy ends only after the running copy has loaded its code; loads replace each
            # other, so the service sees some of them, and only codes that were sent.
            seen = [e["codigo"][0] for e in session.mock.exchanges()]
            self.assertTrue(set(seen) <= set(codes), set(seen) - set(codes))
            print(f"\n{LATER_COPIES} later copies ended in {took:.2f} s; the service saw {len(seen)} exchanges")

            # The running copy still serves: one more start is handled at once.
            after = time.monotonic()
            code, last = session.later_copy("ravoquelm-mirobe://entrar?codigo=depois-da-carga")
            self.assertEqual(code, 0, last.stderr())
            wait_for(lambda: [e for e in session.mock.exchanges() if e["time"] >= after
                              and e["codigo"] == ["depois-da-carga"]], 15, "the exchange after the load")
            self.assertTrue(running.running())


if __name__ == "__main__":
    testing.main()
