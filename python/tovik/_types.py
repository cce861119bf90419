"""The IVI types of tovik/tovik_vitypes.h as ctypes types, and the exact
conversion of Python numbers into them.

Plain aliases serve pointers, arrays and results. Integer value parameters
use the checked classes below: ctypes would silently cut 2**32 + 1 to 1 or a
boolean 2 to a wrong ViBoolean, so they refuse what does not fit instead.
Real values go through real(), since ctypes rounds 2**53 + 1 to a
neighbouring double without a word.
"""

import ctypes
import math
import operator
from typing import Any, Callable, Dict, Sequence, Type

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


def _checked(base: Type[Any], low: int, high: int) -> Type[Any]:
    def from_param(cls: Type[Any], value: object) -> Any:
        number = operator.index(value)  # type: ignore[arg-type]  # a float or a text is a TypeError
        if not low <= number <= high:
            raise OverflowError(f"{value!r} does not fit {base.__name__} ({low} to {high})")
        return cls(number)

    return type("Checked" + base.__name__[2:].capitalize(), (base,),
                {"from_param": classmethod(from_param), "__module__": __name__})


CheckedInt16 = _checked(ctypes.c_int16, -2**15, 2**15 - 1)
CheckedInt32 = _checked(ctypes.c_int32, -2**31, 2**31 - 1)
CheckedUInt32 = _checked(ctypes.c_uint32, 0, 2**32 - 1)
CheckedInt64 = _checked(ctypes.c_int64, -2**63, 2**63 - 1)


def truth(value: object) -> int:
    """A ViBoolean: True, False, 1 or 0 (numpy's booleans too). Any other
    number is refused: C would store it as it is, a value no ViBoolean has."""
    if value is True or value is False:
        return 1 if value else 0
    if getattr(getattr(value, "dtype", None), "kind", None) == "b":
        return 1 if value else 0
    number = operator.index(value)  # type: ignore[arg-type]
    if number not in (0, 1):
        raise OverflowError(f"{value!r} is no truth value (True, False, 1 or 0)")
    return number


class CheckedBoolean(ctypes.c_uint16):
    """A truth value as truth() takes it."""

    @classmethod
    def from_param(cls, value: object) -> "CheckedBoolean":
        return cls(truth(value))


def holds_exactly(double: float, value: object) -> bool:
    """Whether `double` is the number `value` (a NaN for a NaN). An integer
    is compared as Python's int: numpy compares one of its integers with a
    double by rounding the integer to a double first, so that its
    2**53 + 1 would pass for 2.0**53."""
    if double != double:
        return value != value
    if hasattr(value, "__index__"):
        return math.isfinite(double) and int(double) == operator.index(value)
    return double == value


def real(value: object, name: str) -> float:
    """`value` as a double, exactly: an int, a float or another real number
    (numpy's, Fraction) whose double is the same number; refused with a
    TypeError (not a real number) or an OverflowError (no double holds it)
    naming the argument."""
    if type(value) is float:
        return value
    if isinstance(value, (str, bytes, complex)) or not hasattr(value, "__float__"):
        raise TypeError(f"{name}: a real number is expected, not {value!r}")
    try:
        double = float(value)
    except OverflowError:
        raise OverflowError(f"{name}: {value!r} is beyond the range of a double") from None
    if not holds_exactly(double, value):
        raise OverflowError(f"{name}: {value!r} has no exact double (the nearest is {double!r})")
    return double


# What a value parameter of each table type is declared as.
VALUE_PARAMETER: Dict[str, Type[Any]] = {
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
ELEMENT: Dict[str, Type[Any]] = {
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

# A C function as the package calls it: arguments in, status out.
Function = Callable[..., int]


def argument_error(error: Exception, function: str, names: Sequence[str] = ()) -> Exception:
    """ctypes' ArgumentError ("argument 3: TypeError: wrong type") as the
    error it wraps, naming the function and the parameter."""
    text = str(error)
    position, _, rest = text.partition(": ")
    kind, _, detail = rest.partition(": ")
    classes: Dict[str, Type[Exception]] = {"TypeError": TypeError, "OverflowError": OverflowError,
                                           "ValueError": ValueError}
    try:
        name = names[int(position.split()[-1]) - 1]
    except (ValueError, IndexError):
        name = position
    return classes.get(kind, TypeError)(f"{function}: {name}: {detail or rest or text}")


def port(value: object, name: str = "port") -> int:
    """A TCP port: an int from 1 to 65535 (a text such as "50551" is refused:
    the mistake it hides is a wrong type, not a wrong number)."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name}: a port number (int) is expected, not {value!r}")
    if not 1 <= value <= 65535:
        raise ValueError(f"{name}: {value} is no TCP port (1 to 65535)")
    return value


def flag(value: object, name: str) -> bool:
    """A keyword that is True or False, not a text that would read as either."""
    if not isinstance(value, bool):
        raise TypeError(f"{name}: True or False is expected, not {value!r}")
    return value

