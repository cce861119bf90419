// Descriptions byte for byte: many reports, languages and flags rendered by
// the registered script translator through the retrying formatted-text
// translation, compared with fixtures/descriptions.golden. The golden file
// was written by the translator as it was before its state was made cheaper
// to build, so any change of what a reader sees shows up here.
//
// Reports with usage items are rendered in every language with usage terms
// (and one out of range); the others in more languages and environments.
// Static descriptions come from the fixture share directory.
//
// To rewrite the golden file after an intended change of texts, run the test
// with TOVIK_UPDATE_GOLDEN=1 and review the difference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "text/BasicString.h"
#include "translator/Translate.h"

namespace {

// FIXTURE_DIR comes from the build. The golden file is read at this path and, when
// TOVIK_UPDATE_GOLDEN is set, also written there.
const std::string kGoldenFile = std::string(FIXTURE_DIR) + "/descriptions.golden";

using voxlatorlua::testing::itemsReport;
using voxlatorlua::testing::siteReport;

// One status to translate: the code set on it and the JSON report assigned to it. The name only
// labels the case's heading line in the output.
struct Report {
  const char* name;
  int32_t code;
  std::string json;
};

// Reports whose rendering shows no usage term.
const std::vector<Report>& termlessReports() {
  // Built once on first use and kept for the process. The case names give where each code's static
  // description sits in the fixture share directory. The reports also cover malformed or
  // non-object JSON, a missing, empty or foreign translator name, and items that render nothing.
  static const std::vector<Report> reports = {
      {"bare code, driver file", -100,
       R"({"error_constant":"errorCode","file":"ErrorAccessor","line":60,"component":"tovik",)"
       R"("translator":"mxlator_tovik"})"},
      {"bare code, driver English only", -200, R"({"error_constant":"errorCode","translator":"mxlator_tovik"})"},
      {"bare code, shared file", -300, R"({"error_constant":"errorCode","translator":"mxlator_tovik"})"},
      {"bare code, shared directory itself", -400, R"({"error_constant":"errorCode","translator":"mxlator_tovik"})"},
      {"bare code, nowhere", -999, R"({"error_constant":"errorCode","translator":"mxlator_tovik"})"},
      {"site without items", -100, siteReport("")},
      {"empty item list", -200, itemsReport("")},
      {"only items that are not shown", -100,
       itemsReport(R"({"type":"comment","comment":"hidden"},"stray",{"usage":"kSidlNoTag"},7)")},
      {"diagnostic objects", -300,
       siteReport(R"(,"vodynlib_debug":{"path":"/x/y.so","internal_error":{"code":2,"string":"No such file"}})")},
      {"no translator named", -100, R"({"error_constant":"statusin.code"})"},
      {"empty translator name", -100, R"({"error_constant":"x","translator":""})"},
      {"an unknown translator", -100, R"({"error_constant":"x","translator":"someone_else"})"},
      {"not JSON", -200, R"({"translator":"mxlator_tovik",)"},
      {"not an object", -200, R"([1,2])"},
      {"nested error, an invalid type", -100, siteReport(R"(,"nested_error":5)")},
  };
  return reports;
}

// Reports whose rendering shows usage terms.
const std::vector<Report>& termReports() {
  // Usage, header and elaboration items whose terms depend on the language. They include unknown
  // usage names, values of every JSON type, string escapes, typed attribute values, and nested
  // errors as an object, as an array, and with a bad array element.
  static const std::vector<Report> reports = {
      {"usage values of every kind", -100,
       itemsReport(R"({"type":"usage","usage":"kUsageTypeChannelName","value":"0"},)"
             R"j({"type":"usage","usage":"kUsageTypePossibleValues","value":["GA (1CH)","GE","GP"]},)j"
             R"({"type":"usage","usage":"kUsageTypeValue","value":[1e15,2.5,-3,true,false,null,-0]},)"
             R"({"type":"usage","usage":"kUsageTypeBadValue","value":"a\"b\\c\u00e9\n\tend"},)"
             R"({"type":"usage","usage":"kUsageTypeMaxValue"},)"
             R"({"type":"usage","usage":"kUsageTypeNoSuchKey","value":"kept"},)"
             R"({"type":"usage","value":"no usage"})")},
      {"an empty value list", -100,
       itemsReport(R"({"type":"usage","usage":"kUsageTypeRequestedValue","value":[]})")},
      {"attributes and enums", -200,
       itemsReport(R"({"type":"usage","usage":"kUsageTypeAttributeIdentifier","value":1150391,"value_type":"uint32_t"},)"
             R"({"type":"usage","usage":"kUsageTypeAffectedAttribute","value":[1150391,-1,"abc",4294967296]},)"
             R"({"type":"usage","usage":"kUsageTypeConflictingAttr","value":2.5},)"
             R"({"type":"usage","usage":"kUsageTypeAttributeId","value":0},)"
             R"({"type":"usage","usage":"kUsageTypeUnspecifiedProperty","value":7},)"
             R"({"type":"usage","usage":"kUsageTypeConflictingProperty","value":"1250104"},)"
             R"({"type":"usage","usage":"kUsageTypeValue","value":[3,4],"value_type":{"type":"enum","id":1150391}},)"
             R"({"type":"usage","usage":"kUsageTypeValue","value":3,"value_type":{"type":"other"}})")},
      {"elaborations, headers and empty items", -300,
       itemsReport(R"({"type":"header","usage":"kAuxTermExplanationHeader"},)"
             R"({"type":"elaboration","usage":"kSidlRepeatedTag"},{"type":"empty"},)"
             R"({"type":"header","usage":"kAuxTermSuggestionHeader"},)"
             R"({"type":"elaboration","usage":"kAuxTermYouCanSelect"},)"
             R"({"type":"usage","usage":"kSidlInvalidTag","value":"Modle"},)"
             R"({"type":"usage","usage":"atat_kUsageTypeConfigurationListName","value":"list"},)"
             R"({"type":"usage","usage":"kSidlUsageTypeErrno","value":2},)"
             R"({"type":"elaboration","usage":"kNotATerm"})")},
      {"a repeated DriverSetup tag", -999, itemsReport(R"({"type":"usage","usage":"kSidlRepeatedTag","value":"Model"})")},
      {"one nested error", -100,
       siteReport(R"(,"translator_info":{"ordered_data":[{"type":"usage","usage":"kUsageTypeChannelName","value":"1"}]},)"
              R"("nested_error":{"code":-200,"translator":"mxlator_tovik",)"
              R"("translator_info":{"ordered_data":[{"type":"usage","usage":"kSidlNoTag","value":"x"}]}})")},
      {"nested errors", -100,
       siteReport(R"(,"translator_info":{"ordered_data":[{"type":"usage","usage":"kUsageTypeDevice","value":"Dev1"}]},)"
              R"("nested_error":{"code":-200,"translator":"mxlator_tovik","file":"Inner","line":3,)"
              R"("translator_info":{"ordered_data":[{"type":"elaboration","usage":"kSidlNoValue"}]},)"
              R"("nested_error":[{"code":-300,"translator":"mxlator_tovik"},)"
              R"({"code":-400,"translator_info":{"ordered_data":[{"type":"empty"}]}}]})")},
      {"nested errors, a bad element", -300,
       siteReport(R"(,"translator_info":{"ordered_data":[{"type":"usage","usage":"kUsageTypeDevice","value":"Dev1"}]},)"
              R"("nested_error":[{"code":-100,"translator":"mxlator_tovik"},"bad"])")},
  };
  return reports;
}

// The retrying translation's output and status, in one escaped line each.
std::string escaped(const std::string& text) {
  // Bytes are taken as unsigned char, so bytes from 0x80 up are never below 0x20 and pass
  // unchanged, which keeps UTF-8 text as it is. Backslash is doubled first, so a backslash in the
  // text cannot be mistaken for an escape written here. For example, a tab becomes \x09, a newline
  // becomes \n, and a\b becomes a\\b. Each output therefore stays on one line of the golden file.
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The translation writes its own result into a separate status, not into the report being
// translated. std::dec is restored before the status code, which otherwise would print in
// hexadecimal. A heading reads, for example, "== not JSON | language 0x1 | flags 0x3".
std::string describe(const Report& subject, uint32_t language, uint32_t flags) {
  voerr::Status report;
  report.setCode(subject.code);
  report.assignReport(subject.json.c_str());
  vohtl::BasicString output;
  voerr::Status status;
  vomxl::translateStatusToFormattedText(report, language, flags, output, status);
  std::ostringstream line;
  line << "== " << subject.name << " | language 0x" << std::hex << language << " | flags 0x" << flags
       << std::dec << "\nstatus " << status.code << "\n" << escaped(std::string(output.view())) << "\n";
  return line.str();
}

std::string renderAll() {
  // What the error accessor and a failed call ask for, then the other
  // sections and nesting.
  const uint32_t flagSets[] = {0x40000001, 0x4000000A, 3, 11, 15};
  // 15 termless reports × 8 languages × 5 flag sets make 600 cases, and 8 term reports × 8 × 5
  // make 320, so 920 cases in all. Changing the order of any array reorders the output and breaks
  // the comparison with the golden file.
  const uint32_t anyLanguage[] = {0, 1, 2, 3, 5, 7, 0x301, 0x400};
  const uint32_t termLanguages[] = {0, 1, 2, 3, 4, 5, 7, 0x302};
  std::string all;
  for (const Report& subject : termlessReports()) {
    for (uint32_t language : anyLanguage) {
      for (uint32_t flags : flagSets) all += describe(subject, language, flags);
    }
  }
  for (const Report& subject : termReports()) {
    for (uint32_t language : termLanguages) {
      for (uint32_t flags : flagSets) all += describe(subject, language, flags);
    }
  }
  return all;
}

TEST(GoldenDescriptions, EveryReportLanguageAndFlagsAsBefore) {
  const std::string actual = renderAll();
  // When the variable is set, this run's output replaces the golden file. It is then read back
  // below, so the comparison passes, and the change shows as a difference in the file.
  if (std::getenv("TOVIK_UPDATE_GOLDEN")) {
    std::ofstream(kGoldenFile, std::ios::binary) << actual;
  }
  std::ifstream file(kGoldenFile, std::ios::binary);
  ASSERT_TRUE(file) << kGoldenFile;
  std::stringstream golden;
  golden << file.rdbuf();
  const std::string expected = golden.str();
  if (actual == expected) return;

  // The first case that differs, whole.
  std::istringstream want(expected), got(actual);
  // The texts are walked line by line in step. heading keeps the last "== " line of the expected
  // text, so the failure names the whole case that differs. Once the actual text runs out, every
  // further line reads as "<missing>". FAIL returns at the first line that differs.
  std::string wantLine, gotLine, heading;
  while (std::getline(want, wantLine)) {
    if (!std::getline(got, gotLine)) gotLine = "<missing>";
    if (wantLine.rfind("== ", 0) == 0) heading = wantLine;
    if (wantLine != gotLine) {
      FAIL() << heading << "\nexpected: " << wantLine << "\nactual:   " << gotLine;
    }
  }
  // Reached when every expected line matched but the texts are still not equal, as when the actual
  // output continues past the golden file's last line.
  FAIL() << "the output has more than the golden file";
}

}  // namespace
