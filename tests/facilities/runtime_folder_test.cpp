/*
 * Checks where the hand-over socket and lock are placed and how sessions are named. meeting_place
 * prefers XDG_RUNTIME_DIR and makes that folder only when its parent exists. It passes over a
 * runtime folder that cannot serve for a 0700 folder "<identifier>-<euid>" under TMPDIR, and
 * explains the reason in a notice. It fails when that private folder is itself open to others.
 * unusable_because gives the reason for a single folder. try_lock is checked for exclusivity and
 * for refusing links. session_key and session_name turn display variables into a per-session name.
 * ScopedVariable sets the environment for each case and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/facilities/hand_over_linux.h"
#include "test_folder.h"

namespace mirobe::platform::hand_over {
namespace {

// Sets an environment variable for the scope; restores the previous state afterwards.
class ScopedVariable {
 public:
  // Records any previous value first. The name pointer is kept, so it must outlive the object;
  // every use passes a literal.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    // An empty optional unsets the variable instead of setting it to an empty string.
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  // Restores the exact earlier state: a variable that was unset is unset again rather than left
  // empty.
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

constexpr const char* kIdentifier = "com.ravoquelm.mirobe";
// The shape session_name gives for that identifier and the key "x11::5".
constexpr const char* kName = "com.ravoquelm.mirobe@x11::5";

struct FolderCase {
  const char* name;
  std::function<void(const std::string& folder)> make;  // makes what stands at the given folder
  const char* because;                                  // what the notice must say; nullptr: taken
};

// Each runtime folder that cannot serve is passed over for the private folder in the temporary
// folder, with a notice that says why; one that can serve is taken as it is.
TEST(MeetingPlace, PassesOverARuntimeFolderThatCannotServe) {
  // mkdir's mode is cut down by the umask, so chmod afterwards sets the exact mode, for example
  // 0755.
  const auto made_with_mode = [](mode_t mode) {
    return [mode](const std::string& folder) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    };
  };
  // Makes a private folder holding either a subdirectory or a dangling symbolic link at the given
  // entry name.
  const auto with_entry = [](const std::string& entry, bool directory) {
    return [entry, directory](const std::string& folder) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      const std::string path = folder + "/" + entry;
      ASSERT_EQ(directory ? ::mkdir(path.c_str(), 0700) : ::symlink("/nonexistent/mirobe", path.c_str()), 0);
    };
  };
  // The lock and socket names are kName with these suffixes; placing entries at them tests how
  // each is checked.
  const std::string lock = std::string(kName) + "-sim";
  const std::string socket = std::string(kName) + "-siw";
  const std::vector<FolderCase> cases = {
      {"mode 0700", made_with_mode(0700), nullptr},
      {"a stale socket file or a link at the socket is replaced later", with_entry(socket, false), nullptr},
      {"missing, with its parent missing too",
       [](const std::string& folder) { ASSERT_EQ(::symlink("/nonexistent/mirobe", folder.c_str()), 0); },
       "is a symbolic link"},
      {"readable by the group", made_with_mode(0750), "is open to other users"},
      {"open to everyone", made_with_mode(0755), "is open to other users"},
      {"not writable", made_with_mode(0500), "is not writable"},
      {"a file", [](const std::string& folder) { ASSERT_EQ(::close(::creat(folder.c_str(), 0600)), 0); },
       "is not a directory"},
      {"reached through a symbolic link",
       [](const std::string& folder) {
         ASSERT_EQ(::mkdir((folder + ".real").c_str(), 0700), 0);
         ASSERT_EQ(::symlink((folder + ".real").c_str(), folder.c_str()), 0);
       },
       "is a symbolic link"},
      {"a directory at the lock", with_entry(lock, true), "is taken by a directory"},
      {"a dangling link at the lock", with_entry(lock, false), "is taken by something other than a file"},
      {"a directory at the socket", with_entry(socket, true), "is taken by a directory"},
  };
  for (const auto& c : cases) {
    // Each case gets its own base, so the fallback folder is always created fresh inside it.
    testing::TestFolder base;
    const std::string runtime = base / "run";
    c.make(runtime);
    const ScopedVariable variable("XDG_RUNTIME_DIR", runtime);
    // Pointing TMPDIR at the base puts the fallback at base/<identifier>-<euid>, for example
    // base/com.ravoquelm.mirobe-1000 for user 1000.
    const ScopedVariable tmpdir("TMPDIR", base.path());
    auto place = meeting_place(kIdentifier, kName);
    ASSERT_TRUE(place.ok()) << c.name << ": " << place.error().description;
    if (c.because == nullptr) {
      EXPECT_EQ(place->folder, runtime) << c.name;
      EXPECT_EQ(place->notice, "") << c.name;
      continue;
    }
    const std::string fallback = base / (std::string(kIdentifier) + "-" + std::to_string(::geteuid()));
    EXPECT_EQ(place->folder, fallback) << c.name;
    // The notice names both the fault and the folder used instead.
    EXPECT_NE(place->notice.find(c.because), std::string::npos) << c.name << ": " << place->notice;
    EXPECT_NE(place->notice.find(fallback), std::string::npos) << c.name << ": " << place->notice;
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    // The fallback is made private whatever the umask.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    ::chmod(runtime.c_str(), 0700);  // so that the folder can be removed
  }
}

TEST(MeetingPlace, MakesAMissingRuntimeFolderPrivate) {
  testing::TestFolder base;
  const std::string runtime = base / "run";
  const ScopedVariable variable("XDG_RUNTIME_DIR", runtime);
  const ScopedVariable tmpdir("TMPDIR", base.path());
  auto place = meeting_place(kIdentifier, kName);
  ASSERT_TRUE(place.ok()) << place.error().description;
  EXPECT_EQ(place->folder, runtime);
  // A missing runtime folder whose parent exists is created 0700 and reported as such.
  EXPECT_EQ(place->notice, "the runtime folder " + runtime + " was missing; it was made with mode 0700");
  struct stat info {};
  ASSERT_EQ(::lstat(runtime.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Without its parent, it is not made: the private folder in the temporary folder serves.
  const ScopedVariable deeper("XDG_RUNTIME_DIR", base / "missing/run");
  place = meeting_place(kIdentifier, kName);
  ASSERT_TRUE(place.ok());
  // The notice carries the system error text for the missing parent.
  EXPECT_NE(place->notice.find("cannot be used: No such file or directory"), std::string::npos) << place->notice;
  // Creation is never recursive: the missing parent stays absent.
  EXPECT_FALSE(std::filesystem::exists(base / "missing"));
}

TEST(MeetingPlace, RefusesAFolderTooDeepForTheSocketsPath) {
  testing::TestFolder base;
  // One hundred characters added to the base path leave no room, under the fixed length limit of a
  // Unix socket path, for the socket name inside the folder.
  const std::string deep = base / std::string(100, 'd');
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  const auto why = unusable_because(deep, kName);
  ASSERT_TRUE(why.has_value());
  // rfind at 0 checks that the reason begins with this text.
  EXPECT_EQ(why->rfind(deep + " is too deep for the hand-over socket ", 0), 0u) << *why;
  EXPECT_FALSE(unusable_because(base.path(), kName).has_value());
}

TEST(MeetingPlace, RefusesAFolderOfAnotherUser) {
  // Only root can hand a folder to another owner, so the test is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  testing::TestFolder base;
  const std::string runtime = base / "run";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  // Any owner other than the caller must be refused.
  ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
  EXPECT_EQ(unusable_because(runtime, kName), runtime + " belongs to another user");
}

TEST(MeetingPlace, WithoutTheVariableMakesAPrivateFolderPerUser) {
  testing::TestFolder temporary;
  const ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
  const ScopedVariable tmpdir("TMPDIR", temporary.path());
  const std::string expected = temporary / (std::string(kIdentifier) + "-" + std::to_string(::geteuid()));

  auto made = meeting_place(kIdentifier, kName);
  ASSERT_TRUE(made.ok()) << made.error().description;
  EXPECT_EQ(made->folder, expected);
  // With the variable unset, the fallback is the normal choice, so there is no notice.
  EXPECT_EQ(made->notice, "") << "no runtime folder is not a fault";
  struct stat info {};
  ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(meeting_place(kIdentifier, kName).ok()) << "an existing private folder is taken again";

  // Someone who made the folder first with access for others does not get the socket, and the
  // runtime folder's fault is said beside it.
  ASSERT_EQ(::chmod(expected.c_str(), 0777), 0);
  auto refused = meeting_place(kIdentifier, kName);
  ASSERT_FALSE(refused.ok());
  // An existing private folder that others can reach is an error, not a reason to fall back
  // further.
  EXPECT_EQ(refused.error().description, expected + " is open to other users");
  const ScopedVariable missing("XDG_RUNTIME_DIR", temporary / "missing/run");
  refused = meeting_place(kIdentifier, kName);
  ASSERT_FALSE(refused.ok());
  // With both places unusable, the error gives the runtime folder's reason and the fallback's.
  EXPECT_NE(refused.error().description.find("the runtime folder cannot serve: " + temporary / "missing/run"),
            std::string::npos)
      << refused.error().description;
  EXPECT_NE(refused.error().description.find(expected + " is open to other users"), std::string::npos);
}

TEST(HandOverLock, IsExclusiveUntilReleased) {
  testing::TestFolder folder;
  const std::string path = folder / "lock";
  // An engaged optional means the lock was taken; ok with an empty optional means it is held
  // elsewhere.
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
  // The link is refused, and its target is never created.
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

// Wayland comes before X, which comes before the login session, and empty strings count as unset.
// An X screen suffix such as ".0" is dropped, while a remote host is kept; with nothing known, the
// key is empty.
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
  // An empty key gives the identifier alone. Otherwise the name is identifier@key, with '/' and
  // space percent-encoded.
  EXPECT_EQ(session_name("com.ravoquelm.mirobe", ""), "com.ravoquelm.mirobe");
  EXPECT_EQ(session_name("com.ravoquelm.mirobe", "x11::0"), "com.ravoquelm.mirobe@x11::0");
  EXPECT_EQ(session_name("id", "wayland:/run/user/1000/wayland 0"), "id@wayland:%2Frun%2Fuser%2F1000%2Fwayland%200");
  const std::string long_key = "wayland:" + std::string(200, 'w');
  const std::string hashed = session_name("id", long_key);
  EXPECT_EQ(hashed.rfind("id@hash:", 0), 0u) << hashed;
  // A key this long is replaced by "hash:" and 16 characters, which still differ for keys that
  // differ by one character.
  EXPECT_EQ(hashed.size(), std::string("id@hash:").size() + 16);
  EXPECT_NE(hashed, session_name("id", long_key + "x")) << "different keys, different names";
}

}  // namespace
}  // namespace mirobe::platform::hand_over
