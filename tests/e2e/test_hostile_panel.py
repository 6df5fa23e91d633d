"""What a hostile or careless panel can try against the window beyond the permission table: page
calls that cost the program, frames of the sign-in addresses, keys, downloads, navigations to the
program's own schemes. The panel and its frames are served by the hostile mock service."""

import json
import os
import shlex
import subprocess
import time
import unittest
import urllib.parse

from harness import hostile, testing
from harness.mock_service import SIGN_IN_START
from harness.waiting import WaitTimeout, wait_for

SAME_NAME_DOWNLOADS = 40
SAME_NAME_SIZE = 64 * 1024
WRONG_KEY_CALLS = 10000
BATCH = 500
RSS_BOUND_KIB = 16 * 1024  # a leak of the calls below would hold more than 40 MiB

# Raw bridge calls with a wrong invoke key, in batches that each wait until every call settled.
# Each body carries 4 KiB more, so that a request kept alive shows in the program's memory.
WRONG_KEY_SCRIPT = r"""
(function (total, batch) {
  var body = JSON.stringify({pad: new Array(4097).join("x")});
  var answers = 0, failures = 0;
  function one() {
    return fetch("mirobe-ipc://localhost/" + encodeURIComponent("plugin:app|version") + "?key=chave-errada-0123456",
                 {method: "POST", headers: {"Content-Type": "text/plain"}, body: body})
      .then(function (r) { answers++; return r.text(); }, function () { failures++; });
  }
  function run(done) {
    if (done >= total) return e2eReport("wrong-keys-done", {answers: answers, failures: failures});
    var calls = [];
    for (var i = 0; i < batch; i++) calls.push(one());
    Promise.all(calls).then(function () { run(done + batch); });
  }
  run(0);
})(%d, %d);
"""

# A wrong key with a body of 1 MB nested 500,000 deep, and one twice that long: refused on the
# address, before the body is read.
DEEP_WRONG_KEY_SCRIPT = r"""
(function () {
  function repeat(text, times) { return new Array(times + 1).join(text); }
  var bodies = [repeat("[", 500000) + repeat("]", 500000), repeat('{"a":', 400000)];
  Promise.all(bodies.map(function (body) {
    return fetch("mirobe-ipc://localhost/" + encodeURIComponent("plugin:event|emit") + "?key=chave-errada-0123456",
                 {method: "POST", headers: {"Content-Type": "text/plain"}, body: body})
      .then(function (r) { return "answered " + r.status; }, function (e) { return e instanceof TypeError; });
  })).then(function (outcomes) { e2eReport("deep-done", outcomes); });
})();
"""


class HostilePanelTest(hostile.HostilePanelTest):
    session_name = "hostile-panel"

    def wrong_key_calls(self, role, total):
        mock = self.session.mock
        mock.run_in_frame(role, WRONG_KEY_SCRIPT % (total, BATCH))
        return mock.wait_for_report("wrong-keys-done", 300, lambda r: r["data"]["failures"] == total)["data"]

    def test_wrong_key_calls_from_a_remote_frame_cost_nothing_lasting(self):
        self.add_frame("chave-errada")
        # A first round warms up what the engine and the program allocate once.
        self.wrong_key_calls("chave-errada", BATCH)
        lines_before = len(self.copy.stderr().splitlines())
        rss_before = self.session.process_rss_kib(self.copy.pid)
        done = self.wrong_key_calls("chave-errada", WRONG_KEY_CALLS)
        rss_after = self.session.process_rss_kib(self.copy.pid)
        # No value and no refusal text: every call failed as a load.
        self.assertEqual(done, {"answers": 0, "failures": WRONG_KEY_CALLS})
        self.assertLess(rss_after - rss_before, RSS_BOUND_KIB,
                        f"the program grew from {rss_before} to {rss_after} KiB")
        new_lines = self.copy.stderr().splitlines()[lines_before:]
        self.assertLessEqual(len(new_lines), 1, new_lines[:5])
        self.assertTrue(self.copy.running())
        # The panel's own calls are still answered (refused, and unreadable there).
        self.assertEqual(self.in_panel("window.__MIROBE_BRIDGE__.invoke('plugin:app|version').then("
                                       "function (v) { e2eReport('after', v); },"
                                       "function (e) { e2eReport('after', e instanceof TypeError); });",
                                       "after"), True)

    def test_a_deep_body_with_a_wrong_key_from_a_remote_frame_is_refused_unread(self):
        self.add_frame("profunda")
        asked = time.monotonic()
        self.session.mock.run_in_frame("profunda", DEEP_WRONG_KEY_SCRIPT)
        outcomes = self.session.mock.wait_for_report("deep-done", 120, after=asked)["data"]
        self.assertEqual(outcomes, [True, True], "each call failed as a load")
        self.assertTrue(self.copy.running())
        self.assertEqual(self.in_panel("window.__MIROBE_BRIDGE__.invoke('plugin:app|version').then("
                                       "function (v) { e2eReport('after-deep', v); },"
                                       "function (e) { e2eReport('after-deep', e instanceof TypeError); });",
                                       "after-deep"), True)

    def test_frames_of_the_sign_in_addresses_load_as_the_engine_decides(self):
        session, mock = self.session, self.session.mock
        opened_before = len(session.opened_addresses())
        token = self.panel_document_token()
        asked = time.monotonic()
        frames = {"entrada": "/v1/acesso/google?de=quadro",
                  "redirecionada": "/e2e/redirect?para=" + urllib.parse.quote("/v1/acesso/google?de=redirecionamento"),
                  # Caught by the accounts rule were it asked; the name never resolves.
                  "contas": "https://accounts.google.com.invalid/gsi/iframe"}
        for role, src in frames.items():
            self.add_frame(role, src=src)
        # The service's sign-in page, with its agent, loads inside both frames of the service.
        loads = wait_for(lambda: (lambda found: found if len(found) == 2 else None)(
            [r for r in mock.reports("load") if r["time"] >= asked
             and urllib.parse.urlsplit(r["href"]).path == SIGN_IN_START]), 20, "the sign-in start in the frames")
        self.assertEqual(sorted(urllib.parse.urlsplit(r["href"]).query for r in loads),
                         ["de=quadro", "de=redirecionamento"])
        # Their agents poll too: the frames go before anything else is queued for the panel.
        # Run in the panel's own realm, whichever agent takes it, so it outlives the frame it removes.
        mock.run_in_page("top.eval(%s);" % json.dumps(
            "Array.prototype.forEach.call(document.querySelectorAll('iframe'), function (f) { f.remove(); });"
            " e2eReport('frames-removed');"))
        mock.wait_for_report("frames-removed", 10, after=asked)
        self.assertEqual(self.panel_document_token(), token)
        self.assertEqual(session.opened_addresses()[opened_before:], [])

    def test_a_file_dropped_on_the_panel_loads_nothing(self):
        session = self.session
        dropped = os.path.join(session.root, "largado.html")
        with open(dropped, "w", encoding="utf-8") as page:
            page.write("<!doctype html><title>largado</title><h1>largado</h1>")
        token = self.panel_document_token()
        left, top, _, _ = session.desktop.geometry(self.window)
        source = os.path.join(os.path.dirname(testing.Settings.program), "xdnd_source")
        done = subprocess.run([source, str(self.window), "drop", str(left + 200), str(top + 200),
                               "file://" + urllib.parse.quote(dropped) + "\r\n"],
                              env=session.environment(), capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().splitlines(), ["status 1 copy", "status 1 copy", "finished 1"])
        # The drop went to the shell: the panel is the same document, the file was not loaded.
        self.assertEqual(self.panel_document_token(), token)

    def test_keys_the_engine_leaves_alone_reach_the_panel(self):
        session = self.session
        keys = ["F12", "ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0", "ctrl+KP_Add", "ctrl+KP_Subtract"]
        before = self.in_panel("window.__keys = []; window.addEventListener('keydown', function (e) {"
                               " if (/^(Control|Shift)/.test(e.code)) return;"
                               " window.__keys.push((e.ctrlKey ? 'ctrl+' : '') + e.code); });"
                               "e2eReport('keys-ready', {width: innerWidth, ratio: devicePixelRatio});", "keys-ready")
        session.desktop.activate(self.window)
        session.wait_until_active(self.window)
        for key in keys:
            session.desktop.key(key)
        # The last key is in the page once the marker key after it is.
        session.desktop.key("x")
        seen = self.in_panel("(function check() { if (window.__keys.indexOf('KeyX') < 0) return setTimeout(check, 50);"
                             " e2eReport('keys', {keys: window.__keys, width: innerWidth, ratio: devicePixelRatio}); })();",
                             "keys")
        self.assertEqual(seen["keys"], ["F12", "ctrl+Equal", "ctrl+Equal", "ctrl+Minus", "ctrl+Digit0",
                                        "ctrl+NumpadAdd", "ctrl+NumpadSubtract", "KeyX"])
        # The engine did nothing of its own on them: no zoom, no developer tools window.
        self.assertEqual((seen["width"], seen["ratio"]), (before["width"], before["ratio"]))
        self.assertEqual(session.shown_windows(self.copy.pid), [self.window])

    def test_navigations_of_the_top_document_to_the_program_s_channels_are_cancelled(self):
        mock = self.session.mock
        start = "var a = document.createElement('a'); a.href = %s; document.body.appendChild(a); a.click();"
        post = ("var f = document.createElement('form'); f.method = 'POST'; f.action = %s;"
                " f.innerHTML = '<input name=cmd value=plugin:app|version>'; document.body.appendChild(f); f.submit();")
        cases = [
            ("link scheme", start % json.dumps("ravoquelm-mirobe://entrar?codigo=do-painel")),
            ("link scheme in capitals", start % json.dumps("RAVOQUELM-MIROBE:entrar?codigo=maiusculas")),
            ("bridge scheme", start % json.dumps("mirobe-ipc://localhost/plugin%3Aapp%7Cversion")),
            ("form posted to the bridge", post % json.dumps("mirobe-ipc://localhost/plugin%3Aapp%7Cversion")),
        ]
        for number, (name, script) in enumerate(cases):
            with self.subTest(name):
                token = self.panel_document_token()
                # A frame started after the navigation is decided after it; a panel that had been
                # replaced would have stopped the frame's load.
                barrier = f"barreira-{number}"
                self.session.mock.run_in_page(script + " setTimeout(function () {"
                                              " var b = document.createElement('iframe');"
                                              f" b.src = '{hostile.FRAME}?papel={barrier}';"
                                              " document.body.appendChild(b); }, 0);")
                mock.wait_for_frame(barrier, 15)
                self.assertEqual(self.panel_document_token(), token)
        self.assertEqual(mock.exchanges(), [])
        self.assertTrue(self.copy.running())

    def test_attachments_from_the_panel_and_from_a_frame_go_to_the_download_folder(self):
        session, mock = self.session, self.session.mock
        downloads = hostile.downloads_of(session)
        home_before = set(os.listdir(session.home))
        token = self.panel_document_token()
        attachment = hostile.ATTACHMENT + "?nome=%s&conteudo=%s"
        # From the panel's own document: its navigation becomes a download.
        mock.run_in_page("location.href = %s;" % json.dumps(attachment % ("relat%C3%B3rio.txt", "do-painel")))
        wait_for(lambda: read(os.path.join(downloads, "relatório.txt")) == b"do-painel", 20, "the panel's download")
        # From frames, without a click: a hidden name, the same name again, a path in the name.
        for number, (name, content) in enumerate([("D-download-frame.desktop", "quadro-1"),
                                                  ("D-download-frame.desktop", "quadro-2"),
                                                  (".profile", "escondido"),
                                                  ("..%2F..%2Fsaiu.sh", "caminho")]):
            self.add_frame(f"anexo-{number}", src=attachment % (name, content))
        expected = {"relatório.txt": b"do-painel", "D-download-frame.desktop": b"quadro-1",
                    "D-download-frame (1).desktop": b"quadro-2", "profile": b"escondido"}

        def arrived():
            present = {name: read(os.path.join(downloads, name)) for name in os.listdir(downloads)}
            return present if len(present) == len(expected) + 1 and all(present.values()) else None
        present = wait_for(arrived, 20, "the frames' downloads")
        for name, content in expected.items():
            self.assertEqual(present.get(name), content, sorted(present))
        # The one with a path in its name stayed in the folder, as one plain name.
        (with_path,) = set(present) - set(expected)
        self.assertEqual(present[with_path], b"caminho")
        self.assertTrue(with_path.endswith("saiu.sh") and "/" not in with_path and not with_path.startswith("."))
        # Nothing was run, nothing landed in the home folder but the download folder itself.
        for name in present:
            self.assertEqual(os.stat(os.path.join(downloads, name)).st_mode & 0o111, 0, name)
        self.assertEqual(set(os.listdir(session.home)) - home_before, {"Downloads"})
        self.assertEqual(self.panel_document_token(), token)
        self.assertEqual(session.shown_windows(self.copy.pid), [self.window])


    def test_downloads_of_one_name_at_once_all_land_whole_under_names_of_their_own(self):
        downloads = hostile.downloads_of(self.session)
        lines_before = len(self.copy.stderr().splitlines())
        self.session.mock.run_in_page(
            "for (var i = 0; i < %d; i++) { var f = document.createElement('iframe');"
            " f.src = %s + '?nome=mesmo-nome.txt&tamanho=%d&conteudo=copia-' + i + '-'; document.body.appendChild(f); }"
            % (SAME_NAME_DOWNLOADS, json.dumps(hostile.ATTACHMENT), SAME_NAME_SIZE))
        names = {"mesmo-nome.txt"} | {f"mesmo-nome ({n}).txt" for n in range(1, SAME_NAME_DOWNLOADS)}
        contents = {(f"copia-{n}-".encode() * SAME_NAME_SIZE)[:SAME_NAME_SIZE] for n in range(SAME_NAME_DOWNLOADS)}

        # Done when every name holds a whole file and nothing else of that name is left, such as
        # the engine's file of a download not yet moved into place.
        def landed():
            present = {name: read(os.path.join(downloads, name)) for name in names_in(downloads)
                       if name.startswith("mesmo-nome")}
            whole = all(content is not None and len(content) == SAME_NAME_SIZE for content in present.values())
            return present if set(present) == names and whole else None
        try:
            present = wait_for(landed, 60, f"{SAME_NAME_DOWNLOADS} downloads of one name")
        except WaitTimeout:
            self.fail(sorted((name, len(read(os.path.join(downloads, name)) or b"")) for name in names_in(downloads)
                             if name.startswith("mesmo-nome")))
        listing = sorted((name, len(content or b"")) for name, content in present.items())
        self.assertEqual(set(present), names, listing)
        self.assertEqual(set(present.values()), contents, listing)
        self.assertEqual([line for line in self.copy.stderr().splitlines()[lines_before:] if "download" in line], [])

class DownloadFolderTest(unittest.TestCase):
    def test_the_configured_download_folder_is_used_unless_it_is_the_home_folder(self):
        cases = [("$HOME/Baixados", "Baixados"), ("$HOME/", "Downloads")]
        for configured, folder in cases:
            with self.subTest(configured=configured), hostile.HostileSession("download-folder") as session:
                with open(os.path.join(session.config_home, "user-dirs.dirs"), "w", encoding="utf-8") as dirs:
                    dirs.write(f'XDG_DOWNLOAD_DIR="{configured}"\n')
                copy, _ = session.start_running_copy()
                session.wait_for_panel(copy)
                session.mock.run_in_page("location.href = %s;" % json.dumps(hostile.ATTACHMENT + "?nome=a.txt&conteudo=x"))
                wait_for(lambda: read(os.path.join(session.home, folder, "a.txt")) == b"x", 20, f"the download in {folder}")
                self.assertFalse(os.path.exists(os.path.join(session.home, "a.txt")))


    def test_a_download_into_a_folder_it_cannot_write_leaves_nothing_and_says_which(self):
        with hostile.HostileSession("download-folder-file") as session:
            blocker = os.path.join(session.home, "Baixados")
            with open(blocker, "w", encoding="utf-8") as not_a_folder:
                not_a_folder.write("not a folder")
            with open(os.path.join(session.config_home, "user-dirs.dirs"), "w", encoding="utf-8") as dirs:
                dirs.write('XDG_DOWNLOAD_DIR="$HOME/Baixados"\n')
            copy, _ = session.start_running_copy()
            session.wait_for_panel(copy)
            session.mock.run_in_page("location.href = %s;" % json.dumps(hostile.ATTACHMENT + "?nome=a.txt&codigo=segredo"))
            said = f"the download {blocker}/a.txt failed: the download folder {blocker} cannot be made: Not a directory"
            wait_for(lambda: said in copy.stderr().splitlines(), 20, "the failed download's line")
            self.assertEqual(read(blocker), b"not a folder")
            self.assertNotIn("segredo", copy.stderr())


    def test_a_download_into_a_full_folder_leaves_no_partial_file_and_says_which(self):
        with hostile.HostileSession("download-full") as session:
            # No file of the program or its engine may grow past 16 MiB (shared memory of the window's
            # pictures included): to the download, the folder is full.
            limited = os.path.join(session.root, "ravoquelm-mirobe-limitado")
            with open(limited, "w", encoding="utf-8") as script:
                script.write(f"#!/bin/sh\ntrap '' XFSZ\nulimit -f {16 * 1024 * 1024 // 512}\n"
                             f"exec {shlex.quote(testing.Settings.program)} \"$@\"\n")
            os.chmod(limited, 0o755)
            copy, _ = session.start_running_copy(executable=limited)
            session.wait_for_panel(copy)
            downloads = hostile.downloads_of(session)
            session.mock.run_in_page("location.href = %s;" % json.dumps(
                hostile.ATTACHMENT + "?nome=grande.bin&tamanho=50331648&codigo=segredo"))
            said = f"the download {downloads}/grande.bin failed: "
            line = wait_for(lambda: [line for line in copy.stderr().splitlines() if line.startswith(said)], 30,
                            "the failed download's line")
            self.assertEqual(len(line), 1, copy.stderr())
            self.assertEqual(os.listdir(downloads), [])
            self.assertNotIn("segredo", copy.stderr())
            self.assertTrue(copy.running())


def names_in(folder):
    """The folder's names; none before the first download made it."""
    try:
        return os.listdir(folder)
    except FileNotFoundError:
        return []


def read(path):
    try:
        with open(path, "rb") as content:
            return content.read()
    except OSError:
        return None


if __name__ == "__main__":
    testing.main()
