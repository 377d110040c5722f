-- A chat panel: a rich label with coloured, sized, outlined, shadowed and
-- underlined runs, a link (its clicks are logged), a picture and an
-- animation from sprites/demo.csprite. It sits in the bottom-left of the
-- screen (frame x 10..560, rows 470..630, top-left origin) in the UI group
-- 100, whose origin is the screen's centre, above the group's other nodes;
-- it starts at x 170, right of the styled buttons (demo/styles.lua, x 18..158).
local chat = {}
local label

local MARKUP = "<f color='#FFD040' size='18'>[World]</f> <a href='player:7'>Mira</a>: " ..
  "<f c='1'>who joins the dungeon?</f><br/>" ..
  "<b color='FF802000'>Loot</b> <i name='sprites/demo.csprite' image='badge' width='24' height='24' scale='0.375'/> " ..
  "<w>shadowed</w> <u uLineColor='FF40C0FF'>underlined</u><br/>" ..
  "<s name='sprites/demo.csprite' anim='spin' width='48' height='48'/> <f size='26'>big</f> <f size='12'>small</f>"

-- The panel's place in frame pixels: left edge, top and bottom rows. The
-- badge is 64 pixels, drawn at 0.375 to fill its 24 x 24 place; the
-- spinner's frames are 48 pixels, its place 48 x 48.
local LEFT, TOP, BOTTOM, WIDTH = 170, 474, 626, 386

function chat.start(scene, w, h)
  ControlRichLabel:addColor(1, 0x80FF80)
  label = ControlRichLabel:create(MARKUP)
  label:setAnchorPoint({x = 0, y = 0})
  label:setContentSize(math.min(WIDTH, w - LEFT - 10), BOTTOM - TOP)
  label:setPosition(LEFT - w / 2, h / 2 - BOTTOM)
  label:addInnerActionHandler(function(kind, target)
    print("demo: chat: link " .. tostring(kind) .. " " .. tostring(target))
  end)
  scene:addToRenderGroup(label, 100, 30)
  local size = label:getRichTextSize()
  -- A dark, half-clear backing just under the laid-out text keeps it legible.
  local pad = 4
  local back = QuadNode:create(size.width + 2 * pad, size.height + 2 * pad)
  back:setColor(10, 14, 30, 170)
  back:setPosition(LEFT - w / 2 + size.width / 2, h / 2 - TOP - size.height / 2)
  scene:addToRenderGroup(back, 100, 29)
  print(string.format("demo: chat: %dx%d", size.width, size.height))
end

-- Chained onto the sample's globals, so main.lua needs one line; the
-- panel joins the running scene at the first Update that finds it.
local update = Update
function Update(now, dt, ...)
  update(now, dt, ...)
  if not label then
    local scene = Director:getInstance():getRunningScene()
    local size = Director:getInstance():getVisibleSize()
    if scene then chat.start(scene, size.width, size.height) end
  end
end

return chat
