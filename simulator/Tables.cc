// Lookups over the generated tables.
#include "Tables.h"

#include <cstring>

#include "ivi_engine.h"

namespace sim {

// Returns the Model field of each numeric figure as a double. kName and kFirmware are text figures
// and yield 0.0, as would any value outside the enumeration.
double figure(const Model& model, Figure which) {
  switch (which) {
    case Figure::kChannels:
      return model.channels;
    case Figure::kFrequencyMin:
      return model.frequency.min;
    case Figure::kFrequencyMax:
      return model.frequency.max;
    case Figure::kAmplitude:
      return model.amplitude;
    case Figure::kPeak:
      return model.peak;
    case Figure::kSampleRateMin:
      return model.sampleRate.min;
    case Figure::kSampleRateMax:
      return model.sampleRate.max;
    case Figure::kMemory:
      return model.memory;
    case Figure::kWaveformQuantum:
      return model.waveformQuantum;
    case Figure::kWaveformSize:
      return model.minWaveformSize;
    case Figure::kWaveforms:
      return model.maxWaveforms;
    case Figure::kSequences:
      return model.maxSequences;
    case Figure::kSequenceLengthMin:
      return model.sequenceLength.min;
    case Figure::kSequenceLengthMax:
      return model.sequenceLength.max;
    case Figure::kLoopCount:
      return model.maxLoopCount;
    case Figure::kFreqLists:
      return model.maxFreqLists;
    case Figure::kName:
    case Figure::kFirmware:
      break;
  }
  return 0.0;
}

// A linear search in table order, so the first definition with `id` wins.
const AttributeDefinition* findAttribute(ViAttr id) {
  for (size_t i = 0; i < kAttributeCount; ++i)
    if (kAttributes[i].id == id) return &kAttributes[i];
  return nullptr;
}

// Pointer difference, so `definition` must be an element of kAttributes, as findAttribute returns
// it; a copy elsewhere gives a meaningless index.
size_t attributeIndex(const AttributeDefinition& definition) {
  return static_cast<size_t>(&definition - kAttributes);
}

// Matches both the set and the value, since the same number can stand in several enumerations.
const EnumValue* findEnumValue(const char* set, int32_t value) {
  for (size_t i = 0; i < kEnumValueCount; ++i)
    if (kEnumValues[i].value == value && std::strcmp(kEnumValues[i].set, set) == 0) return &kEnumValues[i];
  return nullptr;
}

// Lists the values in table order; a set with no entries gives an empty string.
std::string describeEnum(const char* set) {
  std::string text;
  for (size_t i = 0; i < kEnumValueCount; ++i) {
    if (std::strcmp(kEnumValues[i].set, set) != 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(kEnumValues[i].name) + " (" + std::to_string(kEnumValues[i].value) + ")";
  }
  return text;
}

// The text must match exactly, case included, within the named set.
const TextValue* findTextValue(const char* set, const std::string& text) {
  for (size_t i = 0; i < kTextValueCount; ++i)
    if (std::strcmp(kTextValues[i].set, set) == 0 && text == kTextValues[i].text) return &kTextValues[i];
  return nullptr;
}

bool isTextValue(const char* set, const std::string& text) { return findTextValue(set, text) != nullptr; }

std::string describeTexts(const char* set) {
  std::string text;
  for (size_t i = 0; i < kTextValueCount; ++i) {
    if (std::strcmp(kTextValues[i].set, set) != 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string("\"") + kTextValues[i].text + "\"";
  }
  return text;
}

// A language past the table's columns falls back to column 0. The first row with `code` supplies
// the text.
const char* statusMessage(ViStatus code, Language language) {
  const size_t column = static_cast<size_t>(language) < kLanguageCount ? static_cast<size_t>(language) : 0;
  for (size_t i = 0; i < kStatusTextCount; ++i)
    if (kStatusTexts[i].code == code) return kStatusTexts[i].description[column];
  return nullptr;
}

// Null when the code has no row in kDeviceErrors.
const char* deviceErrorMessage(int32_t code) {
  for (size_t i = 0; i < kDeviceErrorCount; ++i)
    if (kDeviceErrors[i].code == code) return kDeviceErrors[i].message;
  return nullptr;
}

}  // namespace sim
