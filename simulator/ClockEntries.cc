// Clocks, synchronization and the routing of signals to terminals; each
// sets attributes of tables/simulated_attributes.table, so Set and Check
// of the same attributes accept and refuse alike.
#include <cstring>

#include "Arguments.h"
#include "Attributes.h"
#include "SimulatorEntries.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"

namespace sim {

namespace {

// ExportSignal's signals and identifiers, and the attribute that keeps
// each one's terminal.
struct ExportedSignal {
  // The value of the signal parameter this row answers to; a signal may own several rows.
  ViInt32 signal;
  // The identifier the row needs; "" means the signal takes none, and each marker event needs its
  // own "markerN".
  const char* identifier;
  ViAttr terminal;
};

// There is one row per signal and identifier pair, so the marker event appears four times. A
// lookup must match both fields to pick the terminal attribute.
constexpr ExportedSignal kExportedSignals[] = {
    {TOVIK_VAL_EXPORT_SAMPLE_CLOCK, "", TOVIK_ATTR_EXPORTED_SAMPLE_CLOCK_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_REFERENCE_CLOCK, "", TOVIK_ATTR_EXPORTED_REFERENCE_CLOCK_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_START_TRIGGER, "", TOVIK_ATTR_EXPORTED_START_TRIGGER_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_STARTED_EVENT, "", TOVIK_ATTR_EXPORTED_STARTED_EVENT_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_DONE_EVENT, "", TOVIK_ATTR_EXPORTED_DONE_EVENT_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_MARKER_EVENT, "marker0", TOVIK_ATTR_EXPORTED_MARKER0_EVENT_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_MARKER_EVENT, "marker1", TOVIK_ATTR_EXPORTED_MARKER1_EVENT_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_MARKER_EVENT, "marker2", TOVIK_ATTR_EXPORTED_MARKER2_EVENT_OUTPUT_TERMINAL},
    {TOVIK_VAL_EXPORT_MARKER_EVENT, "marker3", TOVIK_ATTR_EXPORTED_MARKER3_EVENT_OUTPUT_TERMINAL},
};

// RouteSignalOut's signals and the channel attribute of each one's terminal.
struct RoutedSignal {
  ViInt32 signal;
  ViAttr terminal;
};

// TOVIK_VAL_ROUTE_NONE has no row here, so RouteSignalOut with it configures nothing and only
// disconnects.
constexpr RoutedSignal kRoutedSignals[] = {
    {TOVIK_VAL_ROUTE_MARKER, TOVIK_ATTR_ROUTE_MARKER_TERMINAL},
    {TOVIK_VAL_ROUTE_SYNC_OUT, TOVIK_ATTR_ROUTE_SYNC_OUT_TERMINAL},
    {TOVIK_VAL_ROUTE_START_TRIGGER, TOVIK_ATTR_ROUTE_START_TRIGGER_TERMINAL},
    {TOVIK_VAL_ROUTE_DONE_EVENT, TOVIK_ATTR_ROUTE_DONE_EVENT_TERMINAL},
};

// The table that findTextValue and describeTexts use to look up the reference clock source names.
constexpr const char* kReferenceClockSources = "REFERENCE_CLOCK_SOURCE";

// Walks the rows of `signal` and returns the one whose identifier equals `identifier`, collecting
// each row's identifier for the message as it goes. For example, the marker event with "marker5"
// passes four rows, gathers "marker0" to "marker3", and then raises on the identifier parameter.
const ExportedSignal& exportedSignal(ViInt32 signal, const std::string& identifier, const Param& identifierParam) {
  std::vector<Text> accepted;
  for (const ExportedSignal& exported : kExportedSignals) {
    if (exported.signal != signal) continue;
    if (identifier == exported.identifier) return exported;
    accepted.push_back(*exported.identifier ? Text::literal(quote(exported.identifier)) : msg::emptyText());
  }
  // The signal's name in the message, or "" when the enum table has no entry for it.
  const EnumValue* name = findEnumValue("EXPORT_SIGNAL", signal);
  raise(IVI_ERROR_INVALID_VALUE, identifierParam,
        msg::exportIdentifier(identifierParam.name, quote(identifier), name ? name->name : "",
                              Text::list(std::move(accepted))));
}

}  // namespace

namespace entry {

ViStatus ConfigureClockMode(Call& call, ViInt32 clockMode) {
  configure(call.session(), TOVIK_ATTR_CLOCK_MODE, clockMode, Param{"clockMode", 2});
  return VI_SUCCESS;
}

ViStatus ConfigureSampleClockSource(Call& call, ViConstString sampleClockSource) {
  const Param sourceParam{"sampleClockSource", 2};
  configure(call.session(), TOVIK_ATTR_SAMPLE_CLOCK_SOURCE, requireText(sourceParam, sampleClockSource), sourceParam);
  return VI_SUCCESS;
}

// The source by name, kept as IVIFGEN_ATTR_REF_CLOCK_SOURCE keeps it; the
// frequency is that of the reference at an external source.
ViStatus ConfigureReferenceClock(Call& call, ViConstString referenceClockSource, ViReal64 referenceClockFrequency) {
  Session& session = call.session();
  const Param sourceParam{"referenceClockSource", 2};
  const Param frequencyParam{"referenceClockFrequency", 3};
  // A null source is refused here, before any lookup.
  const std::string source = requireText(sourceParam, referenceClockSource);
  const TextValue* named = findTextValue(kReferenceClockSources, source);
  if (named == nullptr) {
    raise(IVI_ERROR_INVALID_VALUE, sourceParam,
          msg::notValid(sourceParam.name, quote(source), describeTexts(kReferenceClockSources)));
  }
  // Both arguments are checked before either is stored, so a refused frequency leaves the stored
  // source unchanged.
  checkValue(session, TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY, referenceClockFrequency, frequencyParam);
  // The table's value for the name is stored, not the caller's text.
  store(session, IVIFGEN_ATTR_REF_CLOCK_SOURCE, {}, named->value);
  store(session, TOVIK_ATTR_REFERENCE_CLOCK_FREQUENCY, {}, referenceClockFrequency);
  return VI_SUCCESS;
}

ViStatus ConfigureSynchronization(Call& call, ViConstString channelName, ViInt32 synchronizationSource) {
  configure(call.session(), channelName, Param{"channelName", 2}, TOVIK_ATTR_SYNCHRONIZATION_SOURCE,
            synchronizationSource, Param{"synchronizationSource", 3});
  return VI_SUCCESS;
}

ViStatus AdjustSampleClockRelativeDelay(Call& call, ViReal64 adjustmentTime) {
  configure(call.session(), TOVIK_ATTR_SAMPLE_CLOCK_DELAY, adjustmentTime, Param{"adjustmentTime", 2});
  return VI_SUCCESS;
}

// A null identifier or terminal is "": no identifier, no terminal.
ViStatus ExportSignal(Call& call, ViInt32 signal, ViConstString signalIdentifier, ViConstString outputTerminal) {
  const Param terminalParam{"outputTerminal", 4};
  // The signal is checked first, so an unknown signal is reported on parameter 2 rather than on
  // its identifier.
  checkEnum(Param{"signal", 2}, signal, "EXPORT_SIGNAL");
  const Param identifierParam{"signalIdentifier", 3};
  const ExportedSignal& exported =
      exportedSignal(signal, optionalText(identifierParam, signalIdentifier), identifierParam);
  // The terminal goes to the attribute of the matched row, through the same check and store as
  // setting that attribute.
  configure(call.session(), exported.terminal, optionalText(terminalParam, outputTerminal), terminalParam);
  return VI_SUCCESS;
}

// Routes a signal of the channel to a terminal; from TOVIK_VAL_ROUTE_NONE
// disconnects whatever the channel routes to the terminal.
ViStatus RouteSignalOut(Call& call, ViConstString channelName, ViInt32 routeSignalFrom, ViInt32 routeSignalTo) {
  Session& session = call.session();
  const Param toParam{"routeSignalTo", 4};
  // The channel name is resolved first, so a bad channel is reported before a bad signal or
  // terminal.
  const std::vector<size_t> channels = channelsToWrite(session, Param{"channelName", 2}, channelName);
  checkEnum(Param{"routeSignalFrom", 3}, routeSignalFrom, "ROUTE_SIGNAL");
  checkEnum(toParam, routeSignalTo, "ROUTE_TERMINAL");
  // Each row is handled in turn. The row of routeSignalFrom is configured like its attribute. With
  // ROUTE_NONE, every row whose terminal on the first named channel equals routeSignalTo is reset
  // on all named channels. For example, if the marker and sync out both route to terminal T, then
  // from NONE to T clears both. A target of TERMINAL_NONE clears nothing.
  for (const RoutedSignal& routed : kRoutedSignals) {
    if (routed.signal == routeSignalFrom) {
      configure(session, channelName, Param{"channelName", 2}, routed.terminal, routeSignalTo, toParam);
    } else if (routeSignalFrom == TOVIK_VAL_ROUTE_NONE && routeSignalTo != TOVIK_VAL_ROUTE_TERMINAL_NONE &&
               session.int32(routed.terminal, channels.front()) == routeSignalTo) {
      store(session, routed.terminal, channels, ViInt32{TOVIK_VAL_ROUTE_TERMINAL_NONE});
    }
  }
  return VI_SUCCESS;
}

// The channels generation uses; null or "" for every channel.
ViStatus ConfigureChannels(Call& call, ViConstString channels) {
  const Param channelsParam{"channels", 2};
  // optionalText turns null into "", which the attribute takes as every channel.
  configure(call.session(), TOVIK_ATTR_ACTIVE_CHANNELS, optionalText(channelsParam, channels), channelsParam);
  return VI_SUCCESS;
}

}  // namespace entry
}  // namespace sim
