/* A trace reduced to what a plot of a given number of pixel columns can show.
 *
 * Of the samples that fall into one column, a line through the first, the
 * lowest, the highest and the last (in time order) covers exactly the
 * pixels a line through all of them covers: the column's vertical extent is
 * the same, and so are the joins to the columns beside it. A capture of a
 * million samples on an 800-column plot becomes at most 3200 points, and
 * no spike is lost.
 *
 * Samples are fed in time order, one at a time, so a reader can reduce a
 * stream without keeping it:
 *
 *   TovikEnvelope envelope;
 *   TovikEnvelopePoint out[TOVIK_ENVELOPE_MAX_POINTS];
 *   tovik_envelope_init(&envelope, t0, t1, columns);
 *   for each sample: n = tovik_envelope_add(&envelope, t, v, out); draw out[0..n)
 *   n = tovik_envelope_finish(&envelope, out); draw out[0..n)
 *
 * A sample before t0 counts into the first column, one after t1 into the
 * last. Samples out of time order start a new group whenever their column
 * changes, so the result is still every extreme, only less reduced.
 * Plain C, no allocation: any program (the plot tool, a browser panel's
 * server) can link it. */
#ifndef TOVIK_ENVELOPE_H
#define TOVIK_ENVELOPE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most points one call hands back. */
#define TOVIK_ENVELOPE_MAX_POINTS 4

typedef struct {
  double time;
  double value;
  size_t column; /* 0 to columns - 1 */
} TovikEnvelopePoint;

typedef struct {
  double t0, scale; /* column = (time - t0) * scale */
  size_t columns;
  /* The group being gathered: its column and its four candidates, each
   * with its place in the input so they come out in time order. */
  int open;
  size_t column, next;
  TovikEnvelopePoint first, low, high, last;
  size_t firstAt, lowAt, highAt, lastAt;
} TovikEnvelope;

/* Columns split [t0, t1] evenly; columns 0 is taken as 1, and t1 <= t0 as
 * a span of one. */
void tovik_envelope_init(TovikEnvelope* envelope, double t0, double t1, size_t columns);

/* The column a time falls into. */
size_t tovik_envelope_column(const TovikEnvelope* envelope, double time);

/* Adds one sample. When it starts a new column, the points of the column
 * it closes are written to `out` (at most TOVIK_ENVELOPE_MAX_POINTS) and
 * their count returned; otherwise 0. */
size_t tovik_envelope_add(TovikEnvelope* envelope, double time, double value, TovikEnvelopePoint* out);

/* The points of the last column; afterwards the envelope is empty again. */
size_t tovik_envelope_finish(TovikEnvelope* envelope, TovikEnvelopePoint* out);

#ifdef __cplusplus
}
#endif

#endif
