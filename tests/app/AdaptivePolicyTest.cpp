// The adaptive design-resolution policy (code 5) over screen sizes.
#include "engine/app/Director.h"
#include "engine/app/GLView.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Each row holds a frame size with the content scale and design size expected when 1136x640 is
// asked for. The parameterized test builds a view, sets the policy, then compares the view, the
// Director and the viewport with the row; a separate test checks letterboxing under SHOW_ALL. The
// Director is a singleton that also carries the content scale, so it is destroyed after each case.
struct PolicyCase {
  float frameWidth, frameHeight;
  float contentScale;
  float designWidth, designHeight;
};

class AdaptivePolicyTest : public ::testing::TestWithParam<PolicyCase> {
 protected:
  // GoogleTest runs this after a failed row too, so the next row still starts with a new Director.
  void TearDown() override { Director::destroyInstance(); }
};

TEST_P(AdaptivePolicyTest, DesignSizeScaleAndViewport) {
  const PolicyCase& c = GetParam();
  GLView* view = new GLView("test", c.frameWidth, c.frameHeight);
  view->setDesignResolutionSize(1136, 640, ResolutionPolicy::ADAPTIVE);
  EXPECT_FLOAT_EQ(view->getContentScaleFactor(), c.contentScale);
  EXPECT_FLOAT_EQ(Director::getInstance()->getContentScaleFactor(), c.contentScale);
  EXPECT_NEAR(view->getDesignResolutionSize().width, c.designWidth, 0.01);
  EXPECT_NEAR(view->getDesignResolutionSize().height, c.designHeight, 0.01);
  EXPECT_EQ(Director::getInstance()->getWinSize(), view->getDesignResolutionSize());
  // The two expected scales are equal in every row, so nothing is stretched: 800x400 gives
  // 800/1280 = 400/640 = 0.625.
  EXPECT_NEAR(view->getScaleX(), c.frameWidth / c.designWidth, 1e-4);
  EXPECT_NEAR(view->getScaleY(), c.frameHeight / c.designHeight, 1e-4);
  // The scaled design size covers the frame, centred.
  const Rect vp = view->getViewportRect();
  EXPECT_NEAR(vp.size.width, c.frameWidth, 0.01);
  EXPECT_NEAR(vp.size.height, c.frameHeight, 0.01);
  EXPECT_NEAR(vp.origin.x, 0, 0.01);
  EXPECT_NEAR(vp.origin.y, 0, 0.01);
  view->release();
}

INSTANTIATE_TEST_SUITE_P(Screens, AdaptivePolicyTest,
                         ::testing::Values(PolicyCase{2560, 1440, 2.0f, 1280, 720},
                                           PolicyCase{1920, 1080, 1.5f, 1280, 720},
                                           PolicyCase{1280, 720, 1.0f, 1280, 720},
                                           PolicyCase{800, 400, 1.0f, 1280, 640},
                                           PolicyCase{1136, 640, 1.0f, 1136, 640},
                                           PolicyCase{2048, 1001, 1.5f, 2048 / 1.5f, 1001 / 1.5f},
                                           PolicyCase{1000, 1000, 1.0f, 1000, 1000},
                                           PolicyCase{960, 479, 1.0f, 640 * 960 / 479.0f, 640}),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) {
                           // GoogleTest needs unique names without punctuation, so the sizes are
                           // cut to integers; two rows with the same frame size would clash.
                           return std::to_string(static_cast<int>(info.param.frameWidth)) + "x" +
                                  std::to_string(static_cast<int>(info.param.frameHeight));
                         });

TEST(ResolutionPolicyTest, ShowAllLetterboxesAndCentres) {
  GLView* view = new GLView("test", 1000, 1000);
  // The axes would allow 1000/500 = 2 and 1000/250 = 4. The smaller wins, so the picture is 250 *
  // 2 = 500 high with a bar of (1000 - 500) / 2 = 250 on either side.
  view->setDesignResolutionSize(500, 250, ResolutionPolicy::SHOW_ALL);
  EXPECT_FLOAT_EQ(view->getScaleX(), 2.0f);
  EXPECT_FLOAT_EQ(view->getScaleY(), 2.0f);
  const Rect vp = view->getViewportRect();
  EXPECT_FLOAT_EQ(vp.size.height, 500);
  EXPECT_FLOAT_EQ(vp.origin.y, 250);
  view->release();
  Director::destroyInstance();
}

}  // namespace
}  // namespace kiln
