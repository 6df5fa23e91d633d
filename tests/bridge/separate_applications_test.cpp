// Two applications in one process: what the pages of one ask the shell to keep, the other never sees.
#include <utility>

#include "platform/shell/builtin_commands.h"
#include "platform/shell/page_bridge.h"
#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;

// `app_` is the second application; the first is swapped in for the calls made `in_first`.
class TwoApplications : public ShellTest {
 protected:
  // The first SetUp's application and backend pointer are moved aside. A second SetUp then builds
  // the application the tests use by default.
  void SetUp() override {
    ShellTest::SetUp();
    first_app_ = std::move(app_);
    first_backend_ = backend_;
    ShellTest::SetUp();
  }

  // Runs `run` with the first application in app_ and backend_, so every fixture helper reaches
  // it. Restore swaps back when run returns or throws, and run's value is passed on.
  template <class F>
  auto in_first(F&& run) {
    std::swap(app_, first_app_);
    std::swap(backend_, first_backend_);
    struct Restore {
      TwoApplications& test;
      ~Restore() {
        std::swap(test.app_, test.first_app_);
        std::swap(test.backend_, test.first_backend_);
      }
    } restore{*this};
    return run();
  }

  std::unique_ptr<platform::Application> first_app_;
  FakeWindowBackend* first_backend_ = nullptr;
};

TEST_F(TwoApplications, PageListenersBelongToTheirApplication) {
  // The listener is registered in the first application only.
  ASSERT_TRUE(in_first([&] { return run_direct("event", "listen", {{"event", "ping"}}); }).ok());
  ASSERT_TRUE(run_direct("event", "emit", {{"event", "ping"}}).ok());
  EXPECT_TRUE(first_backend_->screens[0]->scripts.empty()) << "the other application's emit reached the page";
  ASSERT_TRUE(in_first([&] { return run_direct("event", "emit", {{"event", "ping"}}); }).ok());
  // The first application's own emit runs one script on its page.
  EXPECT_EQ(first_backend_->screens[0]->scripts.size(), 1u);

  // A page change in one application leaves the other's listeners.
  platform::forget_page_listeners(*app_, "main");
  // The second application's page change leaves the first's listener in place, so another emit
  // adds a second script.
  ASSERT_TRUE(in_first([&] { return run_direct("event", "emit", {{"event", "ping"}}); }).ok());
  EXPECT_EQ(first_backend_->screens[0]->scripts.size(), 2u);
}

TEST_F(TwoApplications, AppListenersBelongToTheirApplication) {
  const Json listener{{"event", "back"}, {"handler", 7u}};
  ASSERT_TRUE(in_first([&] { return run_direct("app", "register_listener", listener); }).ok());
  // Handler 7 exists only in the first application, so removing it through the second fails.
  EXPECT_FALSE(run_direct("app", "remove_listener", {{"event", "back"}, {"channelId", 7u}}).ok());
  EXPECT_TRUE(in_first([&] {
                return run_direct("app", "remove_listener", {{"event", "back"}, {"channelId", 7u}});
              }).ok());
}

TEST_F(TwoApplications, TheForcedThemeBelongsToItsApplication) {
  first_backend_->screens[0]->state.theme = "light";
  backend_->screens[0]->state.theme = "light";
  // Both screens start light; forcing dark in the second application leaves the first one
  // reporting light.
  ASSERT_TRUE(run_direct("app", "set_app_theme", {{"theme", "dark"}}).ok());
  EXPECT_EQ(value_of("plugin:window|theme"), "dark");
  EXPECT_EQ(in_first([&] { return value_of("plugin:window|theme"); }), "light");
}

TEST_F(TwoApplications, ResourcesBelongToTheirApplication) {
  const Json pixel{{"rgba", std::vector<std::uint8_t>{1, 2, 3, 4}}, {"width", 1u}, {"height", 1u}};
  auto first = in_first([&] { return run_direct("image", "new", pixel); });
  ASSERT_TRUE(first.ok() && first->is_number_unsigned());
  const auto rid = first->get<std::uint32_t>();
  // The id made in the first application is unknown to the second, cannot be closed there, and
  // stays open in the first.
  EXPECT_EQ(platform::find_image_resource(*app_, rid), nullptr);
  EXPECT_FALSE(run_direct("resources", "close", {{"rid", rid}}).ok());
  EXPECT_NE(platform::find_image_resource(*first_app_, rid), nullptr);
  EXPECT_TRUE(in_first([&] { return run_direct("resources", "close", {{"rid", rid}}); }).ok());
}

TEST_F(TwoApplications, RefusedCallsAreCountedPerApplication) {
  std::string wrong = app_->invoke_key();
  // Changing the first character makes the key differ from the second application's.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  ::testing::internal::CaptureStderr();
  in_first([&] {
    for (int i = 0; i < 3; ++i) call("plugin:app|version", Json::object(), "main", LOCAL_ORIGIN, wrong);
    return true;
  });
  // The other application's page is new to it: its first refused call is written, and its page
  // change sums up nothing of the first application's.
  call("plugin:app|version", Json::object(), "main", LOCAL_ORIGIN, wrong);
  platform::end_bridge_page(*app_, "main");
  in_first([&] {
    platform::end_bridge_page(*app_, "main");
    return true;
  });
  // The lines come in order: the first application's first refusal, then the second's. The
  // second's page end writes nothing after a single refusal, and the first's page end sums up its
  // other two.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "page call refused: the invoke key did not match\n"
            "page call refused: the invoke key did not match\n"
            "page calls refused 2 more times on the previous page: the invoke key did not match\n");
}

}  // namespace
}  // namespace mirobe::testing
