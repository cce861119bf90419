"""The calls into the library, logged at DEBUG on logging.getLogger("tovik").

    logging.basicConfig(level=logging.WARNING)
    logging.getLogger("tovik").setLevel(logging.DEBUG)

Each call is one record: the C function, its arguments as the library
receives them, and the status it returned. Callers ask enabled(DEBUG) first,
so that a call costs one level check while the logger is quiet.
"""

import ctypes
import enum
import logging
from typing import Sequence

from . import _constants

logger = logging.getLogger("tovik")
DEBUG = logging.DEBUG
enabled = logger.isEnabledFor

# Longer texts are cut in the record: a script or a file path is readable,
# a megabyte of configuration is not.
_TEXT_SHOWN = 200


def _shown(value: object) -> str:
    if isinstance(value, enum.Enum):
        return f"{type(value).__name__}.{value.name}"
    if isinstance(value, bytes):
        text = value.decode("utf-8", "replace")
        return repr(text if len(text) <= _TEXT_SHOWN else text[:_TEXT_SHOWN] + "...")
    if isinstance(value, ctypes.Array):
        return f"<{len(value)} elements>"
    if value is None or isinstance(value, (bool, int, float, str)):
        return repr(value)
    if type(value).__name__ == "CArgObject":
        return "<output>"
    if isinstance(value, ctypes._SimpleCData):
        return repr(value.value)
    return f"<{type(value).__name__}>"


def status_text(status: int) -> str:
    name = _constants.STATUS_NAMES.get(status)
    return f"{status} ({name})" if name else str(status)


def call(function: str, names: Sequence[str], arguments: Sequence[object], status: int) -> None:
    # A password has no place in a log, which others read.
    listed = ", ".join(f"{name}={'<hidden>' if 'password' in name else _shown(value)}"
                       for name, value in zip(names, arguments))
    logger.debug("%s(%s) -> %s", function, listed, status_text(status))
