#include "csprite/ArtFontBatchNode.h"

#include <vector>

#include "csprite/LabelArtFont.h"
#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteLoader.h"
#include "engine/core/Log.h"

namespace kiln {

ArtFontBatchNode* ArtFontBatchNode::createWithSpriteFile(const char* name) {
  auto* node = new ArtFontBatchNode(name);
  node->init();
  node->autorelease();
  return node;
}

ArtFontBatchNode::ArtFontBatchNode(const char* name)
    : loader_(std::make_unique<ResCspriteLoader>(name ? name : "", this, kLoadPriority)) {}

ArtFontBatchNode::~ArtFontBatchNode() = default;

ResCsprite* ArtFontBatchNode::getResource() const { return loader_->get(); }

void ArtFontBatchNode::addChild(Node* child, int localZOrder, int tag) {
  if (!child) {
    log("ArtFontBatchNode: a null child is refused");
    return;
  }
  auto* label = dynamic_cast<LabelArtFont*>(child);
  if (!label) {
    log("ArtFontBatchNode: only LabelArtFont children are taken; child \"%s\" refused", child->getName().c_str());
    return;
  }
  ResObj* sheet = loader_->resource();
  if (!sheet || sheet->GetState() != Loaded) {
    log("ArtFontBatchNode: sheet \"%s\" not loaded yet; child \"%s\" [%s] not added", sheet ? sheet->GetName() : "",
        child->getName().c_str(), label->describeContent().c_str());
    return;
  }
  Node::addChild(child, localZOrder, tag);
  label->setResource(sheet, nullptr);
}

void ArtFontBatchNode::setResource(ResObj* res, void* extra) {
  (void)extra;
  if (!res || res->GetState() != Loaded) return;
  pending_ = false;
  const std::vector<Node*> children = getChildren();  // a child's call may not reorder us, but be safe
  for (Node* child : children)
    if (auto* label = dynamic_cast<LabelArtFont*>(child)) label->setResource(res, nullptr);
}

}  // namespace kiln
