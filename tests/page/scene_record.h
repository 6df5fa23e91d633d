// One full run of the start page (load, first frame, sound, hand-over), done
// once per motion preference and shared by the tests that examine it. The run
// with full motion goes in real time, so that the hand-over's moment shows; the
// one with reduced motion holds the page's timers and releases them itself.
#pragma once

#include <string>

#include "page_host.h"

namespace mirobe::page_test {

struct SceneRecord {
  std::string failure;       // empty when every step of the run completed
  std::string first_frame;   // "reduced|.rev opacity|logo transform|animation count"
  std::string sound_report;  // the instrument's report, one fact per line
  std::string timers;        // delays of every setTimeout call, comma-separated
  std::string listeners;     // document listener calls, comma-separated
  std::string errors;
  std::string time_reads;
  double handover_seconds = -1;  // from the start page's request to the panel's
  // From the page's first timer being set, and from its first frame, to the panel's navigation,
  // on the clock both pages report.
  double handover_after_timer = -1;
  double handover_after_first_frame = -1;
  bool held_timers = false;
  bool panel_before_release = false;
  std::string final_uri;
  bool can_go_back = true;
  std::string history_length;
};

// Runs the page at 1280 × 800 with playback allowed, the first time it is asked for.
const SceneRecord& scene_record(Motion motion);

// The value, or the error's description marked as such.
std::string text_of(const Result<std::string>& answer);

}  // namespace mirobe::page_test
