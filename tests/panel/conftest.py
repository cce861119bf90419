"""tovik-panel's tests run the built command as a user does, on 127.0.0.1
and free ports, against the simulated generator, with the build's error
files as the shared directory. The browser tests drive Debian's headless
Chromium through Selenium. Every wait is bounded.

CTest (tests/panel/CMakeLists.txt) names the programs: TOVIK_PANEL (the
panel), TOVIK_SERVER (tovik-server), TOVIK_PANEL_DRIVER (a C program that
drives a session on a server), and the build tree, TOVIK_BUILD_DIR."""

import asyncio
import json
import os
import re
import subprocess
import tempfile
import time
from typing import Any, Dict, List, Optional

import aiohttp
import pytest

PANEL = os.environ["TOVIK_PANEL"]
SERVER = os.environ.get("TOVIK_SERVER", "")
DRIVER = os.environ.get("TOVIK_PANEL_DRIVER", "")
REMOTE_LIBRARY_PATH = os.environ.get("TOVIK_REMOTE_LIBRARY_PATH", "")
BUILD_DIR = os.environ["TOVIK_BUILD_DIR"]
WAIT = 10.0
# What headless Chromium needs as root in a container, and nothing that
# reaches beyond this machine.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=1400,1800"]
# A device the system configuration stand-in lists: a PXI GH (product 0x7111).
DEVICE = "PXI1Slot3"
DEVICES = f"device {DEVICE}\n  int32 0x1024000 1\n  uint32 0x1005000 0x7111\n  string 0x1007000 0123ABCD\n  bool 0x1009000 0\n"


def started(process: subprocess.Popen, pattern: str, what: str) -> "re.Match[str]":
    """The first line of the process's standard output that matches, read
    within WAIT seconds."""
    deadline = time.monotonic() + WAIT
    line = ""
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        match = re.search(pattern, line)
        if match:
            return match
        if not line and process.poll() is not None:
            break
    process.kill()
    errors = process.stderr.read()[-3000:] if process.stderr else ""
    raise AssertionError(f"{what} did not start: {line!r} {errors}")


def stop(process: subprocess.Popen) -> None:
    process.terminate()
    try:
        process.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=WAIT)


class Panel:
    def __init__(self, process: subprocess.Popen, url: str, log: str) -> None:
        self.process = process
        self.url = url
        self.port = int(url.rstrip("/").rsplit(":", 1)[1])
        self.origin = url.rstrip("/")
        self._log = log

    def log(self) -> str:
        """What the panel wrote to its standard error so far."""
        with open(self._log, encoding="utf-8") as stream:
            return stream.read()


@pytest.fixture
def devices(tmp_path):
    """The system configuration stand-in's file, listing DEVICE."""
    path = tmp_path / "devices.conf"
    path.write_text(DEVICES)
    return str(path)


@pytest.fixture
def start_panel(devices, tmp_path):
    """Starts tovik-panel on a free port (extra arguments as given)."""
    panels: List[Panel] = []

    def start(*arguments: str, env: Optional[Dict[str, str]] = None) -> Panel:
        environment = dict(os.environ, VOSYSAPI_STANDIN_CONFIG=devices, **(env or {}))
        log = str(tmp_path / f"panel-{len(panels)}.log")
        with open(log, "w", encoding="utf-8") as errors:
            process = subprocess.Popen([PANEL, "--port", "0", *arguments], stdout=subprocess.PIPE,
                                       stderr=errors, text=True, env=environment)
        try:
            url = started(process, r"listening on (\S+)", "tovik-panel").group(1)
        except AssertionError as error:
            raise AssertionError(f"{error}: {open(log, encoding='utf-8').read()[-3000:]}") from None
        panel = Panel(process, url, log)
        panels.append(panel)
        return panel

    yield start
    for panel in panels:
        stop(panel.process)


@pytest.fixture
def panel(start_panel):
    return start_panel()


@pytest.fixture
def tovik_server(devices, tmp_path):
    """(port, capture folder) of a tovik-server on a free port, capturing."""
    captures = tmp_path / "server-captures"
    captures.mkdir()
    environment = dict(os.environ, VOSYSAPI_STANDIN_CONFIG=devices, TOVIK_SIM_CAPTURE_DIR=str(captures),
                       LD_LIBRARY_PATH=REMOTE_LIBRARY_PATH)
    process = subprocess.Popen([SERVER, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env=environment)
    port = int(started(process, r"listening on \S+:(\d+)", "tovik-server").group(1))
    yield port, str(captures)
    stop(process)


@pytest.fixture
def browser():
    """Opens headless Chromium windows, each with a fresh profile."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    drivers = []

    def open_browser():
        options = webdriver.ChromeOptions()
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="tovik-panel-chromium-"))
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.set_page_load_timeout(WAIT)
        driver.set_script_timeout(WAIT)
        drivers.append(driver)
        return driver

    yield open_browser
    for driver in drivers:
        driver.quit()


class Client:
    """The page's WebSocket protocol, spoken from a test."""

    def __init__(self, panel: Panel, headers: Optional[Dict[str, str]] = None) -> None:
        self.panel = panel
        self.headers = {"Origin": panel.origin, **(headers or {})}
        self.messages: List[Dict[str, Any]] = []
        self._next = 1

    async def __aenter__(self) -> "Client":
        self._http = aiohttp.ClientSession(timeout=aiohttp.ClientTimeout(total=WAIT))
        self.socket = await self._http.ws_connect(self.panel.url + "ws", headers=self.headers)
        self.hello = await self.receive("hello")
        return self

    async def __aexit__(self, *_: Any) -> None:
        await self.socket.close()
        await self._http.close()

    async def receive(self, kind: str) -> Dict[str, Any]:
        while True:
            message = json.loads(await asyncio.wait_for(self.socket.receive_str(), WAIT))
            self.messages.append(message)
            if message["type"] == kind:
                return message

    async def act(self, action: str, **fields: Any) -> Dict[str, Any]:
        ident, self._next = self._next, self._next + 1
        await self.socket.send_str(json.dumps({"id": ident, "action": action, **fields}))
        while True:
            message = await self.receive("outcome")
            if message["id"] == ident:
                return message["outcome"]

    def latest(self, kind: str) -> Dict[str, Any]:
        return [m for m in self.messages if m["type"] == kind][-1]

    async def post(self, path: str, body: bytes) -> Dict[str, Any]:
        """A POST of the page; what it made the panel broadcast has arrived
        on the socket when it returns (a no-op action behind it)."""
        async with self._http.post(self.panel.url + path, data=body, headers=self.headers) as reply:
            outcome = await reply.json()
        await self.act("refresh")
        return outcome


def run(coroutine: Any) -> Any:
    return asyncio.run(coroutine)
