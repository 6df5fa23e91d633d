// What a window does when the engine's process for its page ends abnormally (a crash, the memory
// limit, a kill): it loads its page again, at once after a first crash and later after each crash
// that follows soon after the last reload, and says so on the standard error stream. The toolkit
// layer reports the events; the rule is the same on every system.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace mirobe::platform {

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  struct Plan {
    std::string address;              // what to load
    std::chrono::milliseconds delay;  // when, from now
    std::string report;               // the line for the standard error stream (no address: it may hold a code)
  };

  // `start_address` is loaded when the window lost its process before any page was committed.
  PageRecovery(std::string window_label, std::string start_address);

  // A document was committed at this address; it is what a recovery loads.
  void page_committed(std::string address);
  // The page process ended for `reason` at `now`: the one reload this crash gets.
  Plan process_ended(std::string_view reason, Clock::time_point now);

  // A crash this long after the last reload starts a new streak (and reloads at once).
  static constexpr std::chrono::seconds kCalm{30};
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kLongestDelay{60};

 private:
  std::string window_label_;
  std::string address_;
  int streak_ = 0;
  Clock::time_point last_reload_{};
};

}  // namespace mirobe::platform
