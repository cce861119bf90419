"""Opening and closing sessions, their channels, and the option string."""

import copy
import gc
import pickle

import pytest
from conftest import raw_status

import tovik
from tovik import _options


def handle_is_closed(vi):
    """The library itself no longer knows the handle."""
    return raw_status("tovik_reset", vi) == tovik.TOVIK_ERROR_INVALID_SESSION_HANDLE


def test_the_with_block_closes_the_session_on_exit_and_on_an_exception():
    with tovik.Session("Dev1", simulate=True, model="GH") as generator:
        vi = generator.vi
        assert not handle_is_closed(vi)
    assert generator.closed and handle_is_closed(vi)

    with pytest.raises(tovik.InvalidValueError):
        with tovik.Session("Dev1", simulate=True, model="GH") as generator:
            vi = generator.vi
            generator.channels["0"].configure_frequency(-5.0)
    assert generator.closed and handle_is_closed(vi)


def test_a_forgotten_session_is_closed_when_collected_with_a_resource_warning():
    generator = tovik.Session("Dev1", simulate=True)
    vi = generator.vi
    generator.channels["0"]  # a cycle: the channels point back at the session
    with pytest.warns(ResourceWarning, match=f"unclosed <tovik.Session 'Dev1' vi={vi}>"):
        del generator
        gc.collect()
    assert handle_is_closed(vi)


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, pickle.dumps])
def test_a_session_and_its_channels_are_neither_copied_nor_pickled(generator, duplicate):
    """A copy would close the shared handle when collected; a pickle would
    name a handle of this process in another."""
    for owner in (generator, generator.channels["0"]):
        with pytest.raises(TypeError, match="cannot be"):
            duplicate(owner)
    gc.collect()
    assert not generator.closed and not handle_is_closed(generator.vi)


def test_a_closed_session_and_its_channels_refuse_every_call(generator):
    channel = generator.channels["1"]
    generator.close()
    generator.close()  # closing twice is harmless
    for call in (generator.initiate_generation, lambda: channel.func_frequency,
                 lambda: channel.configure_frequency(5.0)):
        with pytest.raises(tovik.InvalidSessionError) as raised:
            call()
        assert raised.value.code == tovik.TOVIK_ERROR_INVALID_SESSION_HANDLE
        assert raised.value.name == "TOVIK_ERROR_INVALID_SESSION_HANDLE"
        assert raised.value.description


@pytest.mark.parametrize("model, names", [("GH", ["0", "1"]), ("GB (1CH)", ["0"]),
                                          ("GN", ["0", "1"])])
def test_channels_are_a_mapping_by_name(open_session, model, names):
    generator = open_session(model)
    assert list(generator.channels) == names
    assert generator.channels[names[-1]].name == names[-1]
    with pytest.raises(KeyError, match="its channels are"):
        generator.channels[str(len(names))]
    # Each channel reaches its own output.
    for index, name in enumerate(names):
        generator.channels[name].func_frequency = 1000.0 + index
    assert [generator.channels[n].func_frequency for n in names] == \
        [1000.0 + i for i in range(len(names))]


@pytest.mark.parametrize("channels, names", [("0", ["0"]), (["1"], ["1"]), ("1, 0", ["0", "1"])])
def test_channels_opens_only_the_channels_it_names(open_session, channels, names):
    generator = open_session(channels=channels)
    assert list(generator.channels) == names
    for other in {"0", "1"} - set(names):
        with pytest.raises(KeyError, match="its channels are"):
            generator.channels[other]
    assert list(generator.snapshot()["channels"]) == names


@pytest.mark.parametrize("call, error, named", [
    (lambda: tovik.Session(None, simulate=True), TypeError, "resource"),
    (lambda: tovik.Session(b"Dev1\0", simulate=True), ValueError, "resource"),
    (lambda: tovik.Session("Dev1", simulate="no"), TypeError, "simulate"),
    (lambda: tovik.Session("Dev1", simulate=1), TypeError, "simulate"),
    (lambda: tovik.Session("Dev1", simulate=True, reset="yes"), TypeError, "reset"),
    (lambda: tovik.Session("Dev1", simulate=True, channels=0), TypeError, "channels"),
    (lambda: tovik.Session("Dev1", server=("127.0.0.1", "50551"), name="x"), TypeError, "port"),
    (lambda: tovik.Session("Dev1", server="127.0.0.1:70000", name="x"), ValueError, "server"),
    (lambda: tovik.Session.attach("x", "127.0.0.1", "50551"), TypeError, "port"),
    (lambda: tovik.Session.attach("x", "127.0.0.1", 0), ValueError, "port"),
    (lambda: tovik.Session.attach(None, "127.0.0.1", 50551), TypeError, "name"),
])
def test_wrong_argument_types_are_named_before_anything_opens(call, error, named):
    with pytest.raises(error, match=named):
        call()


def test_a_failed_open_raises_with_the_description_of_its_failure():
    with pytest.raises(tovik.InvalidValueError) as raised:
        tovik.Session("Dev1", simulate=True, model="GH", channels="0,7")
    error = raised.value
    assert (error.code, error.name, error.function) == (
        tovik.IVI_ERROR_UNKNOWN_CHANNEL_NAME, "IVI_ERROR_UNKNOWN_CHANNEL_NAME",
        "tovik_InitializeWithChannels")
    assert '"7"' in error.description


def test_reset_restores_the_defaults(generator):
    channel = generator.channels["0"]
    channel.func_frequency = 1234.0
    generator.output_mode = tovik.OutputMode.ARB
    generator.reset()
    assert (channel.func_frequency, generator.output_mode) == (1000.0, tovik.OutputMode.FUNC)


@pytest.mark.parametrize("keywords, expected", [
    ({}, ""),
    ({"simulate": True, "model": "gh", "language": "FR"},
     "Simulate=1, DriverSetup=Model:GH;Language:fr"),
    ({"language": "ja"}, "DriverSetup=Language:jp"),
    ({"language": "zh"}, "DriverSetup=Language:ch"),
    ({"model": "GA (2CH)", "options": {"rangecheck": False, "Cache": "VI_TRUE", "BoardType": "pxie",
                                       "Token0": 4294967295, "Priority": -2**31,
                                       "DebugSession": "false", "autoclosebehavior": "sameprocess",
                                       "SlaveServer": True, "ResourceName": " Dev2 "}},
     "RangeCheck=0, Cache=1, DriverSetup=BoardType:PXIe;Token0:4294967295;Priority:-2147483648;"
     "DebugSession:0;AutoCloseBehavior:SameProcess;SlaveServer:1;ResourceName:Dev2;Model:GA (2CH)"),
])
def test_keywords_make_the_option_string(keywords, expected):
    assert _options.option_string(**keywords) == expected


@pytest.mark.parametrize("keywords", [
    {"model": "GX"}, {"language": "English"}, {"language": 1},
    {"options": {"Token0": -1}}, {"options": {"Token3": 2**32}}, {"options": {"Priority": 2**31}},
    {"options": {"DebugSession": "yes"}}, {"options": {"AutoCloseBehavior": "Always"}},
    {"options": {"BoardType": "USB"}}, {"options": {"Colour": "red"}},
    {"options": {"ResourceName": "a;b"}}, {"options": {"ResourceName": "a&b"}},
    {"options": {"ResourceName": ""}}, {"options": {"DriverSetup": "Model:GH"}},
    {"model": "GH", "options": {"model": "GE"}}, {"simulate": True, "options": {"Simulate": 1}},
    {"options": "Simulate=1"},
])
def test_option_mistakes_are_named_before_anything_opens(keywords):
    with pytest.raises((ValueError, TypeError)):
        tovik.Session("Dev1", **keywords)


def test_options_reach_the_device(open_session):
    generator = open_session("GB (1CH)", options={"BoardType": "PXIe", "RangeCheck": False})
    assert generator.instrument_model == "PXIe-GB (1CH)"
    assert generator.range_check is False
    assert generator.simulate is True
