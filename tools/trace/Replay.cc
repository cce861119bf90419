// Replaying a raw trace through the library.
#include "Replay.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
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
  void* data = nullptr;
  uint64_t bytes = 0;
  int64_t integer = 0;  // a scalar's value, as passed
};

// What one replaying thread works with.
struct Workspace {
  snoopr::RecordView record;
  ArgumentSource arguments;
  Buffer buffers[ArgumentSource::kMostParams];
  Slot slots[ArgumentSource::kMostParams];
};

bool isSigned(std::string_view type) { return type.substr(0, 5) == "ViInt" || type == "ViStatus"; }

std::string text(std::string_view written) { return snoopr::unescape(written); }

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

// The recorded function name of a line, from its header alone.
std::string functionOf(const TraceLine& line) {
  snoopr::RecordView header;
  if (!snoopr::parseHeader(line.text, header) || !header.hasFunctionName) return {};
  return text(header.functionName);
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
  const catalogue::Export* invoked = nullptr;  // the export called (tovik_init may become InitWithOptions)
  std::optional<std::string> resource;
  std::optional<std::string> options;
  std::string unreplayable;
};

struct Replay::Impl {
  Impl(const TraceFile& file, const Target& where, const Comparison& rules)
      : trace(file), target(where), comparison(rules), comparer(comparison, handles),
        outcomes(file.lines().size()) {}

  bool plan(std::string& problem);
  void run();
  void replayOne(size_t index, Workspace& workspace);
  void runThreads(const std::vector<std::vector<size_t>>& streams);
  // Counts a finished call; true when the replay is to stop.
  bool finished(const Outcome& outcome);

  const TraceFile& trace;
  Target target;
  const Comparison& comparison;
  HandleMap handles;
  Comparer comparer;
  std::vector<Outcome> outcomes;
  std::unordered_map<size_t, OpeningPlan> openings;
  size_t threads = 0;

  std::mutex mutex;  // guards what follows
  std::set<ViSession> open;  // the replay's sessions, to close at the end
  long differing = 0;
  bool stopped = false;
};

namespace {

// The model a trace read of session `vi` (IVI_ATTR_INSTRUMENT_MODEL, "PXI-GH")
// after `from`, as model and bus; false when it never read it.
bool modelRead(const TraceFile& trace, size_t from, long pid, int64_t vi, std::string& model, std::string& bus) {
  snoopr::RecordView record;
  for (size_t i = from; i < trace.lines().size(); ++i) {
    const TraceLine& line = trace.lines()[i];
    if (line.pid != pid || functionOf(line) != "tovik_GetAttributeViString" || !snoopr::parseView(line.text, record))
      continue;
    const catalogue::Export* call = exportOf(record);
    if (call == nullptr) continue;
    int64_t session = 0, attribute = 0, status = -1;
    bool named = true;
    std::string value;
    for (int p = 0; p < call->paramCount; ++p) {
      const ParamItems items = itemsOf(record, call->params[p]);
      const std::string_view name = call->params[p].name;
      if (name == "vi") named = named && items.first && integerOf(*items.first, 4, false, session);
      if (name == "attributeId") named = named && items.first && integerOf(*items.first, 4, false, attribute);
      if (name == "attributeValue" && items.output) value = valueOf(*items.output, nullptr).bytes;
    }
    for (const snoopr::ItemView& item : record.items) {
      if (item.kind == 'F') integerOf(item, 4, true, status);
    }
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
  const catalogue::Export* withOptions = exportNamed("tovik_InitWithOptions");
  snoopr::RecordView record;
  std::set<std::pair<long, long>> streams;
  for (size_t i = 0; i < trace.lines().size(); ++i) {
    const TraceLine& line = trace.lines()[i];
    streams.insert({line.pid, line.tid});
    if (!opensSessions(functionOf(line)) || !snoopr::parseView(line.text, record)) continue;
    const catalogue::Export* call = exportOf(record);
    if (call == nullptr) continue;
    OpeningPlan opening;
    opening.invoked = call;
    bool hasOptions = false;
    std::string recorded;
    for (int p = 0; p < call->paramCount; ++p) {
      if (std::string_view(call->params[p].name) != "optionString") continue;
      hasOptions = true;
      const ParamItems items = itemsOf(record, call->params[p]);
      if (items.first && items.first->type == 45) recorded = valueOf(*items.first, nullptr).bytes;
    }
    opening.resource = target.resource;
    if (target.options) {
      opening.options = target.options;
    } else if (target.model) {
      opening.options = simulatedOptions(recorded, *target.model, "");
    } else if (!target.resource && !simulates(recorded)) {
      // A device's session: the simulated generator of the model the trace
      // read, or nothing is guessed.
      int64_t vi = 0;
      for (const snoopr::ItemView& item : record.items) {
        if (item.kind == 'R' && item.hasName && (item.name == "*vi" || item.name == "*newVi"))
          integerOf(item, 4, false, vi);
      }
      std::string model, bus;
      if (vi == 0 || !modelRead(trace, i + 1, line.pid, vi, model, bus)) {
        problem = trace.name() + ":" + std::to_string(line.number) + ": " + call->traceName +
                  " opened a session that is not simulated, and the trace never reads its model "
                  "(IVI_ATTR_INSTRUMENT_MODEL): name one with --model, or the session to open with "
                  "--resource and --options";
        return false;
      }
      opening.options = simulatedOptions(recorded, model, bus);
    }
    if (opening.options && !hasOptions) {
      if (std::string_view(call->symbol) == "tovik_init" && withOptions != nullptr) {
        opening.invoked = withOptions;  // the same call with an option string
      } else {
        opening.unreplayable = std::string(call->symbol) + " takes no option string, so it cannot open " +
                               "another kind of session than it did";
      }
    }
    openings[i] = opening;
  }
  threads = streams.size();
  return true;
}

namespace {

// Makes one recorded call again: its arguments from the record, its
// handles mapped, its outputs into buffers of the sizes the call passed.
class CallMaker {
 public:
  CallMaker(HandleMap& handles, Workspace& workspace, const snoopr::RecordView& record,
            const catalogue::Export& invoked, const Results& recorded, const OpeningPlan* opening)
      : handles_(handles), work_(workspace), record_(record), call_(invoked), recorded_(recorded),
        opening_(opening) {
    recordedScope.process = record.pid;
  }

  bool prepare(std::string& reason) {
    if (call_.paramCount > ArgumentSource::kMostParams) {
      reason = "it takes more arguments than the replay passes";
      return false;
    }
    // Scalars and texts first: the session, attribute id, sizes and counts
    // the buffers and arrays need.
    for (int i = 0; i < call_.paramCount; ++i) {
      work_.slots[i] = Slot{};
      if (call_.params[i].shape == 'v' && !value(i, reason)) return false;
    }
    for (int i = 0; i < call_.paramCount; ++i) {
      const catalogue::Param& param = call_.params[i];
      if (param.shape == 'p' && !pointer(i, reason)) return false;
      if (param.shape == 'a' && !array(i, reason)) return false;
    }
    return true;
  }

  int32_t invoke() { return call_.invoke(work_.arguments); }

  // What the call returned, as the call frame records it: a value through
  // each pointer; texts and buffers only when the call did not fail.
  Results results(int32_t status) const {
    Results results;
    results.hasStatus = true;
    results.status = status;
    for (int i = 0; i < call_.paramCount; ++i) {
      const catalogue::Param& param = call_.params[i];
      const Slot& slot = work_.slots[i];
      if (param.returnCode < 0 || slot.null || slot.data == nullptr) continue;
      Value value;
      value.param = &param;
      value.type = param.returnCode;
      value.elementSize = param.width;
      const auto* bytes = static_cast<const char*>(slot.data);
      if (param.shape == 'p') {
        value.name = std::string("*") + param.name;
        value.bytes.assign(bytes, static_cast<size_t>(param.width));
      } else if (status < 0) {
        continue;
      } else if (std::string_view(param.type) == "ViChar[]") {
        value.name = param.name;
        value.bytes.assign(bytes, strnlen(bytes, slot.bytes));
      } else {
        value.name = param.name;
        value.bytes.assign(bytes, slot.bytes);
      }
      results.outputs.push_back(std::move(value));
    }
    return results;
  }

  HandleScope recordedScope;
  HandleScope replayedScope;
  uint32_t attributeId = 0;

 private:
  const snoopr::ItemView* placeholder(std::string_view name) const {
    for (const snoopr::ItemView& item : record_.items) {
      if (item.kind == 'P' && item.hasName && item.name == name) return &item;
    }
    return nullptr;
  }

  bool notRecorded(const catalogue::Param& param, std::string& reason) const {
    reason = std::string("the trace does not record ") + param.name;
    return false;
  }

  // The value a scalar parameter (a size, a count) was given.
  bool integerNamed(const char* name, int64_t& value) const {
    for (int i = 0; i < call_.paramCount; ++i) {
      if (std::strcmp(call_.params[i].name, name) == 0 && call_.params[i].shape == 'v') {
        value = work_.slots[i].integer;
        return true;
      }
    }
    return false;
  }

  // The replay's counterpart of a handle the recording passed.
  bool mapHandle(HandleKind kind, int64_t& value, const char* name, std::string& reason) {
    const HandleMap::Lookup lookup = handles_.find(recordedScope, kind, value);
    const std::string what = std::string(name) + ": " + handleKindText(kind) + " " + std::to_string(value);
    switch (lookup.found) {
      case HandleMap::Found::kNone:
        return true;
      case HandleMap::Found::kBound:
        value = lookup.counterpart;
        return true;
      case HandleMap::Found::kLost:
        reason = what + " came from the call on line " + std::to_string(lookup.line) +
                 ", which returned none in the replay";
        return false;
      case HandleMap::Found::kUnknown:
        break;
    }
    if (kind == HandleKind::kSession) {
      // The call frame records the session's resource name when the handle
      // was a session's: then a session the trace did not open.
      const snoopr::ItemView* session = placeholder("dummysessn");
      if (session != nullptr && session->type == 45 && !session->hex.empty()) {
        const long owner = handles_.sessionProcess(value);
        if (owner >= 0 && owner != record_.pid) {
          reason = what + " is a session of another process (" + std::to_string(owner) + ")";
        } else {
          reason = what + " (\"" + valueOf(*session, nullptr).bytes + "\") was opened before the trace began";
        }
        return false;
      }
    }
    // A handle the recording passed without having been given it (a
    // mistake the program made): passed as it was, unless the replay holds
    // a handle of that value.
    if (handles_.secondHas(replayedScope, kind, value)) {
      reason = what + " was never returned in the trace, and the replay's own " + std::to_string(value) +
               " is another one";
      return false;
    }
    return true;
  }

  bool value(int i, std::string& reason) {
    const catalogue::Param& param = call_.params[i];
    Slot& slot = work_.slots[i];
    const std::string_view name = param.name;
    if (std::string_view(param.type) == "ViConstString") {
      const std::optional<std::string>* given = nullptr;
      if (opening_ != nullptr && name == "resourceName" && opening_->resource) given = &opening_->resource;
      if (opening_ != nullptr && name == "optionString" && opening_->options) given = &opening_->options;
      const ParamItems items = itemsOf(record_, param);
      if (given == nullptr && (param.startCode < 0 || items.first == nullptr)) return notRecorded(param, reason);
      if (given == nullptr && items.first->type != 45) {
        int64_t address = 0;
        if (!integerOf(*items.first, 8, false, address) || address != 0) {
          reason = std::string(name) + " is not recorded as a text";
          return false;
        }
        slot.null = true;
        work_.arguments.setPointer(i, nullptr);
        return true;
      }
      const size_t length = given ? (*given)->size() : items.first->hex.size() / 2;
      if (given == nullptr && static_cast<int64_t>(length) != items.first->totalSize) {
        reason = "the trace keeps " + std::to_string(length) + " of the " + std::to_string(items.first->totalSize) +
                 " bytes of " + std::string(name);
        return false;
      }
      auto* data = static_cast<char*>(work_.buffers[i].zeroed(length));
      if (data == nullptr) {
        reason = std::string(name) + " is longer than the replay passes";
        return false;
      }
      if (given) {
        std::memcpy(data, (*given)->data(), length);
      } else {
        snoopr::decodeHex(items.first->hex, reinterpret_cast<uint8_t*>(data));
      }
      slot.data = data;
      slot.bytes = length;
      work_.arguments.setPointer(i, data);
      return true;
    }
    const ParamItems items = itemsOf(record_, param);
    if (param.startCode < 0 || items.first == nullptr) return notRecorded(param, reason);
    const snoopr::ItemView& item = *items.first;
    int64_t integer = 0;
    if (!integerOf(item, param.width, isSigned(param.type), integer)) {
      if (param.tracedBytes >= 0 && param.tracedBytes < param.width) {
        reason = "the trace keeps " + std::to_string(param.tracedBytes) + " of the " + std::to_string(param.width) +
                 " bytes of " + std::string(name);
      } else {
        reason = std::string(name) + " is not recorded as a " + param.type;
      }
      return false;
    }
    const HandleKind kind = handleKindOf(param, attributeId);
    const int64_t recordedValue = integer;
    if (kind != HandleKind::kNone && !mapHandle(kind, integer, param.name, reason)) return false;
    if (kind == HandleKind::kSession && name == "vi") {
      recordedScope.session = static_cast<uint32_t>(recordedValue);
      replayedScope.session = static_cast<uint32_t>(integer);
    }
    if (std::string_view(param.type) == "ViAttr") attributeId = static_cast<uint32_t>(integer);
    slot.integer = integer;
    work_.arguments.setValue(i, &integer, static_cast<size_t>(param.width));
    return true;
  }

  // Whether a pointer or buffer the recording passed was null, from what
  // the trace holds of it.
  bool nullness(const catalogue::Param& param, const ParamItems& items, bool& null, std::string& reason) const {
    if (param.startCode >= 0) {
      if (items.first == nullptr) return notRecorded(param, reason);
      if (items.first->type == 45) {  // a text buffer recorded as its text: not null
        null = false;
        return true;
      }
      int64_t address = 0;
      if (!integerOf(*items.first, 8, false, address)) {
        reason = std::string(param.name) + " is not recorded as a pointer";
        return false;
      }
      null = address == 0;
      return true;
    }
    if (param.returnCode < 0) return notRecorded(param, reason);
    // Recorded only on return: a pointer always, a text or buffer when the
    // call did not fail.
    if (items.output != nullptr) {
      null = false;
      return true;
    }
    if (param.shape == 'p' || (recorded_.hasStatus && recorded_.status >= 0)) {
      null = true;
      return true;
    }
    reason = std::string("the trace does not say whether ") + param.name +
             " was passed: a failed call's text is not recorded";
    return false;
  }

  bool pointer(int i, std::string& reason) {
    const catalogue::Param& param = call_.params[i];
    Slot& slot = work_.slots[i];
    const ParamItems items = itemsOf(record_, param);
    if (!nullness(param, items, slot.null, reason)) return false;
    slot.bytes = static_cast<uint64_t>(param.width);
    slot.data = slot.null ? nullptr : work_.buffers[i].zeroed(slot.bytes);
    work_.arguments.setPointer(i, slot.data);
    return true;
  }

  // The room a text buffer has: its size argument, or the fixed size or
  // the size another export reports, as the API table gives them.
  bool textRoom(const catalogue::Param& param, uint64_t& room, std::string& reason) {
    if (param.size != nullptr) {
      int64_t size = 0;
      if (!integerNamed(param.size, size)) return notRecorded(param, reason);
      room = size < 0 ? kUnsizedText : static_cast<uint64_t>(size);
      return true;
    }
    if (param.textBytes >= 0) {
      room = static_cast<uint64_t>(param.textBytes);
      return true;
    }
    const catalogue::Export* sizer = param.textBytesExport ? exportNamed(param.textBytesExport) : nullptr;
    if (sizer == nullptr || sizer->paramCount != 2) return notRecorded(param, reason);
    ArgumentSource arguments;
    ViInt32 size = 0;
    arguments.setValue(0, &replayedScope.session, sizeof(ViSession));
    arguments.setPointer(1, &size);
    const int32_t status = sizer->invoke(arguments);
    if (status < 0 || size < 0) {
      reason = std::string("its size, from ") + sizer->symbol + ", is not known: that call failed";
      return false;
    }
    room = static_cast<uint64_t>(size);
    return true;
  }

  bool array(int i, std::string& reason) {
    const catalogue::Param& param = call_.params[i];
    Slot& slot = work_.slots[i];
    const ParamItems items = itemsOf(record_, param);
    const bool textBuffer = std::string_view(param.type) == "ViChar[]";
    const bool output = textBuffer || param.returnCode >= 0;
    if (!output && param.startCode < 0) {
      reason = std::string("the trace does not record the elements of ") + param.name;
      return false;
    }
    if (!nullness(param, items, slot.null, reason)) return false;
    if (slot.null) {
      work_.arguments.setPointer(i, nullptr);
      return true;
    }
    const auto width = static_cast<uint64_t>(param.width);
    uint64_t bytes = 0;
    if (textBuffer) {
      if (!textRoom(param, bytes, reason)) return false;
    } else {
      int64_t count = 0;
      const char* counter = output ? param.size : param.count;
      if (counter == nullptr || !integerNamed(counter, count)) {
        reason = std::string("the trace keeps no elements of ") + param.name + ": the function passes it without a count";
        return false;
      }
      bytes = count > 0 ? static_cast<uint64_t>(count) * width : 0;
    }
    slot.bytes = bytes;
    slot.data = work_.buffers[i].zeroed(bytes);
    if (slot.data == nullptr) {
      reason = std::string(param.name) + " takes " + std::to_string(bytes) + " bytes, more than the replay passes";
      return false;
    }
    work_.arguments.setPointer(i, slot.data);
    if (output || bytes == 0) return true;
    // An input array: its elements, exactly as many as its count says.
    const snoopr::ItemView* elements = items.elements;
    const uint64_t kept = elements ? elements->hex.size() / 2 : 0;
    if (elements == nullptr || kept != bytes || elements->totalSize != static_cast<int64_t>(bytes)) {
      if (elements == nullptr || (kept == 0 && elements->totalSize == 0)) {
        reason = std::string("the trace keeps no elements of ") + param.name +
                 (recorded_.hasStatus && recorded_.status < 0 ? ": a failed call's array input is not recorded" : "");
      } else if (static_cast<int64_t>(kept) < elements->totalSize) {
        reason = "the trace keeps " + std::to_string(kept) + " of the " + std::to_string(elements->totalSize) +
                 " bytes of " + param.name;
      } else {
        reason = std::string(param.name) + " holds " + std::to_string(kept) + " bytes, not the " +
                 std::to_string(bytes) + " its count says";
      }
      return false;
    }
    snoopr::decodeHex(elements->hex, static_cast<uint8_t*>(slot.data));
    const HandleKind kind = handleKindOf(param, attributeId);
    if (kind == HandleKind::kNone) return true;
    for (uint64_t offset = 0; offset < bytes; offset += width) {
      int64_t handle = 0;
      std::memcpy(&handle, static_cast<char*>(slot.data) + offset, width);
      if (isSigned(param.type) && width < 8) {
        const int shift = static_cast<int>(64 - width * 8);
        handle = static_cast<int64_t>(static_cast<uint64_t>(handle) << shift) >> shift;
      }
      if (!mapHandle(kind, handle, param.name, reason)) return false;
      std::memcpy(static_cast<char*>(slot.data) + offset, &handle, width);
    }
    return true;
  }

  HandleMap& handles_;
  Workspace& work_;
  const snoopr::RecordView& record_;
  const catalogue::Export& call_;
  const Results& recorded_;
  const OpeningPlan* opening_;
};

}  // namespace

void Replay::Impl::replayOne(size_t index, Workspace& workspace) {
  const TraceLine& line = trace.lines()[index];
  Outcome& outcome = outcomes[index];
  const auto notReplayed = [&](std::string reason) {
    outcome.verdict = Verdict::kNotReplayed;
    outcome.reason = std::move(reason);
  };
  snoopr::RecordView& record = workspace.record;
  if (!snoopr::parseView(line.text, record)) return notReplayed("the line is no whole raw trace record");
  const std::string function = record.hasFunctionName ? text(record.functionName) : std::string();
  outcome.ignored = ignores(comparison, function);
  const catalogue::Export* call = exportOf(record);
  if (call == nullptr) {
    return notReplayed(record.hasFunctionName ? "the API table has no traced function " + function +
                                                    " with the parameters it records"
                                              : "the record names no function");
  }
  if (!record.paramCount) return notReplayed("its parameters were not all recorded");
  const auto planned = openings.find(index);
  const OpeningPlan* opening = planned == openings.end() ? nullptr : &planned->second;
  if (opening != nullptr && !opening->unreplayable.empty()) return notReplayed(opening->unreplayable);
  const catalogue::Export& invoked = opening != nullptr ? *opening->invoked : *call;
  const Results recorded = recordedResults(record, *call);
  CallMaker maker(handles, workspace, record, invoked, recorded, opening);
  std::string reason;
  if (!maker.prepare(reason)) {
    // What it would have returned, the replay never gets.
    Results none;
    none.hasStatus = true;
    none.status = -1;
    comparer.compareResults(function, maker.attributeId, {maker.recordedScope, &recorded, nullptr},
                            {maker.replayedScope, &none, nullptr}, line.number, outcome);
    outcome.differences.clear();
    return notReplayed(reason);
  }
  const int32_t status = maker.invoke();
  const Results replayed = maker.results(status);
  if (status >= 0 && (opensSession(invoked) || closesSession(invoked))) {
    ViSession session = maker.replayedScope.session;
    for (const Value& output : replayed.outputs) {
      if (output.param && output.param->handle && output.name[0] == '*' && output.bytes.size() == sizeof session)
        std::memcpy(&session, output.bytes.data(), sizeof session);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (opensSession(invoked)) {
      open.insert(session);
    } else {
      open.erase(session);
    }
  }
  if (!recorded.hasStatus) {
    outcome.verdict = Verdict::kUnchecked;
    outcome.reason = "the trace holds no status: the call had not returned when tracing stopped";
    return;
  }
  comparer.compareResults(function, maker.attributeId, {maker.recordedScope, &recorded, nullptr},
                          {maker.replayedScope, &replayed, nullptr}, line.number, outcome);
  outcome.verdict = outcome.differences.empty() ? Verdict::kAlike : Verdict::kDiffered;
}

bool Replay::Impl::finished(const Outcome& outcome) {
  std::lock_guard<std::mutex> lock(mutex);
  if (outcome.verdict == Verdict::kDiffered && !outcome.ignored) ++differing;
  if (comparison.stopAfter > 0 && differing >= comparison.stopAfter) stopped = true;
  return stopped;
}

void Replay::Impl::run() {
  std::map<std::pair<long, long>, std::vector<size_t>> byThread;
  std::vector<std::pair<long, long>> order;  // threads in the order they first appear
  for (size_t i = 0; i < trace.lines().size(); ++i) {
    const TraceLine& line = trace.lines()[i];
    auto& calls = byThread[{line.pid, line.tid}];
    if (calls.empty()) order.push_back({line.pid, line.tid});
    calls.push_back(i);
  }
  if (order.size() <= 1) {
    Workspace workspace;
    for (size_t i = 0; i < trace.lines().size(); ++i) {
      replayOne(i, workspace);
      if (finished(outcomes[i])) break;
    }
  } else {
    std::vector<std::vector<size_t>> streams;
    for (const auto& thread : order) streams.push_back(byThread[thread]);
    runThreads(streams);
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
void Replay::Impl::runThreads(const std::vector<std::vector<size_t>>& streams) {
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
      for (const size_t i : calls) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return stopped || (nextStart == startRank[i] && endedPrefix >= before[i]); });
          if (stopped) return;
          ++nextStart;
        }
        changed.notify_all();
        replayOne(i, workspace);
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
size_t Replay::threads() const { return impl_->threads; }

}  // namespace tracetool
