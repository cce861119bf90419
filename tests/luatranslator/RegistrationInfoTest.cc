// The host's decoding of plain registration texts: the same table the JSON
// module's decode makes (members, metatables, iteration order), and every
// other text left to the module.
#include "luatranslator/RegistrationInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "LuaTestSupport.h"
#include "luatranslator/EmbeddedChunks.h"
#include "luatranslator/Preload.h"

namespace voxlatorlua {
namespace {

// Compares two decoded values: types, strings, member order and the
// "__jsontype" of each table's metatable. The text of the first difference.
const char kCompare[] = R"lua(
  local function describe(value, path)
    if type(value) ~= "table" then return path .. "=" .. type(value) .. ":" .. tostring(value) .. "\n" end
    local meta = getmetatable(value)
    local out = { path .. "{" .. tostring(meta and meta.__jsontype) .. "\n" }
    for key, member in pairs(value) do
      out[#out + 1] = describe(member, path .. "." .. tostring(key))
    end
    return table.concat(out)
  end
  function compare(host, module)
    local a, b = describe(host, ""), describe(module, "")
    if a == b then return "same" end
    return "host:\n" .. a .. "module:\n" .. b
  end
  function sharedMetatable(value)
    return getmetatable(value) == getmetatable(value.inner)
  end
)lua";

class RegistrationInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    luaL_openlibs(L());
    ASSERT_EQ(preloadChunks(L(), embeddedChunks()), 0);
    ASSERT_TRUE(testing::run(L(), kCompare).ok);
  }
  lua_State* L() { return state_.get(); }
  testing::State state_{luaL_newstate()};
};

TEST_F(RegistrationInfoTest, PlainTextsGiveWhatTheJsonModuleGives) {
  const std::string many = R"({"z":"1","y":"2","x":"3","w":"4","v":"5","u":"6","t":"7","s":"8","r":"9"})";
  const char* texts[] = {
      "{}",
      R"({"voxlatorlua_xlator":"mxlator","voxlatorlua_settings":{"driverName":"tovik",)"
      R"("voSharedErrorsDir":"$_voShared32Dir/errors","MIErrorsDir":"$_voShared32Dir/mierrors"}})",
      R"({"a":{"b":{"c":""}},"d":"é日本","":"empty name","inner":{}})",
      R"({"k":"first","k":"second"})",
      many.c_str(),
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(pushPlainRegistration(L(), text));
    ASSERT_EQ(lua_gettop(L()), 1);
    lua_setglobal(L(), "host");
    lua_pushstring(L(), text);
    lua_setglobal(L(), "text");
    EXPECT_EQ(testing::run(L(), "return compare(host, require('json').decode(text))").text, "same");
  }
  // One metatable for every object of a text, as one decode shares one.
  ASSERT_TRUE(pushPlainRegistration(L(), R"({"inner":{}})"));
  lua_setglobal(L(), "host");
  EXPECT_EQ(testing::run(L(), "return sharedMetatable(host)").text, "true");
}

TEST_F(RegistrationInfoTest, AnyOtherTextIsLeftToTheJsonModule) {
  std::string deep;
  for (int i = 0; i < 17; ++i) deep += R"({"a":)";
  deep += R"("b")" + std::string(17, '}');
  const char* texts[] = {
      "",        R"("text")",       "[]",          R"({ "a":"b"})",      R"({"a" :"b"})",
      R"({"a":"b\n"})", R"({"a":"\u00e9"})", R"({"a":1})", R"({"a":["x"]})", R"({"a":null})",
      R"({"a":true})", R"({"a":"b"} )", R"({"a":"b"}x)", R"({"a":"b")",  R"({"a""b"})",
      R"({"a":"b",})", R"({"a":"b""c":"d"})", "{\"a\":\"tab\there\"}", R"({"a":"b"}{})", deep.c_str(),
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(pushPlainRegistration(L(), text));
    EXPECT_EQ(lua_gettop(L()), 0);
  }
  EXPECT_FALSE(pushPlainRegistration(L(), nullptr));
  // Sixteen levels are still plain.
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += R"({"a":)";
  sixteen += R"("b")" + std::string(16, '}');
  EXPECT_TRUE(pushPlainRegistration(L(), sixteen.c_str()));
}

}  // namespace
}  // namespace voxlatorlua
