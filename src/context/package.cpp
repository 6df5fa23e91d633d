#include "context/application_context.h"
#include "platform/base/process.h"

namespace mirobe {

platform::PackageDetails build_package_details(const std::string& version_text) {
  platform::PackageDetails package;
  package.display_name = std::string(PRODUCT_NAME);
  auto version = parse_semantic_version(version_text);
  if (!version) fatal("an error result was taken where a value was required: " + version.error().description);
  package.parsed_version = std::move(*version);
  package.authors = "";
  package.description = "Mirobe de controle do RavoQuelm (desktop)";
  package.package_name = DEEP_LINK_SCHEME;
  return package;
}

}  // namespace mirobe
