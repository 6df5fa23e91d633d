"""Later starts against a running copy: each ends with 0, brings the window forward, and loads the
code exchange only for a single link of the program's scheme. Also the first start's own link,
and clients of the hand-over socket that misbehave."""
import os
import random
import socket
import struct
import time
import unittest

from harness import testing
from harness.mock_service import CODE_EXCHANGE
from harness.session import Session
from harness.waiting import wait_for

HAND_OVER_TAG = 0x606


def frame(*fields):
    """The hand-over message: the tag, the field count, then each field's length and bytes."""
    encoded = [f.encode("utf-8") if isinstance(f, str) else f for f in fields]
    return struct.pack("<II", HAND_OVER_TAG, len(encoded)) + b"".join(
        struct.pack("<I", len(f)) + f for f in encoded)


def still_connected(client):
    """True while the other end has not closed the connection (nothing is ever sent to it)."""
    client.setblocking(False)
    try:
        return client.recv(1) != b""
    except BlockingIOError:
        return True
    except ConnectionResetError:
        return False
    finally:
        client.setblocking(True)


class LaterStartTest(testing.RunningCopyTest):
    session_name = "later-starts"

    def setUp(self):
        desktop = self.session.desktop
        if desktop.is_minimised(self.window):
            desktop.activate(self.window)
        self.assertTrue(self.copy.running(), self.copy.stderr())

    def tearDown(self):
        self.assertTrue(self.copy.running(), "the running copy ended")
        self.assertEqual(len(self.session.desktop.windows_named("^RavoQuelm")), 1, "a second window appeared")

    def codes_since(self, moment):
        return [e["codigo"] for e in self.session.mock.exchanges() if e["time"] >= moment]

    def later_start(self, *args):
        code, copy = self.session.later_copy(*args, timeout=20)
        self.assertEqual(code, 0, copy.stderr())
        return copy

    def assert_nothing_exchanged_since(self, moment, control):
        """A later start with a good link is the barrier: the running copy handles hand-overs in
        order, so whatever an earlier one loaded reaches the service before this exchange."""
        self.later_start(f"ravoquelm-mirobe://entrar?codigo={control}")
        wait_for(lambda: [control] in self.codes_since(moment), 10, f"the exchange of {control}")
        self.assertEqual(self.codes_since(moment), [[control]], "something else was exchanged")

    def test_links_that_load_nothing(self):
        cases = [
            ("another scheme", ["https://exemplo.com/entrar?codigo=outro-esquema"]),
            ("two arguments", ["ravoquelm-mirobe://entrar?codigo=dois-argumentos", "extra"]),
            ("no codigo pair", ["ravoquelm-mirobe://entrar?outro=1"]),
            ("codigo in other letter case", ["ravoquelm-mirobe://entrar?Codigo=maiusculas"]),
            ("no query", ["ravoquelm-mirobe://entrar"]),
            ("not a URL", ["n\u00e3o \u00e9 um endere\u00e7o"]),
        ]
        for number, (name, args) in enumerate(cases):
            started = time.monotonic()
            self.session.bring_forward_other_window()
            self.later_start(*args)
            with self.subTest(name, check="the window comes forward"):
                self.session.wait_until_active(self.window)
            with self.subTest(name, check="loads nothing"):
                self.assert_nothing_exchanged_since(started, f"controle-{number}")

    def test_later_start_without_arguments_focuses_the_window(self):
        started = time.monotonic()
        other = self.session.bring_forward_other_window()
        self.later_start()
        self.session.wait_until_active(self.window)
        self.assertNotEqual(self.session.desktop.active_window(), other)
        self.assert_nothing_exchanged_since(started, "sem-argumentos")

    def test_minimised_window_stays_minimised_while_the_exchange_loads(self):
        desktop = self.session.desktop
        started = time.monotonic()
        desktop.minimise(self.window)
        wait_for(lambda: desktop.is_minimised(self.window), 5, "the window to be minimised")
        self.later_start("ravoquelm-mirobe://entrar?codigo=minimizada")
        wait_for(lambda: self.codes_since(started), 10, "the exchange")
        self.assertEqual(self.codes_since(started), [["minimizada"]])
        # The exchange page shows only after the running copy handled the link; whatever it
        # asked of the window manager then has been done once the window manager settles.
        self.session.mock.wait_for_page(CODE_EXCHANGE, 10, after=started)
        desktop.settle_window_manager()
        self.assertTrue(desktop.is_minimised(self.window), "the window was restored")
        self.assertIn("_NET_WM_STATE_HIDDEN", desktop.net_wm_state(self.window))
        self.assertNotEqual(desktop.active_window(), self.window)
        desktop.activate(self.window)

    def test_code_reaches_the_service_as_the_link_carried_it(self):
        cases = [
            # link query, code the service must read back, query the exchange must carry (None: the
            # engine may write unreserved characters either way)
            ("codigo=a%26b%23c%2Bd+e", "a&b#c+d e", "codigo=a%26b%23c%2Bd+e"),
            ("codigo=um%20espa%C3%A7o", "um espa\u00e7o", "codigo=um+espa%C3%A7o"),
            ("outro=1&codigo=primeiro&codigo=segundo", "primeiro", "codigo=primeiro"),
            ("c%6Fdigo=escapado", "escapado", "codigo=escapado"),
            ("codigo", "", "codigo="),
            ("codigo=", "", "codigo="),
            ("codigo=x*-._~y", "x*-._~y", None),
            ("codigo=com|barra", "com|barra", "codigo=com%7Cbarra"),
        ]
        for query, code, exchange_query in cases:
            with self.subTest(query=query):
                started = time.monotonic()
                self.later_start(f"ravoquelm-mirobe://entrar?{query}")
                exchanges = wait_for(lambda: [e for e in self.session.mock.exchanges() if e["time"] >= started],
                                     10, "the exchange")
                if exchange_query is not None:
                    self.assertEqual(exchanges[0]["query"], exchange_query)
                self.assertEqual(exchanges[0]["codigo"], [code])

    def test_zz_hand_over_socket_survives_bad_clients(self):
        path = self.session.hand_over_socket
        self.assertTrue(os.path.exists(path))
        rng = random.Random(606)
        bad_messages = [
            b"",
            struct.pack("<I", HAND_OVER_TAG)[:2],
            struct.pack("<I", HAND_OVER_TAG),
            struct.pack("<I", 0x607) + frame("/tmp", "prog", "ravoquelm-mirobe://entrar?codigo=etiqueta-errada")[4:],
            frame("/tmp", "prog", "ravoquelm-mirobe://entrar?codigo=cortada")[:-1],
            frame("/tmp", "prog", "x" * (70 * 1024)),
            # The old text form: the directory and arguments joined with "|" and a NUL.
            struct.pack("<I", HAND_OVER_TAG) + b"/tmp|prog|ravoquelm-mirobe://entrar?codigo=texto-antigo\0",
            *[bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2048))) for _ in range(20)],
        ]
        started = time.monotonic()
        for message in bad_messages:
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.settimeout(5)
            client.connect(path)
            try:
                client.sendall(message)
            except OSError:
                pass  # the running copy may drop an oversized message before it is all sent
            client.close()
        silent = []
        for _ in range(5):
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.connect(path)
            silent.append(client)
        try:
            # A real later copy is served while silent clients wait: they are still connected
            # when it ends, so it did not wait for the running copy to give up on them.
            self.later_start("ravoquelm-mirobe://entrar?codigo=depois-dos-maus")
            self.assertEqual([still_connected(client) for client in silent], [True] * len(silent))
            wait_for(lambda: self.codes_since(started), 10, "the exchange")
            self.assertEqual(self.codes_since(started), [["depois-dos-maus"]], "a bad message was acted on")
        finally:
            for client in silent:
                client.close()
        # A well-formed message from a plain client is handled and answered.
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(10)
        client.connect(path)
        client.sendall(frame("/tmp|pasta", "prog", "ravoquelm-mirobe://entrar?codigo=cliente|simples"))
        self.assertEqual(client.recv(1), b"\x01")
        client.close()
        wait_for(lambda: ["cliente|simples"] in self.codes_since(started), 10, "the plain client's exchange")
        # Text that is not UTF-8 is read with replacement characters, not dropped.
        begun = time.monotonic()
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(10)
        client.connect(path)
        client.sendall(frame(b"\xff\xfe", b"\xc3(", b"ravoquelm-mirobe://entrar?codigo=\xe2\x82"))
        self.assertEqual(client.recv(1), b"\x01")
        client.close()
        wait_for(lambda: self.codes_since(begun), 10, "the exchange of the replaced code")
        self.assertEqual(self.codes_since(begun), [["\ufffd"]])


class FirstStartLinkTest(unittest.TestCase):
    def test_first_start_link_is_not_exchanged(self):
        with Session("first-start-link") as session:
            copy, window = session.start_running_copy("ravoquelm-mirobe://entrar?codigo=primeira-partida")
            session.wait_for_panel(copy)
            self.assertEqual(session.mock.exchanges(), [])
            self.assertEqual(session.mock.requests(CODE_EXCHANGE), [])
            # The link that a later copy hands over is acted on.
            code, later = session.later_copy("ravoquelm-mirobe://entrar?codigo=segunda-partida")
            self.assertEqual(code, 0, later.stderr())
            # Handed over later and in order, this exchange comes after any of the first link.
            wait_for(session.mock.exchanges, 10, "the exchange")
            self.assertEqual([e["codigo"] for e in session.mock.exchanges()], [["segunda-partida"]])


if __name__ == "__main__":
    testing.main()
