-- The sample's settings panel alone (demo/settings.lua and ui/settings.xml,
-- linked in by settings_frames_test.py) on an empty scene. At the frames the
-- test names it prints what the panel holds: the radios selected, the
-- slider's value, the rows shown and the touch-down clicks heard.
local REPORT = {}
for f in (os.getenv("KILN_SETTINGS_REPORT") or ""):gmatch("%d+") do REPORT[tonumber(f)] = true end
local RADIOS = {"qualityLow", "qualityMid", "qualityHigh", "world", "guild", "team", "whisper"}

local settings
function Start()
  Director:getInstance():runWithScene(Scene:create())
end

local frame = 0
function Update()
  frame = frame + 1
  if REPORT[frame] then
    if not settings.control("rows") then
      print(string.format("settings check: frame %d: panel not built", frame))
      return
    end
    local sel = {}
    for _, name in ipairs(RADIOS) do
      if settings.control(name):isSelected() then sel[#sel + 1] = name end
    end
    local rows = settings.control("rows")
    local shown = {}
    for i = 0, rows:getCellNum() - 1 do
      if rows:cellAtIndex(i) then shown[#shown + 1] = tostring(i) end
    end
    print(string.format("settings check: frame %d: selected %s; volume %g; rows %s; clicks %d", frame,
      table.concat(sel, ","), settings.control("volume"):getValue(), table.concat(shown, ","), settings.clicks or 0))
  end
end

function Stop() end

settings = require("demo.settings")
