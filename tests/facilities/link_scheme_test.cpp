/*
 * Tests the link-scheme facility without any platform registration. LinkApp subscribes to
 * OPENED_LINK_EVENT and records each payload; each test then initialises the facility with
 * settings naming its schemes and feeds it argument vectors through accept_link_arguments. The
 * cases fix which argument vectors yield a link, how a link is normalised, that each accepted link
 * replaces current_link, and that the event fires before listeners registered with
 * on_opened_links. They also check that links arriving before the first such listener are queued,
 * up to kMostUnheardLinks. Later tests cover settings validation, locking of the current link
 * while listeners run, and the page commands.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "facility_app.h"
#include "platform/facilities/deep_link.h"

namespace mirobe::platform {
namespace {

using Json = nlohmann::json;

// The settings shape the facility reads: desktop.schemes is a list of scheme names, here just one.
Json program_settings() { return Json{{"desktop", {{"schemes", {"ravoquelm-mirobe"}}}}}; }

// An application holding only the link-scheme facility, with a listener that records payloads.
struct LinkApp : testing::FacilityApp<LinkSchemeFacility> {
  LinkSchemeFacility* links = facility;
  std::vector<std::string> payloads;

  // Subscribing in the constructor puts the recorder in place before any test calls initialise,
  // which can already emit the start link.
  explicit LinkApp(std::vector<std::string> arguments) : FacilityApp(std::move(arguments)) {
    auto subscribed = app->subscribe_event(OPENED_LINK_EVENT, EventTarget::app(),
                                           [this](std::string_view payload) { payloads.emplace_back(payload); });
    EXPECT_TRUE(subscribed.ok());
  }

  // Returns current_link as hrefs, the normalised text, so tests compare strings rather than
  // url::Url values.
  std::vector<std::string> current() const {
    std::vector<std::string> texts;
    for (const auto& link : links->current_link()) texts.push_back(link.href());
    return texts;
  }
};

struct AcceptCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> accepted;  // the one link it becomes, or nothing
};

TEST(LinkSchemeFacility, AcceptsExactlyOneLinkOfAConfiguredScheme) {
  // Argument 0 is the executable and is never taken as a link. Exactly one further argument must
  // parse as a URL whose scheme matches a configured one regardless of case. For example, a
  // capitalised scheme with host Host comes back with the scheme lower-cased and Host kept as
  // written.
  const std::vector<AcceptCase> cases = {
      {"link after the executable",
       {"/usr/bin/mirobe", "ravoquelm-mirobe://x?codigo=1"},
       {"ravoquelm-mirobe://x?codigo=1"}},
      {"scheme in capitals is the same scheme", {"m", "RAVOQUELM-MIROBE://Host/p"}, {"ravoquelm-mirobe://Host/p"}},
      {"scheme with an empty path", {"m", "ravoquelm-mirobe:"}, {"ravoquelm-mirobe:"}},
      {"fragment and escapes kept",
       {"m", "ravoquelm-mirobe://a/?codigo=a%26b#f"},
       {"ravoquelm-mirobe://a/?codigo=a%26b#f"}},
      {"nothing after the executable", {"m"}, {}},
      {"no arguments at all", {}, {}},
      {"argument 0 is skipped", {"ravoquelm-mirobe://x"}, {}},
      {"two links", {"m", "ravoquelm-mirobe://a", "ravoquelm-mirobe://b"}, {}},
      {"another scheme", {"m", "https://example.com/?codigo=1"}, {}},
      {"a longer scheme name", {"m", "ravoquelm-mirobe2://x"}, {}},
      {"a text that is no URL", {"m", "codigo=1"}, {}},
      {"empty argument", {"m", ""}, {}},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case, so no earlier case's link or payload carries over; its own
    // arguments hold only the executable, so initialise emits nothing.
    LinkApp fixture({"m"});
    ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
    fixture.links->accept_link_arguments(c.arguments);
    if (c.accepted.empty()) {
      EXPECT_TRUE(fixture.payloads.empty()) << c.name;
      EXPECT_TRUE(fixture.current().empty()) << c.name;
    } else {
      ASSERT_EQ(fixture.payloads.size(), 1u) << c.name;
      // The event payload is a JSON array of hrefs, parsed here so its spacing does not matter.
      EXPECT_EQ(Json::parse(fixture.payloads[0]), Json(c.accepted)) << c.name;
      EXPECT_EQ(fixture.current(), c.accepted) << c.name;
    }
  }
}

TEST(LinkSchemeFacility, EachAcceptedLinkReplacesTheCurrentOne) {
  LinkApp fixture({"m"});
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
  fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://first"});
  // A refused argument vector leaves the current link as it was rather than clearing it.
  fixture.links->accept_link_arguments({"m", "https://not-taken/"});
  EXPECT_EQ(fixture.current(), std::vector<std::string>{"ravoquelm-mirobe://first"});
  fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://second"});
  EXPECT_EQ(fixture.current(), std::vector<std::string>{"ravoquelm-mirobe://second"});
  // Only the two accepted links emitted events.
  EXPECT_EQ(fixture.payloads.size(), 2u);
}

TEST(LinkSchemeFacility, ProgramListenersGetTheLinkAsParsedAndEventListenersItsText) {
  LinkApp fixture({"m"});
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
  std::vector<std::string> parsed;
  // This fixture had no start link and no earlier accepted link, so nothing is queued for this
  // first listener.
  fixture.links->on_opened_links([&](const std::vector<url::Url>& links) {
    for (const url::Url& link : links) parsed.push_back(std::string(link.scheme()) + " " + link.href());
    EXPECT_EQ(fixture.payloads.size(), 1u) << "the event goes out before the program's listeners run";
  });
  // The space in the query becomes %20 and the scheme is lower-cased; program listeners get the
  // url::Url, whose scheme() gives the scheme alone.
  fixture.links->accept_link_arguments({"m", "RAVOQUELM-MIROBE://auth?codigo=a b"});
  fixture.links->accept_link_arguments({"m", "https://not-taken/"});
  EXPECT_EQ(parsed, std::vector<std::string>{"ravoquelm-mirobe ravoquelm-mirobe://auth?codigo=a%20b"});
  // Both kinds of listener see the same normalised href, and the refused https argument reaches
  // neither.
  EXPECT_EQ(fixture.payloads, std::vector<std::string>{R"(["ravoquelm-mirobe://auth?codigo=a%20b"])"});
}

TEST(LinkSchemeFacility, TheFirstStartsLinkIsRecordedAndEmittedWhileInitialising) {
  // The fixture's own arguments carry the start link, and initialise reads them.
  LinkApp fixture({"/usr/bin/mirobe", "ravoquelm-mirobe://start?codigo=9"});
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
  // Emitted during initialise, which the recorder only sees because LinkApp subscribed before
  // initialising.
  EXPECT_EQ(fixture.payloads, std::vector<std::string>{R"(["ravoquelm-mirobe://start?codigo=9"])"});
  EXPECT_EQ(fixture.current(), std::vector<std::string>{"ravoquelm-mirobe://start?codigo=9"});
}

TEST(LinkSchemeFacility, KeepsHandedOverLinksForTheProgramsFirstListener) {
  LinkApp fixture({"/usr/bin/mirobe", "ravoquelm-mirobe://own-start?codigo=0"});
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
  // Later starts hand over while the program still builds its window.
  fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://x?codigo=1"});
  fixture.links->accept_link_arguments({"m", "https://not-taken/?codigo=2"});
  // Links 1 and 3 are queued while no program listener exists; the https argument is refused and
  // never queued.
  fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://x?codigo=3"});
  std::vector<std::string> first;
  // Registering the first listener hands it every queued link during this call, oldest first.
  fixture.links->on_opened_links([&](const std::vector<url::Url>& links) {
    for (const url::Url& link : links) first.push_back(link.href());
  });
  EXPECT_EQ(first, (std::vector<std::string>{"ravoquelm-mirobe://x?codigo=1", "ravoquelm-mirobe://x?codigo=3"}))
      << "the handed-over links in order, the first start's own not among them";
  std::vector<std::string> second;
  fixture.links->on_opened_links([&](const std::vector<url::Url>& links) {
    for (const url::Url& link : links) second.push_back(link.href());
  });
  EXPECT_TRUE(second.empty()) << "kept links go to the first listener only";
  // Once the queue is drained, each new link goes to every registered listener.
  fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://x?codigo=4"});
  EXPECT_EQ(first.back(), "ravoquelm-mirobe://x?codigo=4");
  EXPECT_EQ(second, std::vector<std::string>{"ravoquelm-mirobe://x?codigo=4"});
}

TEST(LinkSchemeFacility, KeepsABoundedNumberOfUnheardLinks) {
  LinkApp fixture({"m"});
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
  // Five more links than the queue holds; with a limit of N, codes 0 to N+4 are accepted, and 0 to
  // 4 are dropped as the oldest.
  for (std::size_t i = 0; i < kMostUnheardLinks + 5; ++i) {
    fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://x?codigo=" + std::to_string(i)});
  }
  std::vector<std::string> heard;
  // Only links.at(0) is read, because each queued link arrives in a call of its own, so heard
  // counts calls.
  fixture.links->on_opened_links([&](const std::vector<url::Url>& links) { heard.push_back(links.at(0).href()); });
  ASSERT_EQ(heard.size(), kMostUnheardLinks);
  EXPECT_EQ(heard.front(), "ravoquelm-mirobe://x?codigo=5") << "the oldest go first";
  EXPECT_EQ(heard.back(), "ravoquelm-mirobe://x?codigo=" + std::to_string(kMostUnheardLinks + 4));
}

struct SettingsCase {
  const char* name;
  Json settings;
  bool initialises;
  std::string link;
  bool accepted;
};

TEST(LinkSchemeFacility, ReadsItsSchemesFromItsSettings) {
  // initialises says whether initialise must succeed, and accepted whether the link then emits.
  // Missing settings or a missing desktop key initialise with no schemes, while a desktop, schemes
  // or scheme value of the wrong type makes initialise fail.
  const std::vector<SettingsCase> cases = {
      {"program settings", program_settings(), true, "ravoquelm-mirobe://x", true},
      {"no settings at all accept nothing", Json(), true, "ravoquelm-mirobe://x", false},
      {"settings without desktop", Json::object(), true, "ravoquelm-mirobe://x", false},
      {"another scheme", Json{{"desktop", {{"schemes", {"outro", "mais"}}}}}, true, "mais://x", true},
      {"desktop that is no object", Json{{"desktop", 5}}, false, "", false},
      {"schemes that are no list", Json{{"desktop", {{"schemes", "ravoquelm-mirobe"}}}}, false, "", false},
      {"a scheme that is no text", Json{{"desktop", {{"schemes", {1}}}}}, false, "", false},
      {"settings that are no object", Json::array(), false, "", false},
  };
  for (const auto& c : cases) {
    LinkApp fixture({"m"});
    const Status initialised = fixture.links->initialise(*fixture.app, c.settings);
    ASSERT_EQ(initialised.ok(), c.initialises) << c.name;
    // A failed initialise leaves nothing further to test in that case.
    if (!c.initialises) continue;
    // Each case carries its own scheme list, so a link of another scheme is accepted only where
    // that scheme is listed.
    fixture.links->accept_link_arguments({"m", c.link});
    EXPECT_EQ(fixture.payloads.size(), c.accepted ? 1u : 0u) << c.name;
  }
}

TEST(LinkSchemeFacility, HoldsTheCurrentLinkWhileTheListenersRun) {
  LinkApp fixture({"m"});
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
  std::future<std::vector<url::Url>> reader;
  bool reader_waited = false;
  // This listener runs inside accept_link_arguments; it starts current_link on another thread and
  // waits up to 150 ms for it.
  auto subscribed = fixture.app->subscribe_event(OPENED_LINK_EVENT, EventTarget::app(), [&](std::string_view) {
    reader = std::async(std::launch::async, [&] { return fixture.links->current_link(); });
    // The test expects a timeout: the current link stays locked while listeners run, so the reader
    // can finish only after dispatch returns.
    reader_waited = reader.wait_for(std::chrono::milliseconds(150)) == std::future_status::timeout;
  });
  ASSERT_TRUE(subscribed.ok());
  fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://locked"});
  EXPECT_TRUE(reader_waited);
  // get waits for the reader, which then sees the link that was set before the listeners ran.
  const auto seen = reader.get();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].href(), "ravoquelm-mirobe://locked");
}

TEST(LinkSchemeFacility, PageCommands) {
  LinkApp fixture({"m"});
  ASSERT_TRUE(fixture.links->initialise(*fixture.app, program_settings()).ok());
  CommandCall call;
  // handle_command returns an optional result: empty for a command the facility does not handle,
  // otherwise an ok value or an error.
  auto before = fixture.links->handle_command(*fixture.app, "get_current", call);
  ASSERT_TRUE(before && before->ok());
  // Before any link has been accepted, get_current gives JSON null rather than an empty array.
  EXPECT_TRUE(before->value().is_null());

  fixture.links->accept_link_arguments({"m", "ravoquelm-mirobe://x?codigo=2"});
  auto after = fixture.links->handle_command(*fixture.app, "get_current", call);
  ASSERT_TRUE(after && after->ok());
  EXPECT_EQ(after->value(), Json({"ravoquelm-mirobe://x?codigo=2"}));

  // Each of these commands needs a protocol argument; an empty object yields the missing-argument
  // description naming the command.
  for (const char* command : {"register", "unregister", "is_registered"}) {
    call.arguments = Json::object();
    auto refused = fixture.links->handle_command(*fixture.app, command, call);
    ASSERT_TRUE(refused && !refused->ok()) << command;
    const std::string expected = "invalid args `protocol` for command `" + std::string(command) + "`: missing";
    EXPECT_EQ(refused->error().description, expected) << command;
  }
  // open_url is not one of this facility's commands, so no result comes back.
  EXPECT_FALSE(fixture.links->handle_command(*fixture.app, "open_url", call).has_value());
}

}  // namespace
}  // namespace mirobe::platform
