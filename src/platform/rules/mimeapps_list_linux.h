// The user's mimeapps.list, edited like a careful editor would: the program owns one line of
// [Default Applications] and leaves every other byte, the symlink, the mode and the owner as they were.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mirobe::platform::mimeapps_list {

// $XDG_CONFIG_HOME/mimeapps.list when that is absolute, else $HOME/.config/mimeapps.list.
std::filesystem::path user_path();

// `text` with `key` set to `value` in [Default Applications]: the last line of that key in the
// section changes from its value on (its indentation, spacing and line end stay); without one, a
// line is added after the section's last entry; without the section, the section is added at the
// end. Every other byte stays, the lines read as nothing known (a byte-order mark, keys before the
// first section, lines without "=", other encodings) included.
std::string with_default(std::string_view text, std::string_view key, std::string_view value);

// Sets the default in the file at `path`, through its symlinks, by replacing the file at the end of
// them atomically (a new file in the same folder, synced, then renamed over it) with its mode and
// owner. A missing file is created, with the folder when `path` itself is missing there. Fails and
// leaves the file alone when it is not a regular file, is read-only, has other hard links, is
// larger than 4 MiB, or cannot be read or replaced. Nothing is written when nothing would change.
[[nodiscard]] Status set_default(const std::filesystem::path& path, std::string_view key, std::string_view value);

}  // namespace mirobe::platform::mimeapps_list
