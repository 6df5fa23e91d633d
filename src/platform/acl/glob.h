// Glob patterns for window and web-view labels.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace mirobe::acl {

// A compiled pattern. Copies share the compiled form; matching never allocates.
class GlobPattern {
 public:
  struct Compiled;

  GlobPattern() = default;
  explicit GlobPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  // Whole-text, case-sensitive match: "*" any run, "?" one character, "[set]" / "[!set]" one
  // character in / outside the set. "/" and a leading "." are ordinary characters.
  bool matches(std::string_view text) const;
  const std::string& text() const;

 private:
  std::shared_ptr<const Compiled> compiled_;
};

// Fails on an unclosed bracket set or a reversed range such as "[z-a]".
[[nodiscard]] Result<GlobPattern> compile_glob(std::string_view text);

}  // namespace mirobe::acl
