/* tovik-plot's reduction of a capture to what each pixel column shows
 * (envelope.h), over whole arrays: the panel's server hands a capture over
 * in one call through ctypes instead of one call per sample. */
#include "envelope.h"
#include "panel_native.h"

size_t tovik_panel_envelope(const double* time, const double* value, size_t count, size_t columns,
                            double* out, size_t capacity) {
  if (count == 0) return 0;
  TovikEnvelope envelope;
  TovikEnvelopePoint points[TOVIK_ENVELOPE_MAX_POINTS];
  size_t written = 0;
  tovik_envelope_init(&envelope, time[0], time[count - 1], columns);
  for (size_t i = 0; i <= count; ++i) {
    const size_t n = i < count ? tovik_envelope_add(&envelope, time[i], value[i], points)
                               : tovik_envelope_finish(&envelope, points);
    for (size_t p = 0; p < n; ++p, ++written) {
      if (written < capacity) {
        out[2 * written] = points[p].time;
        out[2 * written + 1] = points[p].value;
      }
    }
  }
  return written;
}
