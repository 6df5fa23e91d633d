// What the opener hands to the desktop: the module beside this executable records it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/facilities/opener.h"
#include "platform/shell/desktop_module.h"
#include "test_folder.h"

namespace mirobe::platform {
namespace {

// Drains the recording module's log: the exported function swaps the recorded calls out and clears
// them, so each result holds only the calls made since the previous drain.
std::vector<std::string> recorded_calls() {
  std::vector<std::string> calls;
  auto module = load_desktop_module();
  EXPECT_TRUE(module.ok()) << (module.ok() ? "" : module.error().description);
  // The same handle that load_desktop_module opened.
  void* handle = ::dlopen((std::string(MIROBE_RECORDING_MODULE)).c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr);
  if (handle == nullptr) return calls;
  // With RTLD_NOLOAD, dlopen gives a handle only to a module already loaded, and raises its
  // reference count, which the dlclose below gives back. If the symbol is missing, the result
  // stays empty.
  auto* take =
      reinterpret_cast<void (*)(std::vector<std::string>*)>(::dlsym(handle, "take_recorded_calls_for_testing"));
  if (take != nullptr) take(&calls);
  ::dlclose(handle);
  return calls;
}

// A working folder holding entries named like addresses, as any folder may.
class OpenerInAFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((folder_ / "https:").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder_ / "https:/example.com").c_str(), 0700), 0);
    std::ofstream(folder_ / "mailto:ana@example.com") << "x";
    ASSERT_EQ(::mkdir((folder_ / "pasta").c_str(), 0700), 0);
    std::ofstream(folder_ / "nota.txt") << "x";
    // getcwd returns the buffer itself on success, so this checks that the previous folder fitted
    // in previous_ before the test leaves it.
    ASSERT_EQ(::getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(::chdir(folder_.path().c_str()), 0);
    // Drops anything recorded before the test, so each case sees only its own calls.
    recorded_calls();
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }

  testing::TestFolder folder_;
  char previous_[4096] = {};
};

struct AddressCase {
  const char* text;
  std::vector<std::string> calls;
};

// Each address must reach the module unchanged, as a single launch, even though the working folder
// holds entries with those names.
TEST_F(OpenerInAFolder, HandsAddressesOnAsTheyAreWhateverTheFolderHolds) {
  const std::vector<AddressCase> cases = {
      {"https://example.com", {"launch https://example.com"}},
      {"mailto:ana@example.com", {"launch mailto:ana@example.com"}},
      {"tel:+5511999999999", {"launch tel:+5511999999999"}},
  };
  for (const auto& c : cases) {
    open_external(c.text);
    EXPECT_EQ(recorded_calls(), c.calls) << c.text;
  }
}

struct PathCase {
  std::string path;
  bool refused;
  std::vector<std::string> calls;
};

TEST_F(OpenerInAFolder, TakesOnlyAbsolutePathsForFilesAndFolders) {
  const std::string here = folder_.path();
  // A folder is revealed, and a file is launched as a file URI with ':' and '@' percent-encoded.
  // Relative and empty paths are refused before any call reaches the module.
  const std::vector<PathCase> cases = {
      {here + "/pasta", false, {"reveal " + here + "/pasta"}},
      {here + "/nota.txt", false, {"launch file://" + here + "/nota.txt"}},
      {here + "/mailto:ana@example.com", false, {"launch file://" + here + "/mailto%3Aana%40example.com"}},
      {"pasta", true, {}},
      {"nota.txt", true, {}},
      {"", true, {}},
  };
  for (const auto& c : cases) {
    const Status opened = open_external_path(c.path);
    EXPECT_EQ(!opened.ok(), c.refused) << c.path;
    EXPECT_EQ(recorded_calls(), c.calls) << c.path;
  }
}

}  // namespace
}  // namespace mirobe::platform
