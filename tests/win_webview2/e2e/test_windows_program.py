"""The real ravoquelm-mirobe.exe under Wine with the project's WebView2 double beside it, against
the mock service of the Linux end-to-end tests. The double raises the engine's events as the
engine would and reports what the window shell answered."""
import argparse
import getpass
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time
import sys
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "e2e"))

from harness.mock_service import CODE_EXCHANGE, PANEL, SIGN_IN_START, MockService  # noqa: E402
from harness.waiting import wait_for  # noqa: E402
from engine_double import EngineDouble, body_of, header  # noqa: E402

TITLE = "RavoQuelm \u2014 Mirobe de Controle"
BROWSER_ARGS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                "--autoplay-policy=no-user-gesture-required")
OWN_ORIGIN = "http://mirobe.localhost"
BRIDGE_ORIGIN = "http://mirobe-ipc.localhost"
GOOGLE_ACCOUNTS = "https://accounts.google.com"
RETURN_LINK = "ravoquelm-mirobe://entrar?codigo=a%26b%23c%2Bd%20e"
SETTINGS = {"AreDevToolsEnabled": False, "IsZoomControlEnabled": False, "AreBrowserAcceleratorKeysEnabled": False,
            "IsStatusBarEnabled": False,
            "IsScriptEnabled": True, "IsGeneralAutofillEnabled": True, "IsPinchZoomEnabled": False,
            "IsSwipeNavigationEnabled": False}
WAIT = 120
LINK_SCHEME = "ravoquelm-mirobe"
WRONG_KEY_LINE = "page call refused: the invoke key did not match"
# COREWEBVIEW2_PROCESS_FAILED_KIND of the SDK's header.
RENDER_PROCESS_EXITED = 1
FRAME_RENDER_PROCESS_EXITED = 3
RECOVERY_LINE = "the page process of window `main` ended (crashed); its page is loaded again"
# The Downloads known folder's entry among the user's shell folders.
USER_SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
DOWNLOADS_FOLDER_ID = "{374DE290-123F-4565-9164-39C4925E467B}"
# The user's app theme setting.
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
APPS_USE_LIGHT_THEME = "AppsUseLightTheme"
# Window styles of the SDK's winuser.h.
WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_SYSMENU = 0x80000000, 0x10000000, 0x00C00000, 0x00080000
WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x00040000, 0x00020000, 0x00010000
WS_EX_TOPMOST = 0x00000008

options = None


def call_address(command, key):
    """A page call's address as the bridge script makes it."""
    return (BRIDGE_ORIGIN + "/" + urllib.parse.quote(command, safe="") + "?key=" + urllib.parse.quote(key, safe="")
            + "&doc=0123456789abcdef")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wine(*arguments, **keywords):
    return subprocess.run(["wine", *arguments], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=WAIT, **keywords)


def handler_key(scheme):
    # Wine looks the handlers of links up under the machine's classes.
    return rf"HKLM\Software\Classes\{scheme}\shell\open\command"


def read_value(key, name=None):
    """A value of the prefix's registry (the key's default without a name), or None."""
    found = subprocess.run(["wine", "reg", "query", key, *(["/v", name] if name else ["/ve"])], capture_output=True,
                           timeout=WAIT)
    for line in found.stdout.decode("utf-8", "replace").splitlines():
        for kind in ("REG_EXPAND_SZ", "REG_SZ"):
            if kind in line:
                return line.split(kind, 1)[1].strip()
    return None


def read_default_value(key):
    return read_value(key)


def monitor_json(seen):
    """A monitor as the probe saw it, in the shape of the window commands' answers."""
    left, top, right, bottom = seen["monitor"]
    work_left, work_top, work_right, work_bottom = seen["work"]
    return {"name": seen["device"], "size": {"width": right - left, "height": bottom - top},
            "position": {"x": left, "y": top},
            "workArea": {"position": {"x": work_left, "y": work_top},
                         "size": {"width": work_right - work_left, "height": work_bottom - work_top}},
            "scaleFactor": seen["dpi"] / 96}


def monitor_holding(monitors, x, y):
    """The monitor that holds the point, as the probe saw them, or None."""
    for seen in monitors:
        left, top, right, bottom = seen["monitor"]
        if left <= x < right and top <= y < bottom:
            return monitor_json(seen)
    return None


def prefix_path(windows):
    """A C: path of the Wine prefix as a path of this machine."""
    drive, rest = windows.split(":", 1)
    assert drive.upper() == "C", windows
    return pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c" / rest.replace("\\", "/").lstrip("/")


def program_processes():
    """(process id, command) of every process of this machine, as Wine names its programs."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        found.append((int(entry.name), command))
    return found


class WindowsProgram(unittest.TestCase):
    """One running copy for the whole file: the cases look at what it did and drive it further."""

    @classmethod
    def setUpClass(cls):
        cls.run_folder = pathlib.Path(options.run_folder)
        shutil.rmtree(cls.run_folder, ignore_errors=True)
        cls.run_folder.mkdir(parents=True)
        cls.program = cls.run_folder / "ravoquelm-mirobe.exe"
        shutil.copy(options.program, cls.program)
        shutil.copy(options.double, cls.run_folder / "WebView2Loader.dll")
        cls.opened = cls.run_folder / "opened.txt"
        cls.opened.write_text("")
        # The prefix's default browser records what it is asked to open.
        handler = f'"{windows_path(options.recorder)}" "{windows_path(cls.opened)}" "%1"'
        cls.browsers = {scheme: read_default_value(handler_key(scheme)) for scheme in ("http", "https")}
        for scheme in cls.browsers:
            wine("reg", "add", handler_key(scheme), "/ve", "/d", handler, "/f")
        cls.local_app_data = (pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c" / "users" / getpass.getuser() /
                              "AppData" / "Local")
        shutil.rmtree(cls.local_app_data / "com.ravoquelm.mirobe", ignore_errors=True)

        # The user's Downloads folder lies in this run's folder. It is made here: Wine makes a
        # missing one a link to the home folder, where no test writes.
        cls.downloads = cls.run_folder / "Downloads"
        cls.downloads.mkdir()
        cls.shell_folder = read_value(USER_SHELL_FOLDERS, DOWNLOADS_FOLDER_ID)
        wine("reg", "add", USER_SHELL_FOLDERS, "/v", DOWNLOADS_FOLDER_ID, "/t", "REG_EXPAND_SZ", "/d",
             windows_path(cls.downloads), "/f")

        origin = urllib.parse.urlsplit(options.service_origin)
        cls.service = MockService(origin.hostname, origin.port).start()
        cls.engine = EngineDouble()
        environment = dict(os.environ, MIROBE_WEBVIEW2_DOUBLE_PORT=str(cls.engine.port))
        cls.error_output = open(cls.run_folder / "stderr.txt", "wb")
        cls.copy = subprocess.Popen(["wine", str(cls.program)], env=environment, stdout=subprocess.DEVNULL,
                                    stderr=cls.error_output)
        cls.environment = environment
        # The shell asks for its start page once the web view is there.
        wait_for(lambda: cls.engine.event("navigated"), WAIT, "the start page's navigation")

    @classmethod
    def tearDownClass(cls):
        # Closing the window ends the program; the double's channel closes with the process.
        try:
            cls.engine.command("close_window", timeout=30)
            wait_for(lambda: cls.engine.disconnected, WAIT, "the program to end")
        finally:
            cls.end_stray_copies()
            cls.copy.wait(timeout=WAIT)
            cls.error_output.close()
        cls.engine.close()
        cls.service.stop()
        for scheme, browser in cls.browsers.items():
            if browser is not None:
                wine("reg", "add", handler_key(scheme), "/ve", "/d", browser, "/f")
        if cls.shell_folder is not None:
            wine("reg", "add", USER_SHELL_FOLDERS, "/v", DOWNLOADS_FOLDER_ID, "/t", "REG_EXPAND_SZ", "/d",
                 cls.shell_folder, "/f")
        else:
            wine("reg", "delete", USER_SHELL_FOLDERS, "/v", DOWNLOADS_FOLDER_ID, "/f")

    @classmethod
    def end_stray_copies(cls):
        """Wine runs the program apart from the process that started it: a copy of this run's
        folder that is still running after a failure is ended by its process id."""
        for pid, command in program_processes():
            if command == str(cls.program):
                os.kill(pid, 9)

    def tearDown(self):
        # A call the double does not implement ends the program: no case may pass over one.
        self.assertEqual(self.engine.event("unimplemented"), [])
        self.assertIsNone(self.copy.poll(), "the program ended")

    def error_lines(self):
        self.error_output.flush()
        return (self.run_folder / "stderr.txt").read_text(errors="replace").splitlines()

    def opened_addresses(self):
        return [line for line in self.opened.read_text().splitlines() if line]

    def invoke_key(self):
        bridge = self.engine.state()["web_view"]["document_scripts"][0]
        return re.search(r'var key = "([^"]{20})"', bridge).group(1)

    # --- the window and the engine's start ---------------------------------------------------

    def test_window_has_its_title_size_minimum_and_icon(self):
        state = self.engine.state()
        window = state["window"]
        self.assertEqual(window["title"], TITLE)
        self.assertTrue(window["visible"])
        # Wine's displays are at 96 DPI: logical and physical pixels agree. Its headless screen is
        # smaller than the window, which the system then fits to it: the size asked for is checked.
        created = [w for w in state["created_windows"] if w["window"] == state["controller"]["parent"]]
        self.assertEqual([w["requested_client"] for w in created], [[1280, 800]])
        self.assertEqual(window["min_client"], [900, 600])
        icon = window["icon"]
        self.assertEqual((icon["width"], icon["height"]), (32, 32))
        self.assertEqual(bytes.fromhex(icon["rgba_hex"]), pathlib.Path(options.window_icon).read_bytes())

    def test_engine_starts_with_the_arguments_and_the_data_folder(self):
        state = self.engine.state()
        started = state["environment"]
        self.assertEqual(started["additional_browser_arguments"], BROWSER_ARGS)
        self.assertIsNone(started["browser_folder"])
        folder = prefix_path(started["user_data_folder"])
        self.assertEqual(folder, self.local_app_data / "com.ravoquelm.mirobe")
        self.assertTrue(folder.is_dir(), "the shell creates the data folder")
        self.assertRegex(started["target_compatible_browser_version"], r"^\d+\.\d+\.\d+\.\d+$")

    def test_settings_are_those_of_the_table(self):
        state = self.engine.state()
        self.assertEqual(state["web_view"]["settings"] | SETTINGS, state["web_view"]["settings"])
        for name, value in SETTINGS.items():
            self.assertEqual(state["web_view"]["settings"].get(name), value, name)
        self.assertFalse(state["controller"]["allow_external_drop"], "drops are the shell's own")
        bounds = state["controller"]["bounds"]
        self.assertEqual([bounds[2] - bounds[0], bounds[3] - bounds[1]], state["window"]["client"])
        self.assertEqual(sorted(state["web_view"]["filters"]), [BRIDGE_ORIGIN + "/*", OWN_ORIGIN + "/*"])

    # --- the own scheme ------------------------------------------------------------------------

    def test_first_navigation_is_the_embedded_start_page(self):
        first = self.engine.state()["web_view"]["navigations"][0]
        self.assertEqual(len(first), 1)
        self.assertEqual(first[0]["uri"], OWN_ORIGIN + "/")
        self.assertFalse(first[0]["cancelled"])
        document = first[0]["document"]
        self.assertEqual(document["status"], 200)
        self.assertEqual(header(document, "Content-Type"), "text/html")
        self.assertEqual(body_of(document), pathlib.Path(options.page).read_bytes())

    def test_every_path_of_the_own_scheme_is_the_start_page(self):
        page = pathlib.Path(options.page).read_bytes()
        for path in ("/index.html", "/favicon.ico", "/a/b/../c?x=1#f"):
            with self.subTest(path=path):
                _, response = self.engine.request(OWN_ORIGIN + path)
                self.assertEqual(response["status"], 200)
                self.assertEqual(header(response, "Content-Type"), "text/html")
                self.assertEqual(header(response, "Access-Control-Allow-Origin"), OWN_ORIGIN)
                self.assertEqual(body_of(response), page)

    # --- navigations -----------------------------------------------------------------------------

    def test_the_hand_over_to_the_panel_is_allowed(self):
        chain = self.engine.navigate(options.service_origin + PANEL, user_initiated=False)
        self.assertEqual([(step["cancelled"], step.get("status")) for step in chain], [(False, 200)])
        self.assertTrue(self.service.requests(PANEL))

    def test_sign_in_goes_to_the_default_browser(self):
        sign_in = options.service_origin + SIGN_IN_START
        cases = [
            ("link to the sign-in start", sign_in + "?a=1#f", True, sign_in + "?volta=mirobe-desktop#f"),
            ("location.replace to Google's accounts", GOOGLE_ACCOUNTS + "/o/x?y=1", False, GOOGLE_ACCOUNTS + "/o/x?y=1"),
            ("a redirect of the service to the sign-in start",
             options.service_origin + "/e2e/redirect?para=" + urllib.parse.quote(SIGN_IN_START + "?z=2", safe=""), True,
             sign_in + "?volta=mirobe-desktop"),
        ]
        for what, address, user_initiated, opened in cases:
            with self.subTest(what):
                before = len(self.opened_addresses())
                chain = self.engine.navigate(address, user_initiated=user_initiated)
                self.assertTrue(chain[-1]["cancelled"], chain)
                self.assertTrue(all(not step["cancelled"] for step in chain[:-1]), chain)
                self.assertEqual(chain[-1]["redirected"], len(chain) > 1)
                recorded = wait_for(lambda: self.opened_addresses()[before:], WAIT, "the default browser to open")
                self.assertEqual(recorded, [opened])
        self.assertEqual(self.service.requests(SIGN_IN_START), [], "the web view never loads the sign-in")

    def test_channel_addresses_are_never_loaded_in_the_top_document_or_a_frame(self):
        addresses = [LINK_SCHEME + "://auth/return?codigo=x", LINK_SCHEME.upper() + ":entrar",
                     BRIDGE_ORIGIN + "/plugin%3Aapp%7Cversion", BRIDGE_ORIGIN.upper() + "/"]
        before = len(self.opened_addresses())
        for address in addresses:
            with self.subTest(address=address):
                chain = self.engine.navigate(address, user_initiated=True)
                self.assertEqual([step["cancelled"] for step in chain], [True], chain)
                _, frame = self.engine.command("frame_navigate", uri=address)
                self.assertTrue(frame["cancelled"], frame)
        # The panel stays usable: it still navigates and its calls are still answered.
        chain = self.engine.navigate(options.service_origin + PANEL, user_initiated=False)
        self.assertEqual([(step["cancelled"], step.get("status")) for step in chain], [(False, 200)])
        _, answer = self.call("plugin:app|version", self.invoke_key(), OWN_ORIGIN)
        self.assertEqual(answer["status"], 200)
        self.assertEqual(self.opened_addresses()[before:], [], "no channel address goes to the browser")

    def test_frames_load_as_the_engine_decides(self):
        """The sign-in filter is for the top document: a frame pointing at the sign-in is loaded."""
        before = len(self.opened_addresses())
        for address in (options.service_origin + SIGN_IN_START + "?a=1", GOOGLE_ACCOUNTS + "/o/x?y=1",
                        options.service_origin + "/e2e/qualquer", "about:blank"):
            with self.subTest(address=address):
                _, frame = self.engine.command("frame_navigate", uri=address)
                self.assertFalse(frame["cancelled"], frame)
        self.assertEqual(self.opened_addresses()[before:], [])

    def test_new_windows_are_not_opened(self):
        _, answer = self.engine.command("new_window", uri=options.service_origin + "/outra")
        self.assertTrue(answer["handled"])

    # --- later starts ----------------------------------------------------------------------------

    def later_start(self, *arguments):
        """Runs a later copy to its end; gives its exit code and its standard error."""
        later = subprocess.run(["wine", str(self.program), *arguments], env=self.environment, timeout=WAIT,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return later.returncode, later.stderr.decode("utf-8", "replace")

    def codes_since(self, moment):
        return [e["codigo"] for e in self.service.exchanges() if e["time"] >= moment]

    def assert_exchanged_since(self, moment, codes):
        wait_for(lambda: len(self.codes_since(moment)) >= len(codes), WAIT, f"the exchanges of {codes}")
        self.assertEqual(self.codes_since(moment), [[code] for code in codes])

    def test_a_returning_link_reaches_the_running_copy(self):
        before = len(self.engine.event("navigated"))
        code, said = self.later_start(RETURN_LINK)
        self.assertEqual(code, 0, said)
        navigated = wait_for(lambda: self.engine.event("navigated")[before:], WAIT, "the code exchange")
        chain = navigated[0]["navigation"]
        self.assertEqual(chain[0]["uri"], options.service_origin + CODE_EXCHANGE + "?codigo=a%26b%23c%2Bd+e")
        self.assertFalse(chain[0]["cancelled"])
        self.assertEqual(self.service.exchanges()[-1]["codigo"], ["a&b#c+d e"])

    def test_every_code_reaches_the_service_as_the_link_carried_it(self):
        cases = [  # the link's query, the code the service must read back (None: nothing is loaded)
            (["codigo=A%2BB"], "A+B"),
            (["codigo=|a||b|"], "|a||b|"),
            (["codigo=" + "c" * 4000], "c" * 4000),
            (["codigo=ol%C3%A1-\u00e7\u00e3o"], "ol\u00e1-\u00e7\u00e3o"),
            (["codigo=A", "B"], None),  # a second argument: two arguments, no link
        ]
        for number, (queries, code) in enumerate(cases):
            with self.subTest(queries=[q[:40] for q in queries]):
                since = time.monotonic()
                arguments = [f"{LINK_SCHEME}://entrar?{queries[0]}", *queries[1:]]
                exit_code, said = self.later_start(*arguments)
                self.assertEqual(exit_code, 0, said)
                if code is None:
                    # Handed over in order: the next start's exchange comes after anything of this one.
                    exit_code, said = self.later_start(f"{LINK_SCHEME}://entrar?codigo=controle-{number}")
                    self.assertEqual(exit_code, 0, said)
                    code = f"controle-{number}"
                self.assert_exchanged_since(since, [code])

    def test_later_starts_in_a_row_and_at_once_all_arrive(self):
        since = time.monotonic()
        in_a_row = [f"seguida-{n:02d}" for n in range(30)]
        for code in in_a_row:
            exit_code, said = self.later_start(f"{LINK_SCHEME}://entrar?codigo={code}")
            self.assertEqual(exit_code, 0, said)
        self.assert_exchanged_since(since, in_a_row)
        since = time.monotonic()
        at_once = [f"juntas-{n}" for n in range(10)]
        copies = [subprocess.Popen(["wine", str(self.program), f"{LINK_SCHEME}://entrar?codigo={code}"],
                                   env=self.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                  for code in at_once]
        self.assertEqual([copy.wait(timeout=WAIT) for copy in copies], [0] * len(copies))
        wait_for(lambda: len(self.codes_since(since)) >= len(at_once), WAIT, "the exchanges of the copies at once")
        self.assertEqual(sorted(c[0] for c in self.codes_since(since)), sorted(at_once))

    def test_zz_a_stopped_running_copy_fails_the_later_start_with_a_line(self):
        running = [pid for pid, command in program_processes() if command == str(self.program)]
        self.assertEqual(len(running), 1, running)
        os.kill(running[0], signal.SIGSTOP)
        try:
            exit_code, said = self.later_start(f"{LINK_SCHEME}://entrar?codigo=parada")
        finally:
            os.kill(running[0], signal.SIGCONT)
        self.assertEqual(exit_code, 101, said)
        lines = [line for line in said.splitlines() if line]
        self.assertEqual(len(lines), 1, said)
        self.assertTrue(lines[0].endswith("the running copy did not take the hand-over within 10 s"), said)
        since = time.monotonic()
        exit_code, said = self.later_start(f"{LINK_SCHEME}://entrar?codigo=depois-da-parada")
        self.assertEqual(exit_code, 0, said)
        self.assert_exchanged_since(since, ["depois-da-parada"])

    # --- page calls --------------------------------------------------------------------------------

    def call(self, command, key, origin, body="{}"):
        return self.engine.request(call_address(command, key), "POST", {"Origin": origin, "Content-Type": "text/plain"},
                                   body)

    def test_page_calls_are_answered_as_the_table_says(self):
        key = self.invoke_key()
        _, own = self.call("plugin:app|version", key, OWN_ORIGIN)
        self.assertEqual((own["status"], body_of(own)), (200, b'"0.2.1"'))
        _, remote = self.call("plugin:app|version", key, options.service_origin)
        self.assertEqual(remote["status"], 400)
        self.assertEqual(body_of(remote), b'"Command plugin:app|version not allowed by ACL"')
        _, wrong = self.call("plugin:app|version", "k" * 20, OWN_ORIGIN)
        self.assertIsNotNone(wrong, "a wrong key is answered at once")
        self.assertEqual((wrong["status"], body_of(wrong)), (403, b""), "a wrong key gets nothing useful")
        self.assertEqual([name for name, _ in wrong["headers"] if name.lower().startswith("access-control-")], [],
                         "no page may read the refusal")

    def test_wrong_key_calls_from_a_remote_frame_cost_nothing_lasting(self):
        # A new page starts the once-per-page line afresh.
        self.engine.navigate(options.service_origin + PANEL, user_initiated=False)
        lines_before = len(self.error_lines())
        count = 10000
        _, answered = self.engine.command("request_many", timeout=WAIT, count=count,
                                          uri=call_address("plugin:app|version", "k" * 20), method="POST",
                                          headers={"Origin": options.service_origin, "Content-Type": "text/plain"},
                                          body="{}")
        self.assertEqual(answered["answered_at_once"], count)
        self.assertEqual(answered["statuses"], {"403": count})
        self.assertEqual(answered["cross_origin_headers"], 0)
        state = self.engine.state()["web_view"]
        self.assertEqual((state["open_deferrals"], state["live_resource_requests"]), (0, 0),
                         "every request is released")
        new_lines = self.error_lines()[lines_before:]
        self.assertEqual([line for line in new_lines if WRONG_KEY_LINE in line], [WRONG_KEY_LINE], new_lines)
        # The next page reports how many more the last one made, once.
        self.engine.navigate(options.service_origin + PANEL, user_initiated=False)
        counted = wait_for(lambda: [line for line in self.error_lines()[lines_before:] if "more times" in line], WAIT,
                           "the count of the refused calls")
        self.assertEqual(counted, [f"page calls refused {count - 1} more times on the previous page: "
                                   "the invoke key did not match"])

    def test_bodies_nested_too_deep_are_refused_and_the_next_call_answered(self):
        key = self.invoke_key()
        arrays = "[" * 100000 + "]" * 100000
        objects = '{"a":' * 100000 + "1" + "}" * 100000
        wrong_key, not_allowed = (403, b""), (400, b'"Command plugin:event|emit not allowed by ACL"')
        too_deep = (400, b'"invalid page call: nested deeper than 512 levels"')
        # (what, key, origin, body, answer, whether the body may be read)
        cases = [
            ("a wrong key from the panel's origin", "k" * 20, options.service_origin, arrays, wrong_key, False),
            ("a wrong key with 1 MB nested 500,000 deep", "k" * 20, options.service_origin,
             "[" * 500000 + "]" * 500000, wrong_key, False),
            ("a wrong key from the own origin", "k" * 20, OWN_ORIGIN, objects, wrong_key, False),
            ("the run's key from the panel's origin", key, options.service_origin, arrays, not_allowed, False),
            ("an emitted payload nested deep", key, OWN_ORIGIN, '{"event":"e","payload":' + arrays + "}", too_deep,
             True),
            ("arguments of deep objects", key, OWN_ORIGIN, objects, too_deep, True),
            ("mixed", key, OWN_ORIGIN, '{"event":"e","payload":' + '[{"a":' * 50000 + "1" + "}]" * 50000 + "}",
             too_deep, True),
        ]
        for what, given_key, origin, body, (status, text), may_read in cases:
            with self.subTest(what):
                reads_before = self.engine.state()["web_view"]["content_reads"]
                _, answer = self.call("plugin:event|emit", given_key, origin, body)
                self.assertEqual((answer["status"], body_of(answer)), (status, text))
                reads = self.engine.state()["web_view"]["content_reads"] - reads_before
                self.assertEqual(reads, 1 if may_read else 0, "the body is read only when the address admits it")
                _, after = self.call("plugin:app|version", key, OWN_ORIGIN)
                self.assertEqual((after["status"], body_of(after)), (200, b'"0.2.1"'))

    # --- the window commands, against what Win32 tells a probe in the same prefix -------------

    def probe(self, *pointer):
        """The probe's JSON: monitors, pointer and app theme setting, after moving the pointer."""
        done = subprocess.run(["wine", options.screen_probe, *map(str, pointer)], capture_output=True, timeout=WAIT)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout.decode().strip().splitlines()[-1])

    def window_answer(self, command, **args):
        _, answer = self.call("plugin:window|" + command, self.invoke_key(), OWN_ORIGIN, json.dumps(args))
        self.assertEqual(answer["status"], 200, (command, body_of(answer)))
        return json.loads(body_of(answer))

    def test_window_commands_answer_the_monitors_win32_tells(self):
        monitors = self.probe()["monitors"]
        self.assertTrue(monitors, "Wine's null driver has a monitor")
        primary = [monitor_json(seen) for seen in monitors if seen["primary"]]
        self.assertEqual(len(primary), 1, monitors)
        left, top, right, bottom = self.engine.state()["window"]["rect"]
        cases = [  # command, its arguments, the answer
            ("available_monitors", {}, [monitor_json(seen) for seen in monitors]),
            ("primary_monitor", {}, primary[0]),
            ("current_monitor", {}, monitor_holding(monitors, (left + right) / 2, (top + bottom) / 2)),
        ]
        for seen in monitors:
            m_left, m_top, m_right, m_bottom = seen["monitor"]
            for x, y in ((m_left, m_top), (m_right - 1, m_bottom - 1), (m_right, m_top), (m_left, m_bottom),
                         (m_left - 1, m_top), (m_left + 0.5, m_top + 0.5)):
                cases.append(("monitor_from_point", {"x": x, "y": y}, monitor_holding(monitors, x, y)))
        self.assertIn(None, [expected for command, _, expected in cases if command == "monitor_from_point"])
        for command, args, expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.window_answer(command, **args), expected)

    def test_window_commands_answer_the_pointer_win32_tells(self):
        left, top, right, bottom = self.probe()["monitors"][0]["monitor"]
        for x, y in ((left + 10, top + 20), (left, top), (right - 1, bottom - 1), (left + 321, top + 123)):
            with self.subTest(x=x, y=y):
                seen = self.probe(x, y)
                self.assertEqual(seen["cursor"], [x, y], "the system moved the pointer")
                self.assertEqual(self.window_answer("cursor_position"), {"x": x, "y": y})
        # Beyond the screen the system keeps the pointer on it; the answer is where it is.
        seen = self.probe(right + 500, bottom + 500)
        self.assertEqual(self.window_answer("cursor_position"), {"x": seen["cursor"][0], "y": seen["cursor"][1]})

    def test_the_window_theme_follows_the_users_app_theme_setting(self):
        before = read_value(PERSONALIZE, APPS_USE_LIGHT_THEME)
        cases = [  # what, the value written (its type and data; None: no value), what the probe reads, theme
            ("no setting", None, None, "light"),
            ("dark apps", ("REG_DWORD", "0"), 0, "dark"),
            ("light apps", ("REG_DWORD", "1"), 1, "light"),
            ("dark again", ("REG_DWORD", "0"), 0, "dark"),
            ("a value other than 0", ("REG_DWORD", "2"), 2, "light"),
            ("a text is not the setting", ("REG_SZ", "0"), None, "light"),
        ]
        try:
            for what, value, read, theme in cases:
                with self.subTest(what):
                    if value is None:
                        wine("reg", "delete", PERSONALIZE, "/v", APPS_USE_LIGHT_THEME, "/f")
                    else:
                        wine("reg", "add", PERSONALIZE, "/v", APPS_USE_LIGHT_THEME, "/t", value[0], "/d", value[1], "/f")
                    self.assertEqual(self.probe()["apps_use_light_theme"], read)
                    self.assertEqual(self.window_answer("theme"), theme)
        finally:
            if before is None:
                wine("reg", "delete", PERSONALIZE, "/v", APPS_USE_LIGHT_THEME, "/f")
            else:
                wine("reg", "add", PERSONALIZE, "/v", APPS_USE_LIGHT_THEME, "/t", "REG_DWORD", "/d", before, "/f")

    def test_window_flags_are_read_from_the_window(self):
        opened = self.engine.state()["window"]
        style, rect = opened["style"], opened["rect"]
        self.assertEqual(opened["extended_style"] & WS_EX_TOPMOST, 0)
        left, top, right, bottom = rect
        monitor = next(seen["monitor"] for seen in self.probe()["monitors"]
                       if monitor_holding([seen], (left + right) / 2, (top + bottom) / 2))
        smaller = [monitor[0] + 10, monitor[1] + 10, monitor[2] - 10, monitor[3] - 10]
        borderless = WS_POPUP | (style & WS_VISIBLE)
        as_opened = {"is_fullscreen": False, "is_decorated": True, "is_closable": True, "is_always_on_top": False,
                     "is_resizable": True, "is_maximizable": True, "is_minimizable": True}
        bare = {"is_fullscreen": False, "is_decorated": False, "is_closable": False, "is_always_on_top": False,
                "is_resizable": False, "is_maximizable": False, "is_minimizable": False}
        cases = [  # what, the change to the window, the flags after it
            ("as opened", {}, as_opened),
            ("kept above other windows", {"topmost": True}, as_opened | {"is_always_on_top": True}),
            ("among them again", {"topmost": False}, as_opened),
            ("its Close greyed", {"close_enabled": False}, as_opened | {"is_closable": False}),
            ("its Close enabled", {"close_enabled": True}, as_opened),
            ("without a system menu", {"style": style & ~WS_SYSMENU}, as_opened | {"is_closable": False}),
            ("a fixed frame without its boxes",
             {"style": style & ~(WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX)},
             as_opened | {"is_resizable": False, "is_maximizable": False, "is_minimizable": False}),
            ("captioned, over its whole monitor", {"style": style, "rect": monitor}, as_opened),
            ("borderless, over its whole monitor", {"style": borderless, "rect": monitor},
             bare | {"is_fullscreen": True}),
            ("borderless, inside its monitor", {"rect": smaller}, bare),
            ("borderless and on top, over its monitor", {"rect": monitor, "topmost": True},
             bare | {"is_fullscreen": True, "is_always_on_top": True}),
        ]
        try:
            for what, change, flags in cases:
                with self.subTest(what):
                    _, record = self.engine.command("change_window", **change)
                    if "rect" in change:
                        self.assertEqual(record["rect"], change["rect"], "the system placed the window")
                    answers = {command: self.window_answer(command) for command in flags}
                    self.assertEqual(answers, flags)
        finally:
            self.engine.command("change_window", style=style, topmost=False, close_enabled=True, rect=rect)

    # --- the engine's processes and downloads ---------------------------------------------------

    def test_a_crashed_page_process_loads_the_page_again(self):
        panel = options.service_origin + PANEL + "?aba=2"
        self.engine.navigate(panel, user_initiated=False)
        lines_before = len(self.error_lines())
        navigations_before = len(self.engine.event("navigated"))
        # A frame's process or an unresponsive page is not a lost page.
        for kind in (FRAME_RENDER_PROCESS_EXITED, 2):
            self.engine.command("process_failed", kind=kind)
        self.engine.command("process_failed", kind=RENDER_PROCESS_EXITED)
        reloaded = wait_for(lambda: self.engine.event("navigated")[navigations_before:], WAIT, "the reload")
        self.assertEqual(reloaded[0]["navigation"][0]["uri"], panel)
        # Ending again at once: the next reload waits.
        self.engine.command("process_failed", kind=RENDER_PROCESS_EXITED)
        again = wait_for(lambda: self.engine.event("navigated")[navigations_before + 1:], WAIT, "the second reload")
        self.assertEqual(again[0]["navigation"][0]["uri"], panel)
        self.assertEqual(len(self.engine.event("navigated")), navigations_before + 2)
        new_lines = [line for line in self.error_lines()[lines_before:] if "page process" in line]
        self.assertEqual(new_lines, [RECOVERY_LINE, RECOVERY_LINE + " in 1 s, as it keeps ending"])

    def test_downloads_go_to_the_downloads_folder_under_safe_unique_names(self):
        cases = [  # what the server suggested, the name the file gets, its bytes
            ("relatorio.pdf", "relatorio.pdf", b"first"),
            ("relatorio.pdf", "relatorio (1).pdf", b"second"),
            ("..\\..\\D-download-frame.desktop", "D-download-frame.desktop", b"[Desktop Entry]"),
            (".bashrc", "bashrc", b"hidden"),
            ("a:b<c>|d?.txt", "a_b_c__d_.txt", b"stream"),
            ("CON.txt", "_CON.txt", b"device"),
        ]
        self.assertFalse(self.downloads.is_symlink())
        for suggested, name, content in cases:
            with self.subTest(suggested=suggested):
                _, download = self.engine.command("download", file_name=suggested, content=content.decode())
                self.assertTrue(download["handled"], "nothing is shown")
                self.assertFalse(download["cancelled"])
                self.assertEqual(download["result_file_path"], windows_path(self.downloads / name))
                self.assertTrue(download["written"])
                self.assertEqual((self.downloads / name).read_bytes(), content)
        self.assertEqual(sorted(path.name for path in self.downloads.iterdir()), sorted(name for _, name, _ in cases))
        # The engine writes over the path it is given: each name was the download's own.
        self.assertEqual({name: (self.downloads / name).read_bytes() for _, name, _ in cases},
                         {name: content for _, name, content in cases})

    def test_an_interrupted_download_leaves_no_file_and_says_which(self):
        lines_before = len(self.error_lines())
        _, download = self.engine.command("download", file_name="cheio.bin", content="x", interrupted=True)
        path = windows_path(self.downloads / "cheio.bin")
        self.assertEqual(download["result_file_path"], path)
        self.assertFalse((self.downloads / "cheio.bin").exists(), "the reserved name is given back")
        said = f"the download {path} failed: the disk is full"
        wait_for(lambda: said in self.error_lines()[lines_before:], WAIT, "the failed download's line")

class StartRace(unittest.TestCase):
    """Copies started a moment apart with none running: one running copy, and every later link
    arrives. Each trial starts and closes its own copies, so that none runs when it begins."""

    @classmethod
    def setUpClass(cls):
        cls.run_folder = pathlib.Path(options.run_folder + "-race")
        shutil.rmtree(cls.run_folder, ignore_errors=True)
        cls.run_folder.mkdir(parents=True)
        cls.program = cls.run_folder / "ravoquelm-mirobe.exe"
        shutil.copy(options.program, cls.program)
        shutil.copy(options.double, cls.run_folder / "WebView2Loader.dll")
        origin = urllib.parse.urlsplit(options.service_origin)
        cls.service = MockService(origin.hostname, origin.port).start()

    @classmethod
    def tearDownClass(cls):
        for pid, command in program_processes():
            if command == str(cls.program):
                os.kill(pid, 9)
        cls.service.stop()

    def start(self, engine, *arguments):
        environment = dict(os.environ, MIROBE_WEBVIEW2_DOUBLE_PORT=str(engine.port))
        copy = subprocess.Popen(["wine", str(self.program), *arguments], env=environment,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(copy.stderr.close)
        return copy

    def exchanged(self, engine, code):
        prefix = options.service_origin + CODE_EXCHANGE + "?codigo="
        return [e for e in engine.event("navigated") if e["navigation"][0]["uri"] == prefix + code]

    def close(self, engine, copy):
        engine.command("close_window", timeout=WAIT)
        self.assertEqual(copy.wait(timeout=WAIT), 0)
        engine.close()

    def test_a_link_a_moment_after_a_plain_start_is_handed_over(self):
        # The race is started, not waited out: every offset, every trial must hold. Whichever copy
        # takes the mutex runs (its own link is not applied); the other hands its link over.
        for trial, offset in enumerate([0, 0.02, 0.05, 0.1] * 2):
            with self.subTest(trial=trial, offset=offset):
                engine = EngineDouble()
                codes = [f"primeira-{trial}", f"corrida-{trial}"]
                copies = [self.start(engine, f"{LINK_SCHEME}://entrar?codigo={codes[0]}")]
                time.sleep(offset)
                copies.append(self.start(engine, f"{LINK_SCHEME}://entrar?codigo={codes[1]}"))
                wait_for(lambda: any(copy.poll() is not None for copy in copies), WAIT, "one copy to hand over")
                ended = [n for n, copy in enumerate(copies) if copy.poll() is not None]
                self.assertEqual(len(ended), 1, "both copies ended")
                handed, running = ended[0], 1 - ended[0]
                self.assertEqual(copies[handed].returncode, 0, copies[handed].stderr.read())
                wait_for(lambda: self.exchanged(engine, codes[handed]), WAIT, f"the exchange of {codes[handed]}")
                self.assertEqual(self.exchanged(engine, codes[running]), [], "the first start's own link")
                self.assertIsNone(copies[running].poll(), "the running copy ended")
                self.assertEqual(engine.connections, 1, "a second copy made an engine of its own")
                self.close(engine, copies[running])

    def test_copies_started_at_once_leave_one_running_copy(self):
        for trial in range(2):
            with self.subTest(trial=trial):
                engine = EngineDouble()
                codes = [f"juntas-{trial}-{n}" for n in range(10)]
                copies = [self.start(engine, f"{LINK_SCHEME}://entrar?codigo={code}") for code in codes]
                wait_for(lambda: sum(copy.poll() is None for copy in copies) <= 1, WAIT, "the later copies to end")
                running = [n for n, copy in enumerate(copies) if copy.poll() is None]
                self.assertEqual(len(running), 1, [copy.poll() for copy in copies])
                for n, copy in enumerate(copies):
                    if n != running[0]:
                        self.assertEqual(copy.wait(timeout=WAIT), 0, copy.stderr.read())
                        wait_for(lambda: self.exchanged(engine, codes[n]), WAIT, f"the exchange of {codes[n]}")
                self.assertEqual(self.exchanged(engine, codes[running[0]]), [], "the first start's own link")
                self.assertEqual(engine.connections, 1, "a second copy made an engine of its own")
                self.close(engine, copies[running[0]])


def main():
    global options
    parser = argparse.ArgumentParser()
    for name in ("program", "double", "recorder", "screen-probe", "page", "window-icon", "service-origin",
                 "run-folder"):
        parser.add_argument("--" + name, required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
