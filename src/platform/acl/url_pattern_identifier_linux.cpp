// ICU answers the two properties on Linux; the library is opened when a name first holds a
// non-ASCII code point.
#include <unicode/uchar.h>

#include "platform/acl/url_pattern_syntax.h"
#include "platform/base/shared_library.h"

namespace mirobe::acl::url_pattern {
namespace {

bool has_property(char32_t c, UProperty property) {
  static const auto has_binary_property = [] {
    static SharedLibrary library(MIROBE_ICU_UC_LIBRARY);
    return MIROBE_LIBRARY_FUNCTION(library, u_hasBinaryProperty);
  }();
  return has_binary_property != nullptr && has_binary_property(static_cast<UChar32>(c), property);
}

}  // namespace

bool is_identifier_start(char32_t c) { return has_property(c, UCHAR_ID_START); }
bool is_identifier_continue(char32_t c) { return has_property(c, UCHAR_ID_CONTINUE); }

}  // namespace mirobe::acl::url_pattern
