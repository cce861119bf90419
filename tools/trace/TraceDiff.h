// Two traces of one program compared call by call, handles and times aside:
// the calls of each thread (the first thread of one trace against the first
// of the other, and so on) lined up by function as diff(1) lines up lines,
// then each pair compared by what it passed, its status and what it
// returned.
#pragma once

#include <cstddef>
#include <vector>

#include "Compare.h"
#include "TraceFile.h"

namespace tracetool {

struct DiffEntry {
  long first = -1;   // index of the call in the first trace, -1 when only in the second
  long second = -1;  // index in the second trace, -1 when only in the first
  Outcome outcome;
};

// The calls of both traces in the order of the first (a call only in the
// second after the call before it in its thread), each with its outcome.
std::vector<DiffEntry> diffTraces(const TraceFile& first, const TraceFile& second, const Comparison& comparison);

}  // namespace tracetool
