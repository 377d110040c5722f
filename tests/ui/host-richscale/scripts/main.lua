-- Rich label breaks through kiln-host on fixed metrics (ASCII advance half
-- the pixel size, line height the pixel size): the same sizes and cursors
-- at every content scale, since glyphs are made content-scale times larger
-- and measured against content-scale times the width. Run at the default
-- frame and at one 1440 high (content scale 2); prints
-- "rich scale check: ok scale N".
local cases = {
  -- markup, label width, rich text size w h, cursor x y (worked out by hand)
  {"a<br/>b", 100, 10, 40, 10, -40},
  {"a<br/><br/>b", 100, 10, 60, 10, -60},
  {"hello world", 100, 60, 40, 50, -40},
  {"abcdefghijklmnopqrstuvwxyzabcd", 100, 100, 60, 100, -60},
  {"<f size='40'>A</f>", 15, 0, 20, 0, -20},
  {"xy<f size='40'>A</f>", 25, 20, 60, 20, -60},
  {"<f size='10'>abcdefghijklmnopqrstuvwxyz</f>", 100, 100, 20, 30, -20},
  {"aaaa bb", 60, 60, 40, 10, -40},
}

function Start()
  local scene = Scene:create()
  Director:getInstance():runWithScene(scene)
  local scale = Director:getInstance():getContentScaleFactor()
  local bad = 0
  for _, c in ipairs(cases) do
    local l = ControlRichLabel:create(c[1])
    l:setContentSize(c[2], 200)
    local size = l:getRichTextSize()
    local cursor = l:getCursorPos()
    local got = {size.width, size.height, cursor.x, cursor.y}
    for i = 1, 4 do
      if got[i] ~= c[i + 2] then
        bad = bad + 1
        print(string.format("rich scale check: %s at %d: got %s %s %s %s", c[1], c[2], got[1], got[2], got[3], got[4]))
        break
      end
    end
  end
  if bad == 0 then
    print(string.format("rich scale check: ok scale %d", scale))
  else
    print("rich scale check: failed")
  end
end
function Update() end
function Stop() end
