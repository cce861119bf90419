// A failed call with the trace logger on, through the shipped library: the
// trace record's error description is the code's description, followed by
// the rendering of what the report recorded, when it recorded anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CatalogueDescription.h"
#include "GuardedBuffer.h"
#include "SnooprRecord.h"
#include "tovik/tovik.h"

namespace {

using testing_support::catalogueDescription;

TEST(TracedError, TheRecordCarriesTheDescription) {
  constexpr ViStatus kInvalidSessionHandle = static_cast<ViStatus>(0xBFFA1190u);
  constexpr ViStatus kInvalidDriverSetup = static_cast<ViStatus>(0xBFFA8CF0u);
  struct Case {
    const char* name;
    std::function<ViStatus()> call;
    ViStatus code;
    std::string rendered;  // after the static description and a blank line
  };
  const Case cases[] = {
      {"unknown session", [] { return tovik_ConfigureFrequency(7777, "0", 1e3); },
       kInvalidSessionHandle, ""},
      {"repeated DriverSetup tag",
       [] {
         ViSession vi = 0;
         return tovik_InitWithOptions("", VI_FALSE, VI_FALSE,
                                      "Simulate=1,DriverSetup=Model:GE;Model:GE", &vi);
       },
       kInvalidDriverSetup, "Repeated DriverSetup tag.: Model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pending error is kept over a later one: take the previous case's.
    ViStatus pending = 0;
    char taken[8];
    tovik_GetError(0, &pending, sizeof taken, taken);
    const snoopr::ScopedLogFile log(::testing::TempDir() + "traced_error_test.log");
    ASSERT_EQ(c.call(), c.code);

    const snoopr::RecordFile file = log.read();
    ASSERT_EQ(file.records.size(), 1u);
    const snoopr::Record& record = file.records.front();
    ASSERT_FALSE(record.returns.empty());
    EXPECT_EQ(record.returns[0].name.value_or(""), "dummyerror");
    EXPECT_EQ(record.returns[0].text(),
              catalogueDescription(c.code) + (c.rendered.empty() ? "" : "\n\n" + c.rendered));
    EXPECT_EQ(record.returns.back().succeeded.value_or(-1), 0);
  }
}

// With a negative size the caller promises room for the whole description,
// and the trace reads the text up to its zero. With nothing pending the
// library writes an empty text, so neither the caller nor the trace reads
// the buffer's old bytes (here 64 bytes without a zero, right before an
// inaccessible page).
TEST(TracedError, AnUnlimitedDescriptionBufferIsReadUpToTheWrittenZero) {
  char scratch[8];
  ViStatus code = 0;
  tovik_GetError(0, &code, sizeof scratch, scratch);  // nothing pending now
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    if (pending) {
      ASSERT_EQ(tovik_ConfigureFrequency(7777, "0", 1e3), static_cast<ViStatus>(0xBFFA1190u));
    }
    testing_support::GuardedBuffer buffer(64, 'x');
    std::string description(4096, 'x');
    char* target = pending ? &description[0] : buffer.data();
    const snoopr::ScopedLogFile log(::testing::TempDir() + "traced_error_test.log");
    code = -1;
    ASSERT_EQ(tovik_GetError(0, &code, -1, target), 0);
    EXPECT_EQ(code, pending ? static_cast<ViStatus>(0xBFFA1190u) : 0);
    const std::string expected = pending ? catalogueDescription(code) : "";
    EXPECT_EQ(std::string(target), expected);

    const snoopr::RecordFile file = log.read();
    ASSERT_EQ(file.records.size(), 1u);
    const std::vector<snoopr::Item>& returns = file.records.front().returns;
    const auto written = std::find_if(returns.begin(), returns.end(), [](const snoopr::Item& item) {
      return item.name.value_or("") == "errorDescription";
    });
    ASSERT_NE(written, returns.end());
    EXPECT_EQ(written->text(), expected);
  }
}

}  // namespace
