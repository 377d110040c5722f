-- The head image: a picture picked from the gallery or taken with the camera
-- becomes the player's head image (writable/head/head.png). On the host,
-- "N imagesaved PATH" in an --events file plays the picker's part.
local picker = ImagePicker:getInstance()

picker:setListener(function(code, text)
  if code == 1 then
    picker:save(text, "head.png")
    print("demo: head image picked: " .. text .. ", saved as head/head.png")
  elseif code == 2 then
    print("demo: head image uploaded, the server said: " .. text)
  elseif code == 3 then
    print("demo: head image downloaded to " .. text)
  end
end)

return picker
