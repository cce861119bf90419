#!/usr/bin/python3
"""What the tovik package adds to a call: a property set, a property get and
a method call on the simulated generator, each against the floor of the same
export called with raw ctypes (argument types declared, arguments ready), in
the same run. Goal: a property set costs at most twice the raw call.

    PYTHONPATH=build/python LD_LIBRARY_PATH=build/simulator /usr/bin/python3 bench/python_bench.py

scripts/run-benchmarks.sh (make bench) runs it. Tracing is off (no trace
logger on the library path).
"""

import ctypes
import sys
import timeit

import tovik

CALLS = 20_000
ROUNDS = 25
GOAL = 2.0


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


def main():
    with tovik.Session("Dev1", simulate=True, model="GH", reset=True) as generator:
        channel = generator.channels["0"]
        library = ctypes.CDLL(tovik.library_path())
        set_real = library.tovik_SetAttributeViReal64
        set_real.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_double]
        set_real.restype = ctypes.c_int32
        get_real = library.tovik_GetAttributeViReal64
        get_real.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32,
                             ctypes.POINTER(ctypes.c_double)]
        get_real.restype = ctypes.c_int32
        configure = library.tovik_ConfigureFrequency
        configure.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_double]
        configure.restype = ctypes.c_int32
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

    print(f"tovik {tovik.library_path()}, /usr/bin/python3 {sys.version.split()[0]};"
          f" best of {ROUNDS} rounds of {CALLS} calls")
    print(f"{'':52} {'package':>10} {'raw ctypes':>12} {'ratio':>7}")
    for name, (package, raw) in best.items():
        print(f"{name:52} {package:8.0f} ns {raw:10.0f} ns {package / raw:7.2f}")
    ratio = best[cases[0][0]][0] / best[cases[0][0]][1]
    print(f"property set: {ratio:.2f}x the raw ctypes call (goal: at most {GOAL:.0f}x)")


if __name__ == "__main__":
    main()
