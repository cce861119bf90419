"""Sessions and their channels."""

import atexit
import collections.abc
import contextlib
import ctypes
import operator
import os
import sys
import threading
import warnings
import weakref

from . import _errors, _functions, _library, _options, _properties, _types
from ._text import argument as _text, decode

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
# The description buffer the Ymber opening and closing calls fill.
_YM_DESCRIPTION_SIZE = 4096
# How long the exit waits for a call that another thread has in flight.
_EXIT_WAIT_SECONDS = 5.0

_open_sessions = weakref.WeakSet()


@atexit.register
def _close_at_exit():
    """When the interpreter exits, daemon threads may still be inside calls,
    and the exit handlers that follow tear down what such a call uses. Wait
    for each session's call in flight, keep the session's lock so that no
    other starts, and close it."""
    for session in list(_open_sessions):
        session._lock.acquire(timeout=_EXIT_WAIT_SECONDS)
        with contextlib.suppress(Exception):
            session.close()


def _caller_stacklevel():
    """The warnings stack level of the first frame outside this package."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE_DIR):
        frame, level = frame.f_back, level + 1
    return level


def _server_address(server):
    if isinstance(server, str):
        address, _, port = server.rpartition(":")
        if not address or not port.isdigit():
            raise ValueError(f"server is 'ADDRESS:PORT' or (address, port), not {server!r}")
        return address, int(port)
    address, port = server
    return address, port


class _Owner:
    """What sessions and channels share: the status check, one call with
    its failure read, and the size protocol of text and byte outputs.

    The engine keeps one pending error per session, so a failing call and
    the reading of its description hold the session's lock: another thread's
    failure on the same session cannot take its place in between. The device
    serialises the calls on one session anyway."""

    __slots__ = ()

    def _call(self, function, *arguments):
        with self._lock:
            status = getattr(self._api, function)(*arguments)
            if status:
                self._status(status, function)

    def _status(self, status, function):
        """Raises a negative status as tovik.Error, warns about a positive one."""
        vi = self._vi
        description = _errors.describe_failure(self._api, vi, status)
        if status < 0:
            raise _errors.error(status, description, function)
        warnings.warn(_errors.warning(status, description, function),
                      stacklevel=_caller_stacklevel())

    def _read_sized(self, call, function, binary=False):
        """An output whose size the caller gives: ask with size 0 for the size
        it needs, then read it whole (again if it grew in between)."""
        try:
            with self._lock:
                return self._read_sized_once(call, function, binary)
        except ctypes.ArgumentError as error:
            raise _types.argument_error(error, function) from None

    def _read_sized_once(self, call, function, binary):
        for _attempt in range(3):
            needed = call(0, None)
            if needed < 0 or needed >= _errors.WARNING_BASE:
                self._status(needed, function)
            if needed <= 0 or needed >= _errors.WARNING_BASE:
                return b"" if binary else ""
            buffer = (_types.ViInt8 * needed)() if binary else ctypes.create_string_buffer(needed)
            status = call(needed, buffer)
            if status == 0 or status < 0 or status >= _errors.WARNING_BASE:
                if status:
                    self._status(status, function)
                return bytes(buffer) if binary else decode(buffer.value)
        raise _errors.Error(0, None, "the size it needs kept growing", function)


class Session(_Owner, _functions.SessionFunctions, _properties.SessionAttributes):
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
    """

    __slots__ = ("_api", "_vi", "_lock", "_resource", "_channels", "_closing", "__weakref__")
    _channel_bytes = b""

    def __init__(self, resource, *, simulate=False, model=None, language=None, reset=False,
                 options=None, id_query=False, channels=None, server=None, name=None):
        self._forget()
        self._api = _library.api()
        option_string = _options.option_string(simulate, model, language, options).encode()
        resource_bytes = _text(resource)
        channel_list = None
        if channels is not None:
            channel_list = _text(channels if isinstance(channels, (str, bytes)) else ",".join(channels))
        vi = _types.ViSession()
        if server is not None:
            if name is None:
                raise TypeError("a session on a server needs the name it has there (name=...)")
            address, port = _server_address(server)
            self._open_ym("YM_tovik_InitializeWithChannelsForGrpcSession", "tovik_close", resource,
                          vi, resource_bytes, channel_list or b"", bool(reset), option_string,
                          _text(name), _text(address), port)
            return
        if name is not None:
            raise TypeError("name is the session's name on a server: give server=(address, port)")
        if channel_list is not None and id_query:
            raise TypeError("id_query is no argument of an opening call with channels")
        if channel_list is not None:
            self._open("tovik_InitializeWithChannels", resource, vi, resource_bytes, channel_list,
                       bool(reset), option_string)
        else:
            self._open("tovik_InitWithOptions", resource, vi, resource_bytes, bool(id_query),
                       bool(reset), option_string)

    def _forget(self):
        """No handle: the object is closed (also while it is being built)."""
        if not hasattr(self, "_lock"):
            self._lock = threading.RLock()
        self._vi = 0
        self._resource = None
        self._channels = None
        self._closing = None

    def _open(self, function, resource, vi, *arguments):
        """An opening call; `vi` receives the handle (the last argument)."""
        status = getattr(self._api, function)(*arguments, ctypes.byref(vi))
        if status < 0:
            raise _errors.error(status, _errors.describe_failure(self._api, 0, status), function)
        self._opened(vi, resource, "tovik_close")
        if status > 0:
            self._status(status, function)

    def _open_ym(self, function, closing, resource, vi, *arguments):
        """A Ymber opening call, which writes the description of a failure
        into the caller's buffer; `closing` ends what it opened."""
        description = ctypes.create_string_buffer(_YM_DESCRIPTION_SIZE)
        status = getattr(self._api, function)(*arguments, ctypes.byref(vi), len(description),
                                              description)
        if status < 0:
            text = decode(description.value) or \
                _errors.describe_failure(self._api, 0, status)
            raise _errors.error(status, text, function)
        self._opened(vi, resource, closing)
        if status > 0:
            warnings.warn(_errors.warning(status, decode(description.value), function),
                          stacklevel=_caller_stacklevel())

    def _opened(self, vi, resource, closing):
        """Keeps the handle an opening call gave, and the call that ends it,
        before a warning of the opening call is issued (which may raise)."""
        self._vi = vi.value
        self._resource = resource
        self._closing = closing
        _open_sessions.add(self)

    @classmethod
    def _unopened(cls):
        """A session object for the other opening calls to fill."""
        session = cls.__new__(cls)
        session._forget()
        session._api = _library.api()
        return session

    @classmethod
    def attach(cls, name, address, port):
        """Joins the session a tovik-server holds under `name`; close()
        detaches from it and leaves it open for the others."""
        session, vi = cls._unopened(), _types.ViSession()
        session._open_ym("YM_tovik_AttachGrpcSession", "YM_tovik_DetachGrpcSession", name, vi,
                         _text(name), _text(address), port)
        return session

    @classmethod
    def init_ext_cal(cls, resource, password):
        """An external calibration session (tovik_InitExtCal); end it with
        close_ext_cal(action)."""
        session, vi = cls._unopened(), _types.ViSession()
        session._open("tovik_InitExtCal", resource, vi, _text(resource), _text(password))
        return session

    # ------------------------------------------------------------ closing

    @property
    def vi(self):
        """The session handle of the C API (0 once closed)."""
        return self._vi

    @property
    def resource(self):
        return self._resource

    @property
    def closed(self):
        return not self._vi

    def _end(self, function, *arguments):
        """Ends the session with a closing call: the handle is gone whatever
        it returns, so this object forgets it first."""
        vi = self._vi
        if not vi:
            return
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
        if status < 0:
            raise _errors.error(status, text, function)
        if status > 0:
            warnings.warn(_errors.warning(status, text, function), stacklevel=_caller_stacklevel())

    def close(self):
        """Closes the session (detaches from it when attached); closing a
        closed session does nothing."""
        self._end(self._closing or "tovik_close")

    def close_ext_cal(self, action):
        """tovik_CloseExtCal(vi, action): ends an external calibration session."""
        self._end("tovik_CloseExtCal", _types.CheckedInt32.from_param(action))

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if value is None:
            self.close()
            return False
        try:
            self.close()
        except _errors.Error as error:
            value.add_note(f"Closing the session failed too: {error}")
        return False

    def __del__(self):
        if getattr(self, "_vi", 0):
            try:
                self.close()
            except Exception:  # noqa: BLE001 (nothing can be reported from here)
                pass

    def __repr__(self):
        if not self._vi:
            return "<tovik.Session closed>"
        return f"<tovik.Session {self._resource!r} vi={self._vi}>"

    # ----------------------------------------------------------- channels

    @property
    def channels(self):
        """The channels by name: session.channels["0"]."""
        with self._lock:  # one set of channels, which close() reaches
            if self._channels is None:
                count = self.channel_count
                names = [self.get_channel_name(index) for index in range(1, count + 1)]
                self._channels = Channels({name: Channel(self, name) for name in names})
        return self._channels

    # --------------------------------------------- hand-written functions

    def get_error(self):
        """tovik_GetError: (code, description) of the session's pending error,
        which it clears; (0, "") when there is none."""
        code = _types.ViStatus()
        get, vi = self._api.tovik_GetError, self._vi
        text = self._read_sized(lambda size, buffer: get(vi, ctypes.byref(code), size, buffer),
                                "tovik_GetError")
        return code.value, text

    def lock_session(self):
        """tovik_LockSession: waits for the session's lock; True when held."""
        has_lock = _types.ViBoolean(0)
        self._call("tovik_LockSession", self._vi, ctypes.byref(has_lock))
        return bool(has_lock.value)

    def unlock_session(self, caller_has_lock=True):
        """tovik_UnlockSession: releases the lock; False once released."""
        has_lock = _types.ViBoolean(1 if caller_has_lock else 0)
        self._call("tovik_UnlockSession", self._vi, ctypes.byref(has_lock))
        return bool(has_lock.value)

    @contextlib.contextmanager
    def locked(self):
        """with session.locked(): ... holds the session's lock for the block."""
        self.lock_session()
        try:
            yield self
        finally:
            self.unlock_session()

    def get_fir_filter_coefficients(self, channel_name):
        """tovik_GetFIRFilterCoefficients: the channel's coefficients as a list
        (the count first, with array size 0)."""
        read = _types.ViInt32()
        name = _text(channel_name)
        function = "tovik_GetFIRFilterCoefficients"
        with self._lock:
            self._call(function, self._vi, name, 0, None, ctypes.byref(read))
            coefficients = (_types.ViReal64 * max(read.value, 1))()
            self._call(function, self._vi, name, read.value, coefficients, ctypes.byref(read))
        return list(coefficients[:read.value])

    def get_cal_user_defined_info(self):
        """tovik_GetCalUserDefinedInfo, into a buffer of the size the device
        says it needs."""
        size = max(256, self.get_cal_user_defined_info_max_size() + 1)
        info = ctypes.create_string_buffer(size)
        self._call("tovik_GetCalUserDefinedInfo", self._vi, info)
        return decode(info.value)


class Channel(_Owner, _functions.ChannelFunctions, _properties.ChannelAttributes):
    """One output channel: its attributes as properties, and the functions
    that take a channel name with this channel's name filled in."""

    __slots__ = ("_session", "_api", "_vi", "_lock", "_name", "_channel_bytes")

    def __init__(self, session, name):
        self._session = session
        self._api = session._api
        self._lock = session._lock
        self._vi = session._vi
        self._name = name
        self._channel_bytes = name.encode()

    @property
    def name(self):
        return self._name

    @property
    def session(self):
        return self._session

    def get_fir_filter_coefficients(self):
        return self._session.get_fir_filter_coefficients(self._name)

    get_fir_filter_coefficients.__doc__ = Session.get_fir_filter_coefficients.__doc__

    def __repr__(self):
        return f"<tovik.Channel {self._name!r} of {self._session!r}>"


class Channels(collections.abc.Mapping):
    """The channels of a session by name, in the device's order."""

    def __init__(self, channels):
        self._channels = channels

    def __getitem__(self, name):
        try:
            return self._channels[name]
        except KeyError:
            names = ", ".join(repr(n) for n in self._channels)
            raise KeyError(f"{name!r} is not a channel of this session; its channels are {names}") \
                from None

    def __iter__(self):
        return iter(self._channels)

    def __len__(self):
        return len(self._channels)

    def __repr__(self):
        return f"<tovik.Channels {list(self._channels)}>"


def describe(code, language="en"):
    """The driver's description of a status code in a language (en, fr, de,
    jp, ko, ch), as tovik-error gives it; "" for 0 (success).

    The language of descriptions without a session follows the most recent
    opening call, so this opens and closes a simulated session in that
    language first (when no simulated device is installed, that open fails
    but sets the language all the same)."""
    api = _library.api()
    tag = _options.language_tag(language)
    code = operator.index(code)
    code = _types.CheckedInt32.from_param(code - 2**32 if 2**31 <= code < 2**32 else code).value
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


def library_path():
    """The libtovik.so.1 file this package uses (loads it when needed)."""
    return _library.api().path

