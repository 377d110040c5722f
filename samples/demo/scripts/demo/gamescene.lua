-- The game scene at work: a badge in the UI group 100 stays put while the
-- world camera follows the role (demo.world moves it); three pickable
-- markers in the world answer picking queries, one a second, printed by the
-- scene's pick handler.
local gamescene = {}

local WORLD = 50
local scene, markers, width, height = nil, {}, 0, 0
local t, nextQuery, queries = 0, 1, 0

function gamescene.start(theScene, w, h)
  scene, width, height = theScene, w, h
  local badge = QuadNode:create(120, 28)
  badge:setColor(250, 250, 250, 200)
  badge:setPosition(200, -h / 2 + 22)  -- UI coordinates: frame x 708..828 at the bottom
  scene:addToRenderGroup(badge, 100, 0)
  local colours = {{255, 120, 40}, {40, 220, 220}, {220, 60, 220}}
  for i, c in ipairs(colours) do
    local marker = QuadNode:create(36, 36)
    marker:setColor(c[1], c[2], c[3], 255)
    marker:setPosition(w * (0.35 + 0.15 * i), h * 0.5)
    marker:setPickType(1)
    marker:setPickInfo(i)
    scene:addToRenderGroup(marker, WORLD, 4)
    markers[i] = marker
  end
  scene:setPickHandler(function(pickType, info)
    if pickType then
      print(string.format("demo: picked marker %d (pick type %d)", info, pickType))
    else
      print("demo: picked empty ground")
    end
  end)
end

function gamescene.update(dt)
  if not scene then return end
  t = t + dt
  if t >= nextQuery then
    nextQuery = nextQuery + 1
    queries = queries + 1
    -- Alternate: the screen point over a marker, then a corner of empty ground.
    local target = markers[(queries - 1) % #markers + 1]
    local p = queries % 2 == 1 and scene:worldToScreen(target:getPosition().x, target:getPosition().y)
              or {x = 4, y = height * 0.5}
    scene:asyncIntersectQuery(p.x, p.y, 1)
  end
end

return gamescene
