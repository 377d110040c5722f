-- A skinned 3D model: the flag from effect/mesh/ waving its "wave"
-- animation, textured with the stripes picture. ModelPreview is a class of
-- kiln-host's own; without it (on a device) the demo shows nothing.
local model = {}

function model.start(scene, width, height)
  if not ModelPreview then
    print("demo: no ModelPreview here; the model demo is off")
    return
  end
  local flag = ModelPreview:create("effect/mesh/flag.mesh", "sprites/stripes.png")
  flag:setAnimation("wave", true, true)
  flag:setScale(height / 12)
  flag:setPosition(width * 0.68, height * 0.06)
  require("demo.picture").showcase:addChild(flag, 5, -1)  -- screen units, not scrolling
  model.flag = flag
  print("demo: model flag.mesh waving")
end

return model
