-- The "json1" rendering of a report's items for mxlator.getDynamicDesc, with the helpers mxlator shares.
local cjson = cjson or require("cjson")

local json1 = {}

-- Usage keys whose values are attribute identifiers, shown by the attribute's name.
local attributeUsages = {
  kUsageTypeAttributeId = true,
  kUsageTypeAttributeIdentifier = true,
  kUsageTypeAffectedAttribute = true,
  kUsageTypeConflictingAttr = true,
  kUsageTypeConflictingProperty = true,
  kUsageTypeUnspecifiedProperty = true,
}

-- Text form of a report value; integers print without an exponent. (x % 1
-- is 0 for integers only; it spares a rendering the math library.)
local function textOf(value)
  if value == cjson.null then
    return "null"
  end
  if type(value) == "number" and value % 1 == 0 and value > -2 ^ 63 and value < 2 ^ 63 then
    return string.format("%d", value)
  end
  return tostring(value)
end

-- A scalar converted on its own, a list element by element.
local function mapValue(value, convert)
  if value == nil then
    return nil
  end
  if type(value) == "table" then
    local list = {}
    for i, element in ipairs(value) do
      list[i] = convert(element)
    end
    return list
  end
  return convert(value)
end

-- The attribute table to name attributes and enum values with, or nil and the reason.
local function loadAttributeTable(lng, ade, environment, shared)
  local names = {}
  local driverName = shared.settings().driverName
  if driverName ~= nil then
    local prefix = driverName .. "_attributes_"
    if ade ~= 0 then
      names[#names + 1] = prefix .. lng .. "_" .. environment
      if lng ~= "eng" then
        names[#names + 1] = prefix .. "eng_" .. environment
      end
    end
    names[#names + 1] = prefix .. lng
    if lng ~= "eng" then
      names[#names + 1] = prefix .. "eng"
    end
  end
  names[#names + 1] = "vomxl_defaultAttrTable"
  for _, name in ipairs(names) do
    local attributes = shared.tryRequire(name)
    if attributes ~= nil then
      return attributes, ""
    end
  end
  return nil, "Cannot load " .. names[#names] .. "\n"
end

-- `shared` holds mxlator's settings, tryRequire and checkEncoding. With
-- `itemsAlone` the debug list is left empty: the host asks so only for a
-- reader of the items, and only for a report whose debug list could not
-- fail to encode, so the items and the outcome are the same.
function json1.getDynamicDesc(errjson, lang, ade, shared, itemsAlone)
  local report = cjson.decode(errjson)
  if type(report) ~= "table" then
    error("error report is not a JSON object", 0)
  end
  local lng = mxlator.ThreeLetterLngStrings[lang + 1]
  if lng == nil then
    lng, lang = "zzz", 0
  end
  local environment = mxlator.Ades[ade + 1]
  if environment == nil then
    error("unknown development environment code " .. tostring(ade), 0)
  end

  local attributes, internalError = loadAttributeTable(lng, ade, environment, shared)

  -- The usage terms, loaded with the first item that shows one: a report
  -- without items spares the table's hundreds of rows.
  local terms, termsLoaded = nil, false
  local function term(key)
    if not termsLoaded then
      termsLoaded = true
      terms = shared.tryRequire("commonTerms_" .. lng)
      if terms == nil and lng ~= "eng" then
        terms = shared.tryRequire("commonTerms_eng")
      end
      if terms ~= nil then
        shared.checkEncoding(terms)
      end
    end
    local text = terms ~= nil and key ~= nil and terms.getString(key) or nil
    if text == nil then
      return key
    end
    return text
  end

  -- Attribute identifiers are unsigned 32-bit; anything else is no attribute.
  local function attributeRecord(id)
    local number = tonumber(id)
    if number == nil or number % 1 ~= 0 or number < -2 ^ 31 or number >= 2 ^ 32 then
      return nil
    end
    if number < 0 then
      number = number + 2 ^ 32
    end
    local hex = string.format("%08X", number)
    local record = attributes ~= nil and attributes.getAttribute(hex) or nil
    if record == nil then
      record = { shortName = "0x" .. hex, enums = {} }
    end
    return record
  end

  local dynamic = {}
  local info = report.translator_info
  local items = type(info) == "table" and info.ordered_data or nil
  for _, item in ipairs(type(items) == "table" and items or {}) do
    local kind = type(item) == "table" and item.type or nil
    if kind == "usage" then
      local entry = { type = "usage", key = term(item.usage) }
      local valueType = item.value_type
      if type(valueType) ~= "table" then
        local isAttribute = attributeUsages[item.usage] == true
        entry.value = mapValue(item.value, function(value)
          local record = isAttribute and attributeRecord(value) or nil
          if record ~= nil then
            return record.shortName
          end
          return textOf(value)
        end)
      elseif valueType.type == "enum" then
        local record = attributeRecord(valueType.id) or { enums = {} }
        local enums = record.enums or {}
        entry.value = mapValue(item.value, function(value)
          local text = textOf(value)
          return enums[text] or text
        end)
      end
      dynamic[#dynamic + 1] = entry
    elseif kind == "elaboration" or kind == "header" then
      dynamic[#dynamic + 1] = { type = kind, value = term(item.usage) }
    elseif kind == "empty" then
      dynamic[#dynamic + 1] = { type = "empty" }
    end
  end

  if itemsAlone then
    return cjson.encode({ dynamic = dynamic, debug = {} })
  end

  local debugList = {}
  local function addDebug(key, value)
    debugList[#debugList + 1] = { type = "usage", key = key, value = value }
  end
  if report.component ~= nil then
    addDebug("Component", report.component)
  end
  if report.file ~= nil then
    addDebug("File", report.file)
  end
  if report.line ~= nil then
    addDebug("Line", textOf(report.line))
  end
  if internalError ~= "" then
    addDebug("internal_error_string", internalError)
  end
  report.translator_info, report.component, report.file, report.line = nil, nil, nil, nil
  addDebug("rest_of_input_json", cjson.encode(report))

  return cjson.encode({ dynamic = dynamic, debug = debugList })
end

return json1
