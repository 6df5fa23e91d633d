#include <unicode/uchar.h>

#include "platform/acl/url_pattern_syntax.h"

namespace mirobe::acl::url_pattern {

bool is_identifier_start(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START); }
bool is_identifier_continue(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE); }

}  // namespace mirobe::acl::url_pattern
