/*
 * Ties a texture's lifetime to the frames showing it: create takes one reference on a non-null
 * texture, and the destructor gives that same one back.
 */
#include "engine/scene/SpriteFrame.h"

#include "engine/render/Texture2D.h"

namespace kiln {

SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize) {
  auto* frame = new SpriteFrame;
  frame->texture_ = texture;
  if (texture) texture->retain();
  frame->rect_ = rect;
  frame->rotated_ = rotated;
  frame->offset_ = offset;
  frame->originalSize_ = originalSize;
  return frame;
}

SpriteFrame::~SpriteFrame() {
  if (texture_) texture_->release();
}

}  // namespace kiln
