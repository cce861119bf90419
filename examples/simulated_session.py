#!/usr/bin/python3
"""The main job of examples/simulated_session.c, from Python with the tovik
package: on a simulated two-channel generator, play a 1 kHz sine and read
the settings back, play an arbitrary waveform in a sequence, make one
mistake on purpose and print the exception, close.

    PYTHONPATH=build/python LD_LIBRARY_PATH=build/simulator /usr/bin/python3 examples/simulated_session.py

Exit status 0 when every step behaved as expected. numpy is not needed.
"""

import math
import sys

import tovik

failures = 0


def expect(what, condition):
    global failures
    if not condition:
        failures += 1
        print(f"      NOT EXPECTED: {what}")


def main():
    print("The tovik driver from Python (the tovik package) on a simulated generator:"
          " model GH, two channels.\n")

    print('1. Open a session: simulate=True asks for a simulated device, model="GH" for which one.')
    with tovik.Session("Dev1", simulate=True, model="GH", reset=True) as generator:
        revision = generator.revision_query()
        print(f"      session handle {generator.vi}, driver revision"
              f" {revision.instrument_driver_revision!r}, firmware {revision.firmware_revision!r}")
        print(f"      instrument model {generator.instrument_model!r},"
              f" channels {list(generator.channels)}")
        sine, arbitrary = generator.channels["0"], generator.channels["1"]

        print('\n2. A 1 kHz sine of 2 V peak to peak on channel "0".')
        generator.output_mode = tovik.OutputMode.FUNC
        sine.configure_standard_waveform(tovik.Waveform.SINE, amplitude=2.0, dc_offset=0.0,
                                         frequency=1000.0, start_phase=0.0)
        sine.output_enabled, arbitrary.output_enabled = True, False
        # The settings take effect on the output only when generation starts.
        print("      the generator puts nothing out until initiate_generation starts it")
        generator.initiate_generation()
        print(f"      read back from channel \"0\": {sine.func_waveform!r}, {sine.func_frequency:g} Hz,"
              f" {sine.func_amplitude:g} V, offset {sine.func_dc_offset:g} V,"
              f" output {'on' if sine.output_enabled else 'off'}")
        state = generator.get_hardware_state()
        print(f"      the generator is {state.name.lower().replace('_', ' ')}")
        expect("a running sine", (sine.func_waveform, sine.func_frequency, state)
               == (tovik.Waveform.SINE, 1000.0, tovik.HardwareState.RUNNING))
        generator.abort_generation()

        print('\n3. An arbitrary waveform played in a sequence on channel "1".')
        limits = generator.query_arb_wfm_capabilities()
        print(f"      up to {limits.maximum_number_of_waveforms} waveforms of"
              f" {limits.minimum_waveform_size} to {limits.maximum_waveform_size} samples,"
              f" in steps of {limits.waveform_quantum}")
        quantum = limits.waveform_quantum
        ramp = [-1.0 + 2.0 * i / 199 for i in range(200 // quantum * quantum)]
        burst = [math.exp(-i / 100.0) * math.sin(2 * math.pi * i / 50.0)
                 for i in range(400 // quantum * quantum)]
        ramp_handle = arbitrary.create_waveform_f64(ramp)
        burst_handle = arbitrary.create_waveform_f64(burst)
        print(f"      waveform handles {ramp_handle} (a ramp, {len(ramp)} samples) and"
              f" {burst_handle} (a burst, {len(burst)} samples)")
        sequence = generator.create_arb_sequence([ramp_handle, burst_handle], [2, 1])
        print(f"      sequence handle {sequence}: the ramp twice, then the burst once")
        generator.output_mode = tovik.OutputMode.SEQ
        generator.configure_sample_rate(1.0e6)
        arbitrary.configure_arb_sequence(sequence, gain=1.5, offset=0.0)
        sine.output_enabled, arbitrary.output_enabled = False, True
        generator.initiate_generation()
        print(f"      read back: {generator.output_mode!r}, sequence handle"
              f" {arbitrary.arb_sequence_handle} on channel \"1\", gain {arbitrary.arb_gain:g},"
              f" sample rate {generator.arb_sample_rate:g} S/s,"
              f" free waveform memory {generator.free_memory} samples")
        expect("the sequence playing", (generator.output_mode, arbitrary.arb_sequence_handle)
               == (tovik.OutputMode.SEQ, sequence))
        generator.abort_generation()

        print("\n4. A mistake on purpose: a negative frequency. The call raises tovik.Error")
        print("   with the status code, its name and the driver's description.")
        try:
            sine.configure_frequency(-5.0)
            expect("an error for a negative frequency", False)
        except tovik.Error as error:
            print(f"      {type(error).__name__}: code {error.code} (0x{error.code & 0xFFFFFFFF:08X}),"
                  f" {error.name}")
            print(f"      \"{error.description}\"")
            expect("IVI_ERROR_INVALID_VALUE", error.code == tovik.IVI_ERROR_INVALID_VALUE)
        print(f"      the setting did not change: frequency {sine.func_frequency:g} Hz")

        print("\n5. Leaving the with block closes the session; the handle is invalid afterwards.")
    try:
        generator.initiate_generation()
        expect("an error on a closed session", False)
    except tovik.InvalidSessionError as error:
        print(f"      {error.name}: {error.description}")

    print("\nThe Python demo " + ("FAILED: a step did not behave as expected." if failures
                                  else "finished: every step behaved as expected."))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
