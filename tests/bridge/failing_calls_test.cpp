// A call whose command fails, by an exception or on text that is not UTF-8, is answered with an
// error or a safe value, and the program goes on answering.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "context/application_context.h"
#include "platform/shell/page_bridge.h"
#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kGrantedKey = "plugin:deep-link|get_current";

enum class Throw { standard, json, other };

// Stands in for the link-scheme facility, whose get_current the table grants to local pages.
class ThrowingFacility final : public platform::Facility {
 public:
  explicit ThrowingFacility(Throw kind) : kind_(kind) {}
  std::string_view name() const override { return "deep-link"; }
  Status initialise(platform::Application&, const Json&) override { return {}; }
  std::optional<Result<Json>> handle_command(platform::Application&, std::string_view,
                                             const platform::CommandCall&) override {
    if (kind_ == Throw::standard) throw std::runtime_error("boom");
    if (kind_ == Throw::json) return Json(Json("text").get<int>());
    throw 7;
  }

 private:
  Throw kind_;
};

class FailingCallTest : public ShellTest {
 protected:
  // The fixture's application again, with the throwing facility in it.
  void use_facility(Throw kind) {
    platform::AppBuilder builder;
    builder.add_facility(std::make_unique<ThrowingFacility>(kind));
    start_application(std::move(builder));
  }
};

TEST_F(FailingCallTest, AnExceptionInACommandAnswersThatCallWithAnError) {
  struct Case {
    Throw kind;
    const char* expected_start;
  };
  const Case cases[] = {
      {Throw::standard, "Command plugin:deep-link|get_current failed: boom"},
      {Throw::json, "Command plugin:deep-link|get_current failed: [json.exception.type_error"},
      {Throw::other, "Command plugin:deep-link|get_current failed"},
  };
  for (const Case& c : cases) {
    use_facility(c.kind);
    const PageAnswer answer = call(kGrantedKey);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, 400);
    ASSERT_TRUE(answer.value.is_string()) << answer.value;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.expected_start)) << answer.value;
    // Nothing else changed: the next call is answered as usual.
    EXPECT_EQ(value_of("plugin:app|version"), "0.2.1");
  }
}

class ForeignWorkingDirectory : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    saved_ = fs::current_path();
    folder_ = fs::temp_directory_path() / ("bridge-\xFF-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(folder_);
    ShellTest::TearDown();
  }
  fs::path saved_, folder_;
};

TEST_F(ForeignWorkingDirectory, TextThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  const Json resolved = value_of("plugin:path|resolve", {{"paths", {"a"}}});
  ASSERT_TRUE(resolved.is_string()) << resolved;
  const std::string expected =
      fs::temp_directory_path().generic_string() + "/bridge-\xEF\xBF\xBD-" + std::to_string(::getpid()) + "/a";
  EXPECT_EQ(resolved.get<std::string>(), expected);
  // The same rule for events: the payload a page receives is valid JSON text.
  EXPECT_EQ(platform::to_page_json(Json("x\xFFy")), "\"x\xEF\xBF\xBDy\"");
}

}  // namespace
}  // namespace mirobe::testing
