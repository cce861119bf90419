"""The one session the panel shows, and every call the panel makes on it.

Every method runs on the server's single worker thread (server.py), one
after the other: no call of the event loop waits on the device, and the
trace lines written between an action's start and end are that action's.
An action returns what every viewer should see next (the settings, the
hardware state, the plots that changed, the action's trace lines) and, for
the browser that asked, its outcome: a refusal carries the generator's
status and its description in the session's language, and names the field
it belongs to."""

import base64
import contextlib
import math
import os
import re
import warnings
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple

import numpy
from numpy.typing import NDArray

import tovik

from .layout import Facts
from .native import Native
from .output import Captures, Key
from .trace import TraceFile

# A change while the generator runs takes effect on the output through a new
# generation, as the soft front panels of such generators do it, so that
# the capture (and the plot) shows the new settings.
_RUNNING = ("RUNNING", "WAITING_FOR_START_TRIGGER")
_CHANGES = {"set", "standard_waveform", "upload", "sequence", "import"}
_DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
_INTEGER = re.compile(r"[+-]?\d+")
_TOKEN_FILE = "TOVIK_GRPC_TOKEN_FILE"
_REMOTE_SERVER = "TOVIK_REMOTE_SERVER"
# The most samples of one uploaded waveform (the largest waveform memory of
# the models is 2^29 samples; the upload limit of the server comes first).
_UPLOAD_FORMATS = {"f64": "<f8", "i16": "<i2"}


class Refusal(Exception):
    """What a browser is told when an action fails: the generator's status
    (code, name, description in the session's language), or the panel's own
    reason (code 0), and the field it belongs to."""

    def __init__(self, description: str, code: int = 0, name: Optional[str] = None,
                 field: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(description)
        self.outcome = {"code": code, "name": name, "description": description, "field": field}


def _number(text: Any, integer: bool, what: str) -> Any:
    """A number from a field's text, exactly as written or not at all."""
    if isinstance(text, bool) or not isinstance(text, (str, int, float)):
        raise Refusal(f"{what}: a number is expected")
    if isinstance(text, (int, float)):
        if integer and not isinstance(text, int):
            raise Refusal(f"{what}: a whole number is expected, not {text!r}")
        return text
    text = text.strip()
    if integer:
        if not _INTEGER.fullmatch(text):
            raise Refusal(f"{what}: a whole number is expected, not {text!r}")
        return int(text)
    if not _DECIMAL.fullmatch(text):
        raise Refusal(f"{what}: a number is expected, not {text!r}")
    return float(text)


def _csv_samples(data: bytes) -> "NDArray[numpy.float64]":
    """The samples of a CSV file: one per line, or the last column of each
    line (a capture's "time_s,volts" plays back its volts); a first line
    that is not a number is a header."""
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise Refusal(f"the CSV file is not UTF-8 text ({error.reason} at byte {error.start})")
    samples: List[float] = []
    for number, line in enumerate(text.splitlines(), 1):
        field = line.split(",")[-1].strip()
        if not field:
            continue
        if not _DECIMAL.fullmatch(field):
            if number == 1 and not samples:
                continue
            raise Refusal(f"the CSV file's line {number} holds no number: {line[:60]!r}")
        samples.append(float(field))
    if not samples:
        raise Refusal("the CSV file holds no samples")
    return numpy.array(samples, dtype=numpy.float64)


def _binary_samples(data: bytes, form: str) -> "NDArray[Any]":
    width = numpy.dtype(_UPLOAD_FORMATS[form]).itemsize
    if not data or len(data) % width:
        raise Refusal(f"a file of {_UPLOAD_FORMATS[form][1:]} samples holds a multiple of {width} "
                      f"bytes, not {len(data)}")
    return numpy.frombuffer(data, dtype=_UPLOAD_FORMATS[form])


def _plain(value: Any) -> Any:
    """A setting as JSON carries it (non-finite numbers as text)."""
    if isinstance(value, float) and not math.isfinite(value):
        return repr(value)
    return value


class Device:
    def __init__(self, facts: Facts, native: Native, captures: Captures, trace: TraceFile,
                 private_dir: str) -> None:
        self.facts = facts
        self.native = native
        self.captures = captures
        self.trace = trace
        self.private_dir = private_dir
        self.session: Optional[tovik.Session] = None
        self.info: Optional[Dict[str, Any]] = None
        self.waveforms: List[Dict[str, Any]] = []
        self._shown: Dict[str, Key] = {}
        self._settings: Optional[Dict[str, Any]] = None

    # ------------------------------------------------------------ actions

    def perform(self, action: str, arguments: Dict[str, Any]) -> Dict[str, Any]:
        """Runs one action of a browser; returns {"outcome", "update"}."""
        method: Optional[Callable[..., Any]] = getattr(self, "do_" + action, None)
        if method is None or not isinstance(arguments, dict):
            return {"outcome": Refusal(f"no action {action!r}").outcome, "update": {}}
        self.trace.skip()
        outcome: Dict[str, Any] = {"code": 0}
        notes: List[str] = []
        try:
            if action != "open" and self.session is None:
                raise Refusal("no session is open")
            restart = action in _CHANGES and self._generating()
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                result = method(**arguments)
                if restart:
                    self._restart()
            notes = [str(w.message.description if isinstance(w.message, tovik.Warning)
                         else w.message) for w in caught]
            if result:
                outcome.update(result)
        except TypeError as error:
            outcome = Refusal(f"{action}: {error}").outcome
        except Refusal as refusal:
            outcome = refusal.outcome
        if notes:
            outcome["warnings"] = notes
        lines = self.trace.take()
        update = self.refresh(force=action in ("open", "close", "reset", "import"))
        update["log"] = lines
        return {"outcome": outcome, "update": update}

    @contextlib.contextmanager
    def _status(self, field: Optional[Dict[str, Any]] = None) -> Iterator[None]:
        """A status of the driver as a refusal for the browser."""
        try:
            yield
        except tovik.Error as error:
            raise Refusal(error.description or str(error), error.code, error.name, field) from None
        except (TypeError, OverflowError, ValueError) as error:
            raise Refusal(str(error), 0, None, field) from None

    def _generating(self) -> bool:
        assert self.session is not None
        with contextlib.suppress(tovik.Error):
            return self.session.get_hardware_state().name in _RUNNING
        return False

    def _restart(self) -> None:
        assert self.session is not None
        with self._status():
            self.session.abort_generation()
            self.session.initiate_generation()

    def _channel(self, name: Any) -> Any:
        assert self.session is not None
        if name not in self.session.channels:
            raise Refusal(f"no channel {name!r}")
        return self.session.channels[name]

    # -- sessions

    def do_open(self, kind: str = "local", resource: str = "Dev1", model: str = "",
                language: str = "", simulate: bool = True, address: str = "127.0.0.1",
                port: Any = 50551, name: str = "", token: str = "", reset: bool = False) -> None:
        if self.session is not None:
            self._close()
        language = language or None  # type: ignore[assignment]
        options: Dict[str, Any] = {}
        server = (address, _number(port, True, "port"))
        with self._status(), self._remote_environment(kind, server, token):
            if kind == "local":
                session = tovik.Session(resource, simulate=simulate, model=model or None,
                                        language=language, reset=reset)
            elif kind == "server":
                session = tovik.Session(resource, simulate=simulate, model=model or None,
                                        language=language, reset=reset, server=server, name=name)
            elif kind == "attach":
                session = tovik.Session.attach(name, *server)
            elif kind == "watch":
                options["DebugSession"] = True
                session = tovik.Session(resource, language=language, options=options)
            else:
                raise Refusal(f"no kind of session {kind!r}: local, server, attach or watch")
        self.session = session
        self.captures.opened()
        self.waveforms = []
        self._shown = {}
        self._settings = None
        product = self._read(lambda: session.instrument_model) or ""
        label = (model if kind in ("local", "server") and simulate and model else None) or \
            self.facts.model_of_product(product)
        self.info = {"kind": kind, "resource": resource if kind != "attach" else None,
                     "model": label, "product": product, "language": language or "en",
                     "read_only": kind == "watch", "server": f"{server[0]}:{server[1]}"
                     if kind != "local" else None, "name": name or None,
                     "channels": list(session.channels), "layout": self.facts.layout(label)}

    @contextlib.contextmanager
    def _remote_environment(self, kind: str, server: Tuple[str, int], token: str) -> Iterator[None]:
        """The GRPC client reads the token file and the debug session reads the
        server's place from the environment when a session opens: set them for
        this opening only. A token typed in the page goes to a file of the
        panel's private folder (mode 0600), never one of the browser's naming."""
        saved = {name: os.environ.get(name) for name in (_TOKEN_FILE, _REMOTE_SERVER)}
        try:
            if kind == "watch":
                os.environ[_REMOTE_SERVER] = f"{server[0]}:{server[1]}"
            if token and kind != "local":
                path = os.path.join(self.private_dir, "server-token")
                descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                with os.fdopen(descriptor, "w") as stream:
                    stream.write(token.strip() + "\n")
                os.environ[_TOKEN_FILE] = path
            yield
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    def do_close(self) -> None:
        self._close()

    def _close(self) -> None:
        session, self.session, self.info = self.session, None, None
        self.waveforms = []
        if session is not None:
            with self._status():
                session.close()

    def close(self) -> None:
        """At exit: closes (or leaves) the session, whatever it says."""
        with contextlib.suppress(Exception):
            self._close()

    @staticmethod
    def _read(read: Callable[[], Any]) -> Any:
        try:
            return read()
        except tovik.Error:
            return None

    # -- settings

    def do_set(self, name: str, value: Any, channel: Optional[str] = None) -> None:
        assert self.session is not None
        if name not in self.facts.attributes:
            raise Refusal(f"no attribute {name!r}")
        fact = self.facts.attributes[name]
        field = {"name": name, "channel": channel if fact["scope"] == "channel" else None}
        owner = self._channel(channel) if fact["scope"] == "channel" else self.session
        converted = self._converted(fact, value, field)
        with self._status(field):
            setattr(owner, name, converted)

    def _converted(self, fact: Dict[str, Any], value: Any, field: Dict[str, Any]) -> Any:
        try:
            choices = fact["choices"]
            if choices and choices["kind"] == "enum":
                names = [choice["name"] for choice in choices["values"]]
                if value not in names:
                    raise Refusal(f"{fact['name']}: one of {', '.join(names)} is expected")
                return getattr(tovik, choices["class"])[value]
            if fact["type"] == "ViBoolean":
                if not isinstance(value, bool):
                    raise Refusal(f"{fact['name']}: true or false is expected")
                return value
            if fact["type"] == "ViString":
                if not isinstance(value, str):
                    raise Refusal(f"{fact['name']}: a text is expected")
                return value
            return _number(value, fact["type"] != "ViReal64", fact["name"])
        except Refusal as refusal:
            refusal.outcome["field"] = field
            raise

    def do_standard_waveform(self, channel: str, waveform: str, amplitude: Any, dc_offset: Any,
                             frequency: Any, start_phase: Any) -> None:
        target = self._channel(channel)
        field = {"name": "standard_waveform", "channel": channel}
        try:
            shape = tovik.Waveform[waveform]
        except (KeyError, TypeError):
            raise Refusal(f"no standard waveform {waveform!r}", field=field) from None
        values = [_number(v, False, what) for v, what in ((amplitude, "amplitude"), (dc_offset, "DC offset"),
                                                           (frequency, "frequency"),
                                                           (start_phase, "start phase"))]
        with self._status(field):
            target.configure_standard_waveform(shape, *values)
            self.session.configure_output_mode(tovik.OutputMode.FUNC)  # type: ignore[union-attr]

    def do_upload(self, channel: str, form: str, name: str, data: bytes, play: bool = True) -> Dict[str, Any]:
        """A waveform from a file the browser read (CSV, or little-endian
        float64 or int16 samples), created on the channel and, when asked,
        played there."""
        target = self._channel(channel)
        field = {"name": "upload", "channel": channel}
        try:
            samples = _csv_samples(data) if form == "csv" else _binary_samples(data, form) \
                if form in _UPLOAD_FORMATS else None
        except Refusal as refusal:
            refusal.outcome["field"] = field
            raise
        if samples is None:
            raise Refusal(f"no file format {form!r}: csv, f64 or i16", field=field)
        with self._status(field):
            handle = target.create_waveform_i16(samples) if form == "i16" else target.create_waveform_f64(samples)
        self.waveforms.append({"handle": handle, "name": name[:80], "samples": int(len(samples))})
        if play:
            with self._status(field):
                target.configure_arb_waveform(handle, target.arb_gain, target.arb_offset)
                self.session.configure_output_mode(tovik.OutputMode.ARB)  # type: ignore[union-attr]
        return {"handle": handle}

    def do_sequence(self, channel: str, steps: List[Dict[str, Any]], play: bool = True) -> Dict[str, Any]:
        target = self._channel(channel)
        field = {"name": "sequence", "channel": channel}
        if not isinstance(steps, list) or not steps:
            raise Refusal("a sequence has at least one step", field=field)
        try:
            handles = [_number(step["waveform"], True, "waveform") for step in steps]
            loops = [_number(step["loops"], True, "loop count") for step in steps]
        except (KeyError, TypeError):
            raise Refusal("each step names a waveform and a loop count", field=field) from None
        assert self.session is not None
        with self._status(field):
            handle = self.session.create_arb_sequence(handles, loops)
            if play:
                target.configure_arb_sequence(handle, target.arb_gain, target.arb_offset)
                self.session.configure_output_mode(tovik.OutputMode.SEQ)
        return {"handle": handle}

    # -- generation

    def do_initiate(self) -> None:
        with self._status():
            self.session.initiate_generation()  # type: ignore[union-attr]

    def do_abort(self) -> None:
        with self._status():
            self.session.abort_generation()  # type: ignore[union-attr]

    def do_trigger(self) -> None:
        with self._status():
            self.session.send_software_edge_trigger(tovik.SoftwareTrigger.START_TRIGGER, "")  # type: ignore[union-attr]

    def do_reset(self) -> None:
        with self._status():
            self.session.reset()  # type: ignore[union-attr]
        self.waveforms = []

    def do_self_test(self) -> Dict[str, Any]:
        with self._status():
            result = self.session.self_test()  # type: ignore[union-attr]
        return {"self_test": {"result": result.self_test_result, "message": result.self_test_message}}

    # -- settings as files of the browser

    def do_export(self) -> Dict[str, Any]:
        with self._status():
            data = self.session.export_attribute_configuration_buffer()  # type: ignore[union-attr]
        model = (self.info or {}).get("model") or "settings"
        return {"download": {"name": f"tovik-{re.sub(r'[^A-Za-z0-9]+', '', model)}-settings.bin",
                             "data": base64.b64encode(data).decode()}}

    def do_import(self, data: bytes) -> None:
        with self._status():
            self.session.import_attribute_configuration_buffer(data)  # type: ignore[union-attr]

    def do_refresh(self) -> None:
        pass

    # ------------------------------------------------------------- reading

    def refresh(self, force: bool = False) -> Dict[str, Any]:
        """What changed since the last refresh: the session (when opened or
        closed), its settings and hardware state, and the plots of new
        captures. The reads are not the user's: their trace lines are
        skipped."""
        update: Dict[str, Any] = {}
        session = self.session
        if force:
            update["session"] = self.info
        if session is None:
            self._settings = None
            self.trace.skip()
            return update
        settings = self._read(session.snapshot) or {"session": {}, "channels": {}}
        state = self._read(session.get_hardware_state)
        current = {"session": {k: _plain(v) for k, v in settings["session"].items()},
                   "channels": {c: {k: _plain(v) for k, v in values.items()}
                                for c, values in settings["channels"].items()},
                   "hardware_state": state.name if state is not None else None,
                   "waveforms": list(self.waveforms)}
        if force or current != self._settings:
            update["state"] = current
            self._settings = current
        plots = {}
        channels = self.info["channels"] if self.info else []
        local = self.info["kind"] == "local" if self.info else True
        for channel, (run, key) in self.captures.latest(session, local, channels).items():
            if force or self._shown.get(channel) != key:
                plot = self.captures.plot(channel, run, key)
                if plot is not None:
                    plots[channel] = plot
                    self._shown[channel] = key
        if plots:
            update["plots"] = plots
        self.trace.skip()
        return update

    def poll(self, follow_settings: bool) -> Dict[str, Any]:
        """A look at the session between actions: the whole snapshot when
        another program may change it, else only the hardware state and the
        captures (a generation that ends, a capture written again)."""
        if self.session is None:
            return {}
        if follow_settings:
            return self.refresh()
        update: Dict[str, Any] = {}
        state = self._read(self.session.get_hardware_state)
        name = state.name if state is not None else None
        if self._settings is not None and name != self._settings["hardware_state"]:
            return self.refresh()
        if name in _RUNNING:
            return self.refresh()
        self.trace.skip()
        return update

    def resources(self) -> Dict[str, Any]:
        try:
            return {"resources": [{"name": n, "product": p} for n, p in self.native.resources()]}
        except OSError as error:
            return {"resources": [], "resources_error": str(error)}
