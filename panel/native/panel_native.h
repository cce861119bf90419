/* What tovik-panel's server calls in C, through ctypes (libtovikpanel.so). */
#ifndef TOVIK_PANEL_NATIVE_H
#define TOVIK_PANEL_NATIVE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOVIK_PANEL_EXPORT __attribute__((visibility("default")))

/* The points (time, value pairs, in time order) that a plot of `columns`
 * pixel columns draws of `count` samples: at most capacity points go to
 * `out` (2 * capacity doubles); returns how many there are, which is at
 * most TOVIK_ENVELOPE_MAX_POINTS per column for samples in time order. */
TOVIK_PANEL_EXPORT size_t tovik_panel_envelope(const double* time, const double* value, size_t count,
                                               size_t columns, double* out, size_t capacity);

/* The devices the system configuration lists: one line per device, its
 * resource name, a tab and its product ("PXI-GH", or the product id in hex
 * for one the driver does not know). Writes at most size bytes with the
 * terminating NUL and returns the size the whole text needs; a failure of
 * the service returns -1 with its description in the buffer. */
TOVIK_PANEL_EXPORT long tovik_panel_resources(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
