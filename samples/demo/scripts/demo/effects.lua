-- A particle effect from assets/effect/script/demo_sparks.xml: it plays
-- once (3 s of effect time at double speed) in the world group of the game
-- scene, which holds it, and its play-end handler logs.
local effects = {}

function effects.start(scene)
  local effect = MyParticleSystem:Create("demo_sparks", scene, 50)
  effect:SetPlayEndListener(function()
    print("demo: effect demo_sparks has played to its end")
  end)
  print("demo: effect demo_sparks started")
  return effect
end

return effects
