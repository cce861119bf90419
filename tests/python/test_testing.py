"""tovik.testing as a user's test suite uses it: pytest run on a user's
test file with the plugin turned on as its docstring says (-p tovik.testing,
or pytest_plugins in a conftest.py), its fixture giving each test a
simulated session in its start-up state, its replay() failing a test with
the report of tovik-trace replay."""

import os
import re
import struct
import subprocess
import sys

from conftest import BUILD_DIR

USER_TESTS = '''
import pytest
import tovik

# Each test changes what it is given; the next still gets the start-up state.
@pytest.mark.parametrize("round", [1, 2])
def test_start_up_state(tovik_session, round):
    channel = tovik_session.channels["0"]
    assert channel.func_frequency == 1000.0
    assert channel.func_amplitude == 1.0
    assert tovik_session.free_memory == MEMORY
    channel.configure_frequency(2500.0)
    channel.create_waveform_f64([0.5] * 64)
    assert tovik_session.free_memory == MEMORY - 64

def test_model(tovik_session):
    assert tovik_session.instrument_model.endswith("-" + MODEL)

@pytest.mark.parametrize("tovik_model", ["GN"])
def test_a_model_of_its_own(tovik_session):
    assert tovik_session.instrument_model == "PXIe-GN"

def test_closed_after_a_failure(tovik_session):
    SESSIONS.append(tovik_session)
    raise RuntimeError("the test fails")

def test_the_failed_tests_session_is_closed():
    assert SESSIONS[0].closed
'''

RECORDED_PROGRAM = '''
import tovik
with tovik.Session("Dev1", simulate=True, model="GH") as session:
    session.channels["0"].configure_frequency(2500.0)
    print(session.channels["0"].func_frequency, session.instrument_model)
'''


def pytest_run(folder, *arguments):
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD_DIR, "python"))
    return subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *arguments],
                          cwd=folder, capture_output=True, text=True, timeout=300, env=env)


def outcomes(result):
    return re.findall(r"(\d+) (passed|failed)", result.stdout.splitlines()[-1])


def test_each_test_gets_a_session_in_its_start_up_state(tmp_path):
    for model, memory in (("GE", 16777216), ("GH", 67108864)):
        (tmp_path / "test_user.py").write_text(f"MODEL = {model!r}\nMEMORY = {memory}\nSESSIONS = []\n"
                                               + USER_TESTS)
        arguments = ["-p", "tovik.testing"] + (["--tovik-model", model] if model != "GE" else [])
        result = pytest_run(tmp_path, *arguments, "test_user.py")
        assert outcomes(result) == [("1", "failed"), ("5", "passed")], result.stdout + result.stderr
        assert "RuntimeError: the test fails" in result.stdout


def test_replay_fails_a_test_with_the_report(tmp_path):
    trace = tmp_path / "calls.trace"
    recorded = subprocess.run([sys.executable, "-c", RECORDED_PROGRAM], capture_output=True, text=True,
                              timeout=120, env=dict(os.environ, SNOOPR_ENABLE="1", SNOOPR_LOG_FILE=str(trace),
                                                    PYTHONPATH=os.path.join(BUILD_DIR, "python"),
                                                    LD_LIBRARY_PATH=os.path.join(BUILD_DIR, "standins", "snoopr")
                                                    + ":" + os.environ["LD_LIBRARY_PATH"]))
    assert recorded.stdout == "2500.0 PXI-GH\n", recorded.stderr
    lines = trace.read_text().splitlines()
    read = next(i for i, line in enumerate(lines) if "IVIFGEN_ATTR_FUNC_FREQUENCY" in line
                and 'fn="tovik_GetAttributeViReal64"' in line)
    edited = tmp_path / "edited.trace"
    lines[read] = re.sub(r'(R\d+ name="\*attributeValue" type=19 esize=8 size=8 bytes=)\S+ value=\S+',
                         rf"\g<1>{struct.pack('<d', 2400.0).hex()} value=2400", lines[read])
    edited.write_text("\n".join(lines) + "\n")
    (tmp_path / "conftest.py").write_text('pytest_plugins = ["tovik.testing"]\n')
    (tmp_path / "test_replay.py").write_text(
        "import tovik.testing\n"
        "def test_as_recorded():\n"
        "    report = tovik.testing.replay('calls.trace')\n"
        "    assert report.endswith(' alike, 0 differed\\n')\n"
        "def test_edited():\n"
        "    tovik.testing.replay('edited.trace')\n"
        "def test_edited_within_a_tolerance():\n"
        "    tovik.testing.replay('edited.trace', tolerance=0.05)\n"
        "def test_another_model():\n"
        "    tovik.testing.replay('calls.trace', model='GN')\n")
    result = pytest_run(tmp_path, "test_replay.py")
    assert outcomes(result) == [("2", "failed"), ("2", "passed")], result.stdout + result.stderr
    failures = result.stdout.split(" test_edited ")[1]
    assert "replaying edited.trace differs from the recording:" in failures
    assert f"line {read + 1}: tovik_GetAttributeViReal64(" in failures
    assert "*attributeValue: recorded 2400, replayed 2500" in failures
    # The report, not a Python traceback, is what the failure shows.
    assert "Traceback" not in result.stdout and "subprocess" not in failures
    # The package asks the model's size first: "PXIe-GN" takes one byte more.
    assert "status: recorded 7 (0x00000007), replayed 8 (0x00000008)" in result.stdout.split(" test_another_model ")[1]
