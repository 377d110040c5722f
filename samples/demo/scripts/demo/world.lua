-- The world map at work: the sample map (sliced background, pictures from
-- the packed sprite, a fountain effect) loaded into a map instance, a role
-- walking a findWay path over the zone grid, and a zone by the road that
-- prints when the role comes and goes.
local world = {}

local LOGIC_W, LOGIC_H = 60, 30
local map, role, path, step, t = nil, nil, nil, 1, 0

local function startWalk()
  -- Cells: from the left bank to the far side of the map.
  local coords = map:findWay({x = 2, y = 4}, {x = 15, y = 20}, 0)
  path = {}
  for i = 1, #coords, 2 do
    path[#path + 1] = {x = coords[i] * LOGIC_W + LOGIC_W / 2, y = coords[i + 1] * LOGIC_H + LOGIC_H / 2}
  end
  print(string.format("demo: world path of %d waypoints", #path))
  step = 1
end

function world.start(scene)
  map = MapInstance:create(scene, Director:getInstance():getScheduler())
  role = QuadNode:create(20, 40)
  role:setColor(255, 230, 60, 255)
  scene:addToRenderGroup(role, 40, 0)
  map:asyncLoadTerrainFile("maps/demo.terrain", function(ok)
    print("demo: world map loaded " .. tostring(ok) .. ", scene " .. map:GetSceneWidth() .. "x" .. map:GetSceneHeight())
    -- Callbacks go with every load: register them after it.
    map:setObjectAOICallback(function(a) print("demo: world object " .. a .. " in view") end,
                             function(a) print("demo: world object " .. a .. " out of view") end,
                             function(a) print("demo: world role entered zone " .. a) end,
                             function(a) print("demo: world role left zone " .. a) end)
    map:CreateZoneInfo(1, 0, {x = 500, y = 400}, {x = 120, y = 120})
    map:CreateObjectInfo(2, 0, {x = 300, y = 300}, {x = 20, y = 20})
    startWalk()
  end, function() end)
  local previous = Update
  function Update(now, dt)
    previous(now, dt)
    world.update(dt)
  end
end

function world.update(dt)
  if not path or #path == 0 then return end
  t = t + dt
  local target = path[step]
  local p = role:getPosition()
  local dx, dy = target.x - p.x, target.y - p.y
  local d = math.sqrt(dx * dx + dy * dy)
  local speed = 240 * dt
  if d <= speed then
    role:setPosition(target.x, target.y)
    step = step % #path + 1
  else
    role:setPosition(p.x + dx / d * speed, p.y + dy / d * speed)
  end
  local now = role:getPosition()
  map:SetMainRolePos(math.floor(now.x), math.floor(now.y))
end

return world
