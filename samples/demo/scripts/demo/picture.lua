-- What the sample game draws: a backdrop, four coloured squares that turn,
-- a checkerboard texture made in the script and a translucent band over it.
-- Run with --save-frames DIR to look at it. The pictures live in a game
-- scene: the backdrop in the fixed UI group 29, the rest in the world group
-- picture.WORLD, whose camera starts centred so world units match the screen.
local picture = {}
picture.WORLD = 50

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

  local colours = {{230, 70, 60}, {80, 200, 90}, {70, 120, 235}, {240, 200, 60}}
  for i, c in ipairs(colours) do
    local square = QuadNode:create(140, 140)
    square:setColor(c[1], c[2], c[3], 255)
    square:setPosition(width * i / 5, height * 0.7)
    scene:addToRenderGroup(square, picture.WORLD, 0)
    spinners[#spinners + 1] = square
  end

  local board = QuadNode:create(220, 220)
  board:setTexture(checkerTexture(8, 8))
  board:setPosition(width / 2, height * 0.28)
  scene:addToRenderGroup(board, picture.WORLD, 1)

  local band = QuadNode:create(360, 90)
  band:setColor(255, 255, 255, 90)  -- blended over the board
  band:setPosition(width / 2, height * 0.28)
  scene:addToRenderGroup(band, picture.WORLD, 2)

  Director:getInstance():runWithScene(scene)
  return scene
end

function picture.update(dt)
  for i, square in ipairs(spinners) do
    square:setRotation(square:getRotation() + dt * 40 * i)
  end
end

return picture
