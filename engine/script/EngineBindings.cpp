#include "engine/script/EngineBindings.h"

#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/ActionInterval.h"
#include "engine/scene/Animation.h"
#include "engine/scene/QuadNode.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/ReceiverMethod.h"

namespace kiln {
namespace {

// Clamps a script's number to what a byte holds, so 300 becomes 255 and -5 becomes 0; a bare cast
// would wrap 300 to 44.
uint8_t channel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

Sprite* spriteCreate() { return Sprite::create(); }
Sprite* spriteCreateWithTexture(Texture2D* texture) { return Sprite::createWithTexture(texture); }
Sprite* spriteCreateWithSpriteFrame(SpriteFrame* frame) { return Sprite::createWithSpriteFrame(frame); }
void spriteSetTextureRect(Sprite* s, float x, float y, float w, float h) { s->setTextureRect(Rect(x, y, w, h)); }
void spriteSetColor(Sprite* s, int r, int g, int b) { s->setColor(Color3B(channel(r), channel(g), channel(b))); }
void spriteSetOpacity(Sprite* s, int opacity) { s->setOpacity(channel(opacity)); }
int spriteGetOpacity(Sprite* s) { return s->getOpacity(); }
void spriteSetBlendFunc(Sprite* s, int src, int dst) {
  s->setBlendFunc(BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
}
int animationGetFrameCount(Animation* a) { return static_cast<int>(a->getFrames().size()); }
int animationGetLoopType(Animation* a) { return a->getLoopType(); }
Action* nodeRunAction(Node* n, Action* action) { return n->runAction(action); }
double nodeGetNumberOfRunningActions(Node* n) { return static_cast<double>(n->getNumberOfRunningActions()); }
void nodeSetContentSize(Node* n, float w, float h) { n->setContentSize(Size(w, h)); }
void nodeRegisterKeypadHandler(Node* n, script::ScriptHandler handler) {
  n->registerScriptKeypadHandler(handler.handler);
}

// These accessors and creators are bound with classMethod, which takes argument 1 as the class
// table. Director:getInstance() leaves no arguments after it and passes; Director.getInstance()
// counts -1, logs a wrong count and returns nothing.
Director* directorInstance() { return Director::getInstance(); }
FileUtils* fileUtilsInstance() { return FileUtils::getInstance(); }
Node* nodeCreate() { return Node::create(); }
Scene* sceneCreate() { return Scene::create(); }
QuadNode* quadNodeCreate(float width, float height) { return QuadNode::create(width, height); }
// Texture2D:createWithRGBA(width, height, bytes): 4 bytes a pixel, top row first.
Texture2D* textureCreateWithRGBA(int width, int height, std::string bytes) {
  // The string's length goes along with its pointer, so zero bytes inside the pixels do not cut it
  // short. A 2 by 2 picture takes 16 bytes. The bytes are this call's own copy and are gone once
  // it returns.
  return Texture2D::createWithData(bytes.data(), bytes.size(), PixelFormat::RGBA8888, width, height);
}

int dataGetSize(lua_State* L) {
  // Looks the receiver up directly instead of through checkedReceiver, so a wrong or emptied box
  // returns nothing without a log line, and extra arguments are ignored.
  Data* d = script::to<Data>(L, 1);
  if (!d) return 0;
  lua_pushnumber(L, static_cast<lua_Number>(d->getSize()));
  return 1;
}

int dataGetBytes(lua_State* L) {
  Data* d = script::to<Data>(L, 1);
  if (!d) return 0;
  // The explicit length keeps zero bytes, and Lua makes its own copy, so the string stays valid
  // after the Data is gone.
  lua_pushlstring(L, reinterpret_cast<const char*>(d->getBytes()), d->getSize());
  return 1;
}

// Data.new([bytes]) - a byte string becomes the data's contents.
int dataNew(lua_State* L) {
  // Slot 1 counts as the class table, as in Data:new(bytes), so the bytes are looked for at index
  // 2.
  const int argc = lua_gettop(L) - 1;
  if (argc > 1) return script::wrongArgumentCount(L, "new", argc, 1, script::ArgumentPolicy::Log);
  auto* d = new Data;
  // lua_isstring also accepts numbers, so Data:new(5) copies in the one character 5. A value of
  // another type, such as a table, is passed over and the Data stays as constructed.
  if (argc == 1 && lua_isstring(L, 2)) {
    size_t n = 0;
    const char* s = lua_tolstring(L, 2, &n);
    d->copy(s, n);
  }
  // Owned, unlike the results of the create functions: the box's finalizer destroys this object
  // unless setOwned has handed it to native code first.
  script::push(L, d, true);
  return 1;
}

// The "Application" table's functions work called with '.' or ':'.
int appArgBase(lua_State* L) { return lua_istable(L, 1) ? 2 : 1; }
int appPushString(lua_State* L, const std::string& s) {
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}
template <std::string (*F)()>
int appString(lua_State* L) {
  return appPushString(L, F());
}
template <int (*F)()>
int appInt(lua_State* L) {
  lua_pushinteger(L, F());
  return 1;
}
template <void (*F)(const std::string&)>
int appTakeString(lua_State* L) {
  const int at = appArgBase(L);
  if (lua_type(L, at) != LUA_TSTRING) return 0;
  size_t n = 0;
  const char* s = lua_tolstring(L, at, &n);
  F(std::string(s, n));
  return 0;
}
int appOnLowMemory(lua_State*) {
  if (Application* app = Application::getInstance()) app->onLowMemory();
  return 0;
}
int appOnNetworkSpeedChange(lua_State* L) {
  const int at = appArgBase(L);
  if (!lua_isnumber(L, at)) return 0;
  if (Application* app = Application::getInstance()) app->onNetworkSpeedChange(static_cast<long>(lua_tonumber(L, at)));
  return 0;
}

const luaL_Reg kApplicationFunctions[] = {
    {"getVersionName", &appString<&Application::GetAppVersionName>},
    {"getVersionCode", &appInt<&Application::getAppVersionCode>},
    {"getTargetPlatform", &appInt<&Application::getTargetPlatform>},
    {"getDeviceID", &appString<&Application::getDeviceID>},
    {"getMacAddress", &appString<&Application::getMacAddress>},
    {"GetAppVersionName", &appString<&Application::GetAppVersionName>},
    {"getAppVersionCode", &appInt<&Application::getAppVersionCode>},
    {"getNetworkType", &appInt<&Application::getNetworkType>},
    {"getTotalMemory", &appInt<&Application::getTotalMemory>},
    {"getAvailableExternalMemorySize", &appInt<&Application::getAvailableExternalMemorySize>},
    {"getObbPath", &appString<&Application::getObbPath>},
    {"getCurrentLanguage", &appString<&Application::getCurrentLanguage>},
    {"getClipboardText", &appString<&Application::getClipboardText>},
    {"InstallPackage", &appTakeString<&Application::InstallPackage>},
    {"jumpToURL", &appTakeString<&Application::jumpToURL>},
    {"setClipboardText", &appTakeString<&Application::setClipboardText>},
    {"onLowMemory", &appOnLowMemory},
    {"onNetworkSpeedChange", &appOnNetworkSpeedChange},
};

UserDefault* userDefaultInstance() { return UserDefault::getInstance(); }

// UserDefault getters take a key and an optional fallback, setters a key and
// a value; a key that is not a string or a value of the wrong type does nothing.
enum class StoredType { Integer, Bool, String };

// One body serves three getters, with the branch picked at compile time. checkedReceiver lets
// through a key with or without a fallback, so argc is 1 or 2 after it. getIntegerForKey("lives",
// 3) has argc 2 and hands on 3 as the fallback; without the 3 it hands on 0.
template <StoredType Type>
int userDefaultGet(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* d = script::checkedReceiver<UserDefault>(L, name, 1, 2);
  if (!d) return 0;
  const int argc = lua_gettop(L) - 1;
  std::string key;
  // A number passes as a string too, so a key of 7 is read as "7".
  if (!script::Arg<std::string>::get(L, 2, key)) return 0;
  if constexpr (Type == StoredType::Integer) {
    int32_t fallback = 0;
    // A fallback that is given must convert, and an explicit nil counts as given: the call then
    // returns nothing instead of using 0. Fractions are cut, so 2.9 becomes 2, and values outside
    // 32 bits fail.
    if (argc == 2 && !script::Arg<int32_t>::get(L, 3, fallback)) return 0;
    lua_pushinteger(L, d->getIntegerForKey(key, fallback));
  } else if constexpr (Type == StoredType::Bool) {
    bool fallback = false;
    // Only real booleans convert, so a fallback of 0 or 1 ends the call here.
    if (argc == 2 && !script::Arg<bool>::get(L, 3, fallback)) return 0;
    lua_pushboolean(L, d->getBoolForKey(key, fallback));
  } else {
    std::string fallback;
    if (argc == 2 && !script::Arg<std::string>::get(L, 3, fallback)) return 0;
    const std::string value = d->getStringForKey(key, fallback);
    lua_pushlstring(L, value.data(), value.size());
  }
  return 1;
}

// The setters want exactly a key and a value, since checkedReceiver is given no maximum. They push
// no result in either case, so a script gets no sign of a value that was turned down.
template <StoredType Type>
int userDefaultSet(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* d = script::checkedReceiver<UserDefault>(L, name, 2);
  if (!d) return 0;
  std::string key;
  if (!script::Arg<std::string>::get(L, 2, key)) return 0;
  if constexpr (Type == StoredType::Integer) {
    int32_t value = 0;
    // A number outside the 32-bit range, such as 3000000000, fails to convert and leaves the
    // stored entry untouched.
    if (script::Arg<int32_t>::get(L, 3, value)) d->setIntegerForKey(key, value);
  } else if constexpr (Type == StoredType::Bool) {
    bool value = false;
    if (script::Arg<bool>::get(L, 3, value)) d->setBoolForKey(key, value);
  } else {
    std::string value;
    if (script::Arg<std::string>::get(L, 3, value)) d->setStringForKey(key, value);
  }
  return 0;
}

}  // namespace

void openEngineBindings(lua_State* L) {
  using script::Class;
  Class<Ref>(L, "Ref")
      .method<&Ref::retain>("retain")
      .method<&Ref::release>("release")
      .method<&Ref::getReferenceCount>("getReferenceCount");

  Class<Data>(L, "Data").raw("new", dataNew).raw("getSize", dataGetSize).raw("getBytes", dataGetBytes);

  Class<Node, Ref>(L, "Node")
      .classMethod<&nodeCreate>("create")
      .method<static_cast<void (Node::*)(Node*, int, int)>(&Node::addChild)>("addChild")
      .method<&Node::removeFromParent>("removeFromParent")
      .method<&Node::removeAllChildren>("removeAllChildren")
      .method<&Node::getChildByTag>("getChildByTag")
      .method<&Node::getTag>("getTag")
      .method<&Node::setTag>("setTag")
      .method<&Node::getLocalZOrder>("getLocalZOrder")
      .method<&Node::setLocalZOrder>("setLocalZOrder")
      .method<static_cast<void (Node::*)(float, float)>(&Node::setPosition)>("setPosition")
      .method<&Node::getPosition>("getPosition")
      .method<&Node::setScale>("setScale")
      .method<&Node::setScaleX>("setScaleX")
      .method<&Node::setScaleY>("setScaleY")
      .method<&Node::setRotation>("setRotation")
      .method<&Node::setVisible>("setVisible")
      .method<&Node::isVisible>("isVisible")
      .method<&Node::getRotation>("getRotation")
      .method<&Node::setAnchorPoint>("setAnchorPoint")
      .method<&Node::getAnchorPoint>("getAnchorPoint")
      .method<&Node::getContentSize>("getContentSize")
      .raw("setContentSize", &script::ReceiverMethod<&nodeSetContentSize>::call)
      .method<&Node::removeFromParentAndCleanup>("removeFromParentAndCleanup")
      .raw("runAction", &script::ReceiverMethod<&nodeRunAction>::call)
      .method<&Node::stopAllActions>("stopAllActions")
      .method<&Node::stopAction>("stopAction")
      .method<&Node::stopActionByTag>("stopActionByTag")
      .method<&Node::getActionByTag>("getActionByTag")
      .raw("getNumberOfRunningActions", &script::ReceiverMethod<&nodeGetNumberOfRunningActions>::call)
      .method<&Node::setPickInfo>("setPickInfo")
      .method<&Node::setPickType>("setPickType")
      .method<&Node::setDynamicZOrderType>("setUseDynamicZOrder")
      .method<&Node::setKeypadEnabled>("setKeypadEnabled")
      .method<&Node::isKeypadEnabled>("isKeypadEnabled")
      .raw("registerScriptKeypadHandler", &script::ReceiverMethod<&nodeRegisterKeypadHandler>::call);

  Class<Scene, Node>(L, "Scene").classMethod<&sceneCreate>("create");

  Class<Texture2D, Ref>(L, "Texture2D")
      .classMethod<&textureCreateWithRGBA>("createWithRGBA")
      .method<&Texture2D::getPixelsWide>("getPixelsWide")
      .method<&Texture2D::getPixelsHigh>("getPixelsHigh");

  Class<SpriteFrame, Ref>(L, "SpriteFrame")
      .method<&SpriteFrame::getTexture>("getTexture")
      .method<&SpriteFrame::isRotated>("isRotated")
      .method<&SpriteFrame::getOffset>("getOffset")
      .method<&SpriteFrame::getOriginalSize>("getOriginalSize")
      .method<&SpriteFrame::isMirrored>("isMirrored");

  Class<Animation, Ref>(L, "Animation")
      .method<&Animation::getDuration>("getDuration")
      .method<&Animation::getDelayPerUnit>("getDelayPerUnit")
      .method<&Animation::isCustomTime>("isCustomTime")
      .raw("getLoopType", &script::ReceiverMethod<&animationGetLoopType>::call)
      .raw("getFrameCount", &script::ReceiverMethod<&animationGetFrameCount>::call);

  Class<Sprite, Node>(L, "Sprite")
      .classMethod<&spriteCreate>("create")
      .classMethod<&spriteCreateWithTexture>("createWithTexture")
      .classMethod<&spriteCreateWithSpriteFrame>("createWithSpriteFrame")
      .method<&Sprite::setTexture>("setTexture")
      .method<&Sprite::getTexture>("getTexture")
      .raw("setTextureRect", &script::ReceiverMethod<&spriteSetTextureRect>::call)
      .method<&Sprite::setSpriteFrame>("setSpriteFrame")
      .method<&Sprite::getSpriteFrame>("getSpriteFrame")
      .method<&Sprite::setFlippedX>("setFlippedX")
      .method<&Sprite::setFlippedY>("setFlippedY")
      .method<&Sprite::isFlippedX>("isFlippedX")
      .method<&Sprite::isFlippedY>("isFlippedY")
      .raw("setColor", &script::ReceiverMethod<&spriteSetColor>::call)
      .raw("setOpacity", &script::ReceiverMethod<&spriteSetOpacity>::call)
      .raw("getOpacity", &script::ReceiverMethod<&spriteGetOpacity>::call)
      .raw("setBlendFunc", &script::ReceiverMethod<&spriteSetBlendFunc>::call);

  // The bases of the actions scripts run on nodes.
  Class<Action, Ref>(L, "Action")
      .method<&Action::clone>("clone")
      .method<&Action::reverse>("reverse")
      .method<&Action::isDone>("isDone")
      .method<&Action::startWithTarget>("startWithTarget")
      .method<&Action::step>("step")
      .method<&Action::update>("update")
      .method<&Action::getTarget>("getTarget")
      .method<&Action::getTag>("getTag")
      .method<&Action::setTag>("setTag");
  Class<ActionInterval, Action>(L, "ActionInterval")
      .method<&ActionInterval::getDuration>("getDuration")
      .method<&ActionInterval::getElapsed>("getElapsed");

  Class<QuadNode, Node>(L, "QuadNode")
      .classMethod<&quadNodeCreate>("create")
      .method<&QuadNode::setColor>("setColor")
      .method<&QuadNode::setTexture>("setTexture");

  Class<Director>(L, "Director")
      .classMethod<&directorInstance>("getInstance")
      .method<&Director::setFPSRange>("setFPSRange")
      .method<&Director::getVisibleSize>("getVisibleSize")
      .method<&Director::getWinSize>("getWinSize")
      .method<&Director::getContentScaleFactor>("getContentScaleFactor")
      .method<&Director::getRunningScene>("getRunningScene")
      .method<&Director::runWithScene>("runWithScene")
      .method<&Director::replaceScene>("replaceScene")
      .method<&Director::getDeltaTime>("getDeltaTime")
      .method<&Director::getAnimationInterval>("getAnimationInterval")
      .method<&Director::getCurrentFrameRate>("getCurrentFrameRate")
      .method<&Director::setAnimationInterval>("setAnimationInterval")
      .method<&Director::getTotalFrames>("getTotalFrames")
      .method<&Director::end>("quit");  // ends the engine as the platform's end does
  Class<FileUtils>(L, "FileUtils")
      .classMethod<&fileUtilsInstance>("getInstance")
      .method<&FileUtils::getWritablePath>("getWritablePath")
      .method<&FileUtils::getExternalStoragePath>("getExternalStoragePath")
      .method<static_cast<bool (FileUtils::*)(const std::string&) const>(&FileUtils::isFileExist)>("isFileExist")
      .method<&FileUtils::getStringFromFile>("getStringFromFile");

  Class<UserDefault>(L, "UserDefault")
      .classMethod<&userDefaultInstance>("getInstance")
      .raw("getIntegerForKey", &userDefaultGet<StoredType::Integer>)
      .raw("getBoolForKey", &userDefaultGet<StoredType::Bool>)
      .raw("getStringForKey", &userDefaultGet<StoredType::String>)
      .raw("setIntegerForKey", &userDefaultSet<StoredType::Integer>)
      .raw("setBoolForKey", &userDefaultSet<StoredType::Bool>)
      .raw("setStringForKey", &userDefaultSet<StoredType::String>)
      .method<&UserDefault::flush>("flush");

  lua_newtable(L);
  for (const luaL_Reg& f : kApplicationFunctions) {
    lua_pushcfunction(L, f.func);
    lua_setfield(L, -2, f.name);
  }
  lua_setglobal(L, "Application");
}


// callStaticMethod accepts its arguments without looking at them and returns false plus a message,
// so scripts must test the first result before using the second.
void openAndroidCallModule(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, [](lua_State* L) -> int {
    // callStaticMethod(className, methodName, args, signature) -> ok, result
    lua_pushboolean(L, 0);
    lua_pushstring(L, "no platform side on this host");
    return 2;
  });
  lua_setfield(L, -2, "callStaticMethod");
  lua_setglobal(L, "JavaBridge");
}

namespace {
ScriptHandlerMgr* handlerMgrInstance() { return ScriptHandlerMgr::getInstance(); }
}  // namespace

// Binds getInstance alone. The class table stays in the registry under its name, where
// setFunctionInRegisteredClass can add functions later.
void openScriptHandlerModule(lua_State* L) {
  script::Class<ScriptHandlerMgr>(L, "ScriptHandlerMgr").classMethod<&handlerMgrInstance>("getInstance");
}

}  // namespace kiln
