// A bare WebKitGTK window that serves the start page from a test scheme and
// records what it does; the panel address points back into the same scheme.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "picture.h"
#include "platform/base/result.h"

namespace mirobe::page_test {

enum class AudioMode { running, suspended, absent };
enum class Motion { full, reduced };

struct PageOptions {
  int width = 1280;
  int height = 800;
  Motion motion = Motion::full;
  AudioMode audio = AudioMode::running;
  // The page's timers are recorded but wait for release_timers(), so that the scene can be
  // examined for as long as it takes without the hand-over replacing it.
  bool hold_timers = false;
};

// Limits for what the engine does on its own; wide, so that a busy machine passes too.
inline constexpr std::chrono::seconds page_load_limit{60};
inline constexpr std::chrono::seconds page_answer_limit{30};

// The address the page's hand-over placeholder is replaced with.
inline constexpr const char* panel_url = "mirobe-test://localhost/mirobe/";

// Runs the default main context until done() holds or the limit passes; gives done().
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

class PageHost {
 public:
  // Opens a window of the given content size and starts loading the start page.
  explicit PageHost(const PageOptions& options);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Waits for the start page's load to finish.
  [[nodiscard]] Status wait_until_loaded();
  // Runs a script in the page and gives its value as text, or the exception.
  [[nodiscard]] Result<std::string> evaluate(const std::string& script);
  // Evaluates condition until it gives true.
  [[nodiscard]] Status wait_for(const std::string& condition, std::chrono::milliseconds limit);
  // Waits for the panel page's load to finish after the hand-over.
  [[nodiscard]] Status wait_for_panel(std::chrono::milliseconds limit);
  // The view as the engine renders it now, at its own size.
  [[nodiscard]] Result<Picture> snapshot();

  // Seconds from the start page's request to the panel's request; negative before.
  double handover_seconds() const;
  std::string current_uri() const;
  bool can_go_back() const;

  struct Platform;

 private:
  std::unique_ptr<Platform> platform_;
};

}  // namespace mirobe::page_test
