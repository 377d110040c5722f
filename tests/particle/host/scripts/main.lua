-- Particle effects through the script class, run with --fixed-dt 0.125.
local DT = 0.125
local frames = 0
local ends = {}
local scene, kept, removed, fallback, refused, nested

local function check(cond, what)
  if not cond then error("particle host: " .. what) end
end

function Start()
  scene = Scene:create()
  Director:getInstance():runWithScene(scene)

  -- The three-argument form on a plain scene: a child at z = group.
  kept = MyParticleSystem:Create("loop3", scene, 5)
  check(kept ~= nil, "loop3 was not created")
  check(kept:getLocalZOrder() == 5, "the effect is not a child at z 5")
  kept:SetPlayEndListener(function()
    ends.kept = (ends.kept or 0) + 1
    ends.keptAt = frames * DT
  end)

  -- A handler that removes its own effect.
  removed = MyParticleSystem:Create("LOOP3", scene, 6)
  removed:SetPlayEndListener(function()
    ends.removed = (ends.removed or 0) + 1
    ends.removedAt = frames * DT
    removed:removeFromParent()
    removed = nil
  end)

  -- Unknown and refused names give the empty effect (it ends after 3 s).
  fallback = MyParticleSystem:Create("no_such_effect", scene, 7)
  check(fallback ~= nil, "no fallback for an unknown name")
  refused = MyParticleSystem:Create("../x", scene, 8)
  check(refused ~= nil, "no fallback for a refused name")
  -- Subfolders are fine.
  nested = MyParticleSystem:Create("sub/inner", scene, 9)
  nested:SetTimeOut(0.5)
  nested:SetPlayEndListener(function() ends.nested = frames * DT end)
  check(MyParticleSystem:Create("loop3", scene) ~= nil, "Create with a scene and no group")
end

function Update(now, dt)
  frames = frames + 1
  if frames == 30 then
    check(ends.kept == 1, "kept ended " .. tostring(ends.kept) .. " times")
    check(math.abs(ends.keptAt - 1.5) < 1e-6, "kept ended at " .. tostring(ends.keptAt))
    check(ends.removed == 1, "removed ended " .. tostring(ends.removed) .. " times")
    check(math.abs(ends.removedAt - 1.5) < 1e-6, "removed ended at " .. tostring(ends.removedAt))
    check(removed == nil, "the removing handler did not run")
    check(ends.nested and math.abs(ends.nested - 0.5) < 1e-6, "sub/inner ended at " .. tostring(ends.nested))
    -- Restarting plays it again.
    kept:ResetData()
  end
  if frames == 54 then
    check(ends.kept == 2, "kept did not play again after ResetData")
    print("particle host: all checks passed")
  end
end

function Stop() end
