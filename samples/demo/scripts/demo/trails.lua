-- Trails and fireworks, top middle (left half: frame x 300..570, y 10..230
-- from the top), in the interface group 100 so they stay put while the
-- world scrolls: a comet looping on a Lissajous path with a ribbon trail
-- behind it (demo_ribbon), and fireworks whose rockets each show a whole
-- burst effect (demo_firework, bursts from demo_burst).
local trails = {}

local UI = 100
local comet, fireworks
local clock = 0
-- The group's coordinates are centred on the screen, y up: the frame's
-- x 300..570 is -268..2 here and its y 10..230 (from the top) is 310..90.
local CX, CY = -198, 200

function trails.start(scene)
  comet = MyParticleSystem:Create("demo_ribbon", scene, UI)
  comet:SetCycle(true)
  comet:setPosition(CX + 55, CY)
  fireworks = MyParticleSystem:Create("demo_firework", scene, UI)
  fireworks:SetCycle(true)
  fireworks:setPosition(-58, 105)
  print("demo: trails started")
end

function trails.update(dt)
  clock = clock + dt
  comet:setPosition(CX + 55 * math.cos(clock * 1.7), CY + 55 * math.sin(clock * 2.3))
end

-- Chained onto the sample's globals, so main.lua needs one line; the
-- effects join the running scene at the first Update that finds it.
local update = Update
function Update(now, dt, ...)
  if update then update(now, dt, ...) end
  if comet then
    trails.update(dt)
  else
    local scene = Director:getInstance():getRunningScene()
    if scene then trails.start(scene) end
  end
end

return trails
