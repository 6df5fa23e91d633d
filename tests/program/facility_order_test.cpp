/*
 * Checks that initialise_facilities calls the facilities added to an AppBuilder in the order they
 * were added, handing each the settings configured under its name, or null. It also checks that
 * the first refusal ends the run. RecordingFacility appends each call to a log the test owns, and
 * can be told to refuse.
 */
#include <gtest/gtest.h>

#include "context/application_context.h"
#include "main/shell.h"

namespace mirobe {
namespace {

struct InitRecord {
  std::string name;
  nlohmann::json settings;
};

// log_ refers to the test's vector. The vector is declared before the app, so it outlives the
// facilities the app holds.
class RecordingFacility final : public platform::Facility {
 public:
  RecordingFacility(std::string name, std::vector<InitRecord>& log, bool fails = false)
      : name_(std::move(name)), log_(log), fails_(fails) {}
  std::string_view name() const override { return name_; }
  Status initialise(platform::Application&, const nlohmann::json& settings) override {
    // The call is logged before refusing, so a failing facility still appears in the log.
    log_.push_back({name_, settings});
    if (fails_) return make_error("refused");
    return {};
  }

 private:
  std::string name_;
  std::vector<InitRecord>& log_;
  bool fails_;
};

platform::Application make_app(platform::AppBuilder builder) {
  return platform::Application(std::move(builder), build_application_context(make_embedded_asset_table()), {"x"});
}

TEST(Facilities, InitialiseInListOrderWithTheirSettingsOrNull) {
  std::vector<InitRecord> log;
  platform::AppBuilder builder;
  builder.add_facility(std::make_unique<RecordingFacility>("single-instance", log));
  builder.add_facility(std::make_unique<RecordingFacility>("deep-link", log));
  builder.add_facility(std::make_unique<RecordingFacility>("opener", log));
  auto app = make_app(std::move(builder));
  ASSERT_TRUE(platform::initialise_facilities(app).ok());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].name, "single-instance");
  EXPECT_TRUE(log[0].settings.is_null());
  EXPECT_EQ(log[1].name, "deep-link");
  EXPECT_EQ(log[1].settings["desktop"]["schemes"], nlohmann::json::array({"ravoquelm-mirobe"}));
  EXPECT_EQ(log[2].name, "opener");
  EXPECT_TRUE(log[2].settings.is_null());
}

TEST(Facilities, AFailingFacilityStopsTheBuildWithItsName) {
  std::vector<InitRecord> log;
  platform::AppBuilder builder;
  builder.add_facility(std::make_unique<RecordingFacility>("single-instance", log, true));
  builder.add_facility(std::make_unique<RecordingFacility>("deep-link", log));
  auto app = make_app(std::move(builder));
  const Status status = platform::initialise_facilities(app);
  ASSERT_FALSE(status.ok());
  // The error carries the facility's name and its own message.
  EXPECT_EQ(status.error().description, "failed to initialise plugin `single-instance`: refused");
  // A log of one entry means the second facility was never called.
  EXPECT_EQ(log.size(), 1u) << "nothing after the failing facility is initialised";
}

}  // namespace
}  // namespace mirobe
