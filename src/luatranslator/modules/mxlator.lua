-- The registered translator: static descriptions from errors tables and description files, "json1" renderings of report items.
mxlator = {}

-- Indexed by the language number + 1 and by the development-environment code + 1.
mxlator.ThreeLetterLngStrings = { "eng", "fra", "deu", "jpn", "kor", "chs" }
mxlator.Ades = { "none", "ym", "tarn", "corvex" }

local kUnsupportedFormat = -52029 -- voapalerr_unsupportedFormat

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

-- Each kind of description is a module of its own, compiled when a
-- translation first asks for that kind (most ask for one kind only).
local shared = { settings = settings, tryRequire = tryRequire, checkEncoding = checkEncoding }

function mxlator.getStaticDesc(code, lang, ade)
  return require("mxlator_static").getStaticDesc(code, lang, ade, shared)
end

-- `itemsAlone` (from the host, for a reader of the items alone): the debug
-- list may be left out.
function mxlator.getDynamicDesc(errjson, lang, ade, format, itemsAlone)
  if format ~= "json1" then
    return kUnsupportedFormat
  end
  return require("mxlator_json1").getDynamicDesc(errjson, lang, ade, shared, itemsAlone == true)
end

return mxlator
