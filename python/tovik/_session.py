"""Sessions and their channels."""

import atexit
import collections.abc
import contextlib
import ctypes
import enum
import operator
import os
import re
import threading
import time
import warnings
import weakref
from typing import (TYPE_CHECKING, Any, Callable, Dict, Iterator, List, Mapping, Optional,
                    Sequence, Tuple, TypeVar, Union)

from . import (_constants, _errors, _functions, _library, _log, _options, _properties,
               _remote_errors, _types)
from ._owner import Owner, caller_stacklevel
from ._text import decode, required

if TYPE_CHECKING:
    import numpy.typing

T = TypeVar("T")
assert _remote_errors  # its classes are registered with the statuses they stand for

# The description buffer the Ymber opening and closing calls fill.
_YM_DESCRIPTION_SIZE = 4096
# How long the exit waits for a call that another thread has in flight.
_EXIT_WAIT_SECONDS = 5.0
_DETACH = "YM_tovik_DetachGrpcSession"
# A detach that finds the session gone (its owner closed it) has nothing
# left to end.
_SESSION_GONE = (_constants.TOVIK_ERROR_INVALID_SESSION_HANDLE,
                 _constants.TOVIK_ERROR_REMOTE_NO_SUCH_SESSION)
# The parameters of the opening calls, for the log (the handle last).
_OPENING_NAMES = {
    "tovik_InitWithOptions": ("resource_name", "id_query", "reset_device", "option_string", "vi"),
    "tovik_InitializeWithChannels": ("resource_name", "channel_name", "reset_device",
                                     "option_string", "vi"),
    "tovik_InitExtCal": ("resource_name", "password", "vi"),
    "YM_tovik_InitializeWithChannelsForGrpcSession": (
        "resource_name", "channel_name", "reset_device", "option_string", "server_session_name",
        "server_address", "server_port", "vi"),
    "YM_tovik_AttachGrpcSession": ("server_session_name", "server_address", "server_port", "vi"),
}
# Where the simulated generator writes what a generation puts out.
CAPTURE_DIR_VARIABLE = "TOVIK_SIM_CAPTURE_DIR"
# File times are kept in the kernel's coarse clock, a few ms behind time.time().
_FILE_TIME_SLACK = 0.1

_open_sessions: "weakref.WeakSet[Session]" = weakref.WeakSet()


@atexit.register
def _close_at_exit() -> None:
    """When the interpreter exits, daemon threads may still be inside calls,
    and the exit handlers that follow tear down what such a call uses. Wait
    for each session's call in flight, keep the session's lock so that no
    other starts, and close it."""
    for session in list(_open_sessions):
        session._await_lock_holders(_EXIT_WAIT_SECONDS)
        session._lock.acquire(timeout=_EXIT_WAIT_SECONDS)
        with contextlib.suppress(Exception):
            session.close()


def _server_address(server: Union[str, Tuple[str, int]]) -> Tuple[str, int]:
    if isinstance(server, str):
        address, _, digits = server.rpartition(":")
        if not address or not digits.isdigit():
            raise ValueError(f"server is 'ADDRESS:PORT' or (address, port), not {server!r}")
        return address, _types.port(int(digits), "server")
    if not isinstance(server, tuple) or len(server) != 2:
        raise TypeError(f"server is 'ADDRESS:PORT' or (address, port), not {server!r}")
    address, port = server
    return address, _types.port(port, "server port")


def _channel_names(channels: Union[str, Sequence[str]]) -> Tuple[str, ...]:
    """The names of a channels= argument: "0,1" or ["0", "1"]."""
    if isinstance(channels, str):
        names = channels.split(",")
    elif isinstance(channels, collections.abc.Sequence) and \
            all(isinstance(name, str) for name in channels):
        names = list(channels)
    else:
        raise TypeError(f"channels: channel names ('0,1' or ['0', '1']) are expected, "
                        f"not {channels!r}")
    return tuple(name.strip() for name in names if name.strip())


def _named(name: str, convert: Callable[[Any], T], value: object) -> T:
    """convert(value), its TypeError or OverflowError naming the argument."""
    try:
        return convert(value)
    except (TypeError, OverflowError) as error:
        raise type(error)(f"{name}: {error}") from None


def _settings(owner: "Union[Session, Channel]", scope: str) -> Dict[str, Any]:
    """Every attribute of `scope` the owner can read, as plain values."""
    settings: Dict[str, Any] = {}
    for info in _properties.ATTRIBUTES:
        if info.scope != scope:
            continue
        try:
            value = getattr(owner, info.name)
        except _errors.NotSupportedError:
            continue
        settings[info.name] = value.name if isinstance(value, enum.Enum) else value
    return settings


class Session(_functions.SessionFunctions, _properties.SessionAttributes):
    """A session with a generator: a context manager that closes it.

        with tovik.Session("Dev1", simulate=True, model="GH") as generator:
            channel = generator.channels["0"]
            channel.configure_frequency(2500.0)
            print(channel.func_frequency)

    simulate, model and language (en, fr, de, jp, ko, ch) give the option
    string, together with `options`: a mapping of the engine's options
    (RangeCheck, Cache, ...) and the other DriverSetup tags (BoardType,
    DebugSession, ...). reset resets the device when it opens; id_query
    asks it to identify itself; channels ("0,1") opens only those.
    server=("ADDRESS", PORT) with name="..." opens the session in a
    tovik-server under that name; Session.attach joins one.

    snapshot() gives every setting as plain values, capture(channel) what a
    simulated channel put out as a numpy array. A session is not copied or
    pickled (it is a handle of this process); one collected without close()
    is closed then, with a ResourceWarning.
    """

    __slots__ = ("_api", "_vi", "_lock", "_resource", "_channels", "_closing", "_channel_names",
                 "_opened_at", "_lock_levels", "_levels_changed", "__weakref__")
    _channel_bytes = b""

    _resource: Optional[str]
    _channels: Optional["Channels"]
    _closing: Optional[str]
    _channel_names: Optional[Tuple[str, ...]]
    _opened_at: float
    # The levels of the session's lock (lock_session) each thread holds.
    _lock_levels: Dict[int, int]
    _levels_changed: threading.Condition

    def __init__(self, resource: str, *, simulate: bool = False, model: Optional[str] = None,
                 language: Optional[str] = None, reset: bool = False,
                 options: Optional[Mapping[str, object]] = None, id_query: bool = False,
                 channels: Union[str, Sequence[str], None] = None,
                 server: Union[str, Tuple[str, int], None] = None,
                 name: Optional[str] = None) -> None:
        resource_bytes = required(resource, "resource")
        for keyword, value in (("simulate", simulate), ("reset", reset), ("id_query", id_query)):
            _types.flag(value, keyword)
        option_string = _options.option_string(simulate, model, language, options).encode()
        channel_names = None if channels is None else _channel_names(channels)
        channel_list = ",".join(channel_names).encode() if channel_names else None
        self._forget()
        self._api = _library.api()
        self._channel_names = channel_names or None
        vi = _types.ViSession()
        if server is not None:
            if name is None:
                raise TypeError("a session on a server needs the name it has there (name=...)")
            address, port = _server_address(server)
            self._open_ym("YM_tovik_InitializeWithChannelsForGrpcSession", "tovik_close",
                          resource, vi, resource_bytes, channel_list or b"", reset, option_string,
                          required(name, "name"), required(address, "server address"), port)
            return
        if name is not None:
            raise TypeError("name is the session's name on a server: give server=(address, port)")
        if channel_list is not None and id_query:
            raise TypeError("id_query is no argument of an opening call with channels")
        if channel_list is not None:
            self._open("tovik_InitializeWithChannels", resource, vi, resource_bytes, channel_list,
                       reset, option_string)
        else:
            self._open("tovik_InitWithOptions", resource, vi, resource_bytes, id_query, reset,
                       option_string)

    def _forget(self) -> None:
        """No handle: the object is closed (also while it is being built)."""
        if not hasattr(self, "_lock"):
            self._lock = threading.RLock()
            self._channel_names = None
            self._lock_levels = {}
            self._levels_changed = threading.Condition()
        self._vi = 0
        self._resource = None
        self._channels = None
        self._closing = None

    def _open(self, function: str, resource: str, vi: Any, *arguments: Any) -> None:
        """An opening call; `vi` receives the handle (the last argument)."""
        status = getattr(self._api, function)(*arguments, ctypes.byref(vi))
        if _log.enabled(_log.DEBUG):
            _log.call(function, _OPENING_NAMES[function], (*arguments, vi), status)
        if status < 0:
            raise _errors.error(status, _errors.describe_failure(self._api, 0, status), function)
        self._opened(vi, resource, "tovik_close")
        if status > 0:
            self._status(status, function)

    def _open_ym(self, function: str, closing: str, resource: str, vi: Any,
                 *arguments: Any) -> None:
        """A Ymber opening call, which writes the description of a failure
        into the caller's buffer; `closing` ends what it opened."""
        description = ctypes.create_string_buffer(_YM_DESCRIPTION_SIZE)
        status = getattr(self._api, function)(*arguments, ctypes.byref(vi), len(description),
                                              description)
        if _log.enabled(_log.DEBUG):
            _log.call(function, _OPENING_NAMES[function], (*arguments, vi), status)
        if status < 0:
            text = decode(description.value) or \
                _errors.describe_failure(self._api, 0, status)
            raise _errors.error(status, text, function)
        self._opened(vi, resource, closing)
        if status > 0:
            warnings.warn(_errors.warning(status, decode(description.value), function),
                          stacklevel=caller_stacklevel())

    def _opened(self, vi: Any, resource: str, closing: str) -> None:
        """Keeps the handle an opening call gave, and the call that ends it,
        before a warning of the opening call is issued (which may raise)."""
        self._vi = vi.value
        self._resource = resource
        self._closing = closing
        self._opened_at = time.time()
        _open_sessions.add(self)

    @classmethod
    def _unopened(cls) -> "Session":
        """A session object for the other opening calls to fill."""
        session = cls.__new__(cls)
        session._forget()
        session._api = _library.api()
        return session

    @classmethod
    def attach(cls, name: str, address: str, port: int) -> "Session":
        """Joins the session a tovik-server holds under `name`; close()
        detaches from it and leaves it open for the others."""
        arguments = (required(name, "name"), required(address, "address"), _types.port(port))
        session, vi = cls._unopened(), _types.ViSession()
        session._open_ym("YM_tovik_AttachGrpcSession", _DETACH, name, vi, *arguments)
        return session

    @classmethod
    def init_ext_cal(cls, resource: str, password: str) -> "Session":
        """An external calibration session (tovik_InitExtCal); end it with
        close_ext_cal(action)."""
        arguments = (required(resource, "resource"), required(password, "password"))
        session, vi = cls._unopened(), _types.ViSession()
        session._open("tovik_InitExtCal", resource, vi, *arguments)
        return session

    # ------------------------------------------------------------ closing

    @property
    def vi(self) -> int:
        """The session handle of the C API (0 once closed)."""
        return self._vi

    @property
    def resource(self) -> Optional[str]:
        return self._resource

    @property
    def closed(self) -> bool:
        return not self._vi

    def _end(self, function: str, *arguments: Any) -> None:
        """Ends the session with a closing call: the handle is gone whatever
        it returns, so this object forgets it first."""
        vi = self._vi
        if not vi:
            return
        self._await_lock_holders(None)
        if self._channels is not None:
            for channel in self._channels.values():
                channel._vi = 0
        self._forget()
        _open_sessions.discard(self)
        if function.startswith("YM_"):
            description = ctypes.create_string_buffer(_YM_DESCRIPTION_SIZE)
            status = getattr(self._api, function)(vi, *arguments, len(description), description)
            text = decode(description.value)
        else:
            status = getattr(self._api, function)(vi, *arguments)
            text = _errors.describe_failure(self._api, vi, status) if status else ""
        if _log.enabled(_log.DEBUG):
            _log.call(function, ("vi",), (vi,), status)
        if status < 0 and not (function == _DETACH and status in _SESSION_GONE):
            raise _errors.error(status, text, function)
        if status > 0:
            warnings.warn(_errors.warning(status, text, function), stacklevel=caller_stacklevel())

    def _await_lock_holders(self, timeout: Optional[float]) -> None:
        """Waits until no other thread holds the session's lock. The device
        waits for it too when it closes the session, but once the handle is
        closed the holder's unlock_session can no longer reach the session:
        the wait must come while the handle still works."""
        me = threading.get_ident()
        with self._levels_changed:
            self._levels_changed.wait_for(
                lambda: not any(level for thread, level in self._lock_levels.items()
                                if thread != me), timeout)

    def _count_lock_level(self, change: int) -> None:
        me = threading.get_ident()
        with self._levels_changed:
            level = self._lock_levels.get(me, 0) + change
            if level > 0:
                self._lock_levels[me] = level
            else:
                self._lock_levels.pop(me, None)
            self._levels_changed.notify_all()

    def close(self) -> None:
        """Closes the session (detaches from it when attached); closing a
        closed session does nothing, nor does detaching from one its owner
        has closed. While another thread holds the session's lock
        (lock_session), close waits for its unlock_session, as the device
        would."""
        self._end(self._closing or "tovik_close")

    def close_ext_cal(self, action: _constants.ExtCalAction) -> None:
        """tovik_CloseExtCal(vi, action): ends an external calibration session.

        action: ExtCalAction (TOVIK_VAL_EXT_CAL_ABORT, TOVIK_VAL_EXT_CAL_COMMIT)."""
        self._end("tovik_CloseExtCal", _named("action", _types.CheckedInt32.from_param, action))

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, kind: object, value: Optional[BaseException], traceback: object) -> None:
        if value is None:
            self.close()
            return
        try:
            self.close()
        except _errors.Error as error:
            value.add_note(f"Closing the session failed too: {error}")

    def __del__(self) -> None:
        if getattr(self, "_vi", 0):
            warnings.warn(f"unclosed {self!r}: close() it, or open it in a with block",
                          ResourceWarning, source=self)
            try:
                self.close()
            except Exception:  # noqa: BLE001 (nothing can be reported from here)
                pass

    def __repr__(self) -> str:
        if not self._vi:
            return "<tovik.Session closed>"
        return f"<tovik.Session {self._resource!r} vi={self._vi}>"

    # ----------------------------------------------------------- channels

    @property
    def channels(self) -> "Channels":
        """The channels by name, session.channels["0"]: the device's, or the
        ones channels= named when the session was opened."""
        with self._lock:  # one set of channels, which close() reaches
            if self._channels is None:
                count = self.channel_count
                names = [self.get_channel_name(index) for index in range(1, count + 1)]
                if self._channel_names is not None:
                    names = [name for name in names if name in self._channel_names]
                self._channels = Channels({name: Channel(self, name) for name in names})
            return self._channels

    # ------------------------------------------------- what users look for

    def snapshot(self) -> Dict[str, Any]:
        """Every setting the session and its channels can read, as plain
        values (enumerated ones by member name), for JSON, a log or a
        comparison: {"resource": ..., "session": {...}, "channels": {"0": {...}}}."""
        with self._lock:  # no other thread of this program changes it meanwhile
            session = _settings(self, "session")
            channels = {name: _settings(channel, "channel")
                        for name, channel in self.channels.items()}
        return {"resource": self._resource, "session": session, "channels": channels}

    def capture(self, channel: "Union[str, Channel]") -> "numpy.typing.NDArray[Any]":
        """What a channel put out at the latest initiate_generation() of this
        session, as the simulated generator captured it: a numpy array with
        the fields "time_s" and "volts" (capture["volts"]), as many points as
        capture_samples. The generator captures when TOVIK_SIM_CAPTURE_DIR
        names a folder at initiate_generation(), and then only the enabled
        channels; otherwise FileNotFoundError says what is missing."""
        import numpy  # noqa: PLC0415 (the package needs numpy only here)

        name = channel.name if isinstance(channel, Channel) else channel
        if name not in self.channels:
            raise KeyError(f"{name!r} is not a channel of this session; its channels are "
                           f"{', '.join(repr(n) for n in self.channels)}")
        folder = os.environ.get(CAPTURE_DIR_VARIABLE)
        if not folder:
            raise FileNotFoundError(f"no capture: the simulated generator writes one at "
                                    f"initiate_generation() when {CAPTURE_DIR_VARIABLE} names a "
                                    f"folder")
        runs = self._capture_runs(folder)
        if not runs:
            raise FileNotFoundError(f"no capture of this session in {folder}: call "
                                    f"initiate_generation() with {CAPTURE_DIR_VARIABLE} set")
        latest = max(runs)
        path = runs[latest].get(name)
        if path is None:
            raise FileNotFoundError(f"channel {name!r} was not enabled at the latest "
                                    f"initiate_generation(), so it was not captured")
        return numpy.genfromtxt(path, delimiter=",", names=True, dtype=numpy.float64, ndmin=1)

    def _capture_runs(self, folder: str) -> Dict[int, Dict[str, str]]:
        """run -> channel -> file of this session's captures in `folder`."""
        pattern = re.compile(rf"tovik_sim_{self._vi}_run(\d+)_channel(.+)\.csv")
        runs: Dict[int, Dict[str, str]] = {}
        with os.scandir(folder) as entries:
            for entry in entries:
                match = pattern.fullmatch(entry.name)
                # An earlier session with the same handle left older files.
                if match and entry.stat().st_mtime >= self._opened_at - _FILE_TIME_SLACK:
                    runs.setdefault(int(match.group(1)), {})[match.group(2)] = entry.path
        return runs

    # --------------------------------------------- hand-written functions

    def get_error(self) -> Tuple[int, str]:
        """tovik_GetError: (code, description) of the session's pending error,
        which it clears; (0, "") when there is none."""
        code = _types.ViStatus()
        get, vi = self._api.tovik_GetError, self._vi
        text = self._read_text(lambda size, buffer: get(vi, ctypes.byref(code), size, buffer),
                               "tovik_GetError", ("vi",), (vi,))
        return code.value, text

    def lock_session(self) -> bool:
        """tovik_LockSession: waits for the session's lock; True when held.
        The wait is the device's: this package's own lock is not held
        meanwhile, so the thread holding the session's lock can go on."""
        has_lock = _types.ViBoolean(0)
        self._waiting_call("tovik_LockSession", ("vi", "caller_has_lock"), self._vi,
                           ctypes.byref(has_lock))
        if has_lock.value:
            self._count_lock_level(+1)
        return bool(has_lock.value)

    def unlock_session(self, caller_has_lock: bool = True) -> bool:
        """tovik_UnlockSession: releases the lock; False once released."""
        has_lock = _types.ViBoolean(_named("caller_has_lock", _types.truth, caller_has_lock))
        held = bool(has_lock.value)
        self._call("tovik_UnlockSession", ("vi", "caller_has_lock"), self._vi,
                   ctypes.byref(has_lock))
        if held and not has_lock.value:
            self._count_lock_level(-1)
        return bool(has_lock.value)

    @contextlib.contextmanager
    def locked(self) -> Iterator["Session"]:
        """with session.locked(): ... holds the session's lock for the block."""
        self.lock_session()
        try:
            yield self
        finally:
            self.unlock_session()

    def get_fir_filter_coefficients(self, channel_name: str) -> List[float]:
        """tovik_GetFIRFilterCoefficients: the channel's coefficients as a list
        (the count first, with array size 0)."""
        read = _types.ViInt32()
        name = required(channel_name, "channel_name")
        function = "tovik_GetFIRFilterCoefficients"
        names = ("vi", "channel_name", "array_size", "coefficients_array",
                 "number_of_coefficients_read")
        with self._lock:
            self._call(function, names, self._vi, name, 0, None, ctypes.byref(read))
            coefficients = (_types.ViReal64 * max(read.value, 1))()
            self._call(function, names, self._vi, name, read.value, coefficients,
                       ctypes.byref(read))
        return list(coefficients[:read.value])

    def get_cal_user_defined_info(self) -> str:
        """tovik_GetCalUserDefinedInfo, into a buffer of the size the device
        says it needs."""
        size = max(256, self.get_cal_user_defined_info_max_size() + 1)
        info = ctypes.create_string_buffer(size)
        self._call("tovik_GetCalUserDefinedInfo", ("vi", "info"), self._vi, info)
        return decode(info.value)


class Channel(_functions.ChannelFunctions, _properties.ChannelAttributes):
    """One output channel: its attributes as properties, and the functions
    that take a channel name with this channel's name filled in."""

    __slots__ = ("_session", "_api", "_vi", "_lock", "_name", "_channel_bytes")

    def __init__(self, session: Session, name: str) -> None:
        self._session = session
        self._api = session._api
        self._lock = session._lock
        self._vi = session._vi
        self._name = name
        self._channel_bytes = name.encode()

    @property
    def name(self) -> str:
        return self._name

    @property
    def session(self) -> Session:
        return self._session

    def get_fir_filter_coefficients(self) -> List[float]:
        return self._session.get_fir_filter_coefficients(self._name)

    get_fir_filter_coefficients.__doc__ = Session.get_fir_filter_coefficients.__doc__

    def capture(self) -> "numpy.typing.NDArray[Any]":
        return self._session.capture(self._name)

    capture.__doc__ = Session.capture.__doc__

    def __repr__(self) -> str:
        return f"<tovik.Channel {self._name!r} of {self._session!r}>"


class Channels(Mapping[str, Channel]):
    """The channels of a session by name, in the device's order."""

    def __init__(self, channels: Dict[str, Channel]) -> None:
        self._channels = channels

    def __getitem__(self, name: str) -> Channel:
        try:
            return self._channels[name]
        except KeyError:
            names = ", ".join(repr(n) for n in self._channels)
            raise KeyError(f"{name!r} is not a channel of this session; its channels are {names}") \
                from None

    def __iter__(self) -> Iterator[str]:
        return iter(self._channels)

    def __len__(self) -> int:
        return len(self._channels)

    def __repr__(self) -> str:
        return f"<tovik.Channels {list(self._channels)}>"


def _status_code(value: Any) -> int:
    """A status, signed or as its unsigned 32-bit pattern, as the C API has it."""
    code: int = _types.CheckedInt32.from_param(_errors.signed(operator.index(value))).value
    return code


def describe(code: int, language: str = "en") -> str:
    """The driver's description of a status code in a language (en, fr, de,
    jp, ko, ch), as tovik-error gives it; "" for 0 (success).

    The language of descriptions without a session follows the most recent
    opening call, so this opens and closes a simulated session in that
    language first (when no simulated device is installed, that open fails
    but sets the language all the same)."""
    api = _library.api()
    tag = _options.language_tag(language)
    code = _named("code", _status_code, code)
    if code == 0:
        return ""
    vi = _types.ViSession()
    options = f"Simulate=1, DriverSetup=Language:{tag}".encode()
    if api.tovik_InitWithOptions(b"tovik.describe", 0, 0, options, ctypes.byref(vi)) >= 0:
        api.tovik_close(vi)
    # The engine's own way to make the code the thread's pending error, which
    # tovik_GetError then describes in full; without it, the 255 bytes of
    # tovik_error_message.
    set_error = getattr(api.library, "Ivi_SetErrorInfo", None)
    if set_error is not None:
        set_error.argtypes = [_types.ViSession, _types.ViBoolean, _types.ViStatus,
                              _types.ViStatus, ctypes.c_char_p]
        set_error.restype = _types.ViStatus
        if set_error(0, 1, code, 0, None) >= 0:
            text = _errors.pending_description(api, 0, code)
            if text:
                return text
    return _errors.message(api, 0, code)


def library_path() -> str:
    """The libtovik.so.1 file this package uses (loads it when needed)."""
    return _library.api().path


def version() -> str:
    """The version of the libtovik.so.1 this package uses."""
    return _library.api().version()
