/*
 * Plays the start page's whole scene once for a motion mode and keeps what the page's instrument
 * recorded and how the hand-over to the panel went, for tests to compare. run_scene drives a
 * PageHost through the load, the first frame, an optional timer release and the panel load.
 * scene_record caches the result per mode, so each scene runs at most once per process.
 */
#include "scene_record.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <exception>
#include <map>
#include <string>

namespace mirobe::page_test {
namespace {

// GTK needs a display; every page test runs after this.
class GtkEnvironment : public ::testing::Environment {
 public:
  // Registered during static initialisation, this runs before every test; without a display
  // gtk_init_check fails and the message says so.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display (run under xvfb-run)"; }
};
[[maybe_unused]] ::testing::Environment* const gtk_environment =
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

double number_of(const Result<std::string>& answer) {
  // -1 stands for an error or a non-numeric answer; callers use only values above zero.
  if (!answer.ok()) return -1;
  try {
    return std::stod(*answer);
  } catch (const std::exception&) {
    return -1;
  }
}

SceneRecord run_scene(Motion motion) {
  SceneRecord record;
  // Timers are held only for reduced motion, so that scene stays put until the release below.
  record.held_timers = motion == Motion::reduced;
  PageHost host(PageOptions{1280, 800, motion, AudioMode::running, record.held_timers});
  if (Status loaded = host.wait_until_loaded(); !loaded) {
    record.failure = loaded.error().description;
    return record;
  }
  if (Status framed = host.wait_for("window.__pageTest.firstFrame !== null", page_answer_limit); !framed) {
    record.failure = framed.error().description;
    return record;
  }
  // Every start-page value is read here, because after the hand-over evaluate runs in the panel
  // page.
  record.first_frame = text_of(host.evaluate("window.__pageTest.firstFrame"));
  record.sound_report = text_of(host.evaluate("window.__pageTest.report()"));
  record.timers = text_of(host.evaluate("window.__pageTest.timers.join(',')"));
  record.listeners = text_of(host.evaluate("window.__pageTest.listeners.join(',')"));
  record.errors = text_of(host.evaluate("window.__pageTest.errors.join(',')"));
  record.time_reads = text_of(host.evaluate("window.__pageTest.timeReads"));
  const double timer_set_at = number_of(host.evaluate("window.__pageTest.timerSetAt"));
  const double first_frame_at = number_of(host.evaluate("window.__pageTest.firstFrameAt"));
  if (record.held_timers) {
    // True means the panel was requested while the timers were still held.
    record.panel_before_release = host.handover_seconds() >= 0;
    const std::string released = text_of(host.evaluate("window.__pageTest.releaseTimers()"));
    // The release must answer "1"; anything else, an error text included, ends the run.
    if (released != "1") {
      record.failure = "held timers released: " + released;
      return record;
    }
  }
  if (Status handed = host.wait_for_panel(page_answer_limit); !handed) {
    record.failure = handed.error().description;
    return record;
  }
  record.handover_seconds = host.handover_seconds();
  record.final_uri = host.current_uri();
  record.can_go_back = host.can_go_back();
  record.history_length = text_of(host.evaluate("history.length"));
  // After the panel load this is the panel page's time origin: a timer set at 1000 ms and an
  // origin of 6000 ms give 5 seconds.
  const double panel_at = number_of(host.evaluate("performance.timeOrigin"));
  if (timer_set_at > 0 && panel_at > 0) record.handover_after_timer = (panel_at - timer_set_at) / 1000;
  if (first_frame_at > 0 && panel_at > 0) record.handover_after_first_frame = (panel_at - first_frame_at) / 1000;
  return record;
}

}  // namespace

std::string text_of(const Result<std::string>& answer) {
  return answer.ok() ? *answer : "error: " + answer.error().description;
}

const SceneRecord& scene_record(Motion motion) {
  // The returned reference stays valid because map nodes never move when others are added.
  static std::map<Motion, SceneRecord> records;
  auto found = records.find(motion);
  if (found == records.end()) found = records.emplace(motion, run_scene(motion)).first;
  return found->second;
}

}  // namespace mirobe::page_test
