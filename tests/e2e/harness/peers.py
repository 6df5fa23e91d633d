"""Which process is at the other end of a loopback TCP connection, and whether it belongs to a
session. Other people's copies of the program on this machine may talk to the same port; the
mock answers only the processes that carry its session's mark."""
import os


def _socket_inode(client_port, server_port):
    wanted_local = f"{client_port:04X}"
    wanted_remote = f"{server_port:04X}"
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    local, remote, inode = fields[1], fields[2], fields[9]
                    if local.rsplit(":", 1)[1] == wanted_local and remote.rsplit(":", 1)[1] == wanted_remote:
                        return inode
        except OSError:
            continue
    return None


def _holds_socket(pid, target):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == target:
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False


def _has_mark(pid, marker):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return marker in environ.read().split(b"\0")
    except OSError:
        return False


class PeerCheck:
    """Answers whether the client of a connection carries MIROBE_E2E_SESSION=<mark>."""

    def __init__(self, mark):
        self.marker = f"MIROBE_E2E_SESSION={mark}".encode()
        self._known = set()

    def is_ours(self, client_port, server_port):
        inode = _socket_inode(client_port, server_port)
        if inode is None:
            return False
        target = f"socket:[{inode}]"
        for pid in list(self._known):
            if _holds_socket(pid, target):
                return True
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) not in self._known and _holds_socket(entry, target):
                if _has_mark(entry, self.marker):
                    self._known.add(int(entry))
                    return True
                return False
        return False
