"""Waveforms from lists, buffers and numpy arrays, and the package without numpy."""

import array
import ctypes
import glob
import os
import subprocess
import sys

import numpy
import pytest

import tovik
from tovik import _arrays

RAMP = [-1.0 + 2.0 * i / 255 for i in range(256)]
RAMP_I16 = [int(v * 32767) for v in RAMP]


def capture(open_session, directory, make_waveform):
    """What channel "0" of a GH puts out for an arbitrary waveform."""
    generator = open_session()
    channel = generator.channels["0"]
    handle = make_waveform(channel)
    generator.output_mode = tovik.OutputMode.ARB
    channel.configure_arb_waveform(handle, gain=2.0, offset=0.5)
    channel.output_enabled, generator.channels["1"].output_enabled = True, False
    os.makedirs(directory)
    os.environ["TOVIK_SIM_CAPTURE_DIR"] = directory
    try:
        generator.initiate_generation()
    finally:
        del os.environ["TOVIK_SIM_CAPTURE_DIR"]
    generator.close()
    files = glob.glob(os.path.join(directory, "*.csv"))
    assert len(files) == 1, files
    with open(files[0]) as written:
        return written.read()


F64_FROM_LIST = lambda c: c.create_waveform_f64(RAMP)  # noqa: E731
I16_FROM_LIST = lambda c: c.create_waveform_i16(RAMP_I16)  # noqa: E731


@pytest.mark.parametrize("reference, make", [
    (F64_FROM_LIST, lambda c: c.create_waveform_f64(tuple(RAMP))),
    (F64_FROM_LIST, lambda c: c.create_waveform_f64(array.array("d", RAMP))),
    (F64_FROM_LIST, lambda c: c.create_waveform_f64(memoryview(array.array("d", RAMP)).toreadonly())),
    (F64_FROM_LIST, lambda c: c.create_waveform_f64(numpy.array(RAMP))),
    (F64_FROM_LIST, lambda c: c.create_waveform_f64(numpy.repeat(numpy.array(RAMP), 2)[::2])),
    (I16_FROM_LIST, lambda c: c.create_waveform_i16(array.array("h", RAMP_I16))),
    (I16_FROM_LIST, lambda c: c.create_waveform_i16(numpy.array(RAMP_I16, dtype=numpy.int16))),
    (I16_FROM_LIST, lambda c: c.create_waveform_i16(numpy.array(RAMP_I16, dtype=numpy.int64))),
])
def test_every_form_of_the_samples_gives_the_same_output(open_session, tmp_path, reference, make):
    expected = capture(open_session, os.path.join(tmp_path, "list"), reference)
    assert expected.count("\n") > 256
    assert capture(open_session, os.path.join(tmp_path, "other"), make) == expected


def test_a_float32_array_is_converted_at_its_own_precision(open_session, tmp_path):
    ramp32 = numpy.array(RAMP, dtype=numpy.float32)
    assert capture(open_session, os.path.join(tmp_path, "a"), lambda c: c.create_waveform_f64(ramp32)) \
        == capture(open_session, os.path.join(tmp_path, "b"),
                   lambda c: c.create_waveform_f64([float(v) for v in ramp32]))


@pytest.mark.parametrize("data, kind", [
    (numpy.zeros(1000), _arrays.REAL64), (numpy.zeros(10, dtype=numpy.int16), _arrays.INT16),
    (numpy.zeros(10, dtype=numpy.complex128), _arrays.COMPLEX_F64),
    (numpy.zeros((10, 2), dtype=numpy.int16), _arrays.COMPLEX_I16),
])
def test_a_numpy_array_of_the_element_type_is_passed_in_place(data, kind):
    data.flags.writeable = False  # read-only arrays too: the C side only reads
    argument, count, _kept = _arrays.convert(data, kind, "data")
    assert (ctypes.addressof(argument), count) == (data.ctypes.data, len(data))


def test_complex_samples_as_numbers_pairs_or_arrays_agree():
    samples = [1 + 2j, -3 - 4j]
    as_pairs = [(1, 2), (-3, -4)]
    for kind, expected in ((_arrays.COMPLEX_F64, [1.0, 2.0, -3.0, -4.0]),
                           (_arrays.COMPLEX_I16, [1, 2, -3, -4])):
        for data in (samples, as_pairs, numpy.array(samples)):
            argument, count, _kept = _arrays.convert(data, kind, "data")
            flat = [value for sample in argument for value in (sample.real, sample.imaginary)]
            assert (count, flat) == (2, expected)
    with pytest.raises(TypeError):
        _arrays.convert([1.5 + 0j], _arrays.COMPLEX_I16, "data")


def test_the_package_works_without_numpy(tmp_path):
    """numpy hidden: importing it fails, as on a machine without it."""
    program = """
import sys
sys.modules["numpy"] = None
import array, tovik
with tovik.Session("Dev1", simulate=True, model="GE", reset=True) as generator:
    channel = generator.channels["0"]
    handles = [channel.create_waveform_f64([0.0, 0.5] * 64),
               channel.create_waveform_f64(array.array("d", [0.25] * 128)),
               channel.create_waveform_i16(range(-64, 64))]
    sequence = generator.create_arb_sequence(handles, [1, 2, 3])
    channel.configure_arb_sequence(sequence, gain=1.0, offset=0.0)
    assert channel.arb_sequence_handle == sequence
print("numpy" in sys.modules and sys.modules["numpy"] is not None)
"""
    package_path = os.path.dirname(os.path.dirname(tovik.__file__))
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            timeout=60, cwd=tmp_path, env=dict(os.environ, PYTHONPATH=package_path))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "False"
