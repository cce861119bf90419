/*
 * Checks dvl::ProductIDMap built over dvl::productTable(): the product identifier chosen from a
 * model and a bus, either of which may be absent, and the plugin key and product name of an
 * identifier. Each lookup runs inside thrownBy, which records whether it threw, the thrown code
 * and the report text. A refused lookup must throw kBadOptionValueResolver's code with a report
 * that starts at the ProductIDMap raise site and carries mxlator_tovik items listing the accepted
 * values. One map, built on first use, serves every case.
 */
#include "plugins/ProductIDMap.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "status/StatusCodes.h"

namespace {

using plugins_test::contains;
using plugins_test::thrownBy;
using tovik::PluginKey;
using Map = dvl::ProductIDMap<unsigned int, PluginKey>;

// The code every refusal must carry; the map is built with it once.
constexpr int32_t kErrorCode = voerr::codes::kBadOptionValueResolver.code;
// An empty optional: the model or bus was not given at all, which the cases treat apart from an
// empty string.
const std::optional<std::string> kAbsent;

// The models a refused model lists, in the order the report gives them.
const std::string kAllModels =
    R"j(["GA (1CH)","GA (2CH)","GB (1CH)","GB (2CH)","GC (1CH)","GC (2CH)","GD","GE","GF",)j"
    R"j("GH","GJ","GK","GL","GM","GN","GP"])j";
const std::string kAllBuses = R"(["PCI","PXI","PXIe"])";

// Every identifier the table knows, in decimal in a JSON list, as a refusal of an unknown
// identifier lists them.
std::string allIds() {
  const unsigned int ids[] = {0x1E50, 0x700B, 0x700C, 0x710F, 0x7110, 0x7111,
                              0x7112, 0x7167, 0x7168, 0x7197, 0x7198, 0x71E2,
                              0x71E3, 0x78D5, 0x78D6, 0x78D7, 0x78D8, 0x78D9,
                              0x78DA, 0x728AC4C4, 0x728BC4C4, 0x728DC4C4, 0x73C4C4C4};
  std::string list = "[";
  // The list is just "[" until the first number, so a comma goes before every number but the
  // first.
  for (unsigned int id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
  return list + "]";
}

const Map& productMap() {
  // A function-local static: built on the first lookup and shared by every case after it.
  static const Map map(kErrorCode, dvl::productTable());
  return map;
}

// Either `expected` comes back, or the call fails listing `accepted` (a JSON
// list) with `valueType`, after the DriverSetup tag and the value given when
// a model or a bus was refused.
struct Case {
  const char* name;
  std::function<std::string()> call;
  std::string expected;
  // Empty means the call must succeed and return `expected`; otherwise the JSON list of accepted
  // values the refusal must carry.
  std::string accepted = "";
  const char* valueType = "string";
  // Set only when the refusal also names the DriverSetup tag and the value given; null leaves
  // those two items out of the expected report.
  const char* tag = nullptr;
  const char* given = nullptr;
};

std::string id(const std::optional<std::string>& model, const std::optional<std::string>& bus) {
  return std::to_string(productMap().getProductId(model, bus));
}
std::string key(unsigned int productId) {
  // The plugin key is shown as its integer value, so the cases compare "0" or "1".
  return std::to_string(static_cast<int>(productMap().getPluginKey(productId)));
}
std::string name(unsigned int productId) { return productMap().getProductName(productId); }
std::string number(unsigned int value) { return std::to_string(value); }

TEST(ProductIDMap, Lookups) {
  const Case cases[] = {
      {"model and bus", [] { return id("GE", "PXIe"); }, number(0x728AC4C4)},
      {"model alone takes its by-model row", [] { return id("GE", kAbsent); }, number(0x700B)},
      {"model on a bus it lacks", [] { return id("GA (1CH)", "PXI"); }, "", R"(["PXIe"])", "string", "BoardType", "PXI"},
      {"unknown model with a bus", [] { return id("GZ", "PXI"); }, "", kAllModels, "string", "Model", "GZ"},
      {"empty bus is not an absent one", [] { return id("GE", ""); }, "", kAllBuses, "string", "BoardType", ""},
      {"model compared case-sensitively", [] { return id("ge", kAbsent); }, "", kAllModels, "string", "Model", "ge"},
      {"unknown model alone", [] { return id("", kAbsent); }, "", kAllModels, "string", "Model", ""},
      {"bus alone", [] { return id(kAbsent, "PCI"); }, number(0x700C)},
      {"bus alone takes its by-bus row", [] { return id(kAbsent, "PXIe"); }, number(0x728BC4C4)},
      {"unknown bus alone", [] { return id(kAbsent, "ISA"); }, "", kAllBuses, "string", "BoardType", "ISA"},
      {"neither", [] { return id(kAbsent, kAbsent); }, number(0x700B)},
      {"key of a Harbor product", [] { return key(0x78D9); }, "1"},
      {"key of the default product", [] { return key(0x700B); }, "0"},
      {"key of an unknown identifier", [] { return key(0); }, "", allIds(), "uint32_t"},
      {"product name", [] { return name(0x7110); }, "PCI-GF"},
      {"product name on PXIe", [] { return name(0x728AC4C4); }, "PXIe-GE"},
      {"name of an unknown identifier", [] { return name(0x7113); }, "", allIds(), "uint32_t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    const plugins_test::Thrown thrown = thrownBy([&] { result = c.call(); });
    // An empty `accepted` marks a case that must succeed.
    if (c.accepted.empty()) {
      EXPECT_FALSE(thrown.thrown) << thrown.report;
      EXPECT_EQ(result, c.expected);
      continue;
    }
    ASSERT_TRUE(thrown.thrown) << "gave " << result;
    EXPECT_EQ(thrown.code, kErrorCode);
    // rfind at position 0 only matches at the start, so 0 means the report begins with this
    // raise-site prefix.
    EXPECT_EQ(thrown.report.rfind(R"({"error_constant":"errorCodeToThrow","file":"ProductIDMap",)", 0),
              0u)
        << thrown.report;
    std::string given;
    if (c.tag != nullptr) {
      // For a refused model or bus the report first names the option, then the value given, each
      // as a string item, before the accepted values.
      given = R"({"type":"usage","usage":"kUsageTypeOption","value":")" + std::string(c.tag) +
              R"(","value_type":"string"},{"type":"usage","usage":"kUsageTypeSpecifiedValue","value":")" +
              c.given + R"(","value_type":"string"},)";
    }
    EXPECT_TRUE(contains(thrown.report, R"("translator":"mxlator_tovik","translator_info":)"
                                        R"({"is_debug":"0","version":1,"ordered_data":[)" + given +
                                            R"({"type":"usage","usage":"kUsageTypePossibleValues","value":)" +
                                            c.accepted + R"(,"value_type":")" + c.valueType +
                                            R"("}]}})"))
        << thrown.report;
  }
}

// The two lookups by identifier fail from raise sites of their own.
TEST(ProductIDMap, UnknownIdentifiersAreReportedByTheirOwnSite) {
  const plugins_test::Thrown byKey = thrownBy([] { key(0); });
  const plugins_test::Thrown byName = thrownBy([] { name(0); });
  ASSERT_TRUE(byKey.thrown && byName.thrown);
  // The report up to "component" holds error_constant, file and line, so two different prefixes
  // mean two different raise lines.
  const auto site = [](const std::string& report) {
    return report.substr(0, report.find(R"(,"component")"));
  };
  EXPECT_NE(site(byKey.report), site(byName.report));
}

}  // namespace
