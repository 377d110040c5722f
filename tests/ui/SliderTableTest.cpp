// The slider's thumb and progress layout worked out by hand, its cached
// local rectangle, and the fixed table view keeping its cells across
// scrolling, reloads and direction changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/AutoreleasePool.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ControlSlider.h"
#include "ui/ControlPropertyManager.h"
#include "ui/PropertySet.h"
#include "ui/TableViewFixData.h"

namespace kiln {
namespace {

TEST(SliderLayout, ThumbAndProgressTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float min, max, allowedMin, value;
    float thumbX, progressWidth;
  };
  // Track 200 wide; the progress picture's rect starts at (3, 4), 10 high.
  const Case cases[] = {
      {"value at min", 0, 10, 0, 0, 0, 0},
      {"middle", 0, 10, 0, 5, 100, 100},
      {"at max", 0, 10, 0, 10, 200, 200},
      {"shifted range", -20, 20, -20, 10, 150, 150},
      {"max == min", 5, 5, 5, 5, 0, 0},
      {"below min (allowed lower)", 0, 10, -10, -5, -100, 0},
      {"nan range", 0, nan, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoreleasePool pool;
    ControlSlider* s = ControlSlider::create();
    Sprite* track = Sprite::create();
    track->setContentSize(Size(200, 20));
    Sprite* bar = Sprite::create();
    bar->setTextureRect(Rect(3, 4, 200, 10));
    Sprite* thumb = Sprite::create();
    thumb->setPosition(7, 9);
    s->setBackgroundSprite(track);
    s->setProgressSprite(bar);
    s->setThumbSprite(thumb);
    s->setMinimumValue(c.min);
    s->setMaximumValue(c.max);
    s->setMinimumAllowedValue(c.allowedMin);
    s->setMaximumAllowedValue(std::isfinite(c.max) ? c.max : 0);
    s->setValue(c.value);
    EXPECT_FLOAT_EQ(thumb->getPosition().x, c.thumbX);
    EXPECT_FLOAT_EQ(thumb->getPosition().y, 9);
    EXPECT_EQ(bar->getTextureRect(), Rect(3, 4, c.progressWidth, 10));
  }
}

TEST(SliderLayout, ContentSizeAndLocalRect) {
  AutoreleasePool pool;
  ControlSlider* s = ControlSlider::create();
  Sprite* thumb = Sprite::create();
  thumb->setContentSize(Size(20, 40));
  thumb->setAnchorPoint(Vec2(0.5f, 0.5f));
  s->setThumbSprite(thumb);  // no track or progress: no layout
  thumb->setPosition(0, 10);
  s->setValue(0.5f);
  EXPECT_EQ(thumb->getPosition(), Vec2(0, 10));
  s->setAnchorPoint(Vec2(0.5f, 0.5f));
  s->setContentSize(Size(100, 30));  // size and anchor only
  EXPECT_EQ(thumb->getPosition(), Vec2(0, 10));
  // The slider's box merged with the thumb's (-10..10, -10..30).
  EXPECT_EQ(s->getLocalRect(), Rect(-10, -10, 110, 40));
  s->setContentSize(Size(300, 30));
  EXPECT_EQ(s->getLocalRect(), Rect(-10, -10, 110, 40));  // made once
}

// Track and bar start at the left edge on the thumb's line; the touch that
// began on the slider drives it outside too, held at the nearer end.
TEST(SliderLayout, PicturesOnTheThumbLineAndATouchFollowedOutside) {
  AutoreleasePool pool;
  ControlSlider* s = ControlSlider::create();
  s->setAnchorPoint(Vec2(0, 0));
  s->setContentSize(Size(200, 20));
  Sprite* track = Sprite::create();
  track->setContentSize(Size(200, 10));
  Sprite* bar = Sprite::create();
  bar->setTextureRect(Rect(0, 0, 200, 10));
  Sprite* thumb = Sprite::create();
  thumb->setPosition(0, 10);
  s->setBackgroundSprite(track);
  s->setProgressSprite(bar);
  s->setThumbSprite(thumb);
  s->setMaximumValue(10);
  s->setMaximumAllowedValue(10);
  for (Sprite* n : {track, bar}) {
    EXPECT_EQ(n->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_EQ(n->getPosition(), Vec2(0, 10));
  }
  Touch t;
  t.id = 3;
  t.location = Vec2(50, 10);
  ASSERT_TRUE(s->onTouchBegan(t));
  const struct {
    float x, value, thumbX;
  } moves[] = {{100, 5, 100}, {320, 10, 200}, {-40, 0, 0}, {150, 7.5f, 150}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.x);
    t.previousLocation = t.location;
    t.location = Vec2(m.x, 10);
    s->onTouchMoved(t);
    EXPECT_FLOAT_EQ(s->getValue(), m.value);
    EXPECT_FLOAT_EQ(thumb->getPosition().x, m.thumbX);
    EXPECT_FLOAT_EQ(bar->getTextureRect().size.width, m.thumbX);
  }
  s->onTouchEnded(t);
  t.location = Vec2(20, 10);
  s->onTouchMoved(t);  // after the end: nothing
  EXPECT_FLOAT_EQ(s->getValue(), 7.5f);
}

// A drag holds the rows inside the view at both ends; offsets set directly
// are taken as given.
TEST(FixedTable, ADragStopsAtTheEnds) {
  AutoreleasePool pool;
  TableViewFixData* t = TableViewFixData::create(Size(100, 200), Size(100, 40), 20);
  t->setContentOffset(Vec2(0, -600));  // the first rows
  Touch touch;
  touch.id = 1;
  touch.location = Vec2(50, 100);
  ASSERT_TRUE(t->onTouchBegan(touch));
  const struct {
    float dy, offset;
    unsigned shownFirst;
  } drags[] = {{120, -480, 3}, {1000, 0, 15}, {-5000, -600, 0}, {-1, -600, 0}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.dy);
    touch.previousLocation = touch.location;
    touch.location = Vec2(50, touch.location.y + d.dy);
    t->onTouchMoved(touch);
    EXPECT_EQ(t->getContentOffset(), Vec2(0, d.offset));
    EXPECT_NE(t->cellAtIndex(d.shownFirst), nullptr);
    if (d.shownFirst > 0) {
      EXPECT_EQ(t->cellAtIndex(d.shownFirst - 1), nullptr);
    }
  }
  t->onTouchEnded(touch);
  t->setContentOffset(Vec2(0, 20));
  EXPECT_EQ(t->getContentOffset(), Vec2(0, 20));
}

TEST(FixedTable, CellsKeepTheirContent) {
  AutoreleasePool pool;
  TableViewFixData* t = TableViewFixData::create(Size(100, 200), Size(100, 40), 20);
  t->retain();
  EXPECT_EQ(t->getContentSize(), Size(100, 200));
  EXPECT_EQ(t->visibleCellCount(), 5u);
  // Top-down fill: offset 0 shows the last cells; -(800 - 200) the first.
  t->setContentOffset(Vec2(0, -600));
  Node* cell0 = t->cellAtIndex(0);
  ASSERT_NE(cell0, nullptr);
  EXPECT_EQ(cell0, t->getFixedCell());
  Node* inCell0 = Node::create();
  cell0->addChild(inCell0);
  Node* cell3 = t->cellAtIndex(3);
  ASSERT_NE(cell3, nullptr);
  Node* inCell3 = Node::create();
  cell3->addChild(inCell3);
  EXPECT_EQ(cell3->getContentSize(), Size(100, 40));

  t->setContentOffset(Vec2(0, 0));  // to the end
  EXPECT_EQ(t->cellAtIndex(0), nullptr);
  EXPECT_EQ(t->cellAtIndex(3), nullptr);
  EXPECT_EQ(t->keptCellCount(), 4u);  // 1..4; cell 0 is kept apart
  pool.clear();
  t->setContentOffset(Vec2(0, -600));  // and back
  EXPECT_EQ(t->cellAtIndex(0), cell0);
  EXPECT_EQ(t->cellAtIndex(3), cell3);
  EXPECT_EQ(cell0->getChildren().size(), 1u);
  EXPECT_EQ(cell0->getChildren()[0], inCell0);
  EXPECT_EQ(cell3->getChildren()[0], inCell3);

  // setCellNum reloads: the cells shown come back from the kept ones.
  t->setCellNum(4);
  EXPECT_EQ(t->getCellNum(), 4u);
  EXPECT_EQ(t->getContainer()->getContentSize(), Size(100, 160));
  EXPECT_EQ(t->keptCellCount(), 3u);  // 1..3; those past the end are let go
  t->setContentOffset(Vec2(0, 0));
  EXPECT_EQ(t->visibleCellCount(), 4u);
  EXPECT_EQ(t->cellAtIndex(3), cell3);

  // setDirection: unchanged does not reload (the same offset stays), a change does.
  t->setContentOffset(Vec2(0, 20));
  const Vec2 before = t->getContentOffset();
  t->setDirection(t->getDirection());
  EXPECT_EQ(t->getContentOffset(), before);
  EXPECT_EQ(t->getContainer()->getContentSize(), Size(100, 160));
  t->setDirection(ScrollView::kHorizontal);
  EXPECT_EQ(t->getContainer()->getContentSize(), Size(400, 40));
  EXPECT_EQ(t->cellAtIndex(0), cell0);
  EXPECT_EQ(t->cellAtIndex(0)->getPosition(), Vec2(0, 0));

  // A zero cell size shows nothing.
  t->setCellSize(Size(0, 0));
  EXPECT_EQ(t->visibleCellCount(), 0u);
  t->release();
}

TEST(FixedTable, NegativeCellNumAllocatesNothing) {
  AutoreleasePool pool;
  TableViewFixData* t = TableViewFixData::create(Size(100, 200), Size(100, 40), 20);
  PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(TableViewFixData::kGUIType);
  ASSERT_NE(set, nullptr);
  set->setProperty(t, "CellNum", "-1");
  EXPECT_EQ(t->getCellNum(), 0u);
  EXPECT_EQ(t->visibleCellCount(), 0u);
  set->setProperty(t, "CellNum", "100000");
  EXPECT_EQ(t->getCellNum(), 100000u);
  EXPECT_EQ(t->visibleCellCount(), 5u);
  ControlPropertyManager::releaseInstance();
}

}  // namespace
}  // namespace kiln
