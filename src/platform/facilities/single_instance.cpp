/*
 * Builds and parses the Windows hand-over text, derives the hand-over's names from an identifier,
 * and runs a received hand-over in the running copy. Decoding splits at every "|" and leaves any
 * "%7C" as written, so a link that was escaped arrives as one argument in its escaped form.
 * run_hand_over passes the arguments to the link-scheme facility first, when that facility is
 * present, and then moves them and the directory into the callback.
 */
#include "platform/facilities/single_instance.h"

#include <algorithm>

#include "platform/base/utf8.h"
#include "platform/facilities/deep_link.h"
#include "platform/url/url.h"

namespace mirobe::platform {

namespace {

// Only an argument that holds a "|" needs the link check: any other argument is written unchanged
// either way.
bool is_link(const std::string& argument, std::span<const std::string> schemes) {
  if (argument.find('|') == std::string::npos) return false;
  const auto link = url::parse_url(argument);
  return link && std::find(schemes.begin(), schemes.end(), link->scheme()) != schemes.end();
}

}  // namespace

std::string encode_hand_over(std::string_view working_directory, const std::vector<std::string>& arguments,
                             std::span<const std::string> link_schemes) {
  std::string text(working_directory);
  text.push_back('|');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text.push_back('|');
    // Argument 0 is never escaped. For any later argument that parses as a link of one of the
    // schemes, each "|" becomes "%7C"; for example "a|b" is written "a%7Cb".
    if (i == 0 || !is_link(arguments[i], link_schemes)) {
      text.append(arguments[i]);
      continue;
    }
    for (const char c : arguments[i]) {
      if (c == '|') {
        text.append("%7C");
      } else {
        text.push_back(c);
      }
    }
  }
  // The NUL ends the text for decode_hand_over, which stops at the first NUL it meets.
  text.push_back('\0');
  return text;
}

HandOver decode_hand_over(std::span<const std::uint8_t> data) {
  const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
  const std::string raw(data.begin(), end);
  const std::string text = replace_invalid_utf8(raw);

  HandOver hand_over;
  std::size_t start = 0;
  // With no "|" the whole text becomes the working directory and there are no arguments. A
  // trailing "|" adds an empty last argument, and "||" adds an empty argument between its
  // neighbours.
  std::size_t bar = text.find('|');
  hand_over.working_directory = text.substr(0, bar);
  while (bar != std::string::npos) {
    start = bar + 1;
    bar = text.find('|', start);
    hand_over.arguments.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
  }
  return hand_over;
}

std::string hand_over_lock_name(std::string_view identifier) { return std::string(identifier) + "-sim"; }
std::string hand_over_class_name(std::string_view identifier) { return std::string(identifier) + "-sic"; }
std::string hand_over_window_name(std::string_view identifier) { return std::string(identifier) + "-siw"; }

void SingleInstanceGuard::run_hand_over(Application& app, HandOver hand_over) const {
  if (auto* links = lookup_state<LinkSchemeFacility>(app)) links->accept_link_arguments(hand_over.arguments);
  if (callback_) callback_(app.handle(), std::move(hand_over.arguments), std::move(hand_over.working_directory));
}

}  // namespace mirobe::platform
