-- kiln-host check of touches from an --events file: inside, outside, a
-- disabled control, a hidden parent, a swallowing front control and an
-- all-at-once control. Prints "touch host check: ok".
local heard = {}
local function control(name, parent, x, y)
  local c = Control:create()
  c:setContentSize(100, 50)
  c:setPosition(x, y)
  parent:addChild(c, 0, -1)
  heard[name] = {}
  c:registerControlEventHandler(function(ctl, event) table.insert(heard[name], event) end, 1 + 32 + 64)
  return c
end

function Start()
  local scene = Scene:create()
  Director:getInstance():runWithScene(scene)
  control("plain", scene, 200, 500)
  control("disabled", scene, 400, 500):setEnabled(false)
  local hidden = Node:create()
  scene:addChild(hidden, 0, -1)
  hidden:setVisible(false)
  control("hidden", hidden, 600, 500)
  control("back", scene, 800, 500)
  control("front", scene, 800, 500)
  local under = control("under", scene, 1000, 500)
  under:setSwallowsTouches(false)
  control("all", scene, 1000, 500):setTouchMode(0)
end

local expected = {
  plain = "1,32", disabled = "", hidden = "", back = "", front = "1,64", under = "1,32", all = "1,32",
}

local frame = 0
function Update()
  frame = frame + 1
  if frame < 40 then return end
  local failures = 0
  for name, want in pairs(expected) do
    local got = table.concat(heard[name], ",")
    if got ~= want then
      failures = failures + 1
      print(string.format("touch host check: %s heard {%s}, wanted {%s}", name, got, want))
    end
  end
  print(failures == 0 and "touch host check: ok" or "touch host check: failed")
  Director:getInstance():quit()
end

function Stop() end
