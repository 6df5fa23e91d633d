// Semantic Versioning 2.0.0 parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace mirobe {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build_metadata;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses the whole text; errors read like "invalid leading zero in minor version number".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// "major.minor.patch[-pre][+build]".
std::string to_string(const SemanticVersion& version);

}  // namespace mirobe
