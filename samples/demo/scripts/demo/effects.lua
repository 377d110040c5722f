-- Particle effects from assets/effect/script/: demo_sparks plays once (3 s
-- of effect time at double speed) and its play-end handler logs; the
-- script keeps it alive until then. The fountain, swirl and trail show
-- every emitter and affector kind and cycle until the demo ends.
local effects = {}

local cycling = { "demo_fountain", "demo_swirl", "demo_trail" }

function effects.start()
  local effect = MyParticleSystem:Create("demo_sparks")
  effect:retain()
  effect:SetPlayEndListener(function()
    print("demo: effect demo_sparks has played to its end")
    effect:release()
  end)
  print("demo: effect demo_sparks started")
  effects.kept = {}
  for _, name in ipairs(cycling) do
    local e = MyParticleSystem:Create(name)
    e:SetCycle(true)
    e:retain()
    effects.kept[#effects.kept + 1] = e
    print("demo: effect " .. name .. " started")
  end
  return effect
end

return effects
