"""What a user finds without reading the C headers: the version, docstrings
with units, ranges and values, a snapshot of the settings, the capture as
an array, and a log of the calls."""

import json
import logging
import os
import re

import apitable
import numpy
from gen_python import snake
import pytest
from conftest import SOURCE_DIR, TABLES

import tovik
from tovik import _functions, _properties

PROPERTIES = {info.c_name: info for info in _properties.ATTRIBUTES}


def test_the_version_is_the_librarys():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as cmake:
        project = re.search(r"project\(tovik VERSION ([\d.]+)", cmake.read()).group(1)
    assert tovik.__version__ == project
    assert os.path.basename(tovik.library_path()) == f"libtovik.so.{project}"


def accepted(doc):
    """The lines of a docstring that say what is accepted."""
    lines = doc.split("\n")
    start = next((i for i, line in enumerate(lines) if "Accepted:" in line), None)
    if start is None:
        return []
    block = [lines[start]]
    for line in lines[start + 1:]:
        if not line.startswith((" ", "\t")) or "Accepted:" in line or line.strip().startswith(
                ("Default:", "Coerced")):
            break
        block.append(line)
    return [line.strip() for line in block]


def test_method_docstrings_carry_the_unit_range_and_values_of_each_parameter():
    """Every parameter the API table ties to an attribute says what the
    attribute's property says; units and value sets are named."""
    table = apitable.load(os.path.join(TABLES, "tovik_api.table"))
    checked = 0
    for export in table.exports:
        name, _on_channel = _functions.FUNCTIONS.get(export.symbol, (None, False))
        if name is None or not hasattr(_functions.SessionFunctions, name):
            continue
        doc = getattr(tovik.Session, name).__doc__
        for param in export.params:
            notes = param.notes
            if "attr" in notes and not param.is_output:
                info = PROPERTIES[notes["attr"]]
                owner = tovik.Session if info.scope == "session" else tovik.Channel
                for line in accepted(getattr(owner, info.name).__doc__):
                    assert line in doc, (export.symbol, param.name, line)
                checked += 1
            if "enum" in notes:
                enum = getattr(tovik, notes["enum"].title().replace("_", ""))
                assert f"the values of {enum.__name__} (" in doc, (export.symbol, param.name)
            if "unit" in notes:
                assert re.search(rf"{snake(param.name)}: .*, in ", doc), \
                    (export.symbol, param.name)
    assert checked > 30
    wait = tovik.Session.wait_until_done.__doc__
    assert "max_time: int, in ms (milliseconds)" in wait and "-1 waits without limit" in wait
    assert "GB (1CH), GB (2CH), GP: (0, 6]" in tovik.Channel.configure_amplitude.__doc__
    assert "index: int, counting from 1" in tovik.Session.get_channel_name.__doc__


def test_a_snapshot_is_every_readable_setting_as_plain_values(generator):
    channel = generator.channels["1"]
    channel.func_waveform = tovik.Waveform.SQUARE
    channel.func_frequency = 2500.0
    snapshot = generator.snapshot()
    assert json.loads(json.dumps(snapshot)) == snapshot
    assert set(snapshot["session"]) == {i.name for i in _properties.ATTRIBUTES
                                        if i.scope == "session"}
    assert list(snapshot["channels"]) == ["0", "1"]
    for settings in snapshot["channels"].values():
        assert set(settings) == {i.name for i in _properties.ATTRIBUTES if i.scope == "channel"}
    assert (snapshot["channels"]["1"]["func_waveform"], snapshot["channels"]["1"]["func_frequency"],
            snapshot["channels"]["0"]["func_waveform"]) == ("SQUARE", 2500.0, "SINE")
    assert (snapshot["session"]["output_mode"], snapshot["session"]["instrument_model"],
            snapshot["resource"]) == ("FUNC", "PXI-GH", "Dev1")
    assert type(snapshot["session"]["output_mode"]) is str


def test_the_capture_is_an_array_of_the_latest_generation(generator, tmp_path, monkeypatch):
    channel = generator.channels["0"]
    with pytest.raises(FileNotFoundError, match="TOVIK_SIM_CAPTURE_DIR"):
        generator.capture("0")
    monkeypatch.setenv("TOVIK_SIM_CAPTURE_DIR", str(tmp_path))
    generator.capture_samples = 50
    for offset in (0.5, -0.25):
        channel.configure_standard_waveform(tovik.Waveform.DC, amplitude=1.0, dc_offset=offset,
                                            frequency=1000.0, start_phase=0.0)
        generator.initiate_generation()
        generator.abort_generation()
        captured = channel.capture()
        assert captured.dtype.names == ("time_s", "volts")
        assert captured.shape == (50,) and numpy.all(captured["volts"] == offset)
        assert captured["time_s"][0] == 0.0 and numpy.all(numpy.diff(captured["time_s"]) > 0)
    # Channel "1" was not enabled, so the latest generation did not capture it.
    with pytest.raises(FileNotFoundError, match="not enabled"):
        generator.capture("1")


def test_each_call_is_logged_at_debug_with_its_arguments_and_status(generator, caplog):
    channel = generator.channels["0"]
    with caplog.at_level(logging.INFO, logger="tovik"):
        channel.func_frequency = 2500.0
    assert caplog.records == []
    with caplog.at_level(logging.DEBUG, logger="tovik"):
        channel.func_frequency = 2500.0
        channel.create_waveform_f64([0.5] * 1000)
        with pytest.raises(tovik.InvalidValueError):
            channel.configure_frequency(-5.0)
    vi = generator.vi
    assert [record.name for record in caplog.records] == ["tovik"] * 3
    assert [record.getMessage() for record in caplog.records] == [
        f"tovik_SetAttributeViReal64(vi={vi}, channel_name='0', "
        f"attribute_id='IVIFGEN_ATTR_FUNC_FREQUENCY', attribute_value=2500.0) -> 0",
        f"tovik_CreateWaveformF64(vi={vi}, channel_name='0', waveform_size=1000, "
        f"waveform_data_array=<1000 elements>, waveform_handle=<output>) -> 0",
        f"tovik_ConfigureFrequency(vi={vi}, channel_name='0', frequency=-5.0) -> "
        f"{tovik.IVI_ERROR_INVALID_VALUE} (IVI_ERROR_INVALID_VALUE)",
    ]
