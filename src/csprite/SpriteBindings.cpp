/*
 * Makes the sprite classes callable from Lua. registerSpriteClasses lists the script names of each
 * class; the small functions before it adapt calls whose C++ form differs from the script's,
 * converting strings, clamping colour values or passing a held resource back in. Functions that
 * take a variable number of arguments read the Lua stack themselves and return the number of
 * results they pushed. An argument of the wrong type mostly ends such a call with no result.
 */
#include "csprite/SpriteBindings.h"

#include <string>
#include <vector>

#include "csprite/ArtFontBatchNode.h"
#include "csprite/LabelArtFont.h"
#include "csprite/PolySpriteUI.h"
#include "csprite/ResCsprite.h"
#include "csprite/ResSpriteAnimate.h"
#include "csprite/SpriteUI.h"
#include "engine/scene/Animation.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"

namespace kiln {
namespace {

using script::ReceiverMethod;

// The names arrive as std::string values, which live until the call returns, so the c_str()
// pointers stay valid throughout it. The other adapters with names work the same way.
ResSpriteAnimate* animateCreate(std::string resName, std::string animName) {
  return ResSpriteAnimate::create(resName.c_str(), animName.c_str());
}
bool animateInit(ResSpriteAnimate* a, std::string resName, std::string animName) {
  return a->init(resName.c_str(), animName.c_str());
}
// The registry's call, again with the resource held (a script may ask for
// it to pick the animation anew).
void animateSetResource(ResSpriteAnimate* a) { a->setResource(a->getResource(), nullptr); }
int animateChange(ResSpriteAnimate* a, std::string name) { return a->changeAnimation(name.c_str()); }
bool animateHas(ResSpriteAnimate* a, std::string name) { return a->isHaveAnimation(name.c_str()); }
std::string animateResName(ResSpriteAnimate* a) { return a->getResName(); }
std::string animateAnimName(ResSpriteAnimate* a) { return a->getAnimName(); }
// Passes on the integer reference inside the handler. The action keeps it and drops it when
// another one replaces it.
void animateSetEnd(ResSpriteAnimate* a, script::ScriptHandler handler) { a->setAnimEndFuncId(handler.handler); }
Sprite* animateGhostByName(ResSpriteAnimate* a, std::string name, int index) {
  return a->getGhostSpriteByName(name.c_str(), index);
}

// setTrigger(function, frame numbers...): accepted and ignored.
int animateSetTrigger(lua_State* L) {
  (void)script::detail::receiver(L, script::classInfo<ResSpriteAnimate>(), "setTrigger");
  // A function passed by the script is never turned into a reference, so there is none to drop
  // later.
  return 0;
}

SpriteUI* spriteUICreate() { return SpriteUI::create(); }
SpriteUI* spriteUICreateWithFile(std::string resName) { return SpriteUI::createWithFile(resName.c_str()); }
SpriteUI* spriteUICreateWithSpriteFrame(SpriteFrame* frame) { return SpriteUI::createWithSpriteFrame(frame); }
SpriteUI* spriteUICreateWithData(Data* data, std::string name) { return SpriteUI::createWithData(data, name.c_str()); }
void spriteUISetResFile(SpriteUI* s, std::string resName) { s->setResFile(resName.c_str()); }
void spriteUISetResCsprite(SpriteUI* s, std::string resName, std::string imageName) {
  s->setResCsprite(resName.c_str(), imageName.c_str());
}
void spriteUISetImageName(SpriteUI* s, std::string name) { s->setImageName(name.c_str()); }
// The call is virtual, so for a PolySpriteUI it also lays the polygon over the new texture and
// moves the anchor point.
void spriteUIOnTextureFinish(SpriteUI* s, SpriteFrame* frame) { s->OnTextureFinish(frame); }

// SpriteUI:createWithResCSpriteLoader(resName, imageName[, handler]); the
// handler becomes a reference only once the call is sure to be made.
int spriteUICreateWithLoader(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  // Slot 1 holds the class the script called with a colon, so it isn't counted and the arguments
  // start at slot 2.
  const int argc = lua_gettop(L) - 1;
  if (argc < 2 || argc > 3) return script::wrongArgumentCount(L, name, argc, 2, script::ArgumentPolicy::Log);
  // lua_isstring accepts numbers too; lua_tostring then turns them into text.
  if (!lua_isstring(L, 2) || !lua_isstring(L, 3)) return 0;
  // An explicit nil counts as no handler, so scripts can pass an optional variable straight
  // through.
  if (argc == 3 && !lua_isfunction(L, 4) && !lua_isnil(L, 4)) return 0;
  const std::string resName = lua_tostring(L, 2), imageName = lua_tostring(L, 3);
  // 0 stands for no handler. Any new check that can return early belongs above this line, or the
  // reference would be left without an owner.
  const int handler = argc == 3 && lua_isfunction(L, 4) ? script::refHandler(L, 4) : 0;
  script::push(L, SpriteUI::createWithResCSpriteLoader(resName.c_str(), imageName.c_str(), handler));
  return 1;
}

// PolySpriteUI:create(resName, a, b, c, d) with four points {x, y}, or
// create(resName, points, n) with a list of n points (cut as a fan).
int polySpriteUICreate(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  const int argc = lua_gettop(L) - 1;
  // The count picks the form: 5 is a name and four points, 3 is a name, a list and its length.
  if (argc != 5 && argc != 3) return script::wrongArgumentCount(L, name, argc, 5, script::ArgumentPolicy::Log);
  std::string resName;
  if (!script::Arg<std::string>::get(L, 2, resName)) return 0;
  if (argc == 5) {
    Vec2 p[4];
    for (int i = 0; i < 4; ++i)
      if (!script::Arg<Vec2>::get(L, 3 + i, p[i])) return 0;
    // The two triangles share the edge from the first to the third point, so the script has to
    // give the four points in order around the outline.
    script::push(L, PolySpriteUI::create(resName.c_str(), p[0], p[1], p[2], p[3]));
    return 1;
  }
  uint32_t n = 0;
  // The limit is tested before the loop, so an oversized n costs no work. A value under 3 is not
  // caught here and goes on to createFan.
  if (!lua_istable(L, 3) || !script::Arg<uint32_t>::get(L, 4, n) || n > PolySpriteUI::kMaxVertices) return 0;
  std::vector<Vec2> points;
  for (uint32_t i = 1; i <= n; ++i) {
    // Lua lists start at 1. The entry is pushed on top, read from there and popped before the
    // result is tested, so the stack is level on both ways out. Entries after the nth are ignored.
    lua_rawgeti(L, 3, static_cast<int>(i));
    Vec2 p;
    const bool ok = script::Arg<Vec2>::get(L, lua_gettop(L), p);
    lua_pop(L, 1);
    if (!ok) return 0;
    points.push_back(p);
  }
  script::push(L, PolySpriteUI::createFan(resName.c_str(), points));
  return 1;
}

// Clamps instead of letting the cast wrap: 300 becomes 255 rather than 44, and -1 becomes 0 rather
// than 255.
uint8_t colourChannel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

LabelArtFont* labelCreate() { return LabelArtFont::create(); }
LabelArtFont* labelCreateWithSpriteFile(std::string name) { return LabelArtFont::createWithSpriteFile(name.c_str()); }
// The registry's call again, with the sheet the label asked for.
void labelSetResource(LabelArtFont* label) {
  // A label that holds no requested sheet, such as one from create(), is left as it is.
  if (ResObj* held = label->getHeldResource()) label->setResource(held, nullptr);
}
void labelSetColor(LabelArtFont* label, int r, int g, int b) {
  label->setColor(Color3B(colourChannel(r), colourChannel(g), colourChannel(b)));
}
void labelSetOpacity(LabelArtFont* label, int opacity) { label->setOpacity(colourChannel(opacity)); }
// Counts the whole array of the last build, zero quads included, so it can be larger than the
// number of pictures on show.
int labelGetQuadCount(LabelArtFont* label) { return static_cast<int>(label->getQuadCount()); }

// addContent(name) or addContent(text, prefix).
int labelAddContent(lua_State* L) {
  // The last two numbers are the least and most arguments allowed, so from here on the stack holds
  // 2 or 3 values, the label included.
  auto* label = script::checkedReceiver<LabelArtFont>(L, script::detail::upvalueName(L), 1, 2);
  if (!label) return 0;
  if (!lua_isstring(L, 2) || (lua_gettop(L) == 3 && !lua_isstring(L, 3))) return 0;
  if (lua_gettop(L) == 2) {
    // The whole string is one picture name here, whereas the form with a prefix makes one name per
    // character: "12" adds a single entry, but "12" with "n" adds two.
    label->addContent(lua_tostring(L, 2));
  } else {
    const std::string text = lua_tostring(L, 2);
    label->addContent(text.c_str(), lua_tostring(L, 3));
  }
  return 0;
}

// The quad array as a light userdata; nil without quads.
int labelGetQuadPtr(lua_State* L) {
  auto* label = script::checkedReceiver<LabelArtFont>(L, script::detail::upvalueName(L), 0);
  if (!label) return 0;
  // The pointer is borrowed from the label's own array. A later build may move or rewrite that
  // array and the label's end frees it, so a script should fetch it again rather than keep it.
  const V3F_C4B_T2F_Quad* quads = label->getQuadPtr();
  if (quads) {
    lua_pushlightuserdata(L, const_cast<V3F_C4B_T2F_Quad*>(quads));
  } else {
    lua_pushnil(L);
  }
  return 1;
}

ArtFontBatchNode* batchCreateWithSpriteFile(std::string name) {
  return ArtFontBatchNode::createWithSpriteFile(name.c_str());
}
// Hands the node its own sheet once more; a node without one is left alone.
void batchSetResource(ArtFontBatchNode* node) {
  if (ResObj* sheet = node->getResource()) node->setResource(sheet, nullptr);
}

}  // namespace

// Three kinds of entry are used: classMethod for functions called on the class, method for member
// functions that bind directly, and raw for functions that take the Lua state. ReceiverMethod
// turns an adapter whose first parameter is the object into a raw one. SpriteUI is registered
// ahead of PolySpriteUI, which names it as its base.
void registerSpriteClasses(lua_State* L) {
  using script::Class;
  // clone and reverse can be called, but this class returns null from both, so a script can't get
  // a copy of the action through them.
  Class<ResSpriteAnimate, ActionInterval>(L, "ResSpriteAnimate")
      .constructor()
      .classMethod<&animateCreate>("create")
      .raw("init", &ReceiverMethod<&animateInit>::call)
      .raw("setResource", &ReceiverMethod<&animateSetResource>::call)
      .method<&ResSpriteAnimate::startWithTarget>("startWithTarget")
      .method<&ResSpriteAnimate::clone>("clone")
      .method<&ResSpriteAnimate::reverse>("reverse")
      .method<&ResSpriteAnimate::isDone>("isDone")
      .raw("changeAnimation", &ReceiverMethod<&animateChange>::call)
      .raw("isHaveAnimation", &ReceiverMethod<&animateHas>::call)
      .method<&ResSpriteAnimate::getCurrentAnimation>("getCurrentAnimation")
      .raw("getAnimName", &ReceiverMethod<&animateAnimName>::call)
      .raw("getResName", &ReceiverMethod<&animateResName>::call)
      .method<&ResSpriteAnimate::setSpeedUpRatio>("setSpeedUpRatio")
      .method<&ResSpriteAnimate::getSpeedUpRatio>("getSpeedUpRatio")
      .method<&ResSpriteAnimate::useExternIndex>("useExternIndex")
      .method<&ResSpriteAnimate::setCustomCycleTime>("setCustomCycleTime")
      .method<&ResSpriteAnimate::getCustomCycleTime>("getCustomCycleTime")
      .raw("setAnimEndFuncId", &ReceiverMethod<&animateSetEnd>::call)
      .method<&ResSpriteAnimate::getAnimEndFuncId>("getAnimEndFuncId")
      .raw("setTrigger", animateSetTrigger)
      .method<&ResSpriteAnimate::setGhostingEffect>("setGhostingEffect")
      .method<&ResSpriteAnimate::setGhostParam>("setGhostParam")
      .method<&ResSpriteAnimate::getGhostSprite>("getGhostSprite")
      .raw("getGhostSpriteByName", &ReceiverMethod<&animateGhostByName>::call);

  // Both loader names lead to the same function, so the handler is optional under either.
  Class<SpriteUI, Sprite>(L, "SpriteUI")
      .constructor()
      .classMethod<&spriteUICreate>("create")
      .classMethod<&spriteUICreateWithFile>("createWithFile")
      .classMethod<&spriteUICreateWithSpriteFrame>("createWithSpriteFrame")
      .classMethod<&spriteUICreateWithData>("createWithData")
      .raw("createWithResCSpriteLoader", spriteUICreateWithLoader)
      .raw("createWithResCSpriteLoaderNotify", spriteUICreateWithLoader)
      .raw("setResFile", &ReceiverMethod<&spriteUISetResFile>::call)
      .raw("setResCsprite", &ReceiverMethod<&spriteUISetResCsprite>::call)
      .raw("setImageName", &ReceiverMethod<&spriteUISetImageName>::call)
      .raw("OnTextureFinish", &ReceiverMethod<&spriteUIOnTextureFinish>::call);

  // create is registered anew because the polygon form takes points as well as a resource name.
  Class<PolySpriteUI, SpriteUI>(L, "PolySpriteUI").constructor().raw("create", polySpriteUICreate);

  // setColor and setOpacity go through the clamping adapters, so scripts pass plain integers, the
  // colour as three of them.
  Class<LabelArtFont, Sprite>(L, "LabelArtFont")
      .constructor()
      .classMethod<&labelCreate>("create")
      .classMethod<&labelCreateWithSpriteFile>("createWithSpriteFile")
      .raw("setResource", &ReceiverMethod<&labelSetResource>::call)
      .raw("addContent", labelAddContent)
      .method<&LabelArtFont::clearContent>("clearContent")
      .raw("setColor", &ReceiverMethod<&labelSetColor>::call)
      .raw("setOpacity", &ReceiverMethod<&labelSetOpacity>::call)
      .method<&LabelArtFont::setAlignType>("setAlignType")
      .method<&LabelArtFont::setHorzSpace>("setHorzSpace")
      .raw("getQuadCount", &ReceiverMethod<&labelGetQuadCount>::call)
      .raw("getQuadPtr", labelGetQuadPtr);

  // No constructor is registered here, unlike for the other classes; createWithSpriteFile is the
  // entry that makes a node.
  Class<ArtFontBatchNode, Node>(L, "ArtFontBatchNode")
      .classMethod<&batchCreateWithSpriteFile>("createWithSpriteFile")
      .raw("setResource", &ReceiverMethod<&batchSetResource>::call)
      .method<&ArtFontBatchNode::sortAllChildren>("sortAllChildren");
}

}  // namespace kiln
