#include <gtest/gtest.h>

#include "platform/rules/page_recovery.h"

namespace mirobe::platform {
namespace {

using namespace std::chrono_literals;
using Clock = PageRecovery::Clock;

TEST(PageRecovery, LoadsTheLastPageAgainAndBacksOffWhileItKeepsEnding) {
  PageRecovery recovery("main", "mirobe://localhost/");
  const Clock::time_point t0 = Clock::now();
  // Before any page: the start page, at once.
  auto plan = recovery.process_ended("crashed", t0);
  EXPECT_EQ(plan.address, "mirobe://localhost/");
  EXPECT_EQ(plan.delay, 0ms);
  EXPECT_EQ(plan.report, "the page process of window `main` ended (crashed); its page is loaded again");

  recovery.page_committed("https://painel.example/mirobe/?codigo=segredo");
  struct Step {
    Clock::duration after_last_reload;
    std::chrono::milliseconds delay;
  };
  // Each crash soon after the reload waits twice as long, up to a minute.
  const Step steps[] = {{1s, 1000ms},  {2s, 2000ms},  {0s, 4000ms},  {29s, 8000ms},
                        {1s, 16000ms}, {1s, 32000ms}, {1s, 60000ms}, {1s, 60000ms}};
  Clock::time_point reload = t0;
  for (const Step& step : steps) {
    const Clock::time_point now = reload + step.after_last_reload;
    plan = recovery.process_ended("exceeded the memory limit", now);
    EXPECT_EQ(plan.delay, step.delay);
    EXPECT_EQ(plan.address, "https://painel.example/mirobe/?codigo=segredo");
    reload = now + plan.delay;
  }
  EXPECT_EQ(plan.report,
            "the page process of window `main` ended (exceeded the memory limit); its page is "
            "loaded again in 60 s, as it keeps ending");
  EXPECT_EQ(plan.report.find("segredo"), std::string::npos);
  // After a calm half minute a crash is a first one again.
  plan = recovery.process_ended("crashed", reload + PageRecovery::kCalm);
  EXPECT_EQ(plan.delay, 0ms);
  plan = recovery.process_ended("crashed", reload + PageRecovery::kCalm + 5s);
  EXPECT_EQ(plan.delay, 1000ms);
}

}  // namespace
}  // namespace mirobe::platform
