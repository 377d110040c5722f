-- kiln-host check of the game scene at the size and projection given on the
-- command line: after each camera change the drawn frame's visible world and
-- the conversions match their formulas. Prints "game scene host check: ok".
local scene, frame, failures = nil, 0, 0
local seed = 777
local function rnd(lo, hi)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return lo + (hi - lo) * seed / 2147483648
end
local function near(a, b, what)
  if math.abs(a - b) > 1e-3 * math.max(1, math.abs(b)) then
    failures = failures + 1
    print(string.format("game scene host check: %s got %.5f wanted %.5f", what, a, b))
  end
end

function Start()
  scene = GameScene:create()
  Director:getInstance():runWithScene(scene)
end

function Update()
  frame = frame + 1
  if frame > 1 then
    local size = Director:getInstance():getVisibleSize()
    local hx, hy = size.width / 2, size.height / 2
    local cam = scene:getCamera()
    local e, s = cam:getEye(), cam:getScale()
    local r = scene:GetVisibleWorldRect()
    near(r.x, e.x - hx * s, "rect x") near(r.y, e.y - hy * s, "rect y")
    near(r.width, 2 * hx * s, "rect width") near(r.height, 2 * hy * s, "rect height")
    local w = scene:screenToWorld(hx + 10, hy - 10)
    near(w.x, e.x + 10 * s, "screenToWorld x") near(w.y, e.y + 10 * s, "screenToWorld y")
    local p = scene:worldToScreen(w.x, w.y)
    near(p.x, hx + 10, "worldToScreen x") near(p.y, hy - 10, "worldToScreen y")
  end
  if frame == 12 then
    print(failures == 0 and "game scene host check: ok" or "game scene host check: failed")
    Director:getInstance():quit()
    return
  end
  scene:getCamera():setEyeXY(rnd(-5000, 5000), rnd(-5000, 5000))
  scene:getCamera():setScale(rnd(0.3, 3.5))
end

function Stop() end
