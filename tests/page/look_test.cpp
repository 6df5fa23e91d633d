// What the start page shows at given moments of its scene, whatever the machine's speed: the
// page's animations are paused and set to the moment, then the engine's rendering is examined.
// The renderings are kept as PNG files in the build folder (tests/page/artifacts).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "page_host.h"
#include "picture.h"
#include "scene_record.h"

namespace mirobe::page_test {
namespace {

constexpr Rgb background{0xF6, 0xF6, 0xF7};
constexpr Rgb orange{0xE8, 0x5D, 0x26};
constexpr int width = 1280;
constexpr int height = 800;
// The band the rider rides through: from its top (8vh) to its foot, above the text.
constexpr int rider_top = 64;
constexpr int rider_bottom = 259;

bool dark(const Rgb& colour) { return colour[0] < 60 && colour[1] < 60 && colour[2] < 60; }
bool white(const Rgb& colour) { return colour[0] > 235 && colour[1] > 235 && colour[2] > 235; }
bool grey_ground(const Rgb& colour) { return near(colour, background, 3); }
bool orange_ground(const Rgb& colour) { return near(colour, orange, 4); }
bool orange_ish(const Rgb& colour) { return near(colour, orange, 30); }

// Every animation of the page paused at `seconds` into the scene; gives their count and the
// opacities of the sentence, the rider and the orange screen as the style now computes them.
std::string seek_script(double seconds) {
  return "(() => { const animations = document.getAnimations();"
         " animations.forEach(a => { a.pause(); a.currentTime = " +
         std::to_string(seconds * 1000) +
         "; });"
         " return [animations.length].concat(['.frase', '.moto', '.rev'].map(s =>"
         " Math.round(parseFloat(getComputedStyle(document.querySelector(s)).opacity) * 100) / 100)).join(' '); })()";
}

// The engine may paint an image it has not decoded yet as nothing; decoded beforehand and drawn
// synchronously, every image is in the first rendering that shows it.
Status decode_images(PageHost& host) {
  const Result<std::string> started = host.evaluate(
      "Promise.all([...document.images].map(i => { i.decoding = 'sync'; return i.decode(); }))"
      ".then(() => { window.__lookImagesDecoded = true; }); document.images.length");
  if (!started) return started.error();
  return host.wait_for("window.__lookImagesDecoded === true", page_answer_limit);
}

struct Shot {
  std::string failure;
  std::string state;  // "<animations> <sentence opacity> <rider opacity> <orange opacity>"
  Picture picture;
};

class StartPageLook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<PageHost>(PageOptions{width, height, Motion::full, AudioMode::running, true});
    if (Status loaded = host_->wait_until_loaded(); !loaded) {
      load_failure_ = loaded.error().description;
    } else if (Status decoded = decode_images(*host_); !decoded) {
      load_failure_ = decoded.error().description;
    }
  }
  static void TearDownTestSuite() {
    host_.reset();
    shots_.clear();
  }

  // The page at `seconds`, taken once and kept for the suite.
  static const Shot& at(double seconds) {
    auto found = shots_.find(seconds);
    if (found == shots_.end()) found = shots_.emplace(seconds, take(seconds)).first;
    return found->second;
  }

 private:
  static Shot take(double seconds) {
    Shot shot;
    if (!load_failure_.empty()) {
      shot.failure = load_failure_;
      return shot;
    }
    shot.state = text_of(host_->evaluate(seek_script(seconds)));
    Result<Picture> picture = host_->snapshot();
    if (!picture) {
      shot.failure = picture.error().description;
      return shot;
    }
    shot.picture = std::move(picture).value();
    char name[64];
    std::snprintf(name, sizeof name, "start-page-%.1fs.png", seconds);
    std::filesystem::create_directories(MIROBE_PAGE_ARTIFACTS);
    shot.picture.save_png(std::string(MIROBE_PAGE_ARTIFACTS) + "/" + name);
    return shot;
  }

  static inline std::unique_ptr<PageHost> host_;
  static inline std::string load_failure_;
  static inline std::map<double, Shot> shots_;
};

#define ASSERT_SHOT(shot)                 \
  ASSERT_EQ((shot).failure, "");          \
  ASSERT_EQ((shot).picture.width, width); \
  ASSERT_EQ((shot).picture.height, height)

TEST_F(StartPageLook, AtOneSecondTheTextOnTheGreyGround) {
  const Shot& shot = at(1.0);
  ASSERT_SHOT(shot);
  EXPECT_EQ(shot.state, "4 1 0 0");
  const Picture& p = shot.picture;
  EXPECT_TRUE(grey_ground(p.at(5, 5)));
  EXPECT_GT(p.share(grey_ground), 0.80);
  EXPECT_GT(p.share(dark), 0.005) << "no heading text";
  EXPECT_EQ(p.share(dark, rider_top, rider_bottom), 0) << "the rider is already there";
  EXPECT_LT(p.share(orange_ish), 0.01);
}

TEST_F(StartPageLook, AtThreeAndAHalfSecondsTheRiderRidesInFromTheRight) {
  const Shot& shot = at(3.5);
  ASSERT_SHOT(shot);
  EXPECT_EQ(shot.state, "4 1 1 0");
  const Picture& p = shot.picture;
  EXPECT_TRUE(grey_ground(p.at(5, 5)));
  EXPECT_GT(p.share(dark, rider_top, rider_bottom), 0.01) << "no black rider above the text";
  const auto rider_x = p.mean_x(dark, rider_top, rider_bottom);
  ASSERT_TRUE(rider_x.has_value());
  EXPECT_GT(*rider_x, width * 0.55) << "the rider is not on its way in from the right";
  EXPECT_LT(*rider_x, width * 0.85) << "the rider is not yet inside the window";
}

TEST_F(StartPageLook, AtFiveSecondsTheRiderNearTheCentreBeforeTheOrange) {
  const Shot& shot = at(5.0);
  ASSERT_SHOT(shot);
  EXPECT_EQ(shot.state, "4 1 1 0");
  const Picture& p = shot.picture;
  EXPECT_TRUE(grey_ground(p.at(5, 5)));
  EXPECT_LT(p.share(orange_ish), 0.05);
  const auto rider_x = p.mean_x(dark, rider_top, rider_bottom);
  ASSERT_TRUE(rider_x.has_value()) << "nothing black above the text";
  EXPECT_NEAR(*rider_x, width / 2.0, 40) << "the rider does not stand over the middle";
}

TEST_F(StartPageLook, AtSixPointTwoSecondsTheOrangeLogoScreen) {
  const Shot& shot = at(6.2);
  ASSERT_SHOT(shot);
  EXPECT_EQ(shot.state, "4 0 0 1");
  const Picture& p = shot.picture;
  EXPECT_TRUE(orange_ground(p.at(5, 5)));
  EXPECT_GT(p.share(orange_ground), 0.85);
  EXPECT_GT(p.share(white), 0.001) << "no white logo";
  EXPECT_TRUE(white(p.at(676, 400))) << "the logo's white rim is not at the centre";
  const auto logo_x = p.mean_x(white, 0, height);
  ASSERT_TRUE(logo_x.has_value());
  EXPECT_NEAR(*logo_x, width / 2.0, 20);
}

TEST(StartPageReducedLook, TheOrangeLogoScreenFromTheStart) {
  PageHost host(PageOptions{width, height, Motion::reduced, AudioMode::running, true});
  ASSERT_TRUE(host.wait_until_loaded());
  ASSERT_TRUE(decode_images(host));
  Result<Picture> picture = host.snapshot();
  ASSERT_TRUE(picture) << picture.error().description;
  EXPECT_TRUE(orange_ground(picture->at(5, 5)));
  EXPECT_GT(picture->share(orange_ground), 0.85);
  EXPECT_GT(picture->share(white), 0.001) << "no white logo";
  const auto logo_x = picture->mean_x(white, 0, height);
  ASSERT_TRUE(logo_x.has_value());
  EXPECT_NEAR(*logo_x, width / 2.0, 20) << "the logo is not at the centre";
}

}  // namespace
}  // namespace mirobe::page_test
