/*
 * Tests the shell-open helpers: path_metadata against a real temporary folder and file,
 * open_external with fake ShellOperations, and is_absolute_path on tables of texts. The fakes log
 * every call in order, so each OpenCase states which operations open_external must choose, given
 * the kind metadata answers and whether reveal succeeds. Per these cases, metadata is consulted
 * only for absolute texts; a web address, "mailto:w" and "C:w" go straight to a default execute.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/base/wide_win.h"
#include "platform/win/shell_open.h"
#include "test_support.h"

namespace mirobe::platform::win {
namespace {

TEST(PathMetadata, TellsFoldersFromOtherThings) {
  const std::wstring folder = test::make_temporary_folder(L"mirobe-open-");
  const std::wstring file = folder + L"\\note.txt";
  // Creates an empty file and closes it at once, so that path_metadata can open it.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);

  auto folder_kind = path_metadata(to_utf8(folder));
  ASSERT_TRUE(folder_kind.ok()) << folder_kind.error().description;
  EXPECT_EQ(*folder_kind, PathKind::directory);
  auto file_kind = path_metadata(to_utf8(file));
  ASSERT_TRUE(file_kind.ok());
  EXPECT_EQ(*file_kind, PathKind::other);
  // A web address names nothing on disk, so the lookup must fail.
  EXPECT_FALSE(path_metadata("https://app.ravoquelm.com.br/v1/acesso/google?volta=mirobe-desktop").ok());
  EXPECT_FALSE(path_metadata(to_utf8(folder + L"\\missing")).ok());
  // The file goes first, because RemoveDirectoryW removes only empty folders.
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

struct OpenCase {
  const char* what;
  std::string text;
  std::optional<PathKind> kind;  // none: the text names nothing
  bool reveal_succeeds;
  // The expected log, in call order.
  std::vector<std::string> calls;
};

class OpenExternal : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenExternal, ChoosesTheShellOperation) {
  const OpenCase& c = GetParam();
  std::vector<std::string> calls;
  ShellOperations shell{
      [&](std::string_view text) -> Result<PathKind> {
        calls.push_back("metadata " + std::string(text));
        // nullopt kind stands for text that names nothing, answered as an error.
        if (!c.kind) return make_error("no such file");
        return *c.kind;
      },
      [&](std::string_view text) -> Status {
        calls.push_back("reveal " + std::string(text));
        if (!c.reveal_succeeds) return make_error("refused");
        return {};
      },
      [&](std::optional<std::wstring> verb, std::string_view text) -> Status {
        calls.push_back("execute " + (verb ? to_utf8(*verb) : std::string("<default>")) + " " + std::string(text));
        return make_error("refused");  // discarded
      },
  };
  // Its result is not checked; only the logged calls are compared.
  open_external(c.text, shell);
  EXPECT_EQ(calls, c.calls) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OpenExternal,
    testing::Values(
        OpenCase{"web address", "https://x/", std::nullopt, true, {"execute <default> https://x/"}},
        OpenCase{
            "file", "C:\\w\\a.txt", PathKind::other, true, {"metadata C:\\w\\a.txt", "execute <default> C:\\w\\a.txt"}},
        OpenCase{"folder", "C:/w", PathKind::directory, true, {"metadata C:/w", "reveal C:/w"}},
        OpenCase{"folder on a share", "\\\\s\\d", PathKind::directory, true, {"metadata \\\\s\\d", "reveal \\\\s\\d"}},
        OpenCase{"folder the shell cannot reveal",
                 "C:\\w",
                 PathKind::directory,
                 false,
                 {"metadata C:\\w", "reveal C:\\w", "execute explore C:\\w"}},
        OpenCase{
            "relative text that names a folder", "mailto:w", PathKind::directory, true, {"execute <default> mailto:w"}},
        OpenCase{"drive-relative text", "C:w", PathKind::directory, true, {"execute <default> C:w"}}),
    [](const testing::TestParamInfo<OpenCase>& case_info) { return test::case_name(case_info.param.what); });

TEST(AbsolutePath, IsADriveWithItsSeparatorOrTwoSeparators) {
  // Accepted are a drive letter followed by either separator, or two leading separators of either
  // kind.
  for (const char* text : {"C:\\", "c:/x", "\\\\server\\share", "\\\\?\\C:\\x", "//server/share"}) {
    EXPECT_TRUE(is_absolute_path(text)) << text;
  }
  // "1:\x" is rejected because the drive must be a letter; "C:" and "C:x" lack the separator.
  for (const char* text : {"", "C:", "C:x", "\\x", "/x", "x\\y", "https://x/", "mailto:a@b", "1:\\x"}) {
    EXPECT_FALSE(is_absolute_path(text)) << text;
  }
}

}  // namespace
}  // namespace mirobe::platform::win
