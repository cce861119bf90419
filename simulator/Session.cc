// Session state and its defaults, and the table of open sessions.
#include "Session.h"

#include <pthread.h>

#include <utility>

#include "Attributes.h"
#include "Capture.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"

namespace sim {

// The product name joins the bus and the model label with a hyphen: bus "B" and label "L" give
// "B-L". captureSamples_ is set in the initializer list, so it is ready before resetToDefaults
// below reads it through defaultValue.
Session::Session(ViSession vi, const Model& model, std::string bus, Language language)
    : vi_(vi),
      model_(model),
      productName_(std::move(bus) + "-" + model.label),
      language_(language),
      captureSamples_(initialCaptureSamples()) {
  // There is one Channel per channel of the model, named by its zero-based position: a model with
  // three channels gets "0", "1" and "2".
  channels.resize(static_cast<size_t>(model.channels));
  for (size_t i = 0; i < channels.size(); ++i) channels[i].name = std::to_string(i);
  // This has to come after the resize, because resetToDefaults fills each channel's values and
  // sizes the wave state from channels.size().
  resetToDefaults();
}

// The rules are checked in order. A first-channel default gives a boolean that is true only on
// channel 0, whatever the attribute's type. The capture-samples attribute takes the value fixed
// when the session opened. Every other attribute follows its type, with figures taken from the
// model.
Value Session::defaultValue(const AttributeDefinition& definition, size_t channel) const {
  const Default& initial = definition.initial;
  if (initial.kind == DefaultKind::kFirstChannel) return static_cast<ViBoolean>(channel == 0 ? VI_TRUE : VI_FALSE);
  if (definition.id == TOVIK_ATTR_CAPTURE_SAMPLES) return captureSamples_;
  switch (definition.type) {
    case Type::kString:
      if (initial.kind == DefaultKind::kFigure)
        return initial.figure == Figure::kName ? productName_ : std::string(model_.firmware);
      // A null text default gives an empty string.
      return std::string(initial.text ? initial.text : "");
    case Type::kReal64:
      return initial.kind == DefaultKind::kFigure ? figure(model_, initial.figure) : initial.number;
    case Type::kBoolean:
      // Any non-zero number is true: 0.0 gives VI_FALSE and 0.5 gives VI_TRUE.
      return static_cast<ViBoolean>(initial.number != 0.0 ? VI_TRUE : VI_FALSE);
    case Type::kInt32:
      break;
  }
  // An Int32 attribute falls out of the switch to here, and the cast truncates toward zero: a
  // figure of 2.9 becomes 2.
  const double number = initial.kind == DefaultKind::kFigure ? figure(model_, initial.figure) : initial.number;
  return static_cast<ViInt32>(number);
}

void Session::resetToDefaults() {
  // Both stores get a slot for every attribute. A slot of the other scope keeps a
  // default-constructed Value, which holds ViInt32 0.
  sessionValues_.assign(kAttributeCount, Value());
  for (Channel& channel : channels) {
    channel.values.assign(kAttributeCount, Value());
    channel.userWaveform.clear();
  }
  for (size_t i = 0; i < kAttributeCount; ++i) {
    const AttributeDefinition& definition = kAttributes[i];
    if (definition.scope == Scope::kSession) {
      sessionValues_[i] = defaultValue(definition);
    } else {
      for (size_t channel = 0; channel < channels.size(); ++channel)
        channels[channel].values[i] = defaultValue(definition, channel);
    }
  }
  // Handles, memory use and the queue restart, so after a reset the first new waveform handle is
  // 10000 again. The initiations count, userLockDepth, closed and startedAt are left as they are.
  systems.forgetUserSettings(kAttributeCount, channels.size());
  waveforms.clear();
  sequences.clear();
  freqLists.clear();
  waves.reset(channels.size());
  deviceQueue.clear();
  usedMemory = 0;
  nextWaveform = kFirstWaveform;
  nextSequence = kFirstSequence;
  nextFreqList = kFirstFreqList;
  generation = Generation::kIdle;
}

// The channel is checked with at(), which throws std::out_of_range for a channel the session
// lacks. For a session attribute the channel is ignored.
const Value& Session::value(const AttributeDefinition& definition, size_t channel) const {
  const size_t index = attributeIndex(definition);
  return definition.scope == Scope::kSession ? sessionValues_[index] : channels.at(channel).values[index];
}

// Any alternative replaces the stored one, because the type is not compared here.
void Session::setValue(const AttributeDefinition& definition, size_t channel, Value value) {
  const size_t index = attributeIndex(definition);
  Value& stored = definition.scope == Scope::kSession ? sessionValues_[index] : channels.at(channel).values[index];
  stored = std::move(value);
}

// std::get throws std::bad_variant_access if the stored alternative is not the one requested.
ViInt32 Session::int32(ViAttr id, size_t channel) const { return std::get<ViInt32>(value(attribute(id), channel)); }
ViReal64 Session::real(ViAttr id, size_t channel) const {
  return std::get<ViReal64>(value(attribute(id), channel));
}
ViBoolean Session::boolean(ViAttr id, size_t channel) const {
  return std::get<ViBoolean>(value(attribute(id), channel));
}
const std::string& Session::text(ViAttr id, size_t channel) const {
  return std::get<std::string>(value(attribute(id), channel));
}

// With a capacity of 32, the first 31 errors are queued as given. The 32nd call stores the
// overflow entry in its place, and later calls are dropped until error_query drains the queue.
void Session::queueDeviceError(int32_t code, const std::string& message) {
  if (deviceQueue.size() >= kDeviceQueueCapacity) return;
  if (deviceQueue.size() + 1 == kDeviceQueueCapacity) {
    const char* text = deviceErrorMessage(TOVIK_DEVICE_QUEUE_OVERFLOW);
    deviceQueue.push_back({TOVIK_DEVICE_QUEUE_OVERFLOW, text ? text : ""});
    return;
  }
  deviceQueue.push_back({code, message});
}

SessionTable::SessionTable() {
  // Held across fork() by the forking thread, released on both sides: the
  // child's one thread is the one that held it.
  pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                 [] { instance().mutex_.unlock(); });
}

SessionTable& SessionTable::instance() {
  // Never destroyed: a program may close sessions from its own static
  // destructors.
  static SessionTable* table = new SessionTable;
  return *table;
}

// The returned shared_ptr keeps the session alive after a concurrent remove, for as long as the
// caller holds it.
std::shared_ptr<Session> SessionTable::find(ViSession vi) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = sessions_.find(vi);
  return found == sessions_.end() ? nullptr : found->second;
}

void SessionTable::add(std::shared_ptr<Session> session) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The handle is read before the move, which empties `session`. A second add with the same handle
  // replaces the earlier entry.
  const ViSession vi = session->vi();
  sessions_[vi] = std::move(session);
}

void SessionTable::remove(ViSession vi) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Erasing a handle that is absent does nothing. The Session itself is destroyed only when the
  // last shared_ptr to it goes away.
  sessions_.erase(vi);
}

}  // namespace sim
