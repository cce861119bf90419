// The embedded script modules in a plain Lua state, both as source text and
// as bytecode: usage-term tables, language names, environment set-up and the
// translator's descriptions. The host functions the modules call are stubbed
// here in Lua; the real ones come with the translator host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "Utf8Check.h"
#include "luatranslator/EmbeddedChunks.h"
#include "luatranslator/Preload.h"
#include "luatranslator/Stdint.h"
#include "luatranslator/UsageTerms.h"

extern "C" {
#include <lua-cjson.h>
}

namespace voxlatorlua {
namespace {

using testing::Outcome;
using testing::run;

enum class Variant { kSource, kBytecode };

// Returns the chunk list the variant names; every other value of Variant is treated as bytecode,
// though only the two enumerators exist.
EmbeddedChunks chunksOf(Variant variant) {
  return variant == Variant::kSource ? sourceChunks() : bytecodeChunks();
}

// gtest appends this to the instantiated test name, so a failure reads as ".../Source" or
// ".../Bytecode" and shows which chunk form broke.
std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
  return info.param == Variant::kSource ? "Source" : "Bytecode";
}

// The registration text of the registered translator "mxlator_tovik".
const char kRegistration[] =
    R"({"voxlatorlua_xlator":"mxlator","voxlatorlua_settings":{"driverName":"tovik",)"
    R"("voSharedErrorsDir":"$_voShared32Dir/errors","MIErrorsDir":"$_voShared32Dir/mierrors"}})";

// Stand-ins for the host's C functions. Directory searches look their
// directory up in `directories` (a missing entry raises, as a missing
// directory does; "" means nothing found) and record every call.
const char kHostStubs[] = R"lua(
  calls = {}
  directories = {}
  local function record(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    calls[#calls + 1] = table.concat(parts, " ")
  end
  local function lookup(key)
    local text = directories[key]
    if text == nil then error('{"voxlator_debug":{"debug":"open dir failed","path":"' .. key .. '"}}') end
    if text == "" then return nil end
    return text
  end
  vomxl_unmapErrorCode = function(code) return code end
  voxlatorluautils = {
    mbsToUtf8 = function(lang, text) record("mbsToUtf8", lang) return text end,
    lookupVariable = function(name, variable) return "" end,
    convertLangToDir = function(lang)
      local names = { [0] = "English", "French", "German", "Japanese", "Korean", "ChineseS" }
      return names[lang] or error('{"voxlator_debug":{"ymerrorsparser":"invalid language"}}')
    end,
    expandPath = function(name, path)
      assert(type(name) == "string", "expandPath without a translator name")
      return (string.gsub(path, "%$_voShared32Dir", "/share"))
    end,
    findErrorDescriptionFromErrorsDir = function(dir, code, lang)
      record("errorsDir", dir, code, lang)
      return lookup(dir .. "#" .. lang)
    end,
    findErrorDescriptionFromDir = function(dir, code)
      record("dir", dir, code)
      return lookup(dir)
    end,
  }
  package.loaded.voxlatorluautils = voxlatorluautils

  -- "json1" output as lines "type|key|value", lists as [a,b].
  function lines(entries)
    local out = {}
    for _, entry in ipairs(entries) do
      local value = entry.value
      if type(value) == "table" then value = "[" .. table.concat(value, ",") .. "]" end
      out[#out + 1] = entry.type .. "|" .. tostring(entry.key) .. "|" .. tostring(value)
    end
    return table.concat(out, "\n")
  end
  function dynamic(report, lang, ade)
    return lines(cjson.decode(mxlator.getDynamicDesc(report, lang, ade or 0, "json1")).dynamic)
  end
  function debugList(report)
    return lines(cjson.decode(mxlator.getDynamicDesc(report, 0, 0, "json1")).debug)
  end
)lua";

// The table a variant serves for a usage-term module, or null.
const UsageTermTable* termTable(EmbeddedChunks chunks, const std::string& module) {
  // A chunk matches only if it carries a term table and its name is the module name plus ".lua",
  // e.g. "commonTerms_fra" matches "commonTerms_fra.lua"; the first match wins.
  for (const EmbeddedChunk& chunk : chunks) {
    if (chunk.terms && std::string(chunk.name) == module + ".lua") return chunk.terms;
  }
  // Null tells callers that the variant serves no table for that module, e.g. a plain Lua module
  // such as "mxlator".
  return nullptr;
}

// Each test gets a fresh fixture object and therefore a fresh Lua state, so globals set by one
// test (calls, directories, package.preload entries) never reach another.
class ModulesTest : public ::testing::TestWithParam<Variant> {
 protected:
  // The steps run in a fixed order: libraries, stdint and cjson first, then the host stubs, then
  // the preloaded chunks, and only then require('voxlatorlua'), because the modules it loads look
  // up cjson and voxlatorluautils.
  void SetUp() override {
    // luaL_newstate gives null when it cannot allocate; the fatal assertion stops SetUp before any
    // call receives that null.
    ASSERT_NE(state_, nullptr);
    luaL_openlibs(L());
    // Opened with its name as the only argument, in a protected call, the way the host opens a
    // library.
    ASSERT_TRUE(testing::open(L(), openStdint, "stdint"));
    lua_pushcfunction(L(), luaopen_cjson);
    lua_pushstring(L(), "cjson");
    // The opener runs protected and leaves one result, the cjson table, which the next line stores
    // as a global.
    ASSERT_EQ(lua_pcall(L(), 1, 1, 0), 0);
    lua_setglobal(L(), "cjson");
    // With the table in package.loaded, a require('cjson') inside a module returns this same table
    // instead of searching package.path.
    ASSERT_TRUE(run(L(), "package.loaded.cjson = cjson").ok);
    Outcome stubs = run(L(), kHostStubs);
    ASSERT_TRUE(stubs.ok) << stubs.text;
    // Zero is the only result accepted as success; the chunks are those of the test's parameter.
    ASSERT_EQ(preloadChunks(L(), chunksOf(GetParam())), 0);
    // preloadChunks must leave the stack as it found it, since run() and the later raw stack calls
    // rely on a balanced top.
    ASSERT_EQ(lua_gettop(L()), 0);
    // setupEnv receives the translator name and the registration text; the later test reads these
    // back as voxlatorlua_name and voxlatorlua_settings.
    Outcome setup = run(L(), std::string("require('voxlatorlua') voxlatorlua_setupEnv('mxlator_tovik', '") +
                                 kRegistration + "')");
    ASSERT_TRUE(setup.ok) << setup.text;
  }

  // Failure is non-fatal: the error message is still returned, so the caller's comparison also
  // fails and shows what the script raised.
  std::string eval(const std::string& code) {
    Outcome outcome = run(L(), code);
    EXPECT_TRUE(outcome.ok) << code << "\n" << outcome.text;
    return outcome.text;
  }

  // The counterpart of eval: a chunk that succeeds is a test failure, and the returned text is the
  // error message for the caller to match.
  std::string failure(const std::string& code) {
    Outcome outcome = run(L(), code);
    EXPECT_FALSE(outcome.ok) << code << " succeeded with " << outcome.text;
    return outcome.text;
  }

  // key -> text of a usage-term module: the rows of its table, each one
  // checked against what the module's getString answers in the state.
  std::map<std::string, std::string> terms(const std::string& lng) {
    // Rows are collected from the C++ table, and each one is also looked up through the Lua
    // module, so the two sources are compared key by key.
    std::map<std::string, std::string> rows;
    const UsageTermTable* table = termTable(chunksOf(GetParam()), "commonTerms_" + lng);
    EXPECT_NE(table, nullptr) << lng;
    // Returning early avoids dereferencing null; the EXPECT above has already recorded the
    // failure.
    if (!table) return rows;
    // require leaves the module in global t, which is fetched back so that getString can be called
    // through the C API.
    eval("t = require('commonTerms_" + lng + "')");
    lua_getglobal(L(), "t");
    // Stack now holds t and then getString; both stay there until the loop ends.
    lua_getfield(L(), -1, "getString");
    for (const UsageTerm& row : *table) {
      // emplace returns false for a key already seen, so a duplicate row in the table fails the
      // test.
      EXPECT_TRUE(rows.emplace(row.key, row.text).second) << row.key;
      // lua_call consumes the function it calls, so a copy of getString is pushed for each row and
      // the original stays for the next one.
      lua_pushvalue(L(), -1);
      lua_pushlstring(L(), row.key.data(), row.key.size());
      lua_call(L(), 1, 1);
      // luaL_optstring gives "<nil>" for a nil answer, so a key the module does not know can never
      // equal a row's text.
      EXPECT_EQ(luaL_optstring(L(), -1, "<nil>"), row.text) << row.key;
      // Pops only the answer, leaving t and getString.
      lua_pop(L(), 1);
    }
    // Removes getString and t, restoring the stack to its state before this method ran.
    lua_pop(L(), 2);
    return rows;
  }

  lua_State* L() { return state_.get(); }

  // Created when the fixture is constructed and closed by StateCloser when the test object is
  // destroyed.
  testing::State state_{luaL_newstate()};
};

// Every TEST_P below therefore runs twice, once per variant.
INSTANTIATE_TEST_SUITE_P(Variants, ModulesTest, ::testing::Values(Variant::kSource, Variant::kBytecode),
                         variantName);

// Usage-term modules come as tables in both variants, the others as Lua.
TEST_P(ModulesTest, ChunksComeInPreloadOrder) {
  // Fourteen modules in the exact order the variant lists them; the size check below makes any
  // extra or missing chunk fail.
  const char* expected[] = {"json", "util", "commonTerms_eng", "commonTerms_jpn", "commonTerms_fra",
                            "commonTerms_deu", "commonTerms_kor", "commonTerms_chs",
                            "vomxl_defaultAttrTable", "mxlator", "mxlator_static", "mxlator_json1",
                            "vomxl_utilities", "voxlatorlua"};
  bool bytecode = GetParam() == Variant::kBytecode;
  EmbeddedChunks chunks = chunksOf(GetParam());
  ASSERT_EQ(chunks.count, std::size(expected));
  for (std::size_t i = 0; i < chunks.count; ++i) {
    SCOPED_TRACE(expected[i]);
    const EmbeddedChunk& chunk = chunks.chunks[i];
    // rfind with position 0 only matches at the start, so this is a starts-with test.
    const bool terms = std::string(expected[i]).rfind("commonTerms_", 0) == 0;
    EXPECT_EQ(chunk.terms != nullptr, terms);
    if (terms) {
      // Term chunks keep the ".lua" name and carry no bytes in both variants; only the table is
      // served.
      EXPECT_EQ(chunk.name, std::string(expected[i]) + ".lua");
      EXPECT_EQ(chunk.bytes, nullptr);
      // substr(12) drops "commonTerms_" (12 characters), so "commonTerms_jpn" must set the global
      // "usageTypes_jpn".
      EXPECT_EQ(chunk.terms->global, "usageTypes_" + std::string(expected[i]).substr(12));
      continue;
    }
    EXPECT_EQ(chunk.name, std::string(expected[i]) + (bytecode ? ".luac" : ".lua"));
    EXPECT_EQ(chunk.bytecode, bytecode);
    // Lua binary chunks begin with ESC followed by "Lua"; the size check keeps memcmp within the
    // chunk's bytes.
    bool hasSignature = chunk.size > 4 && std::memcmp(chunk.bytes, "\x1bLua", 4) == 0;
    EXPECT_EQ(hasSignature, bytecode);
  }
}

// Each served table holds exactly what its module's text holds: the module
// run on its own in a plain state, its private table of texts read through
// getString's upvalue. Every usage-term module of the build is compared, so
// a new language is checked as soon as its file is in the module list.
TEST_P(ModulesTest, UsageTermTablesHoldWhatTheModuleTextsHold) {
  std::size_t tables = 0;
  for (const EmbeddedChunk& chunk : chunksOf(GetParam())) {
    if (!chunk.terms) continue;
    ++tables;
    // Strips the four characters of ".lua", e.g. "commonTerms_eng.lua" becomes "commonTerms_eng".
    const std::string module = std::string(chunk.name).substr(0, std::strlen(chunk.name) - 4);
    SCOPED_TRACE(module);
    // A separate plain state, without the fixture's stubs or preloads, so the module file is
    // judged on its own.
    testing::State text(luaL_newstate());
    luaL_openlibs(text.get());
    const std::string file = std::string(MODULES_DIR) + "/" + module + ".lua";
    // The module may require vomxl_utilities; an empty global and a preload entry that does
    // nothing let that require succeed here.
    ASSERT_TRUE(run(text.get(), "vomxl_utilities = {} package.preload.vomxl_utilities = function() end").ok);
    ASSERT_EQ(luaL_loadfile(text.get(), file.c_str()), 0) << file;
    // One result is kept: the module table, stored as t for the checks below.
    ASSERT_EQ(lua_pcall(text.get(), 0, 1, 0), 0) << lua_tostring(text.get(), -1);
    lua_setglobal(text.get(), "t");
    EXPECT_EQ(run(text.get(), "return t.encoding").text, chunk.terms->encoding);
    lua_getglobal(text.get(), "t");
    lua_getfield(text.get(), -1, "getString");
    // lua_getupvalue pushes getString's first upvalue and returns its name; the stack becomes t,
    // getString, strings.
    ASSERT_STREQ(lua_getupvalue(text.get(), -1, 1), "strings");
    std::map<std::string, std::string> expected;
    // With nil pushed as the first key, the strings table sits at -2 for lua_next; each pass pops
    // the value and keeps the key for the next step.
    lua_pushnil(text.get());
    while (lua_next(text.get(), -2) != 0) {
      expected[lua_tostring(text.get(), -2)] = lua_tostring(text.get(), -1);
      lua_pop(text.get(), 1);
    }
    std::map<std::string, std::string> served;
    for (const UsageTerm& row : *chunk.terms) served.emplace(row.key, row.text);
    // Equal maps mean the served rows and the file's texts agree in keys and in texts, with
    // nothing extra on either side.
    EXPECT_EQ(served, expected);
    // Served rows must also be in ascending key order.
    EXPECT_TRUE(std::is_sorted(chunk.terms->begin(), chunk.terms->end(),
                               [](const UsageTerm& a, const UsageTerm& b) { return a.key < b.key; }));
  }
  // At least four term tables must be found, so an empty or renamed list cannot pass by comparing
  // nothing.
  EXPECT_GE(tables, 4u);
}

// getString answers only keys: other values, near misses and method calls
// give nil, as indexing the module's table does.
TEST_P(ModulesTest, UsageTermsAnswerOnlyTheirKeys) {
  // Only the first key is exact; the rest are a shortened key, a longer one, the empty string, a
  // case change, a number and a boolean, then a call without an argument and a method call that
  // passes the module as the key, giving eight nils.
  EXPECT_EQ(eval(R"lua(
    local t = require("commonTerms_fra")
    local answers = {}
    for _, key in ipairs({ "kSidlNoTag", "kSidlNoTa", "kSidlNoTagg", "", "ksidlnotag", 1, true }) do
      answers[#answers + 1] = tostring(t.getString(key))
    end
    answers[#answers + 1] = tostring(t.getString())
    answers[#answers + 1] = tostring(t:getString("kSidlNoTag"))
    return table.concat(answers, "|"))lua"),
            "DriverSetup contient une entrée sans balise.|nil|nil|nil|nil|nil|nil|nil|nil");
  // Two requires and the global must be one table: the module registers itself as usageTypes_deu,
  // and require answers from its cache.
  EXPECT_EQ(eval("return require('commonTerms_deu') == usageTypes_deu and "
                 "require('commonTerms_deu') == usageTypes_deu"),
            "true");
}

// A script error names the chunk and line the same way from bytecode as
// from source: debug information is kept and the source name rewritten.
TEST_P(ModulesTest, ErrorsNameChunkAndLineAsInSource) {
  std::string source;
  // The source variant is read even in the bytecode run, because the expected line number must
  // come from the source text.
  for (const EmbeddedChunk& chunk : sourceChunks()) {
    if (std::string(chunk.name) == "mxlator_static.lua") {
      source.assign(reinterpret_cast<const char*>(chunk.bytes), chunk.size);
    }
  }
  std::size_t at = source.find("ThreeLetterLngStrings[lang + 1]");
  ASSERT_NE(at, std::string::npos);
  long line = 1 + std::count(source.begin(), source.begin() + at, '\n');
  // A nil language makes "lang + 1" fail; both variants must report the same chunk name and line.
  EXPECT_EQ(failure("return mxlator.getStaticDesc(-1, nil, 0)"),
            "[string \"mxlator_static.lua\"]:" + std::to_string(line) +
                ": attempt to perform arithmetic on local 'lang' (a nil value)");
  // The handler must return the message followed by a traceback, checked as a prefix.
  EXPECT_EQ(eval("return voxlatorlua_errHandler('boom')").rfind("boom\nstack traceback:\n", 0), 0u);
}

using testing_support::isUtf8;

TEST(Utf8Check, RejectsMalformedText) {
  // Valid text mixing ASCII with multi-byte sequences must pass.
  EXPECT_TRUE(isUtf8("Valeurs possibles \xE3\x83\x81\xF0\x9F\x98\x80"));
  // Each entry is malformed UTF-8 in a different way, the last one a sequence cut short.
  for (const char* bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x83"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(isUtf8(bad));
  }
}

// Listed rows of each table: 602 and 595 less the 87 rows for other product
// lines, which are left out.
constexpr std::size_t kEnglishRows = 515;
// English rows less the 7 rows whose key starts with "atat_", which only English has: 515 - 7 =
// 508.
constexpr std::size_t kTranslatedRows = 508;

TEST_P(ModulesTest, UsageTermTablesHaveEveryRowInEveryLanguage) {
  std::map<std::string, std::string> english = terms("eng");
  EXPECT_EQ(english.size(), kEnglishRows);
  std::size_t prefixed = 0;
  // No prefix is the start of another, so each key is counted at most once; the sum equals the row
  // count only if every key has exactly one of these prefixes.
  for (const char* prefix : {"kUsageType", "kAuxTerm", "kSidl", "atat_kUsageType"}) {
    std::size_t count = 0;
    for (const auto& [key, text] : english) {
      count += key.rfind(prefix, 0) == 0;
    }
    prefixed += count;
  }
  EXPECT_EQ(prefixed, kEnglishRows);

  std::set<std::string> translatedKeys;
  for (const auto& [key, text] : english) {
    // Every English key without the "atat_" prefix must appear in each translation.
    if (key.rfind("atat_", 0) != 0) {
      translatedKeys.insert(key);
    }
  }
  EXPECT_EQ(translatedKeys.size(), kTranslatedRows);

  // English is in the loop too, so its texts are also checked for being non-empty and valid UTF-8.
  for (const char* lng : {"eng", "fra", "deu", "jpn", "kor", "chs"}) {
    SCOPED_TRACE(lng);
    std::map<std::string, std::string> rows = terms(lng);
    std::set<std::string> keys;
    std::size_t sameAsEnglish = 0;
    for (const auto& [key, text] : rows) {
      keys.insert(key);
      EXPECT_FALSE(text.empty()) << key;
      EXPECT_TRUE(isUtf8(text)) << key;
      // Counts rows whose text is identical to English; translated keys are all English keys, so
      // the lookup finds an existing row.
      sameAsEnglish += english[key] == text;
    }
    if (std::string(lng) != "eng") {
      // A translation must have exactly the translated keys, no more and no fewer.
      EXPECT_EQ(keys, translatedKeys);
      // Acronyms and a few words ("Option", "TEDS") read the same; anything
      // more would mean rows left untranslated.
      EXPECT_LT(sameAsEnglish, 20u);
    }
    // The chunk yields the encoding only if the module is the usageTypes_ global; otherwise it
    // yields false.
    EXPECT_EQ(eval("local t = require('commonTerms_" + std::string(lng) + "') return t == usageTypes_" + lng +
                   " and t.encoding"),
              "utf-8");
    // An unknown key gives nil in every language.
    EXPECT_EQ(eval(std::string("return usageTypes_") + lng + ".getString('kUsageTypeNoSuchKey')"), "nil");
  }
}

TEST_P(ModulesTest, EnglishTextsOfTellingRows) {
  const std::pair<const char*, const char*> rows[] = {
      {"kUsageTypeChannelName", "Channel Name"},
      {"kUsageTypePossibleValues", "Possible Values"},
      {"kUsageTypeParameterName", "Parameter Name"},
      {"kUsageTypeRequestedDeviceName", "Requested Device Name"},
      {"kUsageTypeInvalidIdentifier", "Invalid Identifier"},
      {"kUsageTypeAttributeIdentifier", "Property"},
      {"kSidlInvalidTag", "Invalid DriverSetup tag"},
      {"kSidlRepeatedTag", "Repeated DriverSetup tag."},
      {"kSidlNoValue", "DriverSetup contains an entry with no value."},
      {"kSidlUsageTypeErrno", "Value of errno from system call."},
      {"kUsageTypeCJCChannel", "CJC Channel"},
      {"kUsageTypeReqBufSizeInBytes", "Requested Buffer Size in Bytes"},
  };
  // Each key is fetched through getString on a freshly required English module and must give the
  // listed text exactly.
  for (const auto& [key, text] : rows) {
    SCOPED_TRACE(key);
    EXPECT_EQ(eval(std::string("return require('commonTerms_eng').getString('") + key + "')"), text);
  }
}

TEST_P(ModulesTest, TprintIndentsTwoSpacesPerLevel) {
  // print is swapped for a collector and restored before returning, so tprint's lines come back as
  // the chunk's result.
  std::string printed = eval(R"lua(
    require("commonTerms_eng") require("commonTerms_jpn") require("commonTerms_fra")
    local printed = {}
    local savedPrint = print
    print = function(line) printed[#printed + 1] = line end
    local nested = { outer = { inner = { leaf = 5 } } }
    usageTypes_eng.tprint(nested)
    usageTypes_jpn.tprint({ key = "値" }, 2)
    local cyclic = { }
    cyclic.self = cyclic
    usageTypes_fra.tprint(cyclic)
    print = savedPrint
    return table.concat(printed, "\n"))lua");
  // Nested levels add two spaces each; the start level 2 gives four spaces before "key"; a table
  // that contains itself prints "<cycle>" rather than recursing.
  EXPECT_EQ(printed, "outer:\n  inner:\n    leaf: 5\n    key: 値\nself: <cycle>");
}

TEST_P(ModulesTest, LanguageNamesBothWays) {
  // Loaded only when asked for: the test language's directory name and the
  // usage-term modules' printer need it, nothing else.
  EXPECT_EQ(eval("return tostring(vomxl_utilities)"), "nil");
  // require answers true, so the chunk returns no table of its own; the module is reached through
  // the global it sets.
  EXPECT_EQ(eval("return require('vomxl_utilities')"), "true");
  const std::pair<const char*, const char*> names[] = {
      {"eng", "English"}, {"fra", "French"}, {"deu", "German"},
      {"jpn", "Japanese"}, {"kor", "Korean"}, {"chs", "ChineseS"},
  };
  // Each pair must map both ways, short to long and back.
  for (const auto& [shortName, longName] : names) {
    SCOPED_TRACE(shortName);
    EXPECT_EQ(eval(std::string("return vomxl_utilities.convertLangShortToLong('") + shortName + "')"), longName);
    EXPECT_EQ(eval(std::string("return vomxl_utilities.convertLangLongToShort('") + longName + "')"), shortName);
  }
  // The test language goes one way only; unknown names give nil.
  EXPECT_EQ(eval("return vomxl_utilities.convertLangShortToLong('zzz')"), "Zzzzzzz");
  // The test language has no reverse entry.
  EXPECT_EQ(eval("return vomxl_utilities.convertLangLongToShort('Zzzzzzz')"), "nil");
  // Names are matched with their exact case: "english" is not "English".
  EXPECT_EQ(eval("return vomxl_utilities.convertLangShortToLong('english')"), "nil");
}

TEST_P(ModulesTest, SetupEnvLoadsTheTranslatorAndItsSettings) {
  // setupEnv records the translator name it was given.
  EXPECT_EQ(eval("return voxlatorlua_name"), "mxlator_tovik");
  EXPECT_EQ(eval("return voxlatorlua_xlator == mxlator"), "true");
  EXPECT_EQ(eval("return voxlatorlua_settings.driverName .. ' ' .. voxlatorlua_settings.MIErrorsDir"),
            "tovik $_voShared32Dir/mierrors");
  // A registration without "voxlatorlua_path" leaves both search paths empty, so require finds
  // only loaded and preloaded modules.
  EXPECT_EQ(eval("return package.path .. '|' .. package.cpath"), "|");
  // An unknown attribute id gives nil; the "and" then yields the table's encoding.
  EXPECT_EQ(eval("return require('vomxl_defaultAttrTable').getAttribute('00118DB7') == nil and "
                 "vomxl_defaultAttrTable.encoding"),
            "utf-8");

  // Search paths: expanded, backslashes turned, a '/' and "?.lua" added,
  // empty pieces dropped.
  EXPECT_EQ(eval(R"lua(
    voxlatorlua_setupEnv("other", '{"voxlatorlua_xlator":"mxlator",' ..
        '"voxlatorlua_path":"$_voShared32Dir\\\\lua;;/opt/x/"}')
    return package.path)lua"),
            "/share/lua/?.lua;/opt/x/?.lua");
  // In the call above, the Lua literal turns into an escaped JSON backslash, so the path is
  // "$_voShared32Dir\lua;;/opt/x/": the first piece expands to "/share/lua", the empty piece is
  // dropped, and the last piece already ends in '/'. A second setupEnv also replaces the recorded
  // name.
  EXPECT_EQ(eval("return voxlatorlua_name"), "other");
}

TEST_P(ModulesTest, SetupEnvRejectsBadRegistrations) {
  // These cover text that is not JSON, cut-off JSON, a JSON number, an object without a module
  // name, and a name require cannot find.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "registration info is not a JSON object"},
      {"[1, 2", "registration info is not a JSON object"},
      {"42", "registration info is not a JSON object"},
      {"{}", "registration info names no translator module"},
      {R"({"voxlatorlua_xlator":"noSuchModule"})", "module 'noSuchModule' not found"},
  };
  for (const auto& [registration, message] : cases) {
    SCOPED_TRACE(registration);
    // Passed as a global so the registration text needs no quoting inside the Lua chunk.
    lua_pushstring(L(), registration);
    lua_setglobal(L(), "registration");
    // Matched as a substring, because the raised message may carry more text than the listed
    // words.
    EXPECT_NE(failure("voxlatorlua_setupEnv('bad', registration)").find(message), std::string::npos);
  }
}

// Languages are numbered 0 English, 1 French, 2 German, 3 Japanese, 4 Korean and 5 Chinese; 42
// falls back to English.
TEST_P(ModulesTest, DynamicDescriptionRendersReportItems) {
  struct Case {
    const char* items;  // the "ordered_data" list
    int lang;
    const char* expected;
  };
  // For example, 1150391 is 0x118DB7, written as eight hex digits; -1 becomes 0xFFFFFFFF; strings
  // pass unchanged; an unknown usage key is shown as itself. Items with an unknown type, no type,
  // or no table are left out.
  const Case cases[] = {
      {R"([{"type":"usage","usage":"kUsageTypeAttributeIdentifier","value":1150391,"value_type":"uint32_t"}])", 0,
       "usage|Property|0x00118DB7"},
      {R"([{"type":"usage","usage":"kUsageTypeAffectedAttribute","value":[1150391,-1,"abc"]}])", 0,
       "usage|Affected Attribute|[0x00118DB7,0xFFFFFFFF,abc]"},
      {R"([{"type":"usage","usage":"kUsageTypeNoSuchKey","value":5}])", 0, "usage|kUsageTypeNoSuchKey|5"},
      {R"([{"type":"usage","usage":"kUsageTypePossibleValues","value":["a","b"]}])", 5,
       "usage|可能的值|[a,b]"},
      {R"([{"type":"usage","usage":"kUsageTypePossibleValues","value":"a"}])", 1, "usage|Valeurs possibles|a"},
      {R"([{"type":"usage","usage":"kUsageTypePossibleValues","value":"a"}])", 2, "usage|Mögliche Werte|a"},
      {R"([{"type":"usage","usage":"kUsageTypePossibleValues","value":"a"}])", 3, "usage|可能な値|a"},
      {R"([{"type":"usage","usage":"kUsageTypePossibleValues","value":"a"}])", 4, "usage|가능한 값|a"},
      {R"([{"type":"usage","usage":"kUsageTypePossibleValues","value":"a"}])", 42, "usage|Possible Values|a"},
      {R"([{"type":"usage","usage":"kUsageTypeValue","value":[1e15,2.5,true,null,-0]}])", 0,
       "usage|Value|[1000000000000000,2.5,true,null,0]"},
      {R"([{"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":{"type":"enum","id":1150391}}])", 0,
       "usage|Value|3"},
      {R"([{"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":{"type":"other"}}])", 0,
       "usage|Value|nil"},
      {R"([{"type":"usage","usage":"kUsageTypeValue"}])", 0, "usage|Value|nil"},
      {R"([{"type":"elaboration","usage":"kSidlRepeatedTag"},{"type":"header","usage":"kAuxTermSuggestionHeader"},)"
       R"({"type":"empty"},{"type":"comment","usage":"kSidlNoTag"},"stray",{"usage":"kSidlNoTag"}])",
       0, "elaboration|nil|Repeated DriverSetup tag.\nheader|nil|Suggestion\nempty|nil|nil"},
      {R"([{"type":"elaboration","usage":"kSidlRepeatedTag"}])", 3,
       "elaboration|nil|DriverSetup タグが重複しています。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    // The items are wrapped into a minimal report and passed as a global so the JSON needs no
    // escaping in Lua.
    std::string report = std::string(R"({"translator":"mxlator_tovik","translator_info":{"ordered_data":)") +
                         c.items + "}}";
    lua_pushstring(L(), report.c_str());
    lua_setglobal(L(), "report");
    EXPECT_EQ(eval("return dynamic(report, " + std::to_string(c.lang) + ")"), c.expected);
  }
}

TEST_P(ModulesTest, DynamicDescriptionDebugList) {
  lua_pushstring(L(), R"({"error_constant":"kRepeatedTag","component":"tovik","file":"DriverSetupParser",)"
                      R"("line":42,"translator":"mxlator_tovik","translator_info":{"ordered_data":[]}})");
  lua_setglobal(L(), "report");
  // Component, file and line come first; the remaining members follow re-encoded as one JSON text.
  std::string debug = eval("return debugList(report)");
  // Members of the re-encoded rest come in any order.
  EXPECT_EQ(debug.rfind("usage|Component|tovik\nusage|File|DriverSetupParser\nusage|Line|42\n"
                        "usage|rest_of_input_json|{",
                        0),
            0u)
      << debug;
  EXPECT_NE(debug.find(R"("error_constant":"kRepeatedTag")"), std::string::npos);
  EXPECT_NE(debug.find(R"("translator":"mxlator_tovik")"), std::string::npos);
  // translator_info is rendered in the dynamic list and left out of the rest.
  EXPECT_EQ(debug.find("translator_info"), std::string::npos);

  // Without "translator_info" nothing is rendered; the debug list still
  // carries the rest of the report. An empty list is written as {}.
  std::string raw = eval(R"(return mxlator.getDynamicDesc('{"error_constant":"statusin.code"}', 0, 0, "json1"))");
  // An empty dynamic list must be encoded as an object, "{}", not as an array.
  EXPECT_NE(raw.find(R"("dynamic":{})"), std::string::npos) << raw;
  // With only error_constant present, the debug list holds nothing but the rest entry.
  EXPECT_EQ(eval(R"(return debugList('{"error_constant":"statusin.code"}'))"),
            R"(usage|rest_of_input_json|{"error_constant":"statusin.code"})");
}

TEST_P(ModulesTest, DynamicDescriptionOnlyInJson1) {
  // Only the exact string "json1" is accepted; case changes, other names, the empty string and nil
  // all give the same number.
  for (const char* format : {"'json2'", "''", "'JSON1'", "nil"}) {
    SCOPED_TRACE(format);
    // The number comes back before the report is parsed, since text that is not JSON raises no
    // error here.
    EXPECT_EQ(eval(std::string("local r = mxlator.getDynamicDesc('not even json', 0, 0, ") + format +
                   ") return type(r) .. ' ' .. r"),
              "number -52029");
  }
}

TEST_P(ModulesTest, DynamicDescriptionFailures) {
  // The cjson parse error is passed through; its message contains "Expected".
  EXPECT_NE(failure(R"(return mxlator.getDynamicDesc('{"a":', 0, 0, "json1"))").find("Expected"),
            std::string::npos);
  // Valid JSON that is not an object is rejected by name.
  EXPECT_EQ(failure(R"(return mxlator.getDynamicDesc('7', 0, 0, "json1"))"), "error report is not a JSON object");
  // Environment codes 0 and 1 are used elsewhere; 4 is refused.
  EXPECT_EQ(failure(R"(return mxlator.getDynamicDesc('{}', 0, 4, "json1"))"),
            "unknown development environment code 4");
  // English terms are replaced by a module with an unsupported encoding; the header item needs a
  // term, so the encoding check is reached and raises.
  EXPECT_EQ(failure(R"(
    package.loaded.commonTerms_eng = { encoding = "latin1", getString = function() return "x" end }
    return mxlator.getDynamicDesc('{"translator_info":{"ordered_data":[{"type":"empty"},' ..
                                  '{"type":"header","usage":"k"}]}}', 0, 0, "json1"))"),
            "Unsupported encoding");
  // A report without items needs no term.
  EXPECT_EQ(eval(R"(return #cjson.decode(mxlator.getDynamicDesc('{}', 0, 0, "json1")).debug)"), "1");
}

TEST_P(ModulesTest, DynamicDescriptionWithoutAnyAttributeTable) {
  // With both loaded and preload entries cleared, the attribute id is still formatted, zero-padded
  // to eight hex digits.
  EXPECT_EQ(eval(R"(
    package.loaded.vomxl_defaultAttrTable, package.preload.vomxl_defaultAttrTable = nil, nil
    return dynamic('{"translator_info":{"ordered_data":[{"type":"usage","usage":"kUsageTypeAttributeId","value":7}]}}', 0))"),
            "usage|Attribute ID|0x00000007");
  // The failure to load the table is reported in the debug list rather than raised.
  EXPECT_EQ(eval("return debugList('{}')"),
            "usage|internal_error_string|Cannot load vomxl_defaultAttrTable\n\n"
            "usage|rest_of_input_json|{}");
}

// Driver attribute tables come from search paths; here from the preload
// table. Order: language and environment, English and environment,
// language, English, then the empty default.
TEST_P(ModulesTest, DynamicDescriptionUsesTheFirstDriverAttributeTable) {
  // Driver tables exist only for "eng_ym", "fra" and "eng"; each answers attribute 00118DB7 with
  // its own name, and enum value "1" names the table it came from.
  std::string setup = R"lua(
    local function attributeTable(name)
      return function()
        return { encoding = "utf-8", getAttribute = function(id)
          if id == "00118DB7" then return { shortName = name, enums = { ["1"] = "On (" .. name .. ")" } } end
        end }
      end
    end
    package.preload.tovik_attributes_eng_ym = attributeTable("eng_ym")
    package.preload.tovik_attributes_fra = attributeTable("fra")
    package.preload.tovik_attributes_eng = attributeTable("eng")
    report = '{"translator_info":{"ordered_data":[' ..
      '{"type":"usage","usage":"kUsageTypeConflictingProperty","value":1150391},' ..
      '{"type":"usage","usage":"kUsageTypeValue","value":[1,2],"value_type":{"type":"enum","id":1150391}}]}}'
  )lua";
  ASSERT_TRUE(run(L(), setup).ok);
  // French with environment 1: no French environment table exists, so the English environment
  // table wins; the enum value 2 has no name and stays 2.
  EXPECT_EQ(eval("return dynamic(report, 1, 1)"),
            "usage|Propriété en conflit|eng_ym\nusage|Valeur|[On (eng_ym),2]");
  // Environment 0 skips the environment tables, and the French table answers.
  EXPECT_EQ(eval("return dynamic(report, 1, 0)"), "usage|Propriété en conflit|fra\nusage|Valeur|[On (fra),2]");
  // German has no table of its own, so the plain English table answers.
  EXPECT_EQ(eval("return dynamic(report, 2, 0)"),
            "usage|In Konflikt stehende Eigenschaft|eng\nusage|Wert|[On (eng),2]");
}

TEST_P(ModulesTest, DynamicDescriptionOfAMebibyteReportIsQuick) {
  std::string item = R"({"type":"usage","usage":"kUsageTypePossibleValues","value":["PXI1Slot2","PXIe"]},)";
  std::string report = R"({"translator_info":{"ordered_data":[)";
  std::size_t items = 0;
  // Items are appended until the report reaches 2^20 bytes; the final empty item makes the
  // expected count items + 1.
  while (report.size() < (1u << 20)) {
    report += item;
    ++items;
  }
  report += R"({"type":"empty"}]}})";
  lua_pushlstring(L(), report.data(), report.size());
  lua_setglobal(L(), "report");
  auto start = std::chrono::steady_clock::now();
  std::string count = eval(R"(return #cjson.decode(mxlator.getDynamicDesc(report, 1, 0, "json1")).dynamic)");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(count, std::to_string(items + 1));
  // One second of steady_clock time is the limit for rendering the whole report.
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

// The static description: errors tables, then the driver's description
// files (language, then English), then the shared errors directory
// (language, then English). Failing directory searches count as not found.
TEST_P(ModulesTest, StaticDescriptionSearchOrder) {
  // No directory is listed, so every search raises and counts as not found; the paths come from
  // the expanded registration plus the driver name and language directory.
  EXPECT_EQ(eval("return mxlator.getStaticDesc(-1074118654, 1, 0)"), "Error description not found");
  EXPECT_EQ(eval("return table.concat(calls, '\\n')"),
            "dir /share/mierrors/tovik/French -1074118654\n"
            "dir /share/mierrors/tovik/English -1074118654\n"
            "errorsDir /share/errors -1074118654 1\n"
            "errorsDir /share/errors -1074118654 0");

  // Language 5 looks in "ChineseS" directories; English is asked once.
  EXPECT_EQ(eval("calls = {} return mxlator.getStaticDesc(7, 5, 0)"), "Error description not found");
  // The second call is the English directory, so the first and third show the ChineseS directory
  // and shared errors searched with language 5.
  EXPECT_EQ(eval("return calls[1] .. '|' .. calls[3]"), "dir /share/mierrors/tovik/ChineseS 7|errorsDir /share/errors 7 5");
  // For English, each location is searched once, two calls in all.
  EXPECT_EQ(eval("calls = {} mxlator.getStaticDesc(7, 0, 0) return table.concat(calls, '|')"),
            "dir /share/mierrors/tovik/English 7|errorsDir /share/errors 7 0");
}

TEST_P(ModulesTest, StaticDescriptionFirstFindWins) {
  // The driver's English file, converted as English text.
  EXPECT_EQ(eval(R"(
    directories["/share/mierrors/tovik/Japanese"] = ""
    directories["/share/mierrors/tovik/English"] = "Repeated tag."
    return mxlator.getStaticDesc(-1, 3, 0))"),
            "Repeated tag.");
  // An empty entry for Japanese means nothing found there; the English text is converted with
  // language 0.
  EXPECT_EQ(eval("return calls[#calls]"), "mbsToUtf8 0");

  // The language's own file wins over English and is converted in that language.
  EXPECT_EQ(eval(R"(
    calls = {}
    directories["/share/mierrors/tovik/Japanese"] = "重複したタグ"
    return mxlator.getStaticDesc(-1, 3, 0))"),
            "重複したタグ");
  // The language's own text is converted with that language, 3.
  EXPECT_EQ(eval("return calls[#calls]"), "mbsToUtf8 3");

  // The shared errors directory in English after the language failed.
  EXPECT_EQ(eval(R"(
    directories = { ["/share/errors#0"] = "Shared text." }
    return mxlator.getStaticDesc(-1, 2, 0))"),
            "Shared text.");

  // An errors table from the search paths answers before any directory.
  EXPECT_EQ(eval(R"(
    calls = {}
    package.preload.errors_deu = function()
      return { encoding = "utf-8", getString = function(code) if code == -1 then return "Aus der Tabelle" end end }
    end
    return mxlator.getStaticDesc(-1, 2, 0) .. #calls)"),
            "Aus der Tabelle0");
  // An errors table with an unsupported encoding raises instead of falling through to the
  // directories.
  EXPECT_EQ(failure(R"(
    package.preload.errors_eng = function() return { encoding = "ucs-2", getString = function() end } end
    return mxlator.getStaticDesc(-1, 0, 0))"),
            "Unsupported encoding");
}

TEST(EmbeddedChunks, ProductUsesOneOfTheVariants) {
  const EmbeddedChunk* chosen = embeddedChunks().chunks;
  // The product's list must be exactly one of the two variant lists, compared by the address of
  // their first chunk.
  EXPECT_TRUE(chosen == sourceChunks().chunks || chosen == bytecodeChunks().chunks);
}

}  // namespace
}  // namespace voxlatorlua
