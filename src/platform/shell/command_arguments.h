// Arguments of a page command, read by name. Every reader words its failure the same way:
// "invalid args `name` for command `command`: reason".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace mirobe::platform {

Error argument_error(std::string_view command, std::string_view name, std::string_view reason);

[[nodiscard]] Result<std::string> string_argument(const nlohmann::json& arguments, std::string_view command,
                                                  std::string_view name);
[[nodiscard]] Result<std::optional<std::string>> optional_string_argument(const nlohmann::json& arguments,
                                                                          std::string_view command,
                                                                          std::string_view name);
[[nodiscard]] Result<std::uint32_t> id_argument(const nlohmann::json& arguments, std::string_view command,
                                                std::string_view name);
[[nodiscard]] Result<std::vector<std::string>> string_list_argument(const nlohmann::json& arguments,
                                                                    std::string_view command, std::string_view name);
// A byte array given as a JSON array of numbers 0-255.
[[nodiscard]] Result<std::vector<std::uint8_t>> bytes_argument(const nlohmann::json& arguments,
                                                               std::string_view command, std::string_view name);

}  // namespace mirobe::platform
