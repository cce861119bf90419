// What the API table says of each traced function, found from a trace
// record: which export made the record, its parameters with their trace
// codes, handle kinds and sizes (the export catalogue generated from the
// table), and how to call it again. Worked out once per export, so that a
// replay does not look a parameter up by name more than once per call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Handles.h"
#include "SnooprRecord.h"
#include "api/ExportCatalogue.h"

namespace tracetool {

struct ParamInfo {
  const catalogue::Param* param = nullptr;
  int index = 0;
  std::string_view name;
  std::string_view returned;  // what the trace calls its output: "*name" through a pointer, else the name
  std::string_view type;
  bool text = false;        // a ViConstString
  bool textBuffer = false;  // a ViChar[] the call writes
  bool output = false;      // returns something through it
  bool inputArray = false;
  bool isSigned = false;
  bool attribute = false;  // an attribute id
  int sizeIndex = -1;      // the parameter giving an output's capacity
  int countIndex = -1;     // the parameter giving an input array's count
};

struct CallInfo {
  const catalogue::Export* call = nullptr;
  std::string_view symbol;
  std::string function;  // the name it records under
  std::vector<ParamInfo> params;
  bool opens = false;
  bool closes = false;
  int sessionIndex = -1;  // of its "vi"
  // A parameter by the name the trace gives it (an output's "*name" too);
  // -1 when none.
  int find(std::string_view name) const;
};

// The traced export whose record this is: one recorded under the record's
// function name whose recorded parameters are the record's. The graphical
// environment's YM_ forms record under their plain names; a record that
// fits both is the plain function's. Null when none fits.
// `params`, when given, gets for each item of the record the index of its
// parameter in the call, or -1 (placeholders, the status, unknown names).
const CallInfo* callOf(const snoopr::RecordView& record, std::vector<int>* params = nullptr);
// Every export.
const std::vector<CallInfo>& allCalls();
// Any export by its symbol; null when there is none.
const CallInfo* callNamed(std::string_view symbol);
// Whether calls recorded under `function` open sessions.
bool opensSessions(std::string_view function);

// The kind of handle a parameter holds; for a value given by an attribute
// id (attr_of=), the attribute's kind, from `attributeId`.
HandleKind handleKindOf(const catalogue::Param& param, uint32_t attributeId);

// Where a parameter's record sits among a record's items: its first item
// (a value, a text, or an array's or output's address), for an input array
// the item with its elements, and what the call returned through it.
struct ParamItems {
  const snoopr::ItemView* first = nullptr;
  const snoopr::ItemView* elements = nullptr;
  const snoopr::ItemView* output = nullptr;
};
// The items of each parameter of `call` in `record`, in one pass: `items`
// holds one entry per parameter. `params` as callOf() gives them, when the
// call is the one it found.
void itemsOf(const snoopr::RecordView& record, const CallInfo& call, ParamItems* items,
             const std::vector<int>* params = nullptr);
// The function status item, or null.
const snoopr::ItemView* statusItem(const snoopr::RecordView& record);
// A pseudo-parameter of the call frame by name ("dummysessn"), or null.
const snoopr::ItemView* placeholder(const snoopr::RecordView& record, std::string_view name);

// The pseudo-parameters of the call frame ("dummy..."), which say nothing of
// the call itself.
bool isPlaceholder(const snoopr::ItemView& item);

// A recorded scalar of `width` bytes, sign-extended when `isSigned`; false
// when the item does not hold exactly that. (Inline: a replay reads several
// per call.)
inline bool integerOf(const snoopr::ItemView& item, int width, bool isSigned, int64_t& value) {
  if (item.dataNull || item.hex.size() != static_cast<size_t>(width) * 2 || width < 1 || width > 8) return false;
  // The host's bytes, little-endian: the last pair is the most significant.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a trace holds a little-endian host's memory");
  const auto& digits = snoopr::detail::kHexDigits.of;
  const auto* hex = reinterpret_cast<const unsigned char*>(item.hex.data());
  uint64_t bits = 0;
  for (int i = 2 * width - 2; i >= 0; i -= 2) {
    bits = bits << 8 | static_cast<uint64_t>(digits[hex[i]] << 4 | digits[hex[i + 1]]);
  }
  if (width < 8) {
    const uint64_t mask = (uint64_t{1} << (width * 8)) - 1;
    if (isSigned && (bits >> (width * 8 - 1)) != 0) bits |= ~mask;
  }
  value = static_cast<int64_t>(bits);
  return true;
}

}  // namespace tracetool
