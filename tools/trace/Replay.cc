// Replaying a raw trace through the library.
#include "Replay.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Arguments.h"
#include "Calls.h"
#include "tovik/tovik.h"

namespace tracetool {

namespace {

// Buffers from this size on are mapped, so that a large buffer costs only
// the pages the call writes.
constexpr uint64_t kMappedBuffer = uint64_t{1} << 20;
// A larger buffer than this is not made: the call is not replayed.
constexpr uint64_t kLargestBuffer = uint64_t{1} << 32;
// A text buffer whose caller promised room for any text (a negative size).
constexpr uint64_t kUnsizedText = uint64_t{1} << 20;

// Memory for one argument: 8-byte aligned, zeroed, reused from call to call.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { release(); }

  // `bytes` zeroed bytes (and a zero after them); null when more than the
  // replay makes.
  void* zeroed(uint64_t bytes) {
    release();
    if (bytes > kLargestBuffer) return nullptr;
    if (bytes >= kMappedBuffer) {
      void* map = mmap(nullptr, bytes + 8, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (map == MAP_FAILED) return nullptr;
      mapped_ = map;
      mappedSize_ = bytes + 8;
      return map;
    }
    small_.assign(bytes / 8 + 1, 0);
    return small_.data();
  }
  void release() {
    if (mapped_ != nullptr) munmap(mapped_, mappedSize_);
    mapped_ = nullptr;
  }

 private:
  std::vector<uint64_t> small_;
  void* mapped_ = nullptr;
  size_t mappedSize_ = 0;
};

// What the replay knows of one argument of the call being made.
struct Slot {
  bool null = false;
  bool sized = true;  // false: a text buffer whose size the call's session reports
  void* data = nullptr;
  uint64_t bytes = 0;
  int64_t integer = 0;  // a scalar's value, as recorded
};

// What one replaying thread works with, reused from call to call.
struct Workspace {
  ArgumentSource arguments;
  Results replayed;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (true) {
    const size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

}  // namespace

bool simulates(const std::string& options) {
  for (std::string_view entry : split(options, ',')) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos || !equalsIgnoringCase(trimmed(entry.substr(0, equals)), "Simulate"))
      continue;
    const std::string_view value = trimmed(entry.substr(equals + 1));
    return value == "1" || equalsIgnoringCase(value, "true") || equalsIgnoringCase(value, "VI_TRUE");
  }
  return false;
}

std::string simulatedOptions(const std::string& options, const std::string& model, const std::string& bus) {
  std::string engine, driverSetup;
  for (std::string_view entry : split(options, ',')) {
    if (trimmed(entry).empty()) continue;
    const size_t equals = entry.find('=');
    const std::string_view name = trimmed(entry.substr(0, equals));
    if (equalsIgnoringCase(name, "Simulate")) continue;
    if (equals != std::string_view::npos && equalsIgnoringCase(name, "DriverSetup")) {
      driverSetup = std::string(entry.substr(equals + 1));
      continue;
    }
    engine += ", " + std::string(trimmed(entry));
  }
  // DriverSetup: the model (and bus) in place of the recorded ones, in
  // every group that named one, else in the first; the other tags kept.
  std::string setup;
  const std::vector<std::string_view> groups = split(driverSetup, '&');
  bool modelSet = false;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::string group;
    bool named = false;
    for (std::string_view entry : split(groups[g], ';')) {
      const std::string_view tag = trimmed(entry.substr(0, entry.find(':')));
      if (tag.empty()) continue;
      if (equalsIgnoringCase(tag, "Model") || equalsIgnoringCase(tag, "BoardType")) {
        named = true;
        continue;
      }
      group += (group.empty() ? "" : ";") + std::string(trimmed(entry));
    }
    if (named || (g + 1 == groups.size() && !modelSet)) {
      const std::string own = "Model:" + model + (bus.empty() ? "" : ";BoardType:" + bus);
      group = group.empty() ? own : own + ";" + group;
      modelSet = true;
    }
    setup += (g == 0 ? "" : "&") + group;
  }
  return "Simulate=1" + engine + ", DriverSetup=" + setup;
}

// How one opening call opens its session in the replay.
struct OpeningPlan {
  const CallInfo* invoked = nullptr;  // the export called (tovik_init may become InitWithOptions)
  std::optional<std::string> resource;
  std::optional<std::string> options;
  std::string unreplayable;
};

// What a line's record says of its call, read before the call is made
// (ahead of it, by another thread, when the trace has one thread).
struct Read {
  snoopr::RecordView record;
  const CallInfo* call = nullptr;     // the function recorded
  const CallInfo* invoked = nullptr;  // the function to call
  const OpeningPlan* opening = nullptr;
  std::vector<int> params;  // the parameter of `call` each item is of
  ParamItems items[ArgumentSource::kMostParams];  // of `invoked`
  Results recorded;
  // The arguments, decoded: scalars, texts, input arrays, output buffers.
  Slot slots[ArgumentSource::kMostParams];
  Buffer buffers[ArgumentSource::kMostParams];
  bool ignored = false;
  std::string unreplayable;  // not empty: why the call cannot be made
};

// A count one thread raises and another waits for. The waiting thread
// spins a little, then sleeps until the count has come a batch further, so
// that the two threads take turns by the batch, not by the call.
class Progress {
 public:
  void raise(size_t value) {
    value_.store(value);
    if (value >= wanted_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }
  }
  // Until the count reaches `need` (true), or `stop` is set (false);
  // sleeping, until it reaches `plenty`.
  bool waitFor(size_t need, size_t plenty, const std::atomic<bool>& stop) {
    for (int spin = 0; spin < 1024; ++spin) {
      if (value_.load() >= need) return true;
      if (stop.load()) return false;
    }
    wanted_.store(plenty);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return value_.load() >= plenty || stop.load(); });
    }
    wanted_.store(SIZE_MAX);
    return value_.load() >= need;
  }
  void wake() {
    wanted_.store(0);
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

 private:
  std::atomic<size_t> value_{0};
  std::atomic<size_t> wanted_{SIZE_MAX};
  std::mutex mutex_;
  std::condition_variable changed_;
};

struct Replay::Impl {
  Impl(const TraceFile& file, const Target& where, const Comparison& rules)
      : trace(file), target(where), comparison(rules), comparer(comparison, handles),
        outcomes(file.lines().size()), streams(threadsOf(file)) {}

  bool plan(std::string& problem);
  void run();
  void read(size_t index, Read& read) const;
  void make(size_t index, Read& read, Workspace& workspace);
  void runAhead();
  void runThreads();
  // Counts a finished call; true when the replay is to stop.
  bool finished(const Outcome& outcome);

  const TraceFile& trace;
  Target target;
  const Comparison& comparison;
  HandleMap handles;
  Comparer comparer;
  std::vector<Outcome> outcomes;
  std::unordered_map<size_t, OpeningPlan> openings;
  std::vector<std::vector<size_t>> streams;  // each recorded thread's calls

  std::mutex mutex;  // guards what follows
  std::set<ViSession> open;  // the replay's sessions, to close at the end
  std::unordered_map<const CallInfo*, bool> ignoring;  // filled by plan(), read by all
  long differing = 0;
  bool stopped = false;
};

namespace {

std::string textOf(const snoopr::ItemView& item) {
  std::string text(item.hex.size() / 2, '\0');
  snoopr::decodeHex(item.hex, reinterpret_cast<uint8_t*>(text.data()));
  return text;
}

// The model a trace read of session `vi` (IVI_ATTR_INSTRUMENT_MODEL, "PXI-GH")
// after `from`, as model and bus; false when it never read it.
bool modelRead(const TraceFile& trace, size_t from, long pid, int64_t vi, std::string& model, std::string& bus) {
  snoopr::RecordView record;
  std::vector<int> params;
  ParamItems items[ArgumentSource::kMostParams];
  for (size_t i = from; i < trace.lines().size(); ++i) {
    const TraceLine& line = trace.lines()[i];
    if (line.pid != pid || line.function != "tovik_GetAttributeViString" || !snoopr::parseView(line.text, record))
      continue;
    const CallInfo* call = callOf(record, &params);
    if (call == nullptr || call->params.size() > ArgumentSource::kMostParams) continue;
    itemsOf(record, *call, items, &params);
    int64_t session = 0, attribute = 0, status = -1;
    bool named = true;
    std::string value;
    for (const ParamInfo& p : call->params) {
      const ParamItems& found = items[p.index];
      if (p.name == "vi") named = named && found.first && integerOf(*found.first, 4, false, session);
      if (p.attribute) named = named && found.first && integerOf(*found.first, 4, false, attribute);
      if (p.textBuffer && found.output) value = textOf(*found.output);
    }
    const snoopr::ItemView* returned = statusItem(record);
    if (returned != nullptr) integerOf(*returned, 4, true, status);
    if (!named || session != vi || attribute != IVI_ATTR_INSTRUMENT_MODEL || status < 0) continue;
    const size_t dash = value.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == value.size()) continue;
    bus = value.substr(0, dash);
    model = value.substr(dash + 1);
    return true;
  }
  return false;
}

}  // namespace

bool Replay::Impl::plan(std::string& problem) {
  const CallInfo* withOptions = callNamed("tovik_InitWithOptions");
  snoopr::RecordView record;
  std::vector<int> params;
  ParamItems items[ArgumentSource::kMostParams];
  for (size_t i = 0; i < trace.lines().size(); ++i) {
    const TraceLine& line = trace.lines()[i];
    if (!opensSessions(line.function) || !snoopr::parseView(line.text, record)) continue;
    const CallInfo* call = callOf(record, &params);
    if (call == nullptr || call->params.size() > ArgumentSource::kMostParams) continue;
    itemsOf(record, *call, items, &params);
    OpeningPlan opening;
    opening.invoked = call;
    const int optionIndex = call->find("optionString");
    std::string recorded;
    if (optionIndex >= 0 && items[optionIndex].first && items[optionIndex].first->type == 45)
      recorded = textOf(*items[optionIndex].first);
    opening.resource = target.resource;
    if (target.options) {
      opening.options = target.options;
    } else if (target.model) {
      opening.options = simulatedOptions(recorded, *target.model, "");
    } else if (!target.resource && !simulates(recorded)) {
      // A device's session: the simulated generator of the model the trace
      // read, or nothing is guessed.
      int64_t vi = 0;
      for (const ParamInfo& p : call->params) {
        if (p.param->shape == 'p' && p.param->handle != nullptr && items[p.index].output)
          integerOf(*items[p.index].output, 4, false, vi);
      }
      std::string model, bus;
      if (vi == 0 || !modelRead(trace, i + 1, line.pid, vi, model, bus)) {
        problem = trace.name() + ":" + std::to_string(line.number) + ": " + call->function +
                  " opened a session that is not simulated, and the trace never reads its model "
                  "(IVI_ATTR_INSTRUMENT_MODEL): name one with --model, or the session to open with "
                  "--resource and --options";
        return false;
      }
      opening.options = simulatedOptions(recorded, model, bus);
    }
    if (opening.options && optionIndex < 0) {
      if (call->symbol == "tovik_init" && withOptions != nullptr) {
        opening.invoked = withOptions;  // the same call with an option string
      } else {
        opening.unreplayable = std::string(call->symbol) + " takes no option string, so it cannot open " +
                               "another kind of session than it did";
      }
    }
    openings[i] = opening;
  }
  handles.shared(streams.size() > 1);
  if (!comparison.ignored.empty()) {
    for (const CallInfo& call : allCalls()) ignoring[&call] = ignores(comparison, call.function);
  }
  return true;
}


namespace {

// Reads what a call's record holds of its arguments into the slots of a
// Read: scalars, texts and input arrays decoded, output buffers made as
// large as the call passed them. Pure work on the record: a replay does it
// ahead of the calls, on another thread.
class Decoder {
 public:
  Decoder(Read& read) : read_(read), call_(*read.invoked), items_(read.items) {}

  bool decode(std::string& reason) {
    // Scalars and texts first: the sizes and counts the buffers and arrays
    // need.
    for (const ParamInfo& p : call_.params) {
      read_.slots[p.index] = Slot{};
      if (p.param->shape == 'v' && !(p.text ? text(p, reason) : value(p, reason))) return false;
    }
    for (const ParamInfo& p : call_.params) {
      if (p.param->shape == 'p' && !pointer(p, reason)) return false;
      if (p.param->shape == 'a' && !array(p, reason)) return false;
    }
    return true;
  }

 private:
  bool notRecorded(const ParamInfo& p, std::string& reason) const {
    reason = "the trace does not record " + std::string(p.name);
    return false;
  }

  bool text(const ParamInfo& p, std::string& reason) {
    Slot& slot = read_.slots[p.index];
    const OpeningPlan* opening = read_.opening;
    const std::optional<std::string>* given = nullptr;
    if (opening != nullptr && p.name == "resourceName" && opening->resource) given = &opening->resource;
    if (opening != nullptr && p.name == "optionString" && opening->options) given = &opening->options;
    const snoopr::ItemView* item = items_[p.index].first;
    if (given == nullptr && (p.param->startCode < 0 || item == nullptr)) return notRecorded(p, reason);
    if (given == nullptr && item->type != 45) {
      int64_t address = 0;
      if (!integerOf(*item, 8, false, address) || address != 0) {
        reason = std::string(p.name) + " is not recorded as a text";
        return false;
      }
      slot.null = true;
      return true;
    }
    const size_t length = given ? (*given)->size() : item->hex.size() / 2;
    if (given == nullptr && static_cast<int64_t>(length) != item->totalSize) {
      reason = "the trace keeps " + std::to_string(length) + " of the " + std::to_string(item->totalSize) +
               " bytes of " + std::string(p.name);
      return false;
    }
    auto* data = static_cast<char*>(read_.buffers[p.index].zeroed(length));
    if (data == nullptr) {
      reason = std::string(p.name) + " is longer than the replay passes";
      return false;
    }
    if (given) {
      std::memcpy(data, (*given)->data(), length);
    } else {
      snoopr::decodeHex(item->hex, reinterpret_cast<uint8_t*>(data));
    }
    slot.data = data;
    slot.bytes = length;
    return true;
  }

  bool value(const ParamInfo& p, std::string& reason) {
    const snoopr::ItemView* item = items_[p.index].first;
    if (p.param->startCode < 0 || item == nullptr) return notRecorded(p, reason);
    if (!integerOf(*item, p.param->width, p.isSigned, read_.slots[p.index].integer)) {
      if (p.param->tracedBytes >= 0 && p.param->tracedBytes < p.param->width) {
        reason = "the trace keeps " + std::to_string(p.param->tracedBytes) + " of the " +
                 std::to_string(p.param->width) + " bytes of " + std::string(p.name);
      } else {
        reason = std::string(p.name) + " is not recorded as a " + std::string(p.type);
      }
      return false;
    }
    return true;
  }

  // Whether a pointer or buffer the recording passed was null, from what
  // the trace holds of it.
  bool nullness(const ParamInfo& p, bool& null, std::string& reason) const {
    const ParamItems& items = items_[p.index];
    if (p.param->startCode >= 0) {
      if (items.first == nullptr) return notRecorded(p, reason);
      if (items.first->type == 45) {  // a text buffer recorded as its text: not null
        null = false;
        return true;
      }
      int64_t address = 0;
      if (!integerOf(*items.first, 8, false, address)) {
        reason = std::string(p.name) + " is not recorded as a pointer";
        return false;
      }
      null = address == 0;
      return true;
    }
    if (p.param->returnCode < 0) return notRecorded(p, reason);
    // Recorded only on return: a pointer always, a text or buffer when the
    // call did not fail.
    if (items.output != nullptr) {
      null = false;
      return true;
    }
    const Results& recorded = read_.recorded;
    if (p.param->shape == 'p' || (recorded.hasStatus && recorded.status >= 0)) {
      null = true;
      return true;
    }
    reason = "the trace does not say whether " + std::string(p.name) +
             " was passed: a failed call's text is not recorded";
    return false;
  }

  bool pointer(const ParamInfo& p, std::string& reason) {
    Slot& slot = read_.slots[p.index];
    if (!nullness(p, slot.null, reason)) return false;
    slot.bytes = static_cast<uint64_t>(p.param->width);
    if (!slot.null) slot.data = read_.buffers[p.index].zeroed(slot.bytes);
    return true;
  }

  bool array(const ParamInfo& p, std::string& reason) {
    Slot& slot = read_.slots[p.index];
    if (p.inputArray && p.param->startCode < 0) {
      reason = "the trace does not record the elements of " + std::string(p.name);
      return false;
    }
    if (!nullness(p, slot.null, reason)) return false;
    if (slot.null) return true;
    const auto width = static_cast<uint64_t>(p.param->width);
    uint64_t bytes = 0;
    if (p.textBuffer) {
      // Its room: the size argument, or the fixed size the API table gives;
      // a size another export reports is asked when the call is made.
      if (p.sizeIndex >= 0) {
        const int64_t size = read_.slots[p.sizeIndex].integer;
        bytes = size < 0 ? kUnsizedText : static_cast<uint64_t>(size);
      } else if (p.param->textBytes >= 0) {
        bytes = static_cast<uint64_t>(p.param->textBytes);
      } else if (p.param->textBytesExport != nullptr) {
        slot.sized = false;
        return true;
      } else {
        return notRecorded(p, reason);
      }
    } else {
      const int counter = p.output ? p.sizeIndex : p.countIndex;
      if (counter < 0) {
        reason = "the trace keeps no elements of " + std::string(p.name) + ": the function passes it without a count";
        return false;
      }
      const int64_t count = read_.slots[counter].integer;
      bytes = count > 0 ? static_cast<uint64_t>(count) * width : 0;
    }
    slot.bytes = bytes;
    slot.data = read_.buffers[p.index].zeroed(bytes);
    if (slot.data == nullptr) {
      reason = std::string(p.name) + " takes " + std::to_string(bytes) + " bytes, more than the replay passes";
      return false;
    }
    if (p.output || bytes == 0) return true;
    // An input array: its elements, exactly as many as its count says.
    const snoopr::ItemView* elements = items_[p.index].elements;
    const uint64_t kept = elements ? elements->hex.size() / 2 : 0;
    if (elements == nullptr || kept != bytes || elements->totalSize != static_cast<int64_t>(bytes)) {
      const Results& recorded = read_.recorded;
      if (elements == nullptr || (kept == 0 && elements->totalSize == 0)) {
        reason = "the trace keeps no elements of " + std::string(p.name) +
                 (recorded.hasStatus && recorded.status < 0 ? ": a failed call's array input is not recorded" : "");
      } else if (static_cast<int64_t>(kept) < elements->totalSize) {
        reason = "the trace keeps " + std::to_string(kept) + " of the " + std::to_string(elements->totalSize) +
                 " bytes of " + std::string(p.name);
      } else {
        reason = std::string(p.name) + " holds " + std::to_string(kept) + " bytes, not the " +
                 std::to_string(bytes) + " its count says";
      }
      return false;
    }
    snoopr::decodeHex(elements->hex, static_cast<uint8_t*>(slot.data));
    return true;
  }

  Read& read_;
  const CallInfo& call_;
  const ParamItems* items_;
};

// Makes one decoded call: the handles the recording passed mapped to the
// replay's, the arguments passed, and afterwards what the call returned,
// as the call frame records it.
class Binder {
 public:
  Binder(HandleMap& handles, Read& read, ArgumentSource& arguments)
      : handles_(handles), read_(read), call_(*read.invoked), arguments_(arguments) {
    recordedScope.process = read.record.pid;
  }

  bool bind(std::string& reason) {
    for (const ParamInfo& p : call_.params) {
      Slot& slot = read_.slots[p.index];
      if (p.param->shape == 'v' && !p.text) {
        if (!scalar(p, slot, reason)) return false;
      } else if (!slot.sized && !sizeFromExport(p, slot, reason)) {
        return false;
      } else {
        if (p.inputArray && !slot.null && !mapElements(p, slot, reason)) return false;
        arguments_.setPointer(p.index, slot.null ? nullptr : slot.data);
      }
    }
    return true;
  }

  int32_t invoke() { return call_.call->invoke(arguments_); }

  void results(int32_t status, Results& results) const {
    results.hasStatus = true;
    results.status = status;
    results.outputs.values.clear();
    for (const ParamInfo& p : call_.params) {
      const Slot& slot = read_.slots[p.index];
      if (p.param->returnCode < 0 || slot.null || slot.data == nullptr) continue;
      if (p.param->shape != 'p' && status < 0) continue;
      Value value;
      value.param = &p;
      value.name = p.returned;
      value.type = p.param->returnCode;
      value.elementSize = p.param->width;
      const auto* bytes = static_cast<const char*>(slot.data);
      value.bytes = std::string_view(bytes, p.textBuffer ? strnlen(bytes, slot.bytes) : slot.bytes);
      results.outputs.values.push_back(value);
    }
  }

  HandleScope recordedScope;
  HandleScope replayedScope;
  uint32_t attributeId = 0;

 private:
  // The replay's counterpart of a handle the recording passed.
  bool mapHandle(HandleKind kind, int64_t& value, const ParamInfo& p, std::string& reason) {
    const HandleMap::Lookup lookup = handles_.find(recordedScope, kind, value);
    const auto what = [&] { return std::string(p.name) + ": " + handleKindText(kind) + " " + std::to_string(value); };
    switch (lookup.found) {
      case HandleMap::Found::kNone:
        return true;
      case HandleMap::Found::kBound:
        value = lookup.counterpart;
        return true;
      case HandleMap::Found::kLost:
        reason = what() + " came from the call on line " + std::to_string(lookup.line) +
                 ", which returned none in the replay";
        return false;
      case HandleMap::Found::kUnknown:
        break;
    }
    if (kind == HandleKind::kSession) {
      // The call frame records the session's resource name when the handle
      // was a session's: then a session the trace did not open.
      const snoopr::ItemView* session = placeholder(read_.record, "dummysessn");
      if (session != nullptr && session->type == 45 && !session->hex.empty()) {
        const long owner = handles_.sessionProcess(value);
        if (owner >= 0 && owner != read_.record.pid) {
          reason = what() + " is a session of another process (" + std::to_string(owner) + ")";
        } else {
          reason = what() + " (\"" + textOf(*session) + "\") was opened before the trace began";
        }
        return false;
      }
    }
    // A handle the recording passed without having been given it (a
    // mistake the program made): passed as it was, unless the replay holds
    // a handle of that value.
    if (handles_.secondHas(replayedScope, kind, value)) {
      reason = what() + " was never returned in the trace, and the replay's own " + std::to_string(value) +
               " is another one";
      return false;
    }
    return true;
  }

  bool scalar(const ParamInfo& p, Slot& slot, std::string& reason) {
    int64_t integer = slot.integer;
    const HandleKind kind = p.param->handle != nullptr || p.param->attributeOf >= 0
                                ? handleKindOf(*p.param, attributeId)
                                : HandleKind::kNone;
    if (kind != HandleKind::kNone && !mapHandle(kind, integer, p, reason)) return false;
    if (p.index == call_.sessionIndex && kind == HandleKind::kSession) {
      recordedScope.session = static_cast<uint32_t>(slot.integer);
      replayedScope.session = static_cast<uint32_t>(integer);
    }
    if (p.attribute) attributeId = static_cast<uint32_t>(integer);
    arguments_.setValue(p.index, &integer, static_cast<size_t>(p.param->width));
    return true;
  }

  bool mapElements(const ParamInfo& p, Slot& slot, std::string& reason) {
    const HandleKind kind = handleKindOf(*p.param, attributeId);
    if (kind == HandleKind::kNone) return true;
    const auto width = static_cast<uint64_t>(p.param->width);
    for (uint64_t offset = 0; offset < slot.bytes; offset += width) {
      int64_t handle = 0;
      std::memcpy(&handle, static_cast<char*>(slot.data) + offset, width);
      if (p.isSigned && width < 8) {
        const int shift = static_cast<int>(64 - width * 8);
        handle = static_cast<int64_t>(static_cast<uint64_t>(handle) << shift) >> shift;
      }
      if (!mapHandle(kind, handle, p, reason)) return false;
      std::memcpy(static_cast<char*>(slot.data) + offset, &handle, width);
    }
    return true;
  }

  // A text buffer sized by what another export reports (the API table's
  // bytes=<export>), asked now, of the replay's session.
  bool sizeFromExport(const ParamInfo& p, Slot& slot, std::string& reason) {
    const CallInfo* sizer = callNamed(p.param->textBytesExport);
    ArgumentSource arguments;
    ViInt32 size = 0;
    arguments.setValue(0, &replayedScope.session, sizeof(ViSession));
    arguments.setPointer(1, &size);
    const int32_t status = sizer != nullptr && sizer->params.size() == 2 ? sizer->call->invoke(arguments) : -1;
    if (status < 0 || size < 0) {
      reason = "the size of " + std::string(p.name) + ", from " + p.param->textBytesExport + ", is not known";
      return false;
    }
    slot.bytes = static_cast<uint64_t>(size);
    slot.data = read_.buffers[p.index].zeroed(slot.bytes);
    slot.sized = true;
    arguments_.setPointer(p.index, slot.data);
    return slot.data != nullptr;
  }

  HandleMap& handles_;
  Read& read_;
  const CallInfo& call_;
  ArgumentSource& arguments_;
};

}  // namespace

void Replay::Impl::read(size_t index, Read& read) const {
  const TraceLine& line = trace.lines()[index];
  read.call = read.invoked = nullptr;
  read.opening = nullptr;
  read.ignored = false;
  read.unreplayable.clear();
  snoopr::RecordView& record = read.record;
  if (!snoopr::parseView(line.text, record)) {
    read.unreplayable = "the line is no whole raw trace record";
    return;
  }
  read.call = callOf(record, &read.params);
  if (read.call == nullptr) {
    read.unreplayable = record.hasFunctionName ? "the API table has no traced function " +
                                                     snoopr::unescape(record.functionName) +
                                                     " with the parameters it records"
                                               : "the record names no function";
    return;
  }
  if (!ignoring.empty()) read.ignored = ignoring.at(read.call);
  const auto planned = openings.empty() ? openings.end() : openings.find(index);
  read.opening = planned == openings.end() ? nullptr : &planned->second;
  read.invoked = read.opening != nullptr ? read.opening->invoked : read.call;
  readResults(record, *read.call, read.params, read.recorded);
  if (!record.paramCount) {
    read.unreplayable = "its parameters were not all recorded";
  } else if (read.opening != nullptr && !read.opening->unreplayable.empty()) {
    read.unreplayable = read.opening->unreplayable;
  } else if (read.invoked->params.size() > ArgumentSource::kMostParams) {
    read.unreplayable = "it takes more arguments than the replay passes";
  } else {
    itemsOf(record, *read.invoked, read.items, read.invoked == read.call ? &read.params : nullptr);
    Decoder(read).decode(read.unreplayable);
  }
}

void Replay::Impl::make(size_t index, Read& read, Workspace& workspace) {
  const TraceLine& line = trace.lines()[index];
  Outcome& outcome = outcomes[index];
  outcome.ignored = read.ignored;
  const auto notReplayed = [&](std::string reason) {
    outcome.verdict = Verdict::kNotReplayed;
    outcome.reason = std::move(reason);
  };
  if (read.call == nullptr) return notReplayed(read.unreplayable);
  Binder binder(handles, read, workspace.arguments);
  std::string reason = read.unreplayable;
  if (!reason.empty() || !binder.bind(reason)) {
    // What the call returned, the replay never gets.
    Results& none = workspace.replayed;
    none.hasStatus = true;
    none.status = -1;
    none.outputs.values.clear();
    comparer.compareResults(*read.call, binder.attributeId, {binder.recordedScope, &read.recorded, nullptr},
                            {binder.replayedScope, &none, nullptr}, line.number, outcome);
    outcome.differences.clear();
    return notReplayed(reason);
  }
  const CallInfo& invoked = *read.invoked;
  const int32_t status = binder.invoke();
  Results& replayed = workspace.replayed;
  binder.results(status, replayed);
  if (status >= 0 && (invoked.opens || invoked.closes)) {
    ViSession session = binder.replayedScope.session;
    for (const Value& output : replayed.outputs.values) {
      if (output.param->param->handle != nullptr && output.param->param->shape == 'p' &&
          output.bytes.size() == sizeof session)
        std::memcpy(&session, output.bytes.data(), sizeof session);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (invoked.opens) {
      open.insert(session);
    } else {
      open.erase(session);
    }
  }
  if (!read.recorded.hasStatus) {
    outcome.verdict = Verdict::kUnchecked;
    outcome.reason = "the trace holds no status: the call had not returned when tracing stopped";
    return;
  }
  comparer.compareResults(*read.call, binder.attributeId, {binder.recordedScope, &read.recorded, nullptr},
                          {binder.replayedScope, &replayed, nullptr}, line.number, outcome);
  outcome.verdict = outcome.differences.empty() ? Verdict::kAlike : Verdict::kDiffered;
}

// One recorded thread: its calls made in order on this thread, while
// another reads the records ahead of them.
void Replay::Impl::runAhead() {
  const std::vector<TraceLine>& lines = trace.lines();
  const size_t count = lines.size();
  // At most this many records read ahead, of at most this many bytes (what
  // they decode to is held until their calls are made).
  constexpr size_t kAhead = 256, kBatch = 64;
  constexpr ptrdiff_t kAheadBytes = ptrdiff_t{64} << 20;
  std::vector<Read> reads(std::min(count, kAhead));
  Progress readUpTo, madeUpTo;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    pthread_setname_np(pthread_self(), "replay-reader");
    for (size_t i = 0; i < count; ++i) {
      // Room for record i: the call kAhead before it made, and the calls
      // whose lines lie more than kAheadBytes before its own (the lines
      // follow each other in the trace's text).
      const char* end = lines[i].text.data();
      const size_t near = static_cast<size_t>(
          std::lower_bound(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(i), end,
                           [&](const TraceLine& line, const char* at) { return at - line.text.data() > kAheadBytes; }) -
          lines.begin());
      const size_t need = std::max(i >= kAhead ? i + 1 - kAhead : 0, near);
      if (need > 0 && !madeUpTo.waitFor(need, std::min(std::max(need, i >= kAhead ? i + kBatch - kAhead : 0), i), stop))
        return;
      read(i, reads[i % kAhead]);
      readUpTo.raise(i + 1);
    }
  });
  Workspace workspace;
  for (size_t i = 0; i < count; ++i) {
    readUpTo.waitFor(i + 1, std::min(i + kBatch, count), stop);
    make(i, reads[i % kAhead], workspace);
    madeUpTo.raise(i + 1);
    if (finished(outcomes[i])) break;
  }
  stop.store(true);
  madeUpTo.wake();
  reader.join();
}

bool Replay::Impl::finished(const Outcome& outcome) {
  std::lock_guard<std::mutex> lock(mutex);
  if (outcome.verdict == Verdict::kDiffered && !outcome.ignored) ++differing;
  if (comparison.stopAfter > 0 && differing >= comparison.stopAfter) stopped = true;
  return stopped;
}

void Replay::Impl::run() {
  if (streams.size() <= 1) {
    runAhead();
  } else {
    runThreads();
  }
  // The sessions the trace left open (or that a stop left open).
  for (const ViSession session : open) tovik_close(session);
  open.clear();
}

// Each recorded thread's calls on a thread of their own. A call begins once
// every call that began before it in the recording has begun, and every call
// that had ended before it began has ended: what the recording's threads
// saw of each other, they see again. A trace without times runs its calls
// one after the other, in the order of its lines.
void Replay::Impl::runThreads() {
  const std::vector<TraceLine>& lines = trace.lines();
  const size_t count = lines.size();
  const bool timed = trace.timed();
  std::vector<size_t> byStart(count), byEnd(count);
  for (size_t i = 0; i < count; ++i) byStart[i] = byEnd[i] = i;
  if (timed) {
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](size_t a, size_t b) { return lines[a].startNs < lines[b].startNs; });
    std::stable_sort(byEnd.begin(), byEnd.end(), [&](size_t a, size_t b) { return lines[a].endNs < lines[b].endNs; });
  }
  std::vector<size_t> startRank(count), endRank(count), before(count);
  std::vector<int64_t> ends(count);
  for (size_t r = 0; r < count; ++r) {
    startRank[byStart[r]] = r;
    endRank[byEnd[r]] = r;
    ends[r] = lines[byEnd[r]].endNs;
  }
  for (size_t i = 0; i < count; ++i) {
    // The calls that had ended when this one began (in end order, a prefix).
    before[i] = timed ? static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), lines[i].startNs) - ends.begin())
                      : i;
  }
  std::condition_variable changed;
  size_t nextStart = 0, endedPrefix = 0;
  std::vector<bool> ended(count, false);
  std::vector<std::thread> workers;
  workers.reserve(streams.size());
  for (const std::vector<size_t>& calls : streams) {
    workers.emplace_back([&, calls] {
      Workspace workspace;
      Read reading;
      for (const size_t i : calls) {
        read(i, reading);  // while waiting for its turn
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return stopped || (nextStart == startRank[i] && endedPrefix >= before[i]); });
          if (stopped) return;
          ++nextStart;
        }
        changed.notify_all();
        make(i, reading, workspace);
        const bool stop = finished(outcomes[i]);
        {
          std::lock_guard<std::mutex> lock(mutex);
          ended[endRank[i]] = true;
          while (endedPrefix < count && ended[endedPrefix]) ++endedPrefix;
          stopped = stopped || stop;
        }
        changed.notify_all();
      }
    });
  }
  for (std::thread& thread : workers) thread.join();
}

Replay::Replay(const TraceFile& trace, const Target& target, const Comparison& comparison)
    : impl_(std::make_unique<Impl>(trace, target, comparison)) {}
Replay::~Replay() = default;
bool Replay::plan(std::string& problem) { return impl_->plan(problem); }
void Replay::run() { impl_->run(); }
const std::vector<Outcome>& Replay::outcomes() const { return impl_->outcomes; }
size_t Replay::threads() const { return impl_->streams.size(); }

}  // namespace tracetool
