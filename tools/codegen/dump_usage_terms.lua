-- Prints the rows of a usage-term module for gen_lua_chunks.py, run by the
-- packaged Lua 5.1 interpreter: lua5.1 dump_usage_terms.lua FILE LNG
--
-- The module is run as the translator runs it, so its texts are exactly what
-- its Lua table holds, escapes and all. Output, every text in hexadecimal:
--   encoding <hex>
--   <hex key> <hex text>      (one line per row)
-- Anything but the usage-term format fails loudly: a global usageTypes_<lng>
-- with `encoding`, `getString(usageType)` answering from one private table
-- of texts, and `tprint` taken from vomxl_utilities, returned by the module.
local path, lng = arg[1], arg[2]
local function fail(message)
  io.stderr:write(path, ": ", message, "\n")
  os.exit(1)
end

local chunk, message = loadfile(path)
if not chunk then fail(message) end

local printer = function() end
local env = setmetatable({}, { __index = _G })
env.require = function(name)
  if name ~= "vomxl_utilities" then fail("requires " .. tostring(name)) end
  env.vomxl_utilities = { tprint = printer }
end
setfenv(chunk, env)
local ok, module = pcall(chunk, "commonTerms_" .. lng)
if not ok then fail(tostring(module)) end

local globalName = "usageTypes_" .. lng
if type(module) ~= "table" or rawget(env, globalName) ~= module then
  fail("does not return its global " .. globalName)
end
for name in pairs(env) do
  if name ~= globalName and name ~= "vomxl_utilities" and name ~= "require" then
    fail("defines the global " .. tostring(name))
  end
end
for name in pairs(module) do
  if name ~= "encoding" and name ~= "getString" and name ~= "tprint" then
    fail("has the member " .. tostring(name))
  end
end
if type(module.encoding) ~= "string" or type(module.getString) ~= "function" or module.tprint ~= printer then
  fail("lacks encoding, getString or tprint")
end

local rows
for index = 1, math.huge do
  local name, value = debug.getupvalue(module.getString, index)
  if name == nil then break end
  if type(value) == "table" then
    if rows ~= nil then fail("getString sees more than one table") end
    rows = value
  end
end
if rows == nil then fail("getString holds no table of texts") end

local function hex(text)
  return (string.gsub(text, ".", function(c) return string.format("%02x", string.byte(c)) end))
end
local out = { "encoding " .. hex(module.encoding) }
for key, text in pairs(rows) do
  if type(key) ~= "string" or type(text) ~= "string" or module.getString(key) ~= text then
    fail("row " .. tostring(key) .. " is not a text getString answers")
  end
  out[#out + 1] = hex(key) .. " " .. hex(text)
end
if module.getString("\0not a key") ~= nil then fail("getString answers beyond its rows") end
io.write(table.concat(out, "\n"), "\n")
