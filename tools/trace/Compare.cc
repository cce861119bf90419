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

// Builds a returned ('R') item that carries the value's name, type, element width, bytes and
// nullness, so that snooprlog::readableElement formats a compared value the way a readable line
// shows it; totalSize is the whole byte count, e.g. 12 for three 4-byte elements.
snooprlog::Item lineItem(const Value& value) {
  snooprlog::Item item;
  item.kind = 'R';
  item.hasName = true;
  item.name = std::string(value.name);
  item.type = value.type;
  item.elementSize = value.elementSize;
  item.totalSize = static_cast<int64_t>(value.bytes.size());
  item.dataNull = value.null;
  item.bytes = std::string(value.bytes);
  return item;
}

// Element `index` of a value as a readable line shows it.
std::string elementText(const CallInfo& call, uint32_t attributeId, const Value& value, size_t index) {
  return snooprlog::readableElement(lineItem(value), index, call.function, std::string(value.name), attributeId);
}

// Whole elements only, by integer division: 10 bytes of width 4 give 2. A width of 0 or less gives
// 0, and compareValue checks divisibility before it relies on the count.
size_t elementCount(const Value& value) {
  return value.elementSize > 0 ? value.bytes.size() / static_cast<size_t>(value.elementSize) : 0;
}

// The type codes compareValue treats as arrays: for these it reports element counts and appends
// the index of the first differing element.
bool isArrayCode(int32_t type) { return type == 4 || type == 8 || type == 12 || type == 20; }

// plural(1, "element", "elements") gives "1 element", and plural(3, ...) gives "3 elements".
std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The value of the other side that stands for `value`: the same parameter,
// or the same name.
const Value* counterpartOf(const Value& value, const Values& other) {
  // Matching by parameter is tried against every candidate before any name is compared. A value
  // with no parameter is matched only by name, and when names repeat the first candidate wins.
  for (const Value& candidate : other.values) {
    if (value.param != nullptr && candidate.param == value.param) return &candidate;
  }
  for (const Value& candidate : other.values) {
    if (candidate.name == value.name) return &candidate;
  }
  return nullptr;
}

// A floating-point element of 8 or 4 bytes.
double realOf(const char* bytes, size_t width) {
  // Any width other than 4 is read as an 8-byte double, so callers pass only 4 or 8. The memcpy
  // reads elements that sit at any offset in the packed bytes, whatever their alignment.
  if (width == sizeof(float)) {
    float value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  double value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

// Each pattern is tried as given and with "tovik_" in front, so "Close" matches "tovik_Close". An
// empty list ignores nothing.
bool ignores(const Comparison& comparison, const std::string& function) {
  for (const std::string& pattern : comparison.ignored) {
    if (fnmatch(pattern.c_str(), function.c_str(), 0) == 0 ||
        fnmatch(("tovik_" + pattern).c_str(), function.c_str(), 0) == 0)
      return true;
  }
  return false;
}

// Nonzero statuses get the hexadecimal form of their 32-bit pattern, e.g. -1 gives "-1
// (0xFFFFFFFF" and then ")". The first matching symbol in kTovikStatusCodeNames is added, and a
// code with no symbol shows only its number and hexadecimal form.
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

// Every item is counted at half its hex length, whether or not it is later added. This gives an
// upper bound for the reserve, so the resizes in add() never reallocate and the views that earlier
// values hold stay valid.
void Values::reset(const std::vector<snoopr::ItemView>& items) {
  values.clear();
  size_t bytes = 0;
  for (const snoopr::ItemView& item : items) bytes += item.hex.size() / 2;
  storage.clear();
  storage.reserve(bytes);
}

// An unnamed item is named "?". Its hex is decoded into the tail of storage and the value views
// that tail. The returned reference points into the values vector, so it lasts only until the next
// add, whose push_back may reallocate.
const Value& Values::add(const snoopr::ItemView& item, const ParamInfo* param) {
  Value value;
  value.name = item.hasName ? item.name : "?";
  value.param = param;
  value.type = item.type;
  value.elementSize = item.elementSize;
  value.null = item.dataNull;
  const size_t start = storage.size(), size = item.hex.size() / 2;
  storage.resize(start + size);  // within what reset() reserved
  snoopr::decodeHex(item.hex, reinterpret_cast<uint8_t*>(&storage[start]));
  value.bytes = std::string_view(storage.data() + start, size);
  values.push_back(value);
  return values.back();
}

// params is indexed by item position, so it must be as long as record.items. The 'F' item gives a
// signed 4-byte status; hasStatus stays false when there is no such item or it cannot be read, and
// when several exist the last one wins. Placeholders are left out of the outputs.
void readResults(const snoopr::RecordView& record, const CallInfo& call, const std::vector<int>& params,
                 Results& results) {
  results.outputs.reset(record.items);
  results.hasStatus = false;
  for (size_t i = 0; i < record.items.size(); ++i) {
    const snoopr::ItemView& item = record.items[i];
    if (item.kind == 'F') {
      int64_t status = 0;
      results.hasStatus = integerOf(item, 4, true, status);
      results.status = static_cast<int32_t>(status);
    } else if (item.kind == 'R' && !isPlaceholder(item)) {
      results.outputs.add(item, params[i] < 0 ? nullptr : &call.params[static_cast<size_t>(params[i])]);
    }
  }
}

// Parameters are visited in call order through items[p.index]. Those not recorded on entry
// (startCode < 0) are skipped, and so are those with neither an elements item nor a first item.
// compareInputs then reports such a parameter as "was not passed" only when it is present on the
// first side.
void readInputs(const snoopr::RecordView& record, const CallInfo& call, const ParamItems* items, Values& inputs) {
  inputs.reset(record.items);
  for (const ParamInfo& p : call.params) {
    const ParamItems& found = items[p.index];
    if (p.param->startCode < 0) continue;
    if (found.elements != nullptr) {
      inputs.add(*found.elements, &p);
    } else if (found.first != nullptr) {
      const Value& value = inputs.add(*found.first, &p);
      // A pointer parameter recorded as anything but a text (type 45) is marked address, so
      // compareValue compares only whether it was null. The const_cast writes into the non-const
      // values vector.
      const_cast<Value&>(value).address = p.param->shape != 'v' && found.first->type != 45;
    }
  }
}

// kNone means the first side passed 0, which matches only a 0 on the second side. kLost always
// counts as alike. kBound matches only the counterpart: with 5 bound to 7, a second side of 9
// fails and firstText gains " (standing for 7)".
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
  // The pairing seen first sticks. If first 5 meets second 8 here, a later call passing 5
  // alongside 9 differs.
  handles_.bind(a.scope, b.scope, kind, first, second);
  return true;
}

bool Comparer::compareValue(const CallInfo& call, uint32_t attributeId, const Value& first, const CallSide& a,
                            const Value& second, const CallSide& b, Difference& difference) const {
  const auto named = [&] { difference.what = std::string(first.name); };
  const Kind kind = snooprlog::kindOf(first.type, first.elementSize);
  // Checked before anything else: a pointer whose bytes are all zero counts as null, just as a
  // value marked null does, and only the two sides' nullness is compared.
  if (first.address || second.address || first.null || second.null || kind == Kind::kAddress) {
    // A pointer: only whether it was null is the program's; where it
    // pointed is the run's.
    const auto isNull = [](const Value& value) {
      return value.null || value.bytes.find_first_not_of('\0') == std::string_view::npos;
    };
    if (isNull(first) == isNull(second)) return true;
    named();
    difference.first = isNull(first) ? "NULL" : "a pointer";
    difference.second = isNull(second) ? "NULL" : "a pointer";
    return false;
  }
  // Only values tied to a parameter can be handles; handleKindOf decides from the parameter and
  // attributeId.
  const HandleKind handle = first.param != nullptr ? handleKindOf(*first.param->param, attributeId) : HandleKind::kNone;
  const bool sameShape = first.type == second.type && first.elementSize == second.elementSize;
  // Handles go on to the element loop because their values are expected to differ between runs.
  // Reals go on so they can be compared within the tolerance.
  if (handle == HandleKind::kNone && kind != Kind::kReal && sameShape && first.bytes == second.bytes) return true;
  const size_t width = static_cast<size_t>(first.elementSize);
  // A width of 1 to 8 lets each element be copied into an int64_t below.
  const bool elements = width > 0 && width <= 8 && sameShape && first.bytes.size() % width == 0 &&
                        second.bytes.size() % width == 0;
  const size_t count = elementCount(first);
  const bool array = isArrayCode(first.type);
  // Falls back to comparing the whole value when there are no comparable elements, when it is a
  // text, when a non-array holds other than one element, or when the two counts differ. For
  // example, arrays of 3 and 4 elements are reported as "3 elements" against "4 elements".
  if (!elements || kind == Kind::kText || (!array && count != 1) || count != elementCount(second)) {
    if (kind != Kind::kText && sameShape && first.bytes == second.bytes) return true;
    named();
    if (array && elements) {
      difference.first = plural(count, "element", "elements");
      difference.second = plural(elementCount(second), "element", "elements");
    } else {
      difference.first = elementText(call, attributeId, first, 0);
      difference.second = elementText(call, attributeId, second, 0);
    }
    return false;
  }
  // Element by element: handles through their counterparts, floating-point
  // numbers within the tolerance, the rest exactly.
  const bool isSigned = kind == Kind::kSigned;
  size_t differing = 0, firstDiffering = 0;
  std::string firstText;
  for (size_t i = 0; i < count; ++i) {
    const char* one = first.bytes.data() + i * width;
    const char* other = second.bytes.data() + i * width;
    bool same = true;
    if (handle != HandleKind::kNone) {
      int64_t x = 0, y = 0;
      std::memcpy(&x, one, width);
      std::memcpy(&y, other, width);
      // Sign extension of a narrower signed handle: width 4 gives shift 32, so a 4-byte -1 copied
      // in as 0xFFFFFFFF becomes -1 again.
      if (isSigned && width < 8) {
        const int shift = static_cast<int>(64 - width * 8);
        x = static_cast<int64_t>(static_cast<uint64_t>(x) << shift) >> shift;
        y = static_cast<int64_t>(static_cast<uint64_t>(y) << shift) >> shift;
      }
      std::string note;
      same = sameHandle(handle, x, a, y, b, note);
      // The note is kept only for the first differing element, because differing is raised only
      // further down.
      if (!same && differing == 0) firstText = note;
    } else if (std::memcmp(one, other, width) != 0) {
      same = false;
      // Alike within the larger of the two bounds. With relative 1e-6 and absolute 0, the values
      // 1.0 and 1.0000005 differ by 5e-7, which is below about 1.0000005e-6, so they count as the
      // same. Two NaNs count as alike.
      if (kind == Kind::kReal && (width == 4 || width == 8)) {
        const double x = realOf(one, width), y = realOf(other, width);
        same = (std::isnan(x) && std::isnan(y)) ||
               std::fabs(x - y) <= std::fmax(comparison_.relative * std::fmax(std::fabs(x), std::fabs(y)),
                                             comparison_.absolute);
      }
    }
    // The post-increment sets firstDiffering only for the first mismatch.
    if (!same && differing++ == 0) firstDiffering = i;
  }
  if (differing == 0) return true;
  named();
  difference.first = elementText(call, attributeId, first, firstDiffering) + firstText;
  difference.second = elementText(call, attributeId, second, firstDiffering);
  // Arrays name the first differing index, and when they hold several elements, the count as well,
  // e.g. "data[2] (3 of 5 elements differ)".
  if (array) {
    difference.what += "[" + std::to_string(firstDiffering) + "]";
    if (count > 1)
      difference.what += " (" + std::to_string(differing) + " of " + plural(count, "element", "elements") +
                         " differ" + (differing == 1 ? "s" : "") + ")";
  }
  return false;
}

// Returned handles are bound or lost before the statuses are compared, so even a call whose status
// differs leaves the map ready for later calls. A returned handle is taken only when the first
// side did not fail and its bytes fill the parameter's width.
void Comparer::compareResults(const CallInfo& call, uint32_t attributeId, const CallSide& first,
                              const CallSide& second, size_t line, Outcome& outcome) const {
  const Results& one = *first.results;
  const Results& other = *second.results;
  const bool bothSucceeded = one.status >= 0 && other.status >= 0;
  // The handles the call returned: bound when both got one; lost when only
  // the first did, so that calls passing it say so.
  for (const Value& output : one.outputs.values) {
    const ParamInfo* param = output.param;
    if (param == nullptr || param->param->shape != 'p' || param->param->handle == nullptr || one.status < 0 ||
        output.bytes.size() != static_cast<size_t>(param->param->width))
      continue;
    const HandleKind kind = handleKindOf(*param->param, attributeId);
    int64_t value = 0;
    std::memcpy(&value, output.bytes.data(), output.bytes.size());
    const Value* counterpart = counterpartOf(output, other.outputs);
    // Binding needs both sides to have succeeded and a counterpart of the same size. Otherwise the
    // handle is lost at this line, and later calls passing the first side's value find kLost.
    if (bothSucceeded && counterpart != nullptr && counterpart->bytes.size() == output.bytes.size()) {
      int64_t replayed = 0;
      std::memcpy(&replayed, counterpart->bytes.data(), counterpart->bytes.size());
      handles_.bind(first.scope, second.scope, kind, value, replayed);
    } else {
      handles_.lose(first.scope, kind, value, line);
    }
  }
  // A status difference is the only difference reported, and the outputs are not compared.
  if (one.status != other.status) {
    outcome.differences.push_back({"status", statusText(one.status), statusText(other.status)});
    return;
  }
  // A failed call's outputs hold whatever the program left in them.
  if (one.status < 0 || comparison_.statusOnly) return;
  for (const Value& output : one.outputs.values) {
    const ParamInfo* param = output.param;
    // Outputs marked varies are skipped, and so are returned handles, which the loop above has
    // already paired rather than compared.
    if (param != nullptr && (param->param->varies || (param->param->shape == 'p' && param->param->handle != nullptr)))
      continue;
    const Value* counterpart = counterpartOf(output, other.outputs);
    if (counterpart == nullptr) {
      // A sentence with empty sides, as Difference allows.
      outcome.differences.push_back({std::string(output.name) + " was not returned", "", ""});
      continue;
    }
    Difference difference;
    if (!compareValue(call, attributeId, output, first, *counterpart, second, difference))
      outcome.differences.push_back(std::move(difference));
  }
}

// Only the first side's inputs are iterated, so an input that only the second side passed goes
// unreported. Differences found by compareValue are prefixed with "argument ".
void Comparer::compareInputs(const CallInfo& call, uint32_t attributeId, const CallSide& first,
                             const CallSide& second, Outcome& outcome) const {
  for (const Value& input : first.inputs->values) {
    const Value* counterpart = counterpartOf(input, *second.inputs);
    Difference difference;
    if (counterpart == nullptr) {
      outcome.differences.push_back({std::string(input.name) + " was not passed", "", ""});
    } else if (!compareValue(call, attributeId, input, first, *counterpart, second, difference)) {
      difference.what = "argument " + difference.what;
      outcome.differences.push_back(std::move(difference));
    }
  }
}

}  // namespace tracetool
