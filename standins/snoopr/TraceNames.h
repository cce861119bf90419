// The names of enumerated values as the driver's headers spell them, for
// readable lines: which parameter of which traced function takes values of
// which set (generated from the API table's annotations and the attribute
// table, TraceValueNames.inc).
#pragma once

#include <cstdint>
#include <string>

namespace snooprlog {

// The constant that names `value` when `function`'s parameter `parameter`
// ("*name" for what a pointer returned) takes a set of named values, else
// nullptr. `attributeId` is the call's attribute id (0 when it has none):
// the attribute functions take the values of the attribute it names.
const char* valueName(const std::string& function, const std::string& parameter, int64_t value,
                      uint32_t attributeId);

}  // namespace snooprlog
