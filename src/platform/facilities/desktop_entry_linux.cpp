/*
 * Writes, checks and removes the user's desktop entry that makes the program a handler of one URL
 * scheme. path_of places it at applications/<identifier>.desktop under $XDG_DATA_HOME or
 * ~/.local/share. text_of builds its keys with escaped values, registers reads the file back and
 * matches plain substrings, and remove deletes it.
 */
#include "platform/facilities/desktop_entry_linux.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mirobe::platform::desktop_entry {
namespace {

std::filesystem::path user_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is taken; an empty or relative one falls back to HOME, and with
  // no HOME either the result is the relative path .local/share.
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
  // Only a leading space needs the \s escape, so " x" becomes "\sx" while inner spaces stay as
  // they are.
  if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

// One quoted argument of Exec: the quoting rule, the field-code escape, then the value escapes.
std::string quoted_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    // Trace for /opt/a$b%c: this step gives "/opt/a\$b%%c", then escape_value doubles the
    // backslash, giving "/opt/a\\$b%%c".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return escape_value(quoted);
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
  // %u is the field code the launcher replaces with the one URL being opened.
  text += "Exec=" + quoted_exec_argument(registration.executable) + " %u\n";
  text += "Terminal=false\nNoDisplay=true\n";
  text += "MimeType=x-scheme-handler/" + escape_value(registration.scheme) + ";\n";
  return text;
}

bool registers(std::string_view identifier, std::string_view scheme, std::string_view executable) {
  std::ifstream file(path_of(identifier));
  if (!file) return false;
  const std::string entry((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The trailing ";" keeps scheme "ab" from matching a listed "abc".
  const bool lists_scheme = entry.find("x-scheme-handler/" + std::string(scheme) + ";") != std::string::npos;
  // Compares the raw executable path as a prefix of the quoted Exec value.
  const bool runs_this = entry.find("Exec=\"" + std::string(executable)) != std::string::npos;
  return lists_scheme && runs_this;
}

Status remove(std::string_view identifier) {
  std::error_code error;
  // std::filesystem::remove reports no error when the file is already gone, so removing twice
  // succeeds.
  std::filesystem::remove(path_of(identifier), error);
  if (error) return make_error("cannot remove the desktop entry: " + error.message());
  return {};
}

}  // namespace mirobe::platform::desktop_entry
