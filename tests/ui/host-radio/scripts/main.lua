-- kiln-host check of radio buttons touched from an --events file: exclusion
-- under one parent, independence under two, re-touching a selected radio,
-- the Ex events with the sound flag on and off, disabled and hidden-parent
-- buttons, and a group move. Prints "radio host check: ok".
local log = {}
local downs = 0
function RadioBtnTouchDown() downs = downs + 1 end

local props = ControlPropertyManager:sharePropManger()
local function radio(cls, parent, name, x, y)
  local r = cls:create()
  if cls == ControlRadioButton then
    -- A check button sizes itself to its title: a wide one makes it 100 x 50 or more.
    local set = props:getPropertySet(7)
    set:setProperty(r, "StateNormalTitleSize", "40")
    set:setProperty(r, "StateNormalTitle", "WWWWWWWW")
  else
    r:setContentSize(100, 50)
  end
  r:setAnchorPoint({x = 0, y = 0})
  r:setPosition(x, y)
  parent:addChild(r, 0, -1)
  r:registerControlEventHandler(function(ctl, e) log[#log + 1] = name .. ":" .. e end, 0x1FF)
  return r
end

local r1, r2, r3, ex, left
function Start()
  local scene = Scene:create()
  Director:getInstance():runWithScene(scene)
  left = Node:create()
  local right = Node:create()
  scene:addChild(left, 0, -1)
  scene:addChild(right, 0, -1)
  r1 = radio(ControlRadioButton, left, "r1", 100, 400)
  r2 = radio(ControlRadioButton, left, "r2", 100, 200)
  r3 = radio(ControlRadioButton, right, "r3", 600, 400)
  ex = radio(ControlRadioButtonEx, left, "ex", 600, 100)
end

local function sel()
  local s = ""
  for _, r in ipairs({r1, r2, r3, ex}) do s = s .. (r:isSelected() and "1" or "0") end
  return s
end

-- What each tap (events at frames 5 + 4k, 6 + 4k) must leave behind, checked
-- two frames after the tap; `before` runs a frame before the tap.
local steps = {
  {events = "r1:256", sel = "1000", downs = 0},                        -- tap r1
  {events = "", sel = "1000", downs = 0},                              -- r1 again: no event
  {events = "r2:256", sel = "0100", downs = 0},                        -- r2 resets r1
  {events = "r3:256", sel = "0110", downs = 0},                        -- other parent: r2 stays
  {events = "ex:1 ex:32", sel = "0011", downs = 1},                    -- Ex inside
  {before = function() ex:resetRadioButton() end, events = "ex:1 ex:64", sel = "0010", downs = 2},
  {before = function() ex:setAudioOnTouchDown(false) end, events = "ex:1 ex:32", sel = "0011", downs = 2},
  {before = function() r1:setEnabled(false) end, events = "", sel = "0011", downs = 2},
  {before = function() r1:setEnabled(true) left:setVisible(false) end, events = "", sel = "0011", downs = 2},
  {before = function() left:setVisible(true) r1:setGroupID(2) end, events = "r1:256", sel = "1011", downs = 2},
}

local frame, failures = 0, 0
function Update()
  frame = frame + 1
  local k = math.floor((frame - 4) / 4) + 1
  local phase = (frame - 4) % 4
  local step = steps[k]
  if step and phase == 0 and step.before then step.before() end
  if step and phase == 3 then
    local got = table.concat(log, " ")
    log = {}
    if got ~= step.events or sel() ~= step.sel or downs ~= step.downs then
      failures = failures + 1
      print(string.format("radio host check: step %d heard {%s} sel %s downs %d, wanted {%s} %s %d", k, got, sel(),
        downs, step.events, step.sel, step.downs))
    end
  end
  if k > #steps then
    print(failures == 0 and "radio host check: ok" or "radio host check: failed")
    Director:getInstance():quit()
  end
end

function Stop() end
