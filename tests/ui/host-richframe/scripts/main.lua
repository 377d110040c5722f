-- A rich label on a black scene for saved-frame checks: a red run, a white
-- run and a run underlined in green. Prints each text fragment's place.
function Start()
  local scene = Scene:create()
  Director:getInstance():runWithScene(scene)
  local l = ControlRichLabel:create("<f color='#FF0000' size='30'>RED</f> white <u uLineColor='00FF00'>under</u>")
  l:setAnchorPoint({x = 0, y = 0})
  l:setContentSize(600, 100)
  l:setPosition(100, 400)
  scene:addChild(l, 0, -1)
  local size = l:getRichTextSize()
  print(string.format("rich frame: size %d %d", size.width, size.height))
end
function Update() end
function Stop() end
