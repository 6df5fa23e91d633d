/*
 * Drives the external opener through its page commands and checks the exact refusal text or a null
 * success. Each case builds a fresh facility, initialised with an empty configuration. The call
 * goes through handle_command with the given arguments and allowed scope. A second test checks two
 * things: a command the opener does not know gets no answer at all, and the opener adds exactly
 * one page script, the one that sends clicked links to open_url.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facility_app.h"
#include "platform/facilities/opener.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;

// The opener's global scope as the program's permission table gives it.
std::vector<Json> default_urls() {
  return {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}}, Json{{"url", "https://*"}}};
}

// The facility and the app come from testing::FacilityApp. Initialisation with empty JSON must
// succeed before any command is sent.
struct OpenerApp : testing::FacilityApp<ExternalOpener> {
  ExternalOpener* opener = facility;
  OpenerApp() { EXPECT_TRUE(opener->initialise(*app, Json()).ok()); }
  // An empty optional means the opener did not take the command. The result otherwise holds either
  // a JSON value or an error whose description the cases compare.
  std::optional<Result<Json>> call(std::string_view command, Json arguments, std::vector<Json> allowed) {
    CommandCall call;
    call.arguments = std::move(arguments);
    call.allowed_scope = std::move(allowed);
    return opener->handle_command(*app, command, call);
  }
};

struct CommandCase {
  const char* name;
  const char* command;
  Json arguments;
  std::vector<Json> allowed;
  std::string refusal;  // empty: the call succeeds with null
};

TEST(ExternalOpener, HoldsPageCommandsToTheirScope) {
  // Argument errors name the argument and the command. A refused open_url repeats the address and
  // any "with" application. With nothing allowed, reveal_item_in_dir reports the missing item
  // rather than the scope.
  const std::vector<CommandCase> cases = {
      {"local file address refused", "open_url", Json{{"url", "file:///etc/passwd"}}, default_urls(),
       "Not allowed to open url file:///etc/passwd"},
      {"a named application is part of the refusal", "open_url",
       Json{{"url", "javascript:alert(1)"}, {"with", "firefox"}}, default_urls(),
       "Not allowed to open url javascript:alert(1) with firefox"},
      {"nothing allowed",
       "open_url",
       Json{{"url", "https://example.com/"}},
       {},
       "Not allowed to open url https://example.com/"},
      {"scheme letters are compared as written", "open_url", Json{{"url", "HTTPS://example.com/"}}, default_urls(),
       "Not allowed to open url HTTPS://example.com/"},
      {"missing url", "open_url", Json::object(), default_urls(), "invalid args `url` for command `open_url`: missing"},
      {"url that is no text", "open_url", Json{{"url", 5}}, default_urls(),
       "invalid args `url` for command `open_url`: expected a string"},
      {"paths are not urls", "open_path", Json{{"path", "/tmp"}}, default_urls(), "Not allowed to open path /tmp"},
      {"missing path",
       "reveal_item_in_dir",
       Json::object(),
       {},
       "invalid args `path` for command `reveal_item_in_dir`: missing"},
      {"nothing to reveal",
       "reveal_item_in_dir",
       Json{{"path", "/no/such/item/here"}},
       {},
       "cannot reveal /no/such/item/here: no such file or folder"},
      {"allowed address is handed on", "open_url", Json{{"url", "tel:+5511999999999"}}, default_urls(), ""},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps one command from affecting the next.
    OpenerApp fixture;
    auto answer = fixture.call(c.command, c.arguments, c.allowed);
    ASSERT_TRUE(answer.has_value()) << c.name;
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer->ok()) << c.name << ": " << answer->error().description;
      EXPECT_TRUE(answer->value().is_null()) << c.name;
    } else {
      ASSERT_FALSE(answer->ok()) << c.name;
      EXPECT_EQ(answer->error().description, c.refusal) << c.name;
    }
  }
}

TEST(ExternalOpener, HasOnlyItsThreeCommandsAndTheLinkClickScript) {
  OpenerApp fixture;
  EXPECT_FALSE(fixture.call("get_current", Json::object(), {}).has_value());
  const auto scripts = fixture.opener->page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  // The raw string must appear character for character in the script, including spacing and the
  // plugin prefix.
  EXPECT_NE(scripts[0].find(R"(invoke("plugin:opener|open_url", { url: link.href }))"), std::string::npos);
}

}  // namespace
}  // namespace mirobe::platform
