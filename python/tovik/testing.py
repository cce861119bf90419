"""Testing programs that use the driver, with pytest.

Turn the fixtures on with ``pytest -p tovik.testing``, or in a conftest.py::

    pytest_plugins = ["tovik.testing"]

Then each test that names ``tovik_session`` gets a session of its own on a
simulated generator, opened with a reset for the test and closed after it::

    import tovik

    def test_sine(tovik_session: tovik.Session) -> None:
        channel = tovik_session.channels["0"]
        channel.configure_frequency(2500.0)
        assert channel.func_frequency == 2500.0

The model is the GE unless ``--tovik-model GN`` is given, or the test asks
for another by parametrizing ``tovik_model``::

    @pytest.mark.parametrize("tovik_model", ["GE", "GN"])
    def test_each_model(tovik_session: tovik.Session) -> None: ...

``replay(trace)`` makes the calls of a raw I/O trace again (``tovik-trace
replay``) and fails the test with the report when any call does not run as
recorded::

    def test_the_program_still_behaves() -> None:
        tovik.testing.replay("calls.trace")
        tovik.testing.replay("calls.trace", model="GN", ignore=["revision_query"])
"""

import itertools
import operator
import os
import shutil
import subprocess
from typing import Iterator, List, Optional, Sequence, Union

import pytest

from . import _location
from ._session import Session

__all__ = ["replay", "tovik_model", "tovik_resource", "tovik_session", "trace_tool"]

DEFAULT_MODEL = "GE"

# Each test's session gets a resource name of its own: what a simulated
# device keeps beyond its sessions (its calibration) stays with its name.
_resource_numbers = itertools.count(1)


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--tovik-model", default=DEFAULT_MODEL, metavar="MODEL",
                     help=f"the model of the tovik_session fixture's simulated generator "
                          f"(default {DEFAULT_MODEL})")


@pytest.fixture
def tovik_model(request: pytest.FixtureRequest) -> str:
    """The model tovik_session simulates: --tovik-model, GE by default."""
    model = request.config.getoption("--tovik-model", default=DEFAULT_MODEL)
    return str(model)


@pytest.fixture
def tovik_resource() -> str:
    """The resource name of the test's simulated session, one per test."""
    return f"TovikTest{next(_resource_numbers)}"


@pytest.fixture
def tovik_session(tovik_model: str, tovik_resource: str) -> Iterator[Session]:
    """A session on a simulated generator in its start-up state: opened with
    a reset for the test, closed after it (whatever the test left)."""
    session = Session(tovik_resource, simulate=True, model=tovik_model, reset=True)
    try:
        yield session
    finally:
        session.close()


def trace_tool() -> str:
    """The tovik-trace program beside this package's library (the build
    tree's or the install's bin/), else the one on PATH."""
    beside = os.path.normpath(os.path.join(_location.library_dir(), "..", "bin", "tovik-trace"))
    if os.access(beside, os.X_OK):
        return beside
    found = shutil.which("tovik-trace")
    if found is None:
        raise FileNotFoundError(f"tovik-trace is neither in {os.path.dirname(beside)} nor on PATH")
    return found


def replay(trace: Union[str, "os.PathLike[str]"], *, model: Optional[str] = None,
           resource: Optional[str] = None, options: Optional[str] = None, status_only: bool = False,
           tolerance: float = 0.0, abs_tolerance: float = 0.0, ignore: Sequence[str] = (),
           stop_after: Optional[int] = None) -> str:
    """Makes the calls of the raw trace `trace` again with ``tovik-trace
    replay`` and returns its report when every call ran as recorded; fails
    the test with the report otherwise.

    model, resource and options say where the sessions open (see
    tovik-trace(1)): a simulated generator of another model, another
    resource, another option string. status_only, tolerance (relative),
    abs_tolerance, ignore (function names or patterns) and stop_after say
    what counts as a difference.
    """
    if isinstance(ignore, str):
        raise TypeError("ignore is a sequence of function names, not one text")
    arguments: List[str] = [trace_tool(), "replay"]
    for option, value in (("--model", model), ("--resource", resource), ("--options", options)):
        if value is not None:
            arguments += [option, value]
    if status_only:
        arguments.append("--status-only")
    if tolerance:
        arguments += ["--tolerance", repr(float(tolerance))]
    if abs_tolerance:
        arguments += ["--abs-tolerance", repr(float(abs_tolerance))]
    for name in ignore:
        arguments += ["--ignore", name]
    if stop_after is not None:
        arguments += ["--stop-after", str(operator.index(stop_after))]
    arguments.append(os.fspath(trace))
    result = subprocess.run(arguments, capture_output=True, text=True, check=False)
    if result.returncode == 0:
        return result.stdout
    if result.returncode == 1:
        pytest.fail(f"replaying {os.fspath(trace)} differs from the recording:\n{result.stdout}",
                    pytrace=False)
    pytest.fail(f"tovik-trace could not replay {os.fspath(trace)}:\n{result.stderr}{result.stdout}",
                pytrace=False)
