"""The generated bindings against the C side: every export of the table is
declared with the argument and return types the C header gives it, and every
application function has its method."""

import ctypes
import inspect
import os
import re

import apitable
import pytest
from conftest import BUILD_DIR, SOURCE_DIR, TABLES

import tovik
from tovik import _functions, _library, _properties

HEADER_DIR = os.path.join(BUILD_DIR, "include", "tovik")
STDINT = {"int8_t": ctypes.c_int8, "uint8_t": ctypes.c_uint8, "int16_t": ctypes.c_int16,
          "uint16_t": ctypes.c_uint16, "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32,
          "int64_t": ctypes.c_int64, "uint64_t": ctypes.c_uint64, "double": ctypes.c_double,
          "float": ctypes.c_float, "char": ctypes.c_char, "unsigned char": ctypes.c_ubyte,
          "void": None}


def c_typedefs():
    """tovik_vitypes.h: name -> C spelling it stands for; structs as field lists."""
    with open(os.path.join(SOURCE_DIR, "include", "tovik", "tovik_vitypes.h")) as header:
        text = header.read()
    typedefs = dict((name, spelled.strip()) for spelled, name in
                    re.findall(r"typedef ([\w ]+?\**)\s*(\w+);", text))
    for body, name in re.findall(r"typedef struct \{([^}]*)\}\s*(\w+);", text):
        typedefs[name] = [tuple(field.split()) for field in body.strip().rstrip(";").split(";")]
    return typedefs


def layout(ctype):
    """What the C side sees of a ctypes type: size and kind, through pointers
    and structures."""
    if ctype is None:
        return None
    if issubclass(ctype, ctypes._Pointer):
        # char* is char*, whether ctypes spells it c_char_p or POINTER(c_char).
        target = layout(ctype._type_)
        return (8, "z") if target == (1, "c") else ("pointer", target)
    if issubclass(ctype, ctypes.Structure):
        return ("struct", tuple((name, layout(field)) for name, field in ctype._fields_))
    return (ctypes.sizeof(ctype), ctype._type_)


def c_layout(spelled, typedefs):
    """The layout of a C type as the headers spell it."""
    spelled = spelled.replace("const ", "").strip()
    if spelled.endswith("*"):
        base = c_layout(spelled[:-1], typedefs)
        return {(1, "c"): (8, "z"), None: (8, "P")}.get(base, ("pointer", base))
    if spelled in STDINT:
        return layout(STDINT[spelled])
    definition = typedefs[spelled]
    if isinstance(definition, list):
        return ("struct", tuple((name, c_layout(type_, typedefs)) for type_, name in definition))
    return c_layout(definition, typedefs)


def header_declarations():
    """symbol -> (return type, [parameter types]) from tovik.h and tovik_internal.h."""
    declarations = {}
    for name in ("tovik.h", "tovik_internal.h"):
        with open(os.path.join(HEADER_DIR, name)) as header:
            for returns, symbol, params in re.findall(r"^TOVIK_EXPORT (\w+) (\w+)\((.*)\);$",
                                                      header.read(), re.MULTILINE):
                types = []
                for param in ([] if params == "void" else params.split(", ")):
                    match = re.match(r"^(.*?)\s*\b(\w+)(\[\])?$", param)
                    types.append(match.group(1) + ("*" if match.group(3) else ""))
                declarations[symbol] = (returns, types)
    return declarations


def test_every_export_is_declared_as_the_c_header_declares_it():
    api = _library.api()
    typedefs = c_typedefs()
    declarations = header_declarations()
    table = apitable.load(os.path.join(TABLES, "tovik_api.table"))
    assert [e.symbol for e in table.exports] == [s for s, *_ in tovik._declarations.EXPORTS]
    assert sorted(declarations) == sorted(e.symbol for e in table.exports)
    for symbol, (returns, params) in declarations.items():
        function = getattr(api, symbol)
        assert layout(function.restype) == c_layout(returns, typedefs), symbol
        assert [layout(t) for t in function.argtypes] == [c_layout(p, typedefs) for p in params], symbol


def test_every_application_function_has_its_method():
    table = apitable.load(os.path.join(TABLES, "tovik_api.table"))
    applications = [e for e in table.exports if e.audience == "application"]
    assert len(applications) == 153
    assert set(_functions.FUNCTIONS) == {e.symbol for e in applications}
    for export in applications:
        name, on_channel = _functions.FUNCTIONS[export.symbol]
        if name is None:  # the opening calls: tovik.Session(...)
            assert export.frame == "opening", export.symbol
            continue
        method = getattr(tovik.Session, name)
        assert callable(method), export.symbol
        takes_channel = any(p.name == "channelName" for p in export.params)
        assert on_channel == (takes_channel and name in vars(_functions.ChannelFunctions)), \
            export.symbol
        if on_channel:
            # The channel's method is the session's with the channel filled in.
            session_parameters = list(inspect.signature(method).parameters)
            channel_parameters = list(inspect.signature(getattr(tovik.Channel, name)).parameters)
            assert [p for p in session_parameters if p != "channel_name"] == channel_parameters

def test_hand_written_members_hide_nothing_generated():
    generated = {name for cls in (_functions.SessionFunctions, _properties.SessionAttributes)
                 for name in vars(cls) if not name.startswith("_")}
    hand_written = {name for name in vars(tovik.Session) if not name.startswith("_")}
    assert generated & hand_written == set()
    generated = {name for cls in (_functions.ChannelFunctions, _properties.ChannelAttributes)
                 for name in vars(cls) if not name.startswith("_")}
    assert generated & {n for n in vars(tovik.Channel) if not n.startswith("_")} == set()


@pytest.mark.parametrize("call, error", [
    (lambda s: s.channels["0"].configure_frequency("fast"), TypeError),
    (lambda s: s.channels["0"].configure_output_enabled(2.5), TypeError),
    (lambda s: s.wait_until_done(2**31), OverflowError),
    (lambda s: s.channels["0"].create_waveform_i16([0, 40000]), OverflowError),
    (lambda s: s.channels["0"].create_waveform_f64(["x", "y"]), TypeError),
    (lambda s: s.create_arb_sequence([1, 2], [1]), ValueError),
    (lambda s: s.configure_channels("0\0"), ValueError),
    (lambda s: setattr(s.channels["0"], "burst_count", 2**32 + 1), OverflowError),
    (lambda s: setattr(s.channels["0"], "func_frequency", "fast"), TypeError),
    (lambda s: setattr(s, "max_num_waveforms", 5), AttributeError),
    (lambda s: setattr(s.channels["0"], "func_frequncy", 5.0), AttributeError),
])
def test_arguments_that_c_cannot_take_are_refused_before_the_call(generator, call, error):
    """ctypes alone would cut 2**32 + 1 to 1 or pass a misspelt attribute on
    silently; these never reach the library."""
    with pytest.raises(error):
        call(generator)
    assert generator.channels["0"].burst_count == 1
    assert generator.get_error() == (0, "")
