-- A particle effect from assets/effect/script/demo_sparks.xml: it plays
-- once (3 s of effect time at double speed) and its play-end handler logs.
-- The script keeps it alive until then; the handler lets it go.
local effects = {}

function effects.start()
  local effect = MyParticleSystem:Create("demo_sparks")
  effect:retain()
  effect:SetPlayEndListener(function()
    print("demo: effect demo_sparks has played to its end")
    effect:release()
  end)
  print("demo: effect demo_sparks started")
  return effect
end

return effects
