// The simulator's text outputs under the IVI buffer rules: a negative size
// is the caller's promise of room for the whole text, and every cut ends on
// a whole UTF-8 character.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimulatorTestSupport.h"

namespace {

using simtest::SimulatedSession;

// Whether `text` is well-formed UTF-8 up to its end (no sequence cut short).
bool wholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A session in Japanese with a pending error whose elaboration quotes a
// channel name of "a" and 120 two-byte characters: a 255-byte cut falls
// inside one.
struct JapaneseError {
  JapaneseError() : session(simtest::Setup{"Model:GH;Language:jp"}) {
    std::string name = "a";
    for (int i = 0; i < 120; ++i) name += "\xc3\xa9";  // é
    EXPECT_EQ(tovik_ConfigureFrequency(session, name.c_str(), 1e3), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
  }
  SimulatedSession session;
};

TEST(SimulatorText, ANegativeSizeGetsTheWholeText) {
  struct Output {
    const char* name;
    std::function<ViStatus(ViSession, ViInt32, ViChar*)> call;
    std::string whole;
  };
  const Output outputs[] = {
      {"GetAttributeViString",
       [](ViSession vi, ViInt32 size, ViChar* buffer) {
         return tovik_GetAttributeViString(vi, "", IVI_ATTR_INSTRUMENT_MODEL, size, buffer);
       },
       "PXI-GH"},
      {"GetChannelName", [](ViSession vi, ViInt32 size, ViChar* buffer) { return tovik_GetChannelName(vi, 2, size, buffer); },
       "1"},
      {"GetError",
       [](ViSession vi, ViInt32 size, ViChar* buffer) {
         EXPECT_EQ(tovik_ConfigureFrequency(vi, "7", 1e3), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
         ViStatus code = 0;
         return tovik_GetError(vi, &code, size, buffer);
       },
       ""},
  };
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.name);
    for (ViInt32 size : {-1, -4096, static_cast<ViInt32>(0x80000000u)}) {
      SCOPED_TRACE(size);
      SimulatedSession session("GH");
      ASSERT_EQ(session.status(), 0);
      char buffer[4096];
      std::memset(buffer, 'x', sizeof buffer);
      ASSERT_EQ(output.call(session, size, buffer), 0);
      const std::string text(buffer, strnlen(buffer, sizeof buffer));
      ASSERT_LT(text.size(), sizeof buffer) << "no terminating zero";
      if (output.whole.empty()) {
        EXPECT_NE(text.find("channelName = \"7\""), std::string::npos) << text;
      } else {
        EXPECT_EQ(text, output.whole);
      }
    }
  }
  // A negative size with no buffer is a null pointer, as any size but 0.
  SimulatedSession session("GH");
  simtest::expectRecorded(session, tovik_GetChannelName(session, 1, -1, nullptr), TOVIK_ERROR_NULL_POINTER,
                          {"channelString is NULL"});
}

TEST(SimulatorText, EveryCutOfADescriptionEndsOnAWholeCharacter) {
  JapaneseError error;
  ViStatus code = 0;
  const ViStatus needed = tovik_GetError(error.session, &code, 0, nullptr);
  ASSERT_GT(needed, 300);
  // Short buffers keep the error pending; the whole text is read last.
  std::vector<std::string> cuts;
  for (ViInt32 size = 1; size < needed; ++size) {
    SCOPED_TRACE(size);
    std::string buffer(static_cast<size_t>(size), 'x');
    ASSERT_EQ(tovik_GetError(error.session, &code, size, &buffer[0]), needed);
    cuts.emplace_back(buffer.c_str());
    EXPECT_TRUE(wholeUtf8(cuts.back()));
    EXPECT_LE(cuts.back().size() + 1, static_cast<size_t>(size));
    EXPECT_GE(cuts.back().size() + 4, static_cast<size_t>(size)) << "cut more than one character short";
  }
  std::string full(static_cast<size_t>(needed), 'x');
  ASSERT_EQ(tovik_GetError(error.session, &code, needed, &full[0]), 0);
  full.resize(static_cast<size_t>(needed) - 1);
  EXPECT_TRUE(wholeUtf8(full));
  for (const std::string& cut : cuts) EXPECT_EQ(full.rfind(cut, 0), 0u) << "no prefix of the text: " << cut;
}

TEST(SimulatorText, FixedMessageBuffersEndOnAWholeCharacter) {
  JapaneseError error;
  ViStatus primary = 0, secondary = 0;
  char elaboration[256];
  std::memset(elaboration, 'x', sizeof elaboration);
  ASSERT_EQ(tovik_GetErrorInfo(error.session, &primary, &secondary, elaboration), 0);
  EXPECT_EQ(primary, IVI_ERROR_UNKNOWN_CHANNEL_NAME);
  const std::string cut(elaboration, strnlen(elaboration, sizeof elaboration));
  ASSERT_EQ(cut.size() < sizeof elaboration, true) << "no terminating zero";
  EXPECT_GT(cut.size(), 250u);
  EXPECT_TRUE(wholeUtf8(cut)) << cut;

  // Every description the session gives into a 256-byte message.
  for (ViStatus code = static_cast<ViStatus>(0xBFFA0000u); code <= static_cast<ViStatus>(0xBFFA4100u); ++code) {
    char message[256];
    std::memset(message, 'x', sizeof message);
    ASSERT_EQ(tovik_error_message(error.session, code, message), 0);
    const std::string text(message, strnlen(message, sizeof message));
    ASSERT_LT(text.size(), sizeof message);
    EXPECT_TRUE(wholeUtf8(text)) << code;
    char handled[256];
    ASSERT_EQ(tovik_ErrorHandler(error.session, code, handled), 0);
    EXPECT_EQ(std::string(handled), text);
  }
}

}  // namespace
