// The library's own descriptions of the errors a simulated session raises,
// through the shipped library with the trace logger on: the failed call's
// trace record and tovik_error_message with handle 0 give the code's text
// from the error files in the session's language, for every language the
// driver ships.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CatalogueDescription.h"
#include "SnooprRecord.h"
#include "tovik/tovik.h"

namespace {

using testing_support::catalogueDescription;

// A simulated session in `language`, closed at the end of the scope; the
// most recent open also makes `language` handle 0's.
class Session {
 public:
  explicit Session(const std::string& language) {
    const std::string options = "Simulate=1, DriverSetup=Model:GE;Language:" + language;
    status_ = tovik_InitWithOptions("", VI_FALSE, VI_TRUE, options.c_str(), &vi_);
  }
  ~Session() { tovik_close(vi_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ViStatus status() const { return status_; }
  operator ViSession() const { return vi_; }

 private:
  ViSession vi_ = 0;
  ViStatus status_ = 0;
};

// Drops the session's and the thread's pending errors: the first pending
// error is kept over later ones, and each case is about its own.
void clearPendingErrors(ViSession vi) {
  tovik_ClearError(vi);
  ViStatus code = 0;
  char text[8];
  tovik_GetError(0, &code, sizeof text, text);
}

TEST(SessionLanguage, TheSimulatorsErrorsAreDescribedInTheSessionsLanguage) {
  struct Case {
    const char* name;
    std::function<ViStatus(ViSession)> mistake;
    ViStatus code;
  };
  const Case cases[] = {
      {"a value out of range", [](ViSession vi) { return tovik_ConfigureFrequency(vi, "0", -5.0); },
       static_cast<ViStatus>(0xBFFA0010u)},
      {"an unknown channel", [](ViSession vi) { return tovik_ConfigureFrequency(vi, "9", 1e3); },
       static_cast<ViStatus>(0xBFFA0020u)},
      {"generation in progress", [](ViSession vi) { return tovik_InitiateGeneration(vi); },
       static_cast<ViStatus>(0xBFFA4002u)},
      {"a waveform in use",
       [](ViSession vi) {
         const ViReal64 samples[4] = {0, 0.5, 1, -1};
         ViInt32 waveform = 0, sequence = 0, loops = 1;
         if (tovik_CreateWaveformF64(vi, "0", 4, samples, &waveform) != 0 ||
             tovik_CreateArbSequence(vi, 1, &waveform, &loops, &sequence) != 0) {
           return ViStatus{0};
         }
         return tovik_ClearArbWaveform(vi, waveform);
       },
       static_cast<ViStatus>(0xBFFA2008u)},
  };
  const char* const languages[] = {"en", "fr", "de", "jp", "ko", "ch"};
  for (int language = 0; language < 6; ++language) {
    Session session(languages[language]);
    ASSERT_EQ(session.status(), 0) << languages[language];
    ASSERT_EQ(tovik_InitiateGeneration(session), 0);  // for the third case
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + languages[language]);
      const std::string expected = catalogueDescription(c.code, language);
      clearPendingErrors(session);
      const snoopr::ScopedLogFile log(::testing::TempDir() + "session_language_test.log");
      ASSERT_EQ(c.mistake(session), c.code);

      // The trace record of the failed call: the description, then the
      // simulator's elaboration after a blank line.
      const snoopr::RecordFile file = log.read();
      ASSERT_FALSE(file.records.empty());
      const snoopr::Record& failed = file.records.back();
      ASSERT_FALSE(failed.returns.empty());
      EXPECT_EQ(failed.returns[0].name.value_or(""), "dummyerror");
      EXPECT_EQ(failed.returns[0].text().substr(0, expected.size() + 2), expected + "\n\n");

      char message[256] = "";
      EXPECT_EQ(tovik_error_message(0, c.code, message), 0);
      EXPECT_EQ(message, expected);
    }
    tovik_AbortGeneration(session);
    clearPendingErrors(session);
  }
}

}  // namespace
