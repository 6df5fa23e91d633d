// Where a download is written: a name made safe from what the server suggested, and a path in
// the download folder that no file has yet.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mirobe::platform {

// One plain file name: no path separators, no control characters, no leading dot or blank, no
// trailing dot or blank, valid UTF-8, at most 200 bytes with the extension kept; "download" when
// nothing is left.
std::string safe_download_name(std::string_view suggested);

// `folder`/`name` when nothing exists there, else the first free "stem (n).extension" (n from 1);
// empty when 9999 names are taken. `exists` tells whether anything, even a dangling link, is at a path.
std::string unique_download_path(const std::string& folder, const std::string& name,
                                 const std::function<bool(const std::string&)>& exists);

}  // namespace mirobe::platform
