-- The ResService script class through kiln-host: the simple calls, a form
-- post that fails (nothing listens on the port) and reaches its handler on
-- a later frame, and the argument-count rule.
local service = ResService:getInstance()
local started = os.time()
local posted = nil

function Start()
  assert(service:CheckGamePatchCompress() == true, "CheckGamePatchCompress")
  assert(service:readFromPatchWriteToDisk("not/packaged.txt") == false, "nothing to extract")
  service:SetRemoteUrlPath("http://127.0.0.1:9/")
  service:asyncHttpRequest("http://127.0.0.1:9/", {})  -- wrong count: logged, nothing queued
  service:postHttpTask("http://127.0.0.1:9/form", { name = "kiln" }, function(ok, body)
    posted = ok
  end, 1000, 2000)
end

function Update()
  if posted ~= nil then
    print("resservice: post answered " .. tostring(posted))
    Director:getInstance():quit()
  elseif os.time() - started > 20 then
    print("resservice: no answer")
    Director:getInstance():quit()
  end
end

function Stop() end
