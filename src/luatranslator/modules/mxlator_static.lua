-- Static descriptions for mxlator.getStaticDesc: errors tables, the driver's description files, the shared errors directory.
local static = {}

local kNotFound = "Error description not found"

-- A directory search that raises (missing directory, bad file) counts as nothing found.
local function found(ok, text)
  return ok and type(text) == "string" and text ~= ""
end

-- `shared` holds mxlator's settings, tryRequire and checkEncoding.
function static.getStaticDesc(code, lang, ade, shared)
  local separator = string.sub(package.config, 1, 1)
  -- The directory of one of the six languages comes from the host's table,
  -- which its file searches use too; only the test language's needs the
  -- language-name module.
  local lng = mxlator.ThreeLetterLngStrings[lang + 1]
  local dirName
  if lng ~= nil then
    dirName = voxlatorluautils.convertLangToDir(lang)
  else
    lng = "zzz"
    require("vomxl_utilities")
    dirName = vomxl_utilities.convertLangShortToLong(lng)
  end
  local config = shared.settings()
  local errorsDir
  if config.voSharedErrorsDir ~= nil then
    errorsDir = voxlatorluautils.expandPath(voxlatorlua_name, config.voSharedErrorsDir)
  end
  code = vomxl_unmapErrorCode(code)

  -- Errors tables, in the language first and then in English.
  local tableNames = { "errors_" .. lng }
  if lng ~= "eng" then
    tableNames[2] = "errors_eng"
  end
  for _, name in ipairs(tableNames) do
    local errors = shared.tryRequire(name)
    if errors ~= nil then
      shared.checkEncoding(errors)
      local text = errors.getString(code)
      if text ~= nil then
        return text
      end
    end
  end

  -- The driver's own description files.
  if config.MIErrorsDir ~= nil and config.driverName ~= nil then
    local driverDir = voxlatorluautils.expandPath(voxlatorlua_name, config.MIErrorsDir)
        .. separator .. config.driverName .. separator
    local ok, text = pcall(voxlatorluautils.findErrorDescriptionFromDir, driverDir .. dirName, code)
    if found(ok, text) then
      return voxlatorluautils.mbsToUtf8(lang, text)
    end
    if dirName ~= "English" then
      ok, text = pcall(voxlatorluautils.findErrorDescriptionFromDir, driverDir .. "English", code)
      if found(ok, text) then
        return voxlatorluautils.mbsToUtf8(0, text)
      end
    end
  end

  -- The shared errors directory: its language subdirectory, then the directory itself.
  if errorsDir ~= nil then
    local ok, text = pcall(voxlatorluautils.findErrorDescriptionFromErrorsDir, errorsDir, code, lang)
    if found(ok, text) then
      return text
    end
    if lang ~= 0 then
      ok, text = pcall(voxlatorluautils.findErrorDescriptionFromErrorsDir, errorsDir, code, 0)
      if found(ok, text) then
        return text
      end
    end
  end

  return kNotFound
end

return static
