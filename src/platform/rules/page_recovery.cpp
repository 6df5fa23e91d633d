/*
 * Decides when a window's page is reloaded after its page process ends: each crash within kCalm of
 * the last reload lengthens the streak and doubles the wait.
 */
#include "platform/rules/page_recovery.h"

#include <algorithm>

namespace mirobe::platform {

PageRecovery::PageRecovery(std::string window_label, std::string start_address)
    : window_label_(std::move(window_label)), address_(std::move(start_address)) {}

void PageRecovery::page_committed(std::string address) { address_ = std::move(address); }

PageRecovery::Plan PageRecovery::process_ended(std::string_view reason, Clock::time_point now) {
  const bool calm = streak_ == 0 || now - last_reload_ >= kCalm;
  streak_ = calm ? 1 : streak_ + 1;
  std::chrono::milliseconds delay{0};
  if (streak_ > 1) {
    // Streak 2 waits 1 s, streak 3 waits 2 s, and so on; the shift stops at 6 (64 s), which the
    // cap makes 60 s.
    const auto doubled = kFirstDelay * (1LL << std::min(streak_ - 2, 6));
    delay = std::min<std::chrono::milliseconds>(doubled, kLongestDelay);
  }
  // The calm period is counted from when the delayed reload happens, not from the crash.
  last_reload_ = now + delay;
  std::string report = "the page process of window `" + window_label_ + "` ended (" + std::string(reason) +
                       "); its page is loaded again";
  if (delay.count() > 0) {
    report += " in " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) +
              " s, as it keeps ending";
  }
  return Plan{address_, delay, report};
}

}  // namespace mirobe::platform
