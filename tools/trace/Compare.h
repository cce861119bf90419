// What two runs of one call are compared by, and how: their statuses,
// what they returned (values, texts, arrays, handles) and, for two
// recordings, what they passed. One comparison serves the replay (a
// recording against the library's answers now) and diff (two recordings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Calls.h"
#include "Handles.h"
#include "SnooprRecord.h"

namespace tracetool {

// What decides that two runs of a call are alike.
struct Comparison {
  bool statusOnly = false;  // the statuses, not what the calls returned
  double relative = 0;      // floating-point values within this fraction of the larger
  double absolute = 0;      // ... or within this much
  std::vector<std::string> ignored;  // functions whose differences do not count
  long stopAfter = 0;  // stop after this many calls differ; 0: never
};

// Whether `function` is one the comparison ignores: a name, with or without
// its "tovik_", or a shell pattern.
bool ignores(const Comparison& comparison, const std::string& function);

// A value of a call as the trace holds it: its name ("*name" for what a
// pointer returned), type code, element width and bytes. The bytes belong
// to whoever made the value (a record's decoded items, a replay's buffers).
struct Value {
  std::string_view name;
  const ParamInfo* param = nullptr;
  int32_t type = 0;
  int32_t elementSize = 0;
  bool null = false;
  bool address = false;  // the pointer a pointer or array parameter passed
  std::string_view bytes;
};

// Values and the bytes they hold, reused from call to call.
struct Values {
  std::vector<Value> values;
  std::string storage;
  // Makes room for the bytes of `items`: the views of what is added after
  // stay valid.
  void reset(const std::vector<snoopr::ItemView>& items);
  const Value& add(const snoopr::ItemView& item, const ParamInfo* param);
};

// What a call returned: its status and its outputs.
struct Results {
  bool hasStatus = false;
  int32_t status = 0;
  Values outputs;
};

// What a recorded call returned, its placeholders aside; `params` as
// callOf() gives them.
void readResults(const snoopr::RecordView& record, const CallInfo& call, const std::vector<int>& params,
                 Results& results);
// What a recorded call passed: each parameter's value or text, an array's
// elements, a pointer's nullness.
void readInputs(const snoopr::RecordView& record, const CallInfo& call, const ParamItems* items, Values& inputs);

enum class Verdict : uint8_t {
  kNotIssued,    // not reached: the replay stopped before it
  kAlike,
  kDiffered,
  kNotReplayed,  // the trace does not hold what it takes to make the call exactly
  kUnchecked,    // made, but the trace holds no status to compare with
  kOnlyFirst,    // diff: a call of the first trace that the second does not make
  kOnlySecond,
};

// One difference: what differs and its two sides, or (sides empty) a
// sentence.
struct Difference {
  std::string what;
  std::string first;
  std::string second;
};

struct Outcome {
  Verdict verdict = Verdict::kNotIssued;
  bool ignored = false;
  std::string reason;  // kNotReplayed, kUnchecked
  std::vector<Difference> differences;
};

// One side of a call: the handles it lives among, what it returned and
// (diff) passed.
struct CallSide {
  HandleScope scope;
  const Results* results = nullptr;
  const Values* inputs = nullptr;
};

class Comparer {
 public:
  Comparer(const Comparison& comparison, HandleMap& handles) : comparison_(comparison), handles_(handles) {}

  // The statuses; when both are alike and not failures, the outputs. The
  // handles the call returned are bound (or, when only the first side got
  // one, lost from `line` on).
  void compareResults(const CallInfo& call, uint32_t attributeId, const CallSide& first, const CallSide& second,
                      size_t line, Outcome& outcome) const;
  // What two recorded runs of the call passed.
  void compareInputs(const CallInfo& call, uint32_t attributeId, const CallSide& first, const CallSide& second,
                     Outcome& outcome) const;

 private:
  bool compareValue(const CallInfo& call, uint32_t attributeId, const Value& first, const CallSide& a,
                    const Value& second, const CallSide& b, Difference& difference) const;
  bool sameHandle(HandleKind kind, int64_t first, const CallSide& a, int64_t second, const CallSide& b,
                  std::string& firstText) const;

  const Comparison& comparison_;
  HandleMap& handles_;
};

// A status as the report shows it: "0", or the number with its hexadecimal
// form and the name of the constant ("-1074135024 (0xBFFA0010
// IVI_ERROR_INVALID_VALUE)").
std::string statusText(int32_t status);

}  // namespace tracetool
