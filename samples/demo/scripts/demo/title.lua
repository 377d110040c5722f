-- The title screen: the layout document ui/title.xml in the UI group 100.
-- Scripts find its controls by name; the play button reports its presses.
local title = {}

function title.start(scene)
  ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/title.xml", function(layout)
    local root = layout:getRootCtrl()
    scene:addToRenderGroup(root, 100, 10)
    -- Off the world's middle, where the role walks: to the free bottom
    -- middle of the screen (UI coordinates, y up).
    local p = root:getPosition()
    root:setPosition(p.x + 140, p.y - 170)
    local play = layout:getControl("play")
    play:registerControlEventHandler(function(button, event)
      if event == 1 then
        print("demo: title: play pressed")
      else
        print("demo: title: play released inside")
      end
    end, 1 + 32)
    print("demo: title: caption '" .. layout:getControl("caption"):getString() .. "'")
  end)
end

return title
