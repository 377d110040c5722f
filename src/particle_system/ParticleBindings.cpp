/*
 * Publishes particle effects to Lua as a class derived from Node. Creation and the play-end
 * listener go through small free functions that adapt script values to the C++ signatures, while
 * the other entries bind member functions directly. Registration has to run on a Lua state before
 * its scripts can use the class.
 */
#include "particle_system/ParticleBindings.h"

#include <string>

#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"
#include "particle_system/MyParticleSystem.h"

namespace kiln {
namespace {

using script::ReceiverMethod;

// MyParticleSystem:Create(name[, scene, group])
MyParticleSystem* effectCreate(std::string name, script::Opt<Node*> scene, script::Opt<int> group) {
  // A script may pass only the name: an omitted scene becomes null and an omitted group becomes
  // kDefaultRenderGroup.
  return MyParticleSystem::Create(name.c_str(), scene.valueOr(nullptr),
                                  group.valueOr(MyParticleSystem::kDefaultRenderGroup));
}

void effectSetPlayEndListener(MyParticleSystem* effect, script::ScriptHandler handler) {
  effect->SetPlayEndListener(handler.handler);
}

}  // namespace

void registerParticleClasses(lua_State* L) {
  using script::Class;
  Class<MyParticleSystem, Node>(L, "MyParticleSystem")
      .classMethod<&effectCreate>("Create")
      .method<&MyParticleSystem::SetCycle>("SetCycle")
      .method<&MyParticleSystem::SetTimeOut>("SetTimeOut")
      .method<&MyParticleSystem::SetEnabled>("SetEnabled")
      .method<&MyParticleSystem::SetStopEmitted>("SetStopEmitted")
      .method<&MyParticleSystem::SetParticleSystemScale>("SetParticleSystemScale")
      .method<&MyParticleSystem::SetZRotation>("SetZRotation")
      .raw("SetPlayEndListener", &ReceiverMethod<&effectSetPlayEndListener>::call)
      .method<&MyParticleSystem::ResetData>("ResetData");
}

}  // namespace kiln
