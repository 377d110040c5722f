-- Styles: the sample's style files are loaded in Start, and the styled
-- screen (ui/styled.xml, two buttons taking a style each from its S
-- elements) is built from the load's handler, in the UI group 100.
--
-- Required once from main.lua, after its globals; it chains itself onto Start.
local styles = {}

local FILES = {"ui/styles/buttons.xml", "ui/styles/accent.xml"}

function styles.build(scene)
  ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/styled.xml", function(layout)
    scene:addToRenderGroup(layout:getRootCtrl(), 100, 20)
    print("demo: styles: screen built, first '" .. layout:getControl("first"):getStyle() .. "', second '"
          .. layout:getControl("second"):getStyle() .. "'")
  end)
end

local start = Start
function Start(...)
  start(...)
  local mgr = StyleManager:sharePropManger()
  mgr:loadStyleByFiles(FILES, function()
    print("demo: styles: " .. #FILES .. " style files read")
    local scene = Director:getInstance():getRunningScene()
    if scene then styles.build(scene) end
  end)
end

return styles
