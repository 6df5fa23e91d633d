// The start page's engine sound, recorded against the engine's real Web Audio.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "page_host.h"
#include "scene_record.h"
#include "sound_report.h"

namespace mirobe::page_test {
namespace {

using Events = std::vector<ParamEvent>;

// The first point is set and the others are linear ramps, with the factor scaling only the values.
// With 2.01, 70 Hz at 2.0 s becomes 140.7 Hz, and 140 Hz at 4.6 s becomes 281.4 Hz.
Events frequency_points(double factor) {
  const double points[][2] = {{2.0, 70}, {3.6, 95}, {4.6, 140}, {5.0, 112}, {5.6, 58}};
  Events events;
  for (const auto& point : points) {
    events.push_back({events.empty() ? "setValueAtTime" : "linearRampToValueAtTime", point[1] * factor, point[0]});
  }
  return events;
}

// Nodes by creation order: master, low-pass, tone 1, tone 2, mix, noise, band-pass, noise level.
const std::map<std::string, Events>& expected_params() {
  // The table is built once on first call. Keys are "node.param", matching the keys
  // parse_sound_report builds from the report.
  static const std::map<std::string, Events> expected = {
      {"n0.gain",
       {{"setValueAtTime", 0.0001, 0},
        {"setValueAtTime", 0.0001, 2.0},
        {"exponentialRampToValueAtTime", 0.10, 3.4},
        {"exponentialRampToValueAtTime", 0.5, 4.6},
        {"exponentialRampToValueAtTime", 0.28, 5.0},
        {"exponentialRampToValueAtTime", 0.0001, 5.6}}},
      {"n1.frequency",
       {{"setValueAtTime", 300, 0},
        {"setValueAtTime", 300, 2.0},
        {"linearRampToValueAtTime", 2400, 4.6},
        {"linearRampToValueAtTime", 380, 5.6}}},
      {"n2.frequency", frequency_points(1.0)},
      {"n3.frequency", frequency_points(2.01)},
      {"n4.gain", {{"setValueAtTime", 0.55, 0}}},
      {"n6.frequency", {{"setValueAtTime", 420, 0}}},
      {"n6.Q", {{"setValueAtTime", 0.8, 0}}},
      {"n7.gain", {{"setValueAtTime", 0.22, 0}}},
  };
  return expected;
}

// The tolerance is relative for values above 1 and absolute below. For example, 2400 allows
// 2.4e-6, and 0.0001 allows 1e-9.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

void expect_events(const std::string& param, const Events& actual, const Events& expected) {
  // ASSERT leaves only this helper, so the caller still checks the remaining parameters.
  ASSERT_EQ(actual.size(), expected.size()) << param;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].method, expected[i].method) << param << " event " << i;
    EXPECT_TRUE(near(actual[i].value, expected[i].value)) << param << " event " << i << " value " << actual[i].value;
    EXPECT_TRUE(near(actual[i].time, expected[i].time)) << param << " event " << i << " time " << actual[i].time;
  }
}

const Motion both_motions[] = {Motion::full, Motion::reduced};

TEST(StartPageSound, ScheduleMatchesTheTableWhateverTheMotionPreference) {
  for (Motion motion : both_motions) {
    SCOPED_TRACE(motion == Motion::full ? "full motion" : "reduced motion");
    const SceneRecord& record = scene_record(motion);
    ASSERT_EQ(record.failure, "");
    // The schedule is laid out from a single read of the start time, whichever motion applies.
    EXPECT_EQ(record.time_reads, "1") << "the start time is read once";
    const SoundReport report = parse_sound_report(record.sound_report);
    EXPECT_TRUE(report.unparsed.empty()) << report.unparsed.front();

    std::set<std::string> names;
    for (const auto& [name, events] : report.params) names.insert(name);
    std::set<std::string> expected_names;
    for (const auto& [name, events] : expected_params()) expected_names.insert(name);
    // Comparing the name sets first reports a missing or extra parameter as a set difference.
    // Events are then checked only for names that are present.
    EXPECT_EQ(names, expected_names);
    for (const auto& [name, events] : expected_params()) {
      auto found = report.params.find(name);
      if (found != report.params.end()) expect_events(name, found->second, events);
    }

    // Each source must start at 2.0 s and then stop at 5.8 s, in that order. The sources are both
    // oscillators and the noise.
    const std::vector<std::pair<std::string, double>> start_and_stop = {{"start", 2.0}, {"stop", 5.8}};
    ASSERT_EQ(report.sources.size(), 3u);
    for (const char* source : {"n2", "n3", "n5"}) {
      const auto& calls = report.sources.at(source);
      ASSERT_EQ(calls.size(), 2u) << source;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, start_and_stop[i].first) << source;
        EXPECT_TRUE(near(calls[i].second, start_and_stop[i].second)) << source << " " << calls[i].second;
      }
    }
  }
}

TEST(StartPageSound, GraphJoinsTonesThroughTheLowPassAndNoiseBesideIt) {
  const SceneRecord& record = scene_record(Motion::full);
  ASSERT_EQ(record.failure, "");
  const SoundReport report = parse_sound_report(record.sound_report);
  // Position in this list is the node's number, so entry 0 is n0.
  const std::vector<std::string> nodes = {"GainNode",
                                          "BiquadFilterNode lowpass",
                                          "OscillatorNode sawtooth",
                                          "OscillatorNode square",
                                          "GainNode",
                                          "AudioBufferSourceNode loop=true buffer=0",
                                          "BiquadFilterNode bandpass",
                                          "GainNode"};
  EXPECT_EQ(report.nodes, nodes);
  // The tones run n2 and n3 into the mix n4, then the low-pass n1, then the master n0. The noise
  // runs n5 into the band-pass n6, then the level n7, which joins n0.
  const std::set<std::string> connections = {"n0>destination", "n1>n0", "n2>n4", "n3>n4",
                                             "n4>n1",          "n5>n6", "n6>n7", "n7>n0"};
  EXPECT_EQ(report.connections, connections);
}

TEST(StartPageSound, NoiseBufferHoldsTwoSecondsOfUniformNoise) {
  const SceneRecord& record = scene_record(Motion::full);
  ASSERT_EQ(record.failure, "");
  const SoundReport report = parse_sound_report(record.sound_report);
  ASSERT_EQ(report.buffers.size(), 1u);
  const NoiseBuffer& noise = report.buffers.front();
  EXPECT_EQ(noise.channels, 1);
  // Requiring a positive rate keeps the two equalities below from passing with everything at zero.
  EXPECT_GT(report.context_rate, 0);
  EXPECT_EQ(noise.rate, report.context_rate);
  // Two seconds of frames: at 48000 Hz, for example, that is 96000.
  EXPECT_EQ(noise.length, 2 * report.context_rate);
  // Uniform on [-1, 1): it reaches both ends, centres on 0, variance 1/3. The samples are 32-bit
  // floats, so a value just below 1 may round to 1 itself.
  EXPECT_GE(noise.low, -1.0);
  EXPECT_LE(noise.high, 1.0);
  EXPECT_LT(noise.low, -0.99);
  EXPECT_GT(noise.high, 0.99);
  EXPECT_NEAR(noise.mean, 0.0, 0.02);
  EXPECT_NEAR(noise.variance, 1.0 / 3.0, 0.02);
}

TEST(StartPageSound, RunningContextNeedsNoResumeHandlerAndShowsNoError) {
  const SceneRecord& record = scene_record(Motion::full);
  ASSERT_EQ(record.failure, "");
  // A running context adds no document listeners, and the page reports no error.
  EXPECT_EQ(record.listeners, "");
  EXPECT_EQ(record.errors, "");
}

// With playback held back, one handler serves both kinds of press, once.
TEST(StartPageSound, SuspendedContextResumesOnTheFirstPressOnly) {
  struct Case {
    const char* first;
    const char* later;
  };
  // Both orders are tried, so either kind of press must remove both listeners.
  const Case cases[] = {
      {"new KeyboardEvent('keydown')", "new PointerEvent('pointerdown')"},
      {"new PointerEvent('pointerdown')", "new KeyboardEvent('keydown')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    PageHost host(PageOptions{1280, 800, Motion::full, AudioMode::suspended});
    ASSERT_TRUE(host.wait_until_loaded());
    // slice() copies the page's record before sort, so the record itself is not reordered.
    EXPECT_EQ(text_of(host.evaluate("window.__pageTest.listeners.slice().sort().join(',')")),
              "addEventListener keydown 1,addEventListener pointerdown 1");
    EXPECT_EQ(text_of(host.evaluate("window.__pageTest.resumes")), "0");

    const auto dispatch = [&](const char* event) {
      return text_of(host.evaluate(std::string("document.dispatchEvent(") + event + "); window.__pageTest.resumes"));
    };
    EXPECT_EQ(dispatch(c.first), "1");
    // Resumes stay at 1 after the other kind of press and after a repeat, so the first press alone
    // resumed the context.
    EXPECT_EQ(dispatch(c.later), "1");
    EXPECT_EQ(dispatch(c.first), "1");
    // Skipping the first two entries, the additions, leaves only the removals.
    EXPECT_EQ(text_of(host.evaluate("window.__pageTest.listeners.slice(2).sort().join(',')")),
              "removeEventListener keydown 1,removeEventListener pointerdown 1");
  }
}

TEST(StartPageSound, WithoutWebAudioThePageGoesOnSilently) {
  PageHost host(PageOptions{1280, 800, Motion::full, AudioMode::absent});
  ASSERT_TRUE(host.wait_until_loaded());
  // Waiting for the first frame lets the timer and animations be set up before they are counted.
  ASSERT_TRUE(host.wait_for("window.__pageTest.firstFrame !== null", std::chrono::seconds(5)));
  EXPECT_EQ(text_of(host.evaluate("typeof AudioContext + ' ' + typeof webkitAudioContext")), "undefined undefined");
  EXPECT_EQ(text_of(host.evaluate("window.__pageTest.errors.join(',')")), "");
  // Without Web Audio, the single timer and all four animations are still set up.
  EXPECT_EQ(text_of(host.evaluate("window.__pageTest.timers.join(',')")), "6600");
  EXPECT_EQ(text_of(host.evaluate("document.getAnimations().length")), "4");
}

}  // namespace
}  // namespace mirobe::page_test
