-- An entity effect: demo_entity shows three skinned blades (demo_blade.mesh,
-- swaying in its "action" animation) whose two-colour band scrolls across
-- them at half a texture a second. It sits in the UI group 101, which does
-- not follow the world camera, centred on the right half of the top middle
-- of the screen (x 570..840, y 10..230 from the top left).
local entityfx = {}

local GROUP = 101
local CENTRE_X, CENTRE_Y = 705, 120  -- screen pixels, from the top left

function entityfx.start(scene, width, height)
  local effect = MyParticleSystem:Create("demo_entity", scene, GROUP)
  effect:SetCycle(true)
  -- UI coordinates: the screen centre is the origin, y grows upwards.
  effect:setPosition(CENTRE_X - width / 2, height / 2 - CENTRE_Y)
  entityfx.effect = effect
  print("demo: entity effect demo_entity started")
  return effect
end

return entityfx
