"""Bounded waiting: every wait in the suite has a deadline and says what it waited for."""
import time


class WaitTimeout(AssertionError):
    pass


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls until predicate() returns something truthy and returns it; raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)
