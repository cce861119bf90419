"""Attributes as typed properties of a session or a channel.

    channel.func_frequency = 2500.0        # tovik_SetAttributeViReal64
    channel.func_frequency                 # tovik_GetAttributeViReal64 -> 2500.0

A property set is one call into the library: the session handle and the
channel name are ready in the owner, the value is checked here, and the
export is bound with plain ctypes types, so that nothing else runs per call.
A type checker sees each property with its Python type (float, int, bool,
str or the IntEnum of its values), and a read-only one as taking no value.
"""

import ctypes
import enum
import operator
from typing import (TYPE_CHECKING, Any, Callable, Generic, NoReturn, Optional, Type, TypeVar,
                    Union, cast, overload)

from . import _library, _log, _types

if TYPE_CHECKING:
    from ._owner import Owner

T = TypeVar("T")
E = TypeVar("E", bound=enum.IntEnum)

_byref = ctypes.byref
_LOGGED = ("vi", "channel_name", "attribute_id", "attribute_value")
Check = Callable[["ReadOnly[Any]", object], object]


def _integer(low: int, high: int) -> Check:
    def check(attribute: "ReadOnly[Any]", value: object) -> int:
        try:
            number = operator.index(value)  # type: ignore[arg-type]
        except TypeError:
            raise TypeError(f"{attribute.name}: {attribute.expected()} is expected, not "
                            f"{value!r}") from None
        if not low <= number <= high:
            raise OverflowError(f"{attribute.name}: {value!r} does not fit {attribute.type}")
        return number
    return check


def _real(attribute: "ReadOnly[Any]", value: object) -> float:
    if type(value) is float:
        return value
    return _types.real(value, attribute.name)


def _truth(attribute: "ReadOnly[Any]", value: object) -> int:
    try:
        return _types.truth(value)
    except (TypeError, OverflowError) as error:
        raise type(error)(f"{attribute.name}: {error}") from None


def _text(attribute: "ReadOnly[Any]", value: object) -> bytes:
    if isinstance(value, str):
        value = value.encode()
    if not isinstance(value, bytes) or b"\0" in value:
        raise TypeError(f"{attribute.name}: a text without NUL characters is expected, not {value!r}")
    return value


def as_enum(enum_class: Type[E], value: int) -> E:
    """The member of `enum_class` for `value`, or the plain number when the
    driver answers a value the table does not know (an int all the same)."""
    try:
        return enum_class(value)
    except ValueError:
        return cast(E, value)


class Codec(Generic[T]):
    """How values of one Python type cross to one attribute type: the C
    type, the check of a value written, and the Python value of one read."""

    def __init__(self, type_: str, ctype: Any, check: Optional[Check],
                 result: Optional[Callable[[Any], T]],
                 enum_class: Optional[Type[enum.IntEnum]] = None,
                 text: bool = False) -> None:
        self.type = type_
        self.ctype = ctype
        self.check = check
        self.result = result
        self.enum = enum_class
        self.text = text


REAL: Codec[float] = Codec("ViReal64", _types.ViReal64, _real, None)
INT32: Codec[int] = Codec("ViInt32", _types.ViInt32, _integer(-2**31, 2**31 - 1), None)
INT64: Codec[int] = Codec("ViInt64", _types.ViInt64, _integer(-2**63, 2**63 - 1), None)
SESSION: Codec[int] = Codec("ViSession", _types.ViSession, _integer(0, 2**32 - 1), None)
BOOLEAN: Codec[bool] = Codec("ViBoolean", _types.ViBoolean, _truth, bool)
TEXT: Codec[str] = Codec("ViString", ctypes.c_char_p, _text, None, text=True)


def enumerated(enum_class: Type[E]) -> Codec[E]:
    """A ViInt32 attribute whose values are the members of `enum_class`."""
    return Codec("ViInt32", _types.ViInt32, INT32.check,
                 lambda value: as_enum(enum_class, value), enum_class)


class ReadOnly(Generic[T]):
    """One attribute: a data descriptor on the session or channel classes."""

    writable = False

    def __init__(self, codec: Codec[T], ident: int, c_name: str, doc: str) -> None:
        self.id = ident
        self.c_name = c_name
        self.type = codec.type
        self.enum = codec.enum
        self.__doc__ = doc
        self.name = c_name
        self.getter = f"tovik_GetAttribute{codec.type}"
        self.setter = f"tovik_SetAttribute{codec.type}"
        self._codec = codec
        self._ctype = codec.ctype
        self._check = codec.check
        self._result = codec.result
        self._text = codec.text
        self._get: Optional[_types.Function] = None
        self._set: Optional[_types.Function] = None

    def __set_name__(self, owner: type, name: str) -> None:
        self.name = name

    def __repr__(self) -> str:
        return f"<attribute {self.name}: {self.c_name} ({self.id}), {self.type}>"

    def expected(self) -> str:
        """What a value written must be, as an error message names it."""
        if self.enum is not None:
            first: enum.IntEnum = list(self.enum)[0]
            return f"a {self.enum.__name__} (such as {self.enum.__name__}.{first.name})"
        return {"ViReal64": "a real number", "ViBoolean": "True or False",
                "ViString": "a text"}.get(self.type, "an integer")

    def _bind(self) -> None:
        api = _library.api()
        common = (_types.ViSession, ctypes.c_char_p, _types.ViAttr)
        value_argument = (_types.ViInt32, ctypes.c_char_p) if self._text else \
            (ctypes.POINTER(self._ctype),)
        self._get = api.plain(self.getter, *common, *value_argument)
        self._set = api.plain(self.setter, *common, self._ctype)

    @overload
    def __get__(self, owner: None, owner_type: Optional[type] = None) -> "ReadOnly[T]": ...

    @overload
    def __get__(self, owner: "Owner", owner_type: Optional[type] = None) -> T: ...

    def __get__(self, owner: Optional["Owner"],
                owner_type: Optional[type] = None) -> Union["ReadOnly[T]", T]:
        if owner is None:
            return self
        get = self._get
        if get is None:
            self._bind()
            get = self._get
            assert get is not None
        if self._text:
            fetch: _types.Function = get
            vi, channel, ident = owner._vi, owner._channel_bytes, self.id
            return cast(T, owner._read_text(
                lambda size, buffer: fetch(vi, channel, ident, size, buffer), self.getter,
                _LOGGED[:3], (vi, channel, self.c_name)))
        value = self._ctype()
        with owner._lock:
            status = get(owner._vi, owner._channel_bytes, self.id, _byref(value))
            if _log.enabled(_log.DEBUG):
                _log.call(self.getter, _LOGGED,
                          (owner._vi, owner._channel_bytes, self.c_name, value), status)
            if status:
                owner._status(status, self.getter)
        if self._result is None:
            return cast(T, value.value)
        return self._result(value.value)

    def __set__(self, owner: "Owner", value: NoReturn) -> None:
        raise AttributeError(f"{self.name} ({self.c_name}) is read only")


class Writable(ReadOnly[T]):
    """An attribute a value can be written to."""

    writable = True

    def __set__(self, owner: "Owner", value: T) -> None:
        check = self._check
        converted = value if check is None else check(self, value)
        put = self._set
        if put is None:
            self._bind()
            put = self._set
            assert put is not None
        with owner._lock:
            try:
                status = put(owner._vi, owner._channel_bytes, self.id, converted)
            except ctypes.ArgumentError:
                raise TypeError(f"{self.name}: {self.expected()} is expected, not "
                                f"{value!r}") from None
            if _log.enabled(_log.DEBUG):
                _log.call(self.setter, _LOGGED,
                          (owner._vi, owner._channel_bytes, self.c_name, converted), status)
            if status:
                owner._status(status, self.setter)


def writable(codec: Codec[T], ident: int, c_name: str, doc: str) -> Writable[T]:
    return Writable(codec, ident, c_name, doc)


def read_only(codec: Codec[T], ident: int, c_name: str, doc: str) -> ReadOnly[T]:
    return ReadOnly(codec, ident, c_name, doc)
