-- Art-font labels from sprites/digits.csprite (made by
-- samples/demo-art/make_demo_sprites.py): a score counter at the top that
-- counts up, and floating damage numbers that rise and fade, many labels
-- sharing one sheet under one ArtFontBatchNode.
--
-- Required once from main.lua, after its globals; it chains itself onto Update.
local artfont = {}

local SHEET = "sprites/digits.csprite"
local RISE, LIFE = 60, 1.2  -- units a second, seconds
local score, shownScore, scoreLabel = 0, -1, nil
local batch, floaters, spawnIn = nil, {}, 0
local width, height = 0, 0
local seed = 7

local function random(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % n
end

function artfont.start(scene, w, h)
  width, height = w, h
  scoreLabel = LabelArtFont:createWithSpriteFile(SHEET)
  scoreLabel:setAlignType(0)  -- hangs from its top centre
  scoreLabel:setHorzSpace(2)
  scoreLabel:setScale(2)
  -- Both live in the fixed UI group 100, whose coordinates are centred on
  -- the screen: the score under the showcase in the top-left corner, the
  -- damage numbers below it, in the screen's left column.
  scoreLabel:setPosition(150 - width / 2, height * 0.5 - 180)
  scene:addToRenderGroup(scoreLabel, 100, 5)
  batch = ArtFontBatchNode:createWithSpriteFile(SHEET)
  scene:addToRenderGroup(batch, 100, 5)
  print("demo: art-font score and damage numbers from " .. SHEET)
end

local function spawnDamage()
  local label = LabelArtFont:create()
  local damage = 10 + random(990)
  label:addContent(tostring(damage), "d")
  label:setHorzSpace(1)
  label:setAlignType(1)
  label:setScale(2)
  local x, y = -540 + random(220), -140 + random(80)  -- frame x 28..248, y 380..460, under the score
  label:setPosition(x, y)
  batch:addChild(label, 0, -1)
  floaters[#floaters + 1] = {label = label, x = x, y = y, age = 0}
  score = score + damage
end

function artfont.update(dt)
  if not batch then return end
  spawnIn = spawnIn - dt
  -- The batch takes labels only once the sheet has loaded; the score label,
  -- on the same sheet, has its quads from then on.
  if spawnIn <= 0 and scoreLabel:getQuadCount() > 0 then
    spawnIn = 0.25
    spawnDamage()
  end
  local kept = {}
  for _, f in ipairs(floaters) do
    f.age = f.age + dt
    if f.age >= LIFE then
      f.label:removeFromParent()
    else
      f.label:setPosition(f.x, f.y + RISE * f.age)
      f.label:setOpacity(math.floor(255 * (1 - f.age / LIFE)))
      kept[#kept + 1] = f
    end
  end
  floaters = kept
  if score ~= shownScore then
    shownScore = score
    scoreLabel:clearContent()
    scoreLabel:addContent(string.format("%06d", score % 1000000), "s")
  end
end

-- Chained onto the sample's globals, so main.lua needs one line.
-- The sample's scene runs from the end of Start's frame: the labels join it
-- at the first Update that finds it.
local update = Update
function Update(now, dt, ...)
  update(now, dt, ...)
  if not batch then
    local scene = Director:getInstance():getRunningScene()
    local size = Director:getInstance():getVisibleSize()
    if scene then artfont.start(scene, size.width, size.height) end
  end
  artfont.update(dt)
end

return artfont
