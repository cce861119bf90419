"""Status codes as Python exceptions and warnings.

A negative status becomes a tovik.Error (or the subclass of its family), a
positive one a tovik.Warning issued through the warnings module; both carry
the code, its symbolic name and the driver's own description, read with
tovik_GetError in the session's language.
"""

import builtins
import ctypes

from . import _constants
from ._text import decode, fixed_buffer

# Warnings are statuses from 0x3FFA0000 up (IVI and VISA); a positive result
# below that from a function with a sized output is the size it needs.
WARNING_BASE = 0x3FFA0000


def status_name(code):
    """The symbolic name of a status code (TOVIK_ERROR_..., IVI_ERROR_...), or
    None when it is not one of the driver's."""
    return _constants.STATUS_NAMES.get(code)


def _describe_code(code, name, description, function):
    hexadecimal = f"0x{code & 0xFFFFFFFF:08X}"
    head = f"{name} ({code}, {hexadecimal})" if name else f"status {code} ({hexadecimal})"
    where = f" from {function}" if function else ""
    return f"{head}{where}: {description}" if description else f"{head}{where}"


class _Status:
    """The fields of a status, shared by errors and warnings."""

    def __init__(self, code, name=None, description="", function=None):
        super().__init__(code, name, description, function)
        self.code = code
        self.name = name
        self.description = description
        self.function = function

    def __str__(self):
        return _describe_code(self.code, self.name, self.description, self.function)


class Error(_Status, Exception):
    """A call of the driver failed: `code` (the negative status), `name` (its
    symbolic name, or None), `description` (the driver's text in the
    session's language) and `function` (the C function that failed)."""


class InvalidValueError(Error, builtins.ValueError):
    """A value, a parameter, a channel name or an option was refused."""


class NotSupportedError(Error, builtins.NotImplementedError):
    """The device of the session does not support the function."""


class InvalidSessionError(Error):
    """The session handle is not (or no longer) open."""


class Warning(_Status, builtins.UserWarning):  # noqa: A001 (tovik.Warning is the public name)
    """A call succeeded with a warning status; same fields as Error. Make
    warnings errors with warnings.simplefilter("error", tovik.Warning)."""


# The families, by the symbolic names of the status table.
FAMILIES = {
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
_CLASS_OF = {_constants.STATUS[name]: family for family, names in FAMILIES.items()
             for name in names if name in _constants.STATUS}


def error(code, description, function):
    return _CLASS_OF.get(code, Error)(code, status_name(code), description, function)


def warning(code, description, function):
    return Warning(code, status_name(code), description, function)


def pending_description(api, vi, code):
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


def message(api, vi, code):
    """tovik_error_message: the description of any code, at most 255 bytes."""
    buffer = fixed_buffer()
    if api.tovik_error_message(vi, code, buffer) < 0:
        return ""
    return decode(buffer.value)


def describe_failure(api, vi, code):
    """The description of the status a call on `vi` just returned: the
    pending error of the session, else of the calling thread (where a call on
    a handle that is not open leaves it), else the code's own message."""
    text = pending_description(api, vi, code)
    if not text and vi != 0:
        text = pending_description(api, 0, code)
    return text or message(api, vi, code) or message(api, 0, code)
