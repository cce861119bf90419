"""Status codes as Python exceptions and warnings.

A negative status becomes a tovik.Error (or the subclass of its family), a
positive one a tovik.Warning issued through the warnings module; both carry
the code, its symbolic name and the driver's own description, read with
tovik_GetError in the session's language.
"""

import builtins
import ctypes
from typing import TYPE_CHECKING, Dict, Mapping, Optional, Tuple, Type

from . import _constants
from ._text import decode, fixed_buffer

if TYPE_CHECKING:
    from ._library import Api

# Warnings are statuses from 0x3FFA0000 up (IVI and VISA); a positive result
# below that from a function with a sized output is the size it needs.
WARNING_BASE = 0x3FFA0000


def signed(code: int) -> int:
    """A status as the C API returns it: the unsigned 32-bit pattern of a
    negative one (0xBFFA0010, as headers and manuals print it) is that one."""
    return code - 2**32 if 2**31 <= code < 2**32 else code


def status_name(code: int) -> Optional[str]:
    """The symbolic name of a status code (TOVIK_ERROR_..., IVI_ERROR_...),
    given signed or as its unsigned 32-bit pattern; None when it is not one
    of the driver's."""
    return _constants.STATUS_NAMES.get(signed(code))


def _describe_code(code: int, name: Optional[str], description: str,
                   function: Optional[str]) -> str:
    hexadecimal = f"0x{code & 0xFFFFFFFF:08X}"
    head = f"{name} ({code}, {hexadecimal})" if name else f"status {code} ({hexadecimal})"
    where = f" from {function}" if function else ""
    return f"{head}{where}: {description}" if description else f"{head}{where}"


class _Status(Exception):
    """The fields of a status, shared by errors and warnings."""

    def __init__(self, code: int, name: Optional[str] = None, description: str = "",
                 function: Optional[str] = None) -> None:
        super().__init__(code, name, description, function)
        self.code = code
        self.name = name
        self.description = description
        self.function = function

    def __str__(self) -> str:
        return _describe_code(self.code, self.name, self.description, self.function)


class Error(_Status):
    """A call of the driver failed: `code` (the negative status), `name` (its
    symbolic name, or None), `description` (the driver's text in the
    session's language) and `function` (the C function that failed)."""


class InvalidValueError(Error, builtins.ValueError):
    """A value, a parameter, a channel name or an option was refused."""


class NotSupportedError(Error, builtins.NotImplementedError):
    """The device of the session does not support the function."""


class InvalidSessionError(Error):
    """The session handle is not (or no longer) open."""


class RemoteError(Error):
    """A remote session's server or the way to it failed the call; each
    status of the remote families has its subclass (tovik.RemoteTimeoutError...)."""


class Warning(_Status, builtins.UserWarning):  # noqa: A001 (tovik.Warning is the public name)
    """A call succeeded with a warning status; same fields as Error. Make
    warnings errors with warnings.simplefilter("error", tovik.Warning)."""


# The families, by the symbolic names of the status table.
FAMILIES: Dict[Type[Error], Tuple[str, ...]] = {
    InvalidValueError: (
        "IVI_ERROR_INVALID_VALUE", "IVI_ERROR_INVALID_PARAMETER", "IVI_ERROR_UNKNOWN_CHANNEL_NAME",
        "IVI_ERROR_TYPES_DO_NOT_MATCH", "IVI_ERROR_INVALID_ATTRIBUTE", "TOVIK_ERROR_NULL_POINTER",
        "IVI_ERROR_MISSING_OPTION_NAME", "IVI_ERROR_MISSING_OPTION_VALUE", "IVI_ERROR_BAD_OPTION_NAME",
        "TOVIK_ERROR_BAD_OPTION_VALUE", "TOVIK_ERROR_INVALID_DRIVER_SETUP",
        "TOVIK_ERROR_DRIVER_SETUP_VALUES_DIFFER", "TOVIK_ERROR_AMBIGUOUS_RESOURCE_NAME",
        *(f"VI_ERROR_PARAMETER{n}" for n in range(1, 10))),
    NotSupportedError: ("TOVIK_ERROR_FUNCTION_NOT_SUPPORTED",),
    InvalidSessionError: ("TOVIK_ERROR_INVALID_SESSION_HANDLE",),
}
_CLASS_OF: Dict[int, Type[Error]] = {
    _constants.STATUS[name]: family for family, names in FAMILIES.items()
    for name in names if name in _constants.STATUS}


def register(classes: Mapping[int, Type[Error]]) -> None:
    """The exception classes of further codes (the generated remote ones)."""
    _CLASS_OF.update(classes)


def error(code: int, description: str, function: Optional[str]) -> Error:
    return _CLASS_OF.get(code, Error)(code, status_name(code), description, function)


def warning(code: int, description: str, function: Optional[str]) -> Warning:
    return Warning(code, status_name(code), description, function)


def pending_description(api: "Api", vi: int, code: int) -> str:
    """The description of the pending error of `vi` (0: of the calling
    thread), read and cleared with the size protocol of tovik_GetError: size
    0 first for the size it needs, then the whole text. "" when there is
    none or it belongs to another code."""
    pending = ctypes.c_int32()
    for _attempt in range(3):
        needed = api.tovik_GetError(vi, ctypes.byref(pending), 0, None)
        if needed <= 0 or needed >= WARNING_BASE:
            return ""
        buffer = ctypes.create_string_buffer(needed)
        status = api.tovik_GetError(vi, ctypes.byref(pending), needed, buffer)
        if status == 0:
            return decode(buffer.value) if pending.value == code else ""
        if status < 0:
            return ""
        # The description grew between the two calls: ask again.
    return ""


def message(api: "Api", vi: int, code: int) -> str:
    """tovik_error_message: the description of any code, at most 255 bytes."""
    buffer = fixed_buffer()
    if api.tovik_error_message(vi, code, buffer) < 0:
        return ""
    return decode(buffer.value)


def describe_code(api: "Api", vi: int, code: int) -> str:
    """The code's own description in the session's language, without what a
    failure added to it."""
    return message(api, vi, code) or message(api, 0, code)


def describe_failure(api: "Api", vi: int, code: int) -> str:
    """The description of the status a call on `vi` just returned: the
    pending error of the session, else of the calling thread (where a call on
    a handle that is not open leaves it), else the code's own message."""
    text = pending_description(api, vi, code)
    if not text and vi != 0:
        text = pending_description(api, 0, code)
    return text or describe_code(api, vi, code)
