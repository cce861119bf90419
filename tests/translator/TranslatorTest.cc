// The registration list, translation sessions, the default translator and
// the retrying formatted-text translation. share.dir points at the fixture
// share directory: errors/English has -100 and -200, errors/Japanese only
// -100, and there is no other language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "text/BasicString.h"
#include "translator/Registration.h"
#include "translator/Session.h"
#include "translator/Translate.h"

namespace {

using ::testing::HasSubstr;

// Copies the returned text, or "<null>" when the pointer is null, and then hands the buffer back
// to voxlator::allocate with a size of 0, the same call the other tests use to release a
// description, so each test compares a plain std::string.
std::string take(char* text) {
  std::string copy = text ? text : "<null>";
  voxlator::allocate(text, 0, nullptr, nullptr);
  return copy;
}

// The tovik registration carries its settings JSON with $_voShared32Dir placeholders, its next()
// is voxlator_default with the empty settings "{}", and find matches only the full name, so
// "mxlator" alone gives null.
TEST(Registrations, HoldTheScriptTranslatorThenTheDefault) {
  const voxlator::XlatorRegistration* tovik = voxlator::XlatorRegistration::find("mxlator_tovik");
  ASSERT_NE(tovik, nullptr);
  EXPECT_STREQ(tovik->registrationInfo(),
               R"({"voxlatorlua_xlator":"mxlator","voxlatorlua_settings":{"driverName":"tovik",)"
               R"("voSharedErrorsDir":"$_voShared32Dir/errors","MIErrorsDir":"$_voShared32Dir/mierrors"}})");
  ASSERT_NE(tovik->next(), nullptr);
  EXPECT_STREQ(tovik->next()->name(), "voxlator_default");
  EXPECT_STREQ(tovik->next()->registrationInfo(), "{}");
  EXPECT_EQ(voxlator::XlatorRegistration::find("mxlator"), nullptr);
}

// text comes from take, so "<null>" means the translator returned null; code and report are read
// from the status after the call.
struct Described {
  std::string text;
  int32_t code;
  std::string report;
};

// Each call opens a fresh ScopedSession, so no translator cached by an earlier case carries over;
// one status serves both the session's creation and the lookup.
Described staticDescription(int32_t code, const char* translator, uint32_t language) {
  voerr::Status status;
  voxlator::ScopedSession session(status);
  const std::string text = take(
      session.get()->getStaticDesc(code, translator, language, &voxlator::allocate, nullptr, status));
  return {text, status.code, status.reportText()};
}

TEST(DefaultTranslator, AnswersInTheLanguageOrInEnglish) {
  struct Case {
    int32_t code;
    uint32_t language;
    const char* expected;
  };
  // The language argument packs two fields: the failing-code test below shows 0x201 reported as
  // "lang":0 and "ade":2, so 0x203 selects language 3 (Japanese) just as plain 3 does.
  const Case cases[] = {
      {-100, 0, "English hundred"},
      {-100, 3, "日本語の百"},
      {-200, 3, "English two hundred"},   // Japanese lacks it
      {-200, 4, "English two hundred"},   // no Korean directory at all
      {-100, 0x203, "日本語の百"},        // the development-environment bits do not matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " in " + std::to_string(c.language));
    const Described described = staticDescription(c.code, "voxlator_default", c.language);
    EXPECT_EQ(described.text, c.expected);
    EXPECT_EQ(described.code, 0) << described.report;
  }
}

// -999 is in neither fixture file, so the default translator returns null, sets -52006 and records
// the code together with the split language (0x201 gives lang 0 and ade 2) in its debug JSON.
TEST(DefaultTranslator, ReportsACodeNoFileDescribes) {
  const Described described = staticDescription(-999, "voxlator_default", 0x201);
  EXPECT_EQ(described.text, "<null>");
  EXPECT_EQ(described.code, -52006);
  EXPECT_THAT(described.report,
              HasSubstr(R"("voxlator_debug":{"voxlator_defaultTranslator":"couldn't find )"
                        R"(description for code","code":-999,"lang":0,"ade":2})"));
}

// The script translator is reached by its registration name and reads the same fixture files, so
// it gives the same Japanese text as the default translator.
TEST(Session, TheRegisteredScriptTranslatorAnswers) {
  const Described described = staticDescription(-100, "mxlator_tovik", 3);
  EXPECT_EQ(described.text, "日本語の百");
  EXPECT_EQ(described.code, 0) << described.report;
}

// A name with no registration makes the session try to load libvoxlator.so.1; when that load fails
// the status is -52005 and the report names the path.
TEST(Session, AnUnknownTranslatorWithoutTheExternalManagerIsALoadError) {
  voerr::Status first;
  voxlator::ScopedSession session(first);
  const char* report = R"({"translator":"nobody"})";
  EXPECT_EQ(session.get()->getDynamicDesc(report, 0, "json1", &voxlator::allocate, nullptr, first),
            nullptr);
  EXPECT_EQ(first.code, -52005);
  EXPECT_THAT(first.reportText(), HasSubstr(R"("path":"libvoxlator.so.1")"));
  // The second request reports the remembered failure.
  voerr::Status second;
  EXPECT_EQ(session.get()->getDynamicDesc(report, 0, "json1", &voxlator::allocate, nullptr, second),
            nullptr);
  EXPECT_EQ(second.code, -52005);
  // Comparing the whole report text, not just the code, shows that the first failure's report is
  // handed back unchanged.
  EXPECT_STREQ(second.reportText(), first.reportText());
}

TEST(Session, ADynamicDescriptionNeedsATranslatorName) {
  // Each report lacks a usable string "translator": an empty object, an empty name, a number, and
  // text that is not JSON all end in -52006 with the same message.
  for (const char* report : {"{}", R"({"translator":""})", R"({"translator":5})", "not json"}) {
    SCOPED_TRACE(report);
    voerr::Status status;
    voxlator::ScopedSession session(status);
    EXPECT_EQ(session.get()->getDynamicDesc(report, 0, "json1", &voxlator::allocate, nullptr, status),
              nullptr);
    EXPECT_EQ(status.code, -52006);
    EXPECT_THAT(status.reportText(), HasSubstr("could not find translator key in json"));
  }
}

// A registered translator of the test, counting its lives.
int created = 0;
int destroyed = 0;

// Every Xlator built below puts this destroy hook right after its size, so a session releasing a
// translator shows up in the destroyed counter.
void destroyCounted(Xlator* translator) {
  ++destroyed;
  delete translator;
}

// Writes "static " and the code, e.g. -5 gives "static -5", into a buffer one byte longer than the
// text for its terminator; when alloc returns null, null is passed on.
char* fixedStatic(Xlator*, int32_t code, uint32_t, XlatorAllocFn alloc, void* data,
                  voerr::Status* status) {
  const std::string text = "static " + std::to_string(code);
  char* out = static_cast<char*>(alloc(nullptr, text.size() + 1, data, status));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Ignores the report and always returns one usage item; the formatted-text tests render it as
// "Key: v".
char* fixedDynamic(Xlator*, const char*, uint32_t, const char*, XlatorAllocFn alloc, void* data,
                   voerr::Status* status) {
  const std::string text = R"({"dynamic":[{"type":"usage","key":"Key","value":"v"}],"debug":{}})";
  char* out = static_cast<char*>(alloc(nullptr, text.size() + 1, data, status));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The null fourth slot leaves this translator without getDynamicDesc; each creation is counted.
Xlator* createStaticOnly(const char*, const char*, voerr::Status&) {
  ++created;
  return new Xlator{sizeof(Xlator), &destroyCounted, &fixedStatic, nullptr};
}

Xlator* createFull(const char*, const char*, voerr::Status&) {
  ++created;
  return new Xlator{sizeof(Xlator), &destroyCounted, &fixedStatic, &fixedDynamic};
}

// Sets -52003 and returns null, so any caller that needs static text from it must fall back
// elsewhere.
char* failingStatic(Xlator*, int32_t, uint32_t, XlatorAllocFn, void*, voerr::Status* status) {
  status->setCode(-52003);
  return nullptr;
}

char* failingDynamic(Xlator*, const char*, uint32_t, const char*, XlatorAllocFn, void*,
                     voerr::Status* status) {
  status->setCode(-52003);
  return nullptr;
}

// Not counted in created: only the caching test reads the counters, and it never uses this
// translator.
Xlator* createFailing(const char*, const char*, voerr::Status&) {
  return new Xlator{sizeof(Xlator), &destroyCounted, &failingStatic, &failingDynamic};
}

TEST(Session, CachesTranslatorsAndReleasesThemOnce) {
  // The counters are reset after the registration is built, so only creations made inside the
  // session scope are counted.
  const voxlator::XlatorRegistration registration("test_static_only", "{}", &createStaticOnly);
  created = destroyed = 0;
  {
    voerr::Status status;
    voxlator::ScopedSession session(status);
    Xlator* first = session.get()->getTranslator("test_static_only", status);
    // A second request for the same name returns the same pointer and created stays 1, so the
    // session keeps one translator per name.
    EXPECT_EQ(session.get()->getTranslator("test_static_only", status), first);
    EXPECT_EQ(created, 1);
    const char* report = R"({"translator":"test_static_only"})";
    EXPECT_EQ(session.get()->getDynamicDesc(report, 0, "json1", &voxlator::allocate, nullptr, status),
              nullptr);
    EXPECT_EQ(status.code, -52006);
    EXPECT_THAT(status.reportText(),
                HasSubstr(R"({"debug":"xlator doesn't support getDynamicDesc","xlatorName":"test_static_only"})"));
    EXPECT_EQ(destroyed, 0);
  }
  // The translator is destroyed once, and only when the ScopedSession leaves the block.
  EXPECT_EQ(destroyed, 1);
}

char* itemsOnly(Xlator*, const char*, uint32_t, const char*, XlatorAllocFn alloc, void* data,
                voerr::Status* status) {
  // Six bytes hold "items" and its terminator.
  char* out = static_cast<char*>(alloc(nullptr, 6, data, status));
  if (out) std::memcpy(out, "items", 6);
  return out;
}

// For the items alone a session asks the registration that knows a way of
// its own, and the translator's getDynamicDesc otherwise; the whole
// description always comes from getDynamicDesc.
TEST(Session, ItemsAloneComeTheRegistrationsWayWhenItHasOne) {
  const voxlator::XlatorRegistration plain("test_full", "{}", &createFull);
  // The fifth argument gives this registration its own items function; the plain one has none, so
  // its items come from the translator.
  const voxlator::XlatorRegistration knowing("test_items", "{}", &createFull, nullptr, &itemsOnly);
  const std::string whole = R"({"dynamic":[{"type":"usage","key":"Key","value":"v"}],"debug":{}})";
  for (const char* name : {"test_full", "test_items"}) {
    SCOPED_TRACE(name);
    const std::string report = std::string(R"({"translator":")") + name + R"("})";
    voerr::Status status;
    voxlator::ScopedSession session(status);
    voxlator::Session& s = *session.get();
    EXPECT_EQ(take(s.getDynamicItems(report.c_str(), 0, "json1", &voxlator::allocate, nullptr, status)),
              std::string(name) == "test_items" ? "items" : whole);
    EXPECT_EQ(take(s.getDynamicDesc(report.c_str(), 0, "json1", &voxlator::allocate, nullptr, status)),
              whole);
    EXPECT_EQ(status.code, 0) << status.reportText();
  }
}

// output starts as previous, so each test can see whether the existing text is kept, replaced or
// appended to; scratch keeps a failed assign out of the status under test.
std::string translate(const voerr::Status& report, uint32_t flags, voerr::Status& status,
                      const char* previous = "") {
  vohtl::BasicString output;
  voerr::Status scratch;
  output.assign(previous, scratch);
  vomxl::translateStatusToFormattedText(report, 0, flags, output, status);
  return std::string(output.view());
}

void makeReport(voerr::Status& report, int32_t code, const char* json) {
  report.setCode(code);
  report.assignReport(json);
}

TEST(TranslateStatus, ACodeOfZeroRendersNothing) {
  voerr::Status report;
  voerr::Status status;
  // A zero code leaves "kept" untouched and the status at 0, even with flag 1 set.
  EXPECT_EQ(translate(report, 1, status, "kept"), "kept");
  EXPECT_EQ(status.code, 0);
}

TEST(TranslateStatus, FallsBackToTheDefaultTranslatorForTheStaticText) {
  const voxlator::XlatorRegistration registration("test_failing", "{}", &createFailing);
  voerr::Status report;
  makeReport(report, -100, R"({"error_constant":"x","translator":"test_failing"})");
  voerr::Status status;
  // The failing translator's -52003 does not reach status: the default translator supplies the
  // English text for -100, and with flags 1|2 it replaces "replaced" instead of being appended.
  EXPECT_EQ(translate(report, 1 | 2, status, "replaced"), "English hundred");
  EXPECT_EQ(status.code, 0) << status.reportText();
}

TEST(TranslateStatus, AFinalFailureLeavesTheReportJson) {
  const voxlator::XlatorRegistration registration("test_failing", "{}", &createFailing);
  voerr::Status report;
  makeReport(report, -100, R"({"error_constant":"x","translator":"test_failing"})");
  voerr::Status status;
  // With flags 2|8 the failure stays in status, and the report JSON itself is appended after the
  // previous text and a blank line; with flag 2 alone and nothing before it, the JSON stands
  // alone.
  EXPECT_EQ(translate(report, 2 | 8, status, "before"), std::string("before\n\n") + report.report);
  EXPECT_EQ(status.code, -52003);
  voerr::Status again;
  EXPECT_EQ(translate(report, 2, again), report.report);
}

TEST(TranslateStatus, RetriesWithoutNestingWhenANestedErrorFails) {
  const voxlator::XlatorRegistration registration("test_full", "{}", &createFull);
  voerr::Status report;
  makeReport(report, -5, R"({"translator":"test_full","nested_error":5})");
  voerr::Status status;
  // nested_error is the number 5, not an object, so only the top level is rendered: the static
  // text, a blank line, then the item, and the status ends at 0.
  EXPECT_EQ(translate(report, 1 | 2 | 8, status), "static -5\n\nKey: v");
  EXPECT_EQ(status.code, 0) << status.reportText();
}

TEST(TranslateStatus, RendersNestedErrorsIndented) {
  const voxlator::XlatorRegistration registration("test_full", "{}", &createFull);
  voerr::Status report;
  makeReport(report, -5,
             R"({"translator":"test_full","nested_error":{"code":-6,"translator":"test_full"}})");
  voerr::Status status;
  // The nested -6 follows a blank line, and each of its lines, including the empty separator line,
  // is indented by three spaces.
  EXPECT_EQ(translate(report, 1 | 2 | 8, status),
            "static -5\n\nKey: v\n\n   static -6\n   \n   Key: v");
  EXPECT_EQ(status.code, 0) << status.reportText();
}

}  // namespace
