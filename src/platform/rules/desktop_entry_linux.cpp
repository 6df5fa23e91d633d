#include "platform/rules/desktop_entry_linux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/base/utf8.h"

namespace mirobe::platform::desktop_entry {
namespace {

std::filesystem::path user_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return data_home;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".local" / "share";
}

// The escapes of a desktop entry's string values.
std::string escape_value(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped.push_back(c);
    }
  }
  if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

// One argument of Exec as the Desktop Entry rules quote it: in double quotes, with the quote,
// backtick, dollar and backslash escaped by a backslash, and "%" doubled.
std::string quoted_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// What sh runs for a path that Exec cannot name itself: printf turns the octal escapes of its
// first argument back into the path's bytes; the "/" keeps a trailing line break from being cut.
constexpr std::string_view kRunEncodedProgram = R"(p=$(printf "$0/") && exec "${p%/}" "$@")";

// Exec's command for the executable with the link in place of %u. GIO makes sure an entry's
// program exists by splitting Exec before it resolves "%%", so a program path that holds "%" is
// never found however it is escaped; a key file's values must be UTF-8, and a control character
// in a path is fragile in every reader. Such a path is given to sh as an argument, every byte
// of it outside printable ASCII, "%" and "\" as an octal escape.
std::string exec_command(std::string_view executable) {
  const bool plain =
      is_valid_utf8(executable) && !has_control_character(executable) && executable.find('%') == std::string_view::npos;
  if (plain) return quoted_argument(executable) + " %u";
  std::string encoded;
  for (const char c : executable) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '%' || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      encoded += escape;
    } else {
      encoded.push_back(c);
    }
  }
  return "/bin/sh -c " + quoted_argument(kRunEncodedProgram) + " " + quoted_argument(encoded) + " %u";
}

}  // namespace

std::filesystem::path path_of(std::string_view identifier) {
  return user_data_folder() / "applications" / (std::string(identifier) + ".desktop");
}

std::string text_of(const SchemeHandlerRegistration& registration) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + escape_value(registration.display_name) + "\n";
  text += "Comment=" + escape_value(registration.description) + "\n";
  text += "Icon=" + escape_value(registration.icon) + "\n";
  text += "Exec=" + escape_value(exec_command(registration.executable)) + "\n";
  text += "Terminal=false\nNoDisplay=true\n";
  text += "MimeType=x-scheme-handler/" + escape_value(registration.scheme) + ";\n";
  return text;
}

bool registers(std::string_view identifier, std::string_view scheme, std::string_view executable) {
  std::ifstream file(path_of(identifier));
  if (!file) return false;
  const std::string entry((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const bool lists_scheme = entry.find("x-scheme-handler/" + std::string(scheme) + ";") != std::string::npos;
  const bool runs_this = entry.find("\nExec=" + escape_value(exec_command(executable)) + "\n") != std::string::npos;
  return lists_scheme && runs_this;
}

Status remove(std::string_view identifier) {
  std::error_code error;
  std::filesystem::remove(path_of(identifier), error);
  if (error) return make_error("cannot remove the desktop entry: " + error.message());
  return {};
}

}  // namespace mirobe::platform::desktop_entry
