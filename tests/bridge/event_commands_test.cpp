/*
 * Tests event delivery across two windows and their documents. The fixture opens a second window,
 * and listeners are added per window and per document through direct runs or page calls. Emitting
 * runs a script on each fake screen that has a matching listener, recording the document it
 * targeted, and also calls native subscribers. The tests cover emit and emit_to targets, unlisten
 * limited to the listener's own page and document, event-name checks, dropping documents that are
 * gone, file-drag events, and forgetting a page's listeners.
 */
#include "platform/shell/builtin_commands.h"
#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;

class EventTest : public ShellTest {
 protected:
  // The base SetUp must run first, because it creates the backend whose first screen becomes
  // main_.
  void SetUp() override {
    ShellTest::SetUp();
    second_ = open_window("second");
    main_ = backend_->screens[0];
  }

  // Returns the listener id, or 0 after recording a failure when the answer is not an unsigned
  // number. An empty document name means the window's default document.
  std::uint32_t listen(const std::string& window, const std::string& event, const std::string& document = "") {
    auto id = run_direct("event", "listen", {{"event", event}}, window, document);
    EXPECT_TRUE(id.ok() && id->is_number_unsigned());
    return id.ok() ? id->get<std::uint32_t>() : 0;
  }

  std::shared_ptr<FakeScreen> main_, second_;
};

TEST_F(EventTest, EmitReachesEveryListeningPageAndTheNativeListeners) {
  listen("main", "ping");
  listen("second", "ping");
  std::vector<std::string> heard;
  // A native subscriber with the app target also receives a plain emit, as the JSON text of the
  // payload.
  ASSERT_TRUE(app_->subscribe_event("ping", platform::EventTarget::app(),
                                    [&](std::string_view payload) { heard.emplace_back(payload); })
                  .ok());
  ASSERT_EQ(value_of("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), Json(nullptr));
  ASSERT_EQ(main_->scripts.size(), 1u);
  EXPECT_NE(main_->scripts[0].find("\"ping\""), std::string::npos);
  EXPECT_NE(main_->scripts[0].find("{\"n\":1}"), std::string::npos);
  EXPECT_EQ(second_->scripts.size(), 1u);
  EXPECT_EQ(heard, (std::vector<std::string>{"{\"n\":1}"}));
  // A page that does not listen gets nothing.
  ASSERT_EQ(value_of("plugin:event|emit", {{"event", "other"}}), Json(nullptr));
  EXPECT_EQ(main_->scripts.size(), 1u);
}

TEST_F(EventTest, EmitToReachesOnlyTheTarget) {
  listen("main", "ping");
  listen("second", "ping");
  struct Case {
    Json target;
    std::size_t to_main, to_second;
  };
  // A bare string names a window label, as does a Window or WebviewWindow kind. An unknown label
  // reaches nobody. App reaches only native listeners, not pages, and Any reaches both windows.
  const Case cases[] = {
      {"second", 0, 1},
      {{{"kind", "Window"}, {"label", "second"}}, 0, 1},
      {{{"kind", "WebviewWindow"}, {"label", "main"}}, 1, 0},
      {{{"kind", "Webview"}, {"label", "nowhere"}}, 0, 0},
      {{{"kind", "App"}}, 0, 0},
      {{{"kind", "Any"}}, 1, 1},
  };
  for (const Case& c : cases) {
    main_->scripts.clear();
    second_->scripts.clear();
    ASSERT_EQ(value_of("plugin:event|emit_to", {{"target", c.target}, {"event", "ping"}, {"payload", 3}}),
              Json(nullptr))
        << c.target;
    EXPECT_EQ(main_->scripts.size(), c.to_main) << c.target;
    EXPECT_EQ(second_->scripts.size(), c.to_second) << c.target;
  }
  // A number, an unknown kind, and a Window without a label are each refused as invalid arguments.
  for (const Json& bad : {Json(5), Json{{"kind", "Planet"}, {"label", "x"}}, Json{{"kind", "Window"}}}) {
    EXPECT_NE(error_of("plugin:event|emit_to", {{"target", bad}, {"event", "ping"}}).find("invalid args `"),
              std::string::npos)
        << bad;
  }
  EXPECT_NE(error_of("plugin:event|emit_to", {{"event", "ping"}}).find("`target`"), std::string::npos);
}

TEST_F(EventTest, UnlistenStopsDeliveryToThatPageOnly) {
  const std::uint32_t id = listen("main", "ping");
  listen("second", "ping");
  // Another page cannot drop the listener.
  ASSERT_TRUE(run_direct("event", "unlisten", {{"event", "ping"}, {"eventId", id}}, "second").ok());
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "ping"}}).ok());
  EXPECT_EQ(main_->scripts.size(), 1u);
  ASSERT_EQ(value_of("plugin:event|unlisten", {{"event", "ping"}, {"eventId", id}}), Json(nullptr));
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "ping"}}).ok());
  EXPECT_EQ(main_->scripts.size(), 1u);
  // Main's own unlisten stopped only its delivery. Second kept receiving and has two scripts after
  // two emits.
  EXPECT_EQ(second_->scripts.size(), 2u);
}

TEST_F(EventTest, ListenChecksTheEventName) {
  EXPECT_NE(error_of("plugin:event|listen", {{"event", "has space"}}).find("Event name must include only"),
            std::string::npos);
  EXPECT_NE(error_of("plugin:event|listen", Json::object()).find("invalid args `event`"), std::string::npos);
  const Json first = value_of("plugin:event|listen", {{"event", "deep-link:opened-links"}});
  const Json second = value_of("plugin:event|listen", {{"event", "a/b_c-d"}});
  // Both names pass the rule, and each listen gets its own id.
  EXPECT_NE(first, second);
}

// Whichever command names the event, a name that breaks the rule is refused in the same words.
TEST_F(EventTest, EveryCommandRefusesABadEventNameAlike) {
  const std::string rule = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const std::pair<const char*, Json> calls[] = {
      {"plugin:event|listen", {{"event", "has space"}}},
      {"plugin:event|emit", {{"event", "has space"}}},
      {"plugin:event|emit_to", {{"event", "has space"}, {"target", "main"}}},
      {"plugin:app|register_listener", {{"event", "has space"}, {"handler", 1}}},
  };
  // Each of the four commands returns exactly the same rule text.
  for (const auto& [command, arguments] : calls) EXPECT_EQ(error_of(command, arguments), rule) << command;
}

TEST_F(EventTest, EachEventReachesTheDocumentsThatListened) {
  // Two documents of main (the top one and a frame's), one of the second window; the frame's
  // document listens through the bridge, which names the document in the call.
  listen("main", "ping", "top-document");
  ASSERT_TRUE(call("plugin:event|listen", {{"event", "ping"}}, "main", LOCAL_ORIGIN, std::nullopt, "frame-document")
                  .value.is_number_unsigned());
  listen("main", "other", "third-document");
  listen("second", "ping", "second-document");
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "ping"}, {"payload", "p"}}).ok());
  // Delivery follows the order in which the documents listened: top first, then the frame.
  EXPECT_EQ(main_->documents, (std::vector<std::string>{"top-document", "frame-document"}));
  ASSERT_EQ(main_->scripts.size(), 2u);
  EXPECT_NE(main_->scripts[1].find("dispatchDocumentEvent(\"frame-document\", \"ping\", \"p\")"), std::string::npos)
      << main_->scripts[1];
  EXPECT_EQ(second_->documents, (std::vector<std::string>{"second-document"}));
  // A document drops only its own listener; another document of the same window cannot.
  const Json id = value_of("plugin:event|listen", {{"event", "pong"}});
  // Another document's unlisten succeeds but removes nothing, so the emit below still reaches "".
  ASSERT_TRUE(run_direct("event", "unlisten", {{"event", "pong"}, {"eventId", id}}, "main", "frame-document").ok());
  main_->documents.clear();
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "pong"}}).ok());
  EXPECT_EQ(main_->documents, (std::vector<std::string>{""}));
}

// Once the frame document is reported gone, all of its listeners are dropped, so it gets neither
// ping nor pong, even after it stops being reported gone.
TEST_F(EventTest, TheListenersOfADocumentThatWentAwayAreDropped) {
  listen("main", "ping", "frame-document");
  listen("main", "pong", "frame-document");
  listen("main", "ping", "top-document");
  main_->gone_documents.insert("frame-document");
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "ping"}}).ok());
  EXPECT_EQ(main_->documents, (std::vector<std::string>{"top-document"}));
  // Found gone once, the document gets nothing more, whatever the event.
  main_->gone_documents.clear();
  main_->documents.clear();
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "ping"}}).ok());
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "pong"}}).ok());
  EXPECT_EQ(main_->documents, (std::vector<std::string>{"top-document"}));
}

TEST_F(EventTest, AFileDragIsToldToThatWindowsPagesAndListeners) {
  listen("main", "window:drag-enter", "top-document");
  listen("main", "window:drag-drop", "top-document");
  listen("main", "window:drag-leave", "top-document");
  listen("second", "window:drag-drop", "second-document");
  std::vector<std::string> heard;
  ASSERT_TRUE(app_->subscribe_event("window:drag-drop", {platform::EventTarget::Kind::window, "main"},
                                    [&](std::string_view payload) { heard.emplace_back(payload); })
                  .ok());
  // The file-drag callback the shell registered with the backend for the first window definition.
  const auto& drag = backend_->definitions[0].on_file_drag;
  ASSERT_TRUE(drag);
  using Kind = platform::FileDragEvent::Kind;
  // Each drag event carries its kind, the paths and an x and y position. A path byte that is not
  // UTF-8 is sent as the replacement character.
  drag({Kind::enter, {"/tmp/a b.txt", "/tmp/\xFF"}, 10, 20});
  drag({Kind::over, {}, 11, 21});  // nobody listens to over here
  drag({Kind::drop, {"/tmp/a b.txt"}, 12, 22});
  drag({Kind::leave, {}, 0, 0});
  // Enter, drop and leave have listeners in main, but over has none, so three scripts are run.
  ASSERT_EQ(main_->scripts.size(), 3u);
  EXPECT_NE(main_->scripts[0].find("\"window:drag-enter\", {\"paths\":[\"/tmp/a b.txt\",\"/tmp/\xEF\xBF\xBD\"],"
                                   "\"position\":{\"x\":10,\"y\":20}})"),
            std::string::npos)
      << main_->scripts[0];
  // A leave event carries a null payload.
  EXPECT_NE(main_->scripts[2].find("\"window:drag-leave\", null)"), std::string::npos) << main_->scripts[2];
  // The native listener targets window "main" and hears only the drop, with its own paths and
  // position.
  EXPECT_EQ(heard, (std::vector<std::string>{"{\"paths\":[\"/tmp/a b.txt\"],\"position\":{\"x\":12,\"y\":22}}"}));
  // Only the window the files were dragged over.
  EXPECT_TRUE(second_->scripts.empty());
}

TEST_F(EventTest, ANewPageStartsWithoutListeners) {
  listen("main", "ping");
  // Forgetting main's listeners, as when a new page loads, leaves no script to run on the next
  // emit.
  platform::forget_page_listeners(*app_, "main");
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "ping"}}).ok());
  EXPECT_TRUE(main_->scripts.empty());
}

}  // namespace
}  // namespace mirobe::testing
