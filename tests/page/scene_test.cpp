// The start page's document, layout, motion and hand-over, in WebKitGTK.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "page_host.h"
#include "scene_record.h"

namespace mirobe::page_test {
namespace {

// Reads blank-separated numbers until the first token that fails to parse. For example, "14 62 x
// 21" gives 14 and 62 only.
std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream in(text);
  for (double number = 0; in >> number;) numbers.push_back(number);
  return numbers;
}

// The expected sizes are given for two window sizes, and the rider and logo widths stay at 266 and
// 155 in both cases.
TEST(StartPageLayout, ComputedSizesAtTheMinimumAndTheFirstWindowWidth) {
  struct Case {
    int width, height;
    double tagline, heading, sub, rider, logo;
  };
  const Case cases[] = {
      {900, 600, 11.7, 48.6, 16.2, 266, 155},
      {1280, 800, 14, 62, 21, 266, 155},
  };
  // The query builds one space-separated string: innerWidth, then the font sizes of .olho, h1 and
  // .sub, then the widths of .moto and .rev img. parseFloat drops the "px", so sizes[0] to
  // sizes[5] follow that order, e.g. "1280 14 62 21 266 155".
  const char* query =
      "[innerWidth].concat(['.olho', 'h1', '.sub'].map(s => getComputedStyle(document.querySelector(s)).fontSize),"
      " ['.moto', '.rev img'].map(s => getComputedStyle(document.querySelector(s)).width))"
      ".map(v => parseFloat(v)).join(' ')";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Each case gets its own host with full motion and a running audio context, so nothing carries
    // over from one width to the next.
    PageHost host(PageOptions{c.width, c.height, Motion::full, AudioMode::running});
    ASSERT_TRUE(host.wait_until_loaded());
    const std::vector<double> sizes = numbers_in(text_of(host.evaluate(query)));
    // An error description from text_of does not yield six numbers, so this assertion stops the
    // case before the indexing below can go out of range.
    ASSERT_EQ(sizes.size(), 6u);
    EXPECT_EQ(sizes[0], c.width) << "web view width";
    EXPECT_NEAR(sizes[1], c.tagline, 0.01) << "tagline";
    EXPECT_NEAR(sizes[2], c.heading, 0.01) << "heading";
    EXPECT_NEAR(sizes[3], c.sub, 0.01) << "sub-line";
    EXPECT_NEAR(sizes[4], c.rider, 0.01) << "rider";
    EXPECT_NEAR(sizes[5], c.logo, 0.01) << "logo";
  }
}

TEST(StartPageDocument, ElementsTextsImagesAndAnimationsAsListed) {
  PageHost host(PageOptions{});
  ASSERT_TRUE(host.wait_until_loaded());
  // ask returns either the value or the error's description, so a script that fails shows up in
  // the comparison's message.
  const auto ask = [&](const char* script) { return text_of(host.evaluate(script)); };
  EXPECT_EQ(
      ask("[document.compatMode, document.documentElement.lang, document.characterSet, document.title].join('|')"),
      "CSS1Compat|pt-BR|UTF-8|RavoQuelm Mirobe");
  EXPECT_EQ(ask("[...document.head.children].map(e => e.tagName.toLowerCase()).join(',')"),
            "meta,title,style,script,script");
  // The first script must mention AudioContext and not location.replace, and the second the
  // reverse. This keeps the sound and the hand-over in separate scripts.
  EXPECT_EQ(ask("[...document.scripts].map(s => /AudioContext/.test(s.text) + '/' + /location\\.replace/.test(s.text))"
                ".join(',')"),
            "true/false,false/true");
  // The recursive shape gives each element as its tag plus its classes, with its children in
  // brackets; an element without children gives just its name.
  EXPECT_EQ(
      ask("(function shape(e) { const name = e.tagName.toLowerCase() + [...e.classList].map(c => '.' + c).join('');"
          " return e.children.length ? name + '[' + [...e.children].map(shape).join(',') + ']' : name; })"
          "(document.body)"),
      "body[div.cena[img.moto,div.frase[div.olho,h1[br],div.sub]],div.rev[img]]");
  EXPECT_EQ(ask("document.querySelector('.olho').textContent + '|' + getComputedStyle(document.querySelector('.olho'))"
                ".textTransform"),
            "O app do entregador|uppercase");
  EXPECT_EQ(ask("document.querySelector('h1').innerHTML"), "Feito para luva,<br>capacete e moto ligada.");
  EXPECT_EQ(ask("document.querySelector('.sub').textContent"),
            "O tempo n\u00e3o se perde andando. Perde-se nos \u00faltimos cinquenta metros.");
  // The first image's alt is empty, so its entry begins with a space.
  EXPECT_EQ(ask("[...document.images].map(i => [i.getAttribute('alt'), i.naturalWidth, i.naturalHeight,"
                " i.src.startsWith('data:image/png;base64,')].join(' ')).join('|')"),
            " 1100 806 true|RavoQuelm 1200 674 true");
  // Name, duration, fill, iterations, timing function, and per keyframe its offset and properties.
  EXPECT_EQ(ask("document.getAnimations().map(a => { const t = a.effect.getTiming();"
                " const keys = a.effect.getKeyframes().map(k => Math.round(k.offset * 1000) / 1000 + ':' +"
                " Object.keys(k).filter(p => !['offset', 'computedOffset', 'easing', 'composite'].includes(p))"
                ".sort().join('+'));"
                " return [a.animationName, t.duration, t.fill, t.iterations,"
                " getComputedStyle(a.effect.target).animationTimingFunction, keys.join(',')].join(' '); })"
                ".sort().join('\\n')"),
            "frase 7600 forwards 1 ease "
            "0:opacity+transform,0.08:opacity+transform,0.69:opacity,0.74:opacity,1:opacity+transform\n"
            "logo 7600 forwards 1 cubic-bezier(0.2, 0.8, 0.2, 1) 0:transform,0.7:transform,0.84:transform,1:transform\n"
            "moto 7600 forwards 1 cubic-bezier(0.25, 0.1, 0.25, 1) 0:opacity+transform,0.26:opacity+transform,"
            "0.29:opacity,0.66:opacity+transform,0.71:opacity+transform,1:opacity+transform\n"
            "rev 7600 forwards 1 ease 0:opacity,0.7:opacity,0.76:opacity,1:opacity");
}

TEST(StartPageScene, FirstFrameFollowsTheMotionPreference) {
  struct Case {
    Motion motion;
    const char* first_frame;  // reduced-motion match | .rev opacity | logo transform | animations
  };
  // Under reduced motion, .rev is visible from the first frame and no animation runs. The logo's
  // starting scale of 0.82 is the same in both cases.
  const Case cases[] = {
      {Motion::full, "false|0|matrix(0.82, 0, 0, 0.82, 0, 0)|4"},
      {Motion::reduced, "true|1|matrix(0.82, 0, 0, 0.82, 0, 0)|0"},
  };
  for (const Case& c : cases) {
    // scene_record runs each motion's scene once and reuses it. Asserting on failure first keeps
    // an unfinished run from being compared field by field.
    const SceneRecord& record = scene_record(c.motion);
    ASSERT_EQ(record.failure, "");
    EXPECT_EQ(record.first_frame, c.first_frame);
  }
}

TEST(StartPageScene, HandsOverOnceAfterTheSceneByReplacingTheLocation) {
  for (Motion motion : {Motion::full, Motion::reduced}) {
    SCOPED_TRACE(motion == Motion::full ? "full motion" : "reduced motion");
    const SceneRecord& record = scene_record(motion);
    ASSERT_EQ(record.failure, "");
    // timers records every setTimeout delay, so "6600" means exactly one call, of 6600 ms.
    EXPECT_EQ(record.timers, "6600") << "one timer of 6.6 s";
    // With reduced motion the timers are held and released by the run itself, so this shows that
    // the panel waited for that release.
    EXPECT_FALSE(record.panel_before_release) << "the panel came without the timer";
    EXPECT_EQ(record.final_uri, panel_url);
    // No way back and a history of one entry show that the location was replaced rather than
    // pushed.
    EXPECT_FALSE(record.can_go_back);
    EXPECT_EQ(record.history_length, "1");
  }
}

// In real time, on the clock the pages report: the timer cannot fire early, and a busy machine
// may run it late. The first frame comes after the timer is set, seconds later on a busy machine,
// so it bounds the hand-over from above only.
TEST(StartPageScene, HandsOverAbout6Point6SecondsIntoTheScene) {
  const SceneRecord& record = scene_record(Motion::full);
  ASSERT_EQ(record.failure, "");
  // Held timers would time the release instead of the page, so the bounds below only make sense
  // for the real-time run.
  ASSERT_FALSE(record.held_timers);
  EXPECT_GE(record.handover_seconds, 6.6) << "seconds from the page's request to the panel's";
  // The 0.01 s of slack allows for rounding in the clocks the two pages report. The 3 s above the
  // timer's delay allows for a busy machine.
  EXPECT_GT(record.handover_after_timer, 6.6 - 0.01) << "seconds from the timer being set";
  EXPECT_LT(record.handover_after_timer, 6.6 + 3.0) << "seconds from the timer being set";
  EXPECT_GT(record.handover_after_first_frame, 0) << "seconds from the first frame";
  EXPECT_LT(record.handover_after_first_frame, 6.6 + 3.0) << "seconds from the first frame";
}

}  // namespace
}  // namespace mirobe::page_test
