"""Bounded waiting: every wait in the suite has a deadline and says what it waited for."""
import time


class WaitTimeout(AssertionError):
    pass


# Deadlines are written as an idle machine needs them; a busy one (two cores shared with other
# work) gets this many times as long. A deadline only bounds a wait for an event: passing tests
# never sleep it out.
MARGIN = 3


def deadline_after(timeout):
    return time.monotonic() + timeout * MARGIN


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls until predicate() returns something truthy and returns it; raises after timeout
    seconds (times the margin)."""
    deadline = deadline_after(timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"timed out after {timeout * MARGIN:.1f} s waiting for {what}")
        time.sleep(interval)
