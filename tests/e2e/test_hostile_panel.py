"""What a hostile or careless panel can try against the window beyond the permission table: page
calls that cost the program, frames of the sign-in addresses, keys, downloads, navigations to the
program's own schemes. The panel and its frames are served by the hostile mock service."""

import json

from harness import hostile, testing

WRONG_KEY_CALLS = 10000
BATCH = 500
RSS_BOUND_KIB = 16 * 1024  # a leak of the calls below would hold more than 40 MiB

# Raw bridge calls with a wrong invoke key, in batches that each wait until every call settled.
# Each body carries 4 KiB more, so that a request kept alive shows in the program's memory.
WRONG_KEY_SCRIPT = r"""
(function (total, batch) {
  var body = JSON.stringify({cmd: "plugin:app|version", key: "chave-errada-0123456", args: {},
                             pad: new Array(4097).join("x")});
  var answers = 0, failures = 0;
  function one() {
    return fetch("mirobe-ipc://localhost/" + encodeURIComponent("plugin:app|version"),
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
        self.assertEqual(session.desktop.windows_of(self.copy.pid), [self.window])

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


if __name__ == "__main__":
    testing.main()
