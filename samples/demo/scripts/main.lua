-- The sample game: defines every global the core calls and shows what it does.
-- The network globals ("OnNetAsyncConnected", "OnNetDisconnect", "OnNetRecv")
-- live in demo/net.lua.

local net = require("demo.net")
local timers = require("demo.timers")
local picture = require("demo.picture")
local sprites = require("demo.sprites")
local update = require("demo.update")
local gamescene = require("demo.gamescene")
require("demo.voice")
require("demo.headimage")

local frames = 0
local lastReport = 0

function Start()
  print("demo: Start")
  local size = Director:getInstance():getVisibleSize()
  print(string.format("demo: visible size %dx%d", size.width, size.height))
  print("demo: md5('') = " .. md5(""))
  print("demo: bit.band(0xff, 0x0f) = " .. bit.band(0xff, 0x0f))
  timers.start()
  net.start()
  local scene = picture.start(size.width, size.height)
  sprites.start(scene, size.width, size.height)
  gamescene.start(scene, size.width, size.height)
  require("demo.model").start(scene, size.width, size.height)
  require("demo.title").start(scene)
  update.start()
  require("demo.effects").start(scene, size.width, size.height)
  require("demo.entityfx").start(scene, size.width, size.height)
  require("demo.world").start(scene)
end

function Update(now, dt)
  frames = frames + 1
  timers.update(now)
  net.update(now)
  picture.update(dt)
  sprites.update(dt)
  gamescene.update(dt)
  if now - lastReport >= 1 or frames == 1 then
    lastReport = now
    print(string.format("demo: Update frame %d now %.3f dt %.4f", frames, now, dt))
  end
end

function Deactive()
  print("demo: Deactive (entering the background)")
end

function BeforeActive()
  print("demo: BeforeActive (back in the foreground)")
end

function Stop()
  timers.stop()
  print(string.format("demo: Stop after %d frames", frames))
end

function OnNetworkChange(kind)
  print("demo: OnNetworkChange " .. tostring(kind))
end

function OnBatteryChange(level)
  print("demo: OnBatteryChange " .. tostring(level))
end

require("demo.artfont")
require("demo.styles")
require("demo.chat")
require("demo.settings")
require("demo.trails")
