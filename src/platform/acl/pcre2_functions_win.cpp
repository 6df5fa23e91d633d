/*
 * Serves the PCRE2 functions linked into the program as a fixed table, built once on the first
 * call. This version never returns null, and its library name is only text for error messages.
 */
#include "platform/acl/pcre2_functions.h"

namespace mirobe::acl {

const char* const pcre2_library_name = "the linked-in PCRE2";

const Pcre2Functions* pcre2_functions() {
  static const Pcre2Functions linked{&pcre2_compile_context_create,
                                     &pcre2_compile_context_free,
                                     &pcre2_set_compile_extra_options,
                                     &pcre2_compile,
                                     &pcre2_get_error_message,
                                     &pcre2_code_free,
                                     &pcre2_match_data_create_from_pattern,
                                     &pcre2_match_data_free,
                                     &pcre2_match,
                                     &pcre2_get_ovector_pointer,
                                     &pcre2_get_ovector_count};
  return &linked;
}

}  // namespace mirobe::acl
