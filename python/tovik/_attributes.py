"""Attributes as typed properties of a session or a channel.

    channel.func_frequency = 2500.0        # tovik_SetAttributeViReal64
    channel.func_frequency                 # tovik_GetAttributeViReal64 -> 2500.0

A property set is one call into the library: the session handle and the
channel name are ready in the owner, the value is checked here, and the
export is bound with plain ctypes types, so that nothing else runs per call.
"""

import ctypes
import operator

from . import _library, _types

_byref = ctypes.byref

# Per attribute type: the C value type, and how a Python value is checked.
_INT32 = (-2**31, 2**31 - 1)


def _integer(limits):
    def convert(attribute, value):
        number = operator.index(value)
        if not limits[0] <= number <= limits[1]:
            raise OverflowError(f"{attribute.name}: {value!r} does not fit {attribute.type}")
        return number
    return convert


def _truth(attribute, value):
    return 1 if operator.index(value) else 0


def _text(attribute, value):
    if isinstance(value, str):
        value = value.encode()
    if not isinstance(value, bytes) or b"\0" in value:
        raise TypeError(f"{attribute.name}: a text without NUL characters is expected, not {value!r}")
    return value


TYPES = {
    "ViReal64": (_types.ViReal64, None),
    "ViInt32": (_types.ViInt32, _integer(_INT32)),
    "ViInt64": (_types.ViInt64, _integer((-2**63, 2**63 - 1))),
    "ViSession": (_types.ViSession, _integer((0, 2**32 - 1))),
    "ViBoolean": (_types.ViBoolean, _truth),
    "ViString": (ctypes.c_char_p, _text),
}


def as_enum(enum, value):
    """The member of `enum` for `value`, or the plain number when the
    driver answers a value the table does not know."""
    try:
        return enum(value)
    except ValueError:
        return value


class _Attribute:
    """One attribute: a data descriptor on the session or channel classes."""

    def __init__(self, ident, c_name, type_, writable, enum, doc):
        self.id = ident
        self.c_name = c_name
        self.type = type_
        self.writable = writable
        self.enum = enum
        self.__doc__ = doc
        self.name = c_name
        self.getter = f"tovik_GetAttribute{type_}"
        self.setter = f"tovik_SetAttribute{type_}"
        self._ctype, self._convert = TYPES[type_]
        self._get = self._set = None

    def __set_name__(self, owner, name):
        self.name = name

    def __repr__(self):
        return f"<attribute {self.name}: {self.c_name} ({self.id}), {self.type}>"

    def _bind(self, value_argument):
        api = _library.api()
        common = (_types.ViSession, ctypes.c_char_p, _types.ViAttr)
        self._get = api.plain(self.getter, *common, *value_argument)
        self._set = api.plain(self.setter, *common, self._ctype)

    def __set__(self, owner, value):
        if not self.writable:
            raise AttributeError(f"{self.name} ({self.c_name}) is read only")
        if self._set is None:
            self._bind()
        if self._convert is not None:
            value = self._convert(self, value)
        with owner._lock:
            try:
                status = self._set(owner._vi, owner._channel_bytes, self.id, value)
            except ctypes.ArgumentError:
                raise TypeError(f"{self.name}: a number is expected, not {value!r}") from None
            if status:
                owner._status(status, self.setter)


class _Number(_Attribute):
    """A number or a truth value, read through a pointer."""

    def __init__(self, *arguments):
        super().__init__(*arguments)
        if self.type == "ViBoolean":
            self._result = bool
        elif self.enum is not None:
            self._result = lambda value, enum=self.enum: as_enum(enum, value)
        else:
            self._result = None

    def _bind(self):
        super()._bind((ctypes.POINTER(self._ctype),))

    def __get__(self, owner, owner_type=None):
        if owner is None:
            return self
        if self._get is None:
            self._bind()
        value = self._ctype()
        with owner._lock:
            status = self._get(owner._vi, owner._channel_bytes, self.id, _byref(value))
            if status:
                owner._status(status, self.getter)
        if self._result is None:
            return value.value
        return self._result(value.value)


class _Text(_Attribute):
    """A text, read with the size protocol."""

    def _bind(self):
        super()._bind((_types.ViInt32, ctypes.c_char_p))

    def __get__(self, owner, owner_type=None):
        if owner is None:
            return self
        if self._get is None:
            self._bind()
        get, vi, channel, ident = self._get, owner._vi, owner._channel_bytes, self.id
        return owner._read_sized(lambda size, buffer: get(vi, channel, ident, size, buffer),
                                 self.getter)


def attribute(ident, c_name, type_, writable, enum, doc):
    """The property of one attribute of the tables."""
    kind = _Text if type_ == "ViString" else _Number
    return kind(ident, c_name, type_, writable, enum, doc)
