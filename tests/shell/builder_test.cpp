/*
 * Tests three parts of the app builder. Facilities keep their add order, and re-adding a name
 * replaces the earlier one. The invoke key is Z85 text, twenty characters long, and differs
 * between builders. One shared rule decides which event names and window labels are accepted.
 */
#include <gtest/gtest.h>

#include "platform/shell/app.h"
#include "platform/shell/invoke_key.h"

namespace mirobe::platform {
namespace {

class NamedFacility final : public Facility {
 public:
  NamedFacility(std::string name, int tag) : name_(std::move(name)), tag_(tag) {}
  std::string_view name() const override { return name_; }
  Status initialise(Application&, const nlohmann::json&) override { return {}; }
  int tag() const { return tag_; }

 private:
  std::string name_;
  int tag_;
};

std::vector<std::pair<std::string, int>> listing(const AppBuilder& builder) {
  std::vector<std::pair<std::string, int>> list;
  for (const auto& facility : builder.facilities()) {
    // The downcast holds because every facility added in this file is a NamedFacility.
    list.emplace_back(facility->name(), static_cast<const NamedFacility&>(*facility).tag());
  }
  return list;
}

TEST(AppBuilder, KeepsTheOrderOfTheCallsAndReplacesAFacilityOfTheSameName) {
  AppBuilder builder;
  builder.add_facility(std::make_unique<NamedFacility>("single-instance", 1));
  builder.add_facility(std::make_unique<NamedFacility>("deep-link", 2));
  builder.add_facility(std::make_unique<NamedFacility>("opener", 3));
  using List = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(listing(builder), (List{{"single-instance", 1}, {"deep-link", 2}, {"opener", 3}}));

  // The earlier single-instance entry is removed and the new one goes to the end, not into the old
  // position.
  builder.add_facility(std::make_unique<NamedFacility>("single-instance", 4));
  EXPECT_EQ(listing(builder), (List{{"deep-link", 2}, {"opener", 3}, {"single-instance", 4}}));
}

TEST(InvokeKey, IsTwentyCharactersOfZ85AndRandomPerBuilder) {
  // The Z85 reference vector: 86 4F D2 6F B5 59 F7 5B reads "HelloWorld".
  const std::array<std::uint8_t, 16> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                              0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(encode_z85(bytes), "HelloWorldHelloWorld");
  // Empty braces still give twenty characters, each a '0', the same length as the invoke key.
  EXPECT_EQ(encode_z85({}), "00000000000000000000");

  const AppBuilder first;
  const AppBuilder second;
  EXPECT_EQ(first.invoke_key().size(), 20u);
  // Two builders made one after the other must hold different keys, so the key is not a fixed
  // constant.
  EXPECT_NE(first.invoke_key(), second.invoke_key());
}

TEST(Names, EventAndLabelRule) {
  for (std::string_view good : {"main", "deep-link:opened-links", "a/b_c-1"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
    EXPECT_TRUE(is_valid_label(good)) << good;
  }
  // Empty, blank, dot, non-ASCII and pipe are each refused by both checks, while letters, digits,
  // hyphen, colon, slash and underscore pass.
  for (std::string_view bad : {"", "with space", "dot.name", "ação", "a|b"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    EXPECT_FALSE(is_valid_label(bad)) << bad;
  }
}

}  // namespace
}  // namespace mirobe::platform
