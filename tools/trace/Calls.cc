// The traced functions, found from their records in the export catalogue.
#include "Calls.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "Arguments.h"
#include "api/ExportInvokers.inc"

namespace tracetool {

namespace {

// Any named item whose name begins with this prefix is a pseudo-parameter; only the prefix is
// compared.
constexpr std::string_view kPlaceholderPrefix = "dummy";

// Drops a leading "ym-" and everything from the first '+', so "ym-opening+x" gives "opening"; a
// frame with neither comes back whole.
std::string_view frameBase(std::string_view frame) {
  if (frame.substr(0, 3) == "ym-") frame.remove_prefix(3);
  return frame.substr(0, frame.find('+'));
}

// Every export, worked out once.
struct Catalogue {
  std::vector<CallInfo> calls;
  std::vector<std::string> starred;  // the "*name" of each pointer parameter
  std::unordered_map<std::string_view, std::vector<const CallInfo*>> byFunction;  // traced ones

  // Two passes over kExports: the first only counts pointer parameters, the second builds one
  // CallInfo per export.
  Catalogue() {
    calls.reserve(std::size(catalogue::kExports));
    size_t pointers = 0;
    for (const catalogue::Export& call : catalogue::kExports) {
      for (int i = 0; i < call.paramCount; ++i) pointers += call.params[i].shape == 'p';
    }
    // Reserved to the exact count, so push_back never reallocates; each ParamInfo::returned views
    // a string in `starred`, and a reallocation would leave those views dangling.
    starred.reserve(pointers);
    for (const catalogue::Export& call : catalogue::kExports) {
      CallInfo info;
      info.call = &call;
      info.symbol = call.symbol;
      info.function = call.traceName;
      const std::string_view frame = frameBase(call.frame);
      info.opens = frame == "opening";
      info.closes = frame == "closing";
      for (int i = 0; i < call.paramCount; ++i) {
        const catalogue::Param& param = call.params[i];
        ParamInfo p;
        p.param = &param;
        p.index = i;
        p.name = param.name;
        p.type = param.type;
        p.text = p.type == "ViConstString";
        p.textBuffer = p.type == "ViChar[]";
        // An output is a text buffer or any parameter with a return code, and an output is never
        // counted as an input array even when its shape is 'a'.
        p.output = p.textBuffer || param.returnCode >= 0;
        p.inputArray = param.shape == 'a' && !p.output;
        // Every type beginning "ViInt" counts as signed, and so does ViStatus.
        p.isSigned = p.type.substr(0, 5) == "ViInt" || p.type == "ViStatus";
        p.attribute = p.type == "ViAttr";
        if (param.shape == 'p') {
          starred.push_back("*" + std::string(p.name));
          p.returned = starred.back();
        } else {
          p.returned = p.name;
        }
        // Only a value-shaped parameter named exactly "vi" marks the session; otherwise
        // sessionIndex stays -1.
        if (p.name == "vi" && param.shape == 'v') info.sessionIndex = i;
        info.params.push_back(p);
      }
      // Linked after all parameters are pushed, so a size or count parameter listed later is still
      // found; if two parameters share that name, the later one wins.
      for (ParamInfo& p : info.params) {
        for (const ParamInfo& other : info.params) {
          if (p.param->size != nullptr && other.name == p.param->size) p.sizeIndex = other.index;
          if (p.param->count != nullptr && other.name == p.param->count) p.countIndex = other.index;
        }
      }
      calls.push_back(std::move(info));
    }
    // Built only once `calls` is complete, so the pointers into it and the keys viewing each
    // `function` string stay valid; exports with a negative traceId are left out, so callOf never
    // returns them.
    for (const CallInfo& info : calls) {
      if (info.call->traceId >= 0) byFunction[info.function].push_back(&info);
    }
  }
};

const Catalogue& exports() {
  // Made on first use and never deleted, so the references handed out stay valid even while other
  // statics are being destroyed.
  static const Catalogue* made = new Catalogue;
  return *made;
}

// Which parameter each item is of (-1: none), in `params`.
void itemParams(const CallInfo& call, const snoopr::RecordView& record, std::vector<int>& params) {
  params.resize(record.items.size());
  for (size_t i = 0; i < record.items.size(); ++i) {
    const snoopr::ItemView& item = record.items[i];
    // Only named 'P' and 'R' items that are not placeholders are looked up, by plain name or by
    // "*name"; everything else maps to -1.
    params[i] = item.hasName && (item.kind == 'P' || item.kind == 'R') && !isPlaceholder(item) ? call.find(item.name)
                                                                                               : -1;
  }
}

// Whether the record's parameters are exactly the ones `call` records;
// `params` gets which parameter each item is of.
bool fits(const CallInfo& call, const snoopr::RecordView& record, std::vector<int>& params) {
  itemParams(call, record, params);
  size_t recorded = 0, found = 0;
  // `recorded` counts the parameters that have a start code.
  for (const ParamInfo& p : call.params) recorded += p.param->startCode >= 0;
  std::string_view previous;
  for (size_t i = 0; i < record.items.size(); ++i) {
    const snoopr::ItemView& item = record.items[i];
    if (item.kind != 'P' || isPlaceholder(item)) continue;
    const int index = params[i];
    // A 'P' item naming no parameter, or one without a start code, rules the call out at once.
    if (index < 0 || call.params[static_cast<size_t>(index)].param->startCode < 0) return false;
    // Consecutive items with one name count once; for a call recording a and b, the items a, b, b
    // give found = 2, which fits.
    found += item.name != previous;  // an array's elements follow its address
    previous = item.name;
  }
  return found == recorded;
}

}  // namespace

int CallInfo::find(std::string_view name) const {
  for (const ParamInfo& p : params) {
    if (p.name == name || p.returned == name) return p.index;
  }
  return -1;
}

bool isPlaceholder(const snoopr::ItemView& item) {
  return item.hasName && item.name.substr(0, kPlaceholderPrefix.size()) == kPlaceholderPrefix;
}

const CallInfo* callOf(const snoopr::RecordView& record, std::vector<int>* params) {
  if (!record.hasFunctionName) return nullptr;
  const auto& index = exports().byFunction;
  const auto candidates = index.find(record.functionName);
  if (candidates == index.end()) return nullptr;
  // Scratch reused across calls on each thread; after a swap into `params`, fits() overwrites it
  // on the next candidate.
  thread_local std::vector<int> tried;
  const CallInfo* fitting = nullptr;
  for (const CallInfo* call : candidates->second) {
    if (!fits(*call, record, tried)) continue;
    // The first fitting candidate is kept unless a later one's symbol equals the recorded name, so
    // a plain-named export beats an earlier fitting form.
    if (fitting == nullptr || record.functionName == call->symbol) {
      fitting = call;
      if (params != nullptr) params->swap(tried);
    }
  }
  return fitting;
}

const std::vector<CallInfo>& allCalls() { return exports().calls; }

const CallInfo* callNamed(std::string_view symbol) {
  for (const CallInfo& call : exports().calls) {
    if (call.symbol == symbol) return &call;
  }
  return nullptr;
}

bool opensSessions(std::string_view function) {
  // A few names, against every line of a trace: compared, not hashed.
  static const std::vector<std::string_view>* const names = [] {
    auto* opening = new std::vector<std::string_view>;
    for (const CallInfo& call : exports().calls) {
      if (call.opens && call.call->traceId >= 0) opening->push_back(call.function);
    }
    return opening;
  }();
  for (const std::string_view name : *names) {
    if (name == function) return true;
  }
  return false;
}

HandleKind handleKindOf(const catalogue::Param& param, uint32_t attributeId) {
  const char* name = param.handle;
  if (name == nullptr && param.attributeOf >= 0) {
    // The whole table is scanned, so if several entries share the id, the last one wins; a kind
    // string not named below gives kNone.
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

void itemsOf(const snoopr::RecordView& record, const CallInfo& call, ParamItems* items,
             const std::vector<int>* params) {
  thread_local std::vector<int> worked;
  if (params == nullptr) {
    itemParams(call, record, worked);
    params = &worked;
  }
  // Only call.params.size() entries are reset, so `items` must hold at least that many.
  for (size_t i = 0; i < call.params.size(); ++i) items[i] = ParamItems{};
  for (size_t i = 0; i < record.items.size(); ++i) {
    const snoopr::ItemView& item = record.items[i];
    const int index = (*params)[i];
    if (index < 0) continue;
    ParamItems& found = items[index];
    if (item.kind == 'R') {
      found.output = &item;
    } else {
      (found.first == nullptr ? found.first : found.elements) = &item;
    }
  }
}

const snoopr::ItemView* statusItem(const snoopr::RecordView& record) {
  // Searched from the end, so the last 'F' item is the one returned.
  for (auto item = record.items.rbegin(); item != record.items.rend(); ++item) {
    if (item->kind == 'F') return &*item;
  }
  return nullptr;
}

const snoopr::ItemView* placeholder(const snoopr::RecordView& record, std::string_view name) {
  for (const snoopr::ItemView& item : record.items) {
    // Unlike isPlaceholder, this needs the exact name and only looks at 'P' items.
    if (item.kind == 'P' && item.hasName && item.name == name) return &item;
  }
  return nullptr;
}

}  // namespace tracetool
