// Whether a text handed back to a caller is well-formed UTF-8, for the tests
// of every place that cuts or converts one.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

// Valid UTF-8: no stray or missing continuation byte, shortest forms only,
// no surrogates, nothing above U+10FFFF.
inline bool isUtf8(const std::string& text) {
  static const unsigned long kShortest[] = {0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned long point = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, point = lead & 0x07;
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - i - 1 < extra) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      point = (point << 6) | (next & 0x3F);
    }
    if (point < kShortest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace testing_support
