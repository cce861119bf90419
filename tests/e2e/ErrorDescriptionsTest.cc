// A failed open's description through the shipped library, in the session's
// language: the code's description, a blank line, and the report's items
// rendered by the script translator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CatalogueDescription.h"
#include "tovik/tovik_internal.h"

namespace {


constexpr ViStatus kInvalidDriverSetup = static_cast<ViStatus>(0xBFFA8CF0u);
constexpr ViStatus kBadOptionValue = static_cast<ViStatus>(0xBFFA004Cu);

using testing_support::catalogueDescription;

// The calling thread's pending error, read as a program would: the size,
// then the text.
std::string pendingError(ViStatus* code) {
  const ViStatus size = tovik_GetError(0, code, 0, nullptr);
  if (size <= 0) return "";
  std::string text(static_cast<size_t>(size), '\0');
  EXPECT_EQ(tovik_GetError(0, code, size, &text[0]), 0);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The most recent open sets the language of errors that belong to no
// session, such as a failed open's.
void useLanguage(const char* language) {
  ViSession vi = 0;
  const std::string options = std::string("Simulate=1,DriverSetup=Model:GE;Language:") + language;
  ASSERT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_FALSE, options.c_str(), &vi), 0);
  ASSERT_EQ(tovik_close(vi), 0);
}

TEST(ErrorDescriptions, ARepeatedDriverSetupTagInEachLanguage) {
  struct Case {
    const char* language;
    int index;
    const char* repeatedTag;
  };
  const Case cases[] = {
      {"en", 0, "Repeated DriverSetup tag."},
      {"fr", 1, "Balise DriverSetup répétée."},
      {"de", 2, "Wiederholter DriverSetup-Tag."},
      {"jp", 3, "DriverSetup タグが重複しています。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    useLanguage(c.language);
    ViSession vi = 0;
    ASSERT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_FALSE,
                                    "Simulate=1,DriverSetup=Model:GE;BoardType:PXIe;Model:GE", &vi),
              kInvalidDriverSetup);
    ViStatus code = 0;
    EXPECT_EQ(pendingError(&code), catalogueDescription(kInvalidDriverSetup, c.index) + "\n\n" +
                                       c.repeatedTag + ": Model");
    EXPECT_EQ(code, kInvalidDriverSetup);
  }
}

// An unknown model or bus: the description names the DriverSetup tag, the
// value given and the values that would be accepted, as a user typed them.
TEST(ErrorDescriptions, AnUnknownModelNamesTheTagTheValueAndTheChoices) {
  const std::string models = "GA (1CH), GA (2CH), GB (1CH), GB (2CH), GC (1CH), GC (2CH), GD, GE, GF, GH, GJ, GK, "
                             "GL, GM, GN, GP";
  struct Case {
    const char* language;
    const char* driverSetup;
    std::string items;
  };
  const Case cases[] = {
      {"en", "Model:ZZ", "Option: Model\nSpecified Value: ZZ\nPossible Values: " + models},
      {"en", "Model:gh", "Option: Model\nSpecified Value: gh\nPossible Values: " + models},
      {"en", "BoardType:ISA", "Option: BoardType\nSpecified Value: ISA\nPossible Values: PCI, PXI, PXIe"},
      {"en", "Model:GA (1CH);BoardType:PXI", "Option: BoardType\nSpecified Value: PXI\nPossible Values: PXIe"},
      // The failed open's own Language, German.
      {"de", "Model:ZZ;Language:de", "Option: Model\nAngegebener Wert: ZZ\nMögliche Werte: " + models},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driverSetup);
    useLanguage(c.language);
    ViSession vi = 0;
    const std::string options = std::string("Simulate=1,DriverSetup=") + c.driverSetup;
    ASSERT_EQ(tovik_InitWithOptions("", VI_FALSE, VI_FALSE, options.c_str(), &vi), kBadOptionValue);
    ViStatus code = 0;
    EXPECT_EQ(pendingError(&code), catalogueDescription(kBadOptionValue, c.language[0] == 'd' ? 2 : 0) + "\n\n" + c.items);
    EXPECT_EQ(code, kBadOptionValue);
  }
}

}  // namespace
