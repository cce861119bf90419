"""The IVI types of tovik/tovik_vitypes.h as ctypes types.

Plain aliases serve pointers, arrays and results. Integer value parameters
use the checked classes below: ctypes would silently cut 2**32 + 1 to 1 or a
boolean 2 to a wrong ViBoolean, so they refuse what does not fit instead.
"""

import ctypes
import operator

ViInt8 = ctypes.c_int8
ViUInt8 = ctypes.c_uint8
ViInt16 = ctypes.c_int16
ViUInt16 = ctypes.c_uint16
ViInt32 = ctypes.c_int32
ViUInt32 = ctypes.c_uint32
ViInt64 = ctypes.c_int64
ViReal64 = ctypes.c_double
ViBoolean = ctypes.c_uint16
ViChar = ctypes.c_char
ViConstString = ctypes.c_char_p
ViSession = ctypes.c_uint32
ViStatus = ctypes.c_int32
ViAttr = ctypes.c_uint32
ViAddr = ctypes.c_void_p


class ViComplexF64(ctypes.Structure):
    _fields_ = [("real", ViReal64), ("imaginary", ViReal64)]


class ViComplexI16(ctypes.Structure):
    _fields_ = [("real", ViInt16), ("imaginary", ViInt16)]


def _checked(base, low, high):
    def from_param(cls, value):
        number = operator.index(value)  # a float or a text is a TypeError
        if not low <= number <= high:
            raise OverflowError(f"{value!r} does not fit {base.__name__} ({low} to {high})")
        return cls(number)

    return type("Checked" + base.__name__[2:].capitalize(), (base,),
                {"from_param": classmethod(from_param), "__module__": __name__})


CheckedInt16 = _checked(ctypes.c_int16, -2**15, 2**15 - 1)
CheckedInt32 = _checked(ctypes.c_int32, -2**31, 2**31 - 1)
CheckedUInt32 = _checked(ctypes.c_uint32, 0, 2**32 - 1)
CheckedInt64 = _checked(ctypes.c_int64, -2**63, 2**63 - 1)


class CheckedBoolean(ctypes.c_uint16):
    """A truth value: True, False, 0 or 1 (any integer counts as its truth)."""

    @classmethod
    def from_param(cls, value):
        return cls(1 if operator.index(value) else 0)


# What a value parameter of each table type is declared as.
VALUE_PARAMETER = {
    "ViSession": CheckedUInt32,
    "ViStatus": CheckedInt32,
    "ViBoolean": CheckedBoolean,
    "ViInt8": ctypes.c_int8,
    "ViInt16": CheckedInt16,
    "ViInt32": CheckedInt32,
    "ViInt64": CheckedInt64,
    "ViUInt32": CheckedUInt32,
    "ViReal64": ViReal64,
    "ViAttr": CheckedUInt32,
    "ViConstString": ViConstString,
    "ViAddr": ViAddr,
}
# The element type behind a pointer or an array of each table type.
ELEMENT = {
    "ViSession": ViSession,
    "ViStatus": ViStatus,
    "ViBoolean": ViBoolean,
    "ViInt8": ViInt8,
    "ViInt16": ViInt16,
    "ViInt32": ViInt32,
    "ViInt64": ViInt64,
    "ViUInt32": ViUInt32,
    "ViReal64": ViReal64,
    "ViAttr": ViAttr,
    "ViChar": ViChar,
    "ComplexF64": ViComplexF64,
    "ComplexI16": ViComplexI16,
}


def argument_error(error, function, names=()):
    """ctypes' ArgumentError ("argument 3: TypeError: wrong type") as the
    error it wraps, naming the function and the parameter."""
    text = str(error)
    position, _, rest = text.partition(": ")
    kind, _, detail = rest.partition(": ")
    classes = {"TypeError": TypeError, "OverflowError": OverflowError, "ValueError": ValueError}
    try:
        name = names[int(position.split()[-1]) - 1]
    except (ValueError, IndexError):
        name = position
    return classes.get(kind, TypeError)(f"{function}: {name}: {detail or rest or text}")
