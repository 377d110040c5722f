#pragma once
// A node that shows a rectangle of a texture: from a whole texture, a pixel
// rectangle of one, or a sprite frame (which also brings the untrimmed size,
// the offset, the rotation in the atlas and the mirrored mark). It draws one
// quad through the renderer.
//
// A draw extension (DrawProtocol) may be attached: the sprite calls it right
// before drawing itself, so what it draws lies behind the sprite. The
// extension is borrowed; whoever attaches one detaches it before it dies.
#include <cstdint>

#include "engine/render/RenderTypes.h"
#include "engine/scene/Node.h"

namespace kiln {

class GLProgramState;
class Renderer;
class SpriteFrame;
class Texture2D;

struct Color3B {
  uint8_t r = 255, g = 255, b = 255;
  Color3B() = default;
  Color3B(uint8_t r_, uint8_t g_, uint8_t b_) : r(r_), g(g_), b(b_) {}
  bool operator==(const Color3B&) const = default;
};

// Something a sprite draws along with itself.
class DrawProtocol {
 public:
  // Called while the sprite draws, after its quad and model-view transform
  // are current.
  virtual void onDraw(Renderer& renderer) = 0;

 protected:
  ~DrawProtocol() = default;
};

class Sprite : public Node {
 public:
  // All autoreleased; null when the argument is unusable.
  static Sprite* create();
  static Sprite* createWithTexture(Texture2D* texture);
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);

  Sprite();
  ~Sprite() override;

  // No texture: the sprite draws nothing until it gets one.
  bool init() override;
  // The whole texture (null: none).
  virtual bool initWithTexture(Texture2D* texture);
  virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
  virtual bool initWithSpriteFrame(SpriteFrame* frame);

  // ---- picture
  // Retained. Changing it keeps the texture rectangle; the default blend
  // function follows the texture's premultiplied alpha.
  virtual void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return texture_; }
  // A rectangle of the texture in pixels (y from the top row). The content
  // size becomes `untrimmedSize`; rotated means stored turned by 90 degrees
  // clockwise in the texture (the rectangle then covers height x width pixels).
  virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  void setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }
  const Rect& getTextureRect() const { return rect_; }
  bool isTextureRectRotated() const { return rectRotated_; }
  // The frame's texture, rectangle, offset and untrimmed size; the frame is
  // retained. Null does what clearSpriteFrame does.
  virtual void setSpriteFrame(SpriteFrame* frame);
  // The frame last set, or null (none set, or cleared).
  SpriteFrame* getSpriteFrame() const { return spriteFrame_; }
  bool isFrameDisplayed(const SpriteFrame* frame) const { return frame && frame == spriteFrame_; }
  // Drops the frame and shows nothing until a frame, a texture rectangle or
  // a texture is set again. The content size stays.
  void clearSpriteFrame();
  bool isPictureCleared() const { return cleared_; }

  void setFlippedX(bool flipped);
  void setFlippedY(bool flipped);
  bool isFlippedX() const { return flippedX_; }
  bool isFlippedY() const { return flippedY_; }

  // ---- colour and blending
  // Virtual so that nodes drawing quads of their own recolour them too.
  virtual void setColor(const Color3B& color);
  const Color3B& getColor() const { return color_; }
  virtual void setOpacity(uint8_t opacity);
  uint8_t getOpacity() const { return opacity_; }
  // What the vertices carry (sprites do not inherit their parents' colour).
  const Color3B& getDisplayedColor() const { return color_; }
  uint8_t getDisplayedOpacity() const { return opacity_; }
  // Whether the opacity also scales the colour (premultiplied textures).
  void setOpacityModifyRGB(bool modify);
  bool isOpacityModifyRGB() const { return opacityModifyRGB_; }
  // Once set by hand the blend function no longer follows the texture.
  void setBlendFunc(const BlendFunc& blend) {
    blend_ = blend;
    blendSet_ = true;
  }
  const BlendFunc& getBlendFunc() const { return blend_; }
  // Retained; null uses the built-in program for the texture (the
  // alpha-texture program when the texture has a separate alpha texture).
  void setGLProgramState(GLProgramState* state);
  GLProgramState* getGLProgramState() const;

  // ---- drawing
  // In the sprite's content coordinates.
  const V3F_C4B_T2F_Quad& getQuad() const { return quad_; }
  // The model-view matrix of the latest draw (the identity before the first).
  const Mat4& getModelViewTransform() const { return modelView_; }
  // Borrowed; null detaches.
  void setDrawExtension(DrawProtocol* extension) { drawExtension_ = extension; }
  DrawProtocol* getDrawExtension() const { return drawExtension_; }

  void draw(Renderer& renderer, const Mat4& transform) override;

 private:
  void updateQuadPositions();
  void updateQuadTexCoords();
  void updateQuadColor();
  void updateBlendFromTexture();
  bool effectiveFlipX() const;

  Texture2D* texture_ = nullptr;          // retained
  SpriteFrame* spriteFrame_ = nullptr;    // retained
  GLProgramState* programState_ = nullptr;  // retained; null: the built-in one
  Rect rect_;
  bool rectRotated_ = false;
  Vec2 unflippedOffset_;  // of the frame's centre from the untrimmed picture's
  bool cleared_ = false;
  bool flippedX_ = false, flippedY_ = false;
  bool blendSet_ = false;  // the blend function was chosen by hand
  Color3B color_;
  uint8_t opacity_ = 255;
  bool opacityModifyRGB_ = false;
  BlendFunc blend_ = BlendFunc::alphaNonPremultiplied();
  V3F_C4B_T2F_Quad quad_{};
  Mat4 modelView_;
  DrawProtocol* drawExtension_ = nullptr;  // borrowed
};

}  // namespace kiln
