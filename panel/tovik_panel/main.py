"""tovik-panel's command line, and the environment the library runs in."""

import argparse
import atexit
import ipaddress
import logging
import os
import shutil
import ssl
import stat
import sys
import tempfile
from typing import List, Optional

from . import _location

USAGE = """\
usage: tovik-panel [--address ADDR] [--port PORT] [--tls-cert FILE --tls-key FILE]
                   [--token-file FILE] [--remote-captures FOLDER]
       tovik-panel --help | --version"""

HELP = USAGE + """

A front panel of a waveform generator in the browser: serves a page on
127.0.0.1 from which a local session (a simulated model, or a device the
system configuration lists) or a session a tovik-server holds is opened,
joined or watched read-only; prints "listening on URL" once it serves.

  --address ADDR          listen on ADDR (default 127.0.0.1); another address
                          wants --token-file, and TLS unless on loopback
  --port PORT             TCP port (default 50552; 0 picks a free one)
  --tls-cert FILE, --tls-key FILE
                          serve HTTPS with this certificate chain and key
  --token-file FILE       browsers must log in with the token on the file's
                          first line; the file must be its owner's alone
  --remote-captures FOLDER
                          the TOVIK_SIM_CAPTURE_DIR of a tovik-server on this
                          machine: plots of its sessions' output
  --help, --version       print this or the version, and exit

See tovik-panel(1)."""

DEFAULT_PORT = 50552
# Exit statuses, as tovik-server's: 1 the server could not start, 2 a usage
# or option-file error.
FAILED, USAGE_ERROR = 1, 2


class Usage(Exception):
    pass


class Arguments(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        raise Usage(message)


def parse(argv: List[str]) -> argparse.Namespace:
    parser = Arguments(prog="tovik-panel", add_help=False)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--token-file")
    parser.add_argument("--remote-captures")
    parser.add_argument("--help", action="store_true")
    parser.add_argument("--version", action="store_true")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        raise Usage(f"--port {args.port}: a port is 0 to 65535")
    if bool(args.tls_cert) != bool(args.tls_key):
        raise Usage("--tls-cert and --tls-key go together")
    return args


def on_library_path() -> bool:
    """The library loads the simulator, the stand-ins and the remote families
    by name, as the tools do from their run path: the panel runs with their
    folders first on the library path (it starts itself again once so)."""
    wanted = [folder for folder in dict.fromkeys(_location.LIBRARY_PATH) if os.path.isdir(folder)]
    current = os.environ.get("LD_LIBRARY_PATH", "")
    if current.split(":")[:len(wanted)] == wanted:
        return True
    os.environ["LD_LIBRARY_PATH"] = ":".join(wanted + ([current] if current else []))
    return False


def read_token(path: str) -> str:
    """The token file's first line; the file must be its owner's alone, as
    tovik-server (and SSH for a key) demands."""
    try:
        mode = os.stat(path).st_mode
        with open(path, encoding="utf-8") as stream:
            token = stream.readline().strip()
    except (OSError, UnicodeDecodeError) as error:
        raise Usage(f"--token-file {path}: {error}") from None
    if mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise Usage(f"--token-file {path}: the file is readable by others (mode {stat.S_IMODE(mode):04o}); "
                    f"chmod 600 it")
    if not token:
        raise Usage(f"--token-file {path}: the first line holds no token")
    return token


def loopback(address: str) -> bool:
    try:
        return ipaddress.ip_address(address).is_loopback
    except ValueError:
        return address == "localhost"


def private_folder() -> str:
    """The panel's own folder: the captures of its local sessions, its trace,
    a token typed in the page. Mode 0700, removed when the panel ends."""
    folder = tempfile.mkdtemp(prefix="tovik-panel-")
    atexit.register(shutil.rmtree, folder, True)
    os.mkdir(os.path.join(folder, "captures"), 0o700)
    return folder


def main(argv: List[str]) -> int:
    try:
        args = parse(argv[1:])
    except Usage as error:
        print(f"tovik-panel: {error}\n{USAGE}", file=sys.stderr)
        return USAGE_ERROR
    if args.help:
        print(HELP)
        return 0
    if not on_library_path():
        os.execv(sys.executable, [sys.executable, *argv])
    sys.path.insert(0, _location.PYTHON_DIR)
    folder = private_folder()
    # Before the library loads: the trace logger writes readable lines into
    # the panel's folder, the simulator captures there.
    os.environ.update({"SNOOPR_ENABLE": "1", "SNOOPR_FORMAT": "readable",
                       "SNOOPR_LOG_FILE": os.path.join(folder, "calls.trace"),
                       "TOVIK_SIM_CAPTURE_DIR": os.path.join(folder, "captures")})
    try:
        import tovik
    except ImportError as error:
        print(f"tovik-panel: the tovik Python package is missing ({error}); install the python "
              f"component beside the tools", file=sys.stderr)
        return FAILED
    if args.version:
        print(f"tovik-panel {_location.VERSION}\nlibtovik.so.1 {tovik.version()}")
        return 0
    return run(args, folder)


def run(args: argparse.Namespace, folder: str) -> int:
    logging.basicConfig(format="tovik-panel: %(message)s", level=logging.INFO)
    try:
        token = read_token(args.token_file) if args.token_file else None
    except Usage as error:
        print(f"tovik-panel: {error}", file=sys.stderr)
        return USAGE_ERROR
    context: Optional[ssl.SSLContext] = None
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        try:
            context.load_cert_chain(args.tls_cert, args.tls_key)
        except (OSError, ssl.SSLError) as error:
            print(f"tovik-panel: --tls-cert/--tls-key: {error}", file=sys.stderr)
            return USAGE_ERROR
    if not loopback(args.address):
        if token is None:
            print(f"tovik-panel: warning: {args.address} without --token-file: whoever reaches the "
                  f"port drives the devices", file=sys.stderr)
        if context is None:
            print(f"tovik-panel: warning: {args.address} without TLS: the token and the settings "
                  f"cross the network in clear", file=sys.stderr)

    from .device import Device
    from .layout import Facts
    from .native import Native
    from .output import Captures
    from .server import Panel, serve
    from .trace import TraceFile

    native = Native()
    device = Device(Facts(), native, Captures(native, args.remote_captures),
                    TraceFile(os.environ["SNOOPR_LOG_FILE"]), folder)
    panel = Panel(device, token, context is not None)
    scheme = "https" if context else "http"
    host = f"[{args.address}]" if ":" in args.address else args.address

    def ready(port: int) -> None:
        print(f"listening on {scheme}://{host}:{port}/", flush=True)

    try:
        serve(panel, args.address, args.port, context, ready)
    except OSError as error:
        print(f"tovik-panel: cannot listen on {host}:{args.port}: {error.strerror or error}",
              file=sys.stderr)
        return FAILED
    return 0
