/*
 * Turns a list of picture names into one row of textured quads and draws them in runs of equal
 * texture. The setters for content and spacing only mark the label; visit lays the row out again
 * when the label is visible and has both a sheet and names, and draw then submits the runs. Sheets
 * come in through setResource, which also picks program and blend. The sheet asked for and the
 * sheet drawn are held by separate references, so the old row can stay on show while a new sheet
 * loads.
 */
#include "csprite/LabelArtFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "engine/core/Log.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SpriteFrame.h"
#include "resource/ResObjManager.h"

namespace kiln {
namespace {

// One byte stays back for the NUL that GetAnimationByName and validate rely on.
constexpr size_t kMaxNameLength = LabelArtFont::kNameBytes - 1;

struct AlignAnchor {
  int type;
  Vec2 anchor;
};
const AlignAnchor kAlignAnchors[] = {
    {0, {0.5f, 1.0f}}, {1, {0.5f, 0.5f}}, {2, {0.5f, 0.0f}}, {3, {1.0f, 0.5f}}, {4, {0.0f, 0.5f}},
};

// BuildVertices fills the quad array with this value and validate compares the unused tail against
// it byte for byte, so both have to take it from here.
V3F_C4B_T2F_Quad zeroQuad() {
  V3F_C4B_T2F_Quad q{};
  // Colours included: their defaults are white.
  for (V3F_C4B_T2F* v : {&q.tl, &q.bl, &q.tr, &q.br}) v->colors = Color4B(0, 0, 0, 0);
  return q;
}

}  // namespace

// The alpha texture is tested first: a texture that has one is kind 1 whatever its pixel format.
// Null counts as kind 0, which lets setResource pass a sheet's missing first texture.
int artFontTextureKind(const Texture2D* texture) {
  if (!texture) return 0;
  if (texture->getAlphaTexture()) return 1;
  switch (texture->getPixelFormat()) {
    case PixelFormat::RGB565:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1: return 2;
    default: return 0;
  }
}

const char* artFontProgramName(int kind) {
  // A 16-bit texture samples like any other in GLES 2, so kinds 0 and 2
  // share a program; the choice stays per kind.
  return kind == 1 ? GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE
                   : GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR;
}

LabelArtFont* LabelArtFont::create() {
  auto* label = new LabelArtFont;
  label->init();
  label->autorelease();
  return label;
}

// initWithSpriteFile returns true even when the registry hands back nothing, so the caller gets a
// label in that case too, one without a sheet.
LabelArtFont* LabelArtFont::createWithSpriteFile(const char* name) {
  LabelArtFont* label = create();
  label->initWithSpriteFile(name);
  return label;
}

// The sprite's anchor (0.5, 0.5) stays until setAlignType: placed labels
// rely on it, though the align type starts at 2.
LabelArtFont::LabelArtFont() = default;

LabelArtFont::~LabelArtFont() {
  // The cancel needs held_ both to find the registry and as its argument, so it comes before the
  // release. The registry was given `this` as the user to call.
  if (held_) {
    if (pendingLoad_)
      if (ResObjManager* registry = held_->GetManager()) registry->CancelAsyncLoad(held_, pendingLoad_);
    held_->release();
  }
  releaseRuns();
  if (current_) current_->release();
}

// Only held_ is replaced. current_ stays, so the label goes on drawing its old sheet until
// setResource accepts another.
bool LabelArtFont::initWithSpriteFile(const char* name) {
  if (held_) {
    if (pendingLoad_)
      if (ResObjManager* registry = held_->GetManager()) registry->CancelAsyncLoad(held_, pendingLoad_);
    held_->release();
    held_ = nullptr;
  }
  pendingLoad_ = 0;
  resName_ = name ? name : "";
  ResObj* res = nullptr;
  const uint32_t id = ResCspriteManager::getInstance()->AsyncLoad(resName_.c_str(), this, &res, kLoadPriority, -1, false);
  if (res) {
    res->retain();  // the registry's AsyncLoad takes none
    held_ = res;
    pendingLoad_ = id;
  }
  return true;
}

void LabelArtFont::setResource(ResObj* res, void* extra) {
  (void)extra;
  // Done before the state test below, so a sheet that arrives Failed ends the wait as well.
  if (res && res == held_) pendingLoad_ = 0;  // the registry's call for our request
  if (!res || res->GetState() != Loaded || res == current_) return;
  auto* sheet = static_cast<ResCsprite*>(res);
  // This reference is separate from held_: a label that draws the sheet it asked for holds two on
  // the same object, and each is released on its own.
  sheet->retain();
  if (current_) current_->release();
  current_ = sheet;
  Texture2D* first = sheet->GetFirstTexture2D();
  setGLProgramState(GLProgramCache::getInstance()->getGLProgramState(artFontProgramName(artFontTextureKind(first))));
  // The default blend for the sheet's alpha, and the colour follows it.
  const bool premultiplied = first && first->hasPremultipliedAlpha();
  setBlendFunc(premultiplied ? BlendFunc::alphaPremultiplied() : BlendFunc::alphaNonPremultiplied());
  setOpacityModifyRGB(premultiplied);
  // Quads laid out from another sheet would show its frames' places.
  rebuild_ = true;
}

// Cuts the joined name to 63 characters, the prefix taking its share first. A prefix of 60 and a
// rest of 10 give a = 60 and b = 3; a prefix of 70 gives a = 63 and b = 0. The zeroed entry
// supplies the NUL.
void LabelArtFont::appendName(const char* prefix, size_t prefixLength, const char* rest, size_t restLength) {
  ImageName entry{};
  const size_t a = std::min(prefixLength, kMaxNameLength);
  const size_t b = std::min(restLength, kMaxNameLength - a);
  std::memcpy(entry.text, prefix, a);
  std::memcpy(entry.text + a, rest, b);
  names_.push_back(entry);
}

void LabelArtFont::contentChanged() {
  rebuild_ = true;
  contentChanged_ = true;
}

void LabelArtFont::addContent(const char* name) {
  if (!name) return;
  appendName(name, std::strlen(name), "", 0);
  contentChanged();
}

// Text "12" with prefix "n" adds "n1" and "n2". It goes byte by byte, so a multi-byte character
// becomes several entries.
void LabelArtFont::addContent(const char* text, const char* prefix) {
  if (!text || !prefix) return;
  const size_t prefixLength = std::strlen(prefix);
  for (const char* c = text; *c; ++c) appendName(prefix, prefixLength, c, 1);
  contentChanged();
}

void LabelArtFont::clearContent() {
  names_.clear();
  contentChanged();
}

void LabelArtFont::setHorzSpace(float space) {
  // Compared with the last accepted value, so small steps add up until they count: from 0, a call
  // with 0.0008 is ignored and a following 0.0016 is taken.
  if (!(std::abs(space - horzSpace_) > 0.001f)) return;  // NaN changes nothing
  horzSpace_ = space;
  rebuild_ = true;
}

// No rebuild is asked for, since the layout never reads the align type.
void LabelArtFont::setAlignType(int type) {
  alignType_ = type;
  for (const AlignAnchor& a : kAlignAnchors)
    if (a.type == type) setAnchorPoint(a.anchor);
}

// The base call goes first because updateColor reads the displayed colour back. The quads are
// recoloured in place, without a new layout.
void LabelArtFont::setColor(const Color3B& color) {
  Sprite::setColor(color);
  updateColor();
}

void LabelArtFont::setOpacity(uint8_t opacity) {
  Sprite::setOpacity(opacity);
  updateColor();
}

// With opacity modifying RGB the channels are scaled and rounded down: 200 at opacity 128 gives
// 25600 / 255 = 100. The product is computed as int, so it can't overflow.
Color4B LabelArtFont::vertexColour() const {
  const Color3B& c = getDisplayedColor();
  const uint8_t opacity = getDisplayedOpacity();
  Color4B out(c.r, c.g, c.b, opacity);
  if (isOpacityModifyRGB()) {
    out.r = static_cast<uint8_t>(c.r * opacity / 255);
    out.g = static_cast<uint8_t>(c.g * opacity / 255);
    out.b = static_cast<uint8_t>(c.b * opacity / 255);
  }
  return out;
}

void LabelArtFont::updateColor() {
  if (quads_.empty()) return;
  const Color4B c = vertexColour();
  // Only the quads that show a picture: the rest stay zero and undrawn.
  for (size_t i = 0; i < built_; ++i) quads_[i].tl.colors = quads_[i].bl.colors = quads_[i].tr.colors = quads_[i].br.colors = c;
}

void LabelArtFont::releaseRuns() {
  for (Run& run : runs_)
    if (run.texture) run.texture->release();
  runs_.clear();
}

// Works in two passes, because centring a picture vertically needs the height of the whole row.
// The first pass collects frames and measures; the second writes quads without gaps. Quad i
// therefore need not belong to name i: if the first of two names is unknown, the second picture
// lands in quad 0.
void LabelArtFont::BuildVertices() {
  releaseRuns();
  built_ = 0;
  // Quads of an earlier, longer content must not survive.
  quads_.assign(names_.size(), zeroQuad());
  found_.clear();
  float totalWidth = 0, rowHeight = 0;
  if (current_) {
    for (const ImageName& name : names_) {
      Animation* animation = current_->GetAnimationByName(name.text);
      if (!animation || animation->getFrames().empty()) continue;
      SpriteFrame* frame = animation->getFrames().front()->getSpriteFrame();
      if (!frame) continue;
      found_.push_back(frame);
      // Widths 10 and 12 with a space of 2 add up to 26, the trailing space included.
      totalWidth += frame->getOriginalSize().width + horzSpace_;
      rowHeight = std::max(rowHeight, frame->getOriginalSize().height);
    }
  }
  const Size size(totalWidth, rowHeight);
  setTextureRect(Rect(0, 0, size.width, size.height), false, size);
  // Clearing the mark here too keeps visit from repeating a fruitless build every frame.
  if (found_.empty()) {
    rebuild_ = false;
    return;
  }
  const Color4B colour = vertexColour();
  float x = 0;
  for (SpriteFrame* frame : found_) {
    const float advance = frame->getOriginalSize().width + horzSpace_;
    Texture2D* texture = frame->getTexture();
    const float atlasWidth = texture ? static_cast<float>(texture->getPixelsWide()) : 0;
    const float atlasHeight = texture ? static_cast<float>(texture->getPixelsHigh()) : 0;
    // Covers a null texture too, whose sizes were set to 0 above; the texture coordinates divide
    // by both.
    if (!(atlasWidth > 0) || !(atlasHeight > 0)) {
      x += advance;  // its place stays empty
      continue;
    }
    const Rect& r = frame->getRect();
    const float w = r.size.width, h = r.size.height;
    const float left = x + frame->getOffset().x, right = left + w;
    // In a row 40 high, a picture 30 high with offset 0 spans 5 to 35.
    const float bottom = frame->getOffset().y + (rowHeight - h) * 0.5f, top = bottom + h;
    V3F_C4B_T2F_Quad& q = quads_[built_];
    q.bl.vertices = Vec3(left, bottom, 0);
    q.br.vertices = Vec3(right, bottom, 0);
    q.tl.vertices = Vec3(left, top, 0);
    q.tr.vertices = Vec3(right, top, 0);
    if (frame->isRotated()) {
      // Stored turned clockwise: the rectangle covers h x w pixels and the
      // picture's bottom edge runs down its left column.
      const float u0 = r.origin.x / atlasWidth, u1 = (r.origin.x + h) / atlasWidth;
      // A 20 x 10 picture stored at (100, 50) in a 200 x 200 atlas gets u 0.5 to 0.55 and v 0.25
      // to 0.35.
      const float v0 = r.origin.y / atlasHeight, v1 = (r.origin.y + w) / atlasHeight;
      q.bl.texCoords = {u0, v0};
      q.br.texCoords = {u0, v1};
      q.tl.texCoords = {u1, v0};
      q.tr.texCoords = {u1, v1};
    } else {
      const float u0 = r.origin.x / atlasWidth, u1 = (r.origin.x + w) / atlasWidth;
      const float v0 = r.origin.y / atlasHeight, v1 = (r.origin.y + h) / atlasHeight;
      // v counts from the top row of the image, so the bottom corners take the larger value.
      q.bl.texCoords = {u0, v1};
      q.br.texCoords = {u1, v1};
      q.tl.texCoords = {u0, v0};
      q.tr.texCoords = {u1, v0};
    }
    q.tl.colors = q.bl.colors = q.tr.colors = q.br.colors = colour;
    // Textures A, A, B, A give runs (0, 2), (2, 1) and (3, 1): a run is a contiguous range of
    // quads, so the last A can't join the first. Each run retains its texture because it may
    // outlast the sheet, which setResource can replace before the next build.
    if (runs_.empty() || runs_.back().texture != texture) {
      texture->retain();
      runs_.push_back({texture, static_cast<uint32_t>(built_), 0});
    }
    ++runs_.back().count;
    ++built_;
    x += advance;
  }
  found_.clear();
  rebuild_ = false;
}

// A hidden label keeps its mark and is laid out once it is shown. The build precedes the base call
// so that this visit already works with the new size and quads.
void LabelArtFont::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (isVisible() && current_ && !names_.empty() && rebuild_) BuildVertices();
  Sprite::visit(renderer, parentTransform);
}

void LabelArtFont::draw(Renderer& renderer, const Mat4& transform) {
  drawTransform_ = transform;
  // After clearContent the old quads and runs remain until the next build; the test on names_ is
  // what stops them from being drawn.
  if (!current_ || names_.empty() || runs_.empty()) return;
  GLProgramState* own = getGLProgramState();
  const int ownKind = artFontTextureKind(current_->GetFirstTexture2D());
  for (const Run& run : runs_) {
    // A run on an image of another kind (an opaque atlas beside ones with
    // separate alpha) takes that kind's program.
    const int kind = artFontTextureKind(run.texture);
    // Only kind 1 against the rest matters, as 0 and 2 share a program. Runs that match the
    // sheet's first texture keep the label's own state.
    GLProgramState* state =
        (kind == 1) == (ownKind == 1) ? own
                                      : GLProgramCache::getInstance()->getGLProgramState(artFontProgramName(kind));
    if (state && state->hasUniforms())
      renderer.setMaterialProperties(state, state->getUniformBytes(), state->getUniformByteCount());
    Texture2D* alpha = run.texture->getAlphaTexture();
    renderer.drawQuads(run.texture->getHandle(), state, getBlendFunc(), transform, alpha ? alpha->getHandle() : nullptr,
                       run.count, &quads_[run.first], true);
  }
}

std::string LabelArtFont::describeContent() const {
  std::string out;
  for (const ImageName& name : names_) {
    if (!out.empty()) out += ',';
    out += name.text;
    // Tested after a name is added, so the text can reach 267 characters: 200, a comma, 63 and the
    // dots.
    if (out.size() > 200) {
      out += "...";
      break;
    }
  }
  return out;
}

bool LabelArtFont::validate() const {
  auto bad = [](const char* what) {
    log("LabelArtFont invalid: %s", what);
    return false;
  };
  for (const ImageName& name : names_)
    if (std::memchr(name.text, 0, kNameBytes) == nullptr) return bad("a name without its NUL");
  // The counts may differ while a rebuild is pending, since names change at once and quads only at
  // the next build.
  if (!rebuild_ && current_ && quads_.size() != names_.size()) return bad("quad count differs from the names");
  if (built_ > quads_.size()) return bad("more quads built than held");
  // The runs have to tile the built quads in order: (0, 2) followed by (2, 1) passes for three
  // built quads.
  uint32_t next = 0;
  for (const Run& run : runs_) {
    if (!run.texture || run.count == 0) return bad("an empty run");
    if (run.first != next) return bad("runs leave a gap");
    next += run.count;
  }
  if (next != built_) return bad("runs do not cover the built quads");
  const V3F_C4B_T2F_Quad zero = zeroQuad();
  for (size_t i = built_; i < quads_.size(); ++i)
    if (std::memcmp(&quads_[i], &zero, sizeof zero) != 0) return bad("a quad past the pictures is not zero");
  return true;
}

}  // namespace kiln
