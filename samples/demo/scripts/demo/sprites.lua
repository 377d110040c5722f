-- Sprites from the packed sprite sprites/demo.csprite: a spinner that plays
-- its animation while it moves to and fro with a fading trail, its mirrored
-- twin turning the other way, a pulse that plays once and holds its last
-- frame (its end handler logs), an image view (SpriteUI) and a diamond cut
-- from a picture (PolySpriteUI). Built by samples/demo-art/make_demo_sprites.py.
local sprites = {}

local SHEET = "sprites/demo.csprite"
local spinner, spinnerAnim
local left, right, speed = 0, 0, 220

-- Everything goes into demo.picture's showcase (screen units, not scrolling).
function sprites.start(scene, width, height)
  local showcase = require("demo.picture").showcase
  left, right = width * 0.06, width * 0.3

  spinner = Sprite:create()
  spinner:setScale(2)
  spinner:setPosition(left, height * 0.28)
  showcase:addChild(spinner, 3, -1)
  spinnerAnim = ResSpriteAnimate:create(SHEET, "spin")
  spinner:runAction(spinnerAnim)
  spinnerAnim:setGhostingEffect(true)
  spinnerAnim:setGhostParam(0.06, 6, 160, 10)

  local back = Sprite:create()
  back:setScale(2)
  back:setPosition(width * 0.18, height * 0.1)
  showcase:addChild(back, 3, -1)
  local backAnim = ResSpriteAnimate:create(SHEET, "spin_back")
  backAnim:setSpeedUpRatio(0.5)
  back:runAction(backAnim)

  local pulse = Sprite:create()
  pulse:setScale(2)
  pulse:setPosition(width * 0.18, height * 0.46)
  showcase:addChild(pulse, 3, -1)
  local pulseAnim = ResSpriteAnimate:create(SHEET, "pulse")
  pulseAnim:setAnimEndFuncId(function() print("demo: the pulse has played once and holds its last frame") end)
  pulse:runAction(pulseAnim)

  local badge = SpriteUI:createWithResCSpriteLoader(SHEET, "badge", function(view, ok)
    print("demo: badge view " .. (ok and "shows its picture" or "has no picture"))
  end)
  badge:setScale(1.5)
  badge:setPosition(width * 0.78, height * 0.28)
  showcase:addChild(badge, 3, -1)

  local diamond = PolySpriteUI:create("sprites/stripes.png", {x = 0.5, y = 0}, {x = 1, y = 0.5}, {x = 0.5, y = 1},
                                      {x = 0, y = 0.5})
  diamond:setScale(2)
  diamond:setPosition(width * 0.86, height * 0.24)
  showcase:addChild(diamond, 3, -1)
end

function sprites.update(dt)
  if not spinner then return end
  local p = spinner:getPosition()
  local x, y = p.x + speed * dt, p.y
  if x > right then x, speed = right, -speed end
  if x < left then x, speed = left, -speed end
  spinner:setPosition(x, y)
end

return sprites
