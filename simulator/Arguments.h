// Checks of the arguments an entry reads, each failing with the status an
// IVI driver gives and an elaboration, in the session's language, naming
// the parameter, its value and what would have been accepted (with its
// unit). An entry that refuses through these helpers, or raises a message
// of tables/simulator_messages.table (sim::msg::...), is described in every
// language the simulator ships.
#pragma once

#include <string>
#include <vector>

#include "Call.h"
#include "Session.h"

namespace sim {

// Longest name (waveform, channel list, trigger terminal) and path taken.
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxPathLength = 4095;
constexpr size_t kMaxOptionStringLength = 1023;

// formatNumber (Text.h): a number as an elaboration shows it.
std::string quote(const std::string& text);
// `text` without the blanks and tabs around it.
std::string trimmed(const std::string& text);
// "array[index]": an element of an array parameter, as a refusal names it.
std::string elementName(const char* array, size_t index);

// `text`, which must not be null nor longer than `maxLength`.
std::string requireText(const Param& param, ViConstString text, size_t maxLength = kMaxNameLength);
// `text` or "" for null, at most `maxLength` long.
std::string optionalText(const Param& param, ViConstString text, size_t maxLength = kMaxNameLength);

template <typename T>
T* require(const Param& param, T* pointer) {
  if (pointer == nullptr) raise(IVI_ERROR_NULL_POINTER, param, msg::nullPointer(param.name));
  return pointer;
}

// "min to max unit" as the elaborations show a range (no unit: kNone).
Text rangeText(double min, double max, Unit unit = Unit::kNone);

// `value` within [min, max], or the failure names the range with `unit`.
void checkRange(const Param& param, double value, double min, double max, Unit unit = Unit::kNone);
void checkCount(const Param& param, ViInt32 value, ViInt32 min, ViInt32 max, Unit unit = Unit::kNone);
// A value of enumeration `set`.
void checkEnum(const Param& param, ViInt32 value, const char* set);
// A caller's text buffer of `size` bytes: any size (negative: the caller
// promises room for the whole text), and a buffer unless the size is 0.
void checkBuffer(ViInt32 size, const Param& bufferParam, const ViChar* buffer);

// Copies `text` into a caller's buffer of `size` bytes by the IVI rule:
// size 0 asks for the size needed; a short buffer gets the text cut on a
// whole UTF-8 character and the size needed back; a negative size, or one
// with room, gets the whole text and 0.
ViStatus fillBuffer(const std::string& text, ViInt32 size, ViChar* buffer);
// Copies into a fixed IVI message buffer (IVI_MAX_MESSAGE_BUF_SIZE bytes),
// cut on a whole UTF-8 character.
void fillMessage(const std::string& text, ViChar* buffer);

// Every channel of the session, in order.
std::vector<size_t> allChannels(const Session& session);
// "\"0\", \"1\"": the session's channel names, as the elaborations list them.
std::string channelNames(const Session& session);

// The one channel a per-channel entry addresses, by the IVI engine's rule:
// a channel name; empty or null only on a one-channel model (on others
// IVI_ERROR_CHANNEL_NAME_REQUIRED, listing the names); no lists.
size_t channelToRead(const Session& session, const Param& param, ViConstString channel);
// The same, as the list of channels a write stores on.
std::vector<size_t> channelsToWrite(const Session& session, const Param& param, ViConstString channel);
// For the entries that document a channel list: comma-separated names, or
// empty/null for every channel.
std::vector<size_t> channelList(const Session& session, const Param& param, ViConstString channels);
// `channel` must be empty or a channel of the session (session attributes).
void checkChannelString(const Session& session, const Param& param, ViConstString channel);

// The arrays an entry reads: not null, elements within [-1, 1] and finite.
void checkSamples(const Param& param, const ViReal64* data, ViInt32 count);

}  // namespace sim
