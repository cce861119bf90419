// Reports read strictly without a state: plain ones, and those whose "json1"
// rendering by the translator module shows no item.
#pragma once

#include <cstdint>

namespace voxlatorlua {

// True when mxlator.getDynamicDesc(reportJson, language bits 0-7, bits 8-11,
// "json1") certainly succeeds and its "dynamic" list is empty: the language's
// development-environment code is one the module knows, the report is a JSON
// object of the plain kind every JSON decoder and encoder of the scripts
// takes (no exponents or escapes that could fail them, nesting within
// bounds), and no element of its translator_info.ordered_data is an object
// whose "type" names a rendered kind. False whenever that is not certain.
//
// A reader who asked only for the items of such a report is shown nothing,
// so the formatter need not build a state for it; the debug list (the rest
// of the report) still needs the script.
bool rendersNoItems(const char* reportJson, uint32_t language);

// True when the report is a JSON object of that plain kind. Whatever such a
// report holds outside its items, the module's debug list of it (the rest
// of the report, re-encoded) cannot fail; so leaving that list out changes
// neither the "dynamic" list nor whether the rendering succeeds.
bool readsPlain(const char* reportJson);

}  // namespace voxlatorlua
