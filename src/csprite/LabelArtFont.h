#pragma once
// LabelArtFont: a row of pictures from one packed sprite, such as numbers
// drawn as images. Each content entry names an animation of the sheet; the
// label shows the first frame of each, side by side, as one batch of quads.
//
// The label either loads its own sheet (initWithSpriteFile) or gets the
// sheet of the ArtFontBatchNode it is added to. It holds a reference on the
// sheet it draws (the "current" one) until that changes or the label dies.
// UVs come from each frame's own texture, and consecutive quads on one
// texture are drawn by one quad draw, so a sheet spread over several images
// draws right.
#include <cstdint>
#include <string>
#include <vector>

#include "app/StackString.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/Sprite.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class ResCsprite;
class ResObj;
class SpriteFrame;
class Texture2D;

// How a texture is drawn by art-font labels: 1 with a separate alpha
// texture, else 2 for the 16-bit formats (RGB565, RGBA4444, RGB5A1), else 0.
// Kind 1 takes the alpha-texture program; 0 and 2 the plain textured one.
int artFontTextureKind(const Texture2D* texture);
const char* artFontProgramName(int kind);

class LabelArtFont : public Sprite, public ResourceProtocol {
 public:
  static constexpr uint8_t kLoadPriority = 2;
  static constexpr size_t kNameBytes = 64;  // a NUL-terminated name of at most 63 characters
  struct ImageName {
    char text[kNameBytes];
  };
  // Consecutive quads on one texture: one quad draw.
  struct Run {
    Texture2D* texture = nullptr;  // retained
    uint32_t first = 0, count = 0;
  };

  // Autoreleased.
  static LabelArtFont* create();
  static LabelArtFont* createWithSpriteFile(const char* name);

  LabelArtFont();
  ~LabelArtFont() override;

  // Drops the previous request and sheet held, then asks the sprite
  // registry for `name` (null: empty) at priority 2 and holds it.
  bool initWithSpriteFile(const char* name);
  // A Loaded sheet other than the current one becomes current: the program
  // follows its first texture's kind, the blend is the default for it, and
  // the quads are rebuilt at the next visit.
  void setResource(ResObj* res, void* extra) override;

  // One picture name (cut to 63 characters); null does nothing.
  void addContent(const char* name);
  // prefix + c for every character c of `text`; nothing when either is null.
  void addContent(const char* text, const char* prefix);
  void clearContent();
  // Space after every picture, the last included.
  void setHorzSpace(float space);
  float getHorzSpace() const { return horzSpace_; }
  // 0..4 set the anchor (0.5,1) (0.5,0.5) (0.5,0) (1,0.5) (0,0.5); other
  // types are stored and change no anchor.
  void setAlignType(int type);
  int getAlignType() const { return alignType_; }

  void setColor(const Color3B& color) override;
  void setOpacity(uint8_t opacity) override;

  // One quad per content entry; those past the pictures found are zero.
  size_t getQuadCount() const { return quads_.size(); }
  const V3F_C4B_T2F_Quad* getQuadPtr() const { return quads_.empty() ? nullptr : quads_.data(); }
  // The quads that show a picture (the first ones) and their draws.
  size_t getBuiltQuadCount() const { return built_; }
  const std::vector<Run>& getRuns() const { return runs_; }

  // Lays the pictures out from the current sheet (visit calls it when a
  // content or spacing change asks for it).
  void BuildVertices();

  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  void draw(Renderer& renderer, const Mat4& transform) override;

  // ---- state, for scripts and tests
  const char* getResName() const { return resName_.c_str(); }
  ResObj* getHeldResource() const { return held_; }
  ResCsprite* getCurrentResource() const { return current_; }
  uint32_t getPendingLoad() const { return pendingLoad_; }
  size_t getImageNameCount() const { return names_.size(); }
  const char* getImageName(size_t i) const { return i < names_.size() ? names_[i].text : nullptr; }
  bool isRebuildNeeded() const { return rebuild_; }
  bool isContentChanged() const { return contentChanged_; }
  // The names joined by commas (log lines).
  std::string describeContent() const;

  // Quads, runs and names agree; false (with a log line) otherwise.
  bool validate() const;

 private:
  void appendName(const char* prefix, size_t prefixLength, const char* rest, size_t restLength);
  void contentChanged();
  void releaseRuns();
  void updateColor();
  Color4B vertexColour() const;

  StackStringT<char, 256> resName_;
  uint32_t pendingLoad_ = 0;
  ResObj* held_ = nullptr;           // retained: the sheet this label asked for
  ResCsprite* current_ = nullptr;    // retained: the sheet drawn
  std::vector<ImageName> names_;
  std::vector<V3F_C4B_T2F_Quad> quads_;
  std::vector<Run> runs_;
  std::vector<SpriteFrame*> found_;  // borrowed during a build
  size_t built_ = 0;
  float horzSpace_ = 0;
  int alignType_ = 2;
  bool rebuild_ = false;
  bool contentChanged_ = false;
  Mat4 drawTransform_;  // of the latest draw
};

}  // namespace kiln
