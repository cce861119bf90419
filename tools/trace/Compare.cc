// Comparing two runs of a call.
#include "Compare.h"

#include <fnmatch.h>

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "SnooprLine.h"
#include "status/StatusCodeNames.h"

namespace tracetool {

namespace {

using snooprlog::Kind;

snooprlog::Item lineItem(const Value& value) {
  snooprlog::Item item;
  item.kind = 'R';
  item.hasName = true;
  item.name = value.name;
  item.type = value.type;
  item.elementSize = value.elementSize;
  item.totalSize = static_cast<int64_t>(value.bytes.size());
  item.dataNull = value.null;
  item.bytes = value.bytes;
  return item;
}

// Element `index` of a value as a readable line shows it.
std::string elementText(const std::string& function, uint32_t attributeId, const Value& value, size_t index) {
  return snooprlog::readableElement(lineItem(value), index, function, value.name, attributeId);
}

size_t elementCount(const Value& value) {
  return value.elementSize > 0 ? value.bytes.size() / static_cast<size_t>(value.elementSize) : 0;
}

bool isArrayCode(int32_t type) { return type == 4 || type == 8 || type == 12 || type == 20; }

std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool ignores(const Comparison& comparison, std::string_view function) {
  const std::string name(function);
  for (const std::string& pattern : comparison.ignored) {
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ||
        fnmatch(("tovik_" + pattern).c_str(), name.c_str(), 0) == 0)
      return true;
  }
  return false;
}

std::string statusText(int32_t status) {
  std::string text = std::to_string(status);
  if (status == 0) return text;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<uint32_t>(status));
  text += " (";
  text += hex;
  for (const TovikStatusCodeName& name : kTovikStatusCodeNames) {
    if (name.code == status) {
      text += ' ';
      text += name.symbol;
      break;
    }
  }
  return text + ")";
}

Value valueOf(const snoopr::ItemView& item, const catalogue::Param* param) {
  Value value;
  value.name = item.hasName ? snoopr::unescape(item.name) : "?";
  value.param = param;
  value.type = item.type;
  value.elementSize = item.elementSize;
  value.null = item.dataNull;
  value.bytes.resize(item.hex.size() / 2);
  snoopr::decodeHex(item.hex, reinterpret_cast<uint8_t*>(value.bytes.data()));
  return value;
}

namespace {

const catalogue::Param* paramNamed(const catalogue::Export& call, std::string_view name) {
  if (!name.empty() && name[0] == '*') name.remove_prefix(1);
  for (int i = 0; i < call.paramCount; ++i) {
    if (name == call.params[i].name) return &call.params[i];
  }
  return nullptr;
}

}  // namespace

Results recordedResults(const snoopr::RecordView& record, const catalogue::Export& call) {
  Results results;
  for (const snoopr::ItemView& item : record.items) {
    if (item.kind == 'F') {
      int64_t status = 0;
      results.hasStatus = integerOf(item, 4, true, status);
      results.status = static_cast<int32_t>(status);
    } else if (item.kind == 'R' && !isPlaceholder(item)) {
      results.outputs.push_back(valueOf(item, item.hasName ? paramNamed(call, item.name) : nullptr));
    }
  }
  return results;
}

std::vector<Value> recordedInputs(const snoopr::RecordView& record, const catalogue::Export& call) {
  std::vector<Value> inputs;
  for (int i = 0; i < call.paramCount; ++i) {
    const catalogue::Param& param = call.params[i];
    if (param.startCode < 0) continue;
    const ParamItems items = itemsOf(record, param);
    if (items.elements != nullptr) {
      inputs.push_back(valueOf(*items.elements, &param));
    } else if (items.first != nullptr) {
      inputs.push_back(valueOf(*items.first, &param));
      inputs.back().address = param.shape != 'v' && items.first->type != 45;
    }
  }
  return inputs;
}

bool Comparer::sameHandle(HandleKind kind, int64_t first, const CallSide& a, int64_t second, const CallSide& b,
                          std::string& firstText) const {
  const HandleMap::Lookup lookup = handles_.find(a.scope, kind, first);
  switch (lookup.found) {
    case HandleMap::Found::kNone:
      return second == 0;
    case HandleMap::Found::kLost:
      // Its call already differed; nothing here to hold it against.
      return true;
    case HandleMap::Found::kBound:
      if (second == lookup.counterpart) return true;
      firstText += " (standing for " + std::to_string(lookup.counterpart) + ")";
      return false;
    case HandleMap::Found::kUnknown:
      break;
  }
  // A handle neither side got from a call of the trace: alike when the
  // second side's is not another one's counterpart, and from now on bound.
  if (second != 0 && handles_.secondHas(b.scope, kind, second)) {
    firstText += " (a handle the trace never returned)";
    return false;
  }
  handles_.bind(a.scope, b.scope, kind, first, second);
  return true;
}

bool Comparer::compareValue(const std::string& function, uint32_t attributeId, const Value& first,
                            const CallSide& a, const Value& second, const CallSide& b,
                            Difference& difference) const {
  difference.what = first.name;
  const Kind kind = snooprlog::kindOf(first.type, first.elementSize);
  if (first.address || second.address || first.null || second.null || kind == Kind::kAddress) {
    // A pointer: only whether it was null is the program's; where it
    // pointed is the run's.
    const auto isNull = [](const Value& value) {
      return value.null || value.bytes.find_first_not_of('\0') == std::string::npos;
    };
    if (isNull(first) == isNull(second)) return true;
    difference.first = isNull(first) ? "NULL" : "a pointer";
    difference.second = isNull(second) ? "NULL" : "a pointer";
    return false;
  }
  const HandleKind handle = first.param != nullptr ? handleKindOf(*first.param, attributeId) : HandleKind::kNone;
  const size_t width = static_cast<size_t>(first.elementSize);
  const bool elements = width > 0 && width <= 8 && first.elementSize == second.elementSize &&
                        first.bytes.size() % width == 0 && second.bytes.size() % width == 0;
  if (kind == Kind::kText || !elements || (handle == HandleKind::kNone && kind != Kind::kReal)) {
    if (first.bytes == second.bytes && first.type == second.type && first.elementSize == second.elementSize)
      return true;
  }
  const size_t count = elementCount(first);
  const bool array = isArrayCode(first.type);
  if (!elements || kind == Kind::kText || first.type != second.type || (!array && count != 1) ||
      count != elementCount(second)) {
    if (array && elements && first.type == second.type) {
      difference.first = plural(count, "element", "elements");
      difference.second = plural(elementCount(second), "element", "elements");
    } else {
      difference.first = elementText(function, attributeId, first, 0);
      difference.second = elementText(function, attributeId, second, 0);
    }
    return false;
  }
  // Element by element: handles through their counterparts, floating-point
  // numbers within the tolerance, the rest exactly.
  const bool isSigned = kind == Kind::kSigned;
  size_t differing = 0, firstDiffering = 0;
  std::string firstText;
  for (size_t i = 0; i < count; ++i) {
    bool same = true;
    if (handle != HandleKind::kNone) {
      int64_t one = 0, other = 0;
      std::memcpy(&one, first.bytes.data() + i * width, width);
      std::memcpy(&other, second.bytes.data() + i * width, width);
      if (isSigned && width < 8) {
        const int shift = static_cast<int>(64 - width * 8);
        one = static_cast<int64_t>(static_cast<uint64_t>(one) << shift) >> shift;
        other = static_cast<int64_t>(static_cast<uint64_t>(other) << shift) >> shift;
      }
      std::string note;
      same = sameHandle(handle, one, a, other, b, note);
      if (!same && differing == 0) firstText = note;
    } else if (kind == Kind::kReal) {
      const double one = snooprlog::realAt(first.bytes, i * width, first.elementSize);
      const double other = snooprlog::realAt(second.bytes, i * width, first.elementSize);
      const double largest = std::fmax(std::fabs(one), std::fabs(other));
      same = std::memcmp(first.bytes.data() + i * width, second.bytes.data() + i * width, width) == 0 ||
             (std::isnan(one) && std::isnan(other)) ||
             std::fabs(one - other) <= std::fmax(comparison_.relative * largest, comparison_.absolute);
    } else {
      same = std::memcmp(first.bytes.data() + i * width, second.bytes.data() + i * width, width) == 0;
    }
    if (!same && differing++ == 0) firstDiffering = i;
  }
  if (differing == 0) return true;
  difference.first = elementText(function, attributeId, first, firstDiffering) + firstText;
  difference.second = elementText(function, attributeId, second, firstDiffering);
  if (array) {
    difference.what += "[" + std::to_string(firstDiffering) + "]";
    if (count > 1)
      difference.what += " (" + std::to_string(differing) + " of " + plural(count, "element", "elements") +
                         " differ" + (differing == 1 ? "s" : "") + ")";
  }
  return false;
}

void Comparer::compareResults(const std::string& function, uint32_t attributeId,
                              const CallSide& first, const CallSide& second, size_t line,
                              Outcome& outcome) const {
  const Results& one = *first.results;
  const Results& other = *second.results;
  const bool bothSucceeded = one.status >= 0 && other.status >= 0;
  // The handles the call returned: bound when both got one; lost when only
  // the first did, so that calls passing it say so.
  for (const Value& output : one.outputs) {
    const catalogue::Param* param = output.param;
    if (param == nullptr || param->shape != 'p' || param->handle == nullptr || one.status < 0) continue;
    const HandleKind kind = handleKindOf(*param, attributeId);
    int64_t value = 0;
    if (output.bytes.size() != static_cast<size_t>(param->width)) continue;
    std::memcpy(&value, output.bytes.data(), output.bytes.size());
    const Value* counterpart = nullptr;
    for (const Value& candidate : other.outputs) {
      if (candidate.name == output.name) counterpart = &candidate;
    }
    if (bothSucceeded && counterpart != nullptr && counterpart->bytes.size() == output.bytes.size()) {
      int64_t replayed = 0;
      std::memcpy(&replayed, counterpart->bytes.data(), counterpart->bytes.size());
      handles_.bind(first.scope, second.scope, kind, value, replayed);
    } else {
      handles_.lose(first.scope, kind, value, line);
    }
  }
  if (one.status != other.status) {
    outcome.differences.push_back({"status", statusText(one.status), statusText(other.status)});
    return;
  }
  // A failed call's outputs hold whatever the program left in them.
  if (one.status < 0 || comparison_.statusOnly) return;
  for (const Value& output : one.outputs) {
    const catalogue::Param* param = output.param;
    if (param != nullptr && (param->varies || (param->shape == 'p' && param->handle != nullptr))) continue;
    const Value* counterpart = nullptr;
    for (const Value& candidate : other.outputs) {
      if (candidate.name == output.name) counterpart = &candidate;
    }
    if (counterpart == nullptr) {
      outcome.differences.push_back({output.name + " was not returned", "", ""});
      continue;
    }
    Difference difference;
    if (!compareValue(function, attributeId, output, first, *counterpart, second, difference))
      outcome.differences.push_back(std::move(difference));
  }
}

void Comparer::compareInputs(const std::string& function, uint32_t attributeId,
                             const CallSide& first, const CallSide& second, Outcome& outcome) const {
  for (const Value& input : *first.inputs) {
    const Value* counterpart = nullptr;
    for (const Value& candidate : *second.inputs) {
      if (candidate.name == input.name) counterpart = &candidate;
    }
    Difference difference;
    if (counterpart == nullptr) {
      outcome.differences.push_back({input.name + " was not passed", "", ""});
    } else if (!compareValue(function, attributeId, input, first, *counterpart, second, difference)) {
      difference.what = "argument " + difference.what;
      outcome.differences.push_back(std::move(difference));
    }
  }
}

}  // namespace tracetool
