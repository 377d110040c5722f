-- The map alone in kiln-host, for saved frames: a map with one tile of each
-- kind in a row (pictures, animation, effect, and the two kinds that draw
-- nothing), a magenta role walking along the row and the world camera on
-- it. Every frame prints the eye so the checker knows where things belong.
local scene, map, role
local frames, walking = 0, false
local SPEED = 300

function Start()
  scene = GameScene:create()
  Director:getInstance():runWithScene(scene)
  map = MapInstance:create(scene, Director:getInstance():getScheduler())
  map:SetAlphaSpriteValue(1)
  role = QuadNode:create(20, 40)
  role:setColor(255, 0, 255, 255)
  role:setPosition(500, 600)
  scene:addToRenderGroup(role, 40, 0)
  scene:getCamera():setEyeXY(568, 600)
  map:asyncLoadTerrainFile("maps/row.terrain", function(ok)
    print("map frames: loaded " .. tostring(ok))
    walking = ok
  end, function() end)
end

function Update(now, dt)
  frames = frames + 1
  if walking then
    local p = role:getPosition()
    role:setPosition(math.min(p.x + SPEED * dt, 2000), p.y)
  end
  local p = role:getPosition()
  map:SetMainRolePos(math.floor(p.x), math.floor(p.y))
  -- The eye follows the role, the view kept inside the 2400 x 1200 map.
  local eyeX = math.max(568, math.min(2400 - 568, p.x))
  scene:getCamera():setEyeXY(eyeX, p.y)
  print(string.format("map frames: frame %d eye %.2f %.2f", frames, eyeX, p.y))
end

function Stop() end
