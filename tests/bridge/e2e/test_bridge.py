"""The page bridge in the real engine: a test build whose start page (of the program's own origin)
calls commands and reports what it got, then holds a frame of the mock service, then moves the
window to a page of the mock service. Frame and remote page are driven through the mock's page
agent. Run: test_bridge.py --program <mirobe-bridge-e2e> --service-origin http://127.0.0.1:<port>"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))

from harness import testing  # noqa: E402
from harness.session import IDENTIFIER, TITLE  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

NOT_ALLOWED = "Command {} not allowed by ACL"

# Runs in a page of the mock service: calls through the bridge the page was given, and straight
# through the bridge's scheme with the run's real key, so only the engine-set origin can refuse them.
CALLS_FROM_SERVICE_PAGE = r"""
(function () {
  var key = %(key)s;
  function within(promise, ms) {
    return Promise.race([promise, new Promise(function (resolve) {
      setTimeout(function () { resolve({answered: false}); }, ms);
    })]);
  }
  function raw(cmd, args) {
    return within(fetch("mirobe-ipc://localhost/" + encodeURIComponent(cmd) + "?key=" + encodeURIComponent(key),
        {method: "POST", headers: {"Content-Type": "text/plain"}, body: JSON.stringify(args)})
      .then(function (r) { return r.text().then(function (t) { return {answered: true, status: r.status, body: t}; }); },
            function (e) { return {answered: true, unreadable: e instanceof TypeError}; }), 30000);
  }
  function viaBridge(cmd, args) {
    var bridge = window.__MIROBE_BRIDGE__;
    if (!bridge) return Promise.resolve({noBridge: true});
    return within(bridge.invoke(cmd, args).then(function (v) { return {answered: true, ok: true, value: v}; },
                                                function (e) {
                                                  return {answered: true, ok: false,
                                                          error: e instanceof TypeError ? "unreadable" : e};
                                                }), 30000);
  }
  window.bridgeTest = {raw: raw, viaBridge: viaBridge, within: within};
  return Promise.all([raw("plugin:app|version", {}), raw("plugin:window|set_title", {title: "x"}),
                      raw("plugin:event|listen", {event: "x"}), viaBridge("plugin:app|version", {}),
                      viaBridge("plugin:window|title", {}),
                      raw("plugin:event|emit", {event: "bridge-test:ping", payload: {from: location.pathname}})])
    .then(function (r) {
      return {rawVersion: r[0], rawSetTitle: r[1], rawListen: r[2], bridgeVersion: r[3], bridgeTitle: r[4],
              rawEmit: r[5]};
    });
})()
"""

FRAME_SCRIPT = CALLS_FROM_SERVICE_PAGE.strip() + r""".then(function (results) {
  return e2eReport("frame-results", results);
}).then(function () { parent.postMessage("bridge-test:frame-done", "*"); });
"""

# A _blank link click in the remote page: the opener's click script cancels it and asks for
# open_url, which the table refuses for this page.
REMOTE_SCRIPT = CALLS_FROM_SERVICE_PAGE.strip() + r""".then(function (results) {
  var answers = [];
  var realFetch = window.fetch;
  window.fetch = function (input) {
    var answer = realFetch.apply(this, arguments);
    if (String(input).indexOf("mirobe-ipc:") === 0) {
      answers.push(answer.then(function (r) { return r.text(); }).then(function (t) { return {url: String(input), body: t}; },
                                                                 function (e) { return {url: String(input), failed: String(e)}; }));
    }
    return answer;
  };
  var link = document.createElement("a");
  link.href = location.origin + "/e2e/opened-from-remote";
  link.target = "_blank";
  link.textContent = "abrir";
  document.body.appendChild(link);
  var prevented = null;
  window.addEventListener("click", function (event) { prevented = event.defaultPrevented; });
  link.click();
  results.blankPrevented = prevented;
  results.blankCalls = answers.length;
  var first = answers.length ? answers[0] : Promise.resolve(null);
  return window.bridgeTest.within(first, 30000).then(function (answer) {
    results.blankAnswer = answer;
    return e2eReport("remote-results", results);
  });
});
"""


class PageBridgeTest(testing.SessionTest):
    session_name = "bridge"

    @classmethod
    def prepare(cls):
        session, mock = cls.session, cls.session.mock
        cls.copy, cls.window = session.start_running_copy()
        cls.local = mock.wait_for_report("local-results", 30)["data"]
        key = cls.local.get("key")
        mock.wait_for_report("load", 20, lambda r: r["href"].endswith("/e2e/frame"))
        mock.run_in_page(FRAME_SCRIPT % {"key": json.dumps(key)})
        cls.frame = mock.wait_for_report("frame-results", 20)["data"]
        cls.heard = mock.wait_for_report("heard", 20)["data"]
        mock.wait_for_report("load", 20, lambda r: r["href"].endswith("/e2e/remote"))
        mock.run_in_page(REMOTE_SCRIPT % {"key": json.dumps(key)})
        cls.remote = mock.wait_for_report("remote-results", 20)["data"]
        # A sign-in start from the remote page goes to the browser after whatever the clicks before
        # it opened, as the program hands addresses over in order: once it is there, they are too.
        mock.run_in_page("location.href = '/v1/acesso/google?depois-dos-cliques=1';")
        marker = f"{mock.origin}/v1/acesso/google?volta=mirobe-desktop"
        wait_for(lambda: marker in session.opened_addresses(), 20, "the sign-in start in the browser")
        cls.opened = [address for address in session.opened_addresses() if address != marker]
        cls.stderr = cls.copy.stderr()

    def answer(self, command):
        self.assertIn(command, self.local["calls"])
        return self.local["calls"][command]

    def assert_value(self, command, expected):
        result = self.answer(command)
        self.assertEqual(result, {"answered": True, "ok": True, "value": expected}, command)

    def assert_error(self, command, expected):
        result = self.answer(command)
        self.assertEqual(result, {"answered": True, "ok": False, "error": expected}, command)

    # --- the program's own page -----------------------------------------------------------------

    def test_local_page_reads_the_application(self):
        self.assert_value("plugin:app|version", "0.2.1")
        self.assert_value("plugin:app|name", "RavoQuelm Mirobe")
        self.assert_value("plugin:app|identifier", IDENTIFIER)
        self.assert_value("plugin:app|bundle_type", "deb")

    def test_local_page_reads_its_window_and_web_view(self):
        self.assert_value("plugin:window|title", TITLE)
        self.assert_value("plugin:window|inner_size", {"width": 1280, "height": 800})
        self.assert_value("plugin:window|scale_factor", 1.0)
        self.assert_value("plugin:window|is_visible", True)
        self.assert_value("plugin:window|get_all_windows", ["main"])
        self.assert_value("plugin:webview|get_all_webviews", [{"label": "main", "windowLabel": "main"}])
        self.assert_value("plugin:webview|internal_toggle_devtools", None)
        monitors = self.answer("plugin:window|available_monitors")["value"]
        self.assertEqual([m["size"] for m in monitors], [{"width": 1600, "height": 1000}])

    def test_local_page_resolves_paths(self):
        self.assert_value("plugin:path|resolve_directory", os.path.join(self.session.data_home, IDENTIFIER))
        self.assert_value("plugin:path|join", "a/c")
        self.assertTrue(self.answer("plugin:deep-link|get_current")["ok"])

    def test_ungranted_commands_are_refused_by_the_table(self):
        for command in ("plugin:window|set_title", "plugin:app|app_hide", "plugin:opener|open_path"):
            with self.subTest(command=command):
                self.assert_error(command, NOT_ALLOWED.format(command))

    def test_menu_and_tray_are_absent(self):
        self.assert_error("plugin:menu|new", "plugin menu not found")
        self.assert_error("plugin:tray|new", "plugin tray not found")

    def test_open_url_of_a_file_address_is_refused_by_the_scope(self):
        self.assert_error("plugin:opener|open_url", "Not allowed to open url file:///etc/passwd")
        self.assertNotIn("file:///etc/passwd", self.opened)

    def test_events_reach_the_listening_page(self):
        self.assertEqual(self.local["event"], {"answered": True, "payload": {"n": 7}})

    def test_events_reach_the_listening_frame(self):
        # A frame of the own origin listened: the event reached its document, in its frame.
        self.assertEqual(self.local["frameEvent"], {"answered": True, "payload": {"to": "frame"}})

    def test_a_wrong_key_gets_a_network_error_and_one_line_without_the_key(self):
        # No value and no refusal text: the load fails, and the request is finished.
        self.assertEqual(self.local["wrongKey"], {"answered": True, "networkError": True})
        key = self.local["key"]
        self.assertEqual(len(key), 20)
        lines = [line for line in self.stderr.splitlines() if "invoke key" in line]
        self.assertEqual(len(lines), 1, self.stderr)
        self.assertNotIn(key, self.stderr)

    def test_bodies_nested_too_deep_are_refused_and_the_next_call_answered(self):
        refusal = {"answered": True, "status": 400, "value": "invalid page call: nested deeper than 512 levels"}
        self.assertEqual(self.local["deep"]["answers"], {name: refusal for name in (
            "emitted payload", "arguments", "listener options", "mixed")})
        self.assertEqual(self.local["deep"]["after"], {"answered": True, "ok": True, "value": "0.2.1"})
        self.assertTrue(self.copy.running())

    def test_a_blank_link_in_the_local_page_opens_in_the_browser(self):
        # The contrast to the remote page: the same click from the own page is carried out.
        self.assertTrue(self.local["localBlankPrevented"])
        self.assertIn(self.session.mock.origin + "/e2e/opened-from-local", self.opened)

    # --- pages of other origins -----------------------------------------------------------------

    def assert_refused_everywhere(self, results, where):
        # Answered, but nothing of the answer is readable there: not even the refusal text.
        for name in ("rawVersion", "rawSetTitle", "rawListen", "rawEmit"):
            with self.subTest(where=where, call=name):
                self.assertEqual(results[name], {"answered": True, "unreadable": True})
        for name in ("bridgeVersion", "bridgeTitle"):
            with self.subTest(where=where, call=name):
                self.assertEqual(results[name], {"answered": True, "ok": False, "error": "unreadable"})

    def test_a_remote_frame_inside_the_local_page_is_refused(self):
        self.assert_refused_everywhere(self.frame, "frame")
        # The table refused the frame's emit: the listening local page heard only its own events.
        self.assertEqual(self.heard, [{"n": 7}, {"from": "local-after-frame"}])

    def test_a_remote_page_is_refused(self):
        self.assert_refused_everywhere(self.remote, "remote page")

    def test_a_blank_link_in_the_remote_page_is_cancelled_and_opens_nothing(self):
        self.assertTrue(self.remote["blankPrevented"])
        self.assertEqual(self.remote["blankCalls"], 1)
        # The refusal text does not reach the remote page: its fetch fails.
        self.assertIn("failed", self.remote["blankAnswer"])
        self.assertNotIn("body", self.remote["blankAnswer"])
        self.assertFalse([a for a in self.opened if a.endswith("/e2e/opened-from-remote")], self.opened)
        self.assertEqual(self.session.mock.requests("/e2e/opened-from-remote"), [])
        self.assertEqual(len(self.session.desktop.windows_of(self.copy.pid)), 1)


if __name__ == "__main__":
    testing.main()
