// What an engine session keeps for coercions: the drivers' coerce
// callbacks per attribute and the records of values they changed.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "ivi_engine.h"

namespace ivistandin {

struct CoercionRecord {
  ViAttr attribute;
  std::string channel;
  ViReal64 desired;
  ViReal64 coerced;
  std::string text;
};

struct CoercionState {
  // Records kept at most; the oldest goes first, so a program that never
  // reads them does not grow without bound.
  static constexpr size_t kMaxRecords = 1000;

  std::map<ViAttr, CoerceAttrViInt32_CallbackPtr> int32Callbacks;
  std::map<ViAttr, CoerceAttrViReal64_CallbackPtr> real64Callbacks;
  std::deque<CoercionRecord> records;
};

}  // namespace ivistandin
