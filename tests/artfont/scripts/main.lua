-- The art-font script classes through kiln-host: labels alone and under a
-- batch node, children before and after the sheet, a child that is not a
-- label, colour and opacity as the vertices carry them.
local ffi = require("ffi")

local SHEET = "sprites/artfont.csprite"
local PREMUL = "sprites/artfont_premul.csprite"
local frame, phase = 0, "load"
local alone, premulAlone, batch, early, scene, checkedAt
local failures = 0
-- The sheet has the digits 0, 1 and 2.
local TEXTS = {"0", "1", "2", "10", "12", "20", "21", "22", "120", "201"}
local function textOf(i) return TEXTS[(i - 1) % #TEXTS + 1] end

local function check(ok, what)
  if not ok then
    failures = failures + 1
    print("artfont script test: FAILED " .. what)
  end
end

-- The colour of vertex v (0..3) of quad q (0-based): bytes 12..15 of the
-- 24-byte vertex, the quad being 96 bytes.
local function vertexColour(label, q, v)
  local p = ffi.cast("const uint8_t*", label:getQuadPtr())
  local at = q * 96 + v * 24 + 12
  return p[at], p[at + 1], p[at + 2], p[at + 3]
end

local function checkColours(label, count, r, g, b, a, what)
  for q = 0, count - 1 do
    for v = 0, 3 do
      local R, G, B, A = vertexColour(label, q, v)
      check(R == r and G == g and B == b and A == a,
            string.format("%s: quad %d vertex %d is (%d, %d, %d, %d), wanted (%d, %d, %d, %d)",
                          what, q, v, R, G, B, A, r, g, b, a))
    end
  end
end

function Start()
  scene = Scene:create()
  Director:getInstance():runWithScene(scene)
  alone = LabelArtFont:createWithSpriteFile(SHEET)
  check(alone:getQuadPtr() == nil, "a label without quads gives nil")
  check(alone:getQuadCount() == 0, "no quads before content")
  alone:addContent("120", "p")
  alone:addContent("off")
  alone:setPosition(100, 100)
  scene:addChild(alone, 0, 1)

  premulAlone = LabelArtFont:createWithSpriteFile(PREMUL)
  premulAlone:addContent("12", "p")
  premulAlone:setAlignType(4)
  scene:addChild(premulAlone, 0, 2)

  batch = ArtFontBatchNode:createWithSpriteFile(SHEET)
  scene:addChild(batch, 0, 3)
  -- Before the sheet has loaded: refused with a log line.
  early = LabelArtFont:create()
  early:addContent("p1")
  batch:addChild(early, 0, 10)
  check(batch:getChildByTag(10) == nil, "a child added before the load is not added")
end

function Update()
  frame = frame + 1
  if phase == "load" then
    if alone:getQuadCount() == 4 and premulAlone:getQuadCount() == 2 and frame > 5 then
      phase = "batch"
      -- The early label was never parented: emptied after its frame.
      check(early:getQuadCount() == nil, "an unparented label is emptied after the frame")
      -- After the load: children are added and share the sheet.
      for i = 1, 20 do
        local label = LabelArtFont:create()
        label:addContent(textOf(i), "p")
        label:setHorzSpace(2)
        batch:addChild(label, 0, 100 + i)
      end
      batch:addChild(Sprite:create(), 0, 50)
      check(batch:getChildByTag(50) == nil, "a sprite is not taken as a child")
      batch:sortAllChildren()
      batch:setResource()
    elseif frame > 500 then
      check(false, "the sheets never arrived")
      phase = "done"
    end
  elseif phase == "batch" then
    phase = "colour"
    for i = 1, 20 do
      local label = batch:getChildByTag(100 + i)
      check(label ~= nil, "child " .. i .. " added")
      if label then
        check(label:getQuadCount() == #textOf(i), "child " .. i .. " has its pictures")
        check(label:getContentSize().width == 12 * #textOf(i), "child " .. i .. " is laid out")
      end
    end
    check(alone:getQuadPtr() ~= nil and type(alone:getQuadPtr()) == "userdata", "the quads as a light userdata")
    check(alone:getContentSize().width == 42, "the label alone is laid out")
    -- White and opaque by default.
    checkColours(alone, 4, 255, 255, 255, 255, "default colour")
    alone:setColor(100, 150, 200)
    alone:setOpacity(128)
    -- Opacity does not scale the colour of a plain sheet...
    checkColours(alone, 4, 100, 150, 200, 128, "plain sheet")
    -- ...but does for a premultiplied one.
    premulAlone:setColor(100, 150, 200)
    premulAlone:setOpacity(128)
    checkColours(premulAlone, 2, 50, 75, 100, 128, "premultiplied sheet")
    local anchor = premulAlone:getAnchorPoint()
    check(anchor.x == 0 and anchor.y == 0.5, "align type 4 anchors at the left middle")
    -- The Sprite class's setColor reaches the label too.
    Sprite.setColor(alone, 10, 20, 30)
    checkColours(alone, 4, 10, 20, 30, 128, "through Sprite.setColor")
    -- A content change rebuilds with the same colour.
    alone:clearContent()
    alone:addContent("p0")
    checkedAt = frame
  elseif phase == "colour" and frame > checkedAt then
    check(alone:getQuadCount() == 1, "cleared and refilled")
    checkColours(alone, 1, 10, 20, 30, 128, "after a rebuild")
    phase = "done"
    if failures == 0 then print("artfont script test: passed") end
    Director:getInstance():quit()
  end
end

function Stop() end
