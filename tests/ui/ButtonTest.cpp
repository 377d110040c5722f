// Buttons and nine-slice views: the state's pictures, margins, zoom, titles
// and their property rows.
#include <gtest/gtest.h>

#include "engine/app/Director.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/text/FontMetrics.h"
#include "engine/text/Label.h"
#include "engine/ui/ControlButton.h"
#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/Scale9SpriteUI.h"

namespace kiln {
namespace {

// Checks buttons through their property rows and through direct calls, and nine-slice sprites by
// the number of slices they build. The fixture switches to fixed font metrics before launch, so
// that expected sizes do not depend on a font, then runs an empty scene and fetches the property
// set for type 5. TearDown() releases the managers and the metrics before the engine fixture shuts
// down; set_ comes from one of those managers and must not be used after that.
class ButtonTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    test::EngineFixture::SetUp();
    FontMetrics::getInstance()->setFixedMetrics(true);
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    launch(1136, 640);
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    steps(2);
    set_ = ControlPropertyManager::sharePropManger()->getPropertySet(5);
  }
  void TearDown() override {
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    FontMetrics::destroyInstance();
    test::EngineFixture::TearDown();
  }
  Scene* scene_ = nullptr;
  PropertySet* set_ = nullptr;
};

TEST_F(ButtonTest, Properties) {
  ASSERT_NE(set_, nullptr);
  // The number 5 selects the button's factory here and its property set in SetUp(), and the
  // control reports it back as its type.
  auto* b = static_cast<ControlButton*>(ControlFactoryManager::shareControlFactoryMgr()->getFactory(5)->CreateControl());
  EXPECT_EQ(b->getGUIType(), 5);
  // The rows run in order on one button, so their order matters. Dimensions and the two stroke
  // rows keep their defaults until StateNormalTitle gives the button a text title; the same rows
  // then take effect. A six-digit colour gets full alpha: FF0000 reads back as FFFF0000.
  const struct {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"HorizontalMargin", "5", "5"},
      {"VerticalMargin", "7", "7"},
      {"Dimensions", "{50, 20}", "{0, 0}"},  // no text title yet: nothing changes
      {"TitleStrokeEnable", "true", "false"},
      {"TitleStrokeColor", "FF112233", "00000000"},
      {"StateNormalTitle", "Play", "Play"},
      {"StateNormalTitleSize", "20", "20.0"},
      {"StateNormalTitleColor", "FF0000", "FFFF0000"},
      {"TitleStrokeEnable", "true", "true"},
      {"TitleStrokeColor", "FF112233", "FF112233"},
      {"Dimensions", "{50, 20}", "{50, 20}"},
      {"StateNormalBackgroundSprite", "ui.csprite:button", "ui.csprite:button"},
      {"StateHighlightedBackgroundSprite", "ui.csprite:pressed", "ui.csprite:pressed"},
      {"StateHighlightedBackgroundSprite", "", ""},
      {"StateDisabledBackgroundSprite", "plain.png", "plain.png"},
      {"ZoomOnTouchDown", "no", "false"},
      {"LabelAnchorPoint", "{0, 1}", "{0.0, 1.0}"},
      {"TouchEnabled", "false", "false"},
      {"Type", "", "ControlButton"},
  };
  for (const auto& c : cases) {
    set_->setProperty(b, c.name, c.text);
    EXPECT_EQ(set_->getProperty(b, c.name), c.want) << c.name << " from " << c.text;
  }
  // The getters show that the text reached the button itself.
  EXPECT_EQ(b->getHorizontalMargin(), 5);
  EXPECT_EQ(b->getVerticalMargin(), 7);
  EXPECT_EQ(b->getBackgroundSpriteForState(Control::kStateHighlighted), nullptr);
  // The same property can have a different default in each set: false in set 1, true for buttons.
  EXPECT_EQ(ControlPropertyManager::sharePropManger()->getPropertySet(1)->getPropertyDefault("TouchEnabled"), "false");
  EXPECT_EQ(set_->getPropertyDefault("TouchEnabled"), "true");
  // A title that is a picture: the text-title rows fall back to their defaults.
  set_->setProperty(b, "StateNormalResTitle", "ui.csprite:caption");
  EXPECT_EQ(set_->getProperty(b, "StateNormalResTitle"), "ui.csprite:caption");
  // This row read FF112233, and Dimensions {50, 20}, while the title was text.
  EXPECT_EQ(set_->getProperty(b, "TitleStrokeColor"), "00000000");
  EXPECT_EQ(set_->getProperty(b, "Dimensions"), "{0, 0}");
}

TEST_F(ButtonTest, StatePicturesAndZoom) {
  ControlButton* b = ControlButton::create();
  Node* normal = Node::create();
  Node* pressed = Node::create();
  b->setBackgroundSpriteForState(normal, Control::kStateNormal);
  b->setBackgroundSpriteForState(pressed, Control::kStateHighlighted);
  b->setTitleForState("OK", Control::kStateNormal);
  b->setAdjustBackgroundImage(true);
  // Fixed metrics: "OK" at 12 is 12 x 12; margins (8, 2).
  EXPECT_EQ(b->getContentSize(), Size(28, 16));
  // The background takes the button's size, which comes from the title plus both margins: 12 + 2 x
  // 8 = 28 wide and 12 + 2 x 2 = 16 high.
  EXPECT_EQ(normal->getContentSize(), Size(28, 16));
  EXPECT_EQ(b->getCurrentBackground(), normal);
  b->setHighlighted(true);
  EXPECT_EQ(b->getCurrentBackground(), pressed);
  // The replaced picture is detached from the button, yet it stays assigned to its state and comes
  // back when the highlight ends.
  EXPECT_EQ(normal->getParent(), nullptr);
  // Highlighting also zooms the button by a tenth, and ending it must restore the scale exactly.
  EXPECT_FLOAT_EQ(b->getScaleX(), 1.1f);
  b->setHighlighted(false);
  EXPECT_EQ(b->getCurrentBackground(), normal);
  EXPECT_FLOAT_EQ(b->getScaleX(), 1.0f);
  b->setEnabled(false);  // no disabled picture: normal's shows
  EXPECT_EQ(b->getCurrentBackground(), normal);
  // The title falls back to the normal state's in the same way as the picture.
  EXPECT_EQ(b->getTitleForState(Control::kStateDisabled), "OK");
}

TEST_F(ButtonTest, NineSlices) {
  std::vector<uint8_t> pixels(30 * 30 * 4, 255);
  Texture2D* tex = Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 30, 30);
  ASSERT_NE(tex, nullptr);
  SpriteFrame* frame = SpriteFrame::create(tex, Rect(0, 0, 30, 30), false, Vec2(), Size(30, 30));
  ASSERT_NE(frame, nullptr);
  Scale9Sprite* s = Scale9Sprite::create();
  s->setSpriteFrame(frame);
  EXPECT_EQ(s->getContentSize(), Size(30, 30));
  EXPECT_EQ(s->getSliceCount(), 9u);
  // The insets leave 5 pixels on each side of the 30-pixel frame, since 30 - 5 - 20 = 5. At 100 x
  // 40 the centre has room to stretch, so all nine slices remain.
  s->setCapInsets(Rect(5, 5, 20, 20));
  s->setContentSize(Size(100, 40));
  EXPECT_EQ(s->getSliceCount(), 9u);
  s->setScale9Enabled(false);
  EXPECT_EQ(s->getSliceCount(), 1u);
  s->setContentSize(Size(4, 4));  // smaller than the corners: they shrink, nothing breaks
  // The size was set while slicing was off, so turning it on must rebuild for 4 x 4. Two 5-pixel
  // corners need 10, which leaves no room for edges or centre: only the four corners are built.
  s->setScale9Enabled(true);
  EXPECT_EQ(s->getSliceCount(), 4u);
  EXPECT_EQ(Scale9SpriteUI::create()->getGUIType(), 4);
  frame->release();  // the creator's reference; the view keeps its own
}

}  // namespace
}  // namespace kiln
