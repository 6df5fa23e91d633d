// The PCRE2 functions the URL pattern matcher calls. On Linux the library is opened when the first
// pattern is compiled (a later copy never maps it); on Windows it is linked into the executable.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace mirobe::acl {

struct Pcre2Functions {
  decltype(&pcre2_compile_context_create) compile_context_create;
  decltype(&pcre2_compile_context_free) compile_context_free;
  decltype(&pcre2_set_compile_extra_options) set_compile_extra_options;
  decltype(&pcre2_compile) compile;
  decltype(&pcre2_get_error_message) get_error_message;
  decltype(&pcre2_code_free) code_free;
  decltype(&pcre2_match_data_create_from_pattern) match_data_create_from_pattern;
  decltype(&pcre2_match_data_free) match_data_free;
  decltype(&pcre2_match) match;
  decltype(&pcre2_get_ovector_pointer) get_ovector_pointer;
  decltype(&pcre2_get_ovector_count) get_ovector_count;
};

// Every function, or nullptr when the library cannot be had.
const Pcre2Functions* pcre2_functions();

// Where the functions come from, for the error that says they could not be had.
extern const char* const pcre2_library_name;

}  // namespace mirobe::acl
