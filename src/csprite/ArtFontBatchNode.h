#pragma once
// ArtFontBatchNode: loads one packed sprite and hands it to all of its
// LabelArtFont children, so that many labels share one load. Only art-font
// labels are taken as children, and only once the sheet has loaded; until
// then an added child is refused with a log line (a script-made label that
// was never parented is then emptied at the end of the frame, like any
// unparented autoreleased node). Children keep the order in which they
// were added.
#include <memory>

#include "engine/scene/Node.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class ResCsprite;
class ResCspriteLoader;
class ResObj;

class ArtFontBatchNode : public Node, public ResourceProtocol {
 public:
  static constexpr uint8_t kLoadPriority = 2;

  // Autoreleased.
  static ArtFontBatchNode* createWithSpriteFile(const char* name);

  explicit ArtFontBatchNode(const char* name);
  ~ArtFontBatchNode() override;

  void addChild(Node* child, int localZOrder = 0, int tag = -1) override;
  // Loaded: no longer pending, and every child gets the sheet.
  void setResource(ResObj* res, void* extra) override;
  // Children stay in the order added.
  void sortAllChildren() override {}

  bool isPending() const { return pending_; }
  // The sheet asked for (any state), or null.
  ResCsprite* getResource() const;

 private:
  std::unique_ptr<ResCspriteLoader> loader_;
  bool pending_ = true;
};

}  // namespace kiln
