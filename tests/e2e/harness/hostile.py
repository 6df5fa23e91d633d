"""A hostile panel: the mock service with routes that a careless or hostile panel serves (frames
with their own script queues, attachments, forms aimed at the program's schemes), and the session
and test base that use it. The ordinary routes of the mock stay as they are."""
import json
import os
import time
import urllib.parse

from .mock_service import MockService, agent_script
from .session import Session
from .testing import RunningCopyTest
from .waiting import wait_for

FRAME = "/e2e/hostil/quadro"
FRAME_POLL = "/e2e/hostil/poll"
ATTACHMENT = "/e2e/hostil/anexo"

# Like the mock's page agent, but it polls the queue of its own role, so a test can drive each
# frame apart from the panel and from the other frames.
FRAME_AGENT = agent_script("report('frame-load', {role: role})",
                           "'%s?papel=' + encodeURIComponent(role)" % FRAME_POLL,
                           setup="var role = new URLSearchParams(location.search).get('papel') || '';")


def frame_page(title):
    return (f"<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>{title}</title>"
            f"{FRAME_AGENT}</head><body><h1>{title}</h1></body></html>").encode("utf-8")


class HostileService(MockService):
    """The mock service plus the hostile routes; everything else is the mock's."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._frame_queues = {}

    def run_in_frame(self, role, script):
        """Queues a script for the frame page of that role."""
        with self._lock:
            self._frame_queues.setdefault(role, []).append(script)

    def wait_for_frame(self, role, timeout, after=0.0):
        return self.wait_for_report("frame-load", timeout, lambda r: r["data"]["role"] == role, after=after)

    def _other(self, request):
        route = {
            FRAME: self._frame,
            FRAME_POLL: self._frame_poll,
            ATTACHMENT: self._attachment,
        }.get(request.path)
        return route(request) if route else super()._other(request)

    def _query(self, request, name, default=""):
        return urllib.parse.parse_qs(request.query, keep_blank_values=True).get(name, [default])[0]

    def _frame(self, request):
        return self._html(frame_page(f"Quadro {self._query(request, 'papel')}"))

    def _frame_poll(self, request):
        role = self._query(request, "papel")
        with self._lock:
            queue = self._frame_queues.get(role, [])
            script = queue.pop(0) if queue else None
        if script is None:
            return 204, [], b""
        return 200, [("Content-Type", "text/javascript; charset=utf-8")], script.encode("utf-8")

    def _attachment(self, request):
        """An attachment named by "nome" holding "conteudo", or "tamanho" bytes; with "cortado" the
        connection ends halfway through what the length promised."""
        name = self._query(request, "nome", "anexo.txt")
        content = self._query(request, "conteudo", "conteudo do anexo\n").encode("utf-8")
        size = int(self._query(request, "tamanho", "0") or 0)
        if size:
            content = (content * (size // len(content) + 1))[:size]
        quoted = urllib.parse.quote(name, safe="")
        headers = [("Content-Type", "application/octet-stream"),
                   ("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")]
        if self._query(request, "cortado"):
            headers.append(("Content-Length", str(len(content))))
            content = content[:len(content) // 2]
        return 200, headers, content


class HostileSession(Session):
    """A session whose service is the hostile one."""

    def __init__(self, name, **kwargs):
        super().__init__(name, **kwargs)
        self.mock = HostileService(self.mock.host, self.mock.port, self.mark)

    def shown_windows(self, pid):
        """The process's windows a user sees; the toolkit keeps a 1 x 1 one of its own for drags."""
        return [window for window in self.desktop.windows_of(pid) if self.desktop.geometry(window)[2] > 1]

    def process_rss_kib(self, pid):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError(f"no VmRSS for process {pid}")


class HostilePanelTest(RunningCopyTest):
    """Tests that share one running copy on its panel, served by the hostile service."""

    session_name = "hostile"
    session_class = HostileSession

    def in_panel(self, script, kind, timeout=15):
        """Runs a script in the panel that ends by reporting `kind`; returns the report's data."""
        asked = time.monotonic()
        self.session.mock.run_in_page(script)
        return self.session.mock.wait_for_report(kind, timeout, after=asked)["data"]

    def add_frame(self, role, src=None):
        """Puts a frame of the service (or of `src`) into the panel and waits for it when it is ours."""
        asked = time.monotonic()
        address = src or f"{FRAME}?papel={urllib.parse.quote(role)}"
        self.session.mock.run_in_page(
            "(function () { var f = document.createElement('iframe'); f.id = %s; f.src = %s;"
            " document.body.appendChild(f); })();" % (json.dumps(role), json.dumps(address)))
        if src is None:
            self.session.mock.wait_for_frame(role, 15, after=asked)

    def panel_document_token(self):
        """A mark of the panel's current document: it changes when the panel is loaded again."""
        return self.in_panel("window.__e2eToken = window.__e2eToken || String(Math.random());"
                             "e2eReport('token', window.__e2eToken);", "token")


def downloads_of(session):
    return os.path.join(session.home, "Downloads")
