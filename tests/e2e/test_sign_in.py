"""The sign-in road end to end: the panel starts a Google sign-in, the program sends it to the
default browser, the browser comes back through the registered link scheme, a second copy hands
the link over, the running copy exchanges the code and comes forward. Also the navigation rules
seen from a real panel page."""
import time
import urllib.parse

from harness import testing
from harness.mock_service import CODE_EXCHANGE, SIGN_IN_START
from harness.session import TITLE
from harness.waiting import wait_for

# A code holding "&", "#", "+" and a blank, percent-encoded in the link as the service writes it.
CODE = "a&b#c+d e"
RETURN_LINK = "ravoquelm-mirobe://entrar?codigo=a%26b%23c%2Bd%20e"
EXCHANGE_QUERY = "codigo=a%26b%23c%2Bd+e"
# A sign-in start that goes to the browser: asked for after a navigation that must open nothing,
# it is the first address the browser receives, as the program hands addresses over in order.
MARKER = "/v1/acesso/google?marcador=1"


class SignInTest(testing.RunningCopyTest):
    session_name = "sign-in"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.origin = cls.session.mock.origin

    def setUp(self):
        self.back_to_panel()

    def back_to_panel(self):
        mock = self.session.mock
        asked = time.monotonic()
        mock.run_in_page("if (location.pathname !== '/mirobe/') location.href = '/mirobe/';")
        # The panel's agent polls again whether it stayed or was loaded anew.
        mock.wait_for_page("/mirobe/", 10, after=asked)

    def navigate(self, target):
        self.session.mock.run_in_page(f"location.href = {target!r};")

    def test_sign_in_road(self):
        session, mock = self.session, self.session.mock
        mock.return_link = RETURN_LINK
        other = session.bring_forward_other_window()
        self.assertNotEqual(session.desktop.active_window(), self.window)
        opened_before = len(session.opened_addresses())

        self.navigate("/v1/acesso/google?proximo=painel&lang=pt#topo")

        opened = wait_for(lambda: session.opened_addresses()[opened_before:], 15, "the browser to be opened")
        self.assertEqual(opened, [f"{self.origin}/v1/acesso/google?volta=mirobe-desktop#topo"])
        # gio starts the copy from the desktop entry and leaves it to the browser, which adopts it:
        # the one process it adopts is the second copy (its process name is its main thread's).
        second_copy = wait_for(lambda: session.browser_events("child-exit"), 30,
                               "the second copy, started from the desktop entry, to end")
        self.assertEqual(len(second_copy), 1, second_copy)
        self.assertEqual(second_copy[0].get("exit_code"), 0, second_copy)
        self.assertEqual([e["exit_code"] for e in session.browser_events("gio-open")], [0])

        exchange = wait_for(mock.exchanges, 15, "the code exchange")
        self.assertEqual(len(exchange), 1, exchange)
        self.assertEqual(exchange[0]["query"], EXCHANGE_QUERY)
        self.assertEqual(exchange[0]["codigo"], [CODE])
        self.assertEqual(mock.requests(SIGN_IN_START, engine_only=True), [],
                         "the web view itself loaded the sign-in start")
        self.assertEqual(len(session.desktop.windows_named("^RavoQuelm")), 1, "a second window appeared")
        self.assertTrue(self.copy.running())
        mock.wait_for_page(CODE_EXCHANGE, 10)
        mock.return_link = None
        # Last: the window came forward over the other application's.
        session.wait_until_active(self.window)
        self.assertNotEqual(session.desktop.active_window(), other)

    def test_navigation_rules_from_the_panel(self):
        session, mock = self.session, self.session.mock
        google = "https://accounts.google.com"
        cases = [
            # what the panel navigates to, what the browser receives (None: nothing), what loads in the web view
            ("/v1/acesso/google", f"{self.origin}/v1/acesso/google?volta=mirobe-desktop", None),
            ("/v1/acesso/google?#", f"{self.origin}/v1/acesso/google?volta=mirobe-desktop#", None),
            ("/e2e/redirect?para=" + urllib.parse.quote("/v1/acesso/google?de=redirecionamento#meio", safe=""),
             f"{self.origin}/v1/acesso/google?volta=mirobe-desktop#meio", None),
            ("/outra/rota?destino=/v1/acesso/google", f"{self.origin}/outra/rota?volta=mirobe-desktop", None),
            (f"{google}/o/oauth2/v2/auth?client_id=painel&scope=email#sec",
             f"{google}/o/oauth2/v2/auth?client_id=painel&scope=email#sec", None),
            (f"{google}/v1/acesso/google?x=1", f"{google}/v1/acesso/google?volta=mirobe-desktop", None),
            ("/v1/acesso/google/volta?x=1", None, "/v1/acesso/google/volta"),
            ("/V1/ACESSO/GOOGLE", None, "/V1/ACESSO/GOOGLE"),
            # Only web addresses reach the default handler, even when they carry the sign-in start.
            ("mailto:suporte@example.com?body=/v1/acesso/google", None, None),
        ]
        for target, received, loaded in cases:
            with self.subTest(target=target):
                self.back_to_panel()
                opened_before = len(session.opened_addresses())
                asked = time.monotonic()
                self.navigate(target)
                if received is not None:
                    wait_for(lambda: len(session.opened_addresses()) > opened_before, 10, "the browser")
                    self.assertEqual(session.opened_addresses()[opened_before:], [received])
                if loaded is not None:
                    href = mock.wait_for_page(loaded, 10, after=asked)
                    self.assertTrue(href)
                if received is None:
                    self.navigate(MARKER)
                    wait_for(lambda: len(session.opened_addresses()) > opened_before, 10, "the browser")
                    self.assertEqual(session.opened_addresses()[opened_before:],
                                     [f"{self.origin}/v1/acesso/google?volta=mirobe-desktop"], "something else was opened")
                if loaded is None:
                    # The navigation was cancelled: the panel still shows and keeps working.
                    checked = time.monotonic()
                    mock.run_in_page("e2eReport('still-here', location.pathname)")
                    report = mock.wait_for_report("still-here", 10, after=checked)
                    self.assertEqual(report["data"], "/mirobe/")
        self.assertEqual([r.target for r in mock.requests(SIGN_IN_START, engine_only=True)], [])
        self.assertEqual(len(session.desktop.windows_named("^RavoQuelm")), 1)


if __name__ == "__main__":
    testing.main()
