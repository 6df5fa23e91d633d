"""The mock RavoQuelm service on 127.0.0.1: the panel page "/mirobe/", the Google sign-in start,
the code exchange and a redirect, each recording what it received. Every HTML page it serves
carries a small agent that reports the page's load and runs the scripts a test queues for it,
so a test can drive the panel the way a user would."""
import errno
import http.server
import json
import secrets
import threading
import time
import urllib.parse

from .peers import PeerCheck
from .waiting import wait_for

SIGN_IN_START = "/v1/acesso/google"
CODE_EXCHANGE = "/v1/acesso/trocar-codigo"
PANEL = "/mirobe/"
COOKIE_NAME = "sessao"
PORT_WAIT = 180

AGENT_TEMPLATE = r"""
<script>
(function () {
  @SETUP@function report(kind, data) {
    return fetch('/e2e/report', {method: 'POST', keepalive: true,
      body: JSON.stringify({kind: kind, href: location.href, data: data === undefined ? null : data})}).catch(function () {});
  }
  window.e2eReport = report;
  @FIRST_REPORT@;
  function poll() {
    fetch(@POLL@, {cache: 'no-store'}).then(function (answer) {
      if (answer.status !== 200) return null;
      return answer.text().then(function (code) {
        try { (0, eval)(code); } catch (e) { report('error', String(e)); }
      });
    }).catch(function () {}).then(function () { setTimeout(poll, 100); });
  }
  poll();
})();
</script>
"""


def agent_script(first_report, poll_address, setup=""):
    """The page agent: reports its load, then runs what the test queues for it at the poll address
    (JavaScript expressions), reporting errors."""
    return (AGENT_TEMPLATE.replace("@SETUP@", setup + "\n  " if setup else "")
            .replace("@FIRST_REPORT@", first_report).replace("@POLL@", poll_address))


AGENT = agent_script("report('load', {historyLength: history.length, referrer: document.referrer})",
                     "'/e2e/poll?href=' + encodeURIComponent(location.href)")


def page(title, body=""):
    return (f"<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>{title}</title>{AGENT}</head>"
            f"<body><h1>{title}</h1>{body}</body></html>").encode("utf-8")


class Request:
    """One request as the service saw it."""

    def __init__(self, handler, body):
        parsed = urllib.parse.urlsplit(handler.path)
        self.time = time.monotonic()
        self.method = handler.command
        self.target = handler.path
        self.path = parsed.path
        self.query = parsed.query
        self.headers = {key.lower(): value for key, value in handler.headers.items()}
        self.body = body

    @property
    def from_browser_engine(self):
        """The fake browser identifies itself; everything else came from the program's web view."""
        return "e2e-fake-browser" not in self.headers.get("user-agent", "")

    def cookie(self, name):
        for piece in self.headers.get("cookie", "").split(";"):
            key, _, value = piece.strip().partition("=")
            if key == name:
                return value
        return None

    def __repr__(self):
        return f"<{self.method} {self.target}>"


class MockService:
    """The service. Start with start(), stop with stop(); a test reads the records through the helpers."""

    def __init__(self, host, port, session_mark=None):
        self.peers = PeerCheck(session_mark) if session_mark else None
        self.ignored = 0
        self.host = host
        self.port = port
        self.origin = f"http://{host}:{port}"
        self.return_link = None  # where the sign-in start sends the browser back to
        self.panel_body = ""  # HTML below the panel page's heading
        self._lock = threading.Lock()
        self._requests = []
        self._reports = []
        self._queued = []
        self._server = None
        self._thread = None

    # --- life ----------------------------------------------------------------------------------

    def start(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            server_version = "ravoquelm-mock"
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_GET(self):
                service._handle(self, b"")

            def do_POST(self):
                length = int(self.headers.get("content-length") or 0)
                service._handle(self, self.rfile.read(min(length, 1 << 20)))

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        # Other suites on this machine serve the same port now and then: wait for it.
        deadline = time.monotonic() + PORT_WAIT
        while True:
            try:
                self._server = http.server.ThreadingHTTPServer((self.host, self.port), Handler)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, name="mock-service", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    # --- what tests use ------------------------------------------------------------------------

    def requests(self, path=None, engine_only=False):
        with self._lock:
            found = list(self._requests)
        if path is not None:
            found = [r for r in found if r.path == path]
        if engine_only:
            found = [r for r in found if r.from_browser_engine]
        return found

    def reports(self, kind=None):
        with self._lock:
            found = list(self._reports)
        return [r for r in found if kind is None or r["kind"] == kind]

    def exchanges(self):
        """Each code exchange: its raw query and its decoded "codigo" values."""
        return [{"query": r.query, "codigo": urllib.parse.parse_qs(r.query, keep_blank_values=True).get("codigo"),
                 "time": r.time}
                for r in self.requests(CODE_EXCHANGE)]

    def run_in_page(self, script):
        """Queues a script for the next poll of whichever service page the web view shows."""
        with self._lock:
            self._queued.append(script)

    def wait_for_request(self, path, timeout, count=1, engine_only=True):
        return wait_for(lambda: (lambda found: found if len(found) >= count else None)(
            self.requests(path, engine_only)), timeout, f"{count} request(s) for {path}")

    def wait_for_report(self, kind, timeout, predicate=lambda report: True, after=0.0):
        def found():
            matching = [r for r in self.reports(kind) if r["time"] >= after and predicate(r)]
            return matching[0] if matching else None
        return wait_for(found, timeout, f"a {kind!r} report from the page")

    def wait_for_page(self, path, timeout, after=0.0):
        """Waits until the agent of a page at that path polls (after a reload or a return from the
        back-forward cache alike); returns the page's address."""
        def polled():
            for request in self.requests("/e2e/poll"):
                href = urllib.parse.parse_qs(request.query).get("href", [""])[0]
                if request.time >= after and urllib.parse.urlsplit(href).path == path:
                    return href
            return None
        return wait_for(polled, timeout, f"the page {path} to be shown")

    def last_poll_time(self):
        polls = self.requests("/e2e/poll")
        return polls[-1].time if polls else None

    # --- serving -------------------------------------------------------------------------------

    def _handle(self, handler, body):
        if self.peers is not None and not self.peers.is_ours(handler.client_address[1], self.port):
            self.ignored += 1
            handler.send_response(404)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        request = Request(handler, body)
        with self._lock:
            self._requests.append(request)
        route = {
            PANEL: self._panel,
            SIGN_IN_START: self._sign_in_start,
            CODE_EXCHANGE: self._code_exchange,
            "/e2e/redirect": self._redirect,
            "/e2e/poll": self._poll,
            "/e2e/report": self._report,
        }.get(request.path, self._other)
        status, headers, content = route(request)
        handler.send_response(status)
        for name, value in headers:
            handler.send_header(name, value)
        # A route that gives its own length can promise more than it sends, as a cut connection does.
        if not any(name.lower() == "content-length" for name, _ in headers):
            handler.send_header("Content-Length", str(len(content)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        if handler.command != "HEAD":
            try:
                handler.wfile.write(content)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the engine gave up on a download or a page: its own business

    def _html(self, content, extra_headers=()):
        return 200, [("Content-Type", "text/html; charset=utf-8"), *extra_headers], content

    def _panel(self, request):
        headers = []
        if request.cookie(COOKIE_NAME) is None:
            headers.append(("Set-Cookie", f"{COOKIE_NAME}={secrets.token_hex(8)}; Max-Age=86400; Path=/; HttpOnly"))
        return self._html(page("Painel de teste", self.panel_body), headers)

    def _sign_in_start(self, request):
        pairs = urllib.parse.parse_qs(request.query, keep_blank_values=True)
        if pairs.get("volta") == ["mirobe-desktop"] and self.return_link:
            return 302, [("Location", self.return_link)], b""
        return self._html(page("Entrada Google (do servi\u00e7o)"))

    def _code_exchange(self, request):
        return self._html(page("Troca de c\u00f3digo"))

    def _redirect(self, request):
        target = urllib.parse.parse_qs(request.query).get("para", ["/"])[0]
        return 302, [("Location", target)], b""

    def _poll(self, request):
        with self._lock:
            script = self._queued.pop(0) if self._queued else None
        if script is None:
            return 204, [], b""
        return 200, [("Content-Type", "text/javascript; charset=utf-8")], script.encode("utf-8")

    def _report(self, request):
        try:
            report = json.loads(request.body.decode("utf-8"))
        except ValueError:
            report = {"kind": "unreadable", "href": None, "data": request.body.decode("utf-8", "replace")}
        report["time"] = request.time
        with self._lock:
            self._reports.append(report)
        return 204, [], b""

    def _other(self, request):
        return self._html(page(f"P\u00e1gina {request.path}"))
