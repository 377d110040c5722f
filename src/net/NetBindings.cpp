/*
 * Exposes the connection and the message codec to Lua: scripts open, poll and close through
 * NetManager, and write, send and read messages through UserMsgAdapter.
 */
#include "net/NetBindings.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "net/NetManager.h"
#include "net/UserMsgAdapter.h"

namespace kiln {
namespace {

// An omitted type becomes 1, which selects Network0 if this call is the one that creates the
// manager.
NetManager* netManagerInstance(script::Opt<int> type) { return NetManager::getInstance(type.valueOr(1)); }

}  // namespace

void registerNetBindings(lua_State* L) {
  using script::Class;
  Class<NetManager, Ref>(L, "NetManager")
      .classMethod<&netManagerInstance>("getInstance")
      .method<&NetManager::connect>("connect")
      .method<&NetManager::update>("update")
      .method<&NetManager::disconnect>("disconnect");

  Class<UserMsgAdapter>(L, "UserMsgAdapter")
      .raw("WriteBegin", &UserMsgAdapter::writeBegin)
      .raw("WriteFMT", &UserMsgAdapter::writeFMT)
      .raw("Send", &UserMsgAdapter::send)
      .raw("ReadFMT", &UserMsgAdapter::readFMT);
}

}  // namespace kiln
