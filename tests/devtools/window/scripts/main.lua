-- The window tests' game: a bar that moves with the clock (so a frame's
-- pixels tell which frame it is), a keypad listener, and the visible size
-- reported whenever it changes.
local VERSION = "one"  -- the restart test edits this text

local frames = 0
local bar
local lastSize = ""

local function reportSize()
  local size = Director:getInstance():getVisibleSize()
  local text = string.format("%dx%d", size.width, size.height)
  if text ~= lastSize then
    lastSize = text
    print("window-test: visible " .. text)
  end
end

function Start()
  print("window-test: Start " .. VERSION)
  local scene = Scene:create()
  local backdrop = QuadNode:create(4000, 4000)
  backdrop:setColor(20, 40, 80, 255)
  scene:addChild(backdrop, 0, 1)
  bar = QuadNode:create(40, 200)
  bar:setColor(250, 200, 40, 255)
  scene:addChild(bar, 1, 2)
  local listener = Node:create()
  listener:setKeypadEnabled(true)
  listener:registerScriptKeypadHandler(function(event) print("window-test: keypad " .. event) end)
  scene:addChild(listener, 0, 3)
  -- Key events turned off again: this handler must not run.
  local off = Node:create()
  off:setKeypadEnabled(true)
  off:registerScriptKeypadHandler(function() print("window-test: keypad reached a node with key events off") end)
  off:setKeypadEnabled(false)
  scene:addChild(off, 0, 4)
  print("window-test: keypad enabled " .. tostring(listener:isKeypadEnabled()) .. " " .. tostring(off:isKeypadEnabled()))
  Director:getInstance():runWithScene(scene)
  reportSize()
end

function Update(now, dt)
  frames = frames + 1
  bar:setPosition((frames * 7) % 600, 40)
  reportSize()
end

function Deactive() print("window-test: Deactive") end
function BeforeActive() print("window-test: BeforeActive") end
function Stop() print("window-test: Stop " .. VERSION .. " after " .. frames .. " frames") end
