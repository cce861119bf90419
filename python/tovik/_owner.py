"""What sessions and channels share: the status check, one call with its
failure read, the calls that wait on the device, and the size protocol of
text and byte outputs.

The engine keeps one pending error per session, so a failing call and the
reading of its description hold the package's lock on the session: another
thread's failure on the same session cannot take its place in between. A
call that can wait on the device never holds it (the device lets other
calls through while it waits: an abort, a trigger or a close from another
thread must reach it); only reading its failure does.
"""

import ctypes
import math
import os
import sys
import threading
import time
import warnings
from typing import TYPE_CHECKING, Any, Callable, NoReturn, Optional, Sequence, Union

from . import _constants, _errors, _log, _types
from ._text import decode

if TYPE_CHECKING:
    from ._library import Api

# A wait on the device is made in slices this long (ms), so that Ctrl-C
# (which Python sees only between two calls) ends it within a fraction of
# a second.
WAIT_SLICE_MS = 100
# What a slice that ran out returns.
_WAIT_TIMED_OUT = _constants.TOVIK_ERROR_MAX_TIME_EXCEEDED

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


def caller_stacklevel() -> int:
    """The warnings stack level of the first frame outside this package."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE_DIR):
        frame, level = frame.f_back, level + 1  # type: ignore[assignment]
    return level


class Owner:
    """The base of Session and Channel: a session handle, the package's lock
    on it, and the channel name its calls pass (b"" for the session)."""

    __slots__ = ()

    _api: "Api"
    _vi: int
    _lock: "threading.RLock"
    _channel_bytes: bytes

    # A session is a handle of this process: a copy or a pickle would close
    # it twice or name nothing.
    def __copy__(self) -> NoReturn:
        raise TypeError(f"a {type(self).__name__} cannot be copied: it holds the handle of a "
                        "session of this process; open another session instead")

    def __deepcopy__(self, memo: object) -> NoReturn:
        self.__copy__()

    def __reduce_ex__(self, protocol: object) -> NoReturn:
        raise TypeError(f"a {type(self).__name__} cannot be pickled: its session handle means "
                        "nothing in another process; pickle its snapshot() instead")

    def _status(self, status: int, function: str) -> None:
        """Raises a negative status as tovik.Error, warns about a positive one."""
        description = _errors.describe_failure(self._api, self._vi, status)
        if status < 0:
            raise _errors.error(status, description, function)
        warnings.warn(_errors.warning(status, description, function),
                      stacklevel=caller_stacklevel())

    def _call(self, function: str, names: Sequence[str], *arguments: Any) -> None:
        """One call, its failure read under the lock."""
        with self._lock:
            try:
                status = getattr(self._api, function)(*arguments)
            except ctypes.ArgumentError as error:
                raise _types.argument_error(error, function, names) from None
            if _log.enabled(_log.DEBUG):
                _log.call(function, names, arguments, status)
            if status:
                self._status(status, function)

    # -------------------------------------------- calls that wait on the device

    def _unlocked(self, function: str, names: Sequence[str], arguments: Sequence[Any]) -> int:
        """A call that can wait on the device, without the lock: its status."""
        try:
            status: int = getattr(self._api, function)(*arguments)
        except ctypes.ArgumentError as error:
            raise _types.argument_error(error, function, names) from None
        if _log.enabled(_log.DEBUG):
            _log.call(function, names, arguments, status)
        return status

    def _waiting_call(self, function: str, names: Sequence[str], *arguments: Any) -> None:
        status = self._unlocked(function, names, arguments)
        if status:
            with self._lock:
                self._status(status, function)

    def _forget_pending(self) -> None:
        """Clears the error a slice of a wait left pending on the session."""
        with self._lock:
            _errors.pending_description(self._api, self._vi, _WAIT_TIMED_OUT)

    def _sliced_wait(self, function: str, names: Sequence[str], budget: int,
                     forever: Optional[int], *arguments: Any) -> None:
        """A call that waits up to arguments[budget] ms (`forever`: without
        limit), made as waits of WAIT_SLICE_MS at most until the device is
        done or the time is up, so that KeyboardInterrupt comes between two
        and leaves nothing pending."""
        try:
            max_time: int = _types.CheckedInt32.from_param(arguments[budget]).value
        except (TypeError, OverflowError) as error:
            raise type(error)(f"{function}: {names[budget]}: {error}") from None
        unbounded = forever is not None and max_time == forever
        if not unbounded and not WAIT_SLICE_MS < max_time:
            # A short wait is one call; a negative time is the device's to refuse.
            self._waiting_call(function, names, *arguments)
            return
        deadline = time.monotonic() + max_time / 1000.0
        sliced = list(arguments)
        try:
            while True:
                left = math.ceil((deadline - time.monotonic()) * 1000.0)
                sliced[budget] = WAIT_SLICE_MS if unbounded else max(0, min(WAIT_SLICE_MS, left))
                status = self._unlocked(function, names, sliced)
                if status != _WAIT_TIMED_OUT or (not unbounded and time.monotonic() >= deadline):
                    break
                self._forget_pending()
        except KeyboardInterrupt:
            self._forget_pending()
            raise
        if status == _WAIT_TIMED_OUT:
            # The device's elaboration names the last slice's time, not the
            # caller's: the code's own description says what happened.
            self._forget_pending()
            raise _errors.error(status, _errors.describe_code(self._api, self._vi, status),
                                function)
        if status:
            with self._lock:
                self._status(status, function)

    # ------------------------------------------------------ sized outputs

    def _read_sized(self, call: Callable[[int, Any], int], function: str, binary: bool = False,
                    names: Sequence[str] = (), arguments: Sequence[Any] = ()) -> Union[str, bytes]:
        """An output whose size the caller gives: ask with size 0 for the size
        it needs, then read it whole (again if it grew in between). `names`
        and `arguments` are the other arguments, for the log."""
        try:
            with self._lock:
                return self._read_sized_once(call, function, binary, (*names, "size"), arguments)
        except ctypes.ArgumentError as error:
            raise _types.argument_error(error, function, names) from None

    def _read_sized_once(self, call: Callable[[int, Any], int], function: str, binary: bool,
                         names: Sequence[str], arguments: Sequence[Any]) -> Union[str, bytes]:
        for _attempt in range(3):
            needed = call(0, None)
            if _log.enabled(_log.DEBUG):
                _log.call(function, names, (*arguments, 0), needed)
            if needed < 0 or needed >= _errors.WARNING_BASE:
                self._status(needed, function)
            if needed <= 0 or needed >= _errors.WARNING_BASE:
                return b"" if binary else ""
            buffer: Any = (_types.ViInt8 * needed)() if binary else \
                ctypes.create_string_buffer(needed)
            status = call(needed, buffer)
            if _log.enabled(_log.DEBUG):
                _log.call(function, names, (*arguments, needed), status)
            if status == 0 or status < 0 or status >= _errors.WARNING_BASE:
                if status:
                    self._status(status, function)
                return bytes(buffer) if binary else decode(buffer.value)
        raise _errors.Error(0, None, "the size it needs kept growing", function)

    def _read_text(self, call: Callable[[int, Any], int], function: str,
                   names: Sequence[str] = (), arguments: Sequence[Any] = ()) -> str:
        text = self._read_sized(call, function, False, names, arguments)
        assert isinstance(text, str)
        return text

    def _read_bytes(self, call: Callable[[int, Any], int], function: str,
                    names: Sequence[str] = (), arguments: Sequence[Any] = ()) -> bytes:
        data = self._read_sized(call, function, True, names, arguments)
        assert isinstance(data, bytes)
        return data
