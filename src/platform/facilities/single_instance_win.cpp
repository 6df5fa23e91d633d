// The single-instance guard on Windows: the named mutex decides which copy runs; a later copy
// hands over through WM_COPYDATA to the running copy's hidden window.
#include "platform/base/process.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/single_instance.h"
#include "platform/win/hand_over_window.h"

namespace mirobe::platform {

struct SingleInstanceGuard::PlatformData {
  std::unique_ptr<win::SingleInstanceHold> hold;
};

// Here rather than in the shared file: both need PlatformData complete.
SingleInstanceGuard::SingleInstanceGuard(Callback callback) : callback_(std::move(callback)) {}
SingleInstanceGuard::~SingleInstanceGuard() = default;

Status SingleInstanceGuard::initialise(Application& app, const nlohmann::json&) {
  platform_ = std::make_unique<PlatformData>();
  const std::string text = encode_hand_over(current_working_directory(), app.arguments());
  // The window keeps the handle and this guard (with its callback) until it is destroyed.
  // The message splits at every "|", so a link holding one is joined again before it is read
  // (a Windows path holds no "|": the directory and argument 0 always arrive whole).
  auto receiver = [this, handle = app.handle()](std::span<const std::uint8_t> bytes) {
    Application& running = handle.application();
    const auto* links = lookup_state<LinkSchemeFacility>(running);
    const std::vector<std::string> schemes = links != nullptr ? links->desktop_schemes() : std::vector<std::string>();
    run_hand_over(running, rejoin_split_link(decode_hand_over(bytes), schemes));
  };
  auto hold = win::start_single_instance(app.configuration().identifier, text, std::move(receiver));
  // Without a mutex there is no guard: this copy simply runs on its own.
  if (!hold) return {};
  if ((*hold)->role() == win::SingleInstanceHold::Role::handed_over) {
    app.run_exit_hooks();
    exit_process(0);
  }
  platform_->hold = std::move(*hold);
  return {};
}

void SingleInstanceGuard::on_exit(Application&) {
  if (platform_ && platform_->hold) platform_->hold->release();
}

}  // namespace mirobe::platform
