"""tovik-panel's server without a browser: what it refuses to whom, its
token, and the actions of its protocol with files the browser sends."""

import http.client
import os
import struct
import subprocess

import pytest

from conftest import PANEL, WAIT, Client, run

SETTINGS_CHANNEL = "0"


def request(panel, method, path, headers, body=None):
    """(status, body) of a raw request: the test sets every header itself."""
    connection = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=WAIT)
    connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    for name, value in headers.items():
        connection.putheader(name, value)
    if body is not None:
        connection.putheader("Content-Length", str(len(body)))
    connection.endheaders(body)
    reply = connection.getresponse()
    text = reply.read().decode("utf-8", "replace")
    connection.close()
    return reply.status, text, reply


UPGRADE = {"Connection": "Upgrade", "Upgrade": "websocket", "Sec-WebSocket-Version": "13",
           "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ=="}


def test_requests_from_elsewhere_are_refused(panel):
    own = f"127.0.0.1:{panel.port}"
    cases = [
        # (what, method, path, headers, status)
        ("the page", "GET", "/", {"Host": own}, 200),
        ("the page by name", "GET", "/", {"Host": f"localhost:{panel.port}"}, 200),
        ("a rebound name", "GET", "/", {"Host": f"attacker.example:{panel.port}"}, 421),
        ("another port", "GET", "/", {"Host": f"127.0.0.1:{panel.port + 1}"}, 421),
        ("no host", "GET", "/", {}, 421),
        ("the socket", "GET", "/ws", {"Host": own, "Origin": f"http://{own}", **UPGRADE}, 101),
        ("the socket from another site", "GET", "/ws",
         {"Host": own, "Origin": "http://attacker.example", **UPGRADE}, 403),
        ("the socket from another port", "GET", "/ws",
         {"Host": own, "Origin": f"http://127.0.0.1:{panel.port + 1}", **UPGRADE}, 403),
        ("the socket without an origin", "GET", "/ws", {"Host": own, **UPGRADE}, 403),
        ("the socket of a rebound name", "GET", "/ws",
         {"Host": f"attacker.example:{panel.port}", "Origin": f"http://attacker.example:{panel.port}",
          **UPGRADE}, 421),
        ("an upload from another site", "POST", "/api/upload?channel=0",
         {"Host": own, "Origin": "null"}, 403),
        ("an upload without an origin", "POST", "/api/import", {"Host": own}, 403),
        ("a script of another site", "GET", "/panel.js",
         {"Host": own, "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors"}, 403),
        ("a file of the host", "GET", "/../../etc/passwd", {"Host": own}, 404),
    ]
    for what, method, path, headers, status in cases:
        got, text, reply = request(panel, method, path, headers, b"" if method == "POST" else None)
        assert got == status, f"{what}: {got} {text[:200]}"
        if status != 101:
            assert reply.getheader("Access-Control-Allow-Origin") is None, what
    _, _, reply = request(panel, "GET", "/", {"Host": own})
    assert "frame-ancestors 'none'" in reply.getheader("Content-Security-Policy")
    assert reply.getheader("X-Frame-Options") == "DENY"


def test_a_token_guards_everything_but_the_page(start_panel, tmp_path):
    token = tmp_path / "token"
    token.write_text("s3cret-panel-token\n")
    token.chmod(0o644)
    refused = subprocess.run([PANEL, "--port", "0", "--token-file", str(token)], capture_output=True,
                             text=True, timeout=WAIT)
    assert refused.returncode == 2 and "chmod 600" in refused.stderr
    token.chmod(0o600)
    panel = start_panel("--token-file", str(token))
    own = {"Host": f"127.0.0.1:{panel.port}", "Origin": panel.origin}
    assert request(panel, "GET", "/", own)[0] == 200
    assert request(panel, "GET", "/ws", {**own, **UPGRADE})[0] == 401
    assert request(panel, "POST", "/api/import", own, b"x")[0] == 401
    status, _, _ = request(panel, "POST", "/login", {**own, "Content-Type": "application/json"},
                           b'{"token": "guess"}')
    assert status == 401
    status, _, reply = request(panel, "POST", "/login", {**own, "Content-Type": "application/json"},
                               b'{"token": "s3cret-panel-token"}')
    assert status == 200
    cookie = reply.getheader("Set-Cookie")
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    assert request(panel, "GET", "/ws", {**own, **UPGRADE, "Cookie": cookie.split(";")[0]})[0] == 101
    # A login from another site is refused before the token is looked at.
    assert request(panel, "POST", "/login", {**own, "Origin": "http://attacker.example"},
                   b'{"token": "s3cret-panel-token"}')[0] == 403

    async def scripted():
        async with Client(panel, {"Authorization": "Bearer s3cret-panel-token"}) as client:
            return await client.act("open", kind="local", model="GE")
    assert run(scripted())["code"] == 0


def test_uploads_are_converted_exactly_or_refused(panel):
    async def scenario():
        async with Client(panel) as client:
            assert (await client.act("open", kind="local", model="GH"))["code"] == 0
            cases = [
                # (format, bytes, refusal or None)
                ("csv", b"volts\n0\n0.5\n-0.5\n1\n", None),
                ("csv", b"time_s,volts\n0,0.25\n1e-3,-0.25\n", None),
                ("csv", b"0\n0.5\nhalf\n1\n", "line 3"),
                ("csv", b"0\n1_0\n", "line 2"),
                ("csv", b"", "no samples"),
                ("f64", struct.pack("<4d", 0, 0.5, -0.5, 1), None),
                ("f64", b"\0" * 12, "multiple of 8"),
                ("i16", struct.pack("<4h", 0, 16384, -16384, 32767), None),
                ("i16", b"\0" * 3, "multiple of 2"),
                ("f64", struct.pack("<2d", 0, 2.0), "0xBFFA"),  # beyond full scale: the generator says
            ]
            handles = []
            for form, body, refusal in cases:
                outcome = await client.post(f"api/upload?channel=0&format={form}&name=w&play=0", body)
                if refusal is None:
                    assert outcome["code"] == 0, (form, body, outcome)
                    handles.append(outcome["handle"])
                else:
                    text = f"{outcome['description']} 0x{outcome['code'] & 0xFFFFFFFF:08X}"
                    assert refusal in text, (form, body, outcome)
                    assert outcome["field"] == {"name": "upload", "channel": "0"}
            state = client.latest("state")["state"]
            assert [w["samples"] for w in state["waveforms"]] == [4, 2, 4, 4]
            # A sequence of two of them, played on channel 1.
            outcome = await client.act("sequence", channel="1", play=True,
                                       steps=[{"waveform": handles[0], "loops": 2},
                                              {"waveform": handles[2], "loops": 1}])
            assert outcome["code"] == 0, outcome
            outcome = await client.act("sequence", channel="1", steps=[{"waveform": 9999, "loops": 1}])
            assert outcome["code"] < 0 and outcome["field"]["name"] == "sequence"
    run(scenario())


def test_settings_leave_and_come_back_as_data_of_the_browser(panel):
    async def scenario():
        async with Client(panel) as client:
            await client.act("open", kind="local", model="GH")
            await client.act("set", name="func_frequency", channel="0", value="2500")
            exported = await client.act("export")
            data = exported["download"]["data"]
            assert exported["download"]["name"].endswith(".bin")
            await client.act("reset")
            assert client.latest("state")["state"]["channels"]["0"]["func_frequency"] == 1000.0
            import base64
            outcome = await client.post("api/import", base64.b64decode(data))
            assert outcome["code"] == 0, outcome
            assert client.latest("state")["state"]["channels"]["0"]["func_frequency"] == 2500.0
            refused = await client.post("api/import", b"not settings")
            assert refused["code"] < 0 and refused["description"]
    run(scenario())
    assert not [name for name in os.listdir(".") if name.startswith("tovik-")]  # nothing written here


def test_values_are_taken_as_written_or_refused(panel):
    async def scenario():
        async with Client(panel) as client:
            await client.act("open", kind="local", model="GH")
            cases = [
                # (name, channel, value, accepted)
                ("func_frequency", "0", "2.5e3", True),
                ("func_frequency", "0", "2,5e3", False),
                ("func_frequency", "0", "inf", False),
                ("burst_count", "0", "3", True),
                ("burst_count", "0", "3.0", False),
                ("burst_count", "0", "4294967299", False),  # not narrowed to 3
                ("output_enabled", "1", True, True),
                ("output_enabled", "1", "yes", False),
                ("func_waveform", "0", "SQUARE", True),
                ("func_waveform", "0", "2", False),
                ("output_mode", None, "SEQ", True),
                ("no_such_attribute", None, "1", False),
            ]
            for name, channel, value, accepted in cases:
                outcome = await client.act("set", name=name, channel=channel, value=value)
                assert (outcome["code"] == 0 and not outcome.get("description")) == accepted, \
                    (name, value, outcome)
            settings = client.latest("state")["state"]
            assert settings["channels"]["0"]["func_frequency"] == 2500.0
            assert settings["channels"]["0"]["burst_count"] == 3
            assert settings["channels"]["0"]["func_waveform"] == "SQUARE"
            assert settings["session"]["output_mode"] == "SEQ"
            # Every viewer sees the trace lines of the accepted calls.
            lines = [line for m in client.messages if m["type"] == "log" for line in m["lines"]]
            assert any("tovik_SetAttributeViInt32" in line and "burst_count" not in line and
                       "attributeValue=3" in line for line in lines), lines
    run(scenario())


@pytest.mark.parametrize("arguments, status, said", [
    (["--port", "70000"], 2, "0 to 65535"),
    (["--tls-cert", "x.pem"], 2, "go together"),
    (["--bogus"], 2, "unrecognized arguments"),
])
def test_a_wrong_command_line_is_a_usage_error(arguments, status, said):
    done = subprocess.run([PANEL, *arguments], capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == status and said in done.stderr and "usage: tovik-panel" in done.stderr


def test_a_busy_port_is_refused(panel):
    done = subprocess.run([PANEL, "--port", str(panel.port)], capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 1 and "cannot listen" in done.stderr
