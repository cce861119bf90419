// The Ymber, gRPC and server forms of opening a session: the language each
// takes, the plugin entry it calls and what it registers. This program plays
// a host that names its language, as the graphical environment does.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "RecordingPlugin.h"
#include "StandinConfig.h"
#include "ivi/IviWrapper.h"
#include "sessions/LanguageAccessor.h"
#include "sessions/SessionRegistry.h"
#include "telemetry/UsageTelemetry.h"
#include "tovik/tovik_internal.h"
#include "vosysapi_standin.h"

namespace {

// Read by GetLangStr each time the library asks for the host language; each case sets it before
// opening, and TearDown resets it.
const char* gHostLanguage = "";

}  // namespace

extern "C" {

// Declared with C linkage so the library's host-language query resolves to this program. It writes
// a length-prefixed string with no terminator: "German" becomes the byte 6 followed by its six
// letters. The buffer must hold the length plus one byte.
void GetLangStr(unsigned char* buffer) {
  const size_t length = std::strlen(gHostLanguage);
  buffer[0] = static_cast<unsigned char>(length);
  std::memcpy(buffer + 1, gHostLanguage, length);
}

// Strings of different lengths are ordered by length alone, shorter first, before any character is
// compared: "ab" against "abc" gives -1. Equal lengths fall through to memcmp of the characters.
int32_t PStrCmp(const unsigned char* left, const unsigned char* right) {
  if (left[0] != right[0]) return left[0] < right[0] ? -1 : 1;
  return std::memcmp(left + 1, right + 1, left[0]);
}

}  // extern "C"

namespace {

// As a namespace-scope initializer, this call runs before main and so before any test opens a
// session.
const bool inventoryWritten = testing_support::configureStandin(
    "VOSYSAPI_STANDIN_CONFIG", "host_session_test.conf", testing_support::kPalDevice);

const RecordingPluginControl* plugin(const char* file) { return RecordingPlugin_find(file); }

// Fetches the call at index callCount - 1, so at least one call must have been recorded. A failed
// fetch is a non-fatal failure and leaves a zeroed call.
RecordingPluginCall lastCall(const RecordingPluginControl* control) {
  RecordingPluginCall call{};
  EXPECT_EQ(control->getCall(control->callCount() - 1, &call), 0);
  return call;
}

// Reads the argument's raw bits as a char pointer, so it applies only to string arguments; a null
// pointer shows as "(null)" so a mismatch still prints.
std::string textAt(const RecordingPluginCall& call, int index) {
  const char* text = reinterpret_cast<const char*>(call.args[index].bits);
  return text ? text : "(null)";
}

// The cases expect this to equal the language of the session just opened, so opening a session
// also sets the default.
int32_t defaultLanguage() { return miivi::languageAccessor().getLanguage(miivi::IviWrapper(0)); }

class HostSession : public ::testing::Test {
 protected:
  void TearDown() override { gHostLanguage = ""; }
  // Sized to match the 256 that the Ymber forms pass as the description size.
  char description_[256] = {};
};

// An option string that names a language wins over the host's language. A null option string falls
// back to the host, and an unknown host name gives 0. The plain and server forms never ask the
// host, though the server form still honours its option string.
TEST_F(HostSession, TheYmberFormsStartFromTheHostLanguage) {
  using Open = std::function<ViStatus(ViSession*, char*)>;
  struct Case {
    const char* name;
    const char* host;
    Open open;
    int32_t language;
    bool fromYm;
  };
  const Case cases[] = {
      {"YM init", "German",
       [](ViSession* vi, char* d) { return YM_tovik_init("PXI1Slot2", VI_FALSE, VI_FALSE, vi, 256, d); },
       2, true},
      {"YM InitExtCal", "Japanese",
       [](ViSession* vi, char* d) { return YM_tovik_InitExtCal("PXI1Slot2", "pw", vi, 256, d); }, 3,
       true},
      {"YM InitWithOptions naming a language", "German",
       [](ViSession* vi, char* d) {
         return YM_tovik_InitWithOptions("PXI1Slot2", VI_FALSE, VI_FALSE,
                                         "DriverSetup=Language:fr", vi, 256, d);
       },
       1, true},
      {"YM InitializeWithChannels naming none", "German",
       [](ViSession* vi, char* d) {
         return YM_tovik_InitializeWithChannels("PXI1Slot2", "0", VI_FALSE, nullptr, vi, 256, d);
       },
       2, true},
      {"gRPC initialize naming a language", "French",
       [](ViSession* vi, char* d) {
         return YM_tovik_InitializeWithChannelsForGrpcSession(
             "PXI1Slot2", "0", VI_FALSE, "DriverSetup=Language:ko", "s", "host", 1, vi, 256, d);
       },
       4, true},
      {"gRPC attach", "ChineseS",
       [](ViSession* vi, char* d) { return YM_tovik_AttachGrpcSession("s", "host", 1, vi, 256, d); },
       5, true},
      {"an unknown host language", "Klingon",
       [](ViSession* vi, char* d) { return YM_tovik_init("PXI1Slot2", VI_FALSE, VI_FALSE, vi, 256, d); },
       0, true},
      {"the plain form ignores the host", "German",
       [](ViSession* vi, char*) {
         return tovik_InitWithOptions("PXI1Slot2", VI_FALSE, VI_FALSE, "", vi);
       },
       0, false},
      {"the server form ignores the host", "German",
       [](ViSession* vi, char*) {
         return InitializeSessionForServer("PXI1Slot2", VI_FALSE, VI_FALSE,
                                           "DriverSetup=Language:jp", "", vi);
       },
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before opening because the Ymber forms query the host language while the session is
    // opened.
    gHostLanguage = c.host;
    ViSession vi = 0;
    ASSERT_EQ(c.open(&vi, description_), 0);
    miivi::SessionReference session = miivi::sessionRegistry().lookup(vi);
    EXPECT_EQ(session->language(), c.language);
    EXPECT_EQ(defaultLanguage(), c.language);
    // openedFromYm returns an integer, hence the comparison with 1 or 0.
    EXPECT_EQ(session->openedFromYm(), c.fromYm ? 1 : 0);
    // Usage telemetry is on (no settings file): the session's logger
    // counts the opening, and the graphical environment only for the YM forms.
    telemetry::SessionLogger* logger = session->telemetryLogger();
    ASSERT_NE(logger, nullptr);
    ASSERT_TRUE(logger->recording());
    EXPECT_EQ(logger->count(telemetry::Event::kSessionOpened), 1u);
    EXPECT_EQ(logger->count(telemetry::Event::kGraphicalEnvironment), c.fromYm ? 1u : 0u);
    // Drops this test's reference to the session before tovik_close removes it from the registry.
    session = {};
    EXPECT_EQ(tovik_close(vi), 0);
  }
}

TEST_F(HostSession, TheGrpcFormsUseTheGrpcPluginAndTheServerSessionName) {
  // Resets the recorded call counts, so the findHardware checks below count only this test's
  // calls.
  VosysStandin_reset();
  ViSession vi = 0;
  ASSERT_EQ(YM_tovik_InitializeWithChannelsForGrpcSession("PXI1Slot2", "0,1", VI_TRUE, nullptr,
                                                          "bench-7", "10.0.0.2", 50051, &vi,
                                                          sizeof description_, description_),
            0);
  const RecordingPluginControl* grpc = plugin("libtovikgrpc.so");
  ASSERT_NE(grpc, nullptr);
  grpc->setNextHandle(RECORDING_PLUGIN_FRESH_HANDLES);  // three sessions at once below
  // Baseline count, so the end of the test can show that no detach reached main.close.
  const int plainCloses = grpc->countOf("main.close");
  RecordingPluginCall call = lastCall(grpc);
  EXPECT_STREQ(call.entry, "ym.InitializeWithChannelsForGrpcSession");
  // The arguments are recorded in export order; index 7, the session out-pointer, is not checked.
  ASSERT_EQ(call.argCount, 10u);
  EXPECT_EQ(textAt(call, 0), "PXI1Slot2");
  EXPECT_EQ(textAt(call, 1), "0,1");
  EXPECT_EQ(call.args[2].bits, static_cast<uint64_t>(VI_TRUE));
  EXPECT_EQ(textAt(call, 3), "");  // a null option string arrives as ""
  EXPECT_EQ(textAt(call, 4), "bench-7");
  EXPECT_EQ(textAt(call, 5), "10.0.0.2");
  EXPECT_EQ(call.args[6].bits, 50051u);
  // The port is recorded as a 4-byte value.
  EXPECT_EQ(call.args[6].width, 4u);
  // The size and the caller's buffer address pass through unchanged, so the plugin writes straight
  // into description_.
  EXPECT_EQ(call.args[8].bits, sizeof description_);
  EXPECT_EQ(call.args[9].bits, reinterpret_cast<uint64_t>(description_));
  // No option-string record, no resolution: the service is never searched.
  EXPECT_EQ(VosysStandin_callCount("findHardware"), 0u);
  // The registered name is the server session name, not the resource "PXI1Slot2".
  EXPECT_EQ(miivi::sessionRegistry().lookup(vi)->resourceName(), "bench-7");

  ViSession attached = 0;
  // A zero size and a null description are accepted.
  ASSERT_EQ(YM_tovik_AttachGrpcSession("bench-8", "10.0.0.2", 50052, &attached, 0, nullptr), 0);
  call = lastCall(grpc);
  EXPECT_STREQ(call.entry, "ym.AttachGrpcSession");
  // Attach records six arguments, against ten for initialize.
  EXPECT_EQ(call.argCount, 6u);
  EXPECT_EQ(miivi::sessionRegistry().lookup(attached)->resourceName(), "bench-8");

  // Without a server session name the session has no name, whatever the resource.
  ViSession unnamed = 0;
  // The server session name and address are null and the port is 0.
  ASSERT_EQ(YM_tovik_InitializeWithChannelsForGrpcSession("PXI1Slot2", "0", VI_FALSE, "", nullptr,
                                                          nullptr, 0, &unnamed, 0, nullptr),
            0);
  EXPECT_EQ(miivi::sessionRegistry().lookup(unnamed)->resourceName(), "");

  for (ViSession handle : {vi, attached, unnamed}) {
    EXPECT_EQ(YM_tovik_DetachGrpcSession(handle, sizeof description_, description_), 0);
    call = lastCall(grpc);
    EXPECT_STREQ(call.entry, "ym.DetachGrpcSession");
    EXPECT_EQ(call.args[0].bits, handle);
    // Detaching removes each handle from the registry.
    EXPECT_FALSE(miivi::sessionRegistry().find(handle));
  }
  // Detaching goes through ym.DetachGrpcSession only, never main.close.
  EXPECT_EQ(grpc->countOf("main.close"), plainCloses);
  // None of the three openings searched for hardware.
  EXPECT_EQ(VosysStandin_callCount("findHardware"), 0u);
}

}  // namespace
