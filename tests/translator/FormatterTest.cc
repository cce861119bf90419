// The "json1" formatter against a session whose descriptions the test sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/BasicString.h"
#include "translator/Json1Formatter.h"

namespace {

using ::testing::HasSubstr;
namespace json1 = voxlator::json1;

// Takes size plus one bytes from the caller's allocator and copies the terminating NUL too; if the
// allocator returns null, nothing is copied and null goes back, with status as the allocator left
// it.
char* copy(const std::string& text, XlatorAllocFn alloc, void* data, voerr::Status& status) {
  char* out = static_cast<char*>(alloc(nullptr, text.size() + 1, data, &status));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// A session whose texts and answers are plain fields, so each test sets what the formatter will
// get back and then counts what it asked for.
class FakeSession : public voxlator::SessionInterface {
 public:
  std::string staticText = "Static.";
  std::string dynamicJson;
  int staticCalls = 0;
  int dynamicCalls = 0;
  int itemsCalls = 0;  // of dynamicCalls, those for the items alone
  std::string lastTranslator;
  bool noItems = false;  // what rendersNoItems answers

  // No translator for any name, so every text the formatter renders here comes from the fields of
  // this fake.
  Xlator* getTranslator(std::string_view, voerr::Status&) override { return nullptr; }
  bool rendersNoItems(std::string_view, const char*, uint32_t) override { return noItems; }
  // Records the translator name of each call, so a test can check which one was asked for the
  // static text.
  char* getStaticDesc(int32_t, std::string_view translator, uint32_t, XlatorAllocFn alloc,
                      void* data, voerr::Status& status) override {
    ++staticCalls;
    lastTranslator = std::string(translator);
    return copy(staticText, alloc, data, status);
  }
  char* getDynamicDesc(const char*, uint32_t, const char*, XlatorAllocFn alloc, void* data,
                       voerr::Status& status) override {
    ++dynamicCalls;
    return copy(dynamicJson, alloc, data, status);
  }
  // Counts and then delegates, so each items call is also counted in dynamicCalls and returns the
  // same JSON as a full dynamic request.
  char* getDynamicItems(const char* report, uint32_t language, const char* format,
                        XlatorAllocFn alloc, void* data, voerr::Status& status) override {
    ++itemsCalls;
    return getDynamicDesc(report, language, format, alloc, data, status);
  }
};

struct Rendered {
  std::string text;
  int32_t code;
  std::string report;
};

// The report status carries the code and optional JSON being rendered, while a separate status
// catches the formatter's own errors; the default code is -1, because a code of 0 renders nothing.
Rendered render(FakeSession& session, const char* reportJson, uint32_t flags, int32_t code = -1,
                uint32_t language = 0) {
  voerr::Status report;
  report.setCode(code);
  if (reportJson) report.assignReport(reportJson);
  vohtl::BasicString output;
  voerr::Status status;
  json1::translateErrStatusToRawText(session, report, language, flags, output, status);
  return {std::string(output.view()), status.code, status.reportText()};
}

// A report that names a translator, so dynamic and debug texts are asked for.
constexpr const char* kNamed = R"({"translator":"mxlator_tovik"})";

TEST(Json1, RendersStaticDynamicAndDebugSections) {
  FakeSession session;
  session.dynamicJson =
      R"({"dynamic":[{"type":"usage","key":"Channel Name","value":["0","1"]},)"
      R"({"type":"elaboration","value":"Elaborated."},{"type":"header","value":"Head"},)"
      R"({"type":"empty"}],"debug":[{"type":"usage","key":"File","value":"Here.cc"}]})";
  // Array values are joined with ", " after "Key: ", sections are parted by a blank line, and an
  // elaboration follows the usage text with no separator.
  EXPECT_EQ(render(session, kNamed, 1 | 2 | 4).text,
            "Static.\n\nChannel Name: 0, 1Elaborated.\nHead\n\n\nFile: Here.cc");
}

TEST(Json1, AnEmptyListRendersNothing) {
  FakeSession session;
  // Empty objects where the lists go give neither text nor blank-line separators, and no error.
  session.dynamicJson = R"({"dynamic":{},"debug":{}})";
  const Rendered rendered = render(session, kNamed, 1 | 2 | 4);
  EXPECT_EQ(rendered.text, "Static.");
  EXPECT_EQ(rendered.code, 0);
}

// A report the translator knows to render without items is not rendered
// when only its items are asked for, nested levels included; the text is the
// same as with the empty rendering. The debug section still asks. Items
// alone of another report are asked for as such, and only they.
TEST(Json1, ItemsAloneOfAReportWithoutItemsAskNoTranslator) {
  const char* nested = R"({"translator":"mxlator_tovik","nested_error":{"code":-2,"translator":"t"}})";
  struct Case {
    const char* report;
    uint32_t flags;
    int dynamicCalls;
    const char* text;
  };
  // Flags 2 alone ask for items only; a case's dynamicCalls is the count expected when the session
  // renders no items, for example flags 2|4 still make one call, for the debug section.
  const Case cases[] = {
      {kNamed, 2, 0, ""},
      {kNamed, 1 | 2, 0, "Static."},
      {nested, 1 | 2 | 8, 0, "Static.\n\n   Static."},
      {kNamed, 2 | 4, 1, ""},
      {kNamed, 4, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + c.report);
    for (bool noItems : {false, true}) {
      FakeSession session;
      session.dynamicJson = R"({"dynamic":{},"debug":{}})";
      session.noItems = noItems;
      const Rendered rendered = render(session, c.report, c.flags);
      EXPECT_EQ(rendered.text, c.text);
      EXPECT_EQ(rendered.code, 0);
      // Flag 8 renders the nested report as a second level, and each level asks on its own.
      const int nestedLevels = c.flags & 8 ? 2 : 1;
      // Without noItems each level asks once whatever the flags; with it the case's count applies
      // per level, so the nested case expects 0 calls instead of 2.
      EXPECT_EQ(session.dynamicCalls, noItems ? c.dynamicCalls * nestedLevels : nestedLevels);
      // When debug is asked for (flag 4), the full description is fetched instead of items;
      // otherwise every dynamic call goes through getDynamicItems.
      EXPECT_EQ(session.itemsCalls, c.flags & 4 ? 0 : session.dynamicCalls);
    }
  }
}

TEST(Json1, AReportWithoutTranslatorAsksOnlyTheDefaultStaticText) {
  FakeSession session;
  session.dynamicJson = R"({"dynamic":[{"type":"usage","key":"K","value":"v"}]})";
  // The cast makes all three elements const char*, so the braced list deduces one element type
  // despite the nullptr.
  for (const char* report : {"{}", static_cast<const char*>(nullptr), R"({"translator":""})"}) {
    EXPECT_EQ(render(session, report, 1 | 2 | 4 | 8).text, "Static.");
    EXPECT_EQ(session.lastTranslator, "voxlator_default");
  }
  // After three renders with all flags set, the dynamic text was never asked for.
  EXPECT_EQ(session.dynamicCalls, 0);
}

// What the loader reports when a plugin library cannot be opened.
constexpr const char* kFailedLoad =
    R"({"error_constant":"voapalerr_invalidParameter","file":"dynload","line":65,)"
    R"("component":"tovik","vodynlib_debug":{"debug":"failed to vodynlib_load library",)"
    R"("path":"libtovikpal.so"},"internal_error":{"api":"dlerror",)"
    R"("string":"libtovikpal.so: cannot open shared object file"}})";

TEST(Json1, AReportWithoutTranslatorShowsWhatTheFailingCallSaidAsLabelledLines) {
  struct Case {
    const char* name;
    const char* report;
    uint32_t flags;
    uint32_t language;
    std::string expected;
  };
  // Each field the failing call reported becomes a labelled line in the chosen language; a
  // language with no table of its own falls back to English, and debug (flag 4) adds the constant,
  // component and location.
  const Case cases[] = {
      {"a failed load", kFailedLoad, 1 | 2 | 8, 0,
       "Static.\n\nLibrary: libtovikpal.so\nLoader message: libtovikpal.so: cannot open shared "
       "object file"},
      {"in German", kFailedLoad, 2, 2,
       "Bibliothek: libtovikpal.so\nMeldung des Laders: libtovikpal.so: cannot open shared object "
       "file"},
      {"in Korean, the development environment's bits aside", kFailedLoad, 2, 0x104,
       "라이브러리: libtovikpal.so\n로더 메시지: libtovikpal.so: cannot open shared object file"},
      {"a language out of range in English", kFailedLoad, 2, 9,
       "Library: libtovikpal.so\nLoader message: libtovikpal.so: cannot open shared object file"},
      {"the debug data add the location and the developer's details", kFailedLoad, 4, 0,
       "Error constant: voapalerr_invalidParameter\nFailed call: dlerror\n"
       "Detail: failed to vodynlib_load library\nComponent: tovik\nSource file: dynload\n"
       "Line: 65"},
      {"a file that could not be read",
       R"({"internal_error":{"api":"errno","code":2,"string":"No such file or directory"},)"
       R"("vosysq_debug":{"desc":"error opening file","filename":"/etc/x \"y\" \u00e9"}})",
       2, 1, "Fichier: /etc/x \"y\" é\nMessage du système: No such file or directory"},
      {"a C++ exception", R"({"file":"Exception","line":3,"std_exception_what":"std::bad_alloc"})",
       2, 3, "C++例外: std::bad_alloc"},
      {"a report with nothing else names its error constant, never its location",
       R"({"error_constant":"voapalerr_memoryFull","file":"BasicString","line":20})", 2, 5,
       "错误常量: voapalerr_memoryFull"},
      {"values of the wrong kind, an empty one and another call's text are left out",
       R"({"vodynlib_debug":"libx.so","vosysq_debug":{"filename":""},)"
       R"("voxlator_debug":{"path":["a"],"xlatorName":7},"internal_error":{"string":"s"}})",
       2, 0, "Translator: 7"},
      {"nothing at all", "{}", 2 | 4, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session;
    const Rendered rendered = render(session, c.report, c.flags, -1, c.language);
    EXPECT_EQ(rendered.text, c.expected);
    EXPECT_EQ(rendered.code, 0) << rendered.report;
    // These reports name no translator, so only the fake's static text could ever be asked for.
    EXPECT_EQ(session.dynamicCalls, 0);
  }
}

TEST(Json1, ACodeOfZeroRendersNothing) {
  FakeSession session;
  EXPECT_EQ(render(session, kNamed, 1 | 2, 0).text, "");
  // With code 0 even the static text is never requested.
  EXPECT_EQ(session.staticCalls, 0);
}

// A one-entry format table with a null name, holding only the separators formatDynamicReportItems
// needs here.
constexpr json1::FormatEntry kDefaultOnly[] = {
    {nullptr, {"\n", nullptr, nullptr, ": ", nullptr, nullptr, nullptr, nullptr, ", "}}};

TEST(Json1, RejectsMalformedItemsAndDropsTheirList) {
  struct Case {
    const char* dynamic;
    const char* debug;
  };
  const Case cases[] = {
      {R"([{"type":"usage","key":"K","value":3}])",
       R"("formatDynamicReportItems":"json1 dynamic object invalid. value can only be string","value type":3)"},
      {R"([{"type":"usage","key":"K","value":["a",true]}])", R"("value type":2)"},
      {R"(["text"])", R"(each array item must be an object","json1DynamicObjectBegin":"[\"text\"]")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dynamic);
    voerr::Status status;
    vohtl::BasicString output;
    // The output is filled first, so the checks below can show that a rejected list leaves it as
    // it was, not half written.
    output.assign("kept", status);
    json1::formatDynamicReportItems(kDefaultOnly, c.dynamic, output, status);
    EXPECT_EQ(output.view(), "kept");
    EXPECT_EQ(status.code, -52005);
    // The debug part of the report says which value was wrong and of what JSON type.
    EXPECT_THAT(status.reportText(), HasSubstr(c.debug));
  }
}

TEST(Json1, NestedErrorsAreIndentedPerLevel) {
  FakeSession session;
  session.staticText = "Line one.\nLine two.";
  const Rendered rendered = render(
      session, R"({"nested_error":{"code":-2,"nested_error":[{"code":-3}]}})", 1 | 8);
  // Each nesting level indents every line of its static text by three more spaces, and
  // nested_error is followed whether it is an object or an array.
  EXPECT_EQ(rendered.text,
            "Line one.\nLine two.\n\n   Line one.\n   Line two.\n\n      Line one.\n      Line two.");
  EXPECT_EQ(rendered.code, 0);
}

TEST(Json1, RejectsNestedErrorsOfTheWrongType) {
  FakeSession session;
  const Rendered number = render(session, R"({"nested_error":5})", 1 | 8);
  EXPECT_EQ(number.code, -52005);
  EXPECT_THAT(number.report, HasSubstr(R"("nested_error contains invalid json type","json":)"));
  EXPECT_THAT(number.report, HasSubstr(R"("jsonz_type":3)"));
  // A bad element in an array of nested errors is reported with the type of that element.
  const Rendered element = render(session, R"({"nested_error":[{"code":1},"x"]})", 1 | 8);
  EXPECT_THAT(element.report, HasSubstr(R"(on one of the element","json":)"));
  EXPECT_THAT(element.report, HasSubstr(R"("invalid json_type":4)"));
  // Without the nesting flag the member is not looked at.
  EXPECT_EQ(render(session, R"({"nested_error":5})", 1).code, 0);
}

}  // namespace
