"""Every kind of array and number the C API takes, converted exactly or
refused: lists, buffers and numpy arrays of every dtype give the same
output as the exact form, and a value the C type cannot hold raises before
anything reaches the device. Outputs are read from the generator's
capture, so a value that was silently wrapped or cut shows there."""

import array

import numpy
import pytest

import tovik

RAMP_I16 = [-32768, -16384, -1, 0, 1, 16384, 32767, 100] * 8  # 64 samples, both ends
RAMP_F64 = [value / 32768 for value in RAMP_I16]


@pytest.fixture
def played(open_session, tmp_path, monkeypatch):
    """Plays what make(channel, spare) creates on channel "0" of a GH in
    arbitrary mode (a waveform handle, or a sequence handle with
    sequence=True; `spare` is a waveform of 64 samples to write into) and
    returns its capture. unchanged() then tells whether the device is as it
    was: no memory taken, no error pending."""
    monkeypatch.setenv("TOVIK_SIM_CAPTURE_DIR", str(tmp_path))
    generator = open_session()
    generator.capture_samples = 64
    channel = generator.channels["0"]
    spare = channel.allocate_waveform(64)

    def play(make, sequence=False):
        handle = make(channel, spare)
        if sequence:
            generator.output_mode = tovik.OutputMode.SEQ
            channel.configure_arb_sequence(handle, gain=1.0, offset=0.0)
        else:
            generator.output_mode = tovik.OutputMode.ARB
            channel.configure_arb_waveform(handle, gain=1.0, offset=0.0)
        generator.initiate_generation()
        generator.abort_generation()
        return generator.capture(channel)["volts"].tolist()

    def untouched():
        free = generator.free_memory
        return lambda: generator.free_memory == free and generator.get_error() == (0, "")

    play.generator, play.channel, play.spare, play.untouched = generator, channel, spare, untouched
    return play


def i16(data):
    return lambda channel, spare: channel.create_waveform_i16(data)


def f64(data):
    return lambda channel, spare: channel.create_waveform_f64(data)


def complex_f64(data):
    return lambda channel, spare: channel.create_waveform_complex_f64(data)


def complex_i16(data):
    def make(channel, spare):
        channel.set_waveform_next_write_position(spare, tovik.WaveformPosition.START, 0)
        channel.write_complex_binary16_waveform(spare, data)
        return spare
    return make


REVERSED = numpy.array(RAMP_I16[::-1], dtype=numpy.int16)[::-1]  # strided: a copy is needed
SAME_OUTPUT = [
    # int16 samples: every integer dtype in range, whole floats, other layouts
    (i16(RAMP_I16), [i16(numpy.array(RAMP_I16, dtype=numpy.int64)),
                     i16(numpy.array(RAMP_I16, dtype=numpy.float64)),
                     i16(numpy.array(RAMP_I16, dtype=">i2")), i16(REVERSED),
                     i16(array.array("q", RAMP_I16)), i16([float(v) for v in RAMP_I16]),
                     i16(numpy.array(RAMP_I16, dtype=object))]),
    # float64 samples: narrower floats and integers convert exactly
    (f64([v / 32 for v in range(-32, 32)]), [f64(numpy.arange(-32, 32, dtype=numpy.float32) / 32),
                                             f64(numpy.arange(-32, 32, dtype=numpy.float16) / 32),
                                             f64(array.array("f", [v / 32 for v in range(-32, 32)]))]),
    (f64([0.0, 1.0] * 32), [f64(numpy.array([0, 1] * 32, dtype=numpy.int64)), f64([0, 1] * 32),
                            f64(numpy.array([False, True] * 32))]),
    # complex samples as numbers, pairs or arrays (the capture plays the real part)
    (complex_f64([complex(v, -v) for v in RAMP_F64]),
     [complex_f64(numpy.array([complex(v, -v) for v in RAMP_F64], dtype=numpy.complex64)),
      complex_f64([(v, -v) for v in RAMP_F64]),
      complex_f64(numpy.array([(v, -v) for v in RAMP_F64]))]),
    (complex_i16([(v, 0) for v in RAMP_I16]),
     [complex_i16(numpy.array([(v, 0) for v in RAMP_I16], dtype=numpy.int64)),
      complex_i16(numpy.array(RAMP_I16, dtype=numpy.complex128)),
      complex_i16(numpy.array(RAMP_I16, dtype=numpy.int16)),  # real samples, not pairs
      complex_i16([complex(v, 0) for v in RAMP_I16])]),
]


@pytest.mark.parametrize("reference, others", SAME_OUTPUT)
def test_every_exact_form_plays_what_the_exact_values_play(played, reference, others):
    expected = played(reference)
    assert len(expected) == 64 and len(set(expected)) > 1
    for make in others:
        assert played(make) == expected


WRAPS = [40000, 2**16, -32769]
REFUSED = [
    # (make, error, what the message names)
    *((i16(numpy.full(64, v, dtype=numpy.int32)), OverflowError, "waveform_data_array[0]")
      for v in WRAPS),
    *((i16([v] * 64), OverflowError, "waveform_data_array[0]") for v in WRAPS),
    (i16(numpy.full(64, 40000.0)), OverflowError, "waveform_data_array[0]"),
    (i16(numpy.full(64, numpy.inf)), OverflowError, "waveform_data_array[0]"),
    (i16(numpy.full(64, 0.9)), TypeError, "waveform_data_array[0]"),
    (i16([0] * 63 + [0.9]), TypeError, "waveform_data_array[63]"),
    (i16(numpy.full(64, numpy.nan)), TypeError, "waveform_data_array[0]"),
    (i16(numpy.full(64, 3 + 0j)), TypeError, "waveform_data_array"),
    (i16(["1"] * 64), TypeError, "waveform_data_array[0]"),
    (i16(numpy.array(["1"] * 64)), TypeError, "waveform_data_array"),
    (f64(numpy.full(64, 2**53 + 1, dtype=numpy.int64)), OverflowError, "waveform_data_array[0]"),
    (f64([0.5] * 63 + [2**53 + 1]), OverflowError, "waveform_data_array[63]"),
    (f64([10**400] * 64), OverflowError, "waveform_data_array[0]"),
    # numpy's integers equal their rounded double in numpy's own comparison.
    (f64([numpy.int64(2**53 + 1)] * 64), OverflowError, "waveform_data_array[0]"),
    (f64(list(numpy.full(64, 2**64 - 1, dtype=numpy.uint64))), OverflowError,
     "waveform_data_array[0]"),
    (complex_f64([(numpy.int64(2**53 + 1), 0)] * 64), OverflowError,
     "waveform_data_array[0].real"),
    (f64(numpy.full(64, numpy.longdouble(1) / 3)), OverflowError, "waveform_data_array[0]"),
    (f64(numpy.full(64, 0.5 + 1j)), TypeError, "waveform_data_array"),
    (f64([0.5 + 1j] * 64), TypeError, "waveform_data_array[0]"),
    (f64("0.5"), TypeError, "waveform_data_array"),
    (f64(numpy.float64(0.5)), TypeError, "waveform_data_array"),
    (complex_i16([(40000, 0)] * 64), OverflowError, "data[0].real"),
    (complex_i16(numpy.array([(0, 40000)] * 64)), OverflowError, "data[0].imag"),
    (complex_i16([1.5 + 0j] * 64), TypeError, "data[0].real"),
    (complex_i16(numpy.full(64, 1.5 + 0j)), TypeError, "data[0].real"),
    (complex_f64([(0.5, "x")] * 64), TypeError, "waveform_data_array[0].imag"),
    (complex_f64(numpy.zeros((64, 3))), ValueError, "waveform_data_array"),
]


@pytest.mark.parametrize("make, error, named", REFUSED)
def test_a_value_the_c_type_cannot_hold_is_refused_before_the_call(played, make, error, named):
    unchanged = played.untouched()
    with pytest.raises(error, match=rf"^{named.replace('[', '[[]')}"):
        make(played.channel, played.spare)
    assert unchanged()


def test_sequence_handles_are_exact_or_refused(played):
    generator = played.generator
    handle = played.channel.create_waveform_f64(RAMP_F64)
    expected = played(lambda c, s: generator.create_arb_sequence([handle], [1]), sequence=True)
    for handles in (numpy.array([handle], dtype=numpy.int64), numpy.array([float(handle)]),
                    [float(handle)], array.array("l", [handle])):
        assert played(lambda c, s: generator.create_arb_sequence(handles, [1]), sequence=True) == \
            expected
    # The handle 2**32 further on, or 0.7 of one, would name `handle` after a cut.
    for handles, error in ((numpy.array([handle + 2**32]), OverflowError),
                           ([handle + 2**32], OverflowError),
                           (numpy.array([handle + 0.7]), TypeError), ([handle + 0.7], TypeError)):
        with pytest.raises(error, match=r"^waveform_handles_array\[0\]"):
            generator.create_arb_sequence(handles, [1])
    with pytest.raises(OverflowError, match=r"^loop_counts_array\[0\]"):
        generator.create_arb_sequence([handle], numpy.array([2**31], dtype=numpy.int64))


def test_configuration_bytes_go_as_they_are_and_numbers_must_fit(generator):
    saved = generator.export_attribute_configuration_buffer()
    channel = generator.channels["0"]
    for form in (saved, bytearray(saved), list(saved), numpy.frombuffer(saved, dtype=numpy.int8)):
        channel.func_frequency = 2345.0
        generator.import_attribute_configuration_buffer(form)
        assert channel.func_frequency == 1000.0
    for numbers in ([200] * 8, numpy.full(8, 200)):
        with pytest.raises(OverflowError, match=r"^configuration\[0\]"):
            generator.import_attribute_configuration_buffer(numbers)


@pytest.mark.parametrize("call, error, named", [
    (lambda c: setattr(c, "func_frequency", 2**53 + 1), OverflowError, "func_frequency"),
    (lambda c: c.configure_frequency(2**53 + 1), OverflowError, "frequency"),
    (lambda c: c.configure_frequency(numpy.int64(2**53 + 1)), OverflowError, "frequency"),
    (lambda c: setattr(c, "func_frequency", numpy.uint64(2**64 - 1)), OverflowError,
     "func_frequency"),
    (lambda c: c.configure_frequency(10**400), OverflowError, "frequency"),
    (lambda c: c.configure_frequency(1000 + 0j), TypeError, "frequency"),
    (lambda c: c.configure_frequency("1000"), TypeError, "frequency"),
    (lambda c: setattr(c, "func_waveform", "SQUARE"), TypeError, "func_waveform"),
    (lambda c: setattr(c, "burst_count", 2.0), TypeError, "burst_count"),
    (lambda c: setattr(c, "output_enabled", 2), OverflowError, "output_enabled"),
    (lambda c: c.configure_output_enabled(2), OverflowError, "enabled"),
    (lambda c: c.session.wait_until_done(3000.0), TypeError, "max_time"),
    (lambda c: c.session.configure_channels(None), TypeError, "channels"),
])
def test_numbers_and_texts_are_exact_or_refused_naming_the_argument(generator, call, error, named):
    channel = generator.channels["0"]
    with pytest.raises(error, match=named):
        call(channel)
    assert (channel.func_frequency, channel.func_waveform) == (1000.0, tovik.Waveform.SINE)


def test_exact_numbers_of_other_types_are_taken(generator):
    channel = generator.channels["0"]
    for value in (numpy.float32(1234.5), numpy.int64(1234), 2**20):
        channel.func_frequency = value
        assert channel.func_frequency == float(value)
        channel.configure_frequency(value)
        assert channel.func_frequency == float(value)
    channel.func_waveform = numpy.int32(tovik.Waveform.SQUARE)
    assert channel.func_waveform is tovik.Waveform.SQUARE
    channel.output_enabled = numpy.bool_(False)
    assert channel.output_enabled is False
