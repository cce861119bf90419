// Sessions a tovik-server holds for several client processes: sharing by
// name, detaching versus closing, the listing of the sessions and their
// clients, control revoked, read-only debug sessions, idle release, and a
// server started and stopped through the Remote family.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RemoteStatus.h"
#include "RemoteTesting.h"
#include "StandinConfig.h"

namespace {

using remote_testing::ClientProcess;
using remote_testing::pendingError;
using remote_testing::Server;

constexpr ViAttr kFrequency = IVIFGEN_ATTR_FUNC_FREQUENCY;
// The simulated device the service stand-in lists (SetUpTestSuite).
constexpr const char* kDevice = "PXI1Slot2";

// Formats a status the way the client process writes it, so answers compare as text; for example,
// 0 gives "0".
std::string said(ViStatus status) { return std::to_string(status); }

// Builds the session name and port in the form the client process's attach and open commands take;
// for example, "shared" on port 40000 gives "shared 40000".
std::string place(const Server& server, const char* name) {
  return std::string(name) + " " + std::to_string(server.port());
}

ViReal64 frequencyOf(ViSession vi) {
  // Starts at -1, so a failed read, which EXPECT_EQ already reports, shows up as -1 rather than a
  // likely-looking frequency.
  ViReal64 frequency = -1;
  EXPECT_EQ(tovik_GetAttributeViReal64(vi, "0", kFrequency, &frequency), 0);
  return frequency;
}

// The Remote family's listing entry, called directly: the export needs a
// resource the library can resolve, this lists every session too.
std::string listSessions(const Server& server, const char* resource = nullptr) {
  using List = ViStatus (*)(ViConstString, ViAddr, ViAddr, ViAddr);
  // The library is found by name on the loader's path. If the library or the entry is missing, a
  // marker text comes back; no real listing equals it, so the caller's checks fail.
  void* library = dlopen("libtovikremote.so", RTLD_NOW);
  const auto list = library ? reinterpret_cast<List>(dlsym(library, "tovikRemote_GetOpenSessionsInformation")) : nullptr;
  if (!list) return "<no listing entry>";
  const std::string where = "127.0.0.1:" + std::to_string(server.port());
  ViInt32 size = 0;
  // The first call passes size 0 and a null buffer. The positive return is the size needed,
  // counting the closing NUL.
  const ViStatus needed = list(resource, const_cast<char*>(where.c_str()), &size, nullptr);
  if (needed < 0) return "<listing failed: " + std::to_string(needed) + ">";
  // The second call lends exactly the needed bytes and must return 0.
  std::string text(static_cast<size_t>(needed), '\0');
  size = needed;
  if (list(resource, const_cast<char*>(where.c_str()), &size, &text[0]) != 0) return "<listing failed>";
  // Cuts the text at the first NUL, which drops the terminator.
  text.resize(text.find('\0'));
  return text;
}

// The client ids of the listing's line for `name`.
std::vector<ViUInt32> clientsOf(const std::string& listing, const std::string& name) {
  std::istringstream lines(listing);
  std::string line;
  std::vector<ViUInt32> ids;
  while (std::getline(lines, line)) {
    // Only lines that start with the name followed by a tab match, so "listed" does not pick up a
    // line for "listed2".
    if (line.compare(0, name.size() + 1, name + "\t") != 0) continue;
    // The client ids are the last tab-separated field, separated by commas; for example, a line
    // ending "\t3,7" gives {3, 7}.
    std::istringstream clients(line.substr(line.rfind('\t') + 1));
    std::string client;
    while (std::getline(clients, client, ',')) ids.push_back(static_cast<ViUInt32>(std::stoul(client)));
  }
  return ids;
}

class RemoteSessions : public ::testing::Test {
 protected:
  // The debug test's device, for the resolver of this process: configured
  // before anything resolves a resource.
  static void SetUpTestSuite() {
    // Points the named environment variable at the device configuration that the debug test needs.
    // If that fails, the assert stops the suite's setup.
    ASSERT_TRUE(testing_support::configureStandin("VOSYSAPI_STANDIN_CONFIG", "remote-sessions-devices.conf",
                                                  testing_support::kPalDevice));
  }
};

TEST_F(RemoteSessions, TwoProcessesShareASessionUntilOneClosesIt) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession vi = 0;
  // pendingError(0) reads the error recorded without a session, which is where a failed open
  // leaves its description.
  ASSERT_EQ(remote_testing::openRemote(server, "shared", &vi), 0) << pendingError(0).second;
  ASSERT_EQ(tovik_ConfigureFrequency(vi, "0", 1234.0), 0);

  ClientProcess second;
  // A second process attaches by name and port. Its answers are the status and then any value, as
  // text.
  ASSERT_EQ(second.ask("attach " + place(server, "shared")), "0");
  EXPECT_EQ(second.ask("get"), "0 1234");
  EXPECT_EQ(second.ask("set 2345"), "0");
  EXPECT_EQ(second.ask("detach"), "0");
  // Detaching left the session to this client, with what the other set.
  EXPECT_EQ(frequencyOf(vi), 2345.0);
  // After detaching, the second process's handle no longer works, but the session lives on.
  EXPECT_EQ(second.ask("get"), said(TOVIK_ERROR_INVALID_SESSION_HANDLE) + " 0");

  ClientProcess third;
  ASSERT_EQ(third.ask("attach " + place(server, "shared")), "0");
  // Any attached client can close the session, not only the one that opened it.
  EXPECT_EQ(third.ask("close"), "0");
  // Closing ended it for every client.
  ViReal64 frequency = 0;
  // The first client's handle now fails, the error names the session, and even closing it reports
  // an invalid handle.
  EXPECT_EQ(tovik_GetAttributeViReal64(vi, "0", kFrequency, &frequency), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  const auto error = pendingError(vi);
  EXPECT_EQ(error.first, TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_NE(error.second.find("'shared'"), std::string::npos) << error.second;
  EXPECT_EQ(tovik_close(vi), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(third.ask("attach " + place(server, "shared")), said(tovik_remote::kRemoteNoSuchSession));
  // The name is free again.
  ASSERT_EQ(remote_testing::openRemote(server, "shared", &vi), 0);
  ViSession twin = 0;
  // A second open of a name still in use is refused rather than attached.
  EXPECT_EQ(remote_testing::openRemote(server, "shared", &twin), tovik_remote::kRemoteSessionExists);
  EXPECT_NE(pendingError(0).second.find("'shared'"), std::string::npos);
  EXPECT_EQ(tovik_close(vi), 0);

  const std::string log = server.log();
  // Each step in the session's life leaves its own line in the server's log. The release line is
  // matched only up to where the client id begins.
  for (const char* event : {"opened", "attached", "detached", "released (closed by client "})
    EXPECT_NE(log.find(event), std::string::npos) << event << "\n" << log;
}

TEST_F(RemoteSessions, TheListingShowsEachSessionsClientsAndRevokingTakesOneAway) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession first = 0;
  ViSession other = 0;
  // Two sessions on different resources, so that filtering by resource can be seen to leave one
  // out.
  ASSERT_EQ(remote_testing::openRemote(server, "listed", &first, remote_testing::kOptions, "DevA"), 0);
  ASSERT_EQ(remote_testing::openRemote(server, "elsewhere", &other, remote_testing::kOptions, "DevB"), 0);
  ClientProcess second;
  ASSERT_EQ(second.ask("attach " + place(server, "listed")), "0");

  const std::string all = listSessions(server);
  EXPECT_NE(all.find("listed\tDevA\t"), std::string::npos) << all;
  EXPECT_NE(all.find("elsewhere\tDevB\t"), std::string::npos) << all;
  EXPECT_EQ(listSessions(server, "DevB").find("listed"), std::string::npos);
  // A resource with no sessions lists as an empty text, not as an error.
  EXPECT_EQ(listSessions(server, "NoSuchDevice"), "");
  const std::vector<ViUInt32> clients = clientsOf(all, "listed");
  ASSERT_EQ(clients.size(), 2u) << all;

  // The second process's attachment is the later one.
  const ViUInt32 revoked = clients[1];
  // Revoking removes just that client from the session; the session and its first client stay.
  EXPECT_EQ(tovik_RevokeControl(first, const_cast<ViUInt32*>(&revoked)), 0);
  EXPECT_EQ(clientsOf(listSessions(server), "listed"), std::vector<ViUInt32>{clients[0]});
  // The revoked process's calls now fail as if its handle were closed, and its error text says the
  // control was revoked.
  EXPECT_EQ(second.ask("get"), said(TOVIK_ERROR_INVALID_SESSION_HANDLE) + " 0");
  const std::string description = second.ask("error");
  EXPECT_NE(description.find("revoked"), std::string::npos) << description;
  // A client the session does not have, and a handle that is no remote session.
  EXPECT_EQ(tovik_RevokeControl(first, const_cast<ViUInt32*>(&revoked)), TOVIK_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(tovik_RevokeControl(first, nullptr), TOVIK_ERROR_NULL_POINTER);
  EXPECT_EQ(frequencyOf(first), frequencyOf(first));  // the revoking client goes on
  EXPECT_EQ(tovik_close(first), 0);
  EXPECT_EQ(tovik_close(other), 0);
  // With both sessions closed, the whole listing is empty.
  EXPECT_EQ(listSessions(server), "");
}

// The exports ask the family of the device the resource names; the
// simulated device's passes both calls on to the Remote family.
TEST_F(RemoteSessions, TheExportsAskTheServerAboutASimulatedDevice) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  std::string where = "127.0.0.1:" + std::to_string(server.port());
  const auto initialized = [&where] {
    // The answer starts at 2, which is neither VI_FALSE nor VI_TRUE, so an output the call never
    // wrote can be told apart; the check after the server stops expects it still to be 2.
    ViBoolean answer = 2;
    const ViStatus status = tovik_IsSessionInitialized(kDevice, &where[0], &answer);
    return std::make_pair(status, static_cast<int>(answer));
  };
  const auto listed = [&where](ViInt32 size, std::string& text) {
    // The buffer is filled with '#', so the cut below shows where the export wrote its NUL. A size
    // of 0 passes a null buffer and asks only for the size needed.
    text.assign(static_cast<size_t>(size > 0 ? size : 0), '#');
    const ViStatus status = tovik_GetOpenSessionsInformation(kDevice, &where[0], &size, size > 0 ? &text[0] : nullptr);
    // min covers the case where no NUL was written and find returns npos.
    text.resize(std::min(text.size(), text.find('\0')));
    return status;
  };
  // Before any session exists the device is not initialized, and the call itself still succeeds.
  EXPECT_EQ(initialized(), std::make_pair(0, int{VI_FALSE})) << pendingError(0).second;

  ViSession vi = 0;
  ViSession other = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "on-device", &vi, remote_testing::kOptions, kDevice), 0);
  ASSERT_EQ(remote_testing::openRemote(server, "elsewhere", &other, remote_testing::kOptions, "DevB"), 0);
  ClientProcess second;
  ASSERT_EQ(second.ask("attach " + place(server, "on-device")), "0");
  // A session on the device, with two clients attached, makes the device initialized.
  EXPECT_EQ(initialized(), std::make_pair(0, int{VI_TRUE}));

  std::string text;
  const ViStatus needed = listed(0, text);
  ASSERT_GT(needed, 0) << pendingError(0).second;
  EXPECT_EQ(listed(needed, text), 0);
  EXPECT_EQ(text, listSessions(server, kDevice));
  EXPECT_EQ(clientsOf(text, "on-device").size(), 2u) << text;
  EXPECT_EQ(text.find("elsewhere"), std::string::npos) << text;
  // One byte short: cut, and the size needed back.
  const std::string whole = text;
  // With needed - 1 bytes, the export returns needed again and writes needed - 2 characters plus a
  // NUL; for example, needed 40 gives 38 characters.
  EXPECT_EQ(listed(needed - 1, text), needed);
  EXPECT_EQ(text, whole.substr(0, static_cast<size_t>(needed) - 2));

  EXPECT_EQ(tovik_close(vi), 0);
  EXPECT_EQ(second.ask("get"), said(TOVIK_ERROR_INVALID_SESSION_HANDLE) + " 0");
  EXPECT_EQ(initialized(), std::make_pair(0, int{VI_FALSE}));
  // Only "elsewhere", on another device, is left, so the size needed is 1: just the terminator.
  EXPECT_EQ(listed(0, text), 1);
  EXPECT_EQ(tovik_close(other), 0);

  // The Remote family's refusals come back as it gave them.
  EXPECT_EQ(tovik_IsSessionInitialized(kDevice, &where[0], nullptr), TOVIK_ERROR_NULL_POINTER);
  EXPECT_NE(pendingError(0).second.find("initialized is null"), std::string::npos);
  EXPECT_EQ(server.stop(), 0);
  // Once the server has stopped, the call fails with kRemoteUnavailable and leaves the answer at
  // 2.
  EXPECT_EQ(initialized(), std::make_pair(tovik_remote::kRemoteUnavailable, 2));
  EXPECT_NE(pendingError(0).second.find(where), std::string::npos);
}

// A simulated session's resource ("Dev1") is no device the system
// configuration lists: the exports reach the simulator once an IVI logical
// name of that resource says it is simulated, as the README shows; without
// one they refuse it as any unknown resource.
TEST_F(RemoteSessions, TheExportsListASimulatedSessionsResourceByItsLogicalName) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  std::string where = "127.0.0.1:" + std::to_string(server.port());
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "simulated", &vi), 0);
  ViBoolean unknown = VI_FALSE;
  // Without a logical name, "Dev1" is refused as a bad option value.
  EXPECT_EQ(tovik_IsSessionInitialized("Dev1", &where[0], &unknown), TOVIK_ERROR_BAD_OPTION_VALUE);
  const std::string names = ::testing::TempDir() + "logical-names-" + std::to_string(getpid()) + ".conf";
  // A logical name Dev1 that resolves to itself, with the option string the simulated sessions
  // use.
  std::ofstream(names) << "[LogicalName Dev1]\nResourceName = Dev1\nOptionString = " << remote_testing::kOptions
                       << "\n";
  // The scoped variable points the resolver at this file only until the test ends.
  remote_testing::ScopedEnvironment logicalNames("IVI_STANDIN_CONFIG", names);
  ViBoolean initialized = VI_FALSE;
  EXPECT_EQ(tovik_IsSessionInitialized("Dev1", &where[0], &initialized), 0) << pendingError(0).second;
  EXPECT_EQ(initialized, VI_TRUE);
  ViInt32 size = 0;
  const ViStatus needed = tovik_GetOpenSessionsInformation("Dev1", &where[0], &size, nullptr);
  ASSERT_GT(needed, 0) << pendingError(0).second;
  std::string text(static_cast<size_t>(needed), '\0');
  size = needed;
  ASSERT_EQ(tovik_GetOpenSessionsInformation("Dev1", &where[0], &size, &text[0]), 0);
  text.resize(text.find('\0'));
  // This process is the session's client: it sees its id.
  EXPECT_EQ(text.rfind("simulated\tDev1\t", 0), 0u) << text;
  EXPECT_EQ(clientsOf(text, "simulated").size(), 1u) << text;
  EXPECT_EQ(tovik_close(vi), 0);
  unlink(names.c_str());
}

// Where the simulator finds the Remote family when the loader's path does
// not: beside it as the build tree has it (simulator/, plugins/) and as the
// install has it (lib/tovik/simulator, lib/tovik/remote); nowhere, a
// refusal that says where it looked.
TEST_F(RemoteSessions, TheSimulatorFindsTheRemoteFamilyWhereTheBuildAndTheInstallPutIt) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "found", &vi, remote_testing::kOptions, kDevice), 0);

  const std::string simulator = TOVIK_PAL_SIMULATOR;
  // file keeps its leading '/', so it joins a folder with no separator added.
  const std::string file = simulator.substr(simulator.rfind('/'));
  const std::string root = ::testing::TempDir() + "remote-layouts-" + std::to_string(getpid());
  const std::string install = root + "/install/lib/tovik";
  // Parents come before their children, so mkdir succeeds in this order, and walking the list in
  // reverse at the end removes children first.
  const std::vector<std::string> folders{root, root + "/install", root + "/install/lib", install,
                                         install + "/simulator", install + "/remote", root + "/alone",
                                         root + "/alone/simulator"};
  const std::vector<std::pair<std::string, std::string>> links{
      {simulator, install + "/simulator" + file},
      {TOVIK_REMOTE_FAMILY, install + "/remote/libtovikremote.so"},
      {simulator, root + "/alone/simulator" + file}};
  for (const std::string& folder : folders) mkdir(folder.c_str(), 0755);
  for (const auto& link : links) {
    // Removes any link left by an earlier run, because symlink fails on a path that already
    // exists.
    unlink(link.second.c_str());
    ASSERT_EQ(symlink(link.first.c_str(), link.second.c_str()), 0) << link.second;
  }

  struct Layout {
    const char* name;
    std::string simulatorFolder;
    std::string answer;
  };
  const Layout layouts[] = {
      {"build tree", simulator.substr(0, simulator.rfind('/')), "0 1"},
      {"install", install + "/simulator", "0 1"},
      {"nowhere", root + "/alone/simulator", said(TOVIK_ERROR_NO_PLUGIN_INSTALLED) + " 2"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // Each layout runs in its own process. The loader's path holds only the simulator's folder and
    // the platform libraries, so the Remote family can be found only by the simulator's own
    // search.
    ClientProcess client({"LD_LIBRARY_PATH=" + layout.simulatorFolder + ":" + TOVIK_PLATFORM_LIBRARY_PATH});
    EXPECT_EQ(client.ask("initialized " + std::string(kDevice) + " 127.0.0.1:" + std::to_string(server.port())),
              layout.answer);
    // A failed search must describe itself: its status, the export that asked, the library's name
    // and the path it tried beside the simulator's folder.
    if (layout.answer != "0 1") {
      const std::string error = client.ask("error");
      EXPECT_EQ(error.rfind(said(TOVIK_ERROR_NO_PLUGIN_INSTALLED) + " ", 0), 0u) << error;
      for (const std::string& part : {std::string("IsSessionInitialized: "), std::string("libtovikremote.so"),
                                      layout.simulatorFolder + "/../remote/libtovikremote.so"})
        EXPECT_NE(error.find(part), std::string::npos) << part << "\n" << error;
    }
  }
  EXPECT_EQ(tovik_close(vi), 0);
  for (const auto& link : links) unlink(link.second.c_str());
  // Walking the list in reverse removes each folder after the folders inside it.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) rmdir(folder->c_str());
}

TEST_F(RemoteSessions, ThreadsShareAHandleAndAProcessExitsWithCallsInFlight) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  ViSession vi = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "threads", &vi), 0);
  // Each thread sets and reads back 40 frequencies on its own channel, giving 80 statuses. A read
  // that does not match pushes -1, so the expected 80 zeros fail on any mismatch.
  auto work = [vi](const char* channel, ViReal64 base, std::vector<ViStatus>& statuses) {
    for (int i = 0; i < 40; ++i) {
      ViReal64 frequency = 0;
      statuses.push_back(tovik_ConfigureFrequency(vi, channel, base + i));
      statuses.push_back(tovik_GetAttributeViReal64(vi, channel, kFrequency, &frequency));
      if (frequency != base + i) statuses.push_back(-1);
    }
  };
  // The session's lock, which the engine ties to a thread, held across the
  // calls of both threads.
  ViBoolean locked = VI_FALSE;
  ASSERT_EQ(tovik_LockSession(vi, &locked), 0);
  EXPECT_EQ(locked, VI_TRUE);
  std::vector<ViStatus> first;
  std::vector<ViStatus> second;
  // std::ref lets each thread fill a vector owned here; the vectors are read only after join.
  std::thread one(work, "0", 1000.0, std::ref(first));
  std::thread other(work, "1", 2000.0, std::ref(second));
  one.join();
  other.join();
  EXPECT_EQ(first, std::vector<ViStatus>(80, 0));
  EXPECT_EQ(second, std::vector<ViStatus>(80, 0));
  EXPECT_EQ(tovik_UnlockSession(vi, &locked), 0);
  EXPECT_EQ(locked, VI_FALSE);
  EXPECT_EQ(tovik_close(vi), 0);

  // A process that returns from main while two threads are inside calls.
  for (int round = 0; round < 3; ++round) {
    ClientProcess busy;
    ASSERT_EQ(busy.ask("open " + place(server, ("busy-" + std::to_string(round)).c_str())), "0");
    ASSERT_EQ(busy.ask("busy"), "0");
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 30 * round));
    // exit must return 0: the process ends normally even though calls are still in flight.
    EXPECT_EQ(busy.exit(), 0) << "round " << round;
  }
}

TEST_F(RemoteSessions, ADebugSessionReadsTheDevicesSessionAndChangesNothing) {
  Server server;
  ASSERT_TRUE(server.started()) << server.log();
  // The debug open finds the server through TOVIK_REMOTE_SERVER, not through its arguments.
  remote_testing::ScopedEnvironment where("TOVIK_REMOTE_SERVER", "127.0.0.1:" + std::to_string(server.port()));
  ViSession owner = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "device", &owner, remote_testing::kOptions, "PXI1Slot2"), 0);
  ASSERT_EQ(tovik_ConfigureFrequency(owner, "0", 4321.0), 0);

  ViSession debug = 0;
  // DebugSession:1 attaches to the session already open for the device, and fails when none is
  // open.
  ASSERT_EQ(tovik_InitWithOptions("PXI1Slot2", VI_FALSE, VI_FALSE, "DriverSetup=DebugSession:1", &debug), 0)
      << pendingError(0).second;
  EXPECT_EQ(frequencyOf(debug), 4321.0);
  // Refused, and described alike by both error accessors.
  EXPECT_EQ(tovik_ConfigureFrequency(debug, "0", 1.0), tovik_remote::kRemoteReadOnly);
  ViStatus code = 0;
  char described[1024] = "";
  EXPECT_EQ(YM_tovik_GetError(debug, &code, sizeof described, described), 0);
  EXPECT_EQ(code, tovik_remote::kRemoteReadOnly);
  // The refusal is repeated, so that pendingError meets the same refusal that YM_tovik_GetError
  // described.
  EXPECT_EQ(tovik_ConfigureFrequency(debug, "0", 1.0), tovik_remote::kRemoteReadOnly);
  EXPECT_EQ(pendingError(debug), std::make_pair(tovik_remote::kRemoteReadOnly, std::string(described)));
  // The owner's value is unchanged by the refused writes.
  EXPECT_EQ(frequencyOf(owner), 4321.0);
  EXPECT_NE(server.log().find("(read-only)"), std::string::npos);
  EXPECT_NE(server.log().find("refused tovik_ConfigureFrequency from "), std::string::npos) << server.log();
  // Closing a debug session only detaches it.
  EXPECT_EQ(tovik_close(debug), 0);
  EXPECT_EQ(frequencyOf(owner), 4321.0);
  EXPECT_EQ(tovik_close(owner), 0);
  // With no session for the device, a debug open finds nothing.
  EXPECT_EQ(tovik_InitWithOptions("PXI1Slot2", VI_FALSE, VI_FALSE, "DriverSetup=DebugSession:1", &debug),
            tovik_remote::kRemoteNoSuchSession);
}

TEST_F(RemoteSessions, ASessionWhoseClientsAreGoneIsReleasedWhenIdle) {
  // A short idle timeout of 1, so the orphaned session's release can be awaited within the test.
  Server server({"--idle-timeout", "1"});
  ASSERT_TRUE(server.started()) << server.log();
  ViSession kept = 0;
  ASSERT_EQ(remote_testing::openRemote(server, "kept", &kept), 0);
  {
    ClientProcess orphaning;
    ASSERT_EQ(orphaning.ask("open " + place(server, "orphan")), "0");
    // Killing the process leaves its session with no client, without any detach or close.
    orphaning.kill();
  }
  const auto start = remote_testing::Clock::now();
  // Polls every 50 ms, for up to 20 seconds, until the release line appears.
  while (server.log().find("'orphan' idle-released") == std::string::npos && remote_testing::secondsSince(start) < 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(server.log().find("'orphan' idle-released"), std::string::npos) << server.log();
  // A session whose client lives stays, however idle.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The orphan is gone from the listing, while the kept session remains and still serves calls.
  EXPECT_EQ(listSessions(server).find("orphan"), std::string::npos);
  EXPECT_NE(listSessions(server).find("kept"), std::string::npos);
  EXPECT_EQ(tovik_ConfigureFrequency(kept, "0", 100.0), 0);
  EXPECT_EQ(tovik_close(kept), 0);
}

TEST_F(RemoteSessions, TheRemoteFamilyStartsAndStopsALocalServer) {
  ViInt32 port = 0;
  // With 0 as the second argument, a positive port comes back, and sessions can then open on it.
  ASSERT_EQ(tovik_AllocateServer(&port, 0), 0) << pendingError(0).second;
  ASSERT_GT(port, 0);
  ViSession vi = 0;
  ASSERT_EQ(YM_tovik_InitializeWithChannelsForGrpcSession("Dev1", "0", VI_FALSE, remote_testing::kOptions, "allocated",
                                                          "127.0.0.1", static_cast<ViUInt32>(port), &vi, 0, nullptr),
            0);
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 100.0), 0);
  EXPECT_EQ(tovik_FreeServer(port), 0);
  // After FreeServer, both the session's calls and its close report that the server is
  // unavailable.
  EXPECT_EQ(tovik_ConfigureFrequency(vi, "0", 100.0), tovik_remote::kRemoteUnavailable);
  EXPECT_EQ(tovik_close(vi), tovik_remote::kRemoteUnavailable);
  // Freeing the same port a second time is refused.
  EXPECT_EQ(tovik_FreeServer(port), IVI_ERROR_INVALID_VALUE);
  EXPECT_EQ(tovik_AllocateServer(nullptr, 0), TOVIK_ERROR_NULL_POINTER);
  // 70000, a value beyond 16 bits, is refused.
  EXPECT_EQ(tovik_AllocateServer(&port, 70000), IVI_ERROR_INVALID_VALUE);
}

}  // namespace
