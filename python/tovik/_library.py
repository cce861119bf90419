"""Finding and loading libtovik.so.1, and declaring its exports.

The library is looked for the way a C program linked with a run path finds
it: first in the folders of LD_LIBRARY_PATH, then where this package was
built or installed with it (the build tree's lib/, or the lib/ of the
installed prefix), then wherever the dynamic loader finds it by name. The
platform libraries and device plugins it loads in turn (on a machine without
the instrument platform: the stand-ins and the simulated generator) are found
by the loader as for any program; see the README's "Python" section.
"""

import ctypes
import os
import re
import threading
from typing import Any, Dict, List, Optional, Tuple

from . import _declarations, _location, _types

SONAME = "libtovik.so.1"

_lock = threading.Lock()
_api: Optional["Api"] = None


class LibraryNotFoundError(OSError):
    """libtovik.so.1, or a library it needs, could not be loaded."""


class Api:
    """The loaded library: one attribute per export, declared from the table."""

    def __init__(self, library: ctypes.CDLL, path: str) -> None:
        self.library = library
        self.path = path
        self._plain: Dict[Tuple[Any, ...], _types.Function] = {}
        for symbol, restype, params, _audience in _declarations.EXPORTS:
            function = getattr(library, symbol)
            function.restype = None if restype == "void" else _types.ViStatus
            function.argtypes = [argument_type(symbol, index, param)
                                 for index, param in enumerate(params)]
            setattr(self, symbol, function)

    def __getattr__(self, symbol: str) -> _types.Function:
        """Every export is an attribute (set when the library loads)."""
        raise AttributeError(f"{SONAME} has no export {symbol}")

    def plain(self, symbol: str, *argtypes: Any) -> _types.Function:
        """A second handle on an export with plain ctypes argument types, for
        callers that pass values they have checked themselves."""
        key = (symbol, argtypes)
        if key not in self._plain:
            prototype = ctypes.CFUNCTYPE(_types.ViStatus, *argtypes)
            self._plain[key] = prototype((symbol, self.library))
        return self._plain[key]

    def version(self) -> str:
        """The library's version, as its file name gives it
        (libtovik.so.1.0.0: "1.0.0"); the interface number of the soname
        when the file carries no more."""
        match = re.search(r"\.so\.(\d+(?:\.\d+)*)$", self.path)
        return match.group(1) if match else SONAME.rsplit(".", 1)[1]


def argument_type(symbol: str, index: int, param: Tuple[str, str, str]) -> Any:
    name, type_, shape = param
    if shape == "value":
        # The session handle a Session passes is always one the library gave.
        if index == 0 and name == "vi" and type_ == "ViSession":
            return _types.ViSession
        return _types.VALUE_PARAMETER[type_]
    return ctypes.POINTER(_types.ELEMENT[type_])


def candidates() -> List[str]:
    """Where to look, in order: (path, found by name)."""
    places = []
    for folder in os.environ.get("LD_LIBRARY_PATH", "").split(":"):
        if folder:
            places.append(os.path.join(folder, SONAME))
    places.append(os.path.join(_location.library_dir(), SONAME))
    return [path for path in places if os.path.exists(path)] + [SONAME]


def _hint(path: str) -> str:
    """What to put on the library path when a platform library is missing."""
    lib = os.path.dirname(os.path.realpath(path)) if os.sep in path else _location.library_dir()
    folders = [os.path.join(lib, "tovik", "standins"), os.path.join(lib, "tovik", "simulator")]
    build = os.path.dirname(lib)
    folders += [os.path.join(build, "standins", "platform"), os.path.join(build, "simulator")]
    present = [folder for folder in folders if os.path.isdir(folder)]
    if not present:
        return ""
    return (" On a machine without the instrument platform, put the stand-ins and the "
            "simulated generator on the library path: LD_LIBRARY_PATH=" + ":".join(present))


def api() -> Api:
    """The loaded library; loads it on first use."""
    global _api
    loaded = _api
    if loaded is not None:
        return loaded
    with _lock:
        if _api is None:
            path = candidates()[0]
            try:
                library = ctypes.CDLL(path)
            except OSError as error:
                if path == SONAME:
                    raise LibraryNotFoundError(
                        f"{SONAME} was found neither on LD_LIBRARY_PATH, nor in "
                        f"{_location.library_dir()}, nor by the dynamic loader: {error}") from None
                raise LibraryNotFoundError(f"{path} could not be loaded: {error}.{_hint(path)}") \
                    from None
            _api = Api(library, loaded_path(library, path))
        return _api


def loaded_path(library: ctypes.CDLL, fallback: str) -> str:
    """The file the loader actually opened, from the address of an export."""

    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                    ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]

    info = DlInfo()
    try:
        dladdr = ctypes.CDLL(None).dladdr
    except AttributeError:
        return fallback
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
    dladdr.restype = ctypes.c_int
    address = ctypes.cast(library.tovik_close, ctypes.c_void_p)
    if dladdr(address, ctypes.byref(info)) and info.dli_fname:
        return os.path.realpath(os.fsdecode(info.dli_fname))
    return fallback
