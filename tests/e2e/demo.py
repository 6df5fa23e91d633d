"""A demonstration, not the RavoQuelm service: the program built against the tests' mock service
on 127.0.0.1, in a window on the user's own display. The start page hands over to the mock's panel
page; its link starts the Google sign-in, which the program sends to a stand-in browser (the tests'
fake browser, registered in a private home); the mock sends that browser back with a
ravoquelm-mirobe: link, a second copy hands the link to the running one, and the running copy
exchanges the code with the mock. Each step is printed as the mock and the browser see it.
Everything lives in a temporary folder that goes when the window is closed.

Started by `scripts/run.sh --demo`: demo.py --program PROGRAM --service-origin http://127.0.0.1:PORT"""
import argparse
import os
import signal
import sys
import time

from harness.mock_service import CODE_EXCHANGE, PANEL, SIGN_IN_START
from harness.session import Session, Settings

RETURN_LINK = "ravoquelm-mirobe://entrar?codigo=demonstracao"
PANEL_BODY = ("<p>Esta \u00e9 a p\u00e1gina de teste do servi\u00e7o simulado, n\u00e3o o painel.</p>"
              f'<p><a href="{SIGN_IN_START}">Entrar com Google</a></p>')


def display_environment():
    """What the program needs to reach the user's display and sound from the private home."""
    env = {"DISPLAY": os.environ.get("DISPLAY")}
    authority = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
    env["XAUTHORITY"] = authority if os.path.exists(authority) else None
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and os.path.exists(os.path.join(runtime, "pulse", "native")):
        env["PULSE_SERVER"] = "unix:" + os.path.join(runtime, "pulse", "native")
    return env


class Narrator:
    """Prints each step of the road once, from the mock's and the stand-in browser's records."""

    def __init__(self, session):
        self.session = session
        self.told = set()

    def tell(self, key, text):
        if key not in self.told:
            self.told.add(key)
            print(f"[demo] {text}", flush=True)

    def look(self):
        mock, session = self.session.mock, self.session
        if mock.requests(PANEL):
            self.tell("panel", f"the start page handed over to the mock's panel ({mock.origin}{PANEL}); "
                               "click \"Entrar com Google\" in the window")
        for address in session.opened_addresses():
            self.tell(("opened", address), f"the program sent the sign-in to the stand-in browser: {address}")
        for event in session.browser_events("return-link"):
            self.tell(("link", event["link"]), f"the mock sent the browser back with {event['link']}")
        for exchange in mock.exchanges():
            self.tell(("exchange", exchange["query"]), f"the running copy exchanged the code: {CODE_EXCHANGE}?"
                                                       f"{exchange['query']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--service-origin", required=True)
    known = parser.parse_args()
    Settings.program = os.path.abspath(known.program)
    Settings.service_origin = known.service_origin.rstrip("/")
    if not os.environ.get("DISPLAY"):
        sys.exit("the demonstration opens a window: run it in a desktop session (DISPLAY is not set)")
    with Session("demo", with_window_manager=False, with_display=False) as session:
        session.mock.return_link = RETURN_LINK
        session.mock.panel_body = PANEL_BODY
        print(f"[demo] a demonstration with a mock service on {Settings.service_origin}, not the RavoQuelm service;"
              " close the window to end it", flush=True)
        copy = session.start(name="running", env=session.environment(**display_environment()))
        narrator = Narrator(session)
        try:
            while copy.running():
                narrator.look()
                time.sleep(0.2)
        except KeyboardInterrupt:
            print("[demo] interrupted: ending the program and the mock", flush=True)
            return 130
        narrator.look()
        print(f"[demo] the program ended with {copy.process.returncode}", flush=True)
        if copy.process.returncode != 0:
            print(copy.stderr(), file=sys.stderr)
        return copy.process.returncode


if __name__ == "__main__":
    # Ended from outside, it still ends the program and removes its temporary folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
