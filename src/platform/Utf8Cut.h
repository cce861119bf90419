// Cutting a UTF-8 text to a number of bytes without splitting a character.
#pragma once

#include <cstddef>

namespace voapal {

// The length of the longest prefix of `text` (`length` bytes) that takes at
// most `limit` bytes and does not end inside a multi-byte character: when
// the cut falls inside one, it steps back to that character's first byte,
// so what is kept is whole characters only. Bytes that are not valid UTF-8
// are cut where the limit falls. Every cut of a description goes through
// here: the fixed-size buffers of the error entry points, a short
// description buffer, and the error text recorded with the engine.
inline size_t utf8CutLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  const auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto isContinuation = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  // The first byte not kept; a continuation byte there means the character
  // holding it started before the cut.
  size_t lead = limit;
  for (int steps = 0; steps < 3 && lead > 0 && isContinuation(lead); ++steps) --lead;
  if (lead == limit || isContinuation(lead)) return limit;
  const unsigned char first = byte(lead);
  const size_t sequence = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return lead + sequence > limit ? lead : limit;
}

}  // namespace voapal
