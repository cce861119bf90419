"""Text between Python and the C API: str in, UTF-8 bytes out, and back."""

import ctypes
from typing import Optional, Union

# The bytes IVI gives every fixed-size text output (ViChar[256]).
FIXED_SIZE = 256


def argument(value: Union[str, bytes, None], name: str = "text") -> Optional[bytes]:
    """A text argument: str (as UTF-8), bytes, or None for a null pointer."""
    if isinstance(value, str):
        value = value.encode()
    elif value is not None and not isinstance(value, bytes):
        raise TypeError(f"{name}: a text is expected, not {value!r}")
    if value is not None and b"\0" in value:
        raise ValueError(f"{name}: a text must not contain a NUL character: {value!r}")
    return value


def required(value: Union[str, bytes], name: str) -> bytes:
    """A text argument that must be given (None would be a null pointer)."""
    if value is None:
        raise TypeError(f"{name}: a text is expected, not None")
    encoded = argument(value, name)
    assert encoded is not None
    return encoded


def fixed_buffer() -> "ctypes.Array[ctypes.c_char]":
    return ctypes.create_string_buffer(FIXED_SIZE)


def decode(raw: bytes) -> str:
    """Driver text as str; a cut inside a UTF-8 character does not fail."""
    return raw.decode("utf-8", "replace")
