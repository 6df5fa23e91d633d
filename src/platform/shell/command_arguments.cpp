/*
 * Reads named values out of a JSON object of command arguments, checking each value's presence and
 * type, and returns either the value or an Error worded by argument_error. The two list readers
 * share list_argument: it checks that the value is an array, runs a per-item predicate on each
 * item, and then converts the item. Presence rules differ by reader. optional_string_argument
 * treats an absent or null value as an empty optional. Every other reader reports "missing" when
 * the arguments are not an object or lack the key.
 */
#include "platform/shell/command_arguments.h"

namespace mirobe::platform {

using Json = nlohmann::json;

namespace {

// A JSON array whose every item `fits`, as a list of T; one wording for any other value.
template <class T, class Fits>
Result<std::vector<T>> list_argument(const Json& arguments, std::string_view command, std::string_view name,
                                     std::string_view expected, Fits fits) {
  const std::string key(name);
  // A non-object arguments value counts as missing for every name, so null or an array reports
  // "missing" rather than a type error.
  if (!arguments.is_object() || !arguments.contains(key)) return argument_error(command, name, "missing");
  if (!arguments[key].is_array()) return argument_error(command, name, expected);
  std::vector<T> list;
  list.reserve(arguments[key].size());
  for (const Json& item : arguments[key]) {
    // The first failing item ends the read and drops the partial list, with the same wording as a
    // non-array; for example, ["a", 1] read as a string list gives "expected a list of strings".
    if (!fits(item)) return argument_error(command, name, expected);
    list.push_back(item.get<T>());
  }
  return list;
}

}  // namespace

Error argument_error(std::string_view command, std::string_view name, std::string_view reason) {
  // For example, name "path", command "open" and reason "missing" give "invalid args `path` for
  // command `open`: missing".
  return make_error("invalid args `" + std::string(name) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

Result<std::string> string_argument(const Json& arguments, std::string_view command, std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key)) return argument_error(command, name, "missing");
  if (!arguments[key].is_string()) return argument_error(command, name, "expected a string");
  return arguments[key].get<std::string>();
}

Result<std::optional<std::string>> optional_string_argument(const Json& arguments, std::string_view command,
                                                            std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key) || arguments[key].is_null()) {
    return std::optional<std::string>();
  }
  if (!arguments[key].is_string()) return argument_error(command, name, "expected a string");
  return std::optional<std::string>(arguments[key].get<std::string>());
}

Result<std::uint32_t> id_argument(const Json& arguments, std::string_view command, std::string_view name) {
  const std::string key(name);
  if (!arguments.is_object() || !arguments.contains(key)) return argument_error(command, name, "missing");
  const Json& value = arguments[key];
  // Negative and fractional JSON numbers are not unsigned, so they are refused. The range check
  // comes before the narrowing get, so 4294967296 is refused instead of becoming 0.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) {
    return argument_error(command, name, "expected an unsigned 32-bit number");
  }
  return value.get<std::uint32_t>();
}

Result<std::vector<std::string>> string_list_argument(const Json& arguments, std::string_view command,
                                                      std::string_view name) {
  return list_argument<std::string>(arguments, command, name, "expected a list of strings",
                                    [](const Json& item) { return item.is_string(); });
}

Result<std::vector<std::uint8_t>> bytes_argument(const Json& arguments, std::string_view command,
                                                 std::string_view name) {
  return list_argument<std::uint8_t>(arguments, command, name, "expected a list of bytes", [](const Json& item) {
    // The bound is checked on the 64-bit value, so 256 is refused instead of wrapping to 0 in the
    // uint8_t conversion.
    return item.is_number_unsigned() && item.get<std::uint64_t>() <= 255;
  });
}

}  // namespace mirobe::platform
