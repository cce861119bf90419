-- Environment set-up of the script translator: search paths, the translator module and its settings.
-- stdint and voxlatorluautils, the host's libraries, are there when a script
-- names them (the host opens them into the state, or on first use).

voxlatorlua_name = nil
voxlatorlua_xlator = nil
voxlatorlua_settings = {}

-- Message handler of the host's protected calls: the message, then where it was raised.
function voxlatorlua_errHandler(errorIn)
  return tostring(errorIn) .. "\n" .. debug.traceback()
end

-- "dir1;dir2" -> "dir1/?.lua;dir2/?.lua", each directory with its variables expanded.
local function searchPath(directories)
  local templates = {}
  for directory in string.gmatch(directories, "[^;]+") do
    directory = voxlatorluautils.expandPath(voxlatorlua_name, directory)
    directory = string.gsub(directory, "\\", "/")
    if string.sub(directory, -1) ~= "/" then
      directory = directory .. "/"
    end
    templates[#templates + 1] = directory .. "?.lua"
  end
  return table.concat(templates, ";")
end

-- `decoded`, when given, is what json.decode makes of registrationInfo: the
-- host builds it for the plain texts it registers, sparing every translation
-- the JSON module; any other text is decoded here.
function voxlatorlua_setupEnv(name, registrationInfo, decoded)
  local info, _, message = decoded, nil, nil
  if info == nil then
    info, _, message = require("json").decode(registrationInfo)
  end
  if type(info) ~= "table" then
    error("registration info is not a JSON object: " .. tostring(message or registrationInfo), 0)
  end
  voxlatorlua_name = name

  -- Modules come from the preload table unless the registration names directories.
  if info.voxlatorlua_path == nil then
    package.path = ""
  else
    package.path = searchPath(info.voxlatorlua_path)
  end
  package.cpath = ""

  if type(info.voxlatorlua_xlator) ~= "string" then
    error("registration info names no translator module", 0)
  end
  voxlatorlua_xlator = require(info.voxlatorlua_xlator)

  if info.voxlatorlua_settings ~= nil then
    voxlatorlua_settings = info.voxlatorlua_settings
  end
end
