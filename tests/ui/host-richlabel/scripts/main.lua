-- kiln-host check of rich label links: a touch on a link calls the handler
-- with 1 and the target; the handler replaces the label's text (its own
-- button goes). Prints "rich label host check: ok".
local heard = {}
local label

function Start()
  local scene = Scene:create()
  Director:getInstance():runWithScene(scene)
  label = ControlRichLabel:create("go <a href='target1'>link</a>")
  label:setContentSize(400, 100)
  label:setAnchorPoint({x = 0, y = 0})
  label:setPosition(100, 400)
  scene:addChild(label, 0, -1)
  label:addInnerActionHandler(function(kind, target)
    table.insert(heard, tostring(kind) .. ":" .. tostring(target))
    label:setString("go <a href='target2'>link</a>")
  end)
end

local frame = 0
function Update()
  frame = frame + 1
  if frame < 20 then return end
  local got = table.concat(heard, ",")
  local size = label:getRichTextSize()
  local ok = got == "1:target1,1:target2" and label:getShowMode() == 0 and
    label:getString() == "go <a href='target2'>link</a>"
  if not ok then print(string.format("rich label host check: heard {%s}", got)) end
  print(ok and "rich label host check: ok" or "rich label host check: failed")
  Director:getInstance():quit()
end

function Stop() end
