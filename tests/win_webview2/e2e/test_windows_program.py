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

options = None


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

    def call(self, command, key, origin):
        body = {"cmd": command, "key": key, "args": {}}
        return self.engine.request(BRIDGE_ORIGIN + "/" + urllib.parse.quote(command, safe=""), "POST",
                                   {"Origin": origin, "Content-Type": "text/plain"}, json.dumps(body))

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
        body = json.dumps({"cmd": "plugin:app|version", "key": "k" * 20, "args": {}})
        _, answered = self.engine.command("request_many", timeout=WAIT, count=count,
                                          uri=BRIDGE_ORIGIN + "/plugin%3Aapp%7Cversion", method="POST",
                                          headers={"Origin": options.service_origin, "Content-Type": "text/plain"},
                                          body=body)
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
    for name in ("program", "double", "recorder", "page", "window-icon", "service-origin", "run-folder"):
        parser.add_argument("--" + name, required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
