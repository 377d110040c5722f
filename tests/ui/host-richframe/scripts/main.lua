-- A rich label on a black scene for saved-frame checks: a red run, a white
-- run and a run underlined in green on the first line; on the second an
-- inline picture (the demo sheet's 64-pixel badge at scale 0.375, so 24
-- pixels) and a white run. Prints where the layout puts the underlined run
-- and the picture, found with probe labels of the same width laid out from
-- the leading markup (the cursor stops after the last item).
local W, H = 600, 100
local X, Y = 100, 400
local RED = "<f color='#FF0000' size='30'>RED</f> white "
local LINE1 = RED .. "<u uLineColor='00FF00'>under</u>"
local PICTURE = "<i name='sprites/demo.csprite' image='badge' width='24' height='24' scale='0.375'/>"

local function probe(markup)
  local p = ControlRichLabel:create(markup)
  p:setContentSize(W, H)
  local size = p:getRichTextSize()
  return p:getCursorPos(), size
end

function Start()
  local scene = Scene:create()
  Director:getInstance():runWithScene(scene)
  local l = ControlRichLabel:create(LINE1 .. "<br/>" .. PICTURE .. " after")
  l:setAnchorPoint({x = 0, y = 0})
  l:setContentSize(W, H)
  l:setPosition(X, Y)
  scene:addChild(l, 0, -1)
  local size = l:getRichTextSize()
  print(string.format("rich frame: size %d %d", size.width, size.height))
  local before = probe(RED)
  local line1 = probe(LINE1)
  -- Frame rows count from the top: the label's top edge is row 640 - (Y + H).
  local top = 640 - (Y + H)
  print(string.format("rich frame: underline x %d %d", X + before.x, X + line1.x))
  -- The picture is 24 high on a line no lower than 24: its bottom sits on
  -- the second line's bottom edge.
  print(string.format("rich frame: picture x %d %d rows %d %d", X, X + 24, top + size.height - 24, top + size.height))
end
function Update() end
function Stop() end
