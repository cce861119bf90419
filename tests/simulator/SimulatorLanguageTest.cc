// Errors of the simulated generator described in the session's language
// (DriverSetup `Language`): tovik_GetError(vi), tovik_error_message(vi) and
// the I/O trace give the same static text, the status table's in that
// language, followed by the simulator's elaboration, itself localized and
// naming the unit of the range it gives. Runs with the build's error files
// (share.dir) and the trace logger stand-in switched on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimulatorTestSupport.h"
#include "SnooprRecord.h"
#include "status/StatusCodeCatalogue.h"

namespace {

// Six languages, the size of every per-language array below and of each record's description
// array.
constexpr size_t kLanguages = 6;
// DriverSetup names, in the library's language order.
const std::array<const char*, kLanguages> kLanguageNames = {"en", "fr", "de", "jp", "ko", "ch"};

// Linear search of the status catalogue; returns null when no record has the code.
const voerr::StatusCodeRecord* catalogued(ViStatus code) {
  for (const voerr::StatusCodeRecord& record : voerr::kStatusCodeCatalogue)
    if (record.code == code) return &record;
  return nullptr;
}

// Whether every record describes `language`: only then does the library
// ship error files for it, and describe in it; until then it falls back to
// English. (The Korean and Chinese lines are being written; with them the
// ko and ch rows below expect Korean and Chinese without an edit.)
bool shipped(size_t language) {
  // One record with no text in `language` is enough for the whole language to count as not
  // shipped.
  for (const voerr::StatusCodeRecord& record : voerr::kStatusCodeCatalogue)
    if (record.description[language] == nullptr) return false;
  return true;
}

std::string staticText(ViStatus code, size_t language) {
  const voerr::StatusCodeRecord* record = catalogued(code);
  // A missing record yields a text that no reading can equal, so the comparison fails and shows
  // which code was not found.
  if (record == nullptr) return "<no record of " + std::to_string(code) + ">";
  // Index 0 is English, the first entry of kLanguageNames, used when the language is not fully
  // described.
  return record->description[shipped(language) ? language : 0];
}

using Units = std::array<const char*, kLanguages>;
// Every entry is null, which makes the test skip the unit search for cases that give no range.
const Units kNoUnit = {};
const Units kHertz = {"Hz", "Hz", "Hz", "Hz", "Hz", "Hz"};
// The leading space means the elaboration must have a space before the V to match.
const Units kVolts = {" V", " V", " V", " V", " V", " V"};
// Each entry is the unit as it should appear in that language's elaboration, in kLanguageNames
// order.
const Units kPeakToPeak = {"V peak to peak", "V crête à crête", "V Spitze-Spitze", "V（ピークツーピーク）",
                           "V(피크 투 피크)", "V（峰峰值）"};
const Units kPercent = {"%", "%", "%", "%", "%", "%"};
const Units kSampleRate = {"S/s", "éch./s", "S/s", "S/s", "S/s", "S/s"};
const Units kSamples = {"samples", "échantillons", "Abtastwerte", "サンプル", "샘플", "个采样点"};

struct Case {
  const char* name;
  const char* model;
  std::function<void(ViSession)> setUp;
  // The language is passed only for the case that opens its own session and has to name the
  // language in its options.
  std::function<ViStatus(ViSession, const std::string& language)> fail;
  ViStatus code;
  const char* function;  // as the elaboration names it
  // Indexed by language; a null entry skips the unit check for that language.
  Units unit;
};

// The setUp for cases that need no setup before the failing call.
void nothing(ViSession) {}

// A waveform channel "0" is generating.
ViInt32 playingWaveform(ViSession vi) {
  ViInt32 handle = 0;
  EXPECT_EQ(tovik_AllocateWaveform(vi, "0", 64, &handle), 0);
  EXPECT_EQ(tovik_ConfigureArbWaveform(vi, "0", handle, 1.0, 0.0), 0);
  EXPECT_EQ(tovik_ConfigureOutputMode(vi, IVIFGEN_VAL_OUTPUT_ARB), 0);
  // After InitiateGeneration the handle belongs to a running generation, which is what the in-use
  // case needs ClearArbWaveform to be refused for.
  EXPECT_EQ(tovik_InitiateGeneration(vi), 0);
  return handle;
}

const std::vector<Case>& cases() {
  // A function-local static, built on first call and shared by every later one.
  static const std::vector<Case> all = {
      {"frequency out of range", "GE", nothing, [](ViSession vi, const std::string&) { return tovik_ConfigureFrequency(vi, "0", -5); },
       IVI_ERROR_INVALID_VALUE, "ConfigureFrequency", kHertz},
      {"amplitude out of range", "GE", nothing, [](ViSession vi, const std::string&) { return tovik_ConfigureAmplitude(vi, "0", 20); },
       IVI_ERROR_INVALID_VALUE, "ConfigureAmplitude", kPeakToPeak},
      {"duty cycle out of range", "GE", nothing,
       [](ViSession vi, const std::string&) { return tovik_SetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_DUTY_CYCLE_HIGH, 0.05); },
       IVI_ERROR_INVALID_VALUE, "SetAttributeViReal64", kPercent},
      {"sample rate out of range", "GE", nothing, [](ViSession vi, const std::string&) { return tovik_ConfigureSampleRate(vi, 1e12); },
       IVI_ERROR_INVALID_VALUE, "ConfigureSampleRate", kSampleRate},
      {"waveform size", "GE", nothing,
       [](ViSession vi, const std::string&) {
         ViInt32 handle = 0;
         // Three samples must be refused with IVI_ERROR_INVALID_VALUE, and the elaboration must
         // name the unit in samples.
         return tovik_AllocateWaveform(vi, "0", 3, &handle);
       },
       IVI_ERROR_INVALID_VALUE, "AllocateWaveform", kSamples},
      {"amplitude with offset beyond the output", "GH", nothing,
       [](ViSession vi, const std::string&) { return tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 10, 2, 1e3, 0); },
       IVI_ERROR_INVALID_VALUE, "ConfigureStandardWaveform", kVolts},
      {"unknown channel", "GH", nothing, [](ViSession vi, const std::string&) { return tovik_ConfigureFrequency(vi, "7", 1e3); },
       IVI_ERROR_UNKNOWN_CHANNEL_NAME, "ConfigureFrequency", kNoUnit},
      {"channel name required", "GH", nothing, [](ViSession vi, const std::string&) { return tovik_ConfigureFrequency(vi, "", 1e3); },
       IVI_ERROR_CHANNEL_NAME_REQUIRED, "ConfigureFrequency", kNoUnit},
      {"waveform handle in use", "GE", nothing,
       [](ViSession vi, const std::string&) { return tovik_ClearArbWaveform(vi, playingWaveform(vi)); }, IVIFGEN_ERROR_WFM_IN_USE,
       "ClearArbWaveform", kNoUnit},
      {"generation in progress", "GE", [](ViSession vi) { ASSERT_EQ(tovik_InitiateGeneration(vi), 0); },
       [](ViSession vi, const std::string&) { return tovik_InitiateGeneration(vi); }, TOVIK_ERROR_GENERATION_IN_PROGRESS,
       "InitiateGeneration", kNoUnit},
      {"settings conflict", "GE", [](ViSession vi) { ASSERT_EQ(tovik_ConfigureOutputMode(vi, IVIFGEN_VAL_OUTPUT_ARB), 0); },
       [](ViSession vi, const std::string&) { return tovik_InitiateGeneration(vi); }, TOVIK_ERROR_SETTINGS_CONFLICT, "InitiateGeneration",
       kNoUnit},
      {"null pointer", "GE", nothing,
       [](ViSession vi, const std::string&) { return tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, nullptr); },
       TOVIK_ERROR_NULL_POINTER, "GetAttributeViReal64", kNoUnit},
      {"read-only attribute", "GE", nothing,
       [](ViSession vi, const std::string&) { return tovik_SetAttributeViInt32(vi, "", IVIFGEN_ATTR_MAX_NUM_WAVEFORMS, 3); },
       IVI_ERROR_ATTR_NOT_WRITABLE, "SetAttributeViInt32", kNoUnit},
      {"a failed open: unknown channel", "", nothing,
       [](ViSession, const std::string& language) {
         // The session passed in is ignored; this open on the GH names channel "7" in its list and
         // must fail.
         ViSession vi = 0;
         const std::string options = simtest::options("Model:GH;Language:" + language);
         return tovik_InitializeWithChannels("", "0,7", VI_TRUE, options.c_str(), &vi);
       },
       IVI_ERROR_UNKNOWN_CHANNEL_NAME, "InitializeWithChannels", kNoUnit},
  };
  return all;
}

// What a user reads of one failed call in one language.
struct Reading {
  std::string traced;       // the trace record's error description
  std::string described;    // tovik_GetError(vi)
  std::string message;      // tovik_error_message(vi)
  std::string libraryText;  // tovik_error_message(0): the library's own
};

// The status a record returned.
ViStatus returned(const snoopr::Record& record) {
  // No return at all, or a last return that is not ViStatus-sized, counts as status 0, so such a
  // record never matches a failure code.
  if (record.returns.empty() || record.returns.back().bytes.size() != sizeof(ViStatus)) return 0;
  ViStatus status = 0;
  // memcpy copies the raw bytes into an aligned ViStatus without depending on the buffer's
  // alignment.
  std::memcpy(&status, record.returns.back().bytes.data(), sizeof status);
  return status;
}

Reading readFailure(const Case& c, size_t language, const std::string& logPath) {
  // The scoped log collects only the trace of this one reading, from opening the session to the
  // failed call.
  const snoopr::ScopedLogFile log(logPath);
  Reading reading;
  // The failed-open case has an empty model; it still gets a working GE session for setUp, which
  // it never uses.
  const std::string model = c.model[0] ? c.model : "GE";
  simtest::SimulatedSession session(simtest::Setup{"Model:" + model + ";Language:" + kLanguageNames[language]});
  EXPECT_EQ(session.status(), 0);
  c.setUp(session);
  // Anything left pending on the thread would otherwise be read in place of this call's error.
  simtest::takeError(0, 1 << 16);  // nothing of earlier calls pending on the thread
  EXPECT_EQ(c.fail(session, kLanguageNames[language]), c.code);
  const std::string failingCall = std::string("tovik_") + c.function;
  // When several records match, the loop keeps the last one, the latest failing call in the trace.
  for (const snoopr::Record& record : log.read().records) {
    if (record.functionName.value_or("") == failingCall && returned(record) == c.code)
      reading.traced = record.returns.front().text();
  }
  // 0 here makes takeError and tovik_error_message read the thread's error instead of a session's.
  const ViSession described = c.model[0] ? session.vi() : 0;  // a failed open leaves the thread's error
  const simtest::RecordedError error = simtest::takeError(described, 4096);
  EXPECT_EQ(error.code, c.code);
  reading.described = error.description;
  char message[256] = "";
  EXPECT_EQ(tovik_error_message(described, c.code, message), 0);
  reading.message = message;
  char library[256] = "";
  // With 0 as the session, the text comes from the library rather than from a session, and it must
  // still equal the language's static text.
  EXPECT_EQ(tovik_error_message(0, c.code, library), 0);
  reading.libraryText = library;
  return reading;
}

TEST(SimulatorLanguages, EveryOutputDescribesInTheSessionsLanguage) {
  // The process id keeps runs that happen at the same time from sharing one log file.
  const std::string logPath = ::testing::TempDir() + "simulator_language_" + std::to_string(getpid()) + ".log";
  for (const Case& c : cases()) {
    std::string englishElaboration;
    for (size_t language = 0; language < kLanguages; ++language) {
      SCOPED_TRACE(std::string(c.name) + ", Language:" + kLanguageNames[language]);
      const Reading reading = readFailure(c, language, logPath);
      const std::string expected = staticText(c.code, language);
      EXPECT_EQ(reading.message, expected);
      EXPECT_EQ(reading.libraryText, expected);
      // rfind with a start position of 0 only tests for a prefix: the description must begin with
      // the static text and then a blank line.
      ASSERT_EQ(reading.described.rfind(expected + "\n\n", 0), 0u) << reading.described;
      EXPECT_EQ(reading.traced, reading.described);
      // The 2 skips the two newline characters after the static text.
      const std::string elaboration = reading.described.substr(expected.size() + 2);
      EXPECT_EQ(elaboration.rfind(std::string(c.function) + ": ", 0), 0u) << elaboration;
      if (c.unit[language] != nullptr) {
        EXPECT_NE(elaboration.find(c.unit[language]), std::string::npos) << elaboration;
      }
      // English is read first, so each later language is compared with it.
      if (language == 0) {
        englishElaboration = elaboration;
      } else {
        EXPECT_NE(elaboration, englishElaboration) << "not translated";
      }
    }
  }
}

}  // namespace
