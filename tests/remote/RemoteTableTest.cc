// Every application function of the API table, called with the same
// arguments on a simulated generator opened here and on one that
// tovik-server holds: the same status, the same bytes written through every
// pointer, buffer and output array, the same pending error and description
// afterwards. Driven by the generated export catalogue, so a function the
// table or the simulator gains is compared without an edit here; nothing
// compares a description with a text of its own.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../simulator/Calibration.h"
#include "RemoteFunctions.h"
#include "RemoteTesting.h"
#include "api/ExportCatalogue.h"

// The calibration adjustments' arrays carry no count: a remote session sends
// as many values as the simulated generator reads.
static_assert(tovik_remote::kCalibrationPoints == sim::kCalPoints,
              "a remote session sends another number of calibration points than the simulator reads");

namespace {

using remote_testing::Server;

// Plausible arguments reach the simulator's work and its read-backs; hostile
// ones (null pointers, negative counts, NaN) its refusals.
enum class Profile { kPlausible, kHostile };

constexpr int kElements = 64;     // every array
constexpr int kTextBytes = 1024;  // every text buffer
constexpr const char* kFile = "/nonexistent-remote-table/waveform.bin";

// What earlier calls created, for the calls that take it (per session).
struct Handles {
  ViInt32 waveform = 0;
  ViInt32 sequence = 0;
  ViInt32 frequencyList = 0;
};

bool has(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

bool isOutputArray(const catalogue::Param& p) {
  return p.shape == 'a' && (std::strcmp(p.type, "ViChar[]") == 0 || p.returnCode >= 0);
}

}  // namespace

class ArgumentSource {
 public:
  ArgumentSource(const catalogue::Export& e, ViSession vi, Profile profile, const Handles& handles)
      : export_(e), slots_(static_cast<size_t>(e.paramCount)), texts_(static_cast<size_t>(e.paramCount)) {
    for (int i = 0; i < e.paramCount; ++i) fill(i, vi, profile, handles);
  }

  template <typename T>
  T value(int index) {
    T result;
    std::memcpy(&result, slots_[static_cast<size_t>(index)].bytes.data(), sizeof result);
    return result;
  }
  template <typename T>
  T* pointer(int index) {
    Slot& slot = slots_[static_cast<size_t>(index)];
    return slot.null ? nullptr : reinterpret_cast<T*>(slot.bytes.data());
  }

  // The bytes of every pointer, buffer and output array after the call.
  std::string written(int index) const {
    const Slot& slot = slots_[static_cast<size_t>(index)];
    return std::string(slot.bytes.begin(), slot.bytes.end());
  }
  bool isOutput(int index) const {
    const catalogue::Param& p = export_.params[index];
    return (p.shape == 'p' || isOutputArray(p)) && !slots_[static_cast<size_t>(index)].null;
  }

  void takeHandles(Handles& handles) {
    for (int i = 0; i < export_.paramCount; ++i) {
      const std::string name = export_.params[i].name;
      if (export_.params[i].shape != 'p' || slots_[static_cast<size_t>(i)].null) continue;
      ViInt32* target = name == "waveformHandle"        ? &handles.waveform
                        : name == "sequenceHandle"      ? &handles.sequence
                        : name == "frequencyListHandle" ? &handles.frequencyList
                                                        : nullptr;
      if (target != nullptr) *target = value<ViInt32>(i);
    }
  }

 private:
  struct Slot {
    std::vector<unsigned char> bytes;  // operator new's alignment suits every element type
    bool null = false;
  };

  template <typename T>
  void store(int index, T v) {
    Slot& slot = slots_[static_cast<size_t>(index)];
    slot.bytes.resize(sizeof v);
    std::memcpy(slot.bytes.data(), &v, sizeof v);
  }

  // Whether another parameter names this one as its count or size.
  bool countsOrSizes(const std::string& name, bool& text) const {
    for (int i = 0; i < export_.paramCount; ++i) {
      const catalogue::Param& p = export_.params[i];
      if ((p.count && name == p.count) || (p.size && name == p.size)) {
        text = std::strcmp(p.type, "ViChar[]") == 0;
        return true;
      }
    }
    return false;
  }

  const char* text(const std::string& name) const {
    if (has(name, "channel") || has(name, "Channel")) return "0";
    if (has(name, "Name") && !has(name, "channel")) return "remote";
    if (name == "script") return "script remote\n  generate remote\nend script";
    if (has(name, "file") || has(name, "Path")) return kFile;
    if (has(name, "trigger") || has(name, "Trigger")) return "ScriptTrigger0";
    if (has(name, "Source") || name == "source" || has(name, "Terminal")) return "PFI0";
    if (has(name, "ndpoint")) return "FIFOEndpoint0";
    return "0";
  }

  double real(const std::string& name) const {
    if (has(name, "requency")) return 1000;
    if (has(name, "ampleRate")) return 1e6;
    if (has(name, "mplitude")) return 1;
    if (has(name, "mpedance")) return 50;
    if (has(name, "ain")) return 0.5;
    if (has(name, "uration")) return 1e-3;
    return 0.25;
  }

  ViInt32 integer(const std::string& name, const Handles& handles) const {
    bool textSize = false;
    if (countsOrSizes(name, textSize)) return textSize ? kTextBytes : kElements;
    if (name == "waveformHandle") return handles.waveform;
    if (name == "sequenceHandle") return handles.sequence;
    if (name == "frequencyListHandle") return handles.frequencyList;
    if (has(name, "ize") || has(name, "ength")) return kElements;
    if (name == "maxTime") return 10;
    if (name == "index" || name == "waveform" || has(name, "Count")) return 1;
    return 0;
  }

  void fill(int index, ViSession vi, Profile profile, const Handles& handles) {
    const catalogue::Param& p = export_.params[index];
    const std::string name = p.name;
    const std::string type = p.type;
    const bool hostile = profile == Profile::kHostile;
    Slot& slot = slots_[static_cast<size_t>(index)];
    if (p.shape == 'v') {
      if (type == "ViConstString") {
        texts_[static_cast<size_t>(index)] = text(name);
        return store<ViConstString>(index, hostile ? nullptr : texts_[static_cast<size_t>(index)].c_str());
      }
      if (name == "vi") return store<ViSession>(index, vi);
      if (type == "ViReal64") return store<ViReal64>(index, hostile ? std::nan("") : real(name));
      if (type == "ViBoolean") return store<ViBoolean>(index, hostile ? 2 : VI_TRUE);
      if (type == "ViInt16") return store<ViInt16>(index, hostile ? -1 : 100);
      if (type == "ViInt64") return store<ViInt64>(index, hostile ? -1 : 1);
      if (type == "ViAttr") return store<ViAttr>(index, hostile ? 0 : 1250104);  // IVIFGEN_ATTR_FUNC_FREQUENCY
      if (type == "ViStatus") return store<ViStatus>(index, TOVIK_ERROR_INVALID_SESSION_HANDLE);
      if (type == "ViSession" || type == "ViUInt32") return store<ViUInt32>(index, hostile ? 0xFFFFFFFFu : 1);
      // ViInt32; a hostile wait stays short: -1 would wait without end.
      return store<ViInt32>(index, hostile ? (name == "maxTime" ? -7 : -1) : integer(name, handles));
    }
    slot.null = hostile;
    if (p.shape == 'p') {
      slot.bytes.assign(static_cast<size_t>(p.width), 0x5A);
      return;
    }
    if (type == "ViChar[]") {
      slot.bytes.assign(kTextBytes, '#');
      return;
    }
    // An input array without a count holds exactly what the device reads
    // of it, so that a client reading more reads past its end.
    const int elements = isOutputArray(p) || p.count != nullptr ? kElements : static_cast<int>(sim::kCalPoints);
    slot.bytes.assign(static_cast<size_t>(elements) * static_cast<size_t>(p.width), 0xA5);
    if (isOutputArray(p)) return;
    for (int i = 0; i < elements; ++i) {
      unsigned char* element = slot.bytes.data() + static_cast<size_t>(i) * static_cast<size_t>(p.width);
      if (type == "ViReal64[]") {
        const ViReal64 v = real(name);
        std::memcpy(element, &v, sizeof v);
      } else if (type == "ViInt32[]") {
        const ViInt32 v = name == "waveformHandlesArray" ? handles.waveform
                          : has(name, "arker")           ? 0
                          : has(name, "ampleCounts")     ? kElements
                                                         : 1;
        std::memcpy(element, &v, sizeof v);
      } else if (type == "ViInt16[]") {
        const ViInt16 v = 1000;
        std::memcpy(element, &v, sizeof v);
      } else if (type == "ComplexF64[]") {
        const ViComplexF64 v{0.25, 0.0};
        std::memcpy(element, &v, sizeof v);
      } else if (type == "ComplexI16[]") {
        const ViComplexI16 v{1000, 0};
        std::memcpy(element, &v, sizeof v);
      } else {
        *element = 'x';
      }
    }
  }

  const catalogue::Export& export_;
  std::vector<Slot> slots_;
  std::vector<std::string> texts_;
};

#include "api/ExportInvokers.inc"

namespace {

bool isApplicationFunction(const catalogue::Export& e) {
  return std::strcmp(e.table, "main") == 0 && std::strncmp(e.symbol, "tovik_", 6) == 0;
}

bool opensOrCloses(const catalogue::Export& e) {
  return std::strcmp(e.frame, "opening") == 0 || std::strcmp(e.frame, "closing") == 0;
}

class RemoteTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Server(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Server* server_;
};

Server* RemoteTable::server_ = nullptr;

TEST_F(RemoteTable, EveryApplicationFunctionIsServedOrAnsweredByTheClient) {
  for (const catalogue::Export& e : catalogue::kExports) {
    if (!isApplicationFunction(e)) continue;
    const std::string entry = std::string("main.") + e.entry;
    bool found = false;
    for (const tovik_remote::FunctionInfo& f : tovik_remote::kFunctions) found = found || entry == f.entry;
    for (const tovik_remote::LocalEntry& l : tovik_remote::kLocalEntries) found = found || entry == l.entry;
    EXPECT_TRUE(found) << e.symbol;
  }
}

TEST_F(RemoteTable, EveryFunctionBehavesAsOnALocalSession) {
  ASSERT_TRUE(server_->started()) << server_->log();
  ViSession local = 0;
  ViSession remote = 0;
  ASSERT_EQ(tovik_InitializeWithChannels("Dev1", "0,1", VI_FALSE, remote_testing::kOptions, &local), 0);
  ASSERT_EQ(remote_testing::openRemote(*server_, "table", &remote), 0) << remote_testing::pendingError(0).second;

  int compared = 0;
  for (const Profile profile : {Profile::kPlausible, Profile::kHostile}) {
    Handles localHandles;
    Handles remoteHandles;
    for (const catalogue::Export& e : catalogue::kExports) {
      if (!isApplicationFunction(e) || opensOrCloses(e)) continue;
      SCOPED_TRACE(std::string(e.symbol) + (profile == Profile::kPlausible ? " (plausible)" : " (hostile)"));
      ArgumentSource here(e, local, profile, localHandles);
      ArgumentSource there(e, remote, profile, remoteHandles);
      const ViStatus localStatus = e.invoke(here);
      const ViStatus remoteStatus = e.invoke(there);
      const auto localError = remote_testing::pendingError(local);
      const auto remoteError = remote_testing::pendingError(remote);
      EXPECT_EQ(remoteStatus, localStatus);
      for (int i = 0; i < e.paramCount; ++i) {
        if (here.isOutput(i)) {
          EXPECT_EQ(there.written(i), here.written(i)) << e.params[i].name;
        }
      }
      EXPECT_EQ(remoteError.first, localError.first);
      EXPECT_EQ(remoteError.second, localError.second);
      here.takeHandles(localHandles);
      there.takeHandles(remoteHandles);
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(tovik_close(remote), 0);
  EXPECT_EQ(tovik_close(local), 0);
}

}  // namespace

namespace {

// A pending description read into a buffer of `size` bytes: what GetError
// returned, the code and the buffer's bytes.
std::string readInto(ViSession vi, ViInt32 size) {
  std::string buffer(static_cast<size_t>(size), '#');
  ViStatus code = 0;
  const ViStatus status = tovik_GetError(vi, &code, size, &buffer[0]);
  return std::to_string(status) + " " + std::to_string(code) + " " + buffer;
}

}  // namespace

// A description in a language of several bytes a character, read into every
// buffer too short for it and then whole: cut where a local session cuts it,
// on whole characters, and the size it needs back.
TEST_F(RemoteTable, ShortDescriptionBuffersAreCutAsOnALocalSession) {
  ASSERT_TRUE(server_->started()) << server_->log();
  for (const char* language : {"jp", "ko", "ch", "fr"}) {
    SCOPED_TRACE(language);
    const std::string options = std::string(remote_testing::kOptions) + ";Language:" + language;
    ViSession local = 0;
    ViSession remote = 0;
    ASSERT_EQ(tovik_InitializeWithChannels("Dev1", "0,1", VI_FALSE, options.c_str(), &local), 0);
    ASSERT_EQ(remote_testing::openRemote(*server_, (std::string("cut-") + language).c_str(), &remote, options.c_str()),
              0);
    for (const ViSession vi : {local, remote}) EXPECT_LT(tovik_ConfigureFrequency(vi, "0", -5.0), 0);
    ViStatus code = 0;
    const ViStatus needed = tovik_GetError(local, &code, 0, nullptr);
    ASSERT_GT(needed, 1);
    EXPECT_EQ(tovik_GetError(remote, &code, 0, nullptr), needed);
    for (ViInt32 size = 1; size <= needed; ++size) {
      const std::string expected = readInto(local, size);
      ASSERT_EQ(readInto(remote, size), expected) << "size " << size;
    }
    // Read whole, the error is gone on both.
    EXPECT_EQ(remote_testing::pendingError(remote), remote_testing::pendingError(local));
    EXPECT_EQ(tovik_close(remote), 0);
    EXPECT_EQ(tovik_close(local), 0);
  }
}
