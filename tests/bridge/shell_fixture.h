// An application with the program's real context and permission table over fake windows, and
// page calls that travel the bridge's native path (handle_page_call) as the engine hands them over.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_backend.h"
#include "platform/shell/app.h"

namespace mirobe::testing {

inline constexpr std::string_view LOCAL_ORIGIN = "mirobe://localhost";
inline constexpr std::string_view REMOTE_ORIGIN = "https://app.ravoquelm.com.br";

struct PageAnswer {
  bool answered = false;
  bool network_error = false;  // answered without a response
  int status = 0;
  nlohmann::json value;
  std::vector<std::pair<std::string, std::string>> headers;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A new application of the builder's facilities in place of the fixture's, with its window "main".
  void start_application(platform::AppBuilder builder);

  // Opens a window (and its web view) labelled `label`; its screen record is returned.
  std::shared_ptr<FakeScreen> open_window(const std::string& label);

  // One page call from the web view of `window`, the engine having set `origin`; `key` replaces
  // the run's invoke key when given.
  PageAnswer call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                  const std::string& window = "main", std::string_view origin = LOCAL_ORIGIN,
                  std::optional<std::string> key = std::nullopt, std::optional<std::string> document = std::nullopt);
  // A page call as the bridge script sends it, with `body` as its body (an empty origin sends no
  // Origin header); `key` replaces the run's invoke key when given.
  platform::SchemeRequest page_request(const std::string& command, std::string body,
                                       std::string_view origin = LOCAL_ORIGIN,
                                       std::optional<std::string> key = std::nullopt,
                                       std::optional<std::string> document = std::nullopt);
  // Hands the request to the bridge from the web view of `window`; `body_reads`, when given,
  // counts how often the bridge read the request's body.
  PageAnswer send(platform::SchemeRequest request, const std::string& window = "main", int* body_reads = nullptr);
  // The command's value; fails the test when the call is not answered with success.
  nlohmann::json value_of(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                          const std::string& window = "main");
  // The error text of a refused call; fails the test when the call succeeds.
  std::string error_of(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                       const std::string& window = "main", std::string_view origin = LOCAL_ORIGIN);
  // A built-in command run directly, past the permission table (for commands no grant names).
  Result<nlohmann::json> run_direct(std::string_view facility, std::string_view command,
                                    nlohmann::json args = nlohmann::json::object(), const std::string& window = "main",
                                    const std::string& document = "");

  std::unique_ptr<platform::Application> app_;
  FakeWindowBackend* backend_ = nullptr;
};

}  // namespace mirobe::testing
