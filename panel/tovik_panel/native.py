"""libtovikpanel.so through ctypes: tovik-plot's plot reduction (envelope.h)
and the devices the system configuration lists."""

import ctypes
import os
from typing import List, Tuple

import numpy
from numpy.typing import NDArray

_LIBRARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libtovikpanel.so")
_POINTS_PER_COLUMN = 4  # TOVIK_ENVELOPE_MAX_POINTS
_doubles = ctypes.POINTER(ctypes.c_double)


class Native:
    def __init__(self, path: str = _LIBRARY) -> None:
        library = ctypes.CDLL(path)
        self._envelope = library.tovik_panel_envelope
        self._envelope.argtypes = [_doubles, _doubles, ctypes.c_size_t, ctypes.c_size_t, _doubles,
                                   ctypes.c_size_t]
        self._envelope.restype = ctypes.c_size_t
        self._resources = library.tovik_panel_resources
        self._resources.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
        self._resources.restype = ctypes.c_long

    def envelope(self, time: "NDArray[numpy.float64]", value: "NDArray[numpy.float64]",
                 columns: int) -> Tuple["NDArray[numpy.float64]", "NDArray[numpy.float64]"]:
        """The points a plot `columns` pixels wide draws of the samples."""
        time = numpy.ascontiguousarray(time, dtype=numpy.float64)
        value = numpy.ascontiguousarray(value, dtype=numpy.float64)
        capacity = _POINTS_PER_COLUMN * columns
        out = numpy.empty(2 * capacity, dtype=numpy.float64)
        count = self._envelope(time.ctypes.data_as(_doubles), value.ctypes.data_as(_doubles),
                               len(time), columns, out.ctypes.data_as(_doubles), capacity)
        if count > capacity:  # samples out of time order: every extreme, less reduced
            out = numpy.empty(2 * count, dtype=numpy.float64)
            count = self._envelope(time.ctypes.data_as(_doubles), value.ctypes.data_as(_doubles),
                                   len(time), columns, out.ctypes.data_as(_doubles), count)
        pairs = out[:2 * count].reshape(count, 2)
        return pairs[:, 0], pairs[:, 1]

    def resources(self) -> List[Tuple[str, str]]:
        """(resource name, product) of every device the system configuration
        lists; OSError with the service's answer when it cannot be asked."""
        size = self._resources(None, 0)
        buffer = ctypes.create_string_buffer(max(size, 256))
        size = self._resources(buffer, len(buffer))
        text = buffer.value.decode("utf-8", "replace")
        if size < 0:
            raise OSError(text)
        return [tuple(line.split("\t", 1)) for line in text.splitlines() if "\t" in line]  # type: ignore[misc]
