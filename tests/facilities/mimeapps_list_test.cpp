// The user's mimeapps.list edited by the program: one line changes or is added, every other byte,
// the symlink, the mode and the owner stay, and a file the user keeps from being written is left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "platform/rules/mimeapps_list_linux.h"
#include "test_folder.h"

namespace mirobe::platform {
namespace {

namespace fs = std::filesystem;

// The key and value passed to with_default and set_default; OURS is the line they form.
constexpr std::string_view kKey = "x-scheme-handler/ravoquelm-mirobe";
constexpr std::string_view kValue = "com.ravoquelm.mirobe.desktop";
// A macro rather than a constant, so it can join the neighbouring string literals in the tables
// below.
#define OURS "x-scheme-handler/ravoquelm-mirobe=com.ravoquelm.mirobe.desktop"

struct Fixture {
  const char* name;
  std::string input;
  std::string expected;
};

// Each expected text is its input with exactly one line changed or added (two for a new section).
const Fixture kFixtures[] = {
    {"no file yet", "", "[Default Applications]\n" OURS "\n"},
    {"comments and blank lines",
     "# minhas escolhas\n[Default Applications]\n# navegador\ntext/html=firefox.desktop\n\n"
     "[Added Associations]\nimage/png=viewer.desktop;\n",
     "# minhas escolhas\n[Default Applications]\n# navegador\ntext/html=firefox.desktop\n" OURS "\n\n"
     "[Added Associations]\nimage/png=viewer.desktop;\n"},
    {"a stale handler of an older install",
     "[Default Applications]\nx-scheme-handler/ravoquelm-mirobe=ravoquelm-antigo.desktop;\ntext/html=b.desktop\n",
     "[Default Applications]\n" OURS "\ntext/html=b.desktop\n"},
    {"odd spacing",
     "  [Default Applications]  \n\tx-scheme-handler/ravoquelm-mirobe  =  velho.desktop  \n   text/html = b.desktop\n",
     "  [Default Applications]  \n\tx-scheme-handler/ravoquelm-mirobe  =  com.ravoquelm.mirobe.desktop\n"
     "   text/html = b.desktop\n"},
    {"CRLF line ends", "[Default Applications]\r\ntext/html=b.desktop\r\n\r\n",
     "[Default Applications]\r\ntext/html=b.desktop\r\n" OURS "\r\n\r\n"},
    {"CRLF line ends without the section", "[Added Associations]\r\nimage/png=v.desktop;\r\n",
     "[Added Associations]\r\nimage/png=v.desktop;\r\n[Default Applications]\r\n" OURS "\r\n"},
    {"a byte-order mark", "\xEF\xBB\xBF[Default Applications]\ntext/html=b.desktop\n",
     "\xEF\xBB\xBF[Default Applications]\ntext/html=b.desktop\n" OURS "\n"},
    {"a stray line without =", "[Default Applications]\ntext/html=b.desktop\nlinha solta\nimage/png=v.desktop\n",
     "[Default Applications]\ntext/html=b.desktop\nlinha solta\nimage/png=v.desktop\n" OURS "\n"},
    {"keys before the first section",
     "text/html=b.desktop\nx-scheme-handler/ravoquelm-mirobe=fora.desktop\n"
     "[Default Applications]\nimage/png=v.desktop\n",
     "text/html=b.desktop\nx-scheme-handler/ravoquelm-mirobe=fora.desktop\n[Default Applications]\n"
     "image/png=v.desktop\n" OURS "\n"},
    {"keys and no section", "text/html=b.desktop\n", "text/html=b.desktop\n[Default Applications]\n" OURS "\n"},
    {"a Latin-1 comment", "# escolha do usu\xE1rio\n[Default Applications]\ntext/html=b.desktop\n",
     "# escolha do usu\xE1rio\n[Default Applications]\ntext/html=b.desktop\n" OURS "\n"},
    {"the key twice: a reader keeps the last",
     "[Default Applications]\nx-scheme-handler/ravoquelm-mirobe=a.desktop\n"
     "x-scheme-handler/ravoquelm-mirobe=b.desktop\n",
     "[Default Applications]\nx-scheme-handler/ravoquelm-mirobe=a.desktop\n" OURS "\n"},
    {"the section twice",
     "[Default Applications]\nx-scheme-handler/ravoquelm-mirobe=a.desktop\n[Added Associations]\nimage/png=v;\n"
     "[Default Applications]\ntext/html=b.desktop\n",
     "[Default Applications]\n" OURS
     "\n[Added Associations]\nimage/png=v;\n[Default Applications]\ntext/html=b.desktop\n"},
    {"added to the section's last occurrence",
     "[Default Applications]\ntext/html=b.desktop\n[Added Associations]\nimage/png=v;\n[Default Applications]\n"
     "image/gif=g.desktop\n# fim\n",
     "[Default Applications]\ntext/html=b.desktop\n[Added Associations]\nimage/png=v;\n[Default Applications]\n"
     "image/gif=g.desktop\n" OURS "\n# fim\n"},
    {"the key in another section only", "[Added Associations]\nx-scheme-handler/ravoquelm-mirobe=a.desktop;\n",
     "[Added Associations]\nx-scheme-handler/ravoquelm-mirobe=a.desktop;\n[Default Applications]\n" OURS "\n"},
    {"keys that only begin like ours",
     "[Default Applications]\nx-scheme-handler/ravoquelm-mirobe-beta=x.desktop\n"
     "x-scheme-handler/ravoquelm-mirobe[pt]=y.desktop\n",
     "[Default Applications]\nx-scheme-handler/ravoquelm-mirobe-beta=x.desktop\n"
     "x-scheme-handler/ravoquelm-mirobe[pt]=y.desktop\n" OURS "\n"},
    {"no line end at the end", "# a\n[Default Applications]\ntext/html=b.desktop",
     "# a\n[Default Applications]\ntext/html=b.desktop\n" OURS},
    {"the header alone", "[Default Applications]", "[Default Applications]\n" OURS},
    {"a carriage return alone at the end", "[Default Applications]\ntext/html=b.desktop\r",
     "[Default Applications]\ntext/html=b.desktop\r\n" OURS},
    {"a header left open", "[Default Applications\ntext/html=b.desktop\n",
     "[Default Applications\ntext/html=b.desktop\n[Default Applications]\n" OURS "\n"},
    {"already ours", "[Default Applications]\n" OURS "\n# fim\n", "[Default Applications]\n" OURS "\n# fim\n"},
};

// with_default works on text alone; the fixture table fixes its rules case by case.
TEST(MimeappsListText, ChangesOrAddsOnlyTheOneLine) {
  // The last occurrence of the key in a [Default Applications] section gets the new value, with
  // the text before it kept. In the key-twice case, a.desktop stays and the b.desktop line becomes
  // ours. Keys outside that section, or only beginning like ours, do not count.
  for (const Fixture& fixture : kFixtures) {
    // A buffer of exactly the input's size, so that a read past it shows under the sanitizers.
    const std::unique_ptr<char[]> exact(new char[fixture.input.size()]);
    std::copy(fixture.input.begin(), fixture.input.end(), exact.get());
    // With no key, the line goes after the last key line of the section's last occurrence, ahead
    // of trailing comments or blank lines, and uses the file's own line ending. With no closed
    // header, a new section is appended at the end.
    EXPECT_EQ(mimeapps_list::with_default(std::string_view(exact.get(), fixture.input.size()), kKey, kValue),
              fixture.expected)
        << fixture.name;
  }
}

// Binary mode returns the bytes unchanged, CR characters included.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Sets the mode after writing, so the umask does not decide it; missing parent folders are created
// first.
void write_file(const fs::path& path, std::string_view text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// Everything under a folder: each name with its kind, mode, owner and content or link target.
void add_snapshot(const fs::path& root, const fs::path& folder, std::map<std::string, std::string>& seen) {
  // Walks one level at a time and recurses only into real directories; a directory link is
  // recorded as a link, not entered.
  for (const auto& item : fs::directory_iterator(folder)) {
    // lstat describes a link itself, so a replaced link or a changed target shows up as a
    // difference.
    struct stat info {};
    ::lstat(item.path().c_str(), &info);
    // Every entry starts with st_mode, which holds the file type bits as well as the permissions,
    // then uid:gid.
    std::string what =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " ";
    if (S_ISLNK(info.st_mode)) what += fs::read_symlink(item.path()).string();
    if (S_ISREG(info.st_mode)) what += read_file(item.path());
    // Keys are relative to root, so two snapshots of the same folder compare equal.
    seen[item.path().lexically_relative(root).string()] = what;
    if (S_ISDIR(info.st_mode)) add_snapshot(root, item.path(), seen);
  }
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  add_snapshot(folder, folder, seen);
  return seen;
}

// CRLF line ends and a stray line without '=' must both survive the real file edit; kEditedText
// puts OURS after text/html with a CRLF.
const std::string kUserText = "# escolhas\r\n[Default Applications]\r\ntext/html=b.desktop\r\nsolta\r\n";
const std::string kEditedText = "# escolhas\r\n[Default Applications]\r\ntext/html=b.desktop\r\n" OURS "\r\nsolta\r\n";

struct Edit {
  const char* name;
  // Makes the user's files in the home and gives the path the program edits.
  std::function<fs::path(const fs::path& home)> make;
  const char* edited;  // the file that holds the result, relative to the home
  fs::perms mode;      // its mode afterwards
};

// In each case the write must land on the final target of the link chain, and that file's own mode
// must be kept.
const Edit kEdits[] = {
    {"a plain file",
     [](const fs::path& home) {
       write_file(home / ".config/mimeapps.list", kUserText, fs::perms(0640));
       return home / ".config/mimeapps.list";
     },
     ".config/mimeapps.list", fs::perms(0640)},
    {"a link into a dotfiles folder",
     [](const fs::path& home) {
       write_file(home / "dotfiles/mimeapps.list", kUserText, fs::perms(0664));
       fs::create_directories(home / ".config");
       // A relative link target resolves from the link's folder, .config, up to dotfiles.
       fs::create_symlink("../dotfiles/mimeapps.list", home / ".config/mimeapps.list");
       return home / ".config/mimeapps.list";
     },
     "dotfiles/mimeapps.list", fs::perms(0664)},
    {"a chain of links",
     [](const fs::path& home) {
       write_file(home / "dotfiles/real/mimeapps.list", kUserText, fs::perms(0600));
       // A directory link in the middle: .config/mimeapps.list leads to dotfiles/mimeapps.list,
       // then current/mimeapps.list, then real/mimeapps.list.
       fs::create_directory_symlink(home / "dotfiles/real", home / "dotfiles/current");
       fs::create_symlink("current/mimeapps.list", home / "dotfiles/mimeapps.list");
       fs::create_directories(home / ".config");
       fs::create_symlink(home / "dotfiles/mimeapps.list", home / ".config/mimeapps.list");
       return home / ".config/mimeapps.list";
     },
     "dotfiles/real/mimeapps.list", fs::perms(0600)},
};

TEST(MimeappsListFile, EditsTheFileAtTheEndOfItsLinksKeepingTheLinksAndTheMode) {
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.name);
    testing::TestFolder folder;
    const fs::path home = folder.path();
    const fs::path path = edit.make(home);
    // Snapshot taken before the edit; afterwards only the edited file may differ.
    std::map<std::string, std::string> expected = snapshot(home);
    // set_default gets the path at the start of the link chain, not its target.
    const Status done = mimeapps_list::set_default(path, kKey, kValue);
    ASSERT_TRUE(done.ok()) << done.error().description;
    EXPECT_EQ(read_file(home / edit.edited), kEditedText);
    EXPECT_EQ(fs::status(home / edit.edited).permissions(), edit.mode);
    // Nothing else changed and nothing was left beside it: the links are the same links.
    expected.erase(edit.edited);
    // Comparing whole snapshots also catches a temporary file left in any folder, or a link turned
    // into a regular file.
    std::map<std::string, std::string> after = snapshot(home);
    after.erase(edit.edited);
    EXPECT_EQ(after, expected);
  }
}

TEST(MimeappsListFile, CreatesAMissingFileWhereItsLinkOrItsPathPoints) {
  testing::TestFolder folder;
  const fs::path home = folder.path();
  // Neither the file nor its folders exist, and set_default creates all of them.
  const Status created = mimeapps_list::set_default(home / "config/xdg/mimeapps.list", kKey, kValue);
  ASSERT_TRUE(created.ok()) << created.error().description;
  EXPECT_EQ(read_file(home / "config/xdg/mimeapps.list"), "[Default Applications]\n" OURS "\n");
  // config, the topmost folder it had to make, must get mode 0700.
  EXPECT_EQ(fs::status(home / "config").permissions(), fs::perms(0700)) << "a folder the user never had is private";

  fs::create_directories(home / "dotfiles");
  // A dangling link: set_default creates the missing target and leaves the link in place.
  fs::create_symlink("../dotfiles/mimeapps.list", home / "config/mimeapps.list");
  const Status through_link = mimeapps_list::set_default(home / "config/mimeapps.list", kKey, kValue);
  ASSERT_TRUE(through_link.ok()) << through_link.error().description;
  EXPECT_TRUE(fs::is_symlink(home / "config/mimeapps.list"));
  EXPECT_EQ(read_file(home / "dotfiles/mimeapps.list"), "[Default Applications]\n" OURS "\n");
}

TEST(MimeappsListFile, KeepsTheOwnerOfAFileItMayWrite) {
  // Giving a file to another uid needs the superuser, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser writes a file another user owns";
  testing::TestFolder folder;
  const fs::path path = folder / "mimeapps.list";
  write_file(path, kUserText, fs::perms(0664));
  // From here the file belongs to other ids, which the edited file must still carry.
  ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  const Status done = mimeapps_list::set_default(path, kKey, kValue);
  ASSERT_TRUE(done.ok()) << done.error().description;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
  // 07777 masks off the file type bits, leaving permission, setuid, setgid and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(read_file(path), kEditedText);
}

// Sets the file's immutable flag for the scope; false where the file system has none.
class Immutable {
 public:
  // Tries to set the flag at construction; is_set reports whether that worked.
  explicit Immutable(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) { set(true); }
  ~Immutable() {
    // Clears the flag only if this object set it, since an immutable file cannot be deleted with
    // the test folder.
    if (set_) set(false);
    ::close(fd_);
  }
  bool is_set() const { return set_; }

 private:
  void set(bool on) {
    int flags = 0;
    // If the file system reports no flags, set_ stays false.
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // set_ is true only after a successful set with on; clearing always leaves it false.
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0 && on;
  }
  int fd_;
  bool set_ = false;
};

struct Refusal {
  const char* name;
  std::function<void(const fs::path& home)> make;  // makes ~/.config/mimeapps.list
  const char* says;
};

// Each case leaves a file that must not be edited; says is a phrase the error description must
// contain.
const Refusal kRefusals[] = {
    {"read-only", [](const fs::path& home) { write_file(home / ".config/mimeapps.list", kUserText, fs::perms(0444)); },
     "is read-only"},
    {"read-only behind a link",
     [](const fs::path& home) {
       // Mode 0400 on the link target: the description must name the target's path, not the
       // link's.
       write_file(home / "dotfiles/mimeapps.list", kUserText, fs::perms(0400));
       fs::create_directories(home / ".config");
       fs::create_symlink("../dotfiles/mimeapps.list", home / ".config/mimeapps.list");
     },
     "dotfiles/mimeapps.list is read-only"},
    {"a folder in its place",
     [](const fs::path& home) {
       // A non-empty folder stands where the file should be.
       fs::create_directories(home / ".config/mimeapps.list");
       write_file(home / ".config/mimeapps.list/inside", "x");
     },
     "is not a regular file"},
    {"a pipe in its place",
     [](const fs::path& home) {
       fs::create_directories(home / ".config");
       ::mkfifo((home / ".config/mimeapps.list").c_str(), 0600);
     },
     "is not a regular file"},
    {"other hard links",
     [](const fs::path& home) {
       write_file(home / "dotfiles/mimeapps.list", kUserText);
       fs::create_directories(home / ".config");
       // The same file under two names; the edit is refused rather than touching either name.
       fs::create_hard_link(home / "dotfiles/mimeapps.list", home / ".config/mimeapps.list");
     },
     "has other hard links"},
    {"larger than any such list",
     [](const fs::path& home) {
       // The user text plus 4 MiB of '#' is just over the 4 MiB limit the description names.
       write_file(home / ".config/mimeapps.list", kUserText + std::string(4 * 1024 * 1024, '#'));
     },
     "is larger than 4 MiB"},
    {"a loop of links",
     [](const fs::path& home) {
       fs::create_directories(home / ".config");
       // Two links pointing at each other, so resolving fails with the too-many-links error.
       fs::create_symlink("b", home / ".config/mimeapps.list");
       fs::create_symlink("mimeapps.list", home / ".config/b");
     },
     "too many symbolic links"},
};

// Calls set_default on the usual path and expects a refusal whose description contains says and
// fits on one line, with the whole home unchanged.
void expect_left_alone(const fs::path& home, const char* says) {
  const std::map<std::string, std::string> before = snapshot(home);
  const Status done = mimeapps_list::set_default(home / ".config/mimeapps.list", kKey, kValue);
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().description.find(says), std::string::npos) << done.error().description;
  EXPECT_EQ(done.error().description.find('\n'), std::string::npos) << "one line";
  EXPECT_EQ(snapshot(home), before);
}

TEST(MimeappsListFile, LeavesAFileTheUserKeepsFromBeingWrittenAlone) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    testing::TestFolder folder;
    refusal.make(folder.path());
    expect_left_alone(folder.path(), refusal.says);
  }
}

TEST(MimeappsListFile, LeavesAnImmutableFileAlone) {
  testing::TestFolder folder;
  write_file(folder / ".config/mimeapps.list", kUserText);
  const Immutable immutable(folder / ".config/mimeapps.list");
  // Skipped where the flag could not be set.
  if (!immutable.is_set()) GTEST_SKIP() << "no immutable flag here (it takes the superuser and a file system with it)";
  expect_left_alone(folder.path(), "may not be written");
}

// Writes past the limit fail as on a full disk.
class FileSizeLimit {
 public:
  // Keeps the old limits and the old SIGXFSZ handler so the destructor can restore both.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of raising a signal
    // that would end the test process.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit keeps its saved value.
    const rlimit limited{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

TEST(MimeappsListFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  testing::TestFolder folder;
  write_file(folder / ".config/mimeapps.list", kUserText);
  const std::map<std::string, std::string> before = snapshot(folder.path());
  Status done;
  {
    // The limit equals the old file's size, and the edited text is longer by OURS and a CRLF, so
    // writing it fails partway.
    const FileSizeLimit full(kUserText.size());
    done = mimeapps_list::set_default(folder / ".config/mimeapps.list", kKey, kValue);
  }
  // The limit was lifted when the block ended, so the checks and gtest's own output are not held
  // back by it.
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().description.find("cannot write"), std::string::npos) << done.error().description;
  // The same snapshot means the old file is untouched and no temporary file is left anywhere under
  // the folder.
  EXPECT_EQ(snapshot(folder.path()), before);
}

}  // namespace
}  // namespace mirobe::platform
