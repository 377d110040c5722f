-- Particle effects from assets/effect/script/, in the game scene's world
-- group, which holds them: demo_sparks plays once (3 s of effect time at
-- double speed) and its play-end handler logs; the fountain, swirl and trail
-- show every emitter and affector kind and cycle until the demo ends. They
-- are part of the world (demo.world's map), east of the road.
local effects = {}

local WORLD = 50
local cycling = { "demo_fountain", "demo_swirl", "demo_trail" }

function effects.start(scene, width, height)
  width, height = width or 0, height or 0
  local effect = MyParticleSystem:Create("demo_sparks", scene, WORLD)
  effect:SetPlayEndListener(function()
    print("demo: effect demo_sparks has played to its end")
  end)
  print("demo: effect demo_sparks started")
  for i, name in ipairs(cycling) do
    local e = MyParticleSystem:Create(name, scene, WORLD)
    e:SetCycle(true)
    e:setPosition(1050 + 250 * i, 700)  -- by the road across the river, in the world
    print("demo: effect " .. name .. " started")
  end
  return effect
end

return effects
