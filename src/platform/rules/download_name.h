// Where a download is written: a name made safe from what the server suggested, and a path in
// the download folder that no file had, reserved for it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mirobe::platform {

// One plain file name: no path separators, no control characters, no leading dot or blank, no
// trailing dot or blank, valid UTF-8, at most 200 bytes with the extension kept; "download" when
// nothing is left.
std::string safe_download_name(std::string_view suggested);

// What creating a download's file under one name gave.
enum class NameClaim { created, taken };

// Reserves `folder`/`name`, else the first free "stem (n).extension" (n from 1), by creating it:
// `create_new` makes an empty file at a path only when nothing, not even a dangling link, is
// there, in one step, so that downloads of one name at once all get names of their own. Gives the
// path created; fails with the error of `create_new`, or when 9999 names are taken.
[[nodiscard]] Result<std::string> reserve_download_path(
    const std::string& folder, const std::string& name,
    const std::function<Result<NameClaim>(const std::string&)>& create_new);

}  // namespace mirobe::platform
