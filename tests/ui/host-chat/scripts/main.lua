-- The sample's chat panel (demo/chat.lua, copied in beside this file by
-- chat_frames_test.py) alone in a game scene whose world camera is centred,
-- as the sample's is. The panel joins the scene at the first Update.
function Start()
  local size = Director:getInstance():getVisibleSize()
  local scene = GameScene:create()
  scene:getCamera():setEyeXY(size.width / 2, size.height / 2)
  Director:getInstance():runWithScene(scene)
end
function Update() end
function Stop() end
require("demo.chat")
