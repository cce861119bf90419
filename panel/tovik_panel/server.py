"""The panel's web server: the page, one WebSocket per browser, uploads.

Safe by default, as a local service that a browser reaches must be:
- a request must name this server as its Host (127.0.0.1, localhost or
  [::1] with the port, or the address it was told to listen on): a page of
  another site whose name resolves to this machine (DNS rebinding) is
  refused;
- everything that acts (the WebSocket, every POST) must come from the
  panel's own origin, and nothing is shared with other origins (no CORS
  header, a Content-Security-Policy, no framing): a page of another site
  cannot drive the generator through the user's browser;
- with a token, nothing but the page itself is served until the browser
  logged in with it (a cookie of this panel, SameSite=Strict);
- the panel never opens a file a browser names: uploads and imports arrive
  as request bodies, exports leave as data the browser saves.
"""

import asyncio
import collections
import concurrent.futures
import hmac
import json
import logging
import os
import secrets
import signal
import ssl
from typing import Any, Awaitable, Callable, Deque, Dict, Optional, Set, Tuple

from aiohttp import WSMsgType, web

from .device import Device, Refusal

log = logging.getLogger("tovik-panel")

WEB_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web")
STATIC = {"/": ("index.html", "text/html"), "/panel.js": ("panel.js", "text/javascript"),
          "/panel.css": ("panel.css", "text/css")}
# Limits: browsers at once, one WebSocket message, one upload.
MAX_VIEWERS = 32
MAX_MESSAGE = 1 << 20
MAX_UPLOAD = 256 << 20
# How often the panel looks at a session between actions: often enough that
# a change another program makes shows within a second.
POLL_SECONDS = 0.4
LOG_KEPT = 1000
COOKIE = "tovik-panel"
LOGINS_KEPT = 256


class Panel:
    def __init__(self, device: Device, token: Optional[str], tls: bool) -> None:
        self.device = device
        self.token = token
        self.tls = tls
        self.allowed_hosts: Set[str] = set()
        self.logins: Deque[str] = collections.deque(maxlen=LOGINS_KEPT)
        self.viewers: Set[web.WebSocketResponse] = set()
        self.worker = concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix="tovik-panel-device")
        self.session: Optional[Dict[str, Any]] = None
        self.state: Optional[Dict[str, Any]] = None
        self.plots: Dict[str, Dict[str, Any]] = {}
        self.log: Deque[str] = collections.deque(maxlen=LOG_KEPT)
        self.resources: Dict[str, Any] = {"resources": []}
        self.pages = {path: open(os.path.join(WEB_DIR, name), "rb").read()  # noqa: SIM115
                      for path, (name, _type) in STATIC.items()}

    # ------------------------------------------------------------ guards

    def allow(self, address: str, port: int) -> None:
        names = {"127.0.0.1", "localhost", "[::1]"}
        names.add(f"[{address}]" if ":" in address else address)
        self.allowed_hosts = {f"{name}:{port}" for name in names}
        if port == (443 if self.tls else 80):
            self.allowed_hosts |= names

    def origin(self, request: web.Request) -> str:
        return f"{'https' if self.tls else 'http'}://{request.host}"

    def logged_in(self, request: web.Request) -> bool:
        if self.token is None:
            return True
        bearer = request.headers.get("Authorization", "")
        if bearer.startswith("Bearer ") and hmac.compare_digest(bearer[7:].encode(), self.token.encode()):
            return True
        cookie = request.cookies.get(COOKIE, "")
        return any(hmac.compare_digest(cookie.encode(), login.encode()) for login in self.logins)

    @web.middleware
    async def guard(self, request: web.Request,
                    handler: Callable[[web.Request], Awaitable[web.StreamResponse]]) -> web.StreamResponse:
        refusal = self.refusal(request)
        if refusal is not None:
            status, reason = refusal
            log.warning("refused %s %s from %s: %s", request.method, request.path, request.remote, reason)
            response: web.StreamResponse = web.Response(status=status, text=reason + "\n")
        else:
            response = await handler(request)
        if not response.prepared:
            host = request.host
            response.headers["Content-Security-Policy"] = (
                f"default-src 'self'; connect-src 'self' ws://{host} wss://{host}; img-src 'self' data: blob:; "
                "frame-ancestors 'none'; base-uri 'none'; form-action 'none'; object-src 'none'")
            response.headers["X-Content-Type-Options"] = "nosniff"
            response.headers["X-Frame-Options"] = "DENY"
            response.headers["Referrer-Policy"] = "no-referrer"
            response.headers["Cache-Control"] = "no-store"
            response.headers["Cross-Origin-Resource-Policy"] = "same-origin"
        return response

    def refusal(self, request: web.Request) -> Optional[Tuple[int, str]]:
        """Why a request is refused (HTTP status, reason), or None."""
        if request.headers.get("Host") not in self.allowed_hosts:
            return 421, "this panel answers only requests addressed to it by its own address"
        acting = request.method not in ("GET", "HEAD") or request.path == "/ws"
        origin = request.headers.get("Origin")
        if acting and origin != self.origin(request):
            return 403, "cross-origin request refused: only the panel's own page may act"
        if request.headers.get("Sec-Fetch-Site") == "cross-site" and \
                request.headers.get("Sec-Fetch-Mode") != "navigate":
            return 403, "cross-origin request refused"
        if request.path not in STATIC and request.path != "/login" and not self.logged_in(request):
            return 401, "log in with the panel's token first"
        return None

    # ------------------------------------------------------------ routes

    async def page(self, request: web.Request) -> web.Response:
        return web.Response(body=self.pages[request.path], content_type=STATIC[request.path][1],
                            charset="utf-8")

    async def login_state(self, request: web.Request) -> web.Response:
        return web.json_response({"needed": self.token is not None, "logged_in": self.logged_in(request)})

    async def login(self, request: web.Request) -> web.Response:
        try:
            given = (await request.json()).get("token", "")
        except (ValueError, AttributeError):
            given = ""
        if self.token is None:
            return web.json_response({"ok": True})
        if not isinstance(given, str) or not hmac.compare_digest(given.strip().encode(), self.token.encode()):
            log.warning("refused a login from %s: wrong token", request.remote)
            await asyncio.sleep(0.5)  # a guesser gets two tries a second
            return web.json_response({"ok": False, "error": "wrong token"}, status=401)
        login = secrets.token_urlsafe(32)
        self.logins.append(login)
        response = web.json_response({"ok": True})
        response.set_cookie(COOKIE, login, httponly=True, samesite="Strict", secure=self.tls, path="/")
        return response

    async def upload(self, request: web.Request) -> web.Response:
        """A waveform file (POST /api/upload?channel=&format=&name=&play=)."""
        query = request.query
        arguments = {"channel": query.get("channel", ""), "form": query.get("format", "csv"),
                     "name": query.get("name", "waveform"), "play": query.get("play", "1") == "1",
                     "data": await request.read()}
        return web.json_response(await self.act("upload", arguments))

    async def import_settings(self, request: web.Request) -> web.Response:
        return web.json_response(await self.act("import", {"data": await request.read()}))

    async def socket(self, request: web.Request) -> web.StreamResponse:
        if len(self.viewers) >= MAX_VIEWERS:
            return web.Response(status=503, text=f"at most {MAX_VIEWERS} browsers view a panel\n")
        viewer = web.WebSocketResponse(max_msg_size=MAX_MESSAGE, heartbeat=None)
        await viewer.prepare(request)
        self.viewers.add(viewer)
        try:
            await viewer.send_json(self.hello())
            async for message in viewer:
                if message.type != WSMsgType.TEXT:
                    break
                try:
                    command = json.loads(message.data)
                    ident, action = command.pop("id", None), command.pop("action")
                except (ValueError, KeyError, AttributeError, TypeError):
                    await viewer.send_json({"type": "outcome", "id": None,
                                            "outcome": Refusal("a message is a JSON object with an action").outcome})
                    continue
                outcome = await self.act(str(action), command)
                if not viewer.closed:
                    await viewer.send_json({"type": "outcome", "id": ident, "outcome": outcome})
        finally:
            self.viewers.discard(viewer)
        return viewer

    # ------------------------------------------------------------ acting

    def hello(self) -> Dict[str, Any]:
        facts = self.device.facts
        return {"type": "hello", "models": list(facts.models), "languages": facts.languages,
                **self.resources, "session": self.session, "state": self.state,
                "plots": list(self.plots.values()), "log": list(self.log)}

    async def act(self, action: str, arguments: Dict[str, Any]) -> Dict[str, Any]:
        """Runs an action on the worker; every viewer sees what it changed,
        the caller gets its outcome."""
        if action == "resources":
            self.resources = await self.call(self.device.resources)
            await self.broadcast({"type": "resources", **self.resources})
            return {"code": 0}
        done = await self.call(self.device.perform, action, arguments)
        await self.publish(done["update"])
        outcome: Dict[str, Any] = done["outcome"]
        return outcome

    async def call(self, function: Callable[..., Any], *arguments: Any) -> Any:
        return await asyncio.get_running_loop().run_in_executor(self.worker, function, *arguments)

    async def publish(self, update: Dict[str, Any]) -> None:
        if "session" in update:
            self.session = update["session"]
            self.plots = {}
            if self.session is None:
                self.state = None
            await self.broadcast({"type": "session", "session": self.session})
        if "state" in update:
            self.state = update["state"]
            await self.broadcast({"type": "state", "state": self.state})
        for channel, plot in update.get("plots", {}).items():
            self.plots[channel] = plot
            await self.broadcast({"type": "plot", **plot})
        if update.get("log"):
            self.log.extend(update["log"])
            await self.broadcast({"type": "log", "lines": update["log"]})

    async def broadcast(self, message: Dict[str, Any]) -> None:
        text = json.dumps(message)
        for viewer in list(self.viewers):
            if not viewer.closed:
                try:
                    await viewer.send_str(text)
                except ConnectionError:
                    self.viewers.discard(viewer)

    async def watch(self) -> None:
        """Follows the session between actions while someone looks: a session
        of a server may change under another client's hands at any time, a
        local one only by generating."""
        while True:
            await asyncio.sleep(POLL_SECONDS)
            if not self.viewers or self.session is None:
                continue
            follow = self.session["kind"] != "local"
            try:
                await self.publish(await self.call(self.device.poll, follow))
            except Exception:  # noqa: BLE001 (the next look tries again; the log says why)
                log.exception("looking at the session failed")


def application(panel: Panel) -> web.Application:
    app = web.Application(middlewares=[panel.guard], client_max_size=MAX_UPLOAD)
    for path in STATIC:
        app.router.add_get(path, panel.page)
    app.router.add_get("/login", panel.login_state)
    app.router.add_post("/login", panel.login)
    app.router.add_get("/ws", panel.socket)
    app.router.add_post("/api/upload", panel.upload)
    app.router.add_post("/api/import", panel.import_settings)
    return app


async def _serve(panel: Panel, address: str, port: int, context: Optional[ssl.SSLContext],
                 ready: Callable[[int], None]) -> None:
    runner = web.AppRunner(application(panel), access_log=None, handle_signals=False)
    await runner.setup()
    # reuse_port off: the port is this panel's alone.
    site = web.TCPSite(runner, address, port, ssl_context=context, reuse_port=False)
    await site.start()
    bound = site._server.sockets[0].getsockname()[1]  # type: ignore[union-attr]
    panel.allow(address, bound)
    panel.resources = await panel.call(panel.device.resources)
    ready(bound)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(number, stop.set)
    watcher = asyncio.create_task(panel.watch())
    await stop.wait()
    watcher.cancel()
    for viewer in list(panel.viewers):
        await viewer.close()
    await runner.cleanup()
    await panel.call(panel.device.close)
    panel.worker.shutdown()


def serve(panel: Panel, address: str, port: int, context: Optional[ssl.SSLContext],
          ready: Callable[[int], None]) -> None:
    asyncio.run(_serve(panel, address, port, context, ready))

