"""Input arrays for the C API: any sequence of numbers, or a buffer.

numpy is never imported here. A numpy array (or anything with the array
interface) of the right element type, C-contiguous, is passed by address
without a copy; one of another type is converted with the numpy the caller
already has. Other buffers of the right format (array.array, memoryview) are
passed in place when writable; everything else is copied once.
"""

import array
import ctypes
import sys

from . import _types


class Kind:
    """One element type: its ctypes type, array.array code and array
    interface type string, and how many of them make one sample."""

    def __init__(self, ctype, typecode, typestr, numpy_dtype, per_sample=1):
        self.ctype = ctype
        self.typecode = typecode
        self.typestr = typestr
        self.numpy_dtype = numpy_dtype
        self.per_sample = per_sample


REAL64 = Kind(_types.ViReal64, "d", "<f8", "float64")
INT32 = Kind(_types.ViInt32, "i", "<i4", "int32")
INT16 = Kind(_types.ViInt16, "h", "<i2", "int16")
INT8 = Kind(_types.ViInt8, "b", "|i1", "int8")
COMPLEX_F64 = Kind(_types.ViReal64, "d", "<c16", "complex128", 2)
COMPLEX_I16 = Kind(_types.ViInt16, "h", "<i2", "int16", 2)

_SAMPLE_TYPE = {id(COMPLEX_F64): _types.ViComplexF64, id(COMPLEX_I16): _types.ViComplexI16}
_NATIVE_FORMATS = ("", "@", "=", "<") if sys.byteorder == "little" else ("", "@", "=")


def _pointer(kind, address, count):
    sample = _SAMPLE_TYPE.get(id(kind), kind.ctype)
    return (sample * count).from_address(address) if count else None


def _from_array_interface(data, interface, kind, name):
    shape = interface["shape"]
    contiguous = interface.get("strides") is None
    typestr = interface["typestr"]
    pairs = kind is COMPLEX_I16 and len(shape) == 2 and shape[1] == 2
    # Input arrays are only read, so a read-only array is passed in place too.
    if typestr == kind.typestr and contiguous and (len(shape) == 1 or pairs):
        count = shape[0]
        return _pointer(kind, interface["data"][0], count), count, data
    numpy = sys.modules.get("numpy")
    if numpy is None or len(shape) > (2 if kind is COMPLEX_I16 else 1):
        raise ValueError(f"{name}: a one-dimensional array is expected, not one of shape {shape}")
    if kind is COMPLEX_I16 and numpy.iscomplexobj(data):
        data = numpy.stack([data.real, data.imag], axis=-1)
    converted = numpy.array(data, dtype=kind.numpy_dtype, order="C", copy=True)
    if kind is COMPLEX_I16 and converted.ndim == 1:
        raise ValueError(f"{name}: complex 16-bit samples are complex numbers or (real, imaginary) pairs")
    return _from_array_interface(converted, converted.__array_interface__, kind, name)


def _from_buffer(data, kind):
    try:
        view = memoryview(data)
    except TypeError:
        return None
    fmt = view.format
    matches = fmt[-1:] == kind.typecode and fmt[:-1] in _NATIVE_FORMATS
    # Bytes are configuration data as they are, whatever their sign.
    matches = matches or (kind is INT8 and fmt in ("B", "c"))
    if view.ndim != 1 or not view.c_contiguous or not matches or kind.per_sample != 1:
        return None
    count = len(view)
    if not count:
        return None, 0, data
    carray = kind.ctype * count
    held = carray.from_buffer_copy(view) if view.readonly else carray.from_buffer(view)
    return held, count, (held, data)


def _flatten(samples, kind, name):
    values = []
    for sample in samples:
        if isinstance(sample, complex) or hasattr(sample, "imag"):
            real, imaginary = sample.real, sample.imag
        else:
            real, imaginary = sample
        if kind is COMPLEX_I16 and (real != int(real) or imaginary != int(imaginary)):
            raise TypeError(f"{name}: {sample!r} is not a pair of integers")
        values += (int(real), int(imaginary)) if kind is COMPLEX_I16 else (real, imaginary)
    return values


def convert(data, kind, name):
    """(C argument, element count, what must stay alive during the call)."""
    if data is None:
        raise TypeError(f"{name}: an array is required, not None")
    interface = getattr(data, "__array_interface__", None)
    if interface is not None:
        return _from_array_interface(data, interface, kind, name)
    if isinstance(data, (str, bytes)) and kind is not INT8:
        raise TypeError(f"{name}: numbers are expected, not text")
    found = _from_buffer(data, kind)
    if found is not None:
        return found
    try:
        values = _flatten(data, kind, name) if kind.per_sample == 2 else data
        copied = array.array(kind.typecode, values)
    except OverflowError as error:
        raise OverflowError(f"{name}: a value does not fit {kind.ctype.__name__}: {error}") from None
    except TypeError as error:
        raise TypeError(f"{name}: {error}") from None
    count = len(copied) // kind.per_sample
    if not count:
        return None, 0, copied
    address, _length = copied.buffer_info()
    return _pointer(kind, address, count), count, copied


def same_length(function, counts):
    """Arrays that share one count must be as long as each other."""
    lengths = {length for _name, length in counts}
    if len(lengths) > 1:
        described = ", ".join(f"{name} {length}" for name, length in counts)
        raise ValueError(f"{function}: the arrays must have the same length, not {described}")
