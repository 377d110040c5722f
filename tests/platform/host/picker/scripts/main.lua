-- The "ImagePicker" script class against the host's platform side: a picked
-- image reaches the listener as code 1 and is saved as the head image.
local picker = ImagePicker:getInstance()
local files = FileUtils:getInstance()

function Start()
  picker:setListener(function(code, text)
    print("picker: code " .. code .. " " .. text)
    if code == 1 then
      picker:save(text, "head.png")
      local saved = files:getWritablePath() .. "head/head.png"
      print("picker: saved " .. tostring(files:isFileExist(saved)) .. " " .. files:getStringFromFile(saved))
      picker:save(text, "../escape.png")
      print("picker: escaped " .. tostring(files:isFileExist(files:getWritablePath() .. "escape.png")))
      picker:removeListener()
    end
  end)
  picker:openPhoto()
  picker:openCamera()
  print("picker: same instance " .. tostring(ImagePicker:getInstance() == picker))
end

function Update() end

function Stop()
  ImagePicker:destoryInstance()
  picker:openPhoto()  -- the box emptied with the instance: refused, nothing called
  print("picker: destroyed")
  print("picker: Stop")
end
