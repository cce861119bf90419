// Which reports the host calls itemless, checked against the translator
// module itself: every report called itemless is rendered by the script
// without error and with no item, and the reports the library raises are
// among them. And the rendering for a reader of the items alone, which
// leaves the debug list of a plain report out, against the whole one.
#include "luatranslator/ItemlessReports.h"

#include <gtest/gtest.h>

#include <string>

#include "LuaTestSupport.h"
#include "luatranslator/LuaTranslator.h"
#include "reportjson/ReportJson.h"
#include "translator/Registration.h"
#include "translator/Session.h"

namespace {

using voxlatorlua::testing::itemsReport;
using voxlatorlua::testing::siteReport;

// Builds levels objects nested one inside the next, each holding its child as member "a", with 1
// at the centre; for example, nested(2) gives {"a":{"a":1}}. The cases below expect 64 such levels
// to decode and 65 not to.
std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "1" + std::string(static_cast<size_t>(levels), '}');
}

TEST(ItemlessReports, AgreeWithTheTranslatorModule) {
  // One report with the language it is rendered in, and whether rendersNoItems should call it
  // itemless.
  struct Case {
    const char* name;
    std::string report;
    uint32_t language;
    bool itemless;
  };
  const Case cases[] = {
      {"a raised report without items", itemsReport(""), 0, true},
      {"no translator_info", siteReport(""), 3, true},
      {"every known environment", itemsReport(""), 0x305, true},
      {"an unknown environment fails the script", itemsReport(""), 0x400, false},
      {"a comment item", itemsReport(R"({"type":"comment","comment":"Null parameter received."})"), 0, true},
      {"items that are no objects or have no rendered type",
       itemsReport(R"(1,"usage",null,[{"type":"usage"}],{"type":7},{"usage":"kSidlNoTag"})"), 1, true},
      {"a usage item", itemsReport(R"({"type":"usage","usage":"kSidlNoTag","value":"x"})"), 0, false},
      {"an empty item", itemsReport(R"({"type":"empty"})"), 0, false},
      {"a header item", itemsReport(R"({"type":"header","usage":"k"})"), 0, false},
      {"an elaboration item", itemsReport(R"({"type":"elaboration","usage":"k"})"), 0, false},
      {"an escaped type", itemsReport(R"({"type":"us\u0061ge","usage":"k","value":1})"), 0, false},
      {"a later duplicate type", itemsReport(R"({"type":"comment","type":"empty"})"), 0, false},
      {"an escaped member name", siteReport(R"(,"translator_\u0069nfo":{"ordered_data":[{"type":"empty"}]})"), 0,
       false},
      {"ordered_data as an object", siteReport(R"(,"translator_info":{"ordered_data":{"1":{"type":"empty"}}})"), 0,
       true},
      {"translator_info as an array", siteReport(R"(,"translator_info":[{"ordered_data":[{"type":"empty"}]}])"), 0,
       true},
      {"items below the top", siteReport(R"(,"x":{"translator_info":{"ordered_data":[{"type":"empty"}]}})"), 0, true},
      {"white space, escapes and other values",
       " {\"a\" : [ true , false , null , -0 , 1.25 , \"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\" ] }\n", 0, true},
      {"twenty digits", siteReport(R"(,"n":-12345678901234567890)"), 0, true},
      {"an exponent", siteReport(R"(,"n":1e999)"), 0, false},
      {"twenty-one digits", siteReport(R"(,"n":123456789012345678901)"), 0, false},
      {"a number the decoder reads as infinity", siteReport(R"(,"n":Infinity)"), 0, false},
      {"a leading zero", siteReport(R"(,"n":01)"), 0, false},
      {"a surrogate escape", siteReport(R"(,"s":"\ud800")"), 0, false},
      {"a zero escape", siteReport(R"(,"s":"\u0000")"), 0, false},
      {"a raw control", siteReport(",\"s\":\"a\tb\""), 0, false},
      {"sixty-four levels", nested(64), 0, true},
      {"sixty-five levels", nested(65), 0, false},
      {"not an object", "[]", 0, false},
      {"cut short", R"({"translator":"mxlator_tovik",)", 0, false},
      {"something after the object", "{} {}", 0, false},
      {"nothing", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's verdict must match the expectation first. Only then is it checked against the
    // script itself.
    EXPECT_EQ(voxlatorlua::rendersNoItems(c.report.c_str(), c.language), c.itemless);
    // Reports not called itemless are not rendered here, because some of them (an unknown
    // environment, an undecodable number) fail the script.
    if (!c.itemless) continue;
    voerr::Status status;
    // A fresh translator is made for each case, so no state is left over from an earlier
    // rendering.
    Xlator* translator = voxlator::XlatorRegistration::find("mxlator_tovik")->create(status);
    ASSERT_NE(translator, nullptr) << status.reportText();
    char* text = translator->getDynamicDesc(translator, c.report.c_str(), c.language, "json1",
                                            &voxlator::allocate, nullptr, &status);
    // The translator is destroyed before any ASSERT can return early, so a failing case does not
    // leave it alive. The text stays valid because it was obtained through voxlator::allocate, not
    // from the state.
    translator->destroy(translator);
    ASSERT_NE(text, nullptr) << status.reportText();
    const char* dynamic = voxlator::json::findMember(text, "dynamic");
    ASSERT_NE(dynamic, nullptr) << text;
    // containerEnd of the "dynamic" value landing one character past its start means the container
    // closes right after it opens, so the script rendered no item.
    EXPECT_EQ(voxlator::json::containerEnd(dynamic), dynamic + 1) << text;
    // The rendering is handed back to voxlator::allocate with a size of zero, the same way every
    // rendering in these tests is given back.
    voxlator::allocate(text, 0, nullptr, nullptr);
  }
  // A null report is never called itemless.
  EXPECT_FALSE(voxlatorlua::rendersNoItems(nullptr, 0));
}

// The text of a member's value in a rendering, or "<none>".
std::string member(const char* text, const char* name) {
  const char* value = text ? voxlator::json::findMember(text, name) : nullptr;
  const char* end = value ? voxlator::json::containerEnd(value) : nullptr;
  // end points at the closing character, so the copy runs up to and including it.
  return end ? std::string(value, end + 1) : "<none>";
}

TEST(ItemsAlone, ShowTheSameItemsWithTheSameOutcome) {
  // A usage item whose value mixes a string, a fraction and a negative number, so the items-alone
  // rendering must carry each kind through.
  const std::string usage = R"({"type":"usage","usage":"kSidlRepeatedTag","value":["Model",2.5,-3]})";
  // The same item inside translator_info.ordered_data, for reports built by siteReport.
  const std::string items = R"("translator_info":{"ordered_data":[)" + usage + "]}";
  struct Case {
    const char* name;
    std::string report;
    uint32_t language;
    bool plain;  // the debug list is left out
  };
  const Case cases[] = {
      {"a raised report with items", itemsReport(usage + R"(,{"type":"empty"})"), 2, true},
      {"items and a nested error", siteReport(R"(,"nested_error":{"code":-1},)" + items), 0x301, true},
      {"no translator_info", siteReport(""), 0, true},
      // Reports that do not read plain are rendered whole; the rest of the
      // first does not encode, which fails the rendering either way.
      {"an infinite number beside the items", siteReport(R"(,"n":1e999,)" + items), 0, false},
      {"an infinite line", R"({"line":1e999,"translator":"mxlator_tovik",)" + items + "}", 0, false},
      {"an escape outside the items", siteReport(R"(,"s":"\ud83d\ude00",)" + items), 0, false},
      {"an unknown environment", siteReport("," + items), 0x400, true},
      {"not JSON", R"({"translator_info":)", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // readsPlain decides whether the items-alone rendering may leave the debug list out.
    EXPECT_EQ(voxlatorlua::readsPlain(c.report.c_str()), c.plain);
    voerr::Status status;
    Xlator* translator = voxlator::XlatorRegistration::find("mxlator_tovik")->create(status);
    ASSERT_NE(translator, nullptr) << status.reportText();
    // Each call gets its own status, because a status already holding an error would stop the
    // second call from running.
    voerr::Status wholeStatus, itemsStatus;
    char* whole = translator->getDynamicDesc(translator, c.report.c_str(), c.language, "json1",
                                             &voxlator::allocate, nullptr, &wholeStatus);
    // Both renderings use the same translator, one after the other, so the items-alone call also
    // runs on a state that has already rendered once.
    char* alone = voxlatorlua::getDynamicItems(translator, c.report.c_str(), c.language, "json1",
                                               &voxlator::allocate, nullptr, &itemsStatus);
    translator->destroy(translator);
    // Either both renderings fail or neither does, with the same code.
    EXPECT_EQ(itemsStatus.code, wholeStatus.code) << itemsStatus.reportText();
    EXPECT_EQ(member(alone, "dynamic"), member(whole, "dynamic"));
    // Only when the whole rendering succeeded and the report reads plain does the items-alone
    // debug list differ: it is empty, while the whole one is not.
    if (whole && c.plain) {
      EXPECT_EQ(member(alone, "debug"), "{}");
      EXPECT_NE(member(whole, "debug"), "{}");
    } else {
      EXPECT_EQ(member(alone, "debug"), member(whole, "debug"));
    }
    voxlator::allocate(whole, 0, nullptr, nullptr);
    voxlator::allocate(alone, 0, nullptr, nullptr);
  }
  // A null report never reads plain.
  EXPECT_FALSE(voxlatorlua::readsPlain(nullptr));
}

}  // namespace
