// A status code's description as the status table gives it, the text the
// build's error files hold for the code.
#pragma once

#include <cstdint>
#include <string>

#include "status/StatusCodeCatalogue.h"

namespace testing_support {

// In `language` (0 English, 1 French, 2 German, 3 Japanese, 4 Korean,
// 5 Simplified Chinese); for a code the table lacks, a text that names it,
// which no description equals.
inline std::string catalogueDescription(int32_t code, int language = 0) {
  for (const voerr::StatusCodeRecord& record : voerr::kStatusCodeCatalogue) {
    if (record.code == code) return record.description[language];
  }
  return "<no description of " + std::to_string(code) + ">";
}

}  // namespace testing_support
