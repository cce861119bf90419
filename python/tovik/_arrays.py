"""Input arrays for the C API: any sequence of numbers, or a buffer, converted
exactly or refused.

A value reaches the device as the caller wrote it or not at all: an element
the C type cannot hold exactly is refused with an OverflowError (out of
range, or an integer no double holds) or a TypeError (a fraction, NaN or
another kind of value for an integer type; a complex or a text for a real
one), naming the argument and the element. Lists, buffers and numpy arrays
follow the same rules; each kind of input only has its own fast way to
apply them.

numpy is never imported here. A numpy array (or anything with the array
interface) of the C element type, C-contiguous, is passed by address
without a copy; one of another type is checked and converted with the numpy
the caller already has. Other buffers of the right format (array.array,
memoryview) are passed in place when writable; everything else is checked
element by element and copied once.
"""

import array
import ctypes
import math
import sys
from typing import TYPE_CHECKING, Any, Iterable, List, Optional, Sequence, Tuple, Union

from . import _types

if TYPE_CHECKING:
    import numpy.typing

    NumpyArray = numpy.typing.NDArray[Any]
else:
    NumpyArray = "numpy.ndarray"  # numpy is the caller's, never imported here

# What the input arrays of each element type take, for a type checker: a
# list of floats is no integer array, a text no array at all.
RealArray = Union[Sequence[float], NumpyArray, "array.array[float]", memoryview]
IntegerArray = Union[Sequence[int], NumpyArray, "array.array[int]", memoryview]
ByteArray = Union[bytes, bytearray, memoryview, Sequence[int], NumpyArray]
ComplexArray = Union[Sequence[complex], Sequence[Tuple[float, float]], NumpyArray]
ComplexIntegerArray = Union[Sequence[complex], Sequence[Tuple[int, int]], NumpyArray]

# (C argument, element count, what must stay alive during the call)
Converted = Tuple[Optional[Any], int, object]


class Kind:
    """One element type: its ctypes type, array.array code, array interface
    type string and numpy dtype, how many numbers make one sample, and the
    range of an integer type (None for a real one)."""

    def __init__(self, ctype: Any, typecode: str, typestr: str, numpy_dtype: str,
                 per_sample: int = 1, sample: Any = None) -> None:
        self.ctype = ctype
        self.typecode = typecode
        self.typestr = typestr
        self.numpy_dtype = numpy_dtype
        self.per_sample = per_sample
        self.sample = sample if sample is not None else ctype
        self.integer = typecode in "bhi"
        bits = 8 * ctypes.sizeof(ctype)
        self.low = -2**(bits - 1) if self.integer else None
        self.high = 2**(bits - 1) - 1 if self.integer else None
        # The numpy dtype of one number: a whole sample, or one part of one.
        self.part = numpy_dtype if per_sample == 1 else ("int16" if typecode == "h" else "float64")
        self.what = ("complex " if per_sample == 2 else "") + \
            (f"{self.part} ({self.low} to {self.high})" if self.integer else "float64")


REAL64 = Kind(_types.ViReal64, "d", "<f8", "float64")
INT32 = Kind(_types.ViInt32, "i", "<i4", "int32")
INT16 = Kind(_types.ViInt16, "h", "<i2", "int16")
INT8 = Kind(_types.ViInt8, "b", "|i1", "int8")
COMPLEX_F64 = Kind(_types.ViReal64, "d", "<c16", "complex128", 2, _types.ViComplexF64)
COMPLEX_I16 = Kind(_types.ViInt16, "h", "<i2", "int16", 2, _types.ViComplexI16)

_NATIVE_FORMATS = ("", "@", "=", "<") if sys.byteorder == "little" else ("", "@", "=")
# Configuration data is bytes as they are, whatever their sign.
_BYTE_FORMATS = ("B", "c")
# Integers from here on have no exact double each.
_DOUBLE_EXACT = 2**53


def _pointer(kind: Kind, address: int, count: int) -> Optional[Any]:
    return (kind.sample * count).from_address(address) if count else None


# ------------------------------------------------------------ the rule

def _refuse_element(where: str, value: object, kind: Kind) -> Exception:
    """The error for one element (`where`: "data[3]", "data[3].imag") the C
    type cannot hold exactly."""
    if isinstance(value, (str, bytes)) or not (hasattr(value, "__index__") or
                                               hasattr(value, "__float__")):
        return TypeError(f"{where}: a number is expected, not {value!r}")
    if kind.integer and not hasattr(value, "__index__"):
        number = float(value)  # type: ignore[arg-type]
        if math.isfinite(number) and number != int(number) or math.isnan(number):
            return TypeError(f"{where}: {value!r} is no whole number, which {kind.part} needs")
    return OverflowError(f"{where}: {value!r} does not fit {kind.what} exactly")


def _exact_integer(value: object, kind: Kind) -> Optional[int]:
    """The element as an integer of the kind's range, or None."""
    if hasattr(value, "__index__"):
        number = value.__index__()
    elif isinstance(value, (str, bytes, complex)) or not hasattr(value, "__float__"):
        return None
    else:
        double = float(value)
        if not math.isfinite(double) or double != int(double) or double != value:
            return None
        number = int(double)
    assert kind.low is not None and kind.high is not None
    return number if kind.low <= number <= kind.high else None


def _exact_real(value: object) -> bool:
    """Whether a double holds the element exactly."""
    if type(value) is float:
        return True
    if isinstance(value, (str, bytes, complex)) or not hasattr(value, "__float__"):
        return False
    try:
        double = float(value)
    except OverflowError:
        return False
    return _types.holds_exactly(double, value)


# ----------------------------------------------------- sequences of numbers

def _parts(samples: Iterable[Any], name: str) -> List[Any]:
    """Complex samples as the flat list of their real and imaginary parts:
    complex (or real) numbers, or (real, imaginary) pairs."""
    parts: List[Any] = []
    for index, sample in enumerate(samples):
        if isinstance(sample, (str, bytes)):
            raise TypeError(f"{name}[{index}]: a number is expected, not {sample!r}")
        if hasattr(sample, "imag") and not hasattr(sample, "__len__"):
            parts += (sample.real, sample.imag)
            continue
        try:
            real, imaginary = sample
        except (TypeError, ValueError):
            raise TypeError(f"{name}[{index}]: a complex number or a (real, imaginary) pair is "
                            f"expected, not {sample!r}") from None
        parts += (real, imaginary)
    return parts


def _element_name(name: str, kind: Kind, index: int) -> str:
    """A flat index as the caller wrote it: data[7] or, for complex samples,
    data[3].imag."""
    if kind.per_sample == 1:
        return f"{name}[{index}]"
    return f"{name}[{index // 2}].{'imag' if index % 2 else 'real'}"


def _from_sequence(data: Iterable[Any], kind: Kind, name: str) -> Converted:
    values = _parts(data, name) if kind.per_sample == 2 else list(data)
    if kind.integer:
        try:
            copied = array.array(kind.typecode, values)
        except (TypeError, OverflowError):
            # Whole floats and the like are integers too; find the rest.
            exact = []
            for index, value in enumerate(values):
                number = _exact_integer(value, kind)
                if number is None:
                    raise _refuse_element(_element_name(name, kind, index), value, kind) from None
                exact.append(number)
            copied = array.array(kind.typecode, exact)
    else:
        # array.array rounds what a double does not hold (2**53 + 1, 1/3):
        # any element that is not a float is looked at first.
        if set(map(type, values)) != {float}:
            for index, value in enumerate(values):
                if not _exact_real(value):
                    raise _refuse_element(_element_name(name, kind, index), value, kind)
        copied = array.array(kind.typecode, values)
    count = len(copied) // kind.per_sample
    if not count:
        return None, 0, copied
    address, _length = copied.buffer_info()
    return _pointer(kind, address, count), count, copied


# -------------------------------------------------------------- buffers

def _from_buffer(data: Any, kind: Kind) -> Optional[Converted]:
    """A buffer of exactly the C element type, in place; None for any other."""
    try:
        view = memoryview(data)
    except TypeError:
        return None
    fmt = view.format
    matches = fmt[-1:] == kind.typecode and fmt[:-1] in _NATIVE_FORMATS
    matches = matches or (kind is INT8 and fmt in _BYTE_FORMATS)
    if view.ndim != 1 or not view.c_contiguous or not matches or kind.per_sample != 1:
        return None
    count = len(view)
    if not count:
        return None, 0, data
    carray = kind.ctype * count
    held = carray.from_buffer_copy(view) if view.readonly else carray.from_buffer(view)
    return held, count, (held, data)


# ---------------------------------------------------------- numpy arrays

def _numpy_exact(numpy: Any, values: Any, kind: Kind, name: str) -> Any:
    """A numpy array of real parts as the kind's element dtype, or the error
    for its first element that does not fit exactly."""
    target = numpy.dtype(kind.part)
    source = values.dtype
    letter = source.kind
    # numpy calls int64 to float64 safe; only what a double holds whole is.
    if kind.integer:
        exact = letter == "b" or (letter in "iu" and numpy.can_cast(source, target))
    else:
        exact = letter == "b" or (letter in "iu" and source.itemsize <= 4) or \
            (letter == "f" and source.itemsize <= 8)
    if exact:
        return numpy.ascontiguousarray(values, dtype=target)
    if letter not in "biuf":
        raise TypeError(f"{name}: {source} values are not numbers {kind.what} holds")
    if kind.integer:
        if letter == "f":
            fractional = numpy.isnan(values) | (numpy.isfinite(values) &
                                                (values != numpy.trunc(values)))
            if fractional.any():
                index = numpy.flatnonzero(fractional.reshape(-1))[0]
                raise _refuse_element(_element_name(name, kind, index),
                                      values.reshape(-1)[index].item(), kind)
        outside = (values < kind.low) | (values > kind.high)
    elif letter == "f":
        with numpy.errstate(over="ignore", invalid="ignore"):
            back = values.astype(target).astype(source)
        outside = (back != values) & ~numpy.isnan(values)
    else:
        # 64-bit integers: the ones beyond 2**53 need a look each.
        outside = numpy.zeros(values.shape, dtype=bool)
        large = numpy.flatnonzero(((values > _DOUBLE_EXACT) | (values < -_DOUBLE_EXACT)).reshape(-1))
        flat = values.reshape(-1)
        for index in large:
            number = int(flat[index])
            outside.reshape(-1)[index] = float(number) != number
    if outside.any():
        index = numpy.flatnonzero(outside.reshape(-1))[0]
        raise _refuse_element(_element_name(name, kind, index),
                              values.reshape(-1)[index].item(), kind)
    return numpy.ascontiguousarray(values, dtype=target)


def _from_numpy(data: Any, kind: Kind, name: str) -> Converted:
    numpy = sys.modules.get("numpy")
    if numpy is None:
        raise TypeError(f"{name}: an array of the array interface needs numpy to be converted")
    values = numpy.asarray(data)
    if values.dtype.kind == "O":
        return _from_sequence(values.tolist(), kind, name)
    if values.ndim == 0:
        raise TypeError(f"{name}: an array is expected, not the single number {values.item()!r}")
    if kind.per_sample == 2:
        if values.dtype.kind == "c" and values.ndim == 1:
            parts = numpy.stack([values.real, values.imag], axis=-1)
        elif values.dtype.kind != "c" and values.ndim == 2 and values.shape[1] == 2:
            parts = values
        elif values.dtype.kind != "c" and values.ndim == 1:
            parts = numpy.stack([values, numpy.zeros_like(values)], axis=-1)
        else:
            raise ValueError(f"{name}: complex samples are a one-dimensional array of complex "
                             f"numbers or an array of shape (n, 2), not one of shape {values.shape}")
        converted = _numpy_exact(numpy, parts, kind, name)
    else:
        if values.ndim != 1:
            raise ValueError(f"{name}: a one-dimensional array is expected, not one of shape "
                             f"{values.shape}")
        if values.dtype.kind == "c":
            raise TypeError(f"{name}: complex values are not numbers {kind.what} holds")
        converted = _numpy_exact(numpy, values, kind, name)
    count = converted.shape[0]
    return _pointer(kind, converted.ctypes.data, count), count, converted


def _in_place(data: Any, interface: Any, kind: Kind) -> Optional[Converted]:
    """An array already of the C layout: by address, without a copy."""
    shape = interface["shape"]
    if interface.get("strides") is not None:
        return None
    # Complex int16 samples are int16 pairs: a one-dimensional int16 array
    # holds real samples, half as many as its length would claim.
    layout = (len(shape) == 2 and shape[1] == 2) if kind is COMPLEX_I16 else len(shape) == 1
    # Input arrays are only read, so a read-only array is passed in place too.
    if interface["typestr"] == kind.typestr and layout:
        count = shape[0]
        return _pointer(kind, interface["data"][0], count), count, data
    return None


def convert(data: Any, kind: Kind, name: str) -> Converted:
    """(C argument, element count, what must stay alive during the call)."""
    if data is None:
        raise TypeError(f"{name}: an array is required, not None")
    interface = getattr(data, "__array_interface__", None)
    if interface is not None:
        return _in_place(data, interface, kind) or _from_numpy(data, kind, name)
    if isinstance(data, str) or (isinstance(data, (bytes, bytearray)) and kind is not INT8):
        raise TypeError(f"{name}: numbers are expected, not text")
    found = _from_buffer(data, kind)
    if found is not None:
        return found
    if isinstance(data, memoryview):
        data = data.tolist()
    if not hasattr(data, "__iter__"):
        raise TypeError(f"{name}: a sequence of numbers is expected, not {data!r}")
    return _from_sequence(data, kind, name)


def same_length(function: str, counts: Sequence[Tuple[str, int]]) -> None:
    """Arrays that share one count must be as long as each other."""
    lengths = {length for _name, length in counts}
    if len(lengths) > 1:
        described = ", ".join(f"{name} {length}" for name, length in counts)
        raise ValueError(f"{function}: the arrays must have the same length, not {described}")
