-- A chat panel: a rich label with coloured, sized, outlined, shadowed and
-- underlined runs, a link (its clicks are logged), a picture and an
-- animation from sprites/demo.csprite.
local chat = {}
local label

local MARKUP = "<f color='#FFD040' size='18'>[World]</f> <a href='player:7'>Mira</a>: " ..
  "<f c='1'>who joins the dungeon?</f><br/>" ..
  "<b color='FF802000'>Loot</b> <i name='sprites/demo.csprite' image='badge' width='24' height='24' scale='1'/> " ..
  "<w>shadowed</w> <u uLineColor='FF40C0FF'>underlined</u> " ..
  "<s name='sprites/demo.csprite' anim='spin' width='24' height='24'/> <f size='26'>big</f> <f size='12'>small</f>"

function chat.start(scene, w, h)
  ControlRichLabel:addColor(1, 0x80FF80)
  label = ControlRichLabel:create(MARKUP)
  label:setAnchorPoint({x = 0, y = 0})
  label:setContentSize(math.min(520, w - 40), 120)
  label:setPosition(20, 40)
  label:addInnerActionHandler(function(kind, target)
    print("demo: chat: link " .. tostring(kind) .. " " .. tostring(target))
  end)
  scene:addToRenderGroup(label, 100, 6)
  local size = label:getRichTextSize()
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
