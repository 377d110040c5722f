// ArtFontBatchNode: one load for many labels; children only once the sheet
// is there, only art-font labels, kept in the order added.
#include <gtest/gtest.h>

#include "ArtFontFixture.h"
#include "csprite/ArtFontBatchNode.h"
#include "csprite/LabelArtFont.h"
#include "csprite/ResCsprite.h"
#include "engine/scene/Sprite.h"

namespace kiln::test {
namespace {

using ArtFontBatchNodeTest = ArtFontFixture;

// One run covers both states of the batch node: while its load is pending a child is refused and
// logged, and once the frames have let the load finish, children are taken and have the sheet
// straight after addChild, before any visit.
TEST_F(ArtFontBatchNodeTest, ChildrenBeforeTheLoadAreRefusedAfterItTheyShareTheSheet) {
  ArtFontBatchNode* batch = ArtFontBatchNode::createWithSpriteFile(kSheet);
  scene_->addChild(batch);
  EXPECT_TRUE(batch->isPending());
  ASSERT_TRUE(batch->getResource());

  LabelArtFont* early = LabelArtFont::create();
  early->retain();  // refused, it would go with the frame's autorelease pool
  early->setName("early");
  // The prefix goes before each character, so "12" with "p" becomes p1 and p2, the names the
  // refusal message lists.
  early->addContent("12", "p");
  batch->addChild(early, 0, -1);
  EXPECT_TRUE(batch->getChildren().empty());
  EXPECT_TRUE(logs().contains("child \"early\" [p1,p2] not added"));

  ASSERT_TRUE(frameUntil([&] { return !batch->isPending(); }));
  ResCsprite* sheet = batch->getResource();
  ASSERT_TRUE(sheet->IsLoaded());
  EXPECT_EQ(early->getCurrentResource(), nullptr);
  early->release();

  // After the load: added, in the order added whatever their z, with the sheet.
  LabelArtFont* labels[3];
  // A sort by z would give labels[1], labels[2], labels[0]; the checks below expect 0, 1, 2 even
  // after sortAllChildren.
  const int zs[] = {5, -3, 0};
  for (int i = 0; i < 3; ++i) {
    labels[i] = LabelArtFont::create();
    labels[i]->addContent(std::to_string(i).c_str(), "p");
    batch->addChild(labels[i], zs[i], 10 + i);
    EXPECT_EQ(labels[i]->getCurrentResource(), sheet);
  }
  batch->sortAllChildren();
  steps(2, kDt);
  ASSERT_EQ(batch->getChildren().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batch->getChildren()[i], labels[i]);
    EXPECT_EQ(labels[i]->getTag(), 10 + i);
    EXPECT_FLOAT_EQ(labels[i]->getContentSize().width, 10) << "built by the scene's visit";
  }

  // Its own setResource hands the sheet to every child again.
  ResCsprite* wide = hold(kSheetWide, 1);
  // The labels are moved to another sheet first, so the check after batch->setResource cannot pass
  // on what addChild left behind.
  for (LabelArtFont* label : labels) label->setResource(wide, nullptr);
  batch->setResource(sheet, nullptr);
  for (LabelArtFont* label : labels) EXPECT_EQ(label->getCurrentResource(), sheet);
}

TEST_F(ArtFontBatchNodeTest, OnlyArtFontLabelsAreTakenAsChildren) {
  ArtFontBatchNode* batch = ArtFontBatchNode::createWithSpriteFile(kSheet);
  scene_->addChild(batch);
  // While the load is pending even a LabelArtFont is refused, so only after this wait does a
  // refusal show the check of the type.
  ASSERT_TRUE(frameUntil([&] { return !batch->isPending(); }));
  Sprite* sprite = Sprite::create();
  sprite->setName("plain");
  batch->addChild(sprite, 0, -1);
  batch->addChild(nullptr, 0, -1);
  EXPECT_TRUE(batch->getChildren().empty());
  EXPECT_TRUE(logs().contains("only LabelArtFont children are taken; child \"plain\" refused"));
  EXPECT_TRUE(logs().contains("ArtFontBatchNode: a null child is refused"));
}

TEST_F(ArtFontBatchNodeTest, ALabelOutlivingItsBatchKeepsTheSheetItDraws) {
  ArtFontBatchNode* batch = ArtFontBatchNode::createWithSpriteFile(kSheetPremul);
  scene_->addChild(batch);
  ASSERT_TRUE(frameUntil([&] { return !batch->isPending(); }));
  LabelArtFont* label = LabelArtFont::create();
  label->addContent("120", "p");
  batch->addChild(label, 0, -1);
  // This reference keeps the label alive past removeFromParent and the frames below; the release
  // at the end gives it back.
  label->retain();
  label->removeFromParent();
  batch->removeFromParent();  // the batch and its loader go
  steps(2, kDt);
  ASSERT_TRUE(label->getCurrentResource());
  EXPECT_TRUE(label->getCurrentResource()->IsLoaded());
  RecordingRenderer renderer;
  label->visit(renderer, Mat4());
  EXPECT_EQ(renderer.draws.size(), 1u);
  // p1, p2 and p0 are 10 wide each, which makes 30. hold() is not used in this test, so the sheet
  // stays loaded without the fixture's help.
  EXPECT_FLOAT_EQ(label->getContentSize().width, 30);
  label->release();
}

}  // namespace
}  // namespace kiln::test
