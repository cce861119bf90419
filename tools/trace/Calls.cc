// The traced functions, found from their records in the export catalogue.
#include "Calls.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Arguments.h"
#include "api/ExportInvokers.inc"

namespace tracetool {

namespace {

constexpr std::string_view kPlaceholderPrefix = "dummy";

bool recordedAtStart(const catalogue::Param& param) { return param.startCode >= 0; }

// The traced exports by the function name of their records.
const std::unordered_map<std::string_view, std::vector<const catalogue::Export*>>& byTraceName() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, std::vector<const catalogue::Export*>>;
    for (const catalogue::Export& call : catalogue::kExports) {
      if (call.traceId >= 0) (*map)[call.traceName].push_back(&call);
    }
    return map;
  }();
  return *index;
}

bool namesParameter(const catalogue::Export& call, std::string_view name) {
  for (int i = 0; i < call.paramCount; ++i) {
    if (recordedAtStart(call.params[i]) && name == call.params[i].name) return true;
  }
  return false;
}

// Whether the record's parameters are exactly the ones `call` records.
bool fits(const catalogue::Export& call, const snoopr::RecordView& record) {
  for (const snoopr::ItemView& item : record.items) {
    if (item.kind != 'P' || isPlaceholder(item)) continue;
    if (!item.hasName || !namesParameter(call, item.name)) return false;
  }
  for (int i = 0; i < call.paramCount; ++i) {
    if (!recordedAtStart(call.params[i])) continue;
    bool found = false;
    for (const snoopr::ItemView& item : record.items) {
      found = found || (item.kind == 'P' && item.hasName && item.name == call.params[i].name);
    }
    if (!found) return false;
  }
  return true;
}

std::string_view frameBase(const catalogue::Export& call) {
  std::string_view frame = call.frame;
  if (frame.substr(0, 3) == "ym-") frame.remove_prefix(3);
  return frame.substr(0, frame.find('+'));
}

}  // namespace

bool isPlaceholder(const snoopr::ItemView& item) {
  return item.hasName && item.name.substr(0, kPlaceholderPrefix.size()) == kPlaceholderPrefix;
}

const catalogue::Export* exportOf(const snoopr::RecordView& record) {
  if (!record.hasFunctionName) return nullptr;
  const auto& index = byTraceName();
  const auto candidates = index.find(record.functionName);
  if (candidates == index.end()) return nullptr;
  const catalogue::Export* fitting = nullptr;
  for (const catalogue::Export* call : candidates->second) {
    if (!fits(*call, record)) continue;
    if (fitting == nullptr || record.functionName == call->symbol) fitting = call;
  }
  return fitting;
}

const catalogue::Export* exportNamed(std::string_view symbol) {
  for (const catalogue::Export& call : catalogue::kExports) {
    if (symbol == call.symbol) return &call;
  }
  return nullptr;
}

bool opensSession(const catalogue::Export& call) { return frameBase(call) == "opening"; }
bool closesSession(const catalogue::Export& call) { return frameBase(call) == "closing"; }

bool opensSessions(std::string_view function) {
  const auto& index = byTraceName();
  const auto found = index.find(function);
  return found != index.end() && opensSession(*found->second.front());
}

HandleKind handleKindOf(const catalogue::Param& param, uint32_t attributeId) {
  const char* name = param.handle;
  if (name == nullptr && param.attributeOf >= 0) {
    for (const catalogue::HandleAttribute& attribute : catalogue::kHandleAttributes) {
      if (attribute.id == attributeId) name = attribute.kind;
    }
  }
  if (name == nullptr) return HandleKind::kNone;
  const std::string_view kind = name;
  if (kind == "session") return HandleKind::kSession;
  if (kind == "waveform") return HandleKind::kWaveform;
  if (kind == "sequence") return HandleKind::kSequence;
  if (kind == "freq_list") return HandleKind::kFreqList;
  if (kind == "endpoint") return HandleKind::kEndpoint;
  return HandleKind::kNone;
}

ParamItems itemsOf(const snoopr::RecordView& record, const catalogue::Param& param) {
  ParamItems items;
  const std::string_view name = param.name;
  for (const snoopr::ItemView& item : record.items) {
    if (!item.hasName) continue;
    if (item.kind == 'P' && item.name == name) {
      (items.first == nullptr ? items.first : items.elements) = &item;
    } else if (item.kind == 'R' &&
               (item.name == name || (item.name.size() == name.size() + 1 && item.name[0] == '*' &&
                                      item.name.substr(1) == name))) {
      items.output = &item;
    }
  }
  return items;
}

bool integerOf(const snoopr::ItemView& item, int width, bool isSigned, int64_t& value) {
  if (item.dataNull || item.hex.size() != static_cast<size_t>(width) * 2 || width < 1 || width > 8) return false;
  uint8_t bytes[8] = {};
  snoopr::decodeHex(item.hex, bytes);
  uint64_t bits = 0;
  std::memcpy(&bits, bytes, 8);  // host order: the trace is the host's memory
  if (width < 8) {
    const uint64_t mask = (uint64_t{1} << (width * 8)) - 1;
    bits &= mask;
    if (isSigned && (bits >> (width * 8 - 1)) != 0) bits |= ~mask;
  }
  value = static_cast<int64_t>(bits);
  return true;
}

}  // namespace tracetool
