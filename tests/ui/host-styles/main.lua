-- kiln-host check of style files read through the resource service. The
-- driver prepends SCENARIO = "..." and writes the style files under ui/.
-- Prints "ui style host check: ok".
local failures, frame = 0, 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    print("ui style host check: failed: " .. what)
  end
end

local mgr = StyleManager:sharePropManger()
local props = ControlPropertyManager:sharePropManger()
local calls, nargs, finishedInHandler = 0, -1, false
local weak = setmetatable({}, {__mode = "v"})

local function start(paths)
  local handler = function(...)
    calls = calls + 1
    nargs = select("#", ...)
    finishedInHandler = mgr:isLoadFinish()
  end
  weak[1] = handler
  local ok = mgr:loadStyleByFiles(paths, handler)
  handler = nil
  return ok
end

local function opacity(node) return props:getPropertySet(node:getGUIType()):getProperty(node, "Opacity") end

local scenarios = {}

function scenarios.three()
  -- Refusals before anything started leave the manager free to load.
  check(mgr:loadStyleByFiles({}) == false, "empty list refused")
  check(mgr:loadStyleByFiles({"ui/a.xml", 7}, function() end) == false, "non-text entry refused")
  check(not mgr:isLoadFinish(), "not finished before a load")
  check(start({"ui/a.xml", "ui/b.xml", "ui/c.xml"}), "three files accepted")
  check(mgr:loadStyleByFiles({"ui/c.xml"}) == false, "second load refused")
  check(not mgr:isLoadFinish(), "not finished at once")
  return function()
    check(calls == 1 and nargs == 0 and finishedInHandler, "handler once, no arguments, after the third: "
          .. calls .. " " .. nargs)
    check(mgr:isLoadFinish(), "finished")
    check(mgr:HasStyleByType(1) and mgr:HasStyleByType(5) and not mgr:HasStyleByType(9), "styled types")
    local names = mgr:GetStyleNameByType(5)
    check(#names == 1 and names[1] == "btn", "button styles")
    local cases = {
      {what = "first definition stays", style = "dup", opacity = "11", applied = true},
      {what = "button style on type 9", style = "btn", type = 9, opacity = "255", applied = false},
      {what = "named twice: first in file stays", style = "twice", opacity = "1", applied = true},
      {what = "unknown property skipped", style = "unknown", opacity = "33", applied = true},
      {what = "A names B", style = "A", opacity = "99", applied = true},
      {what = "position and anchor", style = "pos", opacity = "255", applied = true,
       position = "{10.0, 20.0}", anchor = "{0.0, 1.0}"},
    }
    for _, c in ipairs(cases) do
      local control = Control:create()
      control:setGUIType(c.type or 1)
      control:setStyle(c.style)
      check(control:applyStyle() == c.applied, c.what .. ": applyStyle")
      control:setGUIType(1)
      check(opacity(control) == c.opacity, c.what .. ": opacity " .. opacity(control))
      local set = props:getPropertySet(1)
      if c.position then
        check(set:getProperty(control, "Position") == c.position, c.what .. ": position")
        check(set:getProperty(control, "AnchorPoint") == c.anchor, c.what .. ": anchor")
      end
    end
    local cyc = Control:create()
    cyc:setStyle("self")
    cyc:setStyle("X")
    mgr:Clear()
    check(not mgr:HasStyleByType(1), "cleared")
    check(mgr:loadStyleByFiles({"ui/a.xml"}) == false, "refused after Clear")
    check(mgr:isLoadFinish(), "still finished after Clear")
  end
end

function scenarios.broken()
  check(start({"ui/a.xml", "ui/broken.xml", "ui/missing.xml"}), "accepted")
  return function()
    check(calls == 0, "handler not called")
    check(not mgr:isLoadFinish(), "not finished")
    check(mgr:HasStyleByType(1), "the good file's styles usable")
    collectgarbage("collect")
    check(weak[1] ~= nil, "handler held while waiting")
  end
end

function scenarios.twice()
  check(start({"ui/a.xml", "ui/a.xml"}), "accepted")
  return function()
    check(calls == 1 and mgr:isLoadFinish(), "the same path twice completes")
  end
end

local finish
function Start() finish = scenarios[SCENARIO]() end

function Update()
  frame = frame + 1
  if frame < 20 then return end
  finish()
  print(failures == 0 and ("ui style host check: ok " .. SCENARIO) or "ui style host check: failed")
  Director:getInstance():quit()
end

function Stop() end
