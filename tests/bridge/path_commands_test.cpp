/*
 * Tests the path commands through the page bridge. Each table row names a command, its arguments
 * and the expected value; a null expected value means any answer other than 200. A second fixture
 * saves and replaces HOME and the XDG base variables and writes a user-dirs file under a temporary
 * root, so resolve_directory can be checked against known places. Its TearDown puts the saved
 * variables back and removes the root.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell_fixture.h"

namespace mirobe::testing {
namespace {

using Json = nlohmann::json;

struct PathCase {
  const char* command;
  Json args;
  Json expected;  // null: the call fails
};

TEST_F(ShellTest, PathCommandsWorkOnTheTextOfPaths) {
  // Edge rows: an ext equal to the whole name is kept, and trailing slashes are ignored. A name
  // with no real extension gives none. Empty join parts are dropped and an empty list gives ".". A
  // later absolute path restarts join and resolve. Non-string or missing arguments fail.
  const PathCase cases[] = {
      {"basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
      {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, "c"},
      {"basename", {{"path", "c.txt"}, {"ext", ".md"}}, "c.txt"},
      {"basename", {{"path", ".txt"}, {"ext", ".txt"}}, ".txt"},
      {"basename", {{"path", "/a/b/"}}, "b"},
      {"basename", {{"path", "/"}}, nullptr},
      {"dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "a"}}, "."},
      {"dirname", {{"path", "/"}}, nullptr},
      {"extname", {{"path", "x/y.tar.gz"}}, "gz"},
      {"extname", {{"path", "file"}}, nullptr},
      {"extname", {{"path", ".bashrc"}}, nullptr},
      {"extname", {{"path", "a."}}, nullptr},
      {"join", {{"paths", {"a", "b", "../c"}}}, "a/c"},
      {"join", {{"paths", {"/x", "/y"}}}, "/x/y"},
      {"join", {{"paths", {"", "a", ""}}}, "a"},
      {"join", {{"paths", Json::array()}}, "."},
      {"join", {{"paths", {"a", 1}}}, nullptr},
      {"normalize", {{"path", "/a/./b//c/../d/"}}, "/a/b/d"},
      {"normalize", {{"path", ""}}, "."},
      {"normalize", {{"path", "a/.."}}, "."},
      {"normalize", {{"path", "../x"}}, "../x"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"is_absolute", {{"path", ""}}, false},
      {"resolve", {{"paths", {"a", "/x", "y/./z/.."}}}, "/x/y"},
      {"basename", Json::object(), nullptr},
      {"normalize", {{"path", 3}}, nullptr},
  };
  for (const PathCase& c : cases) {
    const PageAnswer answer = call(std::string("plugin:path|") + c.command, c.args);
    // Every call must be answered, whether it succeeds or not.
    ASSERT_TRUE(answer.answered);
    if (c.expected.is_null()) {
      EXPECT_NE(answer.status, 200) << c.command << " " << c.args << " gave " << answer.value;
    } else {
      EXPECT_EQ(answer.value, c.expected) << c.command << " " << c.args;
    }
  }
  // A relative resolve starts from the current directory; generic_string gives it forward slashes.
  const std::string cwd = std::filesystem::current_path().generic_string();
  EXPECT_EQ(value_of("plugin:path|resolve", {{"paths", {"a", "b"}}}), cwd + "/a/b");
}

class DirectoryTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    root_ = std::filesystem::temp_directory_path() / ("bridge-dirs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "config");
    // Any value present before is saved, then all five variables are cleared so that only those
    // set below count. XDG_CACHE_HOME and XDG_RUNTIME_DIR stay unset.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The file exercises $HOME expansion and an absolute value. Document has no line, so it cannot
    // be resolved.
    std::ofstream(root_ / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       << "XDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n"
                                                       << "XDG_MUSIC_DIR=\"/media/musica\"\n";
  }
  // All five are cleared first, so a variable absent before the test stays absent after it.
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      ::unsetenv(name);
    }
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::remove_all(root_);
    ShellTest::TearDown();
  }
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DirectoryTest, BaseDirectoriesFollowTheXdgVariablesAndTheIdentifier) {
  const std::string config = (root_ / "config").generic_string();
  // Data, local data and logs sit under XDG_DATA_HOME with the identifier, config sits under
  // XDG_CONFIG_HOME, and cache falls back to $HOME/.cache. The number 14 gives the same as
  // AppData. A relative path is normalised, while an absolute one fails, as do unknown names and
  // the numbers 0 and 99.
  const PathCase cases[] = {
      {"resolve_directory", {{"directory", "AppData"}}, "/srv/data/com.ravoquelm.mirobe"},
      {"resolve_directory",
       {{"directory", "AppLocalData"}, {"path", "EBWebView/x"}},
       "/srv/data/com.ravoquelm.mirobe/EBWebView/x"},
      {"resolve_directory", {{"directory", "AppLog"}}, "/srv/data/com.ravoquelm.mirobe/logs"},
      {"resolve_directory", {{"directory", "AppConfig"}}, config + "/com.ravoquelm.mirobe"},
      {"resolve_directory", {{"directory", "AppCache"}}, "/home/tester/.cache/com.ravoquelm.mirobe"},
      {"resolve_directory", {{"directory", 14}}, "/srv/data/com.ravoquelm.mirobe"},
      {"resolve_directory", {{"directory", "Home"}, {"path", "a/../b"}}, "/home/tester/b"},
      {"resolve_directory", {{"directory", "Font"}}, "/srv/data/fonts"},
      {"resolve_directory", {{"directory", "Download"}}, "/home/tester/Baixados"},
      {"resolve_directory", {{"directory", "Audio"}}, "/media/musica"},
      {"resolve_directory", {{"directory", "Document"}}, nullptr},
      {"resolve_directory", {{"directory", "Runtime"}}, nullptr},
      {"resolve_directory", {{"directory", "AppData"}, {"path", "/etc"}}, nullptr},
      {"resolve_directory", {{"directory", "Nowhere"}}, nullptr},
      {"resolve_directory", {{"directory", 0}}, nullptr},
      {"resolve_directory", {{"directory", 99}}, nullptr},
  };
  for (const PathCase& c : cases) {
    const PageAnswer answer = call("plugin:path|resolve_directory", c.args);
    if (c.expected.is_null()) {
      EXPECT_NE(answer.status, 200) << c.args << " gave " << answer.value;
    } else {
      EXPECT_EQ(answer.value, c.expected) << c.args;
    }
  }
  // A relative XDG variable does not count.
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // With the relative value ignored, AppData falls back to $HOME/.local/share.
  EXPECT_EQ(value_of("plugin:path|resolve_directory", {{"directory", "AppData"}}),
            "/home/tester/.local/share/com.ravoquelm.mirobe");
}

}  // namespace
}  // namespace mirobe::testing
