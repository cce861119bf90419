"""Text between Python and the C API: str in, UTF-8 bytes out, and back."""

import ctypes

# The bytes IVI gives every fixed-size text output (ViChar[256]).
FIXED_SIZE = 256


def argument(value):
    """A text argument: str (as UTF-8), bytes, or None for a null pointer."""
    if isinstance(value, str):
        value = value.encode()
    elif value is not None and not isinstance(value, bytes):
        raise TypeError(f"a text is expected, not {value!r}")
    if value is not None and b"\0" in value:
        raise ValueError(f"a text must not contain a NUL character: {value!r}")
    return value


def fixed_buffer():
    return ctypes.create_string_buffer(FIXED_SIZE)


def decode(raw):
    """Driver text as str; a cut inside a UTF-8 character does not fail."""
    return raw.decode("utf-8", "replace")
