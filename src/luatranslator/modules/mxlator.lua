-- The registered translator: static descriptions from errors tables and description files, "json1" renderings of report items.
mxlator = {}

-- Indexed by the language number + 1 and by the development-environment code + 1.
mxlator.ThreeLetterLngStrings = { "eng", "fra", "deu", "jpn", "kor", "chs" }
mxlator.Ades = { "none", "ym", "tarn", "corvex" }

local kUnsupportedFormat = -52029 -- voapalerr_unsupportedFormat
local kNotFound = "Error description not found"

local function settings()
  return voxlatorlua_settings or {}
end

-- A module found through the preload table or the configured search paths, or nil.
local function tryRequire(name)
  local ok, module = pcall(require, name)
  if ok and type(module) == "table" then
    return module
  end
  return nil
end

local function checkEncoding(tbl)
  if tbl.encoding ~= "utf-8" then
    error("Unsupported encoding", 0)
  end
end

-- A directory search that raises (missing directory, bad file) counts as nothing found.
local function found(ok, text)
  return ok and type(text) == "string" and text ~= ""
end

function mxlator.getStaticDesc(code, lang, ade)
  -- Language names; a rendering of report items does without them.
  require("vomxl_utilities")
  local separator = string.sub(package.config, 1, 1)
  local lng = mxlator.ThreeLetterLngStrings[lang + 1] or "zzz"
  local dirName = vomxl_utilities.convertLangShortToLong(lng)
  local config = settings()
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
    local errors = tryRequire(name)
    if errors ~= nil then
      checkEncoding(errors)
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

-- The "json1" rendering of report items is a module of its own: most
-- translations ask only for static descriptions and never compile it.
local shared = { settings = settings, tryRequire = tryRequire, checkEncoding = checkEncoding }

function mxlator.getDynamicDesc(errjson, lang, ade, format)
  if format ~= "json1" then
    return kUnsupportedFormat
  end
  return require("mxlator_json1").getDynamicDesc(errjson, lang, ade, shared)
end

return mxlator
