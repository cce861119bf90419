// A line of a raw trace back into the logger's record, so that the logger's
// own formatter (SnooprLine.h) shows it readable afterwards: what
// tovik-trace does with every line.
#pragma once

#include <optional>
#include <string_view>

#include "SnooprLine.h"
#include "SnooprRecord.h"

namespace snooprlog {

inline Record recordOf(const snoopr::Record& parsed) {
  Record record;
  record.startNs = parsed.startNs.value_or(-1);
  record.durationNs = parsed.durationNs.value_or(-1);
  record.apiType = parsed.apiType;
  record.functionId = parsed.functionId;
  record.flags = parsed.flags;
  record.hasFunctionName = parsed.functionName.has_value();
  record.functionName = parsed.functionName.value_or("");
  record.paramsEnded = parsed.paramCount.has_value();
  record.paramCount = parsed.paramCount.value_or(0);
  record.returnsEnded = parsed.returnCount.has_value();
  record.returnCount = parsed.returnCount.value_or(0);
  for (const auto* items : {&parsed.params, &parsed.returns}) {
    for (const snoopr::Item& from : *items) {
      Item item;
      item.kind = from.kind;
      item.index = from.index;
      item.hasName = from.name.has_value();
      item.name = from.name.value_or("");
      item.type = from.type;
      item.elementSize = from.elementSize;
      item.totalSize = from.totalSize;
      item.succeeded = from.succeeded.value_or(0);
      item.dataNull = from.dataNull;
      item.bytes.assign(from.bytes.begin(), from.bytes.end());
      record.items.push_back(std::move(item));
    }
  }
  return record;
}

// The readable line of a raw line; empty when the line is no record.
inline std::optional<std::string> readableOf(std::string_view rawLine, bool placeholders) {
  const std::optional<snoopr::Record> parsed = snoopr::parseRecord(rawLine);
  if (!parsed) return std::nullopt;
  return readableLine(recordOf(*parsed), placeholders);
}

}  // namespace snooprlog
