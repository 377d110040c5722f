-- What the sample game draws: a backdrop, four coloured squares that turn,
-- a checkerboard texture made in the script and a translucent band over it.
-- Run with --save-frames DIR to look at it. The pictures live in a game
-- scene: the backdrop in the fixed UI group 29; the world map (demo.world)
-- fills the screen above it, so the squares, the board and the band sit in
-- picture.showcase, a quarter-size screen in the top-left corner that does
-- not scroll (the UI group 101). The showcase keeps screen units: (0, 0) is
-- its bottom left, (width, height) its top right, as if it were the screen.
local picture = {}
picture.WORLD = 50
picture.SHOWCASE_SCALE = 0.25

local spinners = {}

-- A checkerboard of `cells` x `cells` squares of `cell` pixels (RGBA, top row first).
local function checkerTexture(cells, cell)
  local size = cells * cell
  local light, dark = string.char(250, 240, 220, 255), string.char(40, 60, 110, 255)
  local rows = {}
  for y = 0, size - 1 do
    local row = {}
    for x = 0, size - 1 do
      row[#row + 1] = (math.floor(x / cell) + math.floor(y / cell)) % 2 == 0 and light or dark
    end
    rows[#rows + 1] = table.concat(row)
  end
  return Texture2D:createWithRGBA(size, size, table.concat(rows))
end

function picture.start(width, height)
  local scene = GameScene:create()
  scene:getCamera():setEyeXY(width / 2, height / 2)
  local backdrop = QuadNode:create(width, height)
  backdrop:setColor(24, 28, 40, 255)
  backdrop:setPosition(0, 0)  -- UI coordinates are centred on the screen
  scene:addToRenderGroup(backdrop, 29, -1)
  -- The showcase's bottom left at frame pixel (8, 170), top-left origin.
  local showcase = Node:create()
  showcase:setScale(picture.SHOWCASE_SCALE)
  showcase:setPosition(8 - width / 2, height / 2 - 170)
  scene:addToRenderGroup(showcase, 101, 0)
  picture.showcase = showcase

  local colours = {{230, 70, 60}, {80, 200, 90}, {70, 120, 235}, {240, 200, 60}}
  for i, c in ipairs(colours) do
    local square = QuadNode:create(140, 140)
    square:setColor(c[1], c[2], c[3], 255)
    square:setPosition(width * i / 5, height * 0.7)
    showcase:addChild(square, 0, -1)
    spinners[#spinners + 1] = square
  end

  local board = QuadNode:create(220, 220)
  board:setTexture(checkerTexture(8, 8))
  board:setPosition(width / 2, height * 0.28)
  showcase:addChild(board, 1, -1)

  local band = QuadNode:create(360, 90)
  band:setColor(255, 255, 255, 90)  -- blended over the board
  band:setPosition(width / 2, height * 0.28)
  showcase:addChild(band, 2, -1)

  Director:getInstance():runWithScene(scene)
  return scene
end

function picture.update(dt)
  for i, square in ipairs(spinners) do
    square:setRotation(square:getRotation() + dt * 40 * i)
  end
end

return picture
