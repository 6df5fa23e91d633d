// Handing texts to the Windows shell: web addresses to the default browser, folders to Explorer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mirobe::platform::win {

enum class PathKind { directory, other };

// The path's kind, links followed; an error when it names nothing (the case of a web address).
[[nodiscard]] Result<PathKind> path_metadata(std::string_view path);

// Opens the folder in Explorer with itself selected: GetFullPathNameW (verbatim prefix dropped
// where safe), CoInitialize, ILCreateFromPathW, SHOpenFolderAndSelectItems, ILFree.
[[nodiscard]] Status reveal_folder(std::string_view path);

// Opens the containing folder with the file or folder selected.
[[nodiscard]] Status reveal_item(std::string_view path);

// ShellExecuteExW with only the size, the verb (none: the handler's default), the text as the
// file and SW_SHOWNORMAL; a refusal carries the thread's last error.
[[nodiscard]] Status shell_execute_default(std::optional<std::wstring> verb, std::string_view text);

// The operations open_external uses, in the order it uses them; real ones by default.
struct ShellOperations {
  std::function<Result<PathKind>(std::string_view)> path_metadata;
  std::function<Status(std::string_view)> reveal_folder;
  std::function<Status(std::optional<std::wstring>, std::string_view)> shell_execute_default;
};

ShellOperations system_shell();

// Whether the text is a path that names the same thing from any working folder: a drive letter, a
// colon and a separator, or two separators first (a share, a device or a verbatim path).
bool is_absolute_path(std::string_view text);

// An absolute path that names a directory is revealed (or, failing that, explored); anything else
// goes to the default verb of its handler. Only an absolute path is looked up as a path, so a text
// that names something in the working folder by chance is not taken for it. Every failure is
// discarded.
void open_external(std::string_view text, const ShellOperations& shell = system_shell());

}  // namespace mirobe::platform::win
