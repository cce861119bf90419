"""tovik: the arbitrary waveform and function generator driver from Python.

    import tovik

    with tovik.Session("Dev1", simulate=True, model="GH") as generator:
        channel = generator.channels["0"]
        channel.configure_standard_waveform(tovik.Waveform.SINE, amplitude=2.0,
                                            dc_offset=0.0, frequency=1000.0, start_phase=0.0)
        generator.initiate_generation()
        print(channel.func_frequency, "Hz")

A thin layer over the C API of libtovik.so.1 with ctypes: every application
function is a method of Session (and of Channel when it takes a channel
name), every attribute of the tables a typed property, every negative status
a tovik.Error with its code, name and description, every positive one a
tovik.Warning. The constants of the C headers (TOVIK_ERROR_..., IVIFGEN_ATTR_...,
IVIFGEN_VAL_...) are here under the same names. numpy is welcome but not
needed. The package is typed (py.typed): a checker such as mypy sees every
property, parameter and result with its type. Each call into the library is
logged at DEBUG on logging.getLogger("tovik").
"""

import typing

from ._constants import *  # noqa: F401,F403
from ._constants import __all__ as _constant_names
from ._errors import (Error, InvalidSessionError, InvalidValueError, NotSupportedError,
                      RemoteError, status_name)
from ._errors import Warning as Warning  # out of a star import; typed all the same
from ._functions import *  # noqa: F401,F403
from ._functions import __all__ as _result_names
from ._library import LibraryNotFoundError
from ._remote_errors import *  # noqa: F401,F403
from ._remote_errors import __all__ as _remote_error_names
from ._session import Channel, Channels, Session, describe, library_path
from ._session import version as version  # a star import would take a common name

# tovik.Warning stays out of a star import, where it would hide the built-in Warning.
__all__ = ["Session", "Channel", "Channels", "Error", "InvalidValueError", "NotSupportedError",
           "InvalidSessionError", "RemoteError", "LibraryNotFoundError", "describe",
           "status_name", "library_path", *_remote_error_names, *_constant_names,
           *_result_names]

# The public classes are tovik.<Name> in tracebacks, reprs and pickles.
for _name in __all__ + ["Warning"]:
    _value = globals()[_name]
    if isinstance(_value, type):
        _value.__module__ = __name__
del _name, _value

if typing.TYPE_CHECKING:
    __version__: str
else:
    def __getattr__(name):
        # The version is the library's, read when asked: importing the
        # package loads nothing.
        if name == "__version__":
            return version()
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
