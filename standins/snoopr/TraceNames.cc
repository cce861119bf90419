// Lookups in the generated tables of value names.
#include "TraceNames.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace snooprlog {

namespace {

// One name of a set: the constant's spelling for one value.
struct ValueName {
  int64_t value;
  const char* name;
};
// One set of named values, found by its index in kSets; `count` is the length of `values`.
struct ValueSet {
  const ValueName* values;
  size_t count;
};
// A set index, or the set of the attribute the call's attribute id names.
constexpr int kByAttributeId = -1;
// Ties one parameter of one function to a set. When `set` is kByAttributeId, the set comes from
// the call's attribute id instead.
struct ParameterSet {
  const char* function;
  const char* parameter;
  int set;
};
struct AttributeSet {
  uint32_t id;
  int set;
};

#include "snoopr/TraceValueNames.inc"

// Orders rows by function, then by parameter, each compared with strcmp. This is the order
// std::lower_bound needs kParameters to keep.
bool before(const ParameterSet& row, const std::pair<const char*, const char*>& key) {
  const int order = std::strcmp(row.function, key.first);
  return order < 0 || (order == 0 && std::strcmp(row.parameter, key.second) < 0);
}

// Gives the set's index, or -2 when the parameter has no set or its attribute id is not in
// kAttributes. Both binary searches need their tables sorted: kParameters by `before`, kAttributes
// by id.
int setOf(const std::string& function, const char* parameter, uint32_t attributeId) {
  const std::pair<const char*, const char*> key{function.c_str(), parameter};
  const auto row = std::lower_bound(std::begin(kParameters), std::end(kParameters), key, before);
  if (row == std::end(kParameters) || function != row->function || std::strcmp(row->parameter, parameter) != 0)
    return -2;
  // Most rows name their set directly. Only attribute-function rows go on to look up the id.
  if (row->set != kByAttributeId) return row->set;
  const auto attribute = std::lower_bound(std::begin(kAttributes), std::end(kAttributes), attributeId,
                                          [](const AttributeSet& a, uint32_t id) { return a.id < id; });
  return attribute != std::end(kAttributes) && attribute->id == attributeId ? attribute->set : -2;
}

}  // namespace

// The first entry with an equal value wins, so a duplicate value in a set always yields the
// earlier name.
const char* valueName(const std::string& function, const std::string& parameter, int64_t value,
                      uint32_t attributeId) {
  // Drops one leading '*': "*attributeValue" and "attributeValue" look up the same row.
  const char* plain = parameter.c_str() + (parameter.compare(0, 1, "*") == 0 ? 1 : 0);
  const int set = setOf(function, plain, attributeId);
  // Covers both -2 cases. Any negative set gives nullptr, so the caller prints the number.
  if (set < 0) return nullptr;
  const ValueSet& values = kSets[set];
  for (size_t i = 0; i < values.count; ++i) {
    if (values.values[i].value == value) return values.values[i].name;
  }
  return nullptr;
}

}  // namespace snooprlog
