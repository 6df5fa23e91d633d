// One running copy per user session: a later copy hands its working directory and arguments
// to the running copy and exits with code 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app.h"

namespace mirobe::platform {

inline constexpr std::uint32_t kHandOverTag = 0x606;

struct HandOver {
  std::string working_directory;
  std::vector<std::string> arguments;  // argument 0 first
};

// The hand-over text of the Windows message: directory, "|", the arguments joined with "|", then
// one NUL. A "|" inside an argument that is a link of one of the schemes is written "%7C", which
// reads as the same link, so the link arrives whole; nothing else is escaped.
std::string encode_hand_over(std::string_view working_directory, const std::vector<std::string>& arguments,
                             std::span<const std::string> link_schemes);
// Reads up to the first NUL (or the end), replaces invalid UTF-8, splits at every "|".
HandOver decode_hand_over(std::span<const std::uint8_t> data);

class SingleInstanceGuard final : public Facility {
 public:
  static constexpr std::string_view type_name = "mirobe::platform::SingleInstanceGuard";
  using Callback =
      std::function<void(ApplicationHandle, std::vector<std::string> arguments, std::string working_directory)>;

  explicit SingleInstanceGuard(Callback callback);
  ~SingleInstanceGuard() override;

  std::string_view name() const override { return "single-instance"; }
  // Hands over and ends the process with 0 when a copy runs; otherwise becomes the running copy.
  Status initialise(Application& app, const nlohmann::json& settings) override;
  void on_exit(Application& app) override;

  // The chain run in the running copy for each hand-over: the link-scheme facility accepts the
  // arguments (its event runs to its end), then the callback.
  void run_hand_over(Application& app, HandOver hand_over) const;

  struct PlatformData;

 private:
  Callback callback_;
  std::unique_ptr<PlatformData> platform_;
};

// The hand-over's names for an identifier: + "-sim" the lock (a mutex on Windows, a lock file on
// Linux), + "-sic" the Windows hand-over window's class, + "-siw" the hand-over's own name (the
// Windows window's, the Linux socket's).
std::string hand_over_lock_name(std::string_view identifier);
std::string hand_over_class_name(std::string_view identifier);
std::string hand_over_window_name(std::string_view identifier);

}  // namespace mirobe::platform
