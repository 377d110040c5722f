-- The sample's trails module alone on a black game scene, for saved-frame checks.
function Start()
  local scene = GameScene:create()
  Director:getInstance():runWithScene(scene)
end
function Update() end
function Stop() end
require("demo.trails")
