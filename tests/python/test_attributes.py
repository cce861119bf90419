"""Every generated property against the simulated generator: its default
after a reset is the table's, a value written reads back, and an
out-of-range one is refused with the driver's code, name and description."""

import re

import pytest
import gen_simulator
from conftest import load_models, status_descriptions

import tovik
from tovik import _properties

MODELS = load_models()
SIMULATOR_ATTRIBUTES = [a for a in _properties.ATTRIBUTES if a.source == "simulator"]
PY_TYPES = {"ViInt32": int, "ViInt64": int, "ViReal64": float, "ViBoolean": bool,
            "ViString": str, "ViSession": int}


def owners(session, info):
    """The objects that carry the attribute: the session, or each channel."""
    return [session] if info.scope == "session" else list(session.channels.values())


def figure(model, reference):
    """model.frequency.max -> the model's figure (model.name: its label)."""
    if reference == "model.name":
        return model
    buses, figures = MODELS[model]
    return gen_simulator.figure_value(reference, model, figures, buses)


def enum_of(info):
    return getattr(tovik, info.enum.title().replace("_", ""))


def table_default(model, info, owner):
    default = info.default
    if default == "first_channel":
        return isinstance(owner, tovik.Channel) and owner.name == "0"
    if default.startswith("model."):
        return figure(model, default)
    if default in ("TRUE", "FALSE"):
        return default == "TRUE"
    if default.startswith('"'):
        return default.strip('"')
    if hasattr(tovik, default):
        return getattr(tovik, default)
    return PY_TYPES[info.type](float(default))


def bound(model, text):
    text = text.strip()
    return -figure(model, text[1:]) if text.startswith("-model.") else (
        figure(model, text) if text.startswith("model.") else float(text))


@pytest.mark.parametrize("model", ["GH", "GB (1CH)"])
def test_every_property_reads_its_table_default_with_its_type(open_session, model):
    generator = open_session(model)
    for info in _properties.ATTRIBUTES:
        for owner in owners(generator, info):
            value = getattr(owner, info.name)
            expected_type = enum_of(info) if info.enum else PY_TYPES[info.type]
            assert type(value) is expected_type, (info.name, value)
            if info.source == "engine" or info.default == "computed":
                continue
            expected = table_default(model, info, owner)
            if info.default == "model.name":
                assert expected in value, info.name
            else:
                assert value == expected, (owner, info.name)
    # The engine's attributes as the opening call set them.
    assert (generator.simulate, generator.channel_count, generator.io_resource_descriptor) == \
        (True, MODELS[model][1]["channels"], "Dev1")
    assert f"Model:{model}" in generator.driver_setup


def handle_of(generator, kind):
    """A waveform, sequence or frequency list the session created."""
    channel = generator.channels["0"]
    quantum = generator.waveform_quantum
    waveform = channel.create_waveform_f64([0.5] * (generator.min_waveform_size * quantum))
    if kind == "waveform":
        return waveform
    if kind == "sequence":
        return generator.create_arb_sequence([waveform], [3])
    caps = generator.query_freq_list_capabilities()
    step = caps.frequency_list_duration_quantum * 10
    return generator.create_freq_list(tovik.Waveform.SINE, [1000.0, 2000.0], [step, 2 * step])


def other_value(generator, model, info, current):
    """A valid value of the attribute other than the current one."""
    check = info.check
    if info.type == "ViBoolean":
        return not current
    words = check.split()
    if words[0] == "enum":
        return next(member for member in enum_of(info) if member != current)
    if words[0] == "one_of":
        return next(PY_TYPES[info.type](float(w)) for w in words[1:] if float(w) != current)
    if words[0] == "text":
        return next(t for t in tovik.TEXTS[words[1]] if t != current)
    if words[0] == "handle":
        return handle_of(generator, words[1])
    if check == "-" and info.type == "ViString":
        # Any text: a name kept as it is, checked only where it is used.
        return current + "x"
    if check == "channel_list":
        return "0" if current != "0" else ""
    match = re.match(r"^[\[(]\s*([^,]+?)\s*,\s*([^,]+?)\s*[\])](?:\s+step\s+(\S+))?$", check)
    if match:
        low, high = (bound(model, b) for b in match.groups()[:2])
        # A quarter of the way up: within coupled limits such as amplitude
        # and offset together; on a step, so that it is kept as it is.
        value = low + (high - low) / 4
        if match.group(3):
            step = float(match.group(3))
            value = round(value / step) * step
        return int(value) if info.type == "ViInt32" else value
    raise AssertionError(f"no rule to pick a value of {info.name} for the check {check!r}")


def test_every_writable_property_reads_back_what_was_written(generator):
    for info in SIMULATOR_ATTRIBUTES:
        for owner in owners(generator, info):
            current = getattr(owner, info.name)
            if not info.writable:
                with pytest.raises(AttributeError, match="read only"):
                    setattr(owner, info.name, current)
                continue
            value = other_value(generator, "GH", info, current)
            setattr(owner, info.name, value)
            assert getattr(owner, info.name) == value, info.name
    # The engine's own switches too.
    for name in ("range_check", "cache"):
        before = getattr(generator, name)
        setattr(generator, name, not before)
        assert getattr(generator, name) is (not before)
        setattr(generator, name, before)


@pytest.mark.parametrize("attribute, value", [("func_frequency", -5.0), ("func_frequency", 5e7 * 2),
                                              ("output_impedance", 60.0), ("burst_count", 0)])
def test_an_out_of_range_value_is_refused_and_changes_nothing(generator, attribute, value):
    channel = generator.channels["1"]
    before = getattr(channel, attribute)
    with pytest.raises(tovik.InvalidValueError) as raised:
        setattr(channel, attribute, value)
    assert (raised.value.code, raised.value.name) == (tovik.IVI_ERROR_INVALID_VALUE,
                                                      "IVI_ERROR_INVALID_VALUE")
    assert raised.value.function == "tovik_SetAttribute" + ("ViInt32" if attribute == "burst_count"
                                                           else "ViReal64")
    assert getattr(channel, attribute) == before


def test_an_out_of_range_value_is_described_in_the_session_language(open_session):
    generator = open_session(language="fr")
    with pytest.raises(tovik.InvalidValueError) as raised:
        generator.channels["0"].func_frequency = -5.0
    assert raised.value.code == tovik.IVI_ERROR_INVALID_VALUE
    assert status_descriptions()["IVI_ERROR_INVALID_VALUE"]["fr"] in raised.value.description


def test_docstrings_carry_the_table_facts():
    doc = tovik.Channel.func_amplitude.__doc__
    assert "IVIFGEN_ATTR_FUNC_AMPLITUDE (1250102)" in doc and "per channel" in doc
    assert "GB (1CH), GB (2CH), GP: (0, 6]" in doc
    assert "Waveform" in tovik.Channel.func_waveform.__doc__
    assert "read only" in tovik.Session.free_memory.__doc__
    assert "[5e+06, 1e+08]\n" in tovik.Session.reference_clock_frequency.__doc__
    assert "Coerced to the nearest multiple of 1e+06." in tovik.Session.reference_clock_frequency.__doc__
    assert "channel names separated by commas" in tovik.Session.active_channels.__doc__
