// What the API table says of each traced function, found from a trace
// record: which export made the record, its parameters with their trace
// codes, handle kinds and sizes (the export catalogue generated from the
// table), and how to call it again.
#pragma once

#include <cstdint>
#include <string_view>

#include "Handles.h"
#include "SnooprRecord.h"
#include "api/ExportCatalogue.h"

namespace tracetool {

// The traced export whose record this is: one recorded under the record's
// function name whose recorded parameters are the record's. The graphical
// environment's YM_ forms record under their plain names; a record that
// fits both is the plain function's. Null when none fits.
const catalogue::Export* exportOf(const snoopr::RecordView& record);
// An export by its symbol, null when there is none.
const catalogue::Export* exportNamed(std::string_view symbol);

bool opensSession(const catalogue::Export& call);
bool closesSession(const catalogue::Export& call);
// Whether calls recorded under `function` open sessions.
bool opensSessions(std::string_view function);

// The kind of handle a parameter holds; for a value given by an attribute
// id (attr_of=), the attribute's kind, from `attributeId`.
HandleKind handleKindOf(const catalogue::Param& param, uint32_t attributeId);

// Where a parameter's record sits among a record's items: its first item
// (a value, a text, or an array's or output's address) and, for an input
// array, the item with its elements. Null when not recorded.
struct ParamItems {
  const snoopr::ItemView* first = nullptr;
  const snoopr::ItemView* elements = nullptr;
  const snoopr::ItemView* output = nullptr;  // what the call returned through it
};
ParamItems itemsOf(const snoopr::RecordView& record, const catalogue::Param& param);

// The pseudo-parameters of the call frame ("dummy..."), which say nothing of
// the call itself.
bool isPlaceholder(const snoopr::ItemView& item);

// A recorded scalar of `width` bytes, sign-extended when `isSigned`; false
// when the item does not hold exactly that.
bool integerOf(const snoopr::ItemView& item, int width, bool isSigned, int64_t& value);

}  // namespace tracetool
