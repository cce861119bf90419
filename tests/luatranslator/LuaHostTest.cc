// The translator host: what a created state holds, every creation failure
// with its report, and how the description calls pass arguments, convert
// results and report script errors. Descriptions by the real modules are
// tested through the translator manager (ScriptDescriptionsTest).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "luatranslator/LuaTranslator.h"

namespace voxlatorlua {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::run;

// The plain-form registration, which names no search paths. This makes the host open most
// libraries only on first use, and its settings reach the scripts as voxlatorlua_settings.
const char kRegistration[] =
    R"({"voxlatorlua_xlator":"mxlator","voxlatorlua_settings":{"driverName":"tovik",)"
    R"("voSharedErrorsDir":"$_voShared32Dir/errors","MIErrorsDir":"$_voShared32Dir/mierrors"}})";

// A deleter, so that each translator created in a test is destroyed through its own destroy
// function when it goes out of scope.
struct Destroyer {
  void operator()(Xlator* translator) const {
    if (translator) translator->destroy(translator);
  }
};
using Translator = std::unique_ptr<Xlator, Destroyer>;

// Creates the translator module "mxlator_tovik" over the given embedded chunks. It returns null
// and fills status on failure.
Translator create(voerr::Status& status, const char* registration = kRegistration,
                  EmbeddedChunks chunks = embeddedChunks()) {
  return Translator(createLuaTranslator("mxlator_tovik", registration, chunks, status));
}

// Runs Lua code in the translator's state and returns the text it produced. A failed run is
// recorded as a test failure, and its error text is still returned.
std::string eval(Xlator* translator, const std::string& code) {
  testing::Outcome outcome = run(stateOf(translator), code);
  EXPECT_TRUE(outcome.ok) << code << "\n" << outcome.text;
  return outcome.text;
}

TEST(LuaHost, CreatesAStateWithItsLibrariesModulesAndSettings) {
  voerr::Status status;
  Translator translator = create(status);
  ASSERT_NE(translator, nullptr) << status.reportText();
  EXPECT_EQ(translator->size, 32u);
  // All six of these libraries must already be in both _G and package.loaded. Every preloaded
  // entry must be a loader function, and the sorted names of those entries are returned for
  // comparison.
  EXPECT_EQ(eval(translator.get(), R"lua(
    for _, name in ipairs({"lfs", "stdint", "cjson", "voxlatorluautils", "string", "debug"}) do
      assert(type(_G[name]) == "table" and package.loaded[name] == _G[name], name)
    end
    local preloaded = {}
    for name, loader in pairs(package.preload) do
      assert(type(loader) == "function", name)
      preloaded[#preloaded + 1] = name
    end
    table.sort(preloaded)
    assert(package.path == "" and package.cpath == "")
    assert(voxlatorlua_xlator == mxlator and voxlatorlua_name == "mxlator_tovik")
    assert(voxlatorlua_settings.MIErrorsDir == "$_voShared32Dir/mierrors")
    -- A module no description asked for is not compiled yet; the plain
    -- registration text needed no JSON module.
    assert(package.loaded.commonTerms_fra == nil and package.loaded.util == nil)
    assert(package.loaded.json == nil and package.loaded.mxlator_json1 == nil)
    assert(package.loaded.mxlator_static == nil and package.loaded.vomxl_utilities == nil)
    return table.concat(preloaded, " "))lua"),
            "commonTerms_chs commonTerms_deu commonTerms_eng commonTerms_fra commonTerms_jpn "
            "commonTerms_kor json mxlator mxlator_json1 mxlator_static util "
            "vomxl_defaultAttrTable vomxl_utilities voxlatorlua");
}

// A state whose registration names no search paths runs only the embedded
// modules, and opens a library when a script first names it: whichever way
// a script reaches a library first, by its global or by require, it finds
// the same working library as in a state that opened it at once (one whose
// registration names search paths, or is not in the plain form).
TEST(LuaHost, LibrariesOpenedOnFirstUseWorkAsThoseOpenedAtOnce) {
  struct Library {
    const char* name;
    // This expression is evaluated only after the library has been reached, so it tests the
    // library that the first access produced.
    const char* works;  // an expression that is true when the library works
  };
  const Library libraries[] = {
      {"table", "table.concat({1, 2}, ',') == '1,2'"},
      {"io", "io.type(io.stdout) == 'file' and io.type(io.stderr) == 'file'"},
      {"os", "type(os.time()) == 'number' and os.getenv('NO SUCH VARIABLE') == nil"},
      {"math", "math.floor(2.5) == 2 and math.huge > 0"},
      {"debug", "debug.traceback('x'):find('stack traceback', 1, true) ~= nil"},
      {"lfs", "lfs.attributes('.', 'mode') == 'directory'"},
      {"stdint", "tostring(stdint.i64('0x10')) == '16'"},
      {"cjson", "cjson.encode({1}) == '[1]' and cjson.decode('[2]')[1] == 2"},
      {"voxlatorluautils", "voxlatorluautils.convertLangToDir(1) == 'French'"},
      {"string", "('x'):rep(2) == 'xx'"},
  };
  struct Registration {
    const char* text;
    bool onFirstUse;
  };
  // sizeof counts the terminating NUL, so subtracting 2 drops both the NUL and the final '}'. The
  // path member is then appended and the object closed again.
  const std::string withPaths = std::string(kRegistration, sizeof kRegistration - 2) +
                                R"(,"voxlatorlua_path":"/nowhere"})";
  // Only the first registration opens libraries on first use. The second names a search path, and
  // the third is spaced, so it is not in the plain form.
  const Registration registrations[] = {
      {kRegistration, true},
      {withPaths.c_str(), false},
      {R"({ "voxlatorlua_xlator" : "mxlator" })", false},
  };
  for (const Registration& registration : registrations) {
    for (const char* firstBy : {"_G[name]", "require(name)"}) {
      SCOPED_TRACE(std::string(registration.text) + " " + firstBy);
      voerr::Status status;
      Translator translator = create(status, registration.text);
      ASSERT_NE(translator, nullptr) << status.reportText();
      for (const Library& library : libraries) {
        SCOPED_TRACE(library.name);
        // "string" is open at once even in a state that opens the others on first use.
        const bool atOnce = !registration.onFirstUse || std::string(library.name) == "string";
        // rawget skips any __index metamethod on _G or package.loaded, so this check sees only
        // what is already stored and does not itself open the library.
        EXPECT_EQ(eval(translator.get(), "return rawget(_G, '" + std::string(library.name) +
                                             "') ~= nil and rawget(package.loaded, '" +
                                             library.name + "') ~= nil"),
                  atOnce ? "true" : "false");
        // After the first access by either route, every other route must give the same table.
        // rawget must now find it stored, and the library's expression must hold.
        EXPECT_EQ(eval(translator.get(), "local name = '" + std::string(library.name) + "'\n" +
                                             "local library = " + firstBy + "\n" +
                                             "return type(library) == 'table' and library == _G[name] and "
                                             "library == package.loaded[name] and "
                                             "library == require(name) and rawget(_G, name) == library and (" +
                                             library.works + ")"),
                  "true");
      }
      // Names of no library are absent as before.
      EXPECT_EQ(eval(translator.get(), "return tostring(_G.nothing) .. tostring(package.loaded.nothing)"),
                "nilnil");
    }
  }
}

// Static descriptions take a language's directory from the host's table;
// the language-name module must name the same directories.
TEST(LuaHost, BothLanguageTablesNameTheSameDirectories) {
  voerr::Status status;
  Translator translator = create(status);
  ASSERT_NE(translator, nullptr) << status.reportText();
  // ThreeLetterLngStrings is indexed from 1 while languages count from 0, hence lang + 1. Each
  // language's directory must equal the long name of its three-letter code.
  EXPECT_EQ(eval(translator.get(), R"lua(
    require("vomxl_utilities")
    local names = {}
    for lang = 0, #mxlator.ThreeLetterLngStrings - 1 do
      local long = vomxl_utilities.convertLangShortToLong(mxlator.ThreeLetterLngStrings[lang + 1])
      assert(voxlatorluautils.convertLangToDir(lang) == long, long)
      names[#names + 1] = long
    end
    return table.concat(names, " "))lua"),
            "English French German Japanese Korean ChineseS");
}

// -52003 with "internal_error" {"api": "lua", "code", "string"} and
// "voxlatorlua_debug" {"debug": ...}, in this order.
void expectLuaFailure(const voerr::Status& status, int code, const std::string& message,
                      const std::string& debug) {
  // Every Lua failure is reported with the code -52003.
  EXPECT_EQ(status.code, -52003);
  const std::string report = status.reportText();
  EXPECT_THAT(report, HasSubstr(R"("error_constant":"voapalerr_softwareFaultAPALInternalUseOnly")"));
  // The message is matched only as a prefix, since no closing quote is appended. This lets callers
  // pass the start of a longer message, or "" for any message.
  EXPECT_THAT(report, HasSubstr(R"("internal_error":{"api":"lua","code":)" + std::to_string(code) +
                                R"(,"string":")" + message));
  // The debug text is matched whole, up to its closing quote.
  EXPECT_THAT(report, HasSubstr(R"(,"voxlatorlua_debug":{"debug":")" + debug + "\""));
}

// Wraps source text as an embedded chunk. Its length comes from strlen, so the terminating NUL is
// not part of the chunk.
EmbeddedChunk sourceChunk(const char* name, const char* text) {
  return {name, reinterpret_cast<const unsigned char*>(text), std::strlen(text), false};
}

// A module that does not load is reported when the state is created, with
// one line on standard error, whether it is compiled at once or, checked by
// the build, would otherwise wait for its first require.
TEST(LuaHost, ModulesThatDoNotLoadFailTheCreation) {
  // Bytes that the interpreter rejects with "bad header in precompiled chunk", as the expected
  // status below shows.
  static const unsigned char kForeign[] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 8, 4, 4, 0, 0};
  const EmbeddedChunk good = sourceChunk("good.lua", "return {}");
  const EmbeddedChunk broken = sourceChunk("broken.lua", "return +");
  EmbeddedChunk foreign{"foreign.luac", kForeign, sizeof kForeign, true, true};
  struct Case {
    const char* name;
    std::vector<EmbeddedChunk> chunks;
    std::vector<std::string> failed;
  };
  // failed lists the chunks expected to be named on standard error, in the order of the lines
  // there.
  const Case cases[] = {
      {"two broken", {broken, good, foreign}, {"broken.lua", "foreign.luac"}},
      {"checked by the build, for another interpreter", {good, foreign}, {"foreign.luac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    voerr::Status status;
    ::testing::internal::CaptureStderr();
    Translator translator =
        create(status, kRegistration, EmbeddedChunks{c.chunks.data(), c.chunks.size()});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(translator, nullptr);
    std::vector<std::string> lines;
    // Splits the captured text into lines. A trailing newline leaves no empty last line, so
    // "a\nb\n" gives "a" and "b", and text without a final newline ends with the rest.
    for (size_t start = 0; start < errors.size();) {
      const size_t end = errors.find('\n', start);
      lines.push_back(errors.substr(start, end - start));
      start = end == std::string::npos ? errors.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), c.failed.size()) << errors;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_THAT(lines[i], StartsWith("ERROR: Failed to load \"" + c.failed[i] + "\": "));
    }
    // In both cases the status carries code 1 and the foreign chunk's message, even when a broken
    // source chunk also failed.
    expectLuaFailure(status, 1, "foreign.luac: bad header in precompiled chunk",
                     "failed to add embedded modules to preload table");
  }
}

TEST(LuaHost, SetUpFailuresNameTheTranslatorAndItsRegistration) {
  struct Case {
    const char* registration;
    const char* message;
  };
  const Case cases[] = {
      {"{not json", "registration info is not a JSON object"},
      {"5", "registration info is not a JSON object"},
      {R"({"voxlatorlua_xlator":"nowhere"})", "module 'nowhere' not found"},
      {"{}", "registration info names no translator module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registration);
    voerr::Status status;
    EXPECT_EQ(create(status, c.registration), nullptr);
    // Any message is accepted here through the empty prefix. The specific message is checked just
    // below.
    expectLuaFailure(status, LUA_ERRRUN, "", "lua setupEnv failed");
    const std::string report = status.reportText();
    EXPECT_THAT(report, HasSubstr(c.message));
    std::string escaped;
    // Only double quotes are escaped, which is enough for these registrations because none holds a
    // backslash.
    for (const char* p = c.registration; *p; ++p) {
      if (*p == '"') escaped += '\\';
      escaped += *p;
    }
    EXPECT_THAT(report, HasSubstr(R"("name":"mxlator_tovik","registrationInfo":")" + escaped +
                                  "\"}"));
  }

  // A registration the host does not decode itself is decoded by the scripts.
  {
    voerr::Status status;
    // The spaced registration, with a non-ASCII setting, is not the plain form, so its decoding is
    // left to the scripts. They mark the decoded table with __jsontype "object".
    Translator spaced = create(status, R"({ "voxlatorlua_xlator" : "mxlator", "voxlatorlua_settings" :)"
                                       R"( { "driverName" : "tést" } })");
    ASSERT_NE(spaced, nullptr) << status.reportText();
    EXPECT_EQ(eval(spaced.get(), "return voxlatorlua_settings.driverName .. ' ' .. "
                                 "getmetatable(voxlatorlua_settings).__jsontype"),
              "tést object");
  }

  voerr::Status status;
  // A null translator name fails creation with -52005.
  EXPECT_EQ(createLuaTranslator(nullptr, kRegistration, status), nullptr);
  EXPECT_EQ(status.code, -52005);
  voerr::Status held;
  held.setCode(-1);
  // A status that already holds an error makes creation return null and keeps its code.
  EXPECT_EQ(create(held), nullptr);
  EXPECT_EQ(held.code, -1);
}

// Copies a rendering and gives it back to the allocator, turning a null result into "<null>" so
// tests can compare it as text.
std::string take(char* text) {
  std::string copy = text ? text : "<null>";
  voxlator::allocate(text, 0, nullptr, nullptr);
  return copy;
}

// The description functions replaced by a script that records its
// arguments and answers with `result`.
class Described : public ::testing::Test {
 protected:
  void SetUp() override {
    voerr::Status status;
    translator_ = create(status);
    ASSERT_NE(translator_, nullptr) << status.reportText();
  }

  // Replaces the translator module with one whose two description functions store their arguments
  // in the global "arguments" and then run result as their body.
  void answer(const std::string& result) {
    eval(translator_.get(), "voxlatorlua_xlator = {}\n"
                            "function voxlatorlua_xlator.getStaticDesc(...) arguments = {...} " +
                                result + " end\n" +
                                "function voxlatorlua_xlator.getDynamicDesc(...) "
                                "arguments = {...} " +
                                result + " end");
  }

  std::string staticText(uint32_t language, voerr::Status& status) {
    // The static call always passes the code -7, so that it can be seen among the recorded
    // arguments.
    return take(translator_->getStaticDesc(translator_.get(), -7, language, &voxlator::allocate,
                                           nullptr, &status));
  }

  std::string dynamicText(voerr::Status& status, const char* format = "json1") {
    // The dynamic call always passes the report {"a":1} and the language 0x301.
    return take(translator_->getDynamicDesc(translator_.get(), R"({"a":1})", 0x301, format,
                                            &voxlator::allocate, nullptr, &status));
  }

  Translator translator_;
};

TEST_F(Described, ArgumentsAreTheCodeOrReportAndTheLanguageSplit) {
  answer("return 'x'");
  voerr::Status status;
  // The language 0x302 reaches the script split in two, as 2 then 3, after the code -7.
  EXPECT_EQ(staticText(0x302, status), "x");
  EXPECT_EQ(eval(translator_.get(), "return table.concat(arguments, ' ', 1, 3) .. ' ' .. #arguments"),
            "-7 2 3 3");
  EXPECT_EQ(dynamicText(status, "fmt"), "x");
  // The dynamic call passes the report, the split language 0x301 as 1 and 3, then the format.
  EXPECT_EQ(eval(translator_.get(), "return table.concat(arguments, ' ', 1, 4) .. ' ' .. #arguments"),
            R"({"a":1} 1 3 fmt 4)");
  EXPECT_EQ(status.code, 0) << status.reportText();
}

TEST_F(Described, ResultsAreConverted) {
  struct Case {
    const char* result;
    const char* staticText;
    const char* dynamicText;
    int32_t dynamicCode;
  };
  // The static description turns each result into text. The dynamic one treats a number, or text
  // that reads as a number, as a status code with no text, so 42.5 gives code 42 and ' 17 ' gives
  // 17.
  const Case cases[] = {
      {"return 'text'", "text", "text", 0},
      {"return 42.5", "42.5", "<null>", 42},  // a number is a status code
      {"return -52029", "-52029", "<null>", -52029},
      {"return ' 17 '", " 17 ", "<null>", 17},  // so is a text that reads as one
      {"return 0", "0", "<null>", 0},
      {"return nil", "", "", 0},
      {"return {}", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    answer(c.result);
    voerr::Status first;
    EXPECT_EQ(staticText(0, first), c.staticText);
    EXPECT_EQ(first.code, 0) << first.reportText();
    voerr::Status second;
    EXPECT_EQ(dynamicText(second), c.dynamicText);
    EXPECT_EQ(second.code, c.dynamicCode);
    if (c.dynamicCode != 0) {
      EXPECT_THAT(second.reportText(),
                  StartsWith(R"x({"error_constant":"(int32_t)lua_tointeger(L, -1)","file":)x"));
      EXPECT_THAT(second.reportText(),
                  HasSubstr(R"("voxlatorlua_debug":{"debug":"failed to get dynamic desc"})"));
    }
  }
}

TEST_F(Described, ScriptErrorsFailTheCallWithTheHandlersTraceback) {
  answer("error('it broke', 0)");
  voerr::Status status;
  EXPECT_EQ(staticText(0, status), "<null>");
  // With the state's message handler, the message is followed by a stack traceback, and the call
  // leaves nothing on the Lua stack.
  expectLuaFailure(status, LUA_ERRRUN, "it broke\\nstack traceback:", "failed to get static desc");
  EXPECT_EQ(lua_gettop(stateOf(translator_.get())), 0);

  // Without a message handler the message comes alone.
  eval(translator_.get(), "voxlatorlua_errHandler = nil");
  voerr::Status plain;
  EXPECT_EQ(dynamicText(plain), "<null>");
  // The closing quote right after "it broke" shows that no traceback was appended.
  expectLuaFailure(plain, LUA_ERRRUN, "it broke\"}", "failed to get dynamic desc");

  // A translator module without the function, or none at all.
  eval(translator_.get(), "voxlatorlua_xlator = {}");
  voerr::Status missing;
  EXPECT_EQ(staticText(0, missing), "<null>");
  // A module without the function fails at the call; with no module at all, the failure comes
  // earlier, when the function is looked up.
  expectLuaFailure(missing, LUA_ERRRUN, "attempt to call a nil value", "failed to get static desc");
  eval(translator_.get(), "voxlatorlua_xlator = nil");
  voerr::Status none;
  EXPECT_EQ(dynamicText(none), "<null>");
  expectLuaFailure(none, LUA_ERRRUN, "attempt to index a nil value", "failed to get dynamic desc");

  // The state goes on answering.
  answer("return 'again'");
  voerr::Status after;
  EXPECT_EQ(staticText(0, after), "again");
}

TEST_F(Described, AStatusHoldingAnErrorCallsNothing) {
  // The script counts its runs in the global "calls", so any call that reached it would show here.
  answer("calls = (calls or 0) + 1 return 'x'");
  voerr::Status held;
  held.setCode(-9);
  EXPECT_EQ(staticText(0, held), "<null>");
  EXPECT_EQ(dynamicText(held), "<null>");
  EXPECT_EQ(held.code, -9);
  // Neither description call ran the script, because the held status stopped both.
  EXPECT_EQ(eval(translator_.get(), "return tostring(calls)"), "nil");
}

// Nothing is collected during a translation: what a big report leaves in
// the state stays proportionate to it.
TEST(LuaHost, AMebibyteReportLeavesAProportionateState) {
  voerr::Status status;
  Translator translator = create(status);
  ASSERT_NE(translator, nullptr) << status.reportText();
  const std::string item =
      R"({"type":"usage","usage":"kUsageTypePossibleValues","value":["PXI1Slot2","PXIe"]},)";
  std::string report = R"({"translator_info":{"ordered_data":[)";
  while (report.size() < (1u << 20)) report += item;
  report += R"({"type":"empty"}]}})";
  const std::string text = take(translator->getDynamicDesc(
      translator.get(), report.c_str(), 0, "json1", &voxlator::allocate, nullptr, &status));
  EXPECT_EQ(status.code, 0) << status.reportText();
  // The rendering must be at least half the report's size, so the check below concerns a real
  // translation.
  EXPECT_GT(text.size(), report.size() / 2);
  // LUA_GCCOUNT gives the state's memory in KiB, so the state must stay under 32 MiB after a 1 MiB
  // report.
  EXPECT_LT(lua_gc(stateOf(translator.get()), LUA_GCCOUNT, 0), 32 * 1024);  // KiB
}

int twice(lua_State* L) {
  // luaL_checkinteger raises a Lua error when the first argument is not an integer, so twice fails
  // in the script rather than pushing a wrong value.
  lua_pushinteger(L, 2 * luaL_checkinteger(L, 1));
  return 1;
}

TEST_F(Described, DefinesGlobalFunctions) {
  voerr::Status status;
  ASSERT_TRUE(defineGlobalFunction(translator_.get(), "twice", &twice, status));
  EXPECT_EQ(eval(translator_.get(), "return twice(21)"), "42");
  // With no translator, defineGlobalFunction returns false and sets -52005.
  EXPECT_FALSE(defineGlobalFunction(nullptr, "twice", &twice, status));
  EXPECT_EQ(status.code, -52005);
}

}  // namespace
}  // namespace voxlatorlua
