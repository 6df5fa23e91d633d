"""A private X display (Xvfb) with an optional window manager (openbox), and the X queries the
tests make through the command-line tools xdotool, xprop, xwininfo and ImageMagick's import."""
import os
import re
import subprocess
import time

from .waiting import wait_for

TOOL_TIMEOUT = 30  # one X tool run, on a busy machine


class Desktop:
    """Owns one Xvfb server and, when asked, one openbox on it. Use as a context manager."""

    def __init__(self, workdir, with_window_manager=True, size=(1600, 1000)):
        self.workdir = workdir
        self.with_window_manager = with_window_manager
        self.size = size
        self.display = None
        self._xvfb = None
        self._openbox = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.workdir, "xvfb.log"), "wb") as log:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=[write_end], stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        number = self._read_display_number(read_end)
        self.display = f":{number}"
        if self.with_window_manager:
            self._start_openbox()

    def _read_display_number(self, read_end):
        chunks = b""
        deadline = time.monotonic() + 15
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not chunks.endswith(b"\n"):
                if time.monotonic() > deadline or self._xvfb.poll() is not None:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = pipe.read(16)
                if not chunk:
                    break
                chunks += chunk
        if not chunks.strip():
            raise RuntimeError("Xvfb did not report its display")
        return int(chunks.strip())

    def _start_openbox(self):
        env = self.environment(dict(os.environ))
        env["HOME"] = self.workdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.workdir, "openbox-config")
        with open(os.path.join(self.workdir, "openbox.log"), "wb") as log:
            self._openbox = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log,
                                             start_new_session=True)
        wait_for(lambda: self.root_property("_NET_SUPPORTING_WM_CHECK").find("window id") >= 0, 15,
                 "openbox to manage the display")

    def stop(self):
        for process in (self._openbox, self._xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
        self._openbox = self._xvfb = None

    def environment(self, env):
        env["DISPLAY"] = self.display
        return env

    # --- tools ---------------------------------------------------------------------------------

    def run_tool(self, *argv, check=True):
        env = self.environment(dict(os.environ))
        env["LC_ALL"] = "C.UTF-8"
        done = subprocess.run(list(argv), env=env, capture_output=True, timeout=TOOL_TIMEOUT)
        if check and done.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
        return done.stdout.decode("utf-8", errors="replace")

    def root_property(self, name):
        return self.run_tool("xprop", "-root", name, check=False)

    def windows_of(self, pid):
        """Mapped windows that carry _NET_WM_PID of the process."""
        out = self.run_tool("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
        return [int(line) for line in out.split()]

    def windows_named(self, pattern):
        out = self.run_tool("xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
        return [int(line) for line in out.split()]

    def all_windows_named(self, pattern):
        out = self.run_tool("xdotool", "search", "--name", pattern, check=False)
        return [int(line) for line in out.split()]

    def wait_for_window(self, pid, timeout=20):
        return wait_for(lambda: (self.windows_of(pid) or [None])[0], timeout, f"a window of process {pid}")

    def active_window(self):
        match = re.search(r"window id # (0x[0-9a-fA-F]+)", self.root_property("_NET_ACTIVE_WINDOW"))
        return int(match.group(1), 16) if match else None

    def property_bytes(self, window, name):
        """The raw bytes of an 8-bit property, read through xprop's hexadecimal format."""
        out = self.run_tool("xprop", "-id", str(window), "-f", name, "8x", name)
        if "not found" in out or "=" not in out:
            return None
        return bytes(int(token, 16) for token in re.findall(r"0x[0-9a-fA-F]+", out.split("=", 1)[1]))

    def property_cardinals(self, window, name):
        out = self.run_tool("xprop", "-id", str(window), "-f", name, "32c", name)
        if "not found" in out or "=" not in out:
            return None
        return [int(token) for token in re.findall(r"\d+", out.split("=", 1)[1])]

    def property_text(self, window, name):
        return self.run_tool("xprop", "-id", str(window), name, check=False)

    def geometry(self, window):
        """(x, y, width, height) of the window's own area, without the frame."""
        out = self.run_tool("xwininfo", "-id", str(window))
        values = {key: int(value) for key, value in
                  re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)", out, re.M)}
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def min_size_hint(self, window):
        match = re.search(r"program specified minimum size: (\d+) by (\d+)", self.property_text(window, "WM_NORMAL_HINTS"))
        return (int(match.group(1)), int(match.group(2))) if match else None

    def is_minimised(self, window):
        return "Iconic" in self.property_text(window, "WM_STATE")

    def net_wm_state(self, window):
        return self.property_text(window, "_NET_WM_STATE")

    def desktop_count(self):
        match = re.search(r"=\s*(\d+)", self.root_property("_NET_NUMBER_OF_DESKTOPS"))
        return int(match.group(1)) if match else None

    def settle_window_manager(self, timeout=30):
        """Returns once the window manager has handled what was asked of it before: it handles
        requests in order, and a change of the number of desktops shows on the root window.
        One empty desktop is added at the end and taken away again, so no window moves."""
        count = self.desktop_count()
        for wanted in (count + 1, count):
            self.run_tool("xdotool", "set_num_desktops", str(wanted))
            wait_for(lambda: self.desktop_count() == wanted, timeout, f"the window manager to show {wanted} desktops")

    def activate(self, window):
        self.run_tool("xdotool", "windowactivate", "--sync", str(window))

    def minimise(self, window):
        self.run_tool("xdotool", "windowminimize", "--sync", str(window))

    def resize(self, window, width, height):
        self.run_tool("xdotool", "windowsize", str(window), str(width), str(height))

    def key(self, *keys):
        self.run_tool("xdotool", "key", *keys)

    def screenshot(self, window, path):
        self.run_tool("import", "-window", str(window), path)
        return path

    def window_pixel(self, window, x, y):
        """(r, g, b) of one pixel of the window as it is on the screen now."""
        return parse_colour(self.run_tool("import", "-window", str(window), "-crop", f"1x1+{x}+{y}", "+repage", "-depth", "8", "txt:-")
                            .splitlines()[-1].split(":", 1)[1])

    def pixel(self, image_path, x, y):
        """(r, g, b) of one pixel of an image file, 8 bits each."""
        out = subprocess.run(["convert", image_path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                             capture_output=True, timeout=TOOL_TIMEOUT, check=True).stdout.decode()
        return parse_colour(out)

    def colour_share(self, image_path, predicate):
        """The share of the image's pixels whose (r, g, b) satisfies predicate, from its histogram."""
        out = subprocess.run(["convert", image_path, "-alpha", "off", "-depth", "8", "-format", "%c", "histogram:info:-"],
                             capture_output=True, timeout=30, check=True).stdout.decode()
        total = matching = 0
        for count, r, g, b in re.findall(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", out, re.M):
            total += int(count)
            if predicate((int(r), int(g), int(b))):
                matching += int(count)
        return matching / total if total else 0.0


def parse_colour(text):
    text = text.strip()
    match = re.search(r"\((\d+(?:\.\d+)?)%?,\s*(\d+(?:\.\d+)?)%?,\s*(\d+(?:\.\d+)?)%?", text)
    if match:
        values = [float(v) for v in match.groups()]
        if "%" in text:
            values = [v * 255 / 100 for v in values]
        return tuple(round(v) for v in values)
    match = re.search(r"#([0-9a-fA-F]{6})", text)
    if match:
        raw = match.group(1)
        return tuple(int(raw[i:i + 2], 16) for i in (0, 2, 4))
    raise ValueError(f"unreadable colour {text!r}")
