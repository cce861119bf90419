/* capture_sequence: plays a sequence with markers on a simulated generator
 * and captures the documented maximum of 1048576 samples into the folder
 * TOVIK_SIM_CAPTURE_DIR names: the capture and its marker file, as a user's
 * program makes them for tovik-plot. Exit status 0 when every call
 * succeeded. */
#include <math.h>
#include <stdio.h>

#include "tovik/tovik.h"

#define CHECK(call)                                            \
  do {                                                         \
    const ViStatus status_ = (call);                           \
    if (status_ != 0) {                                        \
      fprintf(stderr, "%s: %d\n", #call, (int)status_);        \
      return 1;                                                \
    }                                                          \
  } while (0)

int main(void) {
  static ViReal64 ramp[4096], burst[4096];
  for (int i = 0; i < 4096; ++i) {
    ramp[i] = i / 2048.0 - 1.0;
    burst[i] = sin(i * 0.05) * exp(-i / 1024.0);
  }
  ViSession vi = 0;
  CHECK(tovik_InitWithOptions("Dev1", VI_FALSE, VI_TRUE, "Simulate=1, DriverSetup=Model:GE", &vi));
  CHECK(tovik_SetAttributeViInt32(vi, "", TOVIK_ATTR_CAPTURE_SAMPLES, 1048576));
  ViInt32 waveforms[2] = {0, 0}, sequence = 0;
  CHECK(tovik_CreateWaveformF64(vi, "0", 4096, ramp, &waveforms[0]));
  CHECK(tovik_CreateWaveformF64(vi, "0", 4096, burst, &waveforms[1]));
  const ViInt32 loops[2] = {3, 1}, counts[2] = {4096, 4096}, markers[2] = {0, 2048};
  CHECK(tovik_CreateAdvancedArbSequence(vi, 2, waveforms, loops, counts, markers, NULL, &sequence));
  CHECK(tovik_ConfigureOutputMode(vi, IVIFGEN_VAL_OUTPUT_SEQ));
  CHECK(tovik_ConfigureArbSequence(vi, "0", sequence, 1.0, 0.0));
  CHECK(tovik_InitiateGeneration(vi));
  CHECK(tovik_AbortGeneration(vi));
  CHECK(tovik_close(vi));
  return 0;
}
