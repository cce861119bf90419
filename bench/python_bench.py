#!/usr/bin/python3
"""What the tovik package adds to a call: a property set, a property get and
a method call on the simulated generator, and a waveform of 10 M int16
samples from a numpy array of that dtype, each against the floor of the
same export called with raw ctypes (argument types declared, arguments
ready), in the same run. Goals: a property set costs at most twice the raw
call; the waveform at most 1.2 times (it is passed in place, not copied:
the conversion checks only the dtype and the layout).

    PYTHONPATH=build/python LD_LIBRARY_PATH=build/simulator /usr/bin/python3 bench/python_bench.py

scripts/run-benchmarks.sh (make bench) runs it. Tracing is off (no trace
logger on the library path), and so is the tovik logger (its level check
is part of every call measured). Exit status 1 when a goal is missed.
"""

import ctypes
import sys
import time
import timeit

import numpy

import tovik

CALLS = 20_000
ROUNDS = 25
PROPERTY_GOAL = 2.0
WAVEFORM_SAMPLES = 10_000_000
WAVEFORM_ROUNDS = 7
WAVEFORM_GOAL = 1.2


def fastest(statement, namespace):
    """Nanoseconds per call over one round of CALLS calls."""
    return timeit.Timer(statement, globals=namespace).timeit(CALLS) / CALLS * 1e9


def compare(cases, namespace):
    """Runs the package's form and the raw form of each case alternately, so
    that both see the same machine, and keeps the best round of each."""
    best = {name: [float("inf"), float("inf")] for name, _, _ in cases}
    for _round in range(ROUNDS):
        for name, package, raw in cases:
            best[name][0] = min(best[name][0], fastest(package, namespace))
            best[name][1] = min(best[name][1], fastest(raw, namespace))
    return best


def declared(library, symbol, argtypes):
    function = getattr(library, symbol)
    function.argtypes = argtypes
    function.restype = ctypes.c_int32
    return function


def waveform_times(generator, library):
    """Best seconds of the package's create_waveform_i16 and of the raw call,
    10 M samples from an int16 array; each waveform is cleared, untimed."""
    channel = generator.channels["0"]
    samples = (numpy.arange(WAVEFORM_SAMPLES) % 65536 - 32768).astype(numpy.int16)
    create = declared(library, "tovik_CreateWaveformI16",
                      [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_int32,
                       ctypes.POINTER(ctypes.c_int16), ctypes.POINTER(ctypes.c_int32)])
    pointer = samples.ctypes.data_as(ctypes.POINTER(ctypes.c_int16))
    handle = ctypes.c_int32()
    best = [float("inf"), float("inf")]
    for _round in range(WAVEFORM_ROUNDS):
        started = time.perf_counter()
        made = channel.create_waveform_i16(samples)
        best[0] = min(best[0], time.perf_counter() - started)
        generator.clear_arb_waveform(made)
        started = time.perf_counter()
        status = create(generator.vi, b"0", WAVEFORM_SAMPLES, pointer, ctypes.byref(handle))
        best[1] = min(best[1], time.perf_counter() - started)
        assert status == 0, status
        generator.clear_arb_waveform(handle.value)
    return best


def main():
    with tovik.Session("Dev1", simulate=True, model="GH", reset=True) as generator:
        channel = generator.channels["0"]
        library = ctypes.CDLL(tovik.library_path())
        common = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]
        set_real = declared(library, "tovik_SetAttributeViReal64", common + [ctypes.c_double])
        get_real = declared(library, "tovik_GetAttributeViReal64",
                            common + [ctypes.POINTER(ctypes.c_double)])
        configure = declared(library, "tovik_ConfigureFrequency",
                             [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_double])
        namespace = {
            "channel": channel, "vi": generator.vi, "attribute": tovik.IVIFGEN_ATTR_FUNC_FREQUENCY,
            "set_real": set_real, "get_real": get_real, "configure": configure,
            "value": ctypes.c_double(), "byref": ctypes.byref,
        }
        cases = [
            ("property set  channel.func_frequency = 1000.0",
             "channel.func_frequency = 1000.0",
             "set_real(vi, b'0', attribute, 1000.0)"),
            ("property get  channel.func_frequency",
             "channel.func_frequency",
             "get_real(vi, b'0', attribute, byref(value)); value.value"),
            ("method        channel.configure_frequency(1000.0)",
             "channel.configure_frequency(1000.0)",
             "configure(vi, b'0', 1000.0)"),
        ]
        assert set_real(generator.vi, b"0", namespace["attribute"], 1000.0) == 0
        best = compare(cases, namespace)
        waveform = waveform_times(generator, library)

    print(f"tovik {tovik.library_path()}, /usr/bin/python3 {sys.version.split()[0]};"
          f" best of {ROUNDS} rounds of {CALLS} calls")
    print(f"{'':52} {'package':>10} {'raw ctypes':>12} {'ratio':>7}")
    for name, (package, raw) in best.items():
        print(f"{name:52} {package:8.0f} ns {raw:10.0f} ns {package / raw:7.2f}")
    name = f"int16 waveform, {WAVEFORM_SAMPLES // 1_000_000} M samples (best of {WAVEFORM_ROUNDS})"
    print(f"{name:52} {waveform[0] * 1e3:8.2f} ms {waveform[1] * 1e3:10.2f} ms "
          f"{waveform[0] / waveform[1]:7.2f}")
    property_ratio = best[cases[0][0]][0] / best[cases[0][0]][1]
    waveform_ratio = waveform[0] / waveform[1]
    print(f"property set: {property_ratio:.2f}x the raw ctypes call (goal: at most {PROPERTY_GOAL:g}x)")
    print(f"int16 waveform: {waveform_ratio:.2f}x the raw ctypes call (goal: at most {WAVEFORM_GOAL:g}x)")
    return 0 if property_ratio <= PROPERTY_GOAL and waveform_ratio <= WAVEFORM_GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
