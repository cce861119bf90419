// The simulator's tables, generated from tables/simulated_models.table,
// tables/simulated_attributes.table, tables/status_codes.table and
// tables/simulator_messages.table, and the lookups over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "SimulatorMessages.h"
#include "tovik/tovik_vitypes.h"

namespace sim {

template <typename T>
struct Interval {
  T min;
  T max;
};

struct Model {
  const char* label;   // "GE"
  const char* buses;   // the buses it comes on, comma-separated, the first one first
  const char* family;  // the plugin family that drives it ("PAL", "Harbor")
  bool isDefault;      // the model of a DriverSetup that names none
  int32_t channels;
  Interval<double> frequency;
  double amplitude;  // peak-to-peak
  double peak;       // largest |output voltage|
  Interval<double> sampleRate;
  int32_t memory;  // samples
  int32_t waveformQuantum;
  int32_t minWaveformSize;
  int32_t maxWaveforms;
  int32_t maxSequences;
  Interval<int32_t> sequenceLength;
  int32_t maxLoopCount;
  int32_t maxFreqLists;
  Interval<int32_t> freqListLength;
  Interval<double> freqListDuration;
  double freqListDurationQuantum;
  const char* firmware;
  int32_t extCalInterval;  // months between external calibrations
  int32_t calInfoSize;     // bytes of the user-defined calibration information, its NUL included
};

// A model figure an attribute's default or check refers to.
enum class Figure {
  kChannels,
  kFrequencyMin,
  kFrequencyMax,
  kAmplitude,
  kPeak,
  kSampleRateMin,
  kSampleRateMax,
  kMemory,
  kWaveformQuantum,
  kWaveformSize,
  kWaveforms,
  kSequences,
  kSequenceLengthMin,
  kSequenceLengthMax,
  kLoopCount,
  kFreqLists,
  kName,      // text: the session's product name
  kFirmware,  // text
};

enum class Type { kInt32, kReal64, kBoolean, kString };
enum class Scope { kChannel, kSession };
enum class CheckKind { kNone, kInterval, kEnum, kText, kOneOf, kHandle, kChannelList };
enum class HandleKind { kWaveform, kSequence, kFreqList };
enum class DefaultKind { kNumber, kText, kFigure, kComputed, kFirstChannel };

// A bound of an interval: a number, or (fromModel) sign times a figure.
struct Bound {
  double number;
  Figure figure;
  bool fromModel;
  double sign;
};

struct Check {
  CheckKind kind;
  bool lowClosed;
  bool highClosed;
  Bound low;
  Bound high;
  const char* set;  // kEnum, kText
  const double* oneOf;
  int oneOfCount;
  HandleKind handle;
  // kInterval of a ViReal64: values are coerced to the nearest multiple
  // of `step` (0: taken as they are).
  double step = 0.0;
};

struct Default {
  DefaultKind kind;
  double number;
  const char* text;
  Figure figure;
};

struct AttributeDefinition {
  ViAttr id;
  const char* name;
  Type type;
  Scope scope;
  bool readOnly;
  Default initial;
  Check check;
  Unit unit;  // of its values, kNone for none
};

struct EnumValue {
  const char* set;
  const char* name;
  int32_t value;
  const char* meaning;
};

struct TextValue {
  const char* set;
  const char* text;
  bool mapped = false;  // whether the text stands for an enumerated value
  int32_t value = 0;
};

// A status code's description as the library's error files give it, per
// language (English where the library ships no files for a language).
struct StatusText {
  ViStatus code;
  const char* name;
  const char* description[kLanguageCount];
};

struct DeviceError {
  int32_t code;
  const char* name;
  const char* message;
};

// An interchangeability rule of the IviFgen class: while every condition
// holds (an enumerated attribute has a value; none: always), the required
// attributes must be in a state the user set.
struct InterchangeCondition {
  ViAttr attribute;
  int32_t value;
};

struct InterchangeRule {
  InterchangeCondition conditions[2];
  int conditionCount;
  const ViAttr* required;
  int requiredCount;
};

extern const Model kModels[];
extern const size_t kModelCount;
extern const AttributeDefinition kAttributes[];
extern const size_t kAttributeCount;
extern const EnumValue kEnumValues[];
extern const size_t kEnumValueCount;
extern const TextValue kTextValues[];
extern const size_t kTextValueCount;
extern const StatusText kStatusTexts[];
extern const size_t kStatusTextCount;
extern const DeviceError kDeviceErrors[];
extern const size_t kDeviceErrorCount;
extern const InterchangeRule kInterchangeRules[];
extern const size_t kInterchangeRuleCount;

// A numeric figure of `model` (not kName or kFirmware).
double figure(const Model& model, Figure which);

// The attribute with `id` and its index in kAttributes, or null.
const AttributeDefinition* findAttribute(ViAttr id);
size_t attributeIndex(const AttributeDefinition& definition);

// The value `value` of enumeration `set`, or null.
const EnumValue* findEnumValue(const char* set, int32_t value);
// "NAME (value), NAME (value), ..." of every value of `set`.
std::string describeEnum(const char* set);
bool isTextValue(const char* set, const std::string& text);
// The entry of `text` in `set`, or null.
const TextValue* findTextValue(const char* set, const std::string& text);
// "\"a\", \"b\", ..." of every text of `set`.
std::string describeTexts(const char* set);

// The description of `code` in `language`, or null for a code of no record.
const char* statusMessage(ViStatus code, Language language);
const char* deviceErrorMessage(int32_t code);

}  // namespace sim
