#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/facilities/hand_over_linux.h"
#include "test_folder.h"

namespace mirobe::platform::hand_over {
namespace {

// Sets an environment variable for the scope; restores the previous state afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct FolderCase {
  const char* name;
  mode_t mode;
  bool through_link;
  bool accepted;
};

TEST(RuntimeFolder, TakesOnlyAPrivateFolderOfThisUser) {
  const std::vector<FolderCase> cases = {
      {"mode 0700", 0700, false, true},
      {"readable by the group", 0750, false, false},
      {"open to everyone", 0777, false, false},
      {"reached through a symbolic link", 0700, true, false},
  };
  for (const auto& c : cases) {
    testing::TestFolder base;
    const std::string folder = base / "run";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    std::string given = folder;
    if (c.through_link) {
      given = base / "link";
      ASSERT_EQ(::symlink(folder.c_str(), given.c_str()), 0);
    }
    const ScopedVariable runtime("XDG_RUNTIME_DIR", given);
    auto found = runtime_folder("com.ravoquelm.mirobe");
    EXPECT_EQ(found.ok(), c.accepted) << c.name;
    if (found.ok()) {
      EXPECT_EQ(*found, given) << c.name;
    }
  }
}

TEST(RuntimeFolder, RefusesAFileOrAMissingFolder) {
  testing::TestFolder base;
  const std::string file = base / "file";
  ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
  for (const std::string& given : {file, base / "missing"}) {
    const ScopedVariable runtime("XDG_RUNTIME_DIR", given);
    EXPECT_FALSE(runtime_folder("com.ravoquelm.mirobe").ok()) << given;
  }
}

TEST(RuntimeFolder, WithoutTheVariableMakesAPrivateFolderPerUser) {
  testing::TestFolder temporary;
  const ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
  const ScopedVariable tmpdir("TMPDIR", temporary.path());
  const std::string expected = temporary / ("com.ravoquelm.mirobe-" + std::to_string(::geteuid()));

  auto made = runtime_folder("com.ravoquelm.mirobe");
  ASSERT_TRUE(made.ok()) << made.error().description;
  EXPECT_EQ(*made, expected);
  struct stat info {};
  ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(runtime_folder("com.ravoquelm.mirobe").ok()) << "an existing private folder is taken again";

  // Someone who made the folder first with access for others does not get the socket.
  ASSERT_EQ(::chmod(expected.c_str(), 0777), 0);
  EXPECT_FALSE(runtime_folder("com.ravoquelm.mirobe").ok());
}

TEST(HandOverLock, IsExclusiveUntilReleased) {
  testing::TestFolder folder;
  const std::string path = folder / "lock";
  auto first = try_lock(path);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  auto second = try_lock(path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value()) << "a second open file description must not get the lock";
  *first = std::nullopt;
  auto third = try_lock(path);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->has_value());
}

TEST(HandOverLock, DoesNotFollowASymbolicLink) {
  testing::TestFolder folder;
  const std::string target = folder / "elsewhere";
  const std::string link = folder / "lock";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(try_lock(link).ok());
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace mirobe::platform::hand_over

namespace mirobe::platform::hand_over {
namespace {

struct SessionCase {
  const char* name;
  const char* wayland_display;
  const char* x_display;
  const char* session_id;
  std::string key;
};

TEST(SessionKey, NamesTheDisplayElseTheLoginSessionElseNothing) {
  const std::vector<SessionCase> cases = {
      {"Wayland first", "wayland-1", ":0", "3", "wayland:wayland-1"},
      {"X display", nullptr, ":1", "3", "x11::1"},
      {"the screen is dropped", nullptr, ":1.0", nullptr, "x11::1"},
      {"a remote display keeps its host", "", "localhost:10.0", nullptr, "x11:localhost:10"},
      {"login session without a display", "", "", "c2", "session:c2"},
      {"nothing known: the user", nullptr, nullptr, nullptr, ""},
      {"empty values count as unset", "", "", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(session_key(c.wayland_display, c.x_display, c.session_id), c.key) << c.name;
}

TEST(SessionKey, GivesEachSessionASafeNameOfItsOwn) {
  EXPECT_EQ(session_name("com.ravoquelm.mirobe", ""), "com.ravoquelm.mirobe");
  EXPECT_EQ(session_name("com.ravoquelm.mirobe", "x11::0"), "com.ravoquelm.mirobe@x11::0");
  EXPECT_EQ(session_name("id", "wayland:/run/user/1000/wayland 0"), "id@wayland:%2Frun%2Fuser%2F1000%2Fwayland%200");
  const std::string long_key = "wayland:" + std::string(200, 'w');
  const std::string hashed = session_name("id", long_key);
  EXPECT_EQ(hashed.rfind("id@hash:", 0), 0u) << hashed;
  EXPECT_EQ(hashed.size(), std::string("id@hash:").size() + 16);
  EXPECT_NE(hashed, session_name("id", long_key + "x")) << "different keys, different names";
}

}  // namespace
}  // namespace mirobe::platform::hand_over
