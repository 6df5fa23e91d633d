/*
 * Loads the PCRE2 shared library named by MIROBE_PCRE2_LIBRARY once, on the first call, and
 * resolves the eleven functions the URL pattern code uses into one Pcre2Functions table. A
 * function-local static holds the result, so the loading and the checks run only once. Callers get
 * a null pointer when any resolved function is missing.
 */
#include <optional>

#include "platform/acl/pcre2_functions.h"
#include "platform/base/shared_library.h"

namespace mirobe::acl {

const char* const pcre2_library_name = MIROBE_PCRE2_LIBRARY;

const Pcre2Functions* pcre2_functions() {
  static const std::optional<Pcre2Functions> functions = []() -> std::optional<Pcre2Functions> {
    // The library object is static so that it stays loaded for as long as the cached function
    // pointers can be called.
    static SharedLibrary library(MIROBE_PCRE2_LIBRARY);
    const Pcre2Functions found{MIROBE_LIBRARY_FUNCTION(library, pcre2_compile_context_create),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_compile_context_free),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_set_compile_extra_options),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_compile),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_get_error_message),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_code_free),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_match_data_create_from_pattern),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_match_data_free),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_match),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_get_ovector_pointer),
                               MIROBE_LIBRARY_FUNCTION(library, pcre2_get_ovector_count)};
    const bool complete =
        all_found(found.compile_context_create, found.compile_context_free, found.set_compile_extra_options,
                  found.compile, found.get_error_message, found.code_free, found.match_data_create_from_pattern,
                  found.match_data_free, found.match, found.get_ovector_pointer, found.get_ovector_count);
    // One unresolved symbol makes the whole table unavailable, so callers never see a partly
    // filled set.
    if (!complete) return std::nullopt;
    return found;
  }();
  return functions ? &*functions : nullptr;
}

}  // namespace mirobe::acl
