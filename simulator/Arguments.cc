// Argument checks shared by the entries.
#include "Arguments.h"

#include <algorithm>
#include <cstring>

#include "tovik/tovik_status.h"

namespace sim {

std::string quote(const std::string& text) { return "\"" + text + "\""; }

std::string trimmed(const std::string& text) {
  // Only spaces and tabs count as blanks; an all-blank text gives "".
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string elementName(const char* array, size_t index) {
  return std::string(array) + "[" + std::to_string(index) + "]";
}

namespace {

// The length of `text` if it is at most `maxLength`, reading no further
// than one byte past the limit.
bool boundedLength(ViConstString text, size_t maxLength, size_t& length) {
  // strnlen stops at maxLength + 1 bytes, so an over-long text is read only one byte past the
  // limit. Example: with 255, a 256-byte text gives 256 and fails.
  length = strnlen(text, maxLength + 1);
  return length <= maxLength;
}

}  // namespace

std::string optionalText(const Param& param, ViConstString text, size_t maxLength) {
  // Null reads as the empty text here; requireText refuses null before calling this.
  if (text == nullptr) return std::string();
  size_t length = 0;
  if (!boundedLength(text, maxLength, length))
    raise(IVI_ERROR_INVALID_VALUE, param, msg::textTooLong(param.name, maxLength));
  return std::string(text, length);
}

std::string requireText(const Param& param, ViConstString text, size_t maxLength) {
  require(param, text);
  return optionalText(param, text, maxLength);
}

Text rangeText(double min, double max, Unit unit) {
  return unit == Unit::kNone ? msg::range(min, max) : msg::rangeIn(min, max, unit);
}

void checkRange(const Param& param, double value, double min, double max, Unit unit) {
  // NaN fails both comparisons, so it is refused like an out-of-range value.
  if (value >= min && value <= max) return;  // false for NaN
  raise(IVI_ERROR_INVALID_VALUE, param, msg::outOfRange(param.name, value, rangeText(min, max, unit)));
}

void checkCount(const Param& param, ViInt32 value, ViInt32 min, ViInt32 max, Unit unit) {
  if (value >= min && value <= max) return;
  raise(IVI_ERROR_INVALID_VALUE, param, msg::outOfRange(param.name, value, rangeText(min, max, unit)));
}

void checkEnum(const Param& param, ViInt32 value, const char* set) {
  if (findEnumValue(set, value)) return;
  raise(IVI_ERROR_INVALID_VALUE, param, msg::notValid(param.name, value, describeEnum(set)));
}

void checkBuffer(ViInt32 size, const Param& bufferParam, const ViChar* buffer) {
  // Size 0 only asks for the needed size, and fillBuffer writes nothing then, so a null buffer is
  // allowed.
  if (size != 0) require(bufferParam, buffer);
}

ViStatus fillBuffer(const std::string& text, ViInt32 size, ViChar* buffer) {
  const size_t needed = text.size() + 1;
  // The needed size counts the terminator, capped to the largest ViStatus. Example: "abc" gives 4.
  if (size == 0) return static_cast<ViStatus>(std::min<size_t>(needed, 0x7FFFFFFF));
  const bool whole = size < 0 || needed <= static_cast<size_t>(size);
  // A short buffer keeps size - 1 bytes for the text, cut back to a whole UTF-8 character, and the
  // terminator. Example: "abc" with size 3 stores "ab" and returns 4.
  const size_t length = whole ? text.size() : utf8Prefix(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return whole ? VI_SUCCESS : static_cast<ViStatus>(std::min<size_t>(needed, 0x7FFFFFFF));
}

// The status is dropped: the fixed buffer always takes what fits.
void fillMessage(const std::string& text, ViChar* buffer) { fillBuffer(text, IVI_MAX_MESSAGE_BUF_SIZE, buffer); }

std::string channelNames(const Session& session) {
  std::string names;
  for (const Channel& channel : session.channels) names += (names.empty() ? "" : ", ") + quote(channel.name);
  return names;
}

namespace {

size_t channelIndex(const Session& session, const Param& param, const std::string& name) {
  for (size_t i = 0; i < session.channels.size(); ++i)
    if (session.channels[i].name == name) return i;
  // An unknown name is refused with the model's label and every channel name, so the caller sees
  // what was accepted.
  raise(IVI_ERROR_UNKNOWN_CHANNEL_NAME, param,
        msg::unknownChannel(param.name, quote(name), session.model().label, channelNames(session)));
}

}  // namespace

std::vector<size_t> allChannels(const Session& session) {
  std::vector<size_t> all(session.channels.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

size_t channelToRead(const Session& session, const Param& param, ViConstString channel) {
  const std::string name = trimmed(optionalText(param, channel));
  // Per-channel entries refuse a comma-separated list outright instead of looking it up as one
  // name.
  if (name.find(',') != std::string::npos) {
    raise(IVI_ERROR_UNKNOWN_CHANNEL_NAME, param,
          msg::channelListRefused(param.name, quote(name), channelNames(session)));
  }
  if (!name.empty()) return channelIndex(session, param, name);
  // An empty name picks channel 0 only on a one-channel model.
  if (session.channels.size() == 1) return 0;
  raise(IVI_ERROR_CHANNEL_NAME_REQUIRED, param,
        msg::channelRequired(param.name, session.model().label, session.channels.size(), channelNames(session)));
}

std::vector<size_t> channelsToWrite(const Session& session, const Param& param, ViConstString channel) {
  return {channelToRead(session, param, channel)};
}

std::vector<size_t> channelList(const Session& session, const Param& param, ViConstString channels) {
  const std::string list = optionalText(param, channels);
  // A blank list means every channel, in order.
  if (trimmed(list).empty()) return allChannels(session);
  std::vector<size_t> chosen;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    // Each piece is trimmed; when no comma is left, npos makes substr take the rest. A piece
    // between two adjacent commas is looked up as the empty name.
    const size_t index = channelIndex(session, param, trimmed(list.substr(start, comma - start)));
    // Repeats are kept once, in first-seen order. Example: "1, 0, 1" gives {1, 0}.
    if (std::find(chosen.begin(), chosen.end(), index) == chosen.end()) chosen.push_back(index);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return chosen;
}

void checkChannelString(const Session& session, const Param& param, ViConstString channel) {
  const std::string name = trimmed(optionalText(param, channel));
  // The index is discarded: only the refusal matters, and channelToRead also refuses lists.
  if (!name.empty()) channelToRead(session, param, channel);
}

void checkSamples(const Param& param, const ViReal64* data, ViInt32 count) {
  require(param, data);
  for (ViInt32 i = 0; i < count; ++i) {
    // NaN and infinities fail this test, and the refusal names the element, such as "data[3]".
    if (data[i] >= -1.0 && data[i] <= 1.0) continue;  // false for NaN
    raise(IVI_ERROR_INVALID_VALUE, param,
          msg::outOfRange(elementName(param.name, i), data[i], rangeText(-1, 1)));
  }
}

}  // namespace sim
