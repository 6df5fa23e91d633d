/*
 * Drives the link handling of the program through an Application with a fake backend and one fake
 * screen that records window actions as text. handle_open_url takes parsed links. For each link
 * that carries a codigo pair, it makes the main window navigate to the code exchange address and
 * then focus. With no main window, neither a link nor focus_main_window records anything. A last
 * test covers how emitted events reach listeners by target.
 */
#include <gtest/gtest.h>

#include "context/application_context.h"
#include "fake_backend.h"
#include "main/shell.h"

namespace mirobe {
namespace {

using testing::FakeScreen;
using testing::FakeWindowBackend;

class OpenedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_shared<FakeScreen>();
    app_ = std::make_unique<platform::Application>(platform::AppBuilder(),
                                                   build_application_context(make_embedded_asset_table()),
                                                   std::vector<std::string>{"ravoquelm-mirobe"});
    auto backend = std::make_unique<FakeWindowBackend>();
    backend->screens.push_back(screen_);
    app_->attach_backend(std::move(backend));
  }

  void open_main_window() {
    auto window = app_->build_web_window(platform::begin_window_definition("main", "index.html"));
    ASSERT_TRUE(window.ok());
  }

  std::shared_ptr<FakeScreen> screen_;
  std::unique_ptr<platform::Application> app_;
};

// The log line expected for one code: code_exchange_url() with the code appended exactly as
// written in the row, which is its encoded form.
std::string exchange(std::string_view code) { return "navigate " + code_exchange_url() + std::string(code); }

// The links as the link-scheme facility hands them over, parsed.
std::vector<url::Url> links(std::initializer_list<const char*> texts) {
  std::vector<url::Url> parsed;
  for (const char* text : texts) {
    auto address = url::parse_url(text);
    // EXPECT, because an ASSERT cannot leave a function that returns a value; an address that does
    // not parse is reported and left out.
    EXPECT_TRUE(address.has_value()) << text;
    if (address) parsed.push_back(std::move(*address));
  }
  return parsed;
}

struct Case {
  const char* name;
  std::vector<url::Url> links;
  std::vector<std::string> actions;
};

TEST_F(OpenedLinks, LoadsTheCodeExchangeThenFocuses) {
  open_main_window();
  // The rows pin down how the code is read. The pair name is matched after decoding and
  // case-sensitively, so %63odigo counts and Codigo does not. The first codigo pair wins, and a
  // bare codigo gives an empty code. The value is decoded as a form field and encoded again, so
  // %20 and + both come back as +, %2B stays %2B, and an invalid byte like %FF comes back as
  // %EF%BF%BD. Each link is handled on its own, giving its own navigate and focus.
  const std::vector<Case> cases = {
      {"plain code", links({"ravoquelm-mirobe://auth?codigo=abc123"}), {exchange("abc123"), "focus"}},
      {"first of two", links({"ravoquelm-mirobe://auth?codigo=one&codigo=two"}), {exchange("one"), "focus"}},
      {"escaped name counts", links({"ravoquelm-mirobe://auth?%63odigo=esc"}), {exchange("esc"), "focus"}},
      {"other case does not", links({"ravoquelm-mirobe://auth?Codigo=x"}), {}},
      {"empty value", links({"ravoquelm-mirobe://auth?codigo="}), {exchange(""), "focus"}},
      {"without equals", links({"ravoquelm-mirobe://auth?x=1&codigo"}), {exchange(""), "focus"}},
      {"special characters survive",
       links({"ravoquelm-mirobe://auth?codigo=a%26b%23c%2Bd+e%20f"}),
       {exchange("a%26b%23c%2Bd+e+f"), "focus"}},
      {"utf-8 code", links({"ravoquelm-mirobe://auth?codigo=%C3%A7%FF"}), {exchange("%C3%A7%EF%BF%BD"), "focus"}},
      {"no query", links({"ravoquelm-mirobe://auth"}), {}},
      {"no code pair", links({"ravoquelm-mirobe://auth?state=1&&x"}), {}},
      {"two urls",
       links({"ravoquelm-mirobe://a?codigo=1", "ravoquelm-mirobe://b?codigo=2"}),
       {exchange("1"), "focus", exchange("2"), "focus"}},
      {"no links", {}, {}},
  };
  for (const Case& c : cases) {
    // The main window stays open across rows; clearing the recorded actions makes each row compare
    // only what its own links caused.
    screen_->actions.clear();
    handle_open_url(app_->handle(), c.links);
    EXPECT_EQ(screen_->actions, c.actions) << c.name;
  }
}

// No open_main_window here, so no window labelled main exists: the link is not replayed later, and
// the focus request also finds nothing to act on.
TEST_F(OpenedLinks, WithoutTheMainWindowACodeIsDropped) {
  handle_open_url(app_->handle(), links({"ravoquelm-mirobe://auth?codigo=abc"}));
  EXPECT_TRUE(screen_->actions.empty());
  focus_main_window(app_->handle(), {"ravoquelm-mirobe"}, "/");
  EXPECT_TRUE(screen_->actions.empty());
}

TEST_F(OpenedLinks, ALaterStartFocusesTheMainWindow) {
  open_main_window();
  // Arguments after the program name and the given path do not lead to a navigation; only the
  // focus is recorded.
  focus_main_window(app_->handle(), {"ravoquelm-mirobe", "anything"}, "/home");
  EXPECT_EQ(screen_->actions, std::vector<std::string>{"focus"});
}

}  // namespace
}  // namespace mirobe

namespace mirobe {
namespace {

// Listeners are called in the order they subscribed. emit_event reaches every listener.
// emit_event_to reaches the listeners of exactly that target plus those subscribed with an empty
// target. So "other" hears only the untargeted 3, and "app" does not hear the window-targeted 2.
TEST_F(OpenedLinks, TargetedEventsReachTheListenersOfThatTargetAndOfAny) {
  std::vector<std::string> heard;
  auto listen = [&](platform::EventTarget target, std::string name) {
    // Inside the lambda, a failed ASSERT only returns from the lambda; the test body goes on. name
    // is captured by value so each listener keeps its own label after listen returns.
    ASSERT_TRUE(app_->subscribe_event("ping", std::move(target),
                                      [&heard, name](std::string_view payload) {
                                        heard.push_back(name + " " + std::string(payload));
                                      })
                    .ok());
  };
  listen({}, "any");
  listen(platform::EventTarget::app(), "app");
  listen({platform::EventTarget::Kind::window, "main"}, "main");
  listen({platform::EventTarget::Kind::window, "other"}, "other");

  ASSERT_TRUE(app_->emit_event_to(platform::EventTarget::app(), "ping", "1").ok());
  ASSERT_TRUE(app_->emit_event_to({platform::EventTarget::Kind::window, "main"}, "ping", "2").ok());
  ASSERT_TRUE(app_->emit_event("ping", "3").ok());
  EXPECT_EQ(heard,
            (std::vector<std::string>{"any 1", "app 1", "any 2", "main 2", "any 3", "app 3", "main 3", "other 3"}));
}

}  // namespace
}  // namespace mirobe
