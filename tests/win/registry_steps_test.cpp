/*
 * Checks the order of registry calls that write_scheme_keys makes, through a fake RegistryAccess
 * that logs each call and can be told to fail the n-th one. For every fallible step, the expected
 * log shows writing stopping at the failing step and each key already opened being closed in
 * reverse order. A key whose creation failed is never closed. The file also tests
 * hresult_from_code and check_registry_data_length against fixed tables of inputs and results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "test_support.h"

namespace mirobe::platform::win {
namespace {

// Records every call; the call numbered `fail_at` (counting from 1) fails with ACCESS_DENIED.
class RecordingRegistry final : public RegistryAccess {
 public:
  explicit RecordingRegistry(int fail_at) : fail_at_(fail_at) {}

  Result<KeyId> create_key(std::wstring_view sub_key) override {
    const std::string path = narrow(sub_key);
    if (failing()) {
      calls.push_back("create " + path + " failed");
      // Code 5 becomes HRESULT 0x80070005, the prefix the test expects at the start of the error
      // description.
      return registry_error(hresult_from_code(5));
    }
    names_.push_back(path);
    calls.push_back("create " + path);
    // Key ids are 1-based positions in names_. A failed create adds no name, so ids stay in step
    // with the names.
    return names_.size();
  }

  Status set_text(KeyId key, std::wstring_view name, std::wstring_view data) override {
    // names_.at throws on an id this fake never handed out, so a call on an unopened key shows up
    // as an exception.
    const std::string call = "set " + names_.at(key - 1) + " [" + narrow(name) + "] = " + narrow(data);
    if (failing()) {
      calls.push_back(call + " failed");
      return registry_error(hresult_from_code(5));
    }
    calls.push_back(call);
    return {};
  }

  // Closing never fails and never counts towards fail_at_, so every close appears in the log.
  void close_key(KeyId key) override { calls.push_back("close " + names_.at(key - 1)); }

  std::vector<std::string> calls;

 private:
  static std::string narrow(std::wstring_view text) { return {text.begin(), text.end()}; }
  // Only create_key and set_text count. The counter is incremented before the comparison, so a
  // fail_at_ of 0 never matches.
  bool failing() { return ++count_ == fail_at_; }

  int fail_at_;
  int count_ = 0;
  std::vector<std::string> names_;
};

const std::string kA = "Software\\Classes\\s";
const std::string kB = kA + "\\DefaultIcon";
const std::string kC = kA + "\\shell\\open\\command";
// The default value has an empty name, shown as []; "URL Protocol" is written with empty data.
const std::string kSetA1 = "set " + kA + " [] = URL:id protocol";
const std::string kSetA2 = "set " + kA + " [URL Protocol] = ";
const std::string kSetB = "set " + kB + " [] = C:\\x.exe,0";
const std::string kSetC = "set " + kC + " [] = \"C:\\x.exe\" \"%1\"";

struct StepCase {
  const char* what;
  int fail_at;  // 0: nothing fails
  std::vector<std::string> calls;
};

class SchemeSteps : public testing::TestWithParam<StepCase> {};

TEST_P(SchemeSteps, StopAtTheFailingStepAndCloseInReverse) {
  const StepCase& c = GetParam();
  RecordingRegistry registry(c.fail_at);
  const Status status = write_scheme_keys(registry, L"s", L"id", L"C:\\x.exe");
  EXPECT_EQ(status.ok(), c.fail_at == 0) << c.what;
  if (!status.ok()) {
    EXPECT_EQ(status.error().description.rfind("HRESULT 0x80070005", 0), 0u);
  }
  EXPECT_EQ(registry.calls, c.calls) << c.what;
}

// Seven fallible calls give cases 1 to 7. For example, fail_at 4 fails creating DefaultIcon after
// three good steps, so only the scheme key is closed.
INSTANTIATE_TEST_SUITE_P(
    Registry, SchemeSteps,
    testing::Values(
        StepCase{"all steps",
                 0,
                 {"create " + kA, kSetA1, kSetA2, "create " + kB, kSetB, "create " + kC, kSetC, "close " + kC,
                  "close " + kB, "close " + kA}},
        StepCase{"scheme key", 1, {"create " + kA + " failed"}},
        StepCase{"description", 2, {"create " + kA, kSetA1 + " failed", "close " + kA}},
        StepCase{"URL Protocol", 3, {"create " + kA, kSetA1, kSetA2 + " failed", "close " + kA}},
        StepCase{"icon key", 4, {"create " + kA, kSetA1, kSetA2, "create " + kB + " failed", "close " + kA}},
        StepCase{"icon value",
                 5,
                 {"create " + kA, kSetA1, kSetA2, "create " + kB, kSetB + " failed", "close " + kB, "close " + kA}},
        StepCase{"command key",
                 6,
                 {"create " + kA, kSetA1, kSetA2, "create " + kB, kSetB, "create " + kC + " failed", "close " + kB,
                  "close " + kA}},
        StepCase{"command value",
                 7,
                 {"create " + kA, kSetA1, kSetA2, "create " + kB, kSetB, "create " + kC, kSetC + " failed",
                  "close " + kC, "close " + kB, "close " + kA}}),
    [](const testing::TestParamInfo<StepCase>& case_info) { return test::case_name(case_info.param.what); });

struct CodeCase {
  std::int32_t code;
  std::uint32_t hresult;
};

TEST(HResult, FromSystemCodes) {
  // Positive codes become 0x8007 followed by their low 16 bits, so 0x12345 gives 0x80072345. Zero
  // stays 0, and negative values such as -1 or an existing HRESULT pass through unchanged.
  const CodeCase cases[] = {{0, 0},
                            {2, 0x80070002},
                            {5, 0x80070005},
                            {1021, 0x800703FD},
                            {0x12345, 0x80072345},
                            {-1, 0xFFFFFFFF},
                            {static_cast<std::int32_t>(0x80004005), 0x80004005}};
  for (const CodeCase& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_code(c.code)), c.hresult) << c.code;
  }
}

TEST(HResult, DataOfFourGibibytesIsRefused) {
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {2, 0}, {0xFFFFFFFFull, 0}, {0x100000000ull, 0x8007000D}, {0x10000000000ull, 0x8007000D}};
  for (const auto& [bytes, hresult] : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(check_registry_data_length(bytes)), hresult) << bytes;
  }
  // The description starts with the HRESULT as eight upper-case hex digits and a colon.
  EXPECT_EQ(registry_error(kInvalidDataHResult).description.rfind("HRESULT 0x8007000D: ", 0), 0u);
}

}  // namespace
}  // namespace mirobe::platform::win
