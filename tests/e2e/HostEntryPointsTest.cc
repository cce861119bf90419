// The Ymber, server and host entry points through the shipped library, with
// the recording plugins showing which entry ran with which arguments and
// which did not run at all, and the build's error files describing errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CatalogueDescription.h"
#include "RecordingPlugin.h"
#ifdef TOVIK_TRACED
#include "SnooprRecord.h"
#endif
#include "StandinConfig.h"
#include "tovik/tovik_internal.h"

namespace {

using ::testing::StartsWith;

constexpr ViStatus kInvalidSessionHandle = static_cast<ViStatus>(0xBFFA1190u);
constexpr ViStatus kBadOptionValue = static_cast<ViStatus>(0xBFFA004Cu);
// Fill byte for the callers' buffers: a byte still equal to it after a call was never written by
// the library, which is how the tests measure how far a description reached.
constexpr char kGuard = '\xAA';
constexpr const char* kDevice = "PXI1Slot2";  // testing_support::kPalDevice
// Options that let an opening call succeed without a resource name, used by the null-text cases.
constexpr const char* kSimulatedPal = "Simulate=1,DriverSetup=Model:GE";

const bool inventoryWritten =
    testing_support::configureStandin("VOSYSAPI_STANDIN_CONFIG", "host_entry_points_test.conf",
                                      testing_support::kPalDevice) &&
    testing_support::configureStandin("IVI_STANDIN_CONFIG", "host_entry_points_test.ivi.conf",
                                      testing_support::kDebugLogicalName);

// The plugin libraries the helpers below look in; RecordingPlugin_find gives null for one not yet
// loaded, and every helper skips those.
const char* const kFamilyFiles[] = {"libtovikpal.so", "libvoGCtovikplugin.so",
                                    "libtovikremote.so", "libtovikgrpc.so"};

// Null until an opening call has loaded the library, which is what ThreadStorageHook asserts
// before and after its first init.
const RecordingPluginControl* pal() { return RecordingPlugin_find("libtovikpal.so"); }
const RecordingPluginControl* remote() { return RecordingPlugin_find("libtovikremote.so"); }

// Gives each test empty call records in every loaded plugin, so counts and call lists only see the
// test's own calls.
void resetPlugins() {
  for (const char* file : kFamilyFiles) {
    if (const RecordingPluginControl* control = RecordingPlugin_find(file)) control->reset();
  }
}

// How often `entry` ran in any loaded plugin since the last reset.
int callsOf(const char* entry) {
  // Summed over every family, so an entry that ran in the wrong plugin still counts; the tests use
  // this to prove with 0 that an entry ran nowhere.
  int count = 0;
  for (const char* file : kFamilyFiles) {
    if (const RecordingPluginControl* control = RecordingPlugin_find(file)) {
      count += control->countOf(entry);
    }
  }
  return count;
}

// Keeps the recorded order; a record that getCall cannot return (nonzero result) is skipped rather
// than stopping the walk.
std::vector<RecordingPluginCall> callsTo(const RecordingPluginControl* control, const char* entry) {
  std::vector<RecordingPluginCall> calls;
  for (int i = 0; i < control->callCount(); ++i) {
    RecordingPluginCall call{};
    if (control->getCall(i, &call) == 0 && std::strcmp(call.entry, entry) == 0) {
      calls.push_back(call);
    }
  }
  return calls;
}

std::vector<int32_t> indexesHeard(const RecordingPluginControl* control) {
  std::vector<int32_t> indexes;
  // Each hook call's first argument; the int32_t cast keeps the low 32 bits, so an index of -5
  // reads back as -5.
  for (const RecordingPluginCall& call : callsTo(control, "threadstorage.SetYMRTTLSIndex")) {
    indexes.push_back(static_cast<int32_t>(call.args[0].bits));
  }
  return indexes;
}

using testing_support::catalogueDescription;

// The calling thread's pending error: its code, 0 when there is none.
ViStatus pendingCode() {
  // Only asks the size (0, null buffer), which leaves the error pending; a positive size means one
  // is pending and its code was written, anything else yields 0.
  ViStatus code = 0;
  return tovik_GetError(0, &code, 0, nullptr) > 0 ? code : 0;
}

void clearPending() {
  // Reading into a real buffer takes the pending error off the thread; 4096 bytes is far above the
  // descriptions compared here, and a longer one would be cut but still taken.
  char text[4096];
  ViStatus code = 0;
  tovik_GetError(0, &code, sizeof text, text);
}

// How the library describes a code on handle 0, in the default language.
std::string describedOnHandleZero(ViStatus code) {
  // Zeroed first, so a code the library leaves undescribed comes back as an empty string; 256 is
  // the fixed size tovik_error_message fills.
  char message[256] = {};
  EXPECT_EQ(tovik_error_message(0, code, message), 0);
  return message;
}

class HostEntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records first, then the pending error, so nothing left by an earlier test shows up in
    // pendingCode or callsOf.
    resetPlugins();
    clearPending();
  }
};

// Runs first: no hook call has been made when the first plugin loads.
TEST(ThreadStorageHook, ReachesPluginsLoadedBeforeAndAfterIt) {
  ViSession vi = 0;
  ASSERT_EQ(tovik_init(kDevice, VI_FALSE, VI_FALSE, &vi), 0);  // loads PAL
  ASSERT_NE(pal(), nullptr);
  // The hook has not been called yet, so PAL heard only -1 while it loaded.
  EXPECT_EQ(indexesHeard(pal()), std::vector<int32_t>{-1});

  // The hook reaches an already loaded plugin at once: PAL's list grows from {-1} to {-1, 42}.
  SetYMRTTLSIndexHook(42);
  EXPECT_EQ(indexesHeard(pal()), (std::vector<int32_t>{-1, 42}));

  ASSERT_EQ(remote(), nullptr);
  // Remote is loaded only here, after the hook call, and hears the current index 42 while loading,
  // never the earlier -1.
  ASSERT_EQ(tovik_FreeServer(3), 0);  // loads Remote
  ASSERT_NE(remote(), nullptr);
  EXPECT_EQ(indexesHeard(remote()), std::vector<int32_t>{42});
  RecordingPluginCall first{};
  ASSERT_EQ(remote()->getCall(0, &first), 0);
  EXPECT_STREQ(first.entry, "threadstorage.SetYMRTTLSIndex");  // while it loads

  // A later hook call reaches every loaded plugin, in each list after what it heard before.
  SetYMRTTLSIndexHook(-5);
  EXPECT_EQ(indexesHeard(pal()), (std::vector<int32_t>{-1, 42, -5}));
  EXPECT_EQ(indexesHeard(remote()), (std::vector<int32_t>{42, -5}));
  EXPECT_EQ(tovik_close(vi), 0);
}

TEST_F(HostEntryPoints, AFailedResolutionIsDescribedWithinTheCallersSize) {
  const std::string expected = catalogueDescription(kBadOptionValue);
  ASSERT_GT(expected.size(), 30u);
  constexpr size_t kWhole = std::string::npos;
  struct Case {
    ViInt32 size;
    size_t written;  // characters before the terminating zero
  };
  // Worked sizes: 2 leaves room for 1 character and the zero, 30 for 29; 2048 and -1 must give the
  // whole description.
  const Case cases[] = {{2, 1}, {30, 29}, {2048, kWhole}, {-1, kWhole}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string buffer(4096, kGuard);
    // Preset so the test can see that a failed open never writes the handle.
    ViSession vi = 0x5555;
    EXPECT_EQ(YM_tovik_init("NoSuchDevice", VI_FALSE, VI_FALSE, &vi, c.size, &buffer[0]),
              kBadOptionValue);
    EXPECT_EQ(vi, 0x5555u);
    const std::string text = buffer.c_str();
    if (c.written == kWhole) {
      EXPECT_THAT(text, StartsWith(expected));  // the whole description
      if (c.size > 0) {
        EXPECT_LT(text.size(), static_cast<size_t>(c.size));
      }
    } else {
      EXPECT_EQ(text, expected.substr(0, c.written));
    }
    // For size 30 every byte from index 30 on must still be kGuard; for -1 the bound is just past
    // the terminating zero of what was written.
    const size_t end = c.size > 0 ? static_cast<size_t>(c.size) : text.size() + 1;
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(end), buffer.end(),
                            [](char b) { return b == kGuard; }));
    EXPECT_EQ(pendingCode(), 0);  // handed to the caller, so no longer pending
  }
  // Size 1 leaves room for the terminating zero only: the caller gets an
  // empty text, never the buffer's old bytes; size 0 only asks, so nothing
  // is written and the error stays pending.
  for (ViInt32 size : {1, 0}) {
    SCOPED_TRACE(size);
    std::string buffer(64, kGuard);
    ViSession vi = 0;
    EXPECT_EQ(YM_tovik_init("NoSuchDevice", VI_FALSE, VI_FALSE, &vi, size, &buffer[0]),
              kBadOptionValue);
    // Size 1 gives a zero byte followed by 63 guards; size 0 leaves all 64 guards.
    EXPECT_EQ(buffer, size == 0 ? std::string(64, kGuard) : '\0' + std::string(63, kGuard));
    EXPECT_EQ(pendingCode(), size == 0 ? kBadOptionValue : 0);
  }
  // The name fails to resolve in the front end, so no plugin's ym.init ever runs.
  EXPECT_EQ(callsOf("ym.init"), 0);
}

TEST_F(HostEntryPoints, WithoutABufferTheErrorStaysPending) {
  ViSession vi = 0;
  // With a null buffer there is nowhere to hand the description, so the code is still pending
  // afterwards, for opening and closing calls alike.
  EXPECT_EQ(YM_tovik_init("NoSuchDevice", VI_FALSE, VI_FALSE, &vi, 256, nullptr), kBadOptionValue);
  EXPECT_EQ(pendingCode(), kBadOptionValue);
  EXPECT_EQ(YM_tovik_close(0x4321, 256, nullptr), kInvalidSessionHandle);
  EXPECT_EQ(pendingCode(), kInvalidSessionHandle);
}

TEST_F(HostEntryPoints, APluginsOwnFailureKeepsItsOwnDescription) {
  ViSession vi = 0;
  // Loads PAL, so pal() is non-null when its result is set below.
  ASSERT_EQ(tovik_init(kDevice, VI_FALSE, VI_FALSE, &vi), 0);
  ASSERT_EQ(tovik_close(vi), 0);
  pal()->reset();
  // Makes PAL's ym.init fail with -7, a code that is the plugin's own rather than the front end's.
  pal()->setResult("ym.init", -7);
  std::string buffer(256, kGuard);
  EXPECT_EQ(YM_tovik_init(kDevice, VI_TRUE, VI_FALSE, &vi, 200, &buffer[0]), -7);
  EXPECT_EQ(buffer, std::string(256, kGuard));  // the front end wrote nothing
  const std::vector<RecordingPluginCall> calls = callsTo(pal(), "ym.init");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].argCount, 6u);
  // The caller's size and buffer reach the plugin unchanged as its fifth and sixth arguments, so
  // the plugin, not the front end, describes its failure.
  EXPECT_EQ(calls[0].args[4].bits, 200u);
  EXPECT_EQ(calls[0].args[5].bits, reinterpret_cast<uint64_t>(&buffer[0]));
  // The failed open registered nothing, so handle 1 is still unknown.
  EXPECT_EQ(tovik_reset(1), kInvalidSessionHandle);  // nothing registered
}

TEST_F(HostEntryPoints, ClosingAnUnknownHandleIsDescribedAndCallsNoPlugin) {
  using Close = std::function<ViStatus(ViInt32, char*)>;
  const std::pair<const char*, Close> cases[] = {
      {"YM close", [](ViInt32 size, char* text) { return YM_tovik_close(0x4321, size, text); }},
      {"YM CloseExtCal",
       [](ViInt32 size, char* text) { return YM_tovik_CloseExtCal(0x4321, 1, size, text); }},
      {"gRPC detach",
       [](ViInt32 size, char* text) { return YM_tovik_DetachGrpcSession(0, size, text); }},
  };
  for (const auto& [name, close] : cases) {
    SCOPED_TRACE(name);
    std::string buffer(512, kGuard);
    // The buffer holds 512 bytes but the call is told 256, so byte 256 staying kGuard proves the
    // size is honoured.
    EXPECT_EQ(close(256, &buffer[0]), kInvalidSessionHandle);
    EXPECT_THAT(buffer.c_str(), StartsWith(catalogueDescription(kInvalidSessionHandle)));
    EXPECT_EQ(buffer[256], kGuard);
  }
  // An unknown handle is refused in the front end: no close entry of any kind ran in any plugin.
  EXPECT_EQ(callsOf("ym.close") + callsOf("ym.CloseExtCal") + callsOf("ym.DetachGrpcSession") +
                callsOf("main.close"),
            0);
}

TEST_F(HostEntryPoints, TheYmberCallsStartByClearingThePendingError) {
  using Call = std::function<ViStatus(ViSession*)>;
  char text[256];
  struct Case {
    const char* name;
    Call open;
    Call close;
    bool clears;
  };
  const Case cases[] = {
      {"init and close",
       [&](ViSession* vi) { return YM_tovik_init(kDevice, VI_FALSE, VI_FALSE, vi, 256, text); },
       [&](ViSession* vi) { return YM_tovik_close(*vi, 256, text); }, true},
      {"InitWithOptions",
       [&](ViSession* vi) {
         return YM_tovik_InitWithOptions(kDevice, VI_FALSE, VI_FALSE, "", vi, 256, text);
       },
       [&](ViSession* vi) { return YM_tovik_close(*vi, 256, text); }, true},
      {"InitializeWithChannels",
       [&](ViSession* vi) {
         return YM_tovik_InitializeWithChannels(kDevice, "0", VI_FALSE, "", vi, 256, text);
       },
       [&](ViSession* vi) { return YM_tovik_close(*vi, 256, text); }, true},
      {"InitExtCal and CloseExtCal",
       [&](ViSession* vi) { return YM_tovik_InitExtCal(kDevice, "pw", vi, 256, text); },
       [&](ViSession* vi) { return YM_tovik_CloseExtCal(*vi, 0, 256, text); }, true},
      {"gRPC initialize and detach",
       [&](ViSession* vi) {
         return YM_tovik_InitializeWithChannelsForGrpcSession(kDevice, "0", VI_FALSE, "", "s",
                                                              "host", 1, vi, 256, text);
       },
       [&](ViSession* vi) { return YM_tovik_DetachGrpcSession(*vi, 256, text); }, true},
      {"gRPC attach",
       [&](ViSession* vi) { return YM_tovik_AttachGrpcSession("s", "host", 1, vi, 256, text); },
       [&](ViSession* vi) { return YM_tovik_DetachGrpcSession(*vi, 256, text); }, true},
      {"the plain forms keep it",
       [](ViSession* vi) { return tovik_init(kDevice, VI_FALSE, VI_FALSE, vi); },
       [](ViSession* vi) { return tovik_close(*vi); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViSession vi = 0;
    // Leaves kInvalidSessionHandle pending before each call, so the check after it shows whether
    // the call cleared it.
    ASSERT_EQ(tovik_reset(0), kInvalidSessionHandle);
    ASSERT_EQ(c.open(&vi), 0);
    EXPECT_EQ(pendingCode(), c.clears ? 0 : kInvalidSessionHandle);
    ASSERT_EQ(tovik_reset(0), kInvalidSessionHandle);
    ASSERT_EQ(c.close(&vi), 0);
    EXPECT_EQ(pendingCode(), c.clears ? 0 : kInvalidSessionHandle);
    // Takes what the plain forms left pending, so the next case starts clean.
    clearPending();
  }
}

TEST_F(HostEntryPoints, TheServerHelpersResolveTheResourceAndResetTheLanguage) {
  int marker = 0;
  const ViAddr first = &marker;
  int otherMarker = 0;
  const ViAddr second = &otherMarker;
  struct Case {
    const char* name;
    std::function<ViStatus(const char*)> call;
    const char* resource;
    ViStatus status;
    const char* entry;  // the remote-debug entry that must run, null: none
  };
  const Case cases[] = {
      {"session initialised", [&](const char* r) { return tovik_IsSessionInitialized(r, first, second); },
       kDevice, 0, "remotedebug.IsSessionInitialized"},
      {"open sessions", [&](const char* r) { return tovik_GetOpenSessionsInformation(r, first, second, nullptr); },
       kDevice, 0, "remotedebug.GetOpenSessionsInformation"},
      // A server session and a plain query do not honour a debug request the
      // way an opening call does: the device's own family answers.
      {"session initialised, debug name",
       [&](const char* r) { return tovik_IsSessionInitialized(r, first, second); }, "DebugFgen", 0,
       "remotedebug.IsSessionInitialized"},
      {"open sessions, debug name",
       [&](const char* r) { return tovik_GetOpenSessionsInformation(r, first, second, nullptr); }, "DebugFgen",
       0, "remotedebug.GetOpenSessionsInformation"},
      {"unknown resource", [&](const char* r) { return tovik_IsSessionInitialized(r, first, second); },
       "NoSuchDevice", kBadOptionValue, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViSession vi = 0;
    // An opening call with Language:de makes handle 0 describe in German, column 2 of the
    // catalogue.
    ASSERT_EQ(tovik_InitWithOptions(kDevice, VI_FALSE, VI_FALSE, "DriverSetup=Language:de", &vi), 0);
    ASSERT_EQ(tovik_close(vi), 0);
    ASSERT_EQ(describedOnHandleZero(kInvalidSessionHandle),
              catalogueDescription(kInvalidSessionHandle, 2));
    // After the opening, so only the helper's own plugin calls are recorded.
    resetPlugins();

    // Whether it succeeds or fails, the helper must put handle 0 back to English, column 0, as
    // checked next.
    EXPECT_EQ(c.call(c.resource), c.status);
    EXPECT_EQ(describedOnHandleZero(kInvalidSessionHandle),
              catalogueDescription(kInvalidSessionHandle, 0));
    // An unknown resource fails before any plugin is reached, and its status stays pending.
    if (!c.entry) {
      EXPECT_EQ(pendingCode(), c.status);
      EXPECT_EQ(callsOf("remotedebug.IsSessionInitialized"), 0);
      continue;
    }
    const std::vector<RecordingPluginCall> calls = callsTo(pal(), c.entry);
    ASSERT_EQ(calls.size(), 1u);
    // The resource text and both addresses reach the plugin as the same pointers, not copies.
    EXPECT_STREQ(reinterpret_cast<const char*>(calls[0].args[0].bits), c.resource);
    EXPECT_EQ(calls[0].args[1].bits, reinterpret_cast<uint64_t>(first));
    EXPECT_EQ(calls[0].args[2].bits, reinterpret_cast<uint64_t>(second));
    // Counted over every family, so even the debug name was answered only by PAL.
    EXPECT_EQ(callsOf(c.entry), 1);  // no other family
  }
}

TEST_F(HostEntryPoints, TheServerOpensTheDevicesOwnFamilyDespiteADebugRequest) {
  constexpr const char* kDebug = "DriverSetup=DebugSession:1";
  ViSession vi = 0;
  ASSERT_EQ(tovik_InitWithOptions(kDevice, VI_FALSE, VI_FALSE, kDebug, &vi), 0);
  // The plain opening honours DebugSession:1 and goes to Remote.
  EXPECT_EQ(remote()->countOf("main.InitWithOptions"), 1);  // an opening call honours it
  ASSERT_EQ(tovik_close(vi), 0);

  // The server open goes to PAL instead, with its channel list forwarded as the second argument.
  ASSERT_EQ(InitializeSessionForServer(kDevice, VI_TRUE, VI_FALSE, kDebug, "0,1", &vi), 0);
  const std::vector<RecordingPluginCall> opened = callsTo(pal(), "main.InitializeWithChannels");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(opened[0].args[1].bits), "0,1");
  EXPECT_EQ(remote()->countOf("main.InitializeWithChannels"), 0);
  EXPECT_EQ(ReleaseSessionForServer(vi), 0);
  EXPECT_EQ(pal()->countOf("main.close"), 1);
  // The first release unregistered the handle: the second is refused and PAL's close count stays
  // at 1.
  EXPECT_EQ(ReleaseSessionForServer(vi), kInvalidSessionHandle);
  EXPECT_EQ(pal()->countOf("main.close"), 1);
}

TEST_F(HostEntryPoints, AttributeWasSetByUserAnswersATruthValue) {
  // An unknown handle answers 0, a false truth value rather than an error status, yet leaves the
  // error pending and calls no plugin.
  EXPECT_EQ(tovik_AttributeWasSetByUser(0x4321, nullptr, 1250001), 0);
  EXPECT_EQ(pendingCode(), kInvalidSessionHandle);
  EXPECT_EQ(callsOf("remotedebug.AttributeWasSetByUser"), 0);

  ViSession vi = 0;
  ASSERT_EQ(tovik_init(kDevice, VI_FALSE, VI_FALSE, &vi), 0);
  for (ViStatus answer : {1, 0}) {
    SCOPED_TRACE(answer);
    // The plugin's result is handed back as the answer, first 1 then 0.
    pal()->setResult("remotedebug.AttributeWasSetByUser", answer);
    EXPECT_EQ(tovik_AttributeWasSetByUser(vi, reinterpret_cast<ViAddr>(0x77), 1250001), answer);
  }
  const std::vector<RecordingPluginCall> calls = callsTo(pal(), "remotedebug.AttributeWasSetByUser");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args[0].bits, vi);
  EXPECT_EQ(calls[0].args[1].bits, 0x77u);
  EXPECT_EQ(calls[0].args[2].bits, 1250001u);
  EXPECT_EQ(tovik_close(vi), 0);
}

// Every text argument of the host and server entry points may be null.
TEST_F(HostEntryPoints, NullTextsGiveAStatus) {
  using Open = std::function<ViStatus(ViSession*)>;
  // Opens through `open`, then closes what it opened with `close`.
  const auto closed = [](const Open& open, ViStatus (*close)(ViSession)) {
    ViSession vi = 0;
    const ViStatus status = open(&vi);
    // Returns the open's failure unchanged; on success it closes and returns the open's status, or
    // -1 when the close fails, so a failed close makes the case fail.
    return status < 0 ? status : close(vi) == 0 ? status : -1;
  };
  const auto ymClose = [](ViSession vi) { return YM_tovik_close(vi, 0, nullptr); };
  const auto detach = [](ViSession vi) { return YM_tovik_DetachGrpcSession(vi, 0, nullptr); };
  const auto failing = [](const Open& open) {
    ViSession vi = 0x5555;
    const ViStatus status = open(&vi);
    // -1 when a failed open still wrote the handle, since the preset 0x5555 must survive.
    return vi == 0x5555 ? status : -1;  // nothing written when nothing opened
  };
  char text[256];
  struct Case {
    const char* name;
    std::function<ViStatus()> call;
    ViStatus status;
  };
  const Case cases[] = {
      {"YM init without a resource",
       [&] {
         return failing([&](ViSession* vi) {
           return YM_tovik_init(nullptr, VI_FALSE, VI_FALSE, vi, sizeof text, text);
         });
       },
       kBadOptionValue},
      {"YM init without a description buffer",
       [&] {
         // A null description buffer does not stop a successful open.
         return closed([](ViSession* vi) {
           return YM_tovik_init(kDevice, VI_FALSE, VI_FALSE, vi, 256, nullptr);
         }, ymClose);
       },
       0},
      {"YM InitWithOptions without resource or options",
       [&] {
         return failing([&](ViSession* vi) {
           return YM_tovik_InitWithOptions(nullptr, VI_FALSE, VI_FALSE, nullptr, vi, 256, text);
         });
       },
       kBadOptionValue},
      {"YM InitWithOptions simulated without a resource",
       [&] {
         return closed([&](ViSession* vi) {
           // A null resource succeeds here only because the options ask for a simulated session.
           return YM_tovik_InitWithOptions(nullptr, VI_FALSE, VI_FALSE, kSimulatedPal, vi, 256, text);
         }, ymClose);
       },
       0},
      {"YM InitializeWithChannels without channel or options",
       [&] {
         return closed([&](ViSession* vi) {
           return YM_tovik_InitializeWithChannels(kDevice, nullptr, VI_FALSE, nullptr, vi, 256, text);
         }, ymClose);
       },
       0},
      {"YM InitExtCal without a password",
       [&] {
         return closed([&](ViSession* vi) {
           return YM_tovik_InitExtCal(kDevice, nullptr, vi, 256, text);
         }, ymClose);
       },
       0},
      {"gRPC initialize with every text null",
       [&] {
         return closed([](ViSession* vi) {
           return YM_tovik_InitializeWithChannelsForGrpcSession(
               nullptr, nullptr, VI_FALSE, nullptr, nullptr, nullptr, 0, vi, 0, nullptr);
         }, detach);
       },
       0},
      {"gRPC attach with every text null",
       [&] {
         return closed([](ViSession* vi) {
           return YM_tovik_AttachGrpcSession(nullptr, nullptr, 0, vi, 0, nullptr);
         }, detach);
       },
       0},
      {"YM waveforms without channel, name or data",
       [&] {
         return closed([](ViSession* vi) {
           ViStatus status = YM_tovik_init(kDevice, VI_FALSE, VI_FALSE, vi, 0, nullptr);
           // Each waveform call runs only after the previous one succeeded, so the first nonzero
           // status is the one returned.
           if (status == 0) status = YM_tovik_CreateWaveformComplexF64(*vi, nullptr, nullptr, nullptr);
           if (status == 0) status = YM_tovik_WriteWaveformComplexF64(*vi, nullptr, nullptr, 0);
           if (status == 0) {
             status = YM_tovik_WriteNamedWaveformComplexF64(*vi, nullptr, nullptr, nullptr);
           }
           return status;
         }, ymClose);
       },
       0},
      {"server open without a resource",
       [&] {
         return failing([](ViSession* vi) {
           // A null resource fails to resolve just as an unknown name does, with the same status.
           return InitializeSessionForServer(nullptr, VI_FALSE, VI_FALSE, nullptr, nullptr, vi);
         });
       },
       kBadOptionValue},
      {"server open without options",
       [&] {
         return closed([](ViSession* vi) {
           return InitializeSessionForServer(kDevice, VI_FALSE, VI_FALSE, nullptr, nullptr, vi);
         }, &ReleaseSessionForServer);
       },
       0},
      {"open sessions without a resource",
       [] { return tovik_GetOpenSessionsInformation(nullptr, nullptr, nullptr, nullptr); },
       kBadOptionValue},
      {"session initialised without a resource",
       [] { return tovik_IsSessionInitialized(nullptr, nullptr, nullptr); }, kBadOptionValue},
      {"runtime environment without texts",
       [] { return tovik_SetRuntimeEnvironment(nullptr, nullptr); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.status);
  }
}

#ifdef TOVIK_TRACED
// What the logger receives from the opening, closing and server calls: the
// plain call's name and trace id, the resource name as "dummysessn" (8 zero
// bytes among the parameters, the name among the returns) and the new
// handle as "*newVi". A failed YM open hands its description to the caller
// through YM_tovik_GetError (a traced call of its own, which takes the
// pending error); its record still carries that description.
const snoopr::Item* itemNamed(const std::vector<snoopr::Item>& items, const std::string& name) {
  for (const snoopr::Item& item : items) {
    // The first item with that name, null when none has it; unnamed items compare as empty names.
    if (item.name.value_or("") == name) return &item;
  }
  return nullptr;
}

uint32_t handleIn(const snoopr::Item* item) {
  uint32_t handle = 0;
  // Reads exactly four bytes in host order; a null item or any other size gives 0.
  if (item && item->bytes.size() == sizeof handle) std::memcpy(&handle, item->bytes.data(), 4);
  return handle;
}

TEST_F(HostEntryPoints, TheRecordsNameTheCallTheResourceAndTheNewHandle) {
  ViSession vi = 0;
  ASSERT_EQ(tovik_init(kDevice, VI_FALSE, VI_FALSE, &vi), 0);  // PAL loaded
  ASSERT_EQ(tovik_close(vi), 0);
  pal()->setNextHandle(RECORDING_PLUGIN_FRESH_HANDLES);
  // Records only calls made while the log is open, so the plain init and close above leave none.
  const snoopr::ScopedLogFile log(::testing::TempDir() + "host_entry_points_traced_test.log");
  char text[256];
  ViSession ym = 0, server = 0, failed = 0x5555;
  ASSERT_EQ(YM_tovik_init(kDevice, VI_FALSE, VI_FALSE, &ym, sizeof text, text), 0);
  ASSERT_EQ(InitializeSessionForServer(kDevice, VI_FALSE, VI_FALSE, "", "0", &server), 0);
  ASSERT_EQ(YM_tovik_init("NoSuchDevice", VI_FALSE, VI_FALSE, &failed, sizeof text, text),
            kBadOptionValue);
  ASSERT_EQ(YM_tovik_close(ym, sizeof text, text), 0);
  ASSERT_EQ(ReleaseSessionForServer(server), 0);

  struct Expected {
    const char* function;
    int32_t id;
    const char* resource;  // "dummysessn" among the returns (opening) or parameters
    bool opening;
    uint32_t newVi;
    ViStatus status;
  };
  // Records appear in the order the calls end, which is why GetError comes before the failed init
  // that called it.
  const Expected expected[] = {
      {"tovik_init", 3, kDevice, true, ym, 0},
      {"tovik_InitializeSessionForServer", 29, kDevice, true, server, 0},
      // The failed YM open fills the caller's buffer through YM_tovik_GetError
      // on handle 0, itself a traced call, which ends first.
      {"tovik_GetError", 35, "", false, 0, 0},
      {"tovik_init", 3, "NoSuchDevice", true, 0x5555, kBadOptionValue},
      {"tovik_close", 16, kDevice, false, 0, 0},
      {"tovik_ReleaseSessionForServer", 36, kDevice, false, 0, 0},
  };
  const snoopr::RecordFile file = log.read();
  ASSERT_TRUE(file.malformedLines.empty());
  ASSERT_EQ(file.records.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const snoopr::Record& record = file.records[i];
    SCOPED_TRACE(std::to_string(i) + " " + e.function);
    EXPECT_EQ(record.functionName.value_or(""), e.function);
    EXPECT_EQ(record.functionId, e.id);
    const snoopr::Item* sessionParam = itemNamed(record.params, "dummysessn");
    ASSERT_NE(sessionParam, nullptr);
    const snoopr::Item* errorText = itemNamed(record.returns, "dummyerror");
    ASSERT_NE(errorText, nullptr);
    // A failing call carries the start of its description; every other record carries an empty
    // text.
    if (e.status < 0) {
      EXPECT_THAT(errorText->text(), StartsWith(catalogueDescription(e.status)));
    } else {
      EXPECT_EQ(errorText->text(), "");
    }
    ASSERT_FALSE(record.returns.empty());
    // Succeeded is 1 or 0 from the status's sign; -1 if the item has none, which matches neither.
    EXPECT_EQ(record.returns.back().succeeded.value_or(-1), e.status < 0 ? 0 : 1);
    // The last return item holds the status as four bytes, so kBadOptionValue is compared as its
    // 32-bit pattern.
    EXPECT_EQ(handleIn(&record.returns.back()), static_cast<uint32_t>(e.status));
    if (e.opening) {
      EXPECT_EQ(sessionParam->type, 14);
      EXPECT_EQ(sessionParam->bytes, std::vector<uint8_t>(8, 0));
      const snoopr::Item* resource = itemNamed(record.returns, "dummysessn");
      ASSERT_NE(resource, nullptr);
      EXPECT_EQ(resource->text(), e.resource);
      const snoopr::Item* handle = itemNamed(record.returns, "*newVi");
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(handle->type, 35);
      EXPECT_EQ(handleIn(handle), e.newVi);
    } else {
      // Calls that open nothing carry the resource among their parameters and no new handle; for
      // GetError on handle 0 the resource is empty.
      EXPECT_EQ(sessionParam->text(), e.resource);
      EXPECT_EQ(itemNamed(record.returns, "*newVi"), nullptr);
    }
  }
}
#endif

}  // namespace
