"""The test's end of the WebView2 double's control channel: a listening socket on 127.0.0.1 that
the double connects to when the program creates its environment; JSON lines both ways."""
import base64
import json
import socket
import threading

from harness.waiting import wait_for


class EngineDouble:
    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(4)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._replies = {}
        self.events = []
        self._connection = None
        self.connections = 0  # one per engine environment a copy of the program created
        self._next_id = 0
        self.disconnected = False
        threading.Thread(target=self._accept, name="engine-double", daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._connection = connection
                self.connections += 1
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        pending = b""
        while True:
            try:
                data = connection.recv(1 << 16)
            except OSError:
                data = b""
            if not data:
                with self._lock:
                    self.disconnected = True
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                message = json.loads(line)
                with self._lock:
                    if "id" in message and "event" not in message:
                        self._replies[message["id"]] = message["result"]
                    else:
                        self.events.append(message)

    def close(self):
        self._listener.close()
        with self._lock:
            if self._connection is not None:
                self._connection.close()

    def connected(self):
        with self._lock:
            return self._connection is not None

    def event(self, kind, predicate=lambda event: True):
        with self._lock:
            return [e for e in self.events if e.get("event") == kind and predicate(e)]

    def command(self, name, timeout=60, **fields):
        wait_for(self.connected, timeout, "the WebView2 double to connect")
        with self._lock:
            self._next_id += 1
            ident = self._next_id
            self._connection.sendall((json.dumps({"id": ident, "command": name, **fields}) + "\n").encode())
        reply = wait_for(lambda: (self._replies[ident],) if ident in self._replies else None, timeout,
                         f"the double's answer to {name}")
        return ident, reply[0]

    def state(self):
        return self.command("state")[1]

    def navigate(self, uri, user_initiated=True):
        return self.command("navigate", uri=uri, user_initiated=user_initiated)[1]

    def request(self, uri, method="GET", headers=None, body=""):
        """The shell's answer at once, or None while it has not answered."""
        ident, reply = self.command("request", uri=uri, method=method, headers=headers or {}, body=body)
        if not reply["answered_at_once"]:
            return ident, None
        answered = wait_for(lambda: self.event("answered", lambda e: e["request"] == ident), 30, "the answer event")
        return ident, answered[0]["response"]


def body_of(response):
    return base64.b64decode(response["body_base64"])


def header(response, name):
    for key, value in response["headers"]:
        if key.lower() == name.lower():
            return value
    return None
