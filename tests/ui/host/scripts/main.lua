-- kiln-host check of layout documents loaded from scripts. One table of
-- documents; each row says whether the handler runs and what the layout holds.
-- Prints "ui layout host check: ok".
local failures, frame = 0, 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    print("ui layout host check: failed: " .. what)
  end
end

local cases = {
  {file = "ui/nested.xml", called = true, root = "root", names = {"root", "a", "b", "c"}, children = 2},
  {file = "ui/bom.xml", called = true, root = "root", names = {"root", "a"}, children = 1},
  {file = "ui/dup.xml", called = true, root = "root", names = {"root", "a"}, absent = {"inner", "g", "ignored"},
   children = 1},
  {file = "ui/roots.xml", called = true, root = "two", names = {"one", "two", "pic"}, children = 1},
  {file = "ui/bad.xml", called = false, absent = {"root"}},
  {file = "ui/missing.xml", called = false, absent = {"root"}},
}

local weak = setmetatable({}, {__mode = "v"})
local kept = {}

function Start()
  for i, c in ipairs(cases) do
    local calls = 0
    local handler = function(layout)
      calls = calls + 1
      check(layout ~= nil and layout:getControl(c.root) ~= nil, c.file .. ": handler sees the layout")
    end
    weak[i] = handler
    local layout = ControlLayoutAuxiliary:createLayoutAuxiliaryByFile(c.file, handler)
    handler = nil
    check(layout ~= nil, c.file .. ": a layout comes back")
    check(calls == (c.called and 1 or 0), c.file .. ": handler calls " .. calls)
    layout:retain()
    kept[i] = layout
  end
  collectgarbage("collect")
  collectgarbage("collect")
  for i, c in ipairs(cases) do check(weak[i] == nil, c.file .. ": handler released") end
  local empty = ControlLayoutAuxiliary:new()
  check(empty:getRootCtrl() == nil and empty:getControl("x") == nil, "a new layout is empty")
end

function Update()
  frame = frame + 1
  if frame < 3 then return end  -- the pool has drained twice: only the layouts hold the controls
  for i, c in ipairs(cases) do
    local layout = kept[i]
    for _, n in ipairs(c.names or {}) do check(layout:getControl(n) ~= nil, c.file .. ": has " .. n) end
    for _, n in ipairs(c.absent or {}) do check(layout:getControl(n) == nil, c.file .. ": lacks " .. n) end
    local root = layout:getRootCtrl()
    if c.root then
      check(root == layout:getControl(c.root), c.file .. ": root")
      check(#root:getChildren() == c.children, c.file .. ": children " .. #root:getChildren())
      check(root:getGUIType() == 16, c.file .. ": root type")
    else
      check(root == nil, c.file .. ": no root")
    end
  end
  local nested = kept[1]
  local a = nested:getControl("a")
  check(a:getParent() == nested:getRootCtrl(), "parent of a")
  check(nested:getControl("c"):getParent() == nested:getControl("b"), "parent of c")
  local pics = kept[4]:getControl("pic")
  check(pics:getGUIType() == 2, "SpriteUI is type 2")

  local props = ControlPropertyManager:sharePropManger()
  local nodeSet = props:getPropertySet(16)
  check(nodeSet:getProperty(a, "Zorder") == "5", "Zorder through the set")
  check(nodeSet:getProperty(nested:getRootCtrl(), "Position") == "{10.0, 20.0}", "Position through the set")
  nodeSet:setProperty(a, "Visible", "no")
  check(not a:isVisible(), "Visible set from a script")
  check(nodeSet:isPropertyDefault(a, "ScaleX"), "ScaleX default")
  check(nodeSet:getPropertyDefault("AnchorPoint") == "{0.5, 0.5}", "AnchorPoint default")
  check(#nodeSet:getPropertyNameArray() == 14, "14 node properties")
  local p = nodeSet:getPropertyByName("Visible")
  check(p:getShowType() == 1 and p:getClassType() == 0 and p:isWriteXml(), "Visible's kinds")
  check(p:get(a) == "false", "Property:get")
  p:set(a, "true")
  check(a:isVisible(), "Property:set")
  check(props:getPropertySet(13) == nil, "no set for type 13")
  a:setGUIType(13)
  check(a:getGUIType() == 13, "setGUIType")
  check(nodeSet:getProperty(a, "Type") == "", "type 13 has no factory name")

  for _, layout in ipairs(kept) do layout:release() end
  print(failures == 0 and "ui layout host check: ok" or "ui layout host check: failed")
  Director:getInstance():quit()
end

function Stop() end
