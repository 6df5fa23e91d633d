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
  const std::vector<std::string> schemes = desktop_link_schemes(app.configuration());
  const std::string text = encode_hand_over(current_working_directory(), app.arguments(), schemes);
  // The window keeps the handle and this guard (with its callback) until it is destroyed.
  auto receiver = [this, handle = app.handle()](std::span<const std::uint8_t> bytes) {
    run_hand_over(handle.application(), decode_hand_over(bytes));
  };
  auto hold = win::start_single_instance(app.configuration().identifier, text, std::move(receiver));
  if (!hold) return hold.error();
  switch ((*hold)->role()) {
    case win::SingleInstanceHold::Role::handed_over:
      app.run_exit_hooks();
      exit_process(0);
    case win::SingleInstanceHold::Role::unguarded:
      write_stderr((*hold)->unguarded_because() + "; this copy runs on its own and receives no later starts\n");
      break;
    case win::SingleInstanceHold::Role::running_copy:
      if ((*hold)->window() == nullptr)
        write_stderr("cannot make the hand-over window; later starts run on their own\n");
      break;
  }
  platform_->hold = std::move(*hold);
  return {};
}

void SingleInstanceGuard::on_exit(Application&) {
  if (platform_ && platform_->hold) platform_->hold->release();
}

}  // namespace mirobe::platform
