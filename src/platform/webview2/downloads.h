// Where the engine writes a download: the user's known Downloads folder, under a name that is
// safe on Windows and free there.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mirobe::platform::webview2 {

// The shared safe name, further kept from what Windows reads specially: the characters
// < > : " | ? * (a colon would name a stream of another file) become "_", and a device name
// (CON, NUL, COM1, ...), with or without an extension, gets a leading "_".
std::string windows_download_name(std::string_view suggested);

// The full path for a download the engine suggested as `engine_path` (its folder is ignored):
// in the Downloads folder, created when missing, under a name that nothing had there, reserved by
// creating the file empty. The engine writes over the file at the path it is given.
[[nodiscard]] Result<std::wstring> download_destination(std::wstring_view engine_path);

// When the download is interrupted, its reserved file goes and one line names it (not the
// address, which may carry codes).
void remove_if_interrupted(ICoreWebView2DownloadOperation& download, std::wstring reserved);

}  // namespace mirobe::platform::webview2
