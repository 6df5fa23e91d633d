// Calls whose bodies nest far deeper than the bridge reads, in each field, from each kind of page:
// each ends in a refusal, the body stays unread where the address and headers decide, nothing
// else changes, and the next call is answered.
#include <optional>
#include <string>
#include <string_view>

#include "deep_json.h"
#include "platform/shell/page_json.h"
#include "platform/shell/page_records.h"
#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;
using test::deep_arrays;
using test::deep_mixed;
using test::deep_objects;

// The exact refusal text for arguments nested past the reader's depth bound.
constexpr std::string_view kTooDeep = "invalid page call: nested deeper than 512 levels";

// run sends this run's invoke key, wrong sends a different key, and none sends no key at all.
enum class Key { run, wrong, none };

struct DeepCall {
  const char* what;
  std::string command;
  std::string body;
  std::string_view origin;
  Key key;
  std::string refusal;  // empty: a network error
  // Whether the bridge read the body once; key and permission refusals must decide without reading
  // it.
  bool body_read;
};

class DeepCallTest : public ShellTest {
 protected:
  platform::SchemeRequest request_of(const DeepCall& c) {
    std::optional<std::string> key;
    if (c.key == Key::wrong) key = "not-the-key-of-this-run";
    platform::SchemeRequest request = page_request(c.command, c.body, c.origin, key);
    // Cutting the address at its first '?' drops the whole query, and with it the key.
    if (c.key == Key::none) request.uri.erase(request.uri.find('?'));
    return request;
  }
};

// Key failures end in a network error with the body unread. Permission refusals get status 400 and
// leave the body unread too. Deep or oversized arguments get 400 after exactly one read of the
// body.
TEST_F(DeepCallTest, EveryDeepCallIsRefusedAndTheNextOneAnswered) {
  const std::string local(LOCAL_ORIGIN), remote(REMOTE_ORIGIN);
  const std::string deep = deep_arrays(500000);  // 1 MB, as a frame can send it
  const std::string not_allowed = "Command plugin:event|emit not allowed by ACL";
  const DeepCall cases[] = {
      {"a wrong key from a remote frame, 1 MB 500,000 deep", "plugin:event|emit", deep, remote, Key::wrong, "", false},
      {"no key, objects 100,000 deep", "plugin:event|emit", deep_objects(100000), remote, Key::none, "", false},
      {"a wrong key from the own page", "plugin:app|version", deep_mixed(50000), local, Key::wrong, "", false},
      {"the run's key from a remote page", "plugin:event|emit", deep, remote, Key::run, not_allowed, false},
      {"the run's key from a page without an origin", "plugin:event|emit", deep, "", Key::run, not_allowed, false},
      {"an ungranted command of the own page", "plugin:window|set_title", deep, local, Key::run,
       "Command plugin:window|set_title not allowed by ACL", false},
      {"arguments 100,000 deep", "plugin:app|version", deep_arrays(100000), local, Key::run, std::string(kTooDeep),
       true},
      {"arguments 1 MB deep", "plugin:app|version", deep, local, Key::run, std::string(kTooDeep), true},
      {"an emitted payload 100,000 deep", "plugin:event|emit",
       R"({"event":"ping","payload":)" + deep_arrays(100000) + "}", local, Key::run, std::string(kTooDeep), true},
      {"an emit_to target of deep objects", "plugin:event|emit_to",
       R"({"event":"ping","target":)" + deep_objects(100000) + "}", local, Key::run, std::string(kTooDeep), true},
      {"listener options by turns", "plugin:event|listen", R"({"event":"ping","handler":)" + deep_mixed(50000) + "}",
       local, Key::run, std::string(kTooDeep), true},
      {"an event name nested deep", "plugin:event|listen", R"({"event":)" + deep_arrays(600) + "}", local, Key::run,
       std::string(kTooDeep), true},
      {"a body beyond 1 MiB", "plugin:app|version", std::string(platform::PAGE_JSON_MAX_BYTES + 1, ' ') + "{}", local,
       Key::run, "invalid page call", true},
  };
  // The listener count is taken before the cases, so the final check shows that no deep listen
  // call added a listener.
  const std::size_t listeners_before = app_->page_records().page_listeners.size();
  for (const DeepCall& c : cases) {
    SCOPED_TRACE(c.what);
    int reads = 0;
    // The reads counter records how many times the request body was read.
    const PageAnswer answer = send(request_of(c), "main", &reads);
    ASSERT_TRUE(answer.answered);
    if (c.refusal.empty()) {
      EXPECT_TRUE(answer.network_error);
    } else {
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(answer.value, c.refusal);
    }
    EXPECT_EQ(reads, c.body_read ? 1 : 0);
    // After each refusal a normal call must still be answered, so no refusal leaves state behind.
    EXPECT_EQ(value_of("plugin:app|version"), "0.2.1");
  }
  // Nothing else changed: no listener was added, no page was handed an event.
  EXPECT_EQ(app_->page_records().page_listeners.size(), listeners_before);
  // No deep emit reached a page: no script was run in the main screen.
  EXPECT_TRUE(backend_->screens[0]->scripts.empty());
}

// The bound counts the wrapping arguments object as one level. With a bound of 512, 511 nested
// arrays plus the object reach 512 exactly, and the call is accepted.
TEST_F(DeepCallTest, APayloadAtTheBoundIsDeliveredAsItCame) {
  ASSERT_TRUE(run_direct("event", "listen", {{"event", "ping"}}).ok());
  // The arguments' object and the payload's arrays together reach the bound.
  const std::string payload = deep_arrays(platform::PAGE_JSON_MAX_DEPTH - 1);
  EXPECT_EQ(send(page_request("plugin:event|emit", R"({"event":"ping","payload":)" + payload + "}")).value,
            Json(nullptr));
  ASSERT_EQ(backend_->screens[0]->scripts.size(), 1u);
  // The payload text reaches the page script unchanged, between ", " and ");".
  EXPECT_NE(backend_->screens[0]->scripts[0].find(", " + payload + ");"), std::string::npos);
}

}  // namespace
}  // namespace mirobe::testing
