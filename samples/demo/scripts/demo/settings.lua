-- The settings panel (ui/settings.xml) in the screen's right column:
-- picture quality (radio buttons), chat channels (radio tabs in two rows,
-- each row keeping its own choice), a volume slider and a table of 30 rows
-- scrolled by dragging. Row 1 comes from the document (the table's cell 0);
-- the script fills the other rows the first time each one is shown, and the
-- table keeps them from then on.
--
-- Required once from main.lua, after its globals; it chains itself onto
-- Update and joins the running scene at the first Update that finds it.
local settings = {}

settings.ROWS = 30
local ROW_TAG = 7001

-- Row i (0-based, 1 .. 29) gets a colour of its own: red grows by 8 a row.
function settings.rowColour(i)
  return 20 + 8 * i, 200 - 5 * i, 120
end

-- The panel's controls by name once it is built (the scene holds them; the
-- layout object itself lives only during the build's handler).
local controls, rows
local rowsMoved = false
local NAMES = {"qualityLow", "qualityMid", "qualityHigh", "world", "guild", "team", "whisper", "volume",
               "volumeValue", "rows"}
function settings.control(name) return controls and controls[name] end

local function fillRows()
  for i = 1, settings.ROWS - 1 do
    local cell = rows:cellAtIndex(i)
    if cell and not cell:getChildByTag(ROW_TAG) then
      local size = cell:getContentSize()
      local strip = QuadNode:create(size.width - 4, size.height - 6)
      local r, g, b = settings.rowColour(i)
      strip:setColor(r, g, b, 255)
      strip:setPosition(size.width / 2, size.height / 2)
      cell:addChild(strip, 0, ROW_TAG)
      local label = LabelTTF:create("Row " .. (i + 1), "", 18)
      label:setAnchorPoint({x = 0, y = 0.5})
      label:setPosition(10, size.height / 2)
      cell:addChild(label, 1, -1)
    end
  end
end

local function onRadio(name)
  return function(control, event)
    print("demo: settings: " .. name .. " chosen")
  end
end

function settings.start(scene)
  ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/settings.xml", function(doc)
    controls = {}
    for _, name in ipairs(NAMES) do controls[name] = doc:getControl(name) end
    local root = doc:getRootCtrl()
    if scene.addToRenderGroup then
      -- The document places the panel from the screen's bottom-left; the UI
      -- group's camera looks at the screen centre.
      local size = Director:getInstance():getVisibleSize()
      local at = root:getPosition()
      root:setPosition(at.x - size.width / 2, at.y - size.height / 2)
      scene:addToRenderGroup(root, 100, 30)
    else
      scene:addChild(root, 30, -1)
    end
    for _, name in ipairs({"qualityLow", "qualityMid", "qualityHigh"}) do
      controls[name]:registerControlEventHandler(onRadio(name), 256)
    end
    for _, name in ipairs({"world", "guild", "team", "whisper"}) do
      controls[name]:registerControlEventHandler(onRadio(name), 32)
    end
    local value = controls.volumeValue
    controls.volume:registerControlEventHandler(function(slider)
      value:setString(string.format("%d", math.floor(slider:getValue() + 0.5)))
    end, 256)
    rows = controls.rows
    -- A drag reports before it moves the rows: fill the newcomers at the next Update.
    rows:registerControlEventHandler(function() rowsMoved = true end, 2 + 4 + 32 + 64)
    fillRows()
    print("demo: settings: panel built, " .. rows:getCellNum() .. " rows")
  end)
end

-- Radio tabs call this on every touch down while their sound flag is set.
local touchDown = RadioBtnTouchDown
function RadioBtnTouchDown(...)
  if touchDown then touchDown(...) end
  settings.clicks = (settings.clicks or 0) + 1
end

local started
local update = Update
function Update(now, dt, ...)
  if update then update(now, dt, ...) end
  if not started then
    local scene = Director:getInstance():getRunningScene()
    if scene then
      started = true
      settings.start(scene)
    end
  elseif rowsMoved then
    rowsMoved = false
    fillRows()
  end
end

return settings
