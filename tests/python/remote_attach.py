"""Remote sessions from Python: a tovik-server on 127.0.0.1 holds a session
on the simulated generator; a second Session attaches to it by name.

Registered with CTest only when the build has a tovik-server target, whose
file TOVIK_SERVER names."""

import os
import re
import subprocess

import pytest

import tovik

NAME = "python-remote-test"


@pytest.fixture
def server():
    """(address, port) of a tovik-server on a free loopback port."""
    process = subprocess.Popen([os.environ["TOVIK_SERVER"], "--address", "127.0.0.1", "--port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = ""
        for _ in range(20):  # the server prints its address once it accepts calls
            line = process.stdout.readline()
            match = re.search(r"listening on (\S+):(\d+)", line)
            if match or not line:
                break
        assert match, f"tovik-server did not start: {line!r} {process.stderr.read()[:2000]}"
        yield match.group(1), int(match.group(2))
    finally:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=20)


def test_an_attached_session_shares_the_server_session(server):
    address, port = server
    with tovik.Session("Dev1", simulate=True, model="GH", reset=True, server=server,
                       name=NAME) as owner:
        with tovik.Session.attach(NAME, address, port) as guest:
            owner.channels["0"].func_frequency = 2345.0
            assert guest.channels["0"].func_frequency == 2345.0
            with pytest.raises(tovik.InvalidValueError) as raised:
                guest.channels["1"].configure_frequency(-5.0)
            assert raised.value.code == tovik.IVI_ERROR_INVALID_VALUE and raised.value.description
        # Detaching left the session open for its owner.
        assert owner.channels["0"].func_frequency == 2345.0
        late = tovik.Session.attach(NAME, address, port)
        with tovik.Session.attach(NAME, address, port) as leaving_later:
            owner.close()
    # Closing ended it for everyone attached; leaving the with block after
    # that was no error, nor is detaching the other guest.
    assert leaving_later.closed
    with pytest.raises(tovik.Error):
        late.initiate_generation()
    late.close()
    assert late.closed


def test_attaching_to_no_such_session_raises_with_a_description(server):
    address, port = server
    with pytest.raises(tovik.RemoteNoSuchSessionError) as raised:
        tovik.Session.attach("no-such-session", address, port)
    assert raised.value.description
