/* Min/max reduction per pixel column (see envelope.h). */
#include "envelope.h"

void tovik_envelope_init(TovikEnvelope* envelope, double t0, double t1, size_t columns) {
  /* Zero columns become one and a span that is not positive becomes 1.0, so scale stays finite;
     e.g. t0 0, t1 2 and 100 columns give a scale of 50. */
  if (columns == 0) columns = 1;
  const double span = t1 > t0 ? t1 - t0 : 1.0;
  envelope->t0 = t0;
  envelope->scale = (double)columns / span;
  envelope->columns = columns;
  envelope->open = 0;
  envelope->next = 0;
}

size_t tovik_envelope_column(const TovikEnvelope* envelope, double time) {
  const double position = (time - envelope->t0) * envelope->scale;
  /* Times before t0, and NaN, which fails every comparison, map to column 0; with scale 50, time
     2.0 gives position 100 and is clamped to column 99. */
  if (!(position > 0)) return 0; /* also NaN */
  if (position >= (double)envelope->columns) return envelope->columns - 1;
  return (size_t)position;
}

/* The group's distinct candidates in the order they came in. */
static size_t flush(TovikEnvelope* envelope, TovikEnvelopePoint* out) {
  /* Emits the first point, then low and high in arrival order, skipping either one whose index is
     that of the previous point or of the last point, then the last point unless it is also the
     first; at most four points, so out must hold four. */
  if (!envelope->open) return 0;
  envelope->open = 0;
  const TovikEnvelopePoint* middle[2] = {&envelope->low, &envelope->high};
  size_t middleAt[2] = {envelope->lowAt, envelope->highAt};
  if (middleAt[1] < middleAt[0]) {
    const TovikEnvelopePoint* point = middle[0];
    middle[0] = middle[1], middle[1] = point;
    const size_t at = middleAt[0];
    middleAt[0] = middleAt[1], middleAt[1] = at;
  }
  size_t count = 0, previousAt = envelope->firstAt;
  out[count++] = envelope->first;
  for (int i = 0; i < 2; ++i) {
    if (middleAt[i] == previousAt || middleAt[i] == envelope->lastAt) continue;
    out[count++] = *middle[i];
    previousAt = middleAt[i];
  }
  if (envelope->lastAt != envelope->firstAt) out[count++] = envelope->last;
  return count;
}

size_t tovik_envelope_add(TovikEnvelope* envelope, double time, double value, TovikEnvelopePoint* out) {
  const size_t column = tovik_envelope_column(envelope, time);
  const TovikEnvelopePoint point = {time, value, column};
  const size_t at = envelope->next++;
  size_t written = 0;
  /* A sample in a new column closes the open group first, so the points returned (0 to 4) always
     belong to the previous column. */
  if (envelope->open && column != envelope->column) written = flush(envelope, out);
  if (!envelope->open) {
    envelope->open = 1;
    envelope->column = column;
    envelope->first = envelope->low = envelope->high = point;
    envelope->firstAt = envelope->lowAt = envelope->highAt = at;
  } else {
    /* Strict comparisons keep the earliest of equal extremes. */
    if (value < envelope->low.value) envelope->low = point, envelope->lowAt = at;
    if (value > envelope->high.value) envelope->high = point, envelope->highAt = at;
  }
  envelope->last = point;
  envelope->lastAt = at;
  return written;
}

/* Emits the open group, if any, and restarts the arrival counter; flush has already cleared open,
   so the envelope can take a new run. */
size_t tovik_envelope_finish(TovikEnvelope* envelope, TovikEnvelopePoint* out) {
  const size_t written = flush(envelope, out);
  envelope->next = 0;
  return written;
}
