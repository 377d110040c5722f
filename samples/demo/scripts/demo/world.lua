-- The world map at work: the sample map (a sliced 2048 x 1280 background,
-- tiles of every drawn kind: pictures from the packed sprite, its animations
-- and the fountain effect) loaded into a map instance behind everything, a
-- role walking a findWay path over the zone grid to and fro, the world
-- camera following it (kept inside the map), and a zone on the road that
-- prints when the role comes and goes.
--
-- world.start(scene[, options]) also serves tests that run the map alone:
-- options.map (the terrain file), options.speed (units a second) and
-- options.onLoaded(map) (called once the map is in, after the sample's own
-- objects are made).
local world = {}

local LOGIC_W, LOGIC_H = 60, 30
local ROLE_GROUP = 40
local scene, map, role, path, step, direction = nil, nil, nil, nil, 1, 1
local sceneW, sceneH, speed = 0, 0, 240

-- Zone-grid cells count rows from the top of the map, the world's y grows
-- upwards: a cell's centre in world units.
local function cellCentre(cx, cy)
  return {x = cx * LOGIC_W + LOGIC_W / 2, y = sceneH - (cy * LOGIC_H + LOGIC_H / 2)}
end

local function worldToCell(p)
  return {x = math.floor(p.x / LOGIC_W), y = math.floor((sceneH - p.y) / LOGIC_H)}
end

-- The point `distance` units along the path.
local function along(distance)
  for i = 2, #path do
    local a, b = path[i - 1], path[i]
    local d = math.sqrt((b.x - a.x) ^ 2 + (b.y - a.y) ^ 2)
    if d >= distance and d > 0 then
      return {x = a.x + (b.x - a.x) * distance / d, y = a.y + (b.y - a.y) * distance / d}
    end
    distance = distance - d
  end
  return path[#path]
end

-- From the meadow by the start, over the road's bridge, to the far bank.
local function startWalk(from, to)
  local coords = map:findWay(worldToCell(from), worldToCell(to), 0)
  path = {}
  for i = 1, #coords, 2 do path[#path + 1] = cellCentre(coords[i], coords[i + 1]) end
  print(string.format("demo: world path of %d waypoints", #path))
  step, direction = 1, 1
  if #path > 0 then role:setPosition(path[1].x, path[1].y) end
end

-- The eye on the role, the visible rectangle kept inside the map.
local function follow()
  local size = Director:getInstance():getVisibleSize()
  local p = role:getPosition()
  local halfW, halfH = size.width / 2, size.height / 2
  local x = math.max(halfW, math.min(sceneW - halfW, p.x))
  local y = math.max(halfH, math.min(sceneH - halfH, p.y))
  scene:getCamera():setEyeXY(x, y)
end

function world.start(theScene, options)
  options = options or {}
  scene = theScene
  speed = options.speed or 240
  map = MapInstance:create(scene, Director:getInstance():getScheduler())
  world.map = map
  map:SetAlphaSpriteValue(1)  -- opaque pictures
  role = QuadNode:create(20, 40)
  role:setColor(255, 230, 60, 255)
  role:setPosition(300, 180)
  world.role = role
  scene:addToRenderGroup(role, ROLE_GROUP, 0)
  follow()
  map:asyncLoadTerrainFile(options.map or "maps/demo.terrain", function(ok)
    sceneW, sceneH = map:GetSceneWidth(), map:GetSceneHeight()
    print("demo: world map loaded " .. tostring(ok) .. ", scene " .. sceneW .. "x" .. sceneH)
    -- Callbacks go with every load: register them after it.
    map:setObjectAOICallback(function(a) print("demo: world object " .. a .. " in view") end,
                             function(a) print("demo: world object " .. a .. " out of view") end,
                             function(a) print("demo: world role entered zone " .. a) end,
                             function(a) print("demo: world role left zone " .. a) end)
    startWalk({x = 300, y = 180}, {x = 1700, y = sceneH - 250})
    if #path > 1 then
      -- The zone lies across the path a short walk from the start.
      map:CreateZoneInfo(1, 0, along(math.min(420, speed * 1.6)), {x = 50, y = 50})
    end
    map:CreateObjectInfo(2, 0, {x = 700, y = 300}, {x = 20, y = 20})
    follow()
    if options.onLoaded then options.onLoaded(map) end
  end, function() end)
  local previous = Update
  function Update(now, dt, ...)
    previous(now, dt, ...)
    world.update(dt)
  end
end

function world.update(dt)
  if not path or #path == 0 then return end
  local target = path[step]
  local p = role:getPosition()
  local dx, dy = target.x - p.x, target.y - p.y
  local d = math.sqrt(dx * dx + dy * dy)
  local move = speed * dt
  if d <= move then
    role:setPosition(target.x, target.y)
    -- To and fro along the path (never straight back across the river).
    if #path > 1 then
      if step + direction < 1 or step + direction > #path then direction = -direction end
      step = step + direction
    end
  else
    role:setPosition(p.x + dx / d * move, p.y + dy / d * move)
  end
  local now = role:getPosition()
  map:SetMainRolePos(math.floor(now.x), math.floor(now.y))
  follow()
end

return world
