// An application holding only one facility of type F, for tests that call it directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/app.h"

namespace mirobe::testing {

template <class F>
struct FacilityApp {
  std::unique_ptr<platform::Application> app;
  F* facility = nullptr;

  explicit FacilityApp(std::vector<std::string> arguments = {"m"}) {
    platform::AppBuilder builder;
    builder.add_facility(std::make_unique<F>());
    platform::ApplicationContext context;
    context.configuration.identifier = "com.ravoquelm.mirobe";
    app = std::make_unique<platform::Application>(std::move(builder), std::move(context), std::move(arguments));
    facility = platform::lookup_state<F>(*app);
  }
};

}  // namespace mirobe::testing
